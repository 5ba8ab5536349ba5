// explode_impl.h -- the decoder of imploded members (ZIP method 6).
// Included from legacy.h; include codecs.h instead.
//
// The format.  Imploding is LZ77 over a 4 KB or 8 KB dictionary whose
// symbols are coded with two or three Shannon-Fano trees sent at the start
// of the data.  Two bits of the general purpose flag choose the variant:
//   bit 1  set: 8 KB dictionary, the low 7 bits of a distance sent plain;
//          clear: 4 KB dictionary, 6 plain bits;
//   bit 2  set: three trees -- literals are coded with a literal tree and
//          the shortest match is 3 bytes; clear: two trees -- literals are
//          8 plain bits and the shortest match is 2 bytes.
// The trees come first, byte-aligned: the literal tree (three trees only,
// 256 symbols), then the length tree and the distance tree (64 symbols
// each).  A tree is sent as the code lengths of its symbols, run-length
// coded: a byte holding the number of bytes that follow minus 1, then bytes
// of which the high nibble is a run of symbols minus 1 and the low nibble
// their code length minus 1.  The codes are canonical for these lengths
// (see huffman.cpp) and sent with every bit complemented, so the decoders
// index their tables with the complement of the input bits.
//
// The data follow as a bit stream, least significant bit of each byte
// first: 1 bit, then for a 1 a literal (a literal code, or 8 plain bits),
// for a 0 a match: the low bits of the distance (plain), a distance code
// (symbol i stands for 64 i, or 128 i, more), and a length code (symbol i
// stands for i more than the shortest match; symbol 63 is followed by 8
// plain bits that are added as well).  Distances count from 1 and may reach
// back before the member's first byte, which reads as zeros.  The data carry
// no end mark: decoding stops when the member's uncompressed size has been
// produced.
//
// The decoder.  It keeps the input bits in a 64-bit buffer and, before each
// token, makes sure the bits of the longest token are in hand, so that the
// token itself is decoded without a check.  While the Io's input span holds
// 8 bytes or more, one unaligned 8-byte load from it fills the buffer; near
// the span's end and at the end of the data the bytes come one at a time
// through io.next_byte.  Both take the same bytes (up to more than 56 bits
// whenever fewer than a token's are held), and the bytes taken from the
// span are handed back to the Io (input_consume) before any next_byte and
// when decoding ends.  Past the end of the data next_byte gives -1, which
// loads 8 one-bits, so a token is never cut short; but before each token
// taken that way the decoder stops once a bit past the end has been taken,
// so that data that end early stop the decoding short of the uncompressed
// size.  (A span never reaches past the end, so a token filled from the span
// needs no such test.)  The end of the data is where the compressed size
// ends or the archive file does, whichever comes first: a member that
// claims more bytes than the file holds stops a few bytes past the file's
// end, as one that claims fewer stops past its size, and costs no more
// than the bytes it has.  When decoding stops the bytes used are compared
// with the compressed size.  The bytes used are those the decoder took less
// the whole bytes still in its bit buffer, so the comparison does not depend
// on how far ahead the buffer was filled.  A difference is SizeMismatch with
// consumed_size set; the member decoder reports it.  The first-level tables
// are wide enough (see implode_lit_bits) that most codes take one lookup.
//
// Corrupt data.  Tree descriptions are checked for the exact number of
// lengths, and a tree must be a complete code (an incomplete or
// over-subscribed one ends decoding with BadData or Oversubscribed before
// any data are read), so every table index hits a built entry; an unused
// pattern would still read as invalid and end with BadData.  Distances are at most 8192 and
// every window position is masked, so no distance or length reaches outside
// the context's window; one that reaches before the member's first byte gives
// zeros.  Data that end early read as one-bits; the decoding stops before the
// next token once a bit past the end has been taken, and ends with
// SizeMismatch.
#pragma once

#include <array>

