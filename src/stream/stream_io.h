// stream_io.h -- StreamIo, how the shared inflate reaches tralex's input and
// output (the Io type of inflate_impl.h), and the inline part of the reader
// it uses.  How it offers the input is told in tralex.cpp.
//
// A StreamIo refers to the run (StreamRun) whose input it reads and whose
// output it writes; the decoder reaches the run through it alone.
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
inline int stream_byte(StreamInput& in) {
    if (in.position < in.count || stream_fill(in)) return in.buffer[in.position++];
    return -1;
}

// The next byte of the member's data, decrypted when the member is (with
// the traditional cipher: an AES member is read through StreamMemberIo).
inline int member_byte(StreamRun& run) {
    int byte = stream_byte(run.input);
    if (byte < 0 || !run.state.encrypted) return byte;
    CipherKeys& keys = run.state.keys;
    return advance_keys(keys, static_cast<uint8_t>(byte ^ key_stream_byte(keys)));
}

class StreamIo {
public:
    explicit StreamIo(StreamRun& run) : run_(run) {}

    // Once standard output has failed, the input reads as ended, so that
    // inflate stops soon and through its own paths, releasing its tables.
    int next_byte() { return run_.state.output_failed ? -1 : member_byte(run_); }
    const unsigned char* input_span(uint32_t& count) {
        StreamInput& in = run_.input;
        count = run_.state.encrypted || run_.state.output_failed ? 0 : in.count - in.position;
        return in.buffer + in.position;
    }
    void input_consume(uint32_t k) { run_.input.position += k; }
    void flush(const unsigned char* run, uint32_t count) { stream_flush(run_, run, count); }
    bool show_tree_notes() const { return false; }
    InflateResult inflate_bmi2(DecodingContext& context, InflateFormat format);   // inflate compiled for BMI2

private:
    StreamRun& run_;
};

// The data of a member decoded by a library (bzip2, LZMA, XZ, Zstandard) or
// encrypted with AES.  Where the local header gives the data's size, they
// are bounded by it: the decoder gets no byte past them.  AES data are
// decrypted as they are offered -- in place in the input buffer, a span at a
// time, where their end is known, else a byte at a time, so that nothing
// past the data is ever decrypted.  Inflate of an AES member reads through
// this too (the portable copy: plain members keep StreamIo's path).
class StreamMemberIo {
public:
    explicit StreamMemberIo(StreamRun& run) : run_(run) {}

    int next_byte() {
        StreamState& s = run_.state;
        if (s.output_failed || (s.bounded && s.data_left == 0)) return -1;
        StreamInput& in = run_.input;
        int byte = stream_byte(in);
        if (byte < 0) return -1;
        if (s.bounded) --s.data_left;
        if (s.aes != nullptr && in.position > in.decrypted_end) {
            unsigned char plain = static_cast<unsigned char>(byte);
            s.aes->decrypt(&plain, 1);
            in.decrypted_end = in.position;
            byte = plain;
        }
        return byte;
    }
    const unsigned char* input_span(uint32_t& count) {
        StreamState& s = run_.state;
        StreamInput& in = run_.input;
        uint64_t n = in.count - in.position;
        if (s.bounded && n > s.data_left) n = s.data_left;
        if (s.output_failed || (s.aes != nullptr && !s.bounded)) n = 0;
        count = static_cast<uint32_t>(n);
        if (s.aes != nullptr && count > 0) {
            const uint32_t end = in.position + count;
            const uint32_t from = in.decrypted_end > in.position ? in.decrypted_end : in.position;
            if (end > from) {
                s.aes->decrypt(in.buffer + from, end - from);
                in.decrypted_end = end;
            }
        }
        return in.buffer + in.position;
    }
    void input_consume(uint32_t k) {
        run_.input.position += k;
        if (run_.state.bounded) run_.state.data_left -= k;
    }
    void flush(const unsigned char* run, uint32_t count) { stream_flush(run_, run, count); }
    bool show_tree_notes() const { return false; }

private:
    StreamRun& run_;
};
