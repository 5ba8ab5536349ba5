// inflate_impl.h -- the deflate decoder, written once for dexar and tralex.
// Included from codecs.h; include that instead.  It has no include guard of
// its own: codecs/inflate_bmi2.h includes it a second time, inside the
// namespace bmi2_copy, to compile the same decoder for BMI2 (cpu.h).
//
// The format (RFC 1951).  Deflate data are a sequence of blocks, each
// starting with a 3-bit header: a last-block flag and a 2-bit type.
//   - Type 0, stored: the rest of the current byte is skipped, then LEN and
//     its one's complement NLEN (16 bits each) and LEN bytes as they are.
//   - Type 1, fixed codes: literals/lengths and distances coded with the
//     fixed prefix codes of the format.
//   - Type 2, dynamic codes: the block first sends its two codes as code
//     lengths, themselves coded with a small code-length code (lengths 0..15
//     plus three run-length symbols).
// In coded blocks a literal/length symbol is a literal byte (0..255), the end
// of the block (256), or a match length (257..285, base plus extra bits),
// which is followed by a distance symbol (base plus extra bits); the match
// repeats the bytes that many bytes back.  Bits are packed from the least
// significant bit of each byte up; prefix codes are sent first bit first,
// extra bits and header fields least significant bit first.
//
// Deflate64 (ZIP method 9) is the same format with a 64 KiB window: length
// symbol 285 stands for 3 plus 16 extra bits (lengths up to 65538) instead
// of 258, and distance symbols 30 and 31 are 32769 and 49153 plus 14 extra
// bits each.  One decoder serves both, the format a template parameter (the
// records DEFLATE and DEFLATE64) that chooses the tables, the window and the
// room a match needs.
//
// The history.  Output is written into a linear buffer, the history of the
// decoder's state (Inflater, in the caller's decoding context), at the
// position `next` of InflateOutput, starting
// INFLATE_HISTORY_BEFORE bytes into it; a match copies from `distance`
// bytes before the write position.  The buffer has room behind its
// INFLATE_HISTORY_SPAN bytes of output for a whole match and the words a
// copy may store past a match's end, so copies move whole words without
// caring where the match ends.  When the write position has passed the span,
// the window's last bytes (32 KiB, or 64 KiB for Deflate64) move to the
// bytes just before the first output position and writing goes on from
// there.  Every 32768 bytes of output go to io.flush as they are complete,
// a pointer into the history, and the rest after the last block (also when
// it is empty): every run is exactly 32768 bytes long except the last one
// of a member, at the same points as if the output went through a 32 KiB
// window.  After a failure the bytes since the last complete run are not
// handed on.
//
// The window before the member.  A distance that reaches before a member's
// first byte copies what the context's window (output_window) held at the
// member's start, as a decoder writing into that window would find it: the
// byte before the first is output_window[32767], and so on down (for
// Deflate64 the 32 KiB repeat below that).  Those bytes are put before the
// first output position only when such a distance first occurs (`floor`
// marks how far back the history holds them), since most members never
// reach back so far.  At the member's end, successful or not, output_window
// is left as such a decoder leaves it: the member's last bytes at their
// positions modulo 32768 (place_in_window, codecs.h).  So output_window is
// untouched while a member is decoded, and holds the same bytes afterwards
// as if it had been the window all along.
//
// The Io object the caller hands in supplies the input and takes the
// output, through these members:
//   int next_byte();             next input byte 0..255, or -1 at the end of
//                                the data this member may take
//   const unsigned char* input_span(uint32_t& count);
//                                the next count input bytes, readable now
//                                without a refill (count may be 0)
//   void input_consume(uint32_t k);
//                                take k bytes of that span (k <= count)
//   void flush(const unsigned char* run, uint32_t count);
//                                the next run of output
//   bool show_tree_notes();
//                                print the incomplete-tree notes?
// The decoder reaches nothing else: its state and the window are the
// context's, so that two contexts with Io objects of their own decode at
// once without sharing a byte.
//
// The code tables (huffman.cpp) have 32-bit entries that carry the bits to
// drop -- a length's or distance's extra bits included -- the kind, and the
// value, and a first level of INFLATE_LIT_ROOT_BITS bits for literals and
// lengths (INFLATE_DIST_ROOT_BITS for distances), so that nearly every code
// takes one lookup and one shift; a longer code follows a link into a
// sub-table in the same array.  The tables live in the state: the fixed
// codes' of each format, built on their first block and kept until
// release_fixed_tables, and those of the current dynamic block.
//
// Two ways through the coded data.  Both decode exactly the same symbols and
// write exactly the same bytes; they differ in how they take input.
//
// The careful path takes input one byte at a time through next_byte, and only
// when the bits in hand cannot settle the next step: a field of n bits loads
// bytes until n bits are there; a prefix code is looked up with the bits in
// hand (the missing ones read as zero) and another byte is loaded only when
// the entry found needs more bits than are in hand.  Because a table entry is
// repeated at every index that shares the code's bits, an entry whose bits
// are in hand is the right one whatever the missing bits are.  So the careful
// path never holds a whole unused byte: it ends every step with at most 7
// bits of the last byte it took, and at the end of the last block it has
// taken exactly the bytes up to the one holding the last bit of the
// end-of-block code.  It never asks next_byte for a byte it does not need,
// so it cannot run into data that belong to something else.
//
// The fast path (decode_fast) runs while the Io offers at least
// Format.fast_input_bytes contiguous bytes through input_span.  What makes
// it fast:
//   - The bit buffer is 64 bits wide and refilled with one unaligned 8-byte
//     load from the span per round: the load is ORed in above the valid
//     bits, and the whole bytes that fit are counted as read.  That leaves at
//     least 56 valid bits, enough for the longest literal/length code (15),
//     its extra bits (5), the longest distance code (15) and its extra bits
//     (13) together, so one refill serves a whole match, or three literals,
//     with no check in between.  (Deflate64's lengths take up to 16 extra
//     bits: a match with such a length refills once more before its
//     distance, for which the round needs 16 bytes of span.)  The bits above
//     the valid ones are the true bits of the next, not yet counted bytes,
//     so ORing the next load over them changes nothing, and a refill leaves
//     the low bits -- and any lookup already made with them -- as they were.
//     A lookup is right as long as it uses no more than the 64 bits the
//     last load put in, less those dropped since.
//   - The next literal/length code is looked up as soon as the bits of the
//     current symbol are dropped, before the literal is stored or the match
//     copied, so the table load overlaps that work.
//   - An entry is one 32-bit load whose low byte is the shift that drops its
//     code and extra bits together; a length's or distance's extra bits are
//     the bits under that shift above the code's own.  The first levels have
//     a fixed width, so the masks are constants.
//   - Matches are copied in words that may run past the match's end
//     (copy_match): the history has room there, and no byte there is needed
//     yet.
// The loop loads only from the span and runs only while enough of it remains
// for the next refill, and only until the output reaches the end of the
// current 32768-byte run or of the history's span, where the run is handed
// on and the history moved.  It does not consume while it runs.  When it
// stops it consumes exactly the bytes whose bits it used: the whole bytes
// still in the bit buffer were loaded but never needed, so they are dropped
// from the buffer and stay in the span, and at most 7 bits of the last
// consumed byte stay in the buffer -- the state the careful path would be in.
// From there the careful path decodes one symbol at a time until the fast
// path's conditions hold again (with dexar's input buffer: once next_byte
// has refilled it).  So whichever path decodes the final end-of-block code,
// when inflate returns Ok the bytes consumed are exactly those up to and
// including the one that holds its last bit, however many more bytes the
// span offered.  A reader of the same stream (tralex reading a gzip trailer
// or a data descriptor right after the deflate data) finds the next byte
// where it should be; no byte has to be given back.  dexar's spans never
// reach past the member's compressed size, so nothing beyond it is even
// looked at.
//
// The code lengths of a dynamic block are read the same two ways: 64-bit
// refills from the span while it lasts, a byte at a time otherwise.
//
// The same decoder is compiled a second time for processors with BMI2
// (codecs/inflate_bmi2.h, cpu.h); both copies decode alike.
//
// Stored blocks copy straight from the span into the history, in pieces of
// what the span offers and the current run holds, with next_byte for a byte
// at a time when the span is empty.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace inflate_detail {