namespace legacy_detail {

// ---- constant tables ----

// An arithmetic progression of 64 values: the base value of each length or
// distance symbol.
constexpr std::array<uint16_t, 64> progression(uint16_t first, uint16_t step) {
    std::array<uint16_t, 64> table{};
    for (unsigned i = 0; i < 64; ++i) table[i] = static_cast<uint16_t>(first + step * i);
    return table;
}

// Match lengths: symbol i is the shortest match plus i (2..65 with two trees,
// 3..66 with three).
inline constexpr std::array<uint16_t, 64> implode_len_base2 = progression(2, 1);
inline constexpr std::array<uint16_t, 64> implode_len_base3 = progression(3, 1);
// Length symbol 63 is followed by 8 plain bits that are added to it; the
// table is also given as the distance table's extra bits, where the decoder
// does not look at them.
inline constexpr std::array<uint16_t, 64> implode_len_extra = [] {
    std::array<uint16_t, 64> table{};
    table[63] = 8;
    return table;
}();
// Distances: symbol i stands for 64 i (4 KB) or 128 i (8 KB), plus 1 as
// distances count from 1; the low 6 or 7 bits are added from the input.
inline constexpr std::array<uint16_t, 64> implode_dist_base4 = progression(1, 64);
inline constexpr std::array<uint16_t, 64> implode_dist_base8 = progression(1, 128);

// First-level bits of the trees; the distance table of a member above
// IMPLODE_BIG_MEMBER compressed bytes gets one more.  The trees have at most
// 256 and 64 codes of up to 16 bits; with first levels of 11 and 8 (9)
// bits, codes of up to that length -- nearly all of them in the trees that
// compressors send -- take one lookup, and longer ones one sub-table step.
inline constexpr int implode_lit_bits = 11;
inline constexpr int implode_len_bits = 8;
inline constexpr int implode_dist_bits = 8;

// The entries a tree's table may need (huff_table_entries, codecs.h).
inline constexpr uint32_t implode_table_entries(unsigned symbols, int bits) {
    return huff_table_entries(symbols, static_cast<unsigned>(bits), HUFF_MAX_BITS);
}

inline constexpr uint32_t IMPLODE_WINDOW_SIZE = 32768;

// ---- the bit input ----

// Bits one token can take: the flag, 7 plain distance bits, a distance and a
// length code of up to 16 bits each, and 8 extra length bits.
inline constexpr unsigned IMPLODE_TOKEN_BITS = 1 + 7 + 16 + 16 + 8;

struct ExplodeBits {
    uint64_t buffer = 0;   // the next bit in bit 0; above count, the true
                           // bits of span bytes not yet taken, or zeros
    unsigned count = 0;    // bits held, at most 64
    InputSpan span;

    // Makes sure a whole token's bits are in hand from the span, which
    // has_a_load: one 8-byte load ORed in above the bits held, of which the
    // bytes that the byte-wise refill below would take are counted as taken
    // (up to more than 56 bits), so that both take the same bytes.
    void fill_from_span() {
        if (count >= IMPLODE_TOKEN_BITS) return;
        count += span.load(buffer, count, 64);
    }
    // The same through next_byte, a byte at a time, up to more than 56 bits;
    // -1 from the input loads eight one-bits.
    template <class Io>
    void fill_bytewise(Io& io) {
        span.hand_back(io);
        if (count < IMPLODE_TOKEN_BITS) {
            do {
                const int byte = io.next_byte();
                buffer |= static_cast<uint64_t>(byte < 0 ? 0xFFu : static_cast<unsigned>(byte)) << count;
                count += 8;
            } while (count <= 56);
        }
        span.obtain(io);
    }
    // An invalid code: the bytes taken are handed to the Io, and that is all.
    template <class Io>
    ExplodeResult bad_data(Io& io) {
        span.hand_back(io);
        return ExplodeResult::BadData;
    }
    uint32_t take(unsigned n) {
        const uint32_t field = static_cast<uint32_t>(buffer) & inflate_detail::low_bit_masks[n];
        buffer >>= n;
        count -= n;
        return field;
    }

