// stream.h -- tralex, the stream extractor: its records and operations.
//
// tralex reads a ZIP archive or a gzip file front to back, once, without
// seeking, and writes the first ZIP member or the gzip file's members to
// standard output.  See tralex.cpp for the formats and the sequence of a run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/codecs.h"
#include "crypt/crypt.h"
#include "format/format.h"

// Exit codes of tralex.
enum : int {
    TRALEX_OK = 0,             // the member was written and both checks passed
    TRALEX_NO_MEMORY = 1,      // out of memory, or no password could be read
    TRALEX_CANNOT_OPEN = 2,    // the input or the output cannot be opened
    TRALEX_BAD_INPUT = 3,      // usage; unrecognised or bad header; wrong password; no trailer
    TRALEX_BAD_DATA = 4,       // bad compressed data, length mismatch, CRC or length error
    TRALEX_OUTPUT_FAILED = 9,  // standard output did not take the data
    TRALEX_WARNING = 5,        // every member written and checked; bytes after the last gzip member ignored
};

// Bytes of the input buffer: a pipe hands over at most this much per read.
constexpr uint32_t STREAM_INPUT_BYTES = 65536;

// The input stream: the named file or standard input, read in buffer loads
// and taken a byte at a time.  Once the end of the input (or a read error)
// has been met, it stays at its end.
struct StreamInput {
    int fd = -1;
    uint32_t position;   // next byte of buffer to take
    uint32_t count;      // bytes of buffer that hold input
    uint64_t loaded;     // bytes loaded into buffer since the start
    bool ended;
    // An AES member's data are decrypted in place in the buffer: its bytes
    // before decrypted_end already are (a load starts it again at 0).
    uint32_t decrypted_end;
    unsigned char buffer[STREAM_INPUT_BYTES];

    void reset();        // no input open (a descriptor above 0 is closed), nothing buffered
    // Bytes taken from the input since the start.
    uint64_t consumed() const { return loaded - (count - position); }
};

// The reader over an input.  The headers are read with these, the data
// through StreamIo (stream_io.h, with the inline stream_byte).  A buffer load
// is made only when a byte is wanted and the buffer is used up, so the input
// is read no further than the load that holds the last byte taken.

// Loads the next buffer when the current one is used up; false at the end of
// the input (from then on for good).
bool stream_fill(StreamInput& in);
// Up to n bytes into destination; fewer only at the end of the input.
uint32_t stream_read(StreamInput& in, unsigned char* destination, uint32_t n);
// Takes n bytes, or what the input still has.
void stream_skip(StreamInput& in, uint32_t n);
// Takes bytes up to and including a zero byte, or to the end of the input.
void stream_skip_to_zero(StreamInput& in);

// What one run knows about its member and its output.
struct StreamState {
    bool zip;                    // the stream kind: ZIP, else gzip
    bool encrypted;              // ZIP flag bit 0 or gzip FLG bit 5
    char* password;              // command-line password (a copy) or the line read; owned
    size_t password_bytes;       // the size of its buffer
    // The keys the password starts, kept once it has been wiped, for the
    // encryption header of each member of a gzip file.
    CipherKeys password_keys;
    bool password_taken;
    // Fields of the ZIP local header.
    uint16_t zip_flags;
    uint16_t zip_method;
    uint16_t zip_mod_time;
    uint32_t zip_crc;
    // The sizes: the header's, or its Zip64 block's where the header holds
    // all ones; zip64 says the block was there (the data descriptor's sizes
    // are then 8 bytes each).
    uint64_t zip_compressed_size;
    uint64_t zip_uncompressed_size;
    bool zip64;
    // An AES member (method 99): its block (0x9901); the method of its data.
    bool aes_member;
    uint16_t aes_version;
    uint8_t aes_strength;
    uint16_t data_method;
    // Fields of the gzip header.
    uint8_t gzip_flags;
    uint32_t gzip_mtime;
    uint64_t data_start;         // input consumed when the member's data began
    // Bytes read after a data descriptor in telling its two forms apart:
    // the start of whatever follows the member.
    unsigned char after_descriptor[SIGNATURE_BYTES];
    uint32_t after_descriptor_count;
    // Output.
    uint32_t window_fill;        // bytes waiting at the start of the window (stored copy)
    uint64_t output_total;       // bytes handed to standard output
    bool output_broken;          // the reader of standard output has gone away
    bool output_failed;          // standard output refused data: the run ends
    // The member's data as a library decoder or AES takes them (StreamMemberIo):
    // when bounded, data_left bytes of them remain (the header gave their
    // size); aes decrypts them (see StreamInput::decrypted_end).
    bool bounded;
    uint64_t data_left;
    AesDecryption* aes;
    // The keys of an encrypted member of the traditional cipher, ready for
    // its data once the password has been checked.
    CipherKeys keys;

    void release_password();     // wipes and frees the password
};

// One run of tralex: its input, what it knows of its member, the decoders
// with their window, and the CRC of what it writes (its output sink's).
// Owned by the caller of run_tralex and handed to each step of the run;
// plain data, and all zero but the input's descriptor is the state before
// the run.
struct StreamRun {
    StreamInput input;
    StreamState state;
    CrcAccumulator crc;
    DecodingContext decoding;
};

// Writes "tralex error: %s\n" and ends the run with code.
[[noreturn]] void stream_fail(int code, const char* message);

// Passes count bytes of output (inflate's from its history, the stored
// copy's from the window) through the run's CRC, writes them to standard
// output and counts them.  A failed write is noted in output_failed; the run
// then ends with "out of space on stdout" as soon as the decoder has
// stopped.
void stream_flush(StreamRun& run, const unsigned char* bytes, uint32_t count);

// Runs tralex once in run, which must be as its comment says before a run,
// and returns its exit code; the input is closed and the password released
// when it returns, and run keeps what the run left (the input's counts
// among it).  A command-line password is wiped from argv, so argv's strings
// must be writable.
int run_tralex(StreamRun& run, int argc, char** argv);
// The same in a run of its own, obtained from the heap (main's).
int run_tralex(int argc, char** argv);

// Every signal that ends the program ends it by that signal, the terminal
// restored first; a broken pipe on standard output is reported by the
// write, not a signal.  What the handler reaches is told in tralex.cpp.
void install_stream_signal_handlers();
