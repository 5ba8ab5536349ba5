// legacy_shared.h -- what the older decoders share: the sliding window of
// explode and unreduce, and the bit reader of unshrink and unreduce.
// Included from legacy.h; include codecs.h instead.
#pragma once

#include <cstring>

namespace legacy_detail {

// ---- the sliding window -----------------------------------------------------
//
// Explode and unreduce write into the start of the context's window, SIZE bytes of
// it (32768 for explode, 16384 for unreduce), and hand the window on
// whenever it is full; a match copies from up to the window's size back,
// wrapping to the window's far end.  Unlike inflate, which copies whatever
// the window holds, these formats define the bytes before the member's
// first one: a match that reaches back before it yields zero bytes.
// zero_fill says that the window has not been handed on yet, so that
// everything at or after the write position still lies before the member's
// first byte.
template <uint32_t SIZE>
struct SlidingWindow {
    static_assert((SIZE & (SIZE - 1)) == 0 && SIZE <= OUTPUT_WINDOW_SIZE);
    static constexpr uint32_t MASK = SIZE - 1;

    unsigned char* const bytes;   // the context's window
    uint32_t pos = 0;        // next byte to write, 0 .. SIZE - 1
    bool zero_fill = true;   // the window has not been handed on yet

    explicit SlidingWindow(OutputWindow& window) : bytes(window.bytes) {}

    template <class Io>
    void hand_on_if_full(Io& io) {
        if (pos == SIZE) {
            io.flush(bytes, SIZE);
            pos = 0;
            zero_fill = false;
        }
    }

    template <class Io>
    void put_byte(Io& io, unsigned char byte) {
        bytes[pos++] = byte;
        hand_on_if_full(io);
    }

    // Copies n bytes from distance back (1 .. SIZE), in pieces that neither
    // read nor write across the window's end.  Within a piece the result is
    // that of a byte-by-byte copy in ascending order, so that a distance
    // shorter than the length repeats the latest bytes.
    template <class Io>
    void copy_match(Io& io, uint32_t distance, uint32_t n) {
        uint32_t from = (pos - distance) & MASK;
        while (n != 0) {
            uint32_t chunk = SIZE - (from > pos ? from : pos);
            if (chunk > n) chunk = n;
            if (zero_fill && from >= pos) std::memset(bytes + pos, 0, chunk);
            else inflate_detail::copy_run(bytes + pos, bytes + from, chunk);
            pos += chunk;
            from = (from + chunk) & MASK;
            n -= chunk;
            hand_on_if_full(io);
        }
    }

    // Puts n copies of byte, in pieces up to the window's end.
    template <class Io>
    void fill(Io& io, unsigned char byte, uint32_t n) {
        while (n != 0) {
            const uint32_t chunk = SIZE - pos < n ? SIZE - pos : n;
            std::memset(bytes + pos, byte, chunk);
            pos += chunk;
            n -= chunk;
            hand_on_if_full(io);
        }
    }

    // Hands on the rest of the window, also when it is empty.
    template <class Io>
    void finish(Io& io) {
        io.flush(bytes, pos);
    }
};

// ---- the input span the bit readers load from --------------------------------
//
// The bytes the Io offers now without a refill (io.input_span), of which
// those before `next` have been taken by a bit reader but not yet handed
// back to the Io (io.input_consume).  A reader loads 8 bytes at a time from
// here while 8 or more remain, and hands the bytes back before any
// next_byte and when it ends, so that the Io always knows the input used.
struct InputSpan {
    const unsigned char* start = nullptr;   // the span obtained from the Io
    const unsigned char* next = nullptr;    // its first byte not yet taken
    const unsigned char* end = nullptr;