// ---- constant tables (RFC 1951, 3.2.5 to 3.2.7; Deflate64 as PKWARE's
// application note and its writers have it) ----

// The order in which a dynamic block sends the code-length code's lengths.
inline constexpr uint8_t code_length_order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                                  11, 4, 12, 3, 13, 2, 14, 1, 15};

// Code-length symbols 16, 17 and 18 (repeat the previous length 3-6 times,
// a zero 3-10 times, a zero 11-138 times): the table keeps the symbol as
// its value and the bits of the repeat count as its extra bits, so that the
// code and the count come in one lookup.
inline constexpr uint16_t code_length_repeat_symbol[3] = {16, 17, 18};
inline constexpr uint16_t code_length_repeat_extra[3] = {2, 3, 7};

// Literal/length symbols 257..287: base lengths and extra bits; 285 is length
// 258 with no extra bits; 286 and 287 never occur in valid data (extra 99).
inline constexpr uint16_t length_base[31] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,
                                             17, 19, 23, 27, 31, 35, 43, 51, 59,  67,  83,
                                             99, 115, 131, 163, 195, 227, 258, 0, 0};
inline constexpr uint16_t length_extra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                              3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};

// Distance symbols 0..31: base distances and extra bits; 30 and 31 never
// occur in valid deflate data (extra 99).
inline constexpr uint16_t dist_base[32] = {1,    2,    3,    4,    5,    7,     9,     13,
                                           17,   25,   33,   49,   65,   97,    129,   193,
                                           257,  385,  513,  769,  1025, 1537,  2049,  3073,
                                           4097, 6145, 8193, 12289, 16385, 24577, 0,   0};
inline constexpr uint16_t dist_extra[32] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,  6,
                                            7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 99, 99};

// A table with the values from `first` on replaced.
template <size_t N, size_t M>
constexpr std::array<uint16_t, N> with_values(const uint16_t (&table)[N], size_t first, const uint16_t (&values)[M]) {
    std::array<uint16_t, N> changed{};
    for (size_t i = 0; i < N; ++i) changed[i] = i >= first && i - first < M ? values[i - first] : table[i];
    return changed;
}

// Deflate64's: length symbol 285 is 3 plus 16 extra bits (lengths up to
// 65538), and distance symbols 30 and 31 are 32769 and 49153 plus 14 extra
// bits (distances up to 65536).
inline constexpr std::array<uint16_t, 31> length_base64 = with_values(length_base, 28, {3});
inline constexpr std::array<uint16_t, 31> length_extra64 = with_values(length_extra, 28, {16});
inline constexpr std::array<uint16_t, 32> dist_base64 = with_values(dist_base, 30, {32769, 49153});
inline constexpr std::array<uint16_t, 32> dist_extra64 = with_values(dist_extra, 30, {14, 14});

