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
// The decoder.  Output goes into output_window, 32768 bytes, which is also
// the history that matches copy from (distances reach at most 32768 back).
// Whenever window_pos reaches 32768 the whole window goes to Io::flush and
// writing starts over at 0; after the last block the filled part goes to
// Io::flush too (also when it is empty).  So every run handed to flush is
// exactly 32768 bytes long except the last one of a member.
//
// The Io policy class supplies the input and takes the output:
//   static int next_byte();      next input byte 0..255, or -1 at the end of
//                                the data this member may take
//   static const unsigned char* input_span(uint32_t& count);
//                                the next count input bytes, readable now
//                                without a refill (count may be 0)
//   static void input_consume(uint32_t k);
//                                take k bytes of that span (k <= count)
//   static void flush(const unsigned char* window, uint32_t count);
//   static bool show_tree_notes();
//                                print the incomplete-tree notes?
//
// Two ways through the coded data.  Both decode exactly the same symbols and
// write exactly the same bytes; they differ in how they take input.
//
// The careful path takes input one byte at a time through next_byte, and only
// when the bits in hand cannot settle the next step: a field of n bits loads
// bytes until n bits are there; a prefix code is looked up with the bits in
// hand (the missing ones read as zero) and another byte is loaded only when
// the entry found needs more bits than are in hand.  Because a table entry is
// repeated at every index that shares the code's bits, an entry whose `bits`
// are in hand is the right one whatever the missing bits are.  So the careful
// path never holds a whole unused byte: it ends every step with at most 7
// bits of the last byte it took, and at the end of the last block it has
// taken exactly the bytes up to the one holding the last bit of the
// end-of-block code.  It never asks next_byte for a byte it does not need,
// so it cannot run into data that belong to something else.
//
// The fast path (decode_fast) runs while the Io offers at least
// FAST_INPUT_BYTES contiguous bytes through input_span and the window has
// room for a whole match before its end.  What makes it fast:
//   - The bit buffer is 64 bits wide and refilled with one unaligned 8-byte
//     load from the span per round: the load is ORed in above the valid
//     bits, and the whole bytes that fit are counted as read.  That leaves at
//     least 56 valid bits, enough for the longest literal/length code (15),
//     its extra bits (5), the longest distance code (15) and its extra bits
//     (13) together, so one refill serves a whole match, or three literals,
//     with no check in between.  The bits above the valid ones are the true
//     bits of the next, not yet counted byte, so ORing the next load over
//     them changes nothing, and a refill leaves the low bits -- and any
//     lookup already made with them -- as they were.
//   - The next literal/length code is looked up as soon as the bits of the
//     current symbol are dropped, before the literal is stored or the match
//     copied, so the table load overlaps that work.
//   - Table entries keep op, bits and value in their first 32-bit word, so a
//     code costs one load; sub-tables are followed in the same loop.  A block
//     without distance codes gets a one-entry table whose only entry is
//     invalid, so a match there fails without a test per match.
//   - Extra bits and sub-table indexes are masked with computed masks
//     (low_bits: one bzhi in the BMI2 copy) rather than a table, which keeps
//     a load off the way to each length and distance.
//   - Matches are copied with word moves where the regions allow (see
//     copy_run): two overlapping words for the common matches of 8 to 16
//     bytes, a word loop for longer ones, a run of one byte or a short
//     period widened to words, and a source that starts near the window's
//     far end (after the destination) in words as well.  The source is
//     found by masking the distance back from the write position, with no
//     test for whether it wraps (that branch mispredicted on every fourth
//     match or so); only a source that runs on past the window's end goes
//     in two pieces.
//     Every copy writes exactly the match's bytes: the bytes ahead of the
//     write position are the oldest history, still needed by distances up
//     to 32768.
// The loop loads only from the span and runs only while 8 bytes of it
// remain for the next refill.  It does not consume while it runs.  When it
// stops (the span is nearly used up, the window nearly full, the block
// ended, or the data are bad) it consumes exactly the bytes whose bits it
// used: the whole bytes still in the bit buffer were loaded but never needed,
// so they are dropped from the buffer and stay in the span, and at most 7
// bits of the last consumed byte stay in the buffer -- the state the careful
// path would be in.  From there the careful path decodes one symbol at a time
// until the fast path's conditions hold again (with dexar's input buffer:
// once next_byte has refilled it).  So whichever path decodes the final
// end-of-block code, when inflate returns Ok the bytes consumed are exactly
// those up to and including the one that holds its last bit, however many
// more bytes the span offered.  A reader of the same stream (tralex reading
// a gzip trailer or a data descriptor right after the deflate data) finds the
// next byte where it should be; no byte has to be given back.  dexar's spans
// never reach past the member's compressed size, so nothing beyond it is
// even looked at.
//
// The code tables of a dynamic block are built in inflate_state's space for
// them (HuffSpace, codecs.h), over the previous block's, so that a block
// costs no heap block; the fixed codes' tables are built once, on the heap,
// and kept until release_fixed_tables.
//
// The same decoder is compiled a second time for processors with BMI2
// (codecs/inflate_bmi2.h, cpu.h); both copies decode alike.
//
// Stored blocks copy straight from the span into the window, in pieces of
// what the span offers and the window holds, with next_byte for a byte at a
// time when the span is empty.
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace inflate_detail {

// ---- constant tables (RFC 1951, 3.2.5 to 3.2.7) ----

// The order in which a dynamic block sends the code-length code's lengths.
inline constexpr uint8_t code_length_order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                                  11, 4, 12, 3, 13, 2, 14, 1, 15};

