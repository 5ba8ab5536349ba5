// inflate.cpp -- the state of the deflate decoder, its fixed code tables and
// the window it leaves behind.  The decoder itself is a template over the Io
// type (inflate_impl.h).

#include <cstring>

#include "codecs/codecs.h"

void Inflater::reset() {
    release_fixed_tables(*this);
    bit_buffer = 0;
    bit_count = 0;
    out = InflateOutput{};
}

void release_fixed_tables(Inflater& state) {
    state.fixed_built[0] = false;
    state.fixed_built[1] = false;
}

// The fixed codes of RFC 1951, 3.2.6, which Deflate64 shares: literal/length
// symbols 0-143 have 8 bits, 144-255 9 bits, 256-279 7 bits, 280-287 8 bits;
// the distance symbols have 5 bits -- 30 of them in deflate, whose patterns
// 30 and 31 stay unused and so decode as invalid, and all 32 in Deflate64.
InflateResult build_fixed_tables(Inflater& s, InflateFormat format) {
    using namespace inflate_detail;
    const FormatTraits& traits = format == InflateFormat::Deflate64 ? DEFLATE64 : DEFLATE;
    InflateCodes& codes = s.fixed[static_cast<unsigned>(format)];
    uint16_t lengths[288];
    for (int i = 0; i < 144; ++i) lengths[i] = 8;
    for (int i = 144; i < 256; ++i) lengths[i] = 9;
    for (int i = 256; i < 280; ++i) lengths[i] = 7;
    for (int i = 280; i < 288; ++i) lengths[i] = 8;
    const HuffResult lit_built = build_huff_table(lengths, 288, 257, traits.lengths_base, traits.lengths_extra,
                                                  HuffTable{codes.lit, INFLATE_LIT_ENTRIES}, INFLATE_LIT_ROOT_BITS);
    if (lit_built != HuffResult::Complete) return refused_code(lit_built);
    for (int i = 0; i < 32; ++i) lengths[i] = 5;
    const HuffResult dist_built =
        build_huff_table(lengths, traits.fixed_distance_codes, 0, traits.distances_base, traits.distances_extra,
                         HuffTable{codes.dist, INFLATE_DIST_ENTRIES}, INFLATE_DIST_ROOT_BITS);
    if (dist_built != HuffResult::Complete && dist_built != HuffResult::Incomplete) return refused_code(dist_built);
    s.fixed_built[static_cast<unsigned>(format)] = true;
    return InflateResult::Ok;
}

void place_in_window(OutputWindow& window, const unsigned char* end, uint64_t count, uint64_t end_position) {
    constexpr uint32_t MASK = OUTPUT_WINDOW_SIZE - 1;
    uint32_t n = count < OUTPUT_WINDOW_SIZE ? static_cast<uint32_t>(count) : OUTPUT_WINDOW_SIZE;
    const unsigned char* from = end - n;
    uint32_t at = static_cast<uint32_t>((end_position - n) & MASK);
    // At most two pieces: up to the window's end, and on from its start.
    while (n != 0) {
        const uint32_t piece = n < OUTPUT_WINDOW_SIZE - at ? n : OUTPUT_WINDOW_SIZE - at;
        std::memcpy(window.bytes + at, from, piece);
        from += piece;
        n -= piece;
        at = (at + piece) & MASK;
    }
}