    // Decodes one code of a complemented tree whose first level has `bits`
    // bits, following a sub-table link, and drops the code's bits (a
    // length's extra bits follow, taken by the caller).  An invalid entry
    // for an unused pattern.
    HuffEntry decode(const HuffEntry* table, unsigned bits) {
        HuffEntry e = table[~static_cast<uint32_t>(buffer) & inflate_detail::low_bit_masks[bits]];
        if (e.link()) {
            buffer >>= e.drop();
            count -= e.drop();
            e = table[e.value() + (~static_cast<uint32_t>(buffer) & inflate_detail::low_bit_masks[e.code_bits()])];
        }
        buffer >>= e.code_bits();
        count -= e.code_bits();
        return e;
    }
};

// The tables of one member, each an array from the heap, and their
// first-level bits.
struct ImplodeTrees {
    HuffEntry* literal = nullptr;   // three trees only
    HuffEntry* length = nullptr;
    HuffEntry* distance = nullptr;
    int literal_bits = implode_lit_bits;
    int length_bits = implode_len_bits;
    int distance_bits = implode_dist_bits;

    void release(HuffAllocationProbe& probe) {
        release_huff_table(probe, literal);
        release_huff_table(probe, length);
        release_huff_table(probe, distance);
        literal = length = distance = nullptr;
    }
};

// A tree whose code build_huff_table did not make complete, as explode
// reports it.
inline ExplodeResult refused_tree(HuffResult built) {
    switch (built) {
    case HuffResult::Complete: break;
    case HuffResult::Incomplete: return ExplodeResult::BadData;
    case HuffResult::Oversubscribed: return ExplodeResult::Oversubscribed;
    case HuffResult::OutOfMemory: return ExplodeResult::OutOfMemory;
    }
    return ExplodeResult::Ok;
}

// Reads one tree description and builds its table in an array obtained for
// it.  Any result but Ok leaves nothing allocated for this tree.
template <class Io>
ExplodeResult read_tree(DecodingContext& d, Io& io, unsigned count, unsigned self_symbols, const uint16_t* base,
                        HuffEntry** table, int bits) {
    uint16_t* lengths = d.explode_state.tree_lengths;
    const ExplodeResult read = read_tree_lengths(io, lengths, count);
    if (read != ExplodeResult::Ok) return read;
    const uint32_t entries = implode_table_entries(count, bits);
    *table = obtain_huff_table(d.huff_allocation_probe, entries);
    if (*table == nullptr) return ExplodeResult::OutOfMemory;
    const HuffResult built = build_huff_table(lengths, count, self_symbols, base, implode_len_extra.data(),
                                              HuffTable{*table, entries}, static_cast<unsigned>(bits));
    if (built != HuffResult::Complete) {
        // An incomplete code is built and usable, but the format has none.
        release_huff_table(d.huff_allocation_probe, *table);
        *table = nullptr;
    }
    return refused_tree(built);
}

// The decoding loop of one variant, up to the uncompressed size.
template <class Io, bool EIGHT_K, bool THREE_TREES>
ExplodeResult explode_data(DecodingContext& d, Io& io, const ImplodeTrees& trees, uint32_t compressed_size,
                           uint32_t uncompressed_size) {
    constexpr unsigned distance_low_bits = EIGHT_K ? 7 : 6;
    const unsigned lit_bits = static_cast<unsigned>(trees.literal_bits);
    const unsigned len_bits = static_cast<unsigned>(trees.length_bits);
    const unsigned dist_bits = static_cast<unsigned>(trees.distance_bits);
    ExplodeBits in;
    in.span.obtain(io);
    SlidingWindow<IMPLODE_WINDOW_SIZE> window(d.output_window);
    // Bytes still to produce: every 32-bit size, and below zero when the last
    // match goes beyond it.
    int64_t remaining = uncompressed_size;

    while (remaining > 0) {
        if (in.span.has_a_load()) {
            in.fill_from_span();
        } else {
            in.fill_bytewise(io);
            // Data that ended before the member's size was produced: stop
            // here instead of making up output from one-bits up to the size
            // (which a tiny damaged member can put at 4 GB).  The bytes asked
            // for past the end still make the size message report the member
            // as an error.  (From the span no byte past the end is taken.)
            if (io.input_left() + in.count / 8 < 0) break;
        }
        if (in.take(1) != 0) {
            unsigned char byte;
            if constexpr (THREE_TREES) {
                const HuffEntry e = in.decode(trees.literal, lit_bits);
                if (e.invalid()) return in.bad_data(io);
                byte = static_cast<unsigned char>(e.value());
            } else {
                byte = static_cast<unsigned char>(in.take(8));
            }
            window.put_byte(io, byte);
            remaining -= 1;
            continue;
        }
        uint32_t distance = in.take(distance_low_bits);
        HuffEntry e = in.decode(trees.distance, dist_bits);
        if (e.invalid()) return in.bad_data(io);
        distance += e.value();
        e = in.decode(trees.length, len_bits);
        if (e.invalid()) return in.bad_data(io);
        uint32_t length = e.value();
        if (e.extra_bits() != 0) length += in.take(8);
        remaining -= length;
        window.copy_match(io, distance, length);
    }
    window.finish(io);
    in.span.hand_back(io);

    // Compressed bytes not used (negative: asked for past the end).  The
    // count used is taken modulo 2^32, the width of the size fields.
    const int64_t held = in.count / 8;
    const int64_t left = io.input_left() + held;
    if (left == 0) return ExplodeResult::Ok;
    d.explode_state.consumed_size = compressed_size - static_cast<uint32_t>(held + io.input_left());
    return ExplodeResult::SizeMismatch;
}

}  // namespace legacy_detail