// Literal/length symbols 257..287: base lengths and extra bits; 285 is length
// 258 with no extra bits; 286 and 287 never occur in valid data (extra 99).
inline constexpr uint16_t length_base[31] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,
                                             17, 19, 23, 27, 31, 35, 43, 51, 59,  67,  83,
                                             99, 115, 131, 163, 195, 227, 258, 0, 0};
inline constexpr uint16_t length_extra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                              3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};

// Distance symbols 0..31: base distances and extra bits; 30 and 31 never
// occur in valid data (extra 99).
inline constexpr uint16_t dist_base[32] = {1,    2,    3,    4,    5,    7,     9,     13,
                                           17,   25,   33,   49,   65,   97,    129,   193,
                                           257,  385,  513,  769,  1025, 1537,  2049,  3073,
                                           4097, 6145, 8193, 12289, 16385, 24577, 0,   0};
inline constexpr uint16_t dist_extra[32] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,  6,
                                            7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 99, 99};

// low_bit_masks[n] = 2^n - 1.
inline constexpr uint16_t low_bit_masks[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F,
                                               0x003F, 0x007F, 0x00FF, 0x01FF, 0x03FF, 0x07FF,
                                               0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};

// The low n bits of bits (n <= 32), computed rather than looked up: one
// instruction (bzhi) in the BMI2 copy, and no load on the way to a length,
// a distance or a sub-table index in either copy.
inline uint32_t low_bits(uint64_t bits, unsigned n) { return static_cast<uint32_t>(bits & ((uint64_t{1} << n) - 1)); }

// First-level bits asked for the codes of dynamic blocks and of the
// code-length code.
inline constexpr int lit_lookup_bits = 10;
inline constexpr int dist_lookup_bits = 8;
inline constexpr int code_length_lookup_bits = 7;

inline constexpr uint32_t WINDOW_MASK = OUTPUT_WINDOW_SIZE - 1;
inline constexpr unsigned MAX_MATCH = 258;
// The fast path needs an 8-byte load from the span per round...
inline constexpr uint32_t FAST_INPUT_BYTES = 8;
// ...and room for a whole match, so that the window cannot fill up inside it.
inline constexpr uint32_t FAST_WINDOW_LIMIT = OUTPUT_WINDOW_SIZE - MAX_MATCH - 1;

// The table of a code without codes: every pattern of no bits is invalid.
inline constexpr HuffEntry NO_CODE_TABLE[1] = {{HUFF_OP_INVALID, 0, 0, nullptr}};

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
// repeats the last (dst - src) bytes.  Both lie in output_window.  Only the
// n bytes of the destination are written: the bytes after them are history
// that later matches may still copy from.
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

// The bit state of the careful path.
struct BitCursor {
    uint64_t buffer;
    unsigned count;
    uint32_t window_pos;

    uint32_t peek(unsigned n) const { return static_cast<uint32_t>(buffer) & low_bit_masks[n]; }
    void drop(unsigned n) {
        buffer >>= n;
        count -= n;
    }
    // Loads one more byte; false at the end of the input.
    template <class Io>
    bool load_byte() {
        int byte = Io::next_byte();
        if (byte < 0) return false;
        buffer |= static_cast<uint64_t>(byte) << count;
        count += 8;
        return true;
    }
    // Makes sure n bits are in hand (n <= 32).
    template <class Io>
    bool need(unsigned n) {
        while (count < n) {
            if (!load_byte<Io>()) return false;
        }
        return true;
    }
    // Takes an n-bit field into *field.
    template <class Io>
    bool take(unsigned n, uint32_t* field) {
        if (!need<Io>(n)) return false;
        *field = peek(n);
        drop(n);
        return true;
    }