// low_bit_masks[n] = 2^n - 1.
inline constexpr uint16_t low_bit_masks[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F,
                                               0x003F, 0x007F, 0x00FF, 0x01FF, 0x03FF, 0x07FF,
                                               0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};

// The low n bits of bits (n < 64), computed rather than looked up: one
// instruction (bzhi) in the BMI2 copy, and no load on the way to a length,
// a distance or a sub-table index in either copy.
#ifdef INFLATE_BZHI
inline uint64_t low_bits(uint64_t bits, unsigned n) { return _bzhi_u64(bits, n); }
#else
inline uint64_t low_bits(uint64_t bits, unsigned n) { return bits & ((uint64_t{1} << n) - 1); }
#endif

// A length's or distance's extra bits: those under the entry's shift above
// the code's own.  (Such an entry's low byte is its shift alone, and its
// bits from 8 up the code's bits alone below bit 13: the counts come out
// without a mask.)
inline uint32_t extra_value(uint64_t bits, HuffEntry e) {
    return static_cast<uint32_t>(low_bits(bits, e.word & 0xFF) >> ((e.word >> 8) & 0x3F));
}

// What tells the two formats apart, one record each; the decoder's
// templates take the record as a parameter, so that its values are
// constants in each copy.
struct FormatTraits {
    InflateFormat format;
    uint32_t window;
    uint32_t longest_match;
    const uint16_t* lengths_base;       // of the length symbols 257..287
    const uint16_t* lengths_extra;
    const uint16_t* distances_base;     // of the distance symbols 0..31
    const uint16_t* distances_extra;
    unsigned fixed_distance_codes;      // the fixed code's distance symbols
    bool refill_before_distance;        // a match may need a second refill
    uint32_t fast_input_bytes;          // the span a fast round needs
};
// Deflate: a whole match fits in one refill's 56 bits; the fixed code's
// distance patterns 30 and 31 stay invalid.
inline constexpr FormatTraits DEFLATE = {InflateFormat::Deflate, 32768, 258, length_base, length_extra, dist_base,
                                         dist_extra, 30, false, 8};
// Deflate64: 15 + 16 bits of length and 15 + 14 of distance exceed 56, so
// a match with the longest lengths refills once more, for which a round
// needs 16 bytes of span.
inline constexpr FormatTraits DEFLATE64 = {InflateFormat::Deflate64, 65536, 65538, length_base64.data(),
                                           length_extra64.data(), dist_base64.data(), dist_extra64.data(), 32, true, 16};
static_assert(DEFLATE64.window <= INFLATE_HISTORY_BEFORE && DEFLATE.window <= INFLATE_HISTORY_SPAN);
static_assert(DEFLATE64.longest_match + INFLATE_MATCH_OVERRUN <= INFLATE_HISTORY_TAIL);

// Bits a distance code and its extra bits take at most (both formats).
inline constexpr unsigned DISTANCE_BITS = 15 + 14;
// Bits a code-length symbol and its repeat count take at most.
inline constexpr unsigned CODE_LENGTH_SYMBOL_BITS = 7 + 7;

inline constexpr uint32_t RUN = OUTPUT_WINDOW_SIZE;
inline constexpr uint64_t LIT_MASK = (uint64_t{1} << INFLATE_LIT_ROOT_BITS) - 1;
inline constexpr uint64_t DIST_MASK = (uint64_t{1} << INFLATE_DIST_ROOT_BITS) - 1;
inline constexpr uint64_t CODE_LENGTH_MASK = (uint64_t{1} << INFLATE_CODE_LENGTH_ROOT_BITS) - 1;

// How a step through the coded data of a block ends: the block goes on, its
// end-of-block code has been decoded, or the data are invalid.
enum class SymbolStep { Continue, EndOfBlock, BadData };

// A code that build_huff_table refused, as inflate reports it: an incomplete
// code-length or literal/length code is invalid data.
inline InflateResult refused_code(HuffResult built) {
    switch (built) {
    case HuffResult::Complete: break;
    case HuffResult::Incomplete: return InflateResult::BadData;
    case HuffResult::Oversubscribed: return InflateResult::ReservedOrOversubscribed;
    case HuffResult::OutOfMemory: return InflateResult::OutOfMemory;
    }
    return InflateResult::Ok;
}

