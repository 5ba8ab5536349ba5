// unshrink_impl.h -- the decoder of shrunk members (ZIP method 1).
// Included from legacy.h; include codecs.h instead.
//
// The format.  Shrinking is LZW with codes of 9 to 13 bits, packed from the
// least significant bit of each byte up.  Codes 0 to 255 are the bytes
// themselves, code 256 is the control code and codes from 257 on are
// strings, each a string already known followed by one byte.  The code size
// does not grow by itself: the compressor sends the control code followed by
// a subcode, 1 to widen all following codes by one bit, 2 for a partial
// clear, which frees every string that is not the prefix of another one so
// that its code can be given out again.  Every data code after the first
// also defines a new string -- the previous code's string followed by the
// first byte of this code's string -- under the lowest free code.  A code
// may be the very one that this step is about to define (the previous
// string followed by its own first byte); its string is then known anyway.
//
// The partial clear looks only at the codes below the next free code.  The
// string defined right after a clear has the code sent just before it as
// its prefix, and the clear may have freed that code; a free code above
// the next free one that such a string names is then held by the following
// clear: it is neither a string nor free, so it is not given out again
// until a later clear, which reaches it, finds no string naming it.  The
// compressor numbers its strings the same way, so a held code must be
// skipped when codes are given out, or every later string would get a
// code one too low.
//
// The decoder.  The code table lives in output_window, which no other
// decoder uses while a shrunk member is decoded:
//   bytes     0..16383  prefix_of: 8192 16-bit codes, the prefix of each
//                       string (0 for the bytes, LZW_FREE for a free code,
//                       LZW_HELD for a held one)
//   bytes 16384..24575  suffix_of: the last byte of each code's string
//   bytes 24576..32767  the stack on which a string is spelt out backwards
// A string is expanded by walking its prefix chain onto the stack and then
// copied to the caller's output buffer, which is handed on whenever its
// UNSHRINK_RUN_SIZE bytes are full and once at the end.  Decoding ends when
// the input is used up; a final partial code is dropped.
//
// Corrupt data never make the decoder read or write outside the table, the
// stack and the output buffer, and never loop for ever:
//   - Codes are at most 13 bits, so every code indexes the table.  A control
//     sequence that would widen them beyond 13 bits ends decoding.
//   - An expansion that would need more than the stack's 8192 bytes (a
//     prefix chain that loops, which only codes that were never defined can
//     build) ends decoding.
//   - A code never defined expands as the previous string followed by its
//     first byte, as the format prescribes for the one code that may be used
//     before its definition; the output is then wrong and the CRC reports it.
//   - A held code has no string, so a code whose expansion reaches one is
//     corrupt, and decoding ends there.
// Where decoding ends early the bytes decoded so far are handed on, and the
// member decoder's CRC check reports the member.
#pragma once