    // Stores a byte at window_pos, handing on a full window.
    template <class Io>
    void put_byte(unsigned char byte) {
        output_window[window_pos++] = byte;
        if (window_pos == OUTPUT_WINDOW_SIZE) {
            Io::flush(output_window, OUTPUT_WINDOW_SIZE);
            window_pos = 0;
        }
    }

    // Copies a match of length n from distance back, in pieces that neither
    // read nor write across the window's end, handing on a full window.
    template <class Io>
    void copy_match(uint32_t distance, uint32_t n) {
        uint32_t from = (window_pos - distance) & WINDOW_MASK;
        while (n != 0) {
            uint32_t chunk = OUTPUT_WINDOW_SIZE - (from > window_pos ? from : window_pos);
            if (chunk > n) chunk = n;
            copy_run(output_window + window_pos, output_window + from, chunk);
            window_pos += chunk;
            from = (from + chunk) & WINDOW_MASK;
            n -= chunk;
            if (window_pos == OUTPUT_WINDOW_SIZE) {
                Io::flush(output_window, OUTPUT_WINDOW_SIZE);
                window_pos = 0;
            }
        }
    }

    // Decodes one prefix code with table (first level of `bits` bits),
    // loading bytes only as the entries found require, and drops its bits.
    // Returns the entry of the code, or null for an invalid pattern or the
    // end of the input.
    template <class Io>
    const HuffEntry* decode_code(const HuffEntry* table, unsigned bits) {
        for (;;) {
            const HuffEntry* e = table + peek(bits);
            if (e->bits > count) {
                if (!load_byte<Io>()) return nullptr;
                continue;
            }
            if (e->op == HUFF_OP_INVALID) return nullptr;
            drop(e->bits);
            if (e->op <= HUFF_OP_LITERAL) return e;
            bits = e->op - HUFF_OP_LITERAL;
            table = e->link;
        }
    }
};

// Leaves the bit state of the careful path in inflate_state.
inline void store_cursor(const BitCursor& c) {
    inflate_state.bit_buffer = c.buffer;
    inflate_state.bit_count = c.count;
    inflate_state.window_pos = c.window_pos;
}
inline BitCursor load_cursor() {
    return BitCursor{inflate_state.bit_buffer, inflate_state.bit_count, inflate_state.window_pos};
}

// Follows links from entry e to the entry of the code; bits for the whole
// code must be in the buffer.  Returns null for an invalid pattern.
inline const HuffEntry* resolve_link(const HuffEntry* e, uint64_t& buffer, unsigned& count) {
    while (e->op > HUFF_OP_LITERAL) {
        if (e->op == HUFF_OP_INVALID) return nullptr;
        buffer >>= e->bits;
        count -= e->bits;
        e = e->link + low_bits(buffer, e->op - HUFF_OP_LITERAL);
    }
    return e;
}

