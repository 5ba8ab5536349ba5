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
// The decoder.  The code table lives in the context's window, which no
// other decoder uses while a shrunk member is decoded:
//   bytes     0..16383  prefix_of: 8192 16-bit codes, the prefix of each
//                       string (0 for the bytes, LZW_FREE for a free code,
//                       LZW_HELD for a held one)
//   bytes 16384..24575  suffix_of: the last byte of each code's string
//   bytes 24576..32767  the stack on which a string is spelt out backwards
// Beside it, unshrink_strings holds the free codes in ascending order (made
// by each partial clear; before the first, every code from 258 on), from
// which each new string takes the next, and the decoded output's latest
// bytes, the history, into which every string is written and from which
// the output buffer is filled when the history slides and at the end; the
// output buffer is handed on whenever its UNSHRINK_RUN_SIZE bytes are full
// and once at the end.
//
// A string need not be spelt out from its prefixes each time: in the output
// the string a code defines -- the previous string followed by the first
// byte of the current one -- stands right where the previous string was
// written, one byte longer.  So each code can have a place, the start and
// length of its string in the history, and a code with a place is copied
// from there as a whole.  A place is only given where the string is sure to
// be the code's own for as long as the place lasts: where it is made of
// prefixes only -- not through a free code, which stands for whatever the
// previous string then is -- and while no partial clear has changed any of
// those prefixes.  So a code gets a place
//   - when it is defined, if the previous string was the previous code's
//     own, written since the last clear and still with a place (as the
//     previous code's string, it had one itself);
//   - when it is spelt out and no code on its way was free.
// A partial clear takes every place (and the code the next string defines
// gets none, as its prefix may just have been freed), and a place that
// slides off the history is taken.  Everything else is spelt out on the
// stack: the code not defined yet whose previous code has no place, codes
// through free or held ones, corrupt codes.  A
// code not yet defined whose previous code has a place is copied from that
// place and followed by its first byte.  So every code decodes to the very
// bytes that spelling it out gives.  Decoding ends when the input is used
// up; a final partial code is dropped.
//
// Corrupt data never make the decoder read or write outside the table, the
// stack, the history and the output buffer, and never loop for ever:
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
//   - No string is longer than the stack, and the history slides before a
//     string of that length could pass its end; a place lies wholly before
//     the write position.
// Where decoding ends early the bytes decoded so far are handed on, and the
// member decoder's CRC check reports the member.
#pragma once