    template <class Io>
    void obtain(Io& io) {
        uint32_t available;
        start = next = io.input_span(available);
        end = next + available;
    }
    // Hands the bytes taken to the Io.
    template <class Io>
    void hand_back(Io& io) {
        io.input_consume(static_cast<uint32_t>(next - start));
        start = next;
    }
    bool has_a_load() const { return end - next >= 8; }
    // ORs the next 8 bytes into bits above the `held` bits there, and takes
    // the whole bytes of them that fit below bit `up_to`; returns the bits
    // taken.  The bits above those are the true bits of the bytes after
    // them, which the next load ORs in again unchanged.
    unsigned load(uint64_t& bits, unsigned held, unsigned up_to) {
        bits |= inflate_detail::load_le64(next) << held;
        const unsigned taken = (up_to - held) >> 3;
        next += taken;
        return 8 * taken;
    }
};

// ---- the LZW bit reader ---------------------------------------------------------
//
// A working copy of the context's lzw_bit_reader that the decoding loops
// keep in registers; they load it at the start and store it back at the end.  A
// read of n bits that finds fewer in hand first sets `ended`, then loads
// bytes while 24 or fewer bits are held, clearing `ended` with each byte it
// obtains.  At the end of the input the missing bits read as zeros and the
// count goes below zero; from there it is held at -1, which keeps every
// later read a refill attempt (that obtains nothing) and lets a decoder
// that reads on past the end, as unreduce does, read for ever without the
// count running out of range.
//
// Those loads take the bytes from the input span (io.input_span) while it
// holds 8 bytes or more: one unaligned 8-byte load is ORed in above the bits
// held and the bytes a byte-wise refill would have taken -- enough for more
// than 24 bits -- are counted as taken.  So the reader takes exactly the
// bytes of a refill through next_byte, at the same reads, and its state at
// every point is the same; the bits above the count are then the true bits
// of bytes not yet taken, which a later load or next_byte ORs in again
// unchanged (and past the end of the input there are none, so the missing
// bits still read as zeros).  Bytes taken from the span are handed back to
// the Io before any next_byte and when the reader is stored (InputSpan).
struct LzwInput {
    uint64_t bits;                      // the next bit in bit 0
    int count;                          // bits held; -1 once the input is used up
    bool ended;                         // the last refill obtained no byte
    InputSpan span;

    template <class Io>
    static LzwInput load(const LzwBitReader& reader, Io& io) {
        LzwInput in{reader.lzw_bits, reader.lzw_bit_count, reader.input_ended, {}};
        in.span.obtain(io);
        return in;
    }
    template <class Io>
    void store(LzwBitReader& reader, Io& io) {
        span.hand_back(io);
        reader.lzw_bits = count > 0 ? static_cast<uint32_t>(bits & ((uint64_t{1} << count) - 1)) : 0;
        reader.lzw_bit_count = static_cast<int16_t>(count);
        reader.input_ended = ended;
    }

    // Makes sure n bits (at most 16) are in hand, as far as the input goes.
    template <class Io>
    void fill(Io& io, int n) {
        if (n <= count) return;
        if (count >= 0 && span.has_a_load()) {
            // count < n <= 16: 4 bytes from 0 bits, 3 from 1 to 8, 2 from 9
            // to 16, as the byte-wise refill takes them.
            count += static_cast<int>(span.load(bits, static_cast<unsigned>(count), 32));
            ended = false;
            return;
        }
        fill_bytewise(io);
    }
    // The refill near the span's end and at the end of the input: a byte at
    // a time through next_byte.
    template <class Io>
    void fill_bytewise(Io& io) {
        span.hand_back(io);
        ended = true;
        while (count >= 0 && count <= 24) {
            const int byte = io.next_byte();
            if (byte < 0) break;
            bits |= static_cast<uint64_t>(byte) << count;
            count += 8;
            ended = false;
        }
        span.obtain(io);
    }
    void drop(int n) {
        bits >>= n;
        count -= n;
        if (count < 0) count = -1;
    }
    // Reads an n-bit field, n at most 16.
    template <class Io>
    uint32_t read(Io& io, int n) {
        fill(io, n);
        const uint32_t field = static_cast<uint32_t>(bits) & inflate_detail::low_bit_masks[n];
        drop(n);
        return field;
    }
};

}  // namespace legacy_detail
