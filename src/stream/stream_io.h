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
    static void flush(const unsigned char* run, uint32_t count) { stream_flush(run, count); }
    static bool show_tree_notes() { return false; }
    static InflateResult inflate_bmi2(InflateFormat format);   // inflate<StreamIo> compiled for BMI2
};