namespace legacy_detail {

inline constexpr uint32_t LZW_CONTROL_CODE = 256;
inline constexpr uint32_t LZW_FIRST_STRING = 257;
inline constexpr uint32_t LZW_CODE_LIMIT = LZW_TABLE_CODES;   // no code at or above it is given out
inline constexpr uint16_t LZW_FREE = 0xFFFF;                   // prefix_of of a free code
// prefix_of of a held code: no code, and its low 13 bits name a byte, so
// that the partial clear's note of the prefixes it sees needs no test.
inline constexpr uint16_t LZW_HELD = 0x8000;
inline constexpr int LZW_FIRST_CODE_SIZE = 9;
inline constexpr int LZW_LAST_CODE_SIZE = 13;
inline constexpr uint32_t LZW_GROW = 1;             // subcodes of the control code
inline constexpr uint32_t LZW_PARTIAL_CLEAR = 2;

inline constexpr uint32_t LZW_SUFFIX_OFFSET = 2 * LZW_CODE_LIMIT;
inline constexpr uint32_t LZW_STACK_OFFSET = LZW_SUFFIX_OFFSET + LZW_CODE_LIMIT;
inline constexpr uint32_t LZW_STACK_SIZE = LZW_CODE_LIMIT;   // the longest string that decodes
static_assert(LZW_STACK_OFFSET + LZW_STACK_SIZE == OUTPUT_WINDOW_SIZE);

// The history slides once the write position passes this, so that a
// string of the longest length still fits behind it.
inline constexpr uint32_t UNSHRINK_SLIDE_POS = UNSHRINK_HISTORY_SIZE - LZW_STACK_SIZE;
static_assert(UNSHRINK_HISTORY_KEPT >= LZW_STACK_SIZE && UNSHRINK_SLIDE_POS > UNSHRINK_HISTORY_KEPT);

inline uint16_t prefix_of(const DecodingContext& d, uint32_t code) {
    uint16_t prefix;
    std::memcpy(&prefix, d.output_window.bytes + 2 * code, sizeof prefix);
    return prefix;
}
inline void set_prefix_of(DecodingContext& d, uint32_t code, uint16_t prefix) {
    std::memcpy(d.output_window.bytes + 2 * code, &prefix, sizeof prefix);
}
inline unsigned char& suffix_of(DecodingContext& d, uint32_t code) {
    return d.output_window.bytes[LZW_SUFFIX_OFFSET + code];
}

// The tables of a fresh member: the 256 bytes, every other code free and
// without a place, the history empty.
void start_code_table(DecodingContext& d, UnshrinkState& s);

// Frees the strings and held codes among the codes 257 .. next_free_code - 1
// that are no string's prefix, and holds the free codes above them that are;
// the lowest free code is the next one to give out.  Takes every string's
// place, as the clear may have changed its prefixes.
void partial_clear(DecodingContext& d, UnshrinkState& s);

// The decoding loop works on a copy of the context's unshrink_state, s,
// which it keeps in registers and stores back at the end.

// Spells out the string of code on the stack, the way every code can be
// decoded; returns its first byte's place (the string ends at the stack's
// top), or null when it does not fit or reaches a held code.  Sets
// final_char to the string's first byte.  whole: no code on the way was
// free, so that the string is the code's own, made of its prefixes only.
inline const unsigned char* expand_code(DecodingContext& d, uint32_t code, UnshrinkState& s, bool& whole) {
    unsigned char* const bottom = d.output_window.bytes + LZW_STACK_OFFSET;
    unsigned char* p = d.output_window.bytes + OUTPUT_WINDOW_SIZE;
    whole = true;
    if (prefix_of(d, code) == LZW_FREE) {   // not defined yet: the previous string and its first byte
        *--p = s.final_char;
        code = s.old_code;
        whole = false;
    }
    while (code >= LZW_FIRST_STRING) {
        if (p == bottom) return nullptr;
        const uint16_t prefix = prefix_of(d, code);
        if (prefix < LZW_CODE_LIMIT) {
            *--p = suffix_of(d, code);
            code = prefix;
        } else if (prefix == LZW_FREE) {
            *--p = s.final_char;
            code = s.old_code;
            whole = false;
        } else {
            return nullptr;   // LZW_HELD
        }
    }
    if (p == bottom) return nullptr;
    s.final_char = suffix_of(d, code);
    *--p = s.final_char;
    return p;
}

// Copies a string from its place, 16 bytes at a time.  A place ends at or
// before the write position, so no byte of the string is written over
// before it is read; the words may run up to 15 bytes past the string's
// end, into the history's slack, which later strings overwrite.  (A word
// may overlap the next one's source, hence the load into a word of its own.)
inline void copy_string(unsigned char* to, const unsigned char* from, uint32_t length) {
    for (uint32_t i = 0; i < length; i += 16) {
        unsigned char word[16];
        std::memcpy(word, from + i, 16);
        std::memcpy(to + i, word, 16);
    }
}

// A code whose string can be copied: a byte, or a string with a place.
inline bool has_place(const UnshrinkStrings& t, uint32_t code) {
    return code < LZW_CONTROL_CODE || t.place_length[code] != 0;
}

// Copies the string of a code that has_place; returns its length.
inline uint32_t copy_placed(const UnshrinkStrings& t, uint32_t code, unsigned char* to) {
    if (code < LZW_CONTROL_CODE) {
        *to = static_cast<unsigned char>(code);
        return 1;
    }
    copy_string(to, t.history + t.place_start[code], t.place_length[code]);
    return t.place_length[code];
}

// Writes the string of code at the history's write position and sets
// final_char to its first byte; returns its length, or 0 when the code
// cannot be decoded.  A code with a place is copied from there; a code not
// defined yet whose previous code has one is that string and its first
// byte; any other is spelt out, and gets a place when its string is whole.
inline uint32_t write_string(DecodingContext& d, uint32_t code, UnshrinkState& s) {
    UnshrinkStrings& t = d.unshrink_strings;
    unsigned char* const to = t.history + s.write_pos;
    uint32_t length;
    if (has_place(t, code)) {
        length = copy_placed(t, code, to);
    } else if (prefix_of(d, code) == LZW_FREE && has_place(t, s.old_code) &&
               (s.old_code < LZW_CONTROL_CODE || t.place_length[s.old_code] < LZW_STACK_SIZE)) {
        length = copy_placed(t, s.old_code, to);
        to[length++] = s.final_char;
    } else {
        bool whole;
        const unsigned char* string = expand_code(d, code, s, whole);
        if (string == nullptr) return 0;
        length = static_cast<uint32_t>(d.output_window.bytes + OUTPUT_WINDOW_SIZE - string);
        std::memcpy(to, string, length);
        if (whole) {
            t.place_start[code] = s.write_pos;
            t.place_length[code] = static_cast<uint16_t>(length);
        }
        return length;
    }
    s.final_char = *to;
    return length;
}

// Defines the string old_code + final_char under the next free code.  The
// previous string and the first byte of this one are that string, so when
// the previous string was old_code's own it is the new code's place.
inline void define_next_string(DecodingContext& d, UnshrinkState& s) {
    const uint32_t code = s.next_free_code;
    if (code >= LZW_CODE_LIMIT) return;
    UnshrinkStrings& t = d.unshrink_strings;
    set_prefix_of(d, code, static_cast<uint16_t>(s.old_code));
    suffix_of(d, code) = s.final_char;
    t.place_start[code] = s.last_start;
    t.place_length[code] = s.last_known && s.last_length < LZW_STACK_SIZE ? static_cast<uint16_t>(s.last_length + 1) : 0;
    s.next_free_code = s.free_index < s.free_count ? t.free_codes[s.free_index++] : LZW_CODE_LIMIT;
}

// Appends n bytes to the output buffer, handing it on whenever it is full.
template <class Io>
void write_unshrunk(Io& io, UnshrinkState& s, unsigned char* out, const unsigned char* bytes, uint32_t n) {
    while (n != 0) {
        uint32_t piece = UNSHRINK_RUN_SIZE - s.out_count;
        if (piece > n) piece = n;
        std::memcpy(out + s.out_count, bytes, piece);
        s.out_count += piece;
        bytes += piece;
        n -= piece;
        if (s.out_count == UNSHRINK_RUN_SIZE) {
            io.flush_out_buffer(out, s.out_count);
            s.out_count = 0;
        }
    }
}

// Appends the history's strings not yet output to the output buffer.
template <class Io>
void hand_on_history(DecodingContext& d, Io& io, UnshrinkState& s, unsigned char* out) {
    write_unshrunk(io, s, out, d.unshrink_strings.history + s.handed_pos, s.write_pos - s.handed_pos);
    s.handed_pos = s.write_pos;
}

// Outputs the history, keeps its latest UNSHRINK_HISTORY_KEPT bytes at its
// start and moves the places along; a place that falls off is taken.
template <class Io>
void slide_history(DecodingContext& d, Io& io, UnshrinkState& s, unsigned char* out) {
    hand_on_history(d, io, s, out);
    UnshrinkStrings& t = d.unshrink_strings;
    const uint32_t shift = s.write_pos - UNSHRINK_HISTORY_KEPT;
    std::memmove(t.history, t.history + shift, UNSHRINK_HISTORY_KEPT);
    for (uint32_t code = LZW_FIRST_STRING; code < LZW_CODE_LIMIT; ++code) {
        const bool gone = t.place_start[code] < shift;
        t.place_start[code] -= shift;
        t.place_length[code] = gone ? 0 : t.place_length[code];
    }
    s.last_start -= shift;
    s.write_pos = s.handed_pos = UNSHRINK_HISTORY_KEPT;
}

// Reads the next data code, acting on control sequences before it.  False
// at the end of the input, or when a control sequence makes the rest of the
// data undecodable.
template <class Io>
bool next_data_code(DecodingContext& d, Io& io, LzwInput& in, UnshrinkState& s, uint32_t* code) {
    *code = in.read(io, s.code_size);
    if (in.ended) return false;
    while (*code == LZW_CONTROL_CODE) {
        const uint32_t subcode = in.read(io, s.code_size);
        if (subcode == LZW_GROW) {
            if (s.code_size == LZW_LAST_CODE_SIZE) return false;
            s.code_size += 1;
        } else if (subcode == LZW_PARTIAL_CLEAR) {
            partial_clear(d, s);
        }
        *code = in.read(io, s.code_size);
        if (in.ended) return false;
    }
    return true;
}

}  // namespace legacy_detail

