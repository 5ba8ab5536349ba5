// library.h -- the methods decoded through the libraries made for them:
// bzip2 (libbz2), LZMA and XZ (liblzma), Zstandard (libzstd).  Included
// from codecs.h; include that instead.
//
// The libraries are wrapped behind the seam every decoder here has: bytes
// come in through the Io object (input_span and input_consume where the
// input offers a span, next_byte where it must refill, as for inflate), and
// decoded runs go out through io.flush from the context's window, 32768 bytes at a
// time and the rest at the end.  So whatever the caller does with a run --
// the CRC, line-end conversion, the disk-full question -- it does for these
// methods too, and nothing of the library's own buffering shows.  Nothing
// here knows of archives: the caller names the method and hands over what
// the container says about the data (the uncompressed size, whether an
// LZMA stream ends with its end marker).
//
// Memory.  Each library's memory is bounded before it starts: liblzma gets
// a memory limit, libzstd the largest window it may take, and libbz2 an
// allocator that refuses more than its largest block needs.  The window a
// stream declares is read from its first bytes before anything is decoded
// (read_library_header), so that the caller can refuse a stream that asks
// for more than LIBRARY_WINDOW_MAX with the size it asks for, before any
// output is made:
//
//   bzip2      "BZh" and the block size in 100 000-byte units (1 to 9); a
//              block of at most 900 000 bytes needs about 3.7 MB to decode,
//              whatever the stream says, so nothing is read ahead;
//   LZMA       in a ZIP member: the LZMA SDK's version (2 bytes), the size
//              of the properties (2 bytes, 5), then the properties: lc, lp
//              and pb in one byte and the 4-byte dictionary size;
//   XZ         the 12-byte stream header, then the first block header
//              (its first byte gives its size), whose LZMA2 filter holds
//              the dictionary size;
//   Zstandard  the frame header: magic number, descriptor, then the window
//              descriptor (exponent and mantissa) or, in a frame of one
//              segment, the content size, which is then the window.
//
// The bytes read for that are handed back to the decoder first, as if they
// had not been taken: the decoder sees the whole stream.
//
// A stream that ends its format (bzip2's end-of-stream marker, the end of an
// XZ stream, the end of a Zstandard frame, LZMA's end marker or its known
// size) ends the decoding; bytes after it are left unread, as inflate
// leaves the bytes after its last block.  Input that ends before the stream
// does is invalid data.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- the methods and what they report ----------------------------------------

enum class LibraryMethod { Bzip2, Lzma, Xz, Zstd };

enum class [[nodiscard]] LibraryResult {
    Ok,            // the stream decoded to its end
    BadData,       // invalid data, or input that ends before the stream does
    OutOfMemory,   // the library could not have the memory it needs within its bound
};

constexpr const char* result_name(LibraryResult result) {
    switch (result) {
    case LibraryResult::Ok: return "LibraryResult::Ok";
    case LibraryResult::BadData: return "LibraryResult::BadData";
    case LibraryResult::OutOfMemory: return "LibraryResult::OutOfMemory";
    }
    return nullptr;
}

// The largest dictionary or window a stream may ask for: 1 GiB, as much as
// the compressors' largest settings use (xz -9e and 7-Zip's LZMA at 1536 MB
// are beyond it, zstd --long=30 at it).
constexpr uint64_t LIBRARY_WINDOW_MAX = uint64_t{1} << 30;

// The ZIP methods decoded through a library: bzip2 (12), LZMA (14), XZ (95)
// and Zstandard (93, and 20, the number it had first).  False for any other.
[[nodiscard]] bool zip_library_method(uint16_t zip_method, LibraryMethod& method);

// ---- the first bytes of a stream ----------------------------------------------

// What the decoder is told of the container.
struct LibraryStreamFacts {
    uint64_t uncompressed_size;   // LZMA without end marker: where the stream ends
    bool lzma_end_marker;         // LZMA: the stream ends with its end marker
};

// The leading bytes of a stream as read for the window it declares: at most
// the 12-byte XZ stream header and a block header of 1024 bytes.
constexpr size_t LIBRARY_HEADER_MAX = 12 + 1024;
struct LibraryHeader {
    unsigned char bytes[LIBRARY_HEADER_MAX];
    size_t count;        // bytes read
    bool input_ended;    // the input ended before the header was whole
    uint64_t window;     // the dictionary or window it declares, 0 when it declares none
};

