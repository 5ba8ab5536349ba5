// unreduce_impl.h -- the decoder of reduced members (ZIP methods 2 to 5,
// compression factors 1 to 4).
// Included from legacy.h; include codecs.h instead.
//
// The format has two layers.
//
// The outer layer codes a byte stream with follower sets.  The data start
// with a follower set for each character, from 255 down to 0: a 6-bit size
// (0 to 63) and that many 8-bit bytes, the followers the compressor chose
// for that character.  Then each byte of the stream is coded according to
// the byte before it (0 before the first): with an empty set as 8 plain
// bits; otherwise a 1 bit and 8 plain bits, or a 0 bit and the byte's index
// in the set, in as few bits as the set's size needs.  Bits are packed from
// the least significant bit of each byte up, read with the bit reader of
// unshrink.
//
// The inner layer is the byte stream itself: bytes stand for themselves
// except 144 (DLE), which starts an escape:
//   144 0               the byte 144
//   144 V [L] D         a match: the low bits of V (the factor's length
//                       mask) are the length less 3; when they are all
//                       ones, the byte L is added to them.  The high bits of
//                       V above the factor's shift are the distance's high
//                       byte, and the distance is that times 256 + D + 1.
// So a larger factor allows longer distances (up to 512, 1024, 2048 or 4096)
// and shorter lengths (up to 385, 321, 289 or 273).  Matches copy from a
// 16 KB window, byte by byte, and may reach back before the member's first
// byte, which reads as zeros.  There is no end mark: decoding stops when the
// member's uncompressed size has been produced; the last match may go beyond
// it and is output whole.
//
// The decoder.  The window is the lower 16 KB of the context's window and the
// follower sets lie in its upper 16 KB, 64 bytes a set; the window is handed
// on whenever it is full and once at the end.
//
// The end of the data.  Past the last byte the bit reader gives zero bits,
// and decoding goes on with them to the uncompressed size, as the format's
// definition has it: a writer may leave off the zero bytes at the end of
// the stream (the last follower indexes and padding bits), and the zero
// bits read in their place decode to what they stood for.  The size bounds
// the decoding; the archive input gives the missing bytes without going to
// the file for each of them, and once the bits are used up the bytes come
// from the follower sets alone, so that the decoding costs what it costs
// for real data of that size at most -- and a byte that follows itself,
// the zero byte of a member without follower sets among them, fills the
// rest of the size at once.
//
// Corrupt data.  There is nothing to detect: any bit sequence decodes to
// some bytes.  The follower indexes and sets cannot leave their 64-byte
// places, distances are at most 4096 and window positions are masked.
// Wrong output, also that of data that end early, is reported by the
// member decoder's CRC check.
#pragma once