// The fast path over the span the Io offers now; see the header comment.
// Continue when its conditions no longer hold.
//
// Each round starts with at least 56 valid bits and the entry of the next
// literal/length code already looked up, and ends with one refill.  The next
// entry is looked up as soon as the bits of the current symbol are dropped,
// ahead of storing the literal or copying the match, so that the table load
// overlaps that work; a refill only ORs bits in above the valid ones, so it
// leaves that lookup valid.
template <class Io>
SymbolStep decode_fast(BitCursor& c, const HuffEntry* lit, unsigned lit_bits, const HuffEntry* dist,
                unsigned dist_bits) {
    uint32_t available;
    const unsigned char* const start = Io::input_span(available);
    if (available < FAST_INPUT_BYTES || c.window_pos > FAST_WINDOW_LIMIT) return SymbolStep::Continue;

    const unsigned char* in = start;
    const unsigned char* const in_last = start + (available - FAST_INPUT_BYTES);
    uint64_t buffer = c.buffer;
    unsigned count = c.count;
    uint32_t pos = c.window_pos;
    unsigned char* const window = output_window;
    const uint32_t lit_mask = low_bit_masks[lit_bits];
    const uint32_t dist_mask = low_bit_masks[dist_bits];
    SymbolStep result = SymbolStep::Continue;

    // At least 56 valid bits afterwards; needs in <= in_last.
    auto refill = [&] {
        buffer |= load_le64(in) << count;
        in += (63 - count) >> 3;
        count |= 56;
    };

    refill();
    const HuffEntry* e = lit + (buffer & lit_mask);
    for (;;) {
        if (e->op > HUFF_OP_LITERAL) {
            e = resolve_link(e, buffer, count);
            if (e == nullptr) {
                result = SymbolStep::BadData;
                break;
            }
        }
        if (e->op == HUFF_OP_LITERAL) {
            // A second and a third literal need no refill: 56 - 3 * 15 bits
            // leave the 11 that the first-level lookup after them takes (at
            // most 10; a link entry found there is followed after the
            // refill).
            buffer >>= e->bits;
            count -= e->bits;
            window[pos++] = static_cast<unsigned char>(e->value);
            e = lit + (buffer & lit_mask);
            if (e->op == HUFF_OP_LITERAL) {
                buffer >>= e->bits;
                count -= e->bits;
                window[pos++] = static_cast<unsigned char>(e->value);
                e = lit + (buffer & lit_mask);
                if (e->op == HUFF_OP_LITERAL) {
                    buffer >>= e->bits;
                    count -= e->bits;
                    window[pos++] = static_cast<unsigned char>(e->value);
                    e = lit + (buffer & lit_mask);
                }
            }
            if (in > in_last || pos > FAST_WINDOW_LIMIT) break;
            refill();
            continue;
        }
        if (e->op == HUFF_OP_END) {
            buffer >>= e->bits;
            count -= e->bits;
            result = SymbolStep::EndOfBlock;
            break;
        }

        // A match: at most 15 + 5 + 15 + 13 bits.  The code and its extra
        // bits go in one shift, and the extra bits are taken beside it, so
        // that the bit buffer -- and the next lookup -- waits for one shift
        // per field, not two.
        const uint32_t length = e->value + low_bits(buffer >> e->bits, e->op);
        buffer >>= e->bits + e->op;
        count -= e->bits + e->op;
        e = dist + (buffer & dist_mask);
        if (e->op > HUFF_OP_LITERAL) {
            e = resolve_link(e, buffer, count);
            if (e == nullptr) {
                result = SymbolStep::BadData;
                break;
            }
        }
        const uint32_t distance = e->value + low_bits(buffer >> e->bits, e->op);
        buffer >>= e->bits + e->op;
        count -= e->bits + e->op;

        const bool go_on = in <= in_last;
        if (go_on) {
            refill();
            e = lit + (buffer & lit_mask);
        }
        // The source lies before the write position, or, for a distance
        // beyond it, near the window's far end (after the write position,
        // which copy_run takes in words as well); only a source that runs
        // on past the window's end, which is rare, goes in two pieces.  The
        // window holds the whole match (pos <= FAST_WINDOW_LIMIT).
        const uint32_t from = (pos - distance) & WINDOW_MASK;
        const uint32_t to_end = OUTPUT_WINDOW_SIZE - from;
        if (length <= to_end) {
            copy_run(window + pos, window + from, length);
        } else {
            copy_run(window + pos, window + from, to_end);
            copy_run(window + pos + to_end, window, length - to_end);
        }
        pos += length;
        if (!go_on || pos > FAST_WINDOW_LIMIT) break;
    }

    // Consume what was used; whole bytes still in the buffer stay in the span.
    Io::input_consume(static_cast<uint32_t>(in - start) - (count >> 3));
    count &= 7;
    c.buffer = buffer & low_bit_masks[count];
    c.count = count;
    c.window_pos = pos;
    return result;
}

// One literal/length symbol, and its match, by the careful path.
template <class Io>
SymbolStep decode_careful(BitCursor& c, const HuffEntry* lit, unsigned lit_bits, const HuffEntry* dist,
                          unsigned dist_bits) {
    const HuffEntry* e = c.decode_code<Io>(lit, lit_bits);
    if (e == nullptr) return SymbolStep::BadData;
    if (e->op == HUFF_OP_LITERAL) {
        c.put_byte<Io>(static_cast<unsigned char>(e->value));
        return SymbolStep::Continue;
    }
    if (e->op == HUFF_OP_END) return SymbolStep::EndOfBlock;
    uint32_t extra;
    if (!c.take<Io>(e->op, &extra)) return SymbolStep::BadData;
    const uint32_t length = e->value + extra;

    e = c.decode_code<Io>(dist, dist_bits);
    if (e == nullptr) return SymbolStep::BadData;
    if (!c.take<Io>(e->op, &extra)) return SymbolStep::BadData;
    c.copy_match<Io>(e->value + extra, length);
    return SymbolStep::Continue;
}