// How many of a stream's first bytes tell its window, given the first have
// of them (count): more than count means "read on".
[[nodiscard]] size_t library_header_wanted(LibraryMethod method, const unsigned char* bytes, size_t count);
// The window the header bytes declare (0: none, or the bytes are no valid
// header, which the decoder will find).
[[nodiscard]] uint64_t library_header_window(LibraryMethod method, const unsigned char* bytes, size_t count);

// Reads the first bytes of the stream through io.next_byte, as far as they
// tell its window.
template <class Io>
void read_library_header(Io& io, LibraryMethod method, LibraryHeader& header) {
    header.count = 0;
    header.input_ended = false;
    for (;;) {
        const size_t wanted = library_header_wanted(method, header.bytes, header.count);
        if (wanted <= header.count || wanted > LIBRARY_HEADER_MAX) break;
        const int byte = io.next_byte();
        if (byte < 0) {
            header.input_ended = true;
            break;
        }
        header.bytes[header.count++] = static_cast<unsigned char>(byte);
    }
    header.window = library_header_window(method, header.bytes, header.count);
}

// ---- the decoder ----------------------------------------------------------------

// One library's stream state.  start() sets it up with the memory bound of
// the method; step() decodes from in (count bytes) into out (room bytes),
// telling what it took and wrote; the library's state goes with the object.
class LibraryDecoder {
public:
    enum class Step { Progress, End, BadData, OutOfMemory };

    LibraryDecoder() = default;
    ~LibraryDecoder();
    LibraryDecoder(const LibraryDecoder&) = delete;
    LibraryDecoder& operator=(const LibraryDecoder&) = delete;

    // False when the library has no memory for its state.
    [[nodiscard]] bool start(LibraryMethod method, const LibraryStreamFacts& facts);
    // in_ended: no input follows what in holds.
    [[nodiscard]] Step step(const unsigned char* in, size_t count, bool in_ended, size_t& taken, unsigned char* out,
                            size_t room, size_t& written);

    struct State;

private:
    State* state_ = nullptr;
};

// Decodes one stream: header (read by read_library_header) first, then the
// rest of the input, out through io.flush in runs of OUTPUT_WINDOW_SIZE
// bytes from the context's window.
template <class Io>
LibraryResult decode_with_library(DecodingContext& context, Io& io, LibraryMethod method, const LibraryHeader& header,
                                  const LibraryStreamFacts& facts) {
    unsigned char* const window = context.output_window.bytes;
    LibraryDecoder decoder;
    if (!decoder.start(method, facts)) return LibraryResult::OutOfMemory;
    const unsigned char* held = header.bytes;   // bytes taken already, not yet decoded
    size_t held_count = header.count;
    bool ended = header.input_ended;
    unsigned char one_byte;
    uint32_t out_used = 0;
    LibraryResult result = LibraryResult::BadData;
    for (;;) {
        const unsigned char* in = held;
        size_t in_count = held_count;
        bool from_span = false;
        if (held_count == 0 && !ended) {
            uint32_t span_count;
            const unsigned char* span = io.input_span(span_count);
            if (span_count > 0) {
                in = span;
                in_count = span_count;
                from_span = true;
            } else {
                const int byte = io.next_byte();
                if (byte < 0) {
                    ended = true;
                } else {
                    one_byte = static_cast<unsigned char>(byte);
                    held = &one_byte;
                    held_count = 1;
                    in = held;
                    in_count = 1;
                }
            }
        }
        size_t taken = 0, written = 0;
        const LibraryDecoder::Step step = decoder.step(in, in_count, ended && in_count == 0, taken,
                                                       window + out_used, OUTPUT_WINDOW_SIZE - out_used,
                                                       written);
        if (from_span) {
            io.input_consume(static_cast<uint32_t>(taken));
        } else {
            held += taken;
            held_count -= taken;
        }
        out_used += static_cast<uint32_t>(written);
        if (out_used == OUTPUT_WINDOW_SIZE) {
            io.flush(window, out_used);
            out_used = 0;
        }
        if (step == LibraryDecoder::Step::End) {
            result = LibraryResult::Ok;
            break;
        }
        if (step == LibraryDecoder::Step::OutOfMemory) {
            result = LibraryResult::OutOfMemory;
            break;
        }
        // A library that takes nothing and writes nothing, with input to
        // take and room to write, is stuck on data it cannot decode.
        if (step == LibraryDecoder::Step::BadData || (taken == 0 && written == 0)) break;
    }
    if (out_used > 0) io.flush(window, out_used);
    return result;
}