template <class Io>
UnshrinkResult unshrink(DecodingContext& d, Io& io) {
    using namespace legacy_detail;
    if (io.converts_text() && !io.obtain_second_buffer()) return UnshrinkResult::OutOfMemory;
    unsigned char* const out = io.out_buffer();
    UnshrinkState s = d.unshrink_state;
    s.out_count = 0;
    s.code_size = LZW_FIRST_CODE_SIZE;
    start_code_table(d, s);

    LzwInput in = LzwInput::load(d.lzw_bit_reader, io);
    uint32_t code = in.read(io, LZW_FIRST_CODE_SIZE);
    if (!in.ended) {
        // The first code is a byte (a larger one is taken as its low 8 bits,
        // and left as the previous code).
        s.old_code = code;
        s.final_char = static_cast<uint8_t>(code);
        d.unshrink_strings.history[0] = s.final_char;
        s.last_start = 0;
        s.last_length = 1;
        s.last_known = code < LZW_CONTROL_CODE;
        s.write_pos = 1;
        while (next_data_code(d, io, in, s, &code)) {
            const uint32_t length = write_string(d, code, s);
            if (length == 0) break;
            define_next_string(d, s);
            s.last_start = s.write_pos;
            s.last_length = length;
            s.last_known = has_place(d.unshrink_strings, code);
            s.write_pos += length;
            s.old_code = code;
            if (s.write_pos > UNSHRINK_SLIDE_POS) slide_history(d, io, s, out);
        }
        hand_on_history(d, io, s, out);
        if (s.out_count > 0) io.flush_out_buffer(out, s.out_count);
        s.out_count = 0;
    }
    in.store(d.lzw_bit_reader, io);
    d.unshrink_state = s;
    return UnshrinkResult::Ok;
}