template <class Io>
ExplodeResult read_tree_lengths(Io& io, uint16_t* lengths, unsigned count) {
    // A description cut short by the end of the data reads 0xFF bytes: runs
    // of 16 lengths that soon go past count.
    auto next = [&io] {
        int byte = io.next_byte();
        return byte < 0 ? 0xFFu : static_cast<unsigned>(byte);
    };
    unsigned bytes = next() + 1;
    unsigned filled = 0;
    while (bytes-- != 0) {
        const unsigned run = next();
        const unsigned symbols = (run >> 4) + 1;
        const uint16_t length = static_cast<uint16_t>((run & 0x0F) + 1);
        if (symbols > count - filled) return ExplodeResult::BadTreeDescription;
        for (unsigned i = 0; i < symbols; ++i) lengths[filled++] = length;
    }
    return filled == count ? ExplodeResult::Ok : ExplodeResult::BadTreeDescription;
}

template <class Io>
ExplodeResult explode(DecodingContext& d, Io& io, uint16_t flags, uint32_t compressed_size,
                      uint32_t uncompressed_size) {
    using namespace legacy_detail;
    const bool eight_k = (flags & FLAG_IMPLODE_8K_WINDOW) != 0;
    const bool three_trees = (flags & FLAG_IMPLODE_THREE_TREES) != 0;
    ImplodeTrees trees;
    if (io.input_left() > int64_t{IMPLODE_BIG_MEMBER}) trees.distance_bits += 1;

    ExplodeResult result = ExplodeResult::Ok;
    if (three_trees) result = read_tree(d, io, 256, 256, nullptr, &trees.literal, trees.literal_bits);
    if (result == ExplodeResult::Ok)
        result = read_tree(d, io, 64, 0, three_trees ? implode_len_base3.data() : implode_len_base2.data(),
                           &trees.length, trees.length_bits);
    if (result == ExplodeResult::Ok)
        result = read_tree(d, io, 64, 0, eight_k ? implode_dist_base8.data() : implode_dist_base4.data(),
                           &trees.distance, trees.distance_bits);
    if (result == ExplodeResult::Ok) {
        const uint32_t csize = compressed_size, usize = uncompressed_size;
        if (eight_k && three_trees) result = explode_data<Io, true, true>(d, io, trees, csize, usize);
        else if (eight_k) result = explode_data<Io, true, false>(d, io, trees, csize, usize);
        else if (three_trees) result = explode_data<Io, false, true>(d, io, trees, csize, usize);
        else result = explode_data<Io, false, false>(d, io, trees, csize, usize);
    }
    trees.release(d.huff_allocation_probe);
    return result;
}