inline uint64_t load_le64(const unsigned char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

// Copies n >= W bytes from src to dst in W-byte words, the regions at least
// W bytes apart (|dst - src| >= W), with the result of an ascending byte
// copy.  Each load reads bytes at least W behind the stores that follow it,
// which are final by then, or, for a source after the destination, bytes at
// least W ahead of every store so far, which are still the original ones.
// The last word is moved so that it ends exactly at n: it rewrites some
// bytes with the values they already have, and nothing past n is touched.
template <unsigned W>
inline void copy_words(unsigned char* dst, const unsigned char* src, uint32_t n) {
    uint32_t i = 0;
    do {
        std::memcpy(dst + i, src + i, W);
        i += W;
    } while (i + W < n);
    std::memcpy(dst + n - W, src + n - W, W);
}

// Copies n bytes from src to dst with the result of a byte-by-byte copy in
// ascending order, so a source that overlaps the destination from below
// repeats the last (dst - src) bytes.  Only the n bytes of the destination
// are written: explode and unreduce (legacy_shared.h) copy in a window
// whose bytes after the match are history still in use.
inline void copy_run(unsigned char* dst, const unsigned char* src, uint32_t n) {
    const std::ptrdiff_t gap = dst - src;
    if (gap >= 8 || gap <= -8) {
        // Most matches are short: two words, overlapping in the middle, the
        // second loaded after the first is stored (so its bytes are final
        // where the regions overlap), cover 8 to 16 bytes without a loop.
        if (n > 16) {
            copy_words<8>(dst, src, n);
        } else if (n >= 8) {
            std::memcpy(dst, src, 8);
            std::memcpy(dst + n - 8, src + n - 8, 8);
        } else if (n >= 4) {   // no overlap: |gap| >= 8 > n
            uint32_t head, tail;
            std::memcpy(&head, src, 4);
            std::memcpy(&tail, src + n - 4, 4);
            std::memcpy(dst, &head, 4);
            std::memcpy(dst + n - 4, &tail, 4);
        } else if (n >= 2) {
            uint16_t head, tail;
            std::memcpy(&head, src, 2);
            std::memcpy(&tail, src + n - 2, 2);
            std::memcpy(dst, &head, 2);
            std::memcpy(dst + n - 2, &tail, 2);
        } else if (n == 1) {
            dst[0] = src[0];
        }
    } else if (gap == 1 && n >= 8) {
        // A run of one byte: that byte in every byte of a word.
        const uint64_t word = src[0] * 0x0101010101010101ull;
        uint32_t i = 0;
        do {
            std::memcpy(dst + i, &word, 8);
            i += 8;
        } while (i + 8 < n);
        std::memcpy(dst + n - 8, &word, 8);
    } else if (gap >= 1) {
        // A period of 1 to 7 bytes.  Once the bytes up to a multiple of the
        // period of at least 8 stand (far bytes back from the next one,
        // counted from the source), each next byte equals the one far back,
        // so the rest moves in words from there.
        const uint32_t period = static_cast<uint32_t>(gap);
        const uint32_t far = period * ((8 + period - 1) / period);
        const uint32_t head = n < far - period ? n : far - period;
        for (uint32_t i = 0; i < head; ++i) dst[i] = src[i];
        if (n - head >= 8) {
            copy_words<8>(dst + head, dst + head - far, n - head);
        } else {
            for (uint32_t i = head; i < n; ++i) dst[i] = src[i];
        }
    } else {
        // The source lies less than 8 bytes after the destination: an
        // ascending copy never reads a byte it has written, which is what
        // memmove does.
        std::memmove(dst, src, n);
    }
}

// For a period of 2 to 7 bytes, its smallest multiples of at least 8 and
// of at least 16.
inline constexpr uint8_t period_multiple_8[8] = {0, 8, 8, 9, 8, 10, 12, 14};
inline constexpr uint8_t period_multiple_16[8] = {0, 16, 16, 18, 16, 20, 18, 21};

// Copies a match of n >= 3 bytes from src, before dst in the history, to
// dst with the result of an ascending byte copy, in 16-byte words that may
// run up to INFLATE_MATCH_OVERRUN bytes past dst + n.  A word loaded from at
// least its own width before the word it is stored to holds only bytes that
// are final by then.  So a distance of 16 or more moves 16-byte words from
// the source; a shorter one is a period, of which the first 16 bytes are
// made one way or another, after which every further byte equals the one a
// multiple of the period of at least 16 back, and 16-byte words move again
// from there.  (Written so, every loop moves 16-byte words, which leaves a
// compiler nothing to widen behind a test of its own.)
inline void copy_match(unsigned char* dst, const unsigned char* src, uint32_t n) {
    unsigned char* const end = dst + n;
    const size_t distance = static_cast<size_t>(dst - src);
    size_t far = distance;
    if (distance >= 16) {
        // Most matches are short: two words before the loop.
        std::memcpy(dst, src, 16);
        std::memcpy(dst + 16, src + 16, 16);
        dst += 32;
    } else if (distance >= 8) {
        std::memcpy(dst, src, 8);
        std::memcpy(dst + 8, src + 8, 8);
        far = 2 * distance;
        dst += 16;
    } else if (distance == 1) {
        const uint64_t word = src[0] * 0x0101010101010101ull;
        std::memcpy(dst, &word, 8);
        std::memcpy(dst + 8, &word, 8);
        far = 16;
        dst += 16;
    } else {
        // Eight bytes one at a time (an ascending byte copy of any length
        // repeats the period), eight more from a multiple of the period
        // back.
        for (size_t i = 0; i < 8; ++i) dst[i] = src[i];
        std::memcpy(dst + 8, dst + 8 - period_multiple_8[distance], 8);
        far = period_multiple_16[distance];
        dst += 16;
    }
    for (; dst < end; dst += 16) std::memcpy(dst, dst - far, 16);
}

// ---- the output in the history ----

inline unsigned char* first_output_byte(Inflater& s) { return s.history + INFLATE_HISTORY_BEFORE; }

inline void start_output(Inflater& s) {
    InflateOutput& o = s.out;
    o.next = first_output_byte(s);
    o.run_start = o.next;
    o.floor = o.next;
    o.run_position = 0;
    o.reached_before = false;
}

// Puts the window as it stood at the member's start before the first output
// byte (see the header comment), so that every distance of the format
// finds its bytes.
template <const FormatTraits& Format>
void seed_history(Inflater& s, const OutputWindow& window) {
    unsigned char* const bottom = first_output_byte(s) - Format.window;
    for (uint32_t i = 0; i < Format.window; i += OUTPUT_WINDOW_SIZE)
        std::memcpy(bottom + i, window.bytes, OUTPUT_WINDOW_SIZE);
    s.out.floor = bottom;
    s.out.reached_before = true;
}

// The source of a match distance back from dst, with the window before the
// member in place where it reaches there.
template <const FormatTraits& Format>
inline const unsigned char* match_source(Inflater& s, const OutputWindow& window, const unsigned char* dst,
                                         uint32_t distance) {
    const unsigned char* const src = dst - distance;
    if (src < s.out.floor) [[unlikely]] seed_history<Format>(s, window);
    return src;
}

// Hands on every complete run of output.
template <class Io>
void hand_on_runs(Io& io, InflateOutput& o) {
    while (static_cast<size_t>(o.next - o.run_start) >= RUN) {
        io.flush(o.run_start, RUN);
        o.run_start += RUN;
        o.run_position += RUN;
    }
}

// Hands on the complete runs and, once the output has passed the history's
// span, moves the window's last bytes to just before the first output
// position, which is where writing goes on.  What is not yet handed on is
// less than a run, and so lies inside those bytes.
template <class Io, const FormatTraits& Format>
void make_room(Io& io, Inflater& s) {
    InflateOutput& o = s.out;
    hand_on_runs(io, o);
    unsigned char* const first = first_output_byte(s);
    if (o.next < first + INFLATE_HISTORY_SPAN) return;
    const size_t moved = static_cast<size_t>(o.next - first);
    std::memcpy(first - Format.window, o.next - Format.window, Format.window);
    o.next = first;
    o.run_start -= moved;
    o.floor = first - Format.window;
}

// Where the fast path stops writing: the end of the current run, where it is
// handed on, or of the history's span, where the history is moved.
inline unsigned char* fast_output_limit(Inflater& s) {
    unsigned char* const run_end = s.out.run_start + RUN;
    unsigned char* const span_end = first_output_byte(s) + INFLATE_HISTORY_SPAN;
    return run_end < span_end ? run_end : span_end;
}

// ---- the careful path ----

// The bit state of the careful path.
struct BitCursor {
    uint64_t buffer;
    unsigned count;

    uint32_t peek(unsigned n) const { return static_cast<uint32_t>(low_bits(buffer, n)); }
    void drop(unsigned n) {
        buffer >>= n;
        count -= n;
    }
    // Loads one more byte; false at the end of the input.
    template <class Io>
    bool load_byte(Io& io) {
        int byte = io.next_byte();
        if (byte < 0) return false;
        buffer |= static_cast<uint64_t>(byte) << count;
        count += 8;
        return true;
    }
    // Makes sure n bits are in hand (n <= 32).
    template <class Io>
    bool need(Io& io, unsigned n) {
        while (count < n) {
            if (!load_byte(io)) return false;
        }
        return true;
    }
    // Takes an n-bit field into *field.
    template <class Io>
    bool take(Io& io, unsigned n, uint32_t* field) {
        if (!need(io, n)) return false;
        *field = peek(n);
        drop(n);
        return true;
    }

    // Looks up the entry for the next code of `table` (root_bits first-level
    // bits), loading bytes only as the entries found require, until its code
    // and extra bits are in hand; the bits are not dropped.  False for an
    // invalid pattern or the end of the input.
    template <class Io>
    bool look_up(Io& io, const HuffEntry* table, unsigned root_bits, HuffEntry* found) {
        HuffEntry e = table[peek(root_bits)];
        while (e.drop() > count) {
            if (!load_byte(io)) return false;
            e = table[peek(root_bits)];
        }
        if (e.link()) {
            drop(e.drop());
            const HuffEntry* const sub_table = table + e.value();
            const unsigned sub_bits = e.code_bits();
            e = sub_table[peek(sub_bits)];
            while (e.drop() > count) {
                if (!load_byte(io)) return false;
                e = sub_table[peek(sub_bits)];
            }
        }
        *found = e;
        return !e.invalid();
    }
};

// Leaves the bit state of the careful path in the state.
inline void store_cursor(Inflater& s, const BitCursor& c) {
    s.bit_buffer = c.buffer;
    s.bit_count = c.count;
}
inline BitCursor load_cursor(const Inflater& s) { return BitCursor{s.bit_buffer, s.bit_count}; }

// One literal/length symbol, and its match, by the careful path.
template <class Io, const FormatTraits& Format>
SymbolStep decode_careful(Io& io, Inflater& s, const OutputWindow& window, BitCursor& c,
                          const InflateCodes& codes) {
    InflateOutput& o = s.out;
    HuffEntry e;
    if (!c.look_up(io, codes.lit, INFLATE_LIT_ROOT_BITS, &e)) return SymbolStep::BadData;
    if (e.literal()) {
        c.drop(e.drop());
        *o.next++ = static_cast<unsigned char>(e.value());
        return SymbolStep::Continue;
    }
    if (e.end()) {
        c.drop(e.drop());
        return SymbolStep::EndOfBlock;
    }
    const uint32_t length = e.value() + extra_value(c.buffer, e);
    c.drop(e.drop());
    if (!c.look_up(io, codes.dist, INFLATE_DIST_ROOT_BITS, &e)) return SymbolStep::BadData;
    const uint32_t distance = e.value() + extra_value(c.buffer, e);
    c.drop(e.drop());
    copy_match(o.next, match_source<Format>(s, window, o.next, distance), length);
    o.next += length;
    return SymbolStep::Continue;
}

// ---- the fast path ----

// The fast path over the span the Io offers now; see the header comment.
// Continue when its conditions no longer hold.
//
// Each round starts with at least 56 valid bits and the entry of the next
// literal/length code already looked up, and ends with one refill.  The next
// entry is looked up as soon as the bits of the current symbol are dropped,
// ahead of storing the literal or copying the match, so that the table load
// overlaps that work; a refill only ORs bits in above the valid ones, so it
// leaves that lookup valid.
//
// A distance that reaches below the history's floor is looked for only
// while one can (REACHES_FLOOR): the member's first Format.window bytes,
// until the window before the member is put in place.  Past them no
// distance of the format reaches so far, and the loop keeps the floor out
// of its registers.
template <class Io, const FormatTraits& Format, bool REACHES_FLOOR>
SymbolStep decode_fast_rounds(Io& io, Inflater& s, const OutputWindow& window, BitCursor& c,
                              const InflateCodes& codes) {
    uint32_t available;
    const unsigned char* const start = io.input_span(available);
    if (available < Format.fast_input_bytes) return SymbolStep::Continue;

    InflateOutput& o = s.out;
    const unsigned char* in = start;
    const unsigned char* const in_last = start + (available - Format.fast_input_bytes);
    unsigned char* out = o.next;
    unsigned char* const out_limit = fast_output_limit(s);
    uint64_t buffer = c.buffer;
    // Only the low six bits of count mean anything here: a shift takes its
    // count modulo 64, so an entry's whole word may be subtracted (its flags
    // lie above its shift count), and count is masked where it leaves.
    unsigned count = c.count;
    SymbolStep result = SymbolStep::Continue;
    struct {
        uint32_t length, distance;
    } far_match = {0, 0};

    // At least 56 valid bits afterwards; needs 8 bytes at in.
    auto refill = [&] {
        const unsigned char* const word = in;
        in += (~count >> 3) & 7;
        buffer |= load_le64(word) << (count & 63);
        count |= 56;
    };
    auto take = [&](HuffEntry e) {
        buffer >>= e.drop();
        count -= e.word;
    };

    // Each round starts with at least 56 valid bits, the next entry looked
    // up, and 8 bytes of span for the refill it ends with; it drops the
    // entry's bits before it looks at the kind (a length's extra bits come
    // out of the buffer as it was), and ends with the next lookup and a
    // refill.
    refill();
    HuffEntry e = codes.lit[buffer & LIT_MASK];
    while (in <= in_last && out < out_limit) {
        uint64_t saved = buffer;
        take(e);
        if (e.literal()) {
            // A second and a third literal need no refill: three codes take
            // at most 45 of the 64 bits loaded, which leaves the 11 that the
            // lookup after them takes.
            *out++ = static_cast<unsigned char>(e.value());
            e = codes.lit[buffer & LIT_MASK];
            if (e.literal()) {
                take(e);
                *out++ = static_cast<unsigned char>(e.value());
                e = codes.lit[buffer & LIT_MASK];
                if (e.literal()) {
                    take(e);
                    *out++ = static_cast<unsigned char>(e.value());
                    e = codes.lit[buffer & LIT_MASK];
                }
            }
            refill();
            continue;
        }
        if (e.exceptional()) [[unlikely]] {
            if (e.link()) {
                e = codes.lit[e.value() + low_bits(buffer, e.code_bits())];
                saved = buffer;
                take(e);
                if (e.literal()) {
                    *out++ = static_cast<unsigned char>(e.value());
                    e = codes.lit[buffer & LIT_MASK];
                    refill();
                    continue;
                }
            }
            if (e.end()) {
                result = SymbolStep::EndOfBlock;
                break;
            }
            if (e.exceptional()) {
                result = SymbolStep::BadData;
                break;
            }
        }

        // A match: the length, and its distance.
        const uint32_t length = e.value() + extra_value(saved, e);
        if constexpr (Format.refill_before_distance) {
            if ((count & 63) < DISTANCE_BITS) refill();
        }
        HuffEntry d = codes.dist[buffer & DIST_MASK];
        saved = buffer;
        take(d);
        if (d.exceptional()) [[unlikely]] {
            if (!d.link()) {
                result = SymbolStep::BadData;
                break;
            }
            d = codes.dist[d.value() + low_bits(buffer, d.code_bits())];
            saved = buffer;
            take(d);
            if (d.exceptional()) {
                result = SymbolStep::BadData;
                break;
            }
        }
        const uint32_t distance = d.value() + extra_value(saved, d);
        const unsigned char* const src = out - distance;
        if constexpr (REACHES_FLOOR) {
            if (src < o.floor) [[unlikely]] {
                // The window before the member is not in place yet: the
                // match is copied after the loop, which so makes no call.
                far_match = {length, distance};
                break;
            }
        }
        if constexpr (Format.refill_before_distance) {
            // After up to 31 bits of length and 29 of distance, the lookup
            // waits for the refill.
            refill();
            e = codes.lit[buffer & LIT_MASK];
        } else {
            // At most 48 bits taken: the lookup needs no refill.
            e = codes.lit[buffer & LIT_MASK];
            refill();
        }
        copy_match(out, src, length);
        out += length;
    }

    // Consume what was used; whole bytes still in the buffer stay in the span.
    count &= 63;
    io.input_consume(static_cast<uint32_t>(in - start) - (count >> 3));
    count &= 7;
    c.buffer = low_bits(buffer, count);
    c.count = count;
    if (far_match.length != 0) {
        copy_match(out, match_source<Format>(s, window, out, far_match.distance), far_match.length);
        out += far_match.length;
    }
    o.next = out;
    return result;
}

template <class Io, const FormatTraits& Format>
SymbolStep decode_fast(Io& io, Inflater& s, const OutputWindow& window, BitCursor& c,
                       const InflateCodes& codes) {
    if (static_cast<size_t>(s.out.next - s.out.floor) >= Format.window)
        return decode_fast_rounds<Io, Format, false>(io, s, window, c, codes);
    return decode_fast_rounds<Io, Format, true>(io, s, window, c, codes);
}

// Decodes the coded data of one block up to its end-of-block code: Ok or
// BadData.
template <class Io, const FormatTraits& Format>
InflateResult decode_with_tables(Io& io, Inflater& s, const OutputWindow& window, const InflateCodes& codes) {
    BitCursor c = load_cursor(s);
    // The history has room for one match past its span: room is made after
    // each of the two paths.
    SymbolStep step;
    do {
        step = decode_fast<Io, Format>(io, s, window, c, codes);
        make_room<Io, Format>(io, s);
        if (step == SymbolStep::Continue) {
            step = decode_careful<Io, Format>(io, s, window, c, codes);
            make_room<Io, Format>(io, s);
        }
    } while (step == SymbolStep::Continue);
    store_cursor(s, c);
    return step == SymbolStep::EndOfBlock ? InflateResult::Ok : InflateResult::BadData;
}

template <class Io, const FormatTraits& Format>
InflateResult copy_stored_block(Io& io, Inflater& s) {
    BitCursor c = load_cursor(s);
    InflateOutput& o = s.out;
    c.drop(c.count & 7);
    uint32_t len, nlen;
    if (!c.take(io, 16, &len) || !c.take(io, 16, &nlen)) return InflateResult::BadData;
    if (len != (~nlen & 0xFFFF)) return InflateResult::BadData;

    // Whole bytes still in the bit buffer come first.
    for (; len != 0 && c.count >= 8; --len) {
        *o.next++ = static_cast<unsigned char>(c.peek(8));
        c.drop(8);
    }
    make_room<Io, Format>(io, s);
    while (len != 0) {
        uint32_t available;
        const unsigned char* in = io.input_span(available);
        if (available == 0) {
            int byte = io.next_byte();
            if (byte < 0) return InflateResult::BadData;
            *o.next++ = static_cast<unsigned char>(byte);
            --len;
        } else {
            uint32_t n = RUN - static_cast<uint32_t>(o.next - o.run_start);
            if (n > available) n = available;
            if (n > len) n = len;
            std::memcpy(o.next, in, n);
            io.input_consume(n);
            len -= n;
            o.next += n;
        }
        make_room<Io, Format>(io, s);
    }
    store_cursor(s, c);
    return InflateResult::Ok;
}

template <class Io, const FormatTraits& Format>
InflateResult decode_fixed_block(Io& io, Inflater& s, const OutputWindow& window) {
    const unsigned index = static_cast<unsigned>(Format.format);
    if (!s.fixed_built[index]) {
        const InflateResult built = build_fixed_tables(s, Format.format);
        if (built != InflateResult::Ok) return built;
    }
    return decode_with_tables<Io, Format>(io, s, window, s.fixed[index]);
}

// Applies one code-length symbol (its entry, with the repeat count's bits
// still in bits) to the lengths read so far: false when a repeat runs past
// the last length.
inline bool put_code_length(HuffEntry e, uint64_t bits, uint16_t* lengths, unsigned& i, unsigned total,
                            unsigned& previous) {
    const unsigned symbol = e.value();
    if (e.literal()) {
        lengths[i++] = static_cast<uint16_t>(symbol);
        previous = symbol;
        return true;
    }
    const uint32_t extra = extra_value(bits, e);
    const unsigned repeat = (symbol == 18 ? 11 : 3) + extra;
    const unsigned length = symbol == 16 ? previous : 0;
    if (repeat > total - i) return false;
    for (unsigned k = 0; k < repeat; ++k) lengths[i++] = static_cast<uint16_t>(length);
    previous = length;
    return true;
}

// Reads code lengths from the span while it offers 8 bytes for each refill:
// a refill serves four symbols.  Consumes what it used, as decode_fast does.
template <class Io>
bool read_code_lengths_fast(Io& io, BitCursor& c, const HuffEntry* table, uint16_t* lengths, unsigned& i,
                            unsigned total, unsigned& previous) {
    uint32_t available;
    const unsigned char* const start = io.input_span(available);
    if (available < 8) return true;
    const unsigned char* in = start;
    const unsigned char* const in_last = start + (available - 8);
    uint64_t buffer = c.buffer;
    unsigned count = c.count;
    bool ok = true;
    while (i < total) {
        if (count < CODE_LENGTH_SYMBOL_BITS) {
            if (in > in_last) break;
            buffer |= load_le64(in) << count;
            in += (63 - count) >> 3;
            count |= 56;
        }
        const HuffEntry e = table[buffer & CODE_LENGTH_MASK];
        if (e.invalid() || !put_code_length(e, buffer, lengths, i, total, previous)) {
            ok = false;
            break;
        }
        buffer >>= e.drop();
        count -= e.drop();
    }
    io.input_consume(static_cast<uint32_t>(in - start) - (count >> 3));
    count &= 7;
    c.buffer = low_bits(buffer, count);
    c.count = count;
    return ok;
}

// Reads the code lengths of a dynamic block's two codes into lengths with the
// code-length code: Ok or BadData.
template <class Io>
InflateResult read_code_lengths(Io& io, BitCursor& c, const HuffEntry* table, uint16_t* lengths, unsigned total) {
    unsigned previous = 0;
    unsigned i = 0;
    while (i < total) {
        if (!read_code_lengths_fast(io, c, table, lengths, i, total, previous)) return InflateResult::BadData;
        if (i == total) break;
        HuffEntry e;
        if (!c.look_up(io, table, INFLATE_CODE_LENGTH_ROOT_BITS, &e)) return InflateResult::BadData;
        if (!put_code_length(e, c.buffer, lengths, i, total, previous)) return InflateResult::BadData;
        c.drop(e.drop());
    }
    return InflateResult::Ok;
}

template <class Io, const FormatTraits& Format>
InflateResult decode_dynamic_block(Io& io, Inflater& s, const OutputWindow& window) {
    BitCursor c = load_cursor(s);
    uint32_t hlit, hdist, hclen;
    if (!c.take(io, 5, &hlit) || !c.take(io, 5, &hdist) || !c.take(io, 4, &hclen)) return InflateResult::BadData;
    const unsigned lit_count = hlit + 257;
    const unsigned dist_count = hdist + 1;
    uint16_t* const lengths = s.dynamic_lengths;

    for (unsigned j = 0; j < 19; ++j) {
        uint32_t len = 0;
        if (j < hclen + 4 && !c.take(io, 3, &len)) return InflateResult::BadData;
        lengths[code_length_order[j]] = static_cast<uint16_t>(len);
    }
    const HuffResult cl_built = build_huff_table(lengths, 19, 16, code_length_repeat_symbol, code_length_repeat_extra,
                                                 HuffTable{s.code_length_table, INFLATE_CODE_LENGTH_ENTRIES},
                                                 INFLATE_CODE_LENGTH_ROOT_BITS);
    if (cl_built != HuffResult::Complete) return refused_code(cl_built);
    const InflateResult read = read_code_lengths(io, c, s.code_length_table, lengths, lit_count + dist_count);
    if (read != InflateResult::Ok) return read;
    store_cursor(s, c);

    InflateCodes& codes = s.dynamic;
    const HuffResult lit_built = build_huff_table(lengths, lit_count, 257, Format.lengths_base, Format.lengths_extra,
                                                  HuffTable{codes.lit, INFLATE_LIT_ENTRIES}, INFLATE_LIT_ROOT_BITS);
    if (lit_built != HuffResult::Complete) {
        if (lit_built == HuffResult::Incomplete && io.show_tree_notes()) std::fprintf(stderr, "(incomplete l-tree)  ");
        return refused_code(lit_built);
    }
    const HuffResult dist_built =
        build_huff_table(lengths + lit_count, dist_count, 0, Format.distances_base, Format.distances_extra,
                         HuffTable{codes.dist, INFLATE_DIST_ENTRIES}, INFLATE_DIST_ROOT_BITS);
    if (dist_built == HuffResult::Incomplete) {
        if (io.show_tree_notes()) std::fprintf(stderr, "(incomplete d-tree)  ");
    } else if (dist_built != HuffResult::Complete) {
        return refused_code(dist_built);
    }
    return decode_with_tables<Io, Format>(io, s, window, codes);
}

template <class Io, const FormatTraits& Format>
InflateResult decode_deflate_block(Io& io, Inflater& s, const OutputWindow& window, bool* last) {
    BitCursor c = load_cursor(s);
    uint32_t final_flag, type;
    if (!c.take(io, 1, &final_flag) || !c.take(io, 2, &type)) return InflateResult::BadData;
    *last = final_flag != 0;
    store_cursor(s, c);
    switch (type) {
    case 0: return copy_stored_block<Io, Format>(io, s);
    case 1: return decode_fixed_block<Io, Format>(io, s, window);
    case 2: return decode_dynamic_block<Io, Format>(io, s, window);
    default: return InflateResult::ReservedOrOversubscribed;
    }
}

// One member in one format.
template <class Io, const FormatTraits& Format>
InflateResult inflate_member(Io& io, Inflater& s, OutputWindow& window) {
    s.bit_buffer = 0;
    s.bit_count = 0;
    start_output(s);
    InflateOutput& o = s.out;
    InflateResult result;
    bool last = false;
    do {
        result = decode_deflate_block<Io, Format>(io, s, window, &last);
    } while (result == InflateResult::Ok && !last);
    if (result == InflateResult::Ok) {
        hand_on_runs(io, o);
        io.flush(o.run_start, static_cast<uint32_t>(o.next - o.run_start));
    }
    const uint64_t length = o.run_position + static_cast<uint64_t>(o.next - o.run_start);
    place_in_window(window, o.next, length, length);
    return result;
}

}  // namespace inflate_detail

// Decodes one member's deflate data, or Deflate64 data (InflateResult,
// codecs.h), in the context's state and window, reading and writing through
// io.  After a failure the bytes decoded since the last complete run are not
// handed on.
template <class Io>
InflateResult inflate(DecodingContext& context, Io& io, InflateFormat format = InflateFormat::Deflate) {
    using namespace inflate_detail;
    Inflater& state = context.inflate_state;
    if (format == InflateFormat::Deflate64) return inflate_member<Io, DEFLATE64>(io, state, context.output_window);
    return inflate_member<Io, DEFLATE>(io, state, context.output_window);
}