// Decodes the coded data of one block up to its end-of-block code: Ok or
// BadData.
template <class Io>
InflateResult decode_with_tables(const HuffEntry* lit, int lit_bits, const HuffEntry* dist, int dist_bits) {
    if (lit == nullptr) return InflateResult::BadData;
    if (dist == nullptr) {   // no distance codes: any match is invalid
        dist = NO_CODE_TABLE;
        dist_bits = 0;
    }
    BitCursor c = load_cursor();
    const unsigned lb = static_cast<unsigned>(lit_bits);
    const unsigned db = static_cast<unsigned>(dist_bits);
    SymbolStep step;
    do {
        step = decode_fast<Io>(c, lit, lb, dist, db);
        if (step == SymbolStep::Continue) step = decode_careful<Io>(c, lit, lb, dist, db);
    } while (step == SymbolStep::Continue);
    store_cursor(c);
    return step == SymbolStep::EndOfBlock ? InflateResult::Ok : InflateResult::BadData;
}

template <class Io>
InflateResult copy_stored_block() {
    BitCursor c = load_cursor();
    c.drop(c.count & 7);
    uint32_t len, nlen;
    if (!c.take<Io>(16, &len) || !c.take<Io>(16, &nlen)) return InflateResult::BadData;
    if (len != (~nlen & 0xFFFF)) return InflateResult::BadData;

    // Whole bytes still in the bit buffer come first.
    for (; len != 0 && c.count >= 8; --len) {
        c.put_byte<Io>(static_cast<unsigned char>(c.peek(8)));
        c.drop(8);
    }
    while (len != 0) {
        uint32_t available;
        const unsigned char* in = Io::input_span(available);
        if (available == 0) {
            int byte = Io::next_byte();
            if (byte < 0) return InflateResult::BadData;
            c.put_byte<Io>(static_cast<unsigned char>(byte));
            --len;
            continue;
        }
        uint32_t n = OUTPUT_WINDOW_SIZE - c.window_pos;
        if (n > available) n = available;
        if (n > len) n = len;
        std::memcpy(output_window + c.window_pos, in, n);
        Io::input_consume(n);
        len -= n;
        c.window_pos += n;
        if (c.window_pos == OUTPUT_WINDOW_SIZE) {
            Io::flush(output_window, OUTPUT_WINDOW_SIZE);
            c.window_pos = 0;
        }
    }
    store_cursor(c);
    return InflateResult::Ok;
}

template <class Io>
InflateResult decode_fixed_block() {
    if (inflate_state.fixed_lit_root == nullptr) {
        const InflateResult built = build_fixed_tables();
        if (built != InflateResult::Ok) return built;
    }
    const InflateState& s = inflate_state;
    return decode_with_tables<Io>(s.fixed_lit_root, s.fixed_lit_bits, s.fixed_dist_root, s.fixed_dist_bits);
}

// Reads the code lengths of a dynamic block's two codes into lengths with the
// code-length code: Ok or BadData.
template <class Io>
InflateResult read_code_lengths(BitCursor& c, const HuffEntry* table, unsigned bits, uint16_t* lengths,
                      unsigned total) {
    unsigned previous = 0;
    for (unsigned i = 0; i < total;) {
        const HuffEntry* e = c.decode_code<Io>(table, bits);
        if (e == nullptr) return InflateResult::BadData;
        unsigned symbol = e->value;
        if (symbol < 16) {
            lengths[i++] = static_cast<uint16_t>(symbol);
            previous = symbol;
            continue;
        }
        uint32_t field;
        unsigned repeat, length;
        if (symbol == 16) {
            if (!c.take<Io>(2, &field)) return InflateResult::BadData;
            repeat = 3 + field;
            length = previous;
        } else if (symbol == 17) {
            if (!c.take<Io>(3, &field)) return InflateResult::BadData;
            repeat = 3 + field;
            length = 0;
        } else {
            if (!c.take<Io>(7, &field)) return InflateResult::BadData;
            repeat = 11 + field;
            length = 0;
        }
        if (repeat > total - i) return InflateResult::BadData;
        while (repeat-- != 0) lengths[i++] = static_cast<uint16_t>(length);
        previous = length;
    }
    return InflateResult::Ok;
}

