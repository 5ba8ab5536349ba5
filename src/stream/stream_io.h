// stream_io.h -- StreamIo, how the shared inflate reaches tralex's input and
// output (the Io policy of inflate_impl.h), and the inline part of the reader
// it uses.  How it offers the input is told in tralex.cpp.
//
// StreamIo has the BMI2 copy of inflate (cpu.h): its inflate_bmi2() is
// defined in stream/inflate_bmi2.cpp, which compiles the decoder a second
// time for BMI2 around this same type.  Its members and the byte readers
// stay inline baseline code, shared by both copies.
#pragma once

#include <cstdint>

#include "codecs/codecs.h"
#include "crypt/crypt.h"
#include "stream/stream.h"

// The next input byte, or -1 at the end of the input.
inline int stream_byte() {
    StreamInput& in = stream_input;
    if (in.position < in.count || stream_fill()) return in.buffer[in.position++];
    return -1;
}

// The next byte of the member's data, decrypted when the member is.
inline int member_byte() {
    int byte = stream_byte();
    if (byte < 0 || !stream_state.encrypted) return byte;
    return advance_keys(static_cast<uint8_t>(byte ^ key_stream_byte()));
}

struct StreamIo {
    // Once standard output has failed, the input reads as ended, so that
    // inflate stops soon and through its own paths, releasing its tables.
    static int next_byte() { return stream_state.output_failed ? -1 : member_byte(); }
    static const unsigned char* input_span(uint32_t& count) {
        StreamInput& in = stream_input;
        count = stream_state.encrypted || stream_state.output_failed ? 0 : in.count - in.position;
        return in.buffer + in.position;
    }
    static void input_consume(uint32_t k) { stream_input.position += k; }
    static void flush(const unsigned char*, uint32_t count) { stream_flush(count); }
    static bool show_tree_notes() { return false; }
    static InflateResult inflate_bmi2();   // inflate<StreamIo> compiled for BMI2
};

// The data of a member decoded by a library (bzip2, LZMA, XZ, Zstandard) or
// encrypted with AES.  Where the local header gives the data's size, they
// are bounded by it: the decoder gets no byte past them.  AES data are
// decrypted as they are offered -- in place in the input buffer, a span at a
// time, where their end is known, else a byte at a time, so that nothing
// past the data is ever decrypted.  Inflate of an AES member reads through
// this too (the portable copy: plain members keep StreamIo's path).
struct StreamMemberIo {
    static int next_byte() {
        StreamState& s = stream_state;
        if (s.output_failed || (s.bounded && s.data_left == 0)) return -1;
        int byte = stream_byte();
        if (byte < 0) return -1;
        if (s.bounded) --s.data_left;
        StreamInput& in = stream_input;
        if (s.aes != nullptr && in.position > s.decrypted_end) {
            unsigned char plain = static_cast<unsigned char>(byte);
            s.aes->decrypt(&plain, 1);
            s.decrypted_end = in.position;
            byte = plain;
        }
        return byte;
    }
    static const unsigned char* input_span(uint32_t& count) {
        StreamState& s = stream_state;
        StreamInput& in = stream_input;
        uint64_t n = in.count - in.position;
        if (s.bounded && n > s.data_left) n = s.data_left;
        if (s.output_failed || (s.aes != nullptr && !s.bounded)) n = 0;
        count = static_cast<uint32_t>(n);
        if (s.aes != nullptr && count > 0) {
            const uint32_t end = in.position + count;
            const uint32_t from = s.decrypted_end > in.position ? s.decrypted_end : in.position;
            if (end > from) {
                s.aes->decrypt(in.buffer + from, end - from);
                s.decrypted_end = end;
            }
        }
        return in.buffer + in.position;
    }
    static void input_consume(uint32_t k) {
        stream_input.position += k;
        if (stream_state.bounded) stream_state.data_left -= k;
    }
    static void flush(const unsigned char*, uint32_t count) { stream_flush(count); }
    static bool show_tree_notes() { return false; }
};