namespace legacy_detail {

// The escape byte of the inner layer.
inline constexpr unsigned REDUCE_ESCAPE = 144;

// How each compression factor splits the escape's byte V: the length bits
// below the mask, the distance's high byte above the shift.
struct ReduceFactor {
    uint8_t len_mask;
    uint8_t dist_shift;
    uint8_t dist_mask;
};
inline constexpr ReduceFactor reduce_factors[5] = {
    {0, 0, 0},      // no factor 0
    {127, 7, 1},    // factor 1: 7 length bits, 1 distance bit
    {63, 6, 3},     // factor 2: 6 and 2
    {31, 5, 7},     // factor 3: 5 and 3
    {15, 4, 15},    // factor 4: 4 and 4
};

// Bits of a follower index for each set size: the fewest that can number
// the set's entries (a size of 0 is never indexed).
inline constexpr uint8_t follower_index_bits[65] = {
    8, 1, 1, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4,
    5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5,
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6};

inline constexpr uint32_t FOLLOWER_SET_SIZE = 64;
inline unsigned char* follower_set(DecodingContext& d, unsigned character) {
    return d.output_window.bytes + REDUCE_WINDOW_SIZE + FOLLOWER_SET_SIZE * character;
}
static_assert(REDUCE_WINDOW_SIZE + 256 * FOLLOWER_SET_SIZE == OUTPUT_WINDOW_SIZE);

template <class Io>
void load_follower_sets(DecodingContext& d, Io& io, LzwInput& in) {
    for (int x = 255; x >= 0; --x) {
        const unsigned size = in.read(io, 6);
        d.unreduce_state.follower_count[x] = static_cast<uint8_t>(size);
        unsigned char* set = follower_set(d, static_cast<unsigned>(x));
        for (unsigned i = 0; i < size; ++i) set[i] = static_cast<unsigned char>(in.read(io, 8));
    }
}

// The next byte of the inner stream, coded after the byte previous.  The
// longest form, a flag and 8 plain bits, is loaded first; both readings of
// the flag are then worked out and the right one taken, which spares a
// branch that the data make unpredictable.
template <class Io>
unsigned next_reduced_byte(DecodingContext& d, Io& io, LzwInput& in, unsigned previous) {
    in.fill(io, 9);
    const uint32_t b = static_cast<uint32_t>(in.bits);
    const unsigned size = d.unreduce_state.follower_count[previous];
    if (size == 0) {
        in.drop(8);
        return b & 0xFF;
    }
    const unsigned index_bits = follower_index_bits[size];
    const bool plain = (b & 1) != 0;
    const unsigned byte = (b >> 1) & 0xFF;
    const unsigned follower = follower_set(d, previous)[(b >> 1) & inflate_detail::low_bit_masks[index_bits]];
    in.drop(plain ? 9 : 1 + static_cast<int>(index_bits));
    return plain ? byte : follower;
}

// The next byte of the inner stream once the data are used up, read from
// zero bits as next_reduced_byte would read it: the first follower of the
// byte previous, or 0 when that has no set.  (The reader then holds no
// bits and stays so.)
inline unsigned next_byte_of_zero_bits(DecodingContext& d, unsigned previous) {
    return d.unreduce_state.follower_count[previous] == 0 ? 0 : follower_set(d, previous)[0];
}

}  // namespace legacy_detail

template <class Io>
void unreduce(DecodingContext& d, Io& io, int factor, uint32_t uncompressed_size) {
    using namespace legacy_detail;
    const ReduceFactor f = reduce_factors[factor];
    LzwInput in = LzwInput::load(d.lzw_bit_reader, io);
    load_follower_sets(d, io, in);
    SlidingWindow<REDUCE_WINDOW_SIZE> window(d.output_window);

    // Where the inner stream stands: outside an escape, after 144, after V
    // when a length byte follows, before the distance byte.
    enum { PLAIN, ESCAPED, LENGTH_BYTE, DISTANCE_BYTE } state = PLAIN;
    unsigned previous = 0, v = 0, length = 0;
    // Bytes still to produce: every 32-bit size, and below zero when the last
    // match goes beyond it.
    int64_t remaining = uncompressed_size;
    while (remaining > 0) {
        const unsigned n = in.count < 0 ? next_byte_of_zero_bits(d, previous) : next_reduced_byte(d, io, in, previous);
        if (in.count < 0 && state == PLAIN && n == previous && n != REDUCE_ESCAPE) {
            // Past the end, a byte that is its own first follower (or a 0
            // without followers) comes back for ever: the rest of the size
            // is that byte.
            window.fill(io, static_cast<unsigned char>(n), static_cast<uint32_t>(remaining));
            break;
        }
        switch (state) {
        case PLAIN:
            if (n == REDUCE_ESCAPE) {
                state = ESCAPED;
            } else {
                window.put_byte(io, static_cast<unsigned char>(n));
                remaining -= 1;
            }
            break;
        case ESCAPED:
            if (n == 0) {
                window.put_byte(io, static_cast<unsigned char>(REDUCE_ESCAPE));
                remaining -= 1;
                state = PLAIN;
            } else {
                v = n;
                length = v & f.len_mask;
                state = length == f.len_mask ? LENGTH_BYTE : DISTANCE_BYTE;
            }
            break;
        case LENGTH_BYTE:
            length += n;
            state = DISTANCE_BYTE;
            break;
        case DISTANCE_BYTE: {
            const uint32_t distance = ((v >> f.dist_shift) & f.dist_mask) * 256 + n + 1;
            const uint32_t count = length + 3;
            remaining -= count;
            window.copy_match(io, distance, count);
            state = PLAIN;
            break;
        }
        }
        previous = n;
    }
    window.finish(io);
    in.store(d.lzw_bit_reader, io);
}