namespace legacy_detail {

inline constexpr uint32_t LZW_CONTROL_CODE = 256;
inline constexpr uint32_t LZW_FIRST_STRING = 257;
inline constexpr uint32_t LZW_CODE_LIMIT = 8192;   // no code at or above it is given out
inline constexpr uint16_t LZW_FREE = 0xFFFF;        // prefix_of of a free code
// prefix_of of a held code: no code, and its low 13 bits name a byte, so
// that the partial clear's note of the prefixes it sees needs no test.
inline constexpr uint16_t LZW_HELD = 0x8000;
inline constexpr int LZW_FIRST_CODE_SIZE = 9;
inline constexpr int LZW_LAST_CODE_SIZE = 13;
inline constexpr uint32_t LZW_GROW = 1;             // subcodes of the control code
inline constexpr uint32_t LZW_PARTIAL_CLEAR = 2;

inline constexpr uint32_t LZW_SUFFIX_OFFSET = 2 * LZW_CODE_LIMIT;
inline constexpr uint32_t LZW_STACK_OFFSET = LZW_SUFFIX_OFFSET + LZW_CODE_LIMIT;
static_assert(LZW_STACK_OFFSET + LZW_CODE_LIMIT == OUTPUT_WINDOW_SIZE);

inline uint16_t prefix_of(uint32_t code) {
    uint16_t prefix;
    std::memcpy(&prefix, output_window + 2 * code, sizeof prefix);
    return prefix;
}
inline void set_prefix_of(uint32_t code, uint16_t prefix) {
    std::memcpy(output_window + 2 * code, &prefix, sizeof prefix);
}
inline unsigned char& suffix_of(uint32_t code) { return output_window[LZW_SUFFIX_OFFSET + code]; }

// The table of a fresh member: the 256 bytes, every other code free.
void init_code_table();

// The lowest free code above code, or LZW_CODE_LIMIT.
inline uint32_t free_code_after(uint32_t code) {
    for (++code; code < LZW_CODE_LIMIT; ++code)
        if (prefix_of(code) == LZW_FREE) return code;
    return LZW_CODE_LIMIT;
}

// Frees the strings and held codes among the codes 257 .. next_free_code - 1
// that are no string's prefix, and holds the free codes above them that are;
// returns the lowest free code, the next one to give out.
uint32_t partial_clear(uint32_t next_free_code);

// The decoding loop works on a copy of unshrink_state, s, which it keeps in
// registers and stores back at the end.

// Spells out the string of code on the stack; returns its first byte's
// place (the string ends at the stack's top), or null when it does not fit
// or reaches a held code.  Sets final_char to the string's first byte.
inline const unsigned char* expand_code(uint32_t code, UnshrinkState& s) {
    unsigned char* const bottom = output_window + LZW_STACK_OFFSET;
    unsigned char* p = output_window + OUTPUT_WINDOW_SIZE;
    if (prefix_of(code) == LZW_FREE) {   // not defined yet: the previous string and its first byte
        *--p = s.final_char;
        code = s.old_code;
    }
    while (code >= LZW_FIRST_STRING) {
        if (p == bottom) return nullptr;
        const uint16_t prefix = prefix_of(code);
        if (prefix < LZW_CODE_LIMIT) {
            *--p = suffix_of(code);
            code = prefix;
        } else if (prefix == LZW_FREE) {
            *--p = s.final_char;
            code = s.old_code;
        } else {
            return nullptr;   // LZW_HELD
        }
    }
    if (p == bottom) return nullptr;
    s.final_char = suffix_of(code);
    *--p = s.final_char;
    return p;
}

// Defines the string old_code + final_char under the next free code.
inline void define_next_string(UnshrinkState& s) {
    if (s.next_free_code >= LZW_CODE_LIMIT) return;
    set_prefix_of(s.next_free_code, static_cast<uint16_t>(s.old_code));
    suffix_of(s.next_free_code) = s.final_char;
    s.next_free_code = free_code_after(s.next_free_code);
}

// Appends n bytes to the output buffer across its end, handing it on when
// it is full.
template <class Io>
void write_unshrunk_across(UnshrinkState& s, unsigned char* out, const unsigned char* bytes, uint32_t n) {
    while (n != 0) {
        uint32_t piece = UNSHRINK_RUN_SIZE - s.out_count;
        if (piece > n) piece = n;
        std::memcpy(out + s.out_count, bytes, piece);
        s.out_count += piece;
        bytes += piece;
        n -= piece;
        if (s.out_count == UNSHRINK_RUN_SIZE) {
            Io::flush_out_buffer(out, s.out_count);
            s.out_count = 0;
        }
    }
}

// Appends n bytes to the output buffer.  Most strings are short, and a byte
// loop beats a call for them.
template <class Io>
inline void write_unshrunk(UnshrinkState& s, unsigned char* out, const unsigned char* bytes, uint32_t n) {
    if (s.out_count + n >= UNSHRINK_RUN_SIZE) {
        write_unshrunk_across<Io>(s, out, bytes, n);
        return;
    }
    unsigned char* to = out + s.out_count;
    s.out_count += n;
    if (n > 16) {
        std::memcpy(to, bytes, n);
        return;
    }
    for (uint32_t i = 0; i < n; ++i) to[i] = bytes[i];
}

// Reads the next data code, acting on control sequences before it.  False
// at the end of the input, or when a control sequence makes the rest of the
// data undecodable.
template <class Io>
bool next_data_code(LzwInput& in, UnshrinkState& s, uint32_t* code) {
    *code = in.read<Io>(s.code_size);
    if (in.ended) return false;
    while (*code == LZW_CONTROL_CODE) {
        const uint32_t subcode = in.read<Io>(s.code_size);
        if (subcode == LZW_GROW) {
            if (s.code_size == LZW_LAST_CODE_SIZE) return false;
            s.code_size += 1;
        } else if (subcode == LZW_PARTIAL_CLEAR) {
            s.next_free_code = partial_clear(s.next_free_code);
        }
        *code = in.read<Io>(s.code_size);
        if (in.ended) return false;
    }
    return true;
}

}  // namespace legacy_detail

template <class Io>
UnshrinkResult unshrink() {
    using namespace legacy_detail;
    if (Io::converts_text() && !Io::obtain_second_buffer()) return UnshrinkResult::OutOfMemory;
    unsigned char* const out = Io::out_buffer();
    UnshrinkState s = unshrink_state;
    s.out_count = 0;
    s.code_size = LZW_FIRST_CODE_SIZE;
    s.next_free_code = LZW_FIRST_STRING;
    init_code_table();

    LzwInput in = LzwInput::load<Io>();
    uint32_t code = in.read<Io>(LZW_FIRST_CODE_SIZE);
    if (!in.ended) {
        // The first code is a byte.
        s.old_code = code;
        s.final_char = static_cast<uint8_t>(code);
        write_unshrunk<Io>(s, out, &s.final_char, 1);
        while (next_data_code<Io>(in, s, &code)) {
            const unsigned char* string = expand_code(code, s);
            if (string == nullptr) break;
            write_unshrunk<Io>(s, out, string, static_cast<uint32_t>(output_window + OUTPUT_WINDOW_SIZE - string));
            define_next_string(s);
            s.old_code = code;
        }
        if (s.out_count > 0) Io::flush_out_buffer(out, s.out_count);
        s.out_count = 0;
    }
    in.store<Io>();
    unshrink_state = s;
    return UnshrinkResult::Ok;
}