template <class Io>
InflateResult decode_dynamic_block() {
    BitCursor c = load_cursor();
    uint32_t hlit, hdist, hclen;
    if (!c.take<Io>(5, &hlit) || !c.take<Io>(5, &hdist) || !c.take<Io>(4, &hclen)) return InflateResult::BadData;
    const unsigned lit_count = hlit + 257;
    const unsigned dist_count = hdist + 1;
    uint16_t* const lengths = inflate_state.dynamic_lengths;

    for (unsigned j = 0; j < 19; ++j) {
        uint32_t len = 0;
        if (j < hclen + 4 && !c.take<Io>(3, &len)) return InflateResult::BadData;
        lengths[code_length_order[j]] = static_cast<uint16_t>(len);
    }
    // The block's tables are built in inflate_state's space for them, over
    // the previous block's, which are released by then.
    HuffSpace* const space = &inflate_state.dynamic_space;
    space->used = 0;
    HuffEntry* cl_root;
    int cl_bits = code_length_lookup_bits;
    const HuffResult cl_built = build_huff_table(lengths, 19, 19, nullptr, nullptr, &cl_root, &cl_bits, space);
    if (cl_built != HuffResult::Complete) {
        if (cl_built == HuffResult::Incomplete) free_huff_table(cl_root);
        return refused_code(cl_built);
    }
    // A code-length code without any code cannot give the lengths.
    if (cl_root == nullptr) return InflateResult::BadData;
    const InflateResult read = read_code_lengths<Io>(c, cl_root, static_cast<unsigned>(cl_bits), lengths,
                                                     lit_count + dist_count);
    free_huff_table(cl_root);
    if (read != InflateResult::Ok) return read;
    store_cursor(c);
    space->used = 0;

    HuffEntry* lit_root;
    int lit_bits = lit_lookup_bits;
    const HuffResult lit_built =
        build_huff_table(lengths, lit_count, 257, length_base, length_extra, &lit_root, &lit_bits, space);
    if (lit_built != HuffResult::Complete) {
        if (lit_built == HuffResult::Incomplete && Io::show_tree_notes()) std::fprintf(stderr, "(incomplete l-tree)  ");
        free_huff_table(lit_root);
        return refused_code(lit_built);
    }
    HuffEntry* dist_root;
    int dist_bits = dist_lookup_bits;
    const HuffResult dist_built = build_huff_table(lengths + lit_count, dist_count, 0, dist_base, dist_extra,
                                                   &dist_root, &dist_bits, space);
    if (dist_built == HuffResult::Incomplete) {
        if (Io::show_tree_notes()) std::fprintf(stderr, "(incomplete d-tree)  ");
    } else if (dist_built != HuffResult::Complete) {
        free_huff_table(lit_root);
        return refused_code(dist_built);
    }
    const InflateResult decoded = decode_with_tables<Io>(lit_root, lit_bits, dist_root, dist_bits);
    free_huff_table(lit_root);
    free_huff_table(dist_root);
    return decoded;
}

template <class Io>
InflateResult decode_deflate_block(bool* last) {
    BitCursor c = load_cursor();
    uint32_t final_flag, type;
    if (!c.take<Io>(1, &final_flag) || !c.take<Io>(2, &type)) return InflateResult::BadData;
    *last = final_flag != 0;
    store_cursor(c);
    switch (type) {
    case 0: return copy_stored_block<Io>();
    case 1: return decode_fixed_block<Io>();
    case 2: return decode_dynamic_block<Io>();
    default: return InflateResult::ReservedOrOversubscribed;
    }
}

}  // namespace inflate_detail

// Decodes one member's deflate data (InflateResult, codecs.h).  After a
// failure the bytes decoded since the last flush are not handed on.
template <class Io>
InflateResult inflate() {
    inflate_state.bit_buffer = 0;
    inflate_state.bit_count = 0;
    inflate_state.window_pos = 0;
    bool last = false;
    do {
        const InflateResult result = inflate_detail::decode_deflate_block<Io>(&last);
        if (result != InflateResult::Ok) return result;
    } while (!last);
    Io::flush(output_window, inflate_state.window_pos);
    return InflateResult::Ok;
}
