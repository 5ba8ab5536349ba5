// inflate.cpp -- the state of the deflate decoder and its fixed code tables.
// The decoder itself is a template over the Io policy (inflate_impl.h).

#include "codecs/codecs.h"

unsigned char output_window[OUTPUT_WINDOW_SIZE];

InflateState inflate_state = {0, 0, 0, nullptr, nullptr, 7, 5, {}, {},
                              {inflate_state.dynamic_entries, INFLATE_DYNAMIC_ENTRIES, 0}, {}};

void InflateState::reset() {
    release_fixed_tables();
    bit_buffer = 0;
    bit_count = 0;
    window_pos = 0;
    fixed_lit_bits = 7;
    fixed_dist_bits = 5;
    for (uint16_t& length : fixed_lengths) length = 0;
    for (uint16_t& length : dynamic_lengths) length = 0;
    dynamic_space.used = 0;
}

int release_fixed_tables() {
    InflateState& s = inflate_state;
    free_huff_table(s.fixed_lit_root);
    free_huff_table(s.fixed_dist_root);
    s.fixed_lit_root = nullptr;
    s.fixed_dist_root = nullptr;
    return 0;
}

// The fixed codes of RFC 1951, 3.2.6: literal/length symbols 0-143 have 8
// bits, 144-255 9 bits, 256-279 7 bits, 280-287 8 bits; the 30 distance
// symbols have 5 bits (patterns 30 and 31 stay unused, so that code is
// incomplete and they decode as invalid).
InflateResult build_fixed_tables() {
    using namespace inflate_detail;
    InflateState& s = inflate_state;
    uint16_t* lengths = s.fixed_lengths;
    for (int i = 0; i < 144; ++i) lengths[i] = 8;
    for (int i = 144; i < 256; ++i) lengths[i] = 9;
    for (int i = 256; i < 280; ++i) lengths[i] = 7;
    for (int i = 280; i < 288; ++i) lengths[i] = 8;
    s.fixed_lit_bits = 7;
    const HuffResult lit_built = build_huff_table(lengths, 288, 257, length_base, length_extra,
                                                  &s.fixed_lit_root, &s.fixed_lit_bits);
    if (lit_built != HuffResult::Complete) {
        free_huff_table(s.fixed_lit_root);
        s.fixed_lit_root = nullptr;
        return refused_code(lit_built);
    }
    for (int i = 0; i < 30; ++i) lengths[i] = 5;
    s.fixed_dist_bits = 5;
    const HuffResult dist_built =
        build_huff_table(lengths, 30, 0, dist_base, dist_extra, &s.fixed_dist_root, &s.fixed_dist_bits);
    if (dist_built != HuffResult::Complete && dist_built != HuffResult::Incomplete) {
        free_huff_table(s.fixed_lit_root);
        s.fixed_lit_root = nullptr;
        return refused_code(dist_built);
    }
    return InflateResult::Ok;
}
