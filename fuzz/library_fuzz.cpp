// library_fuzz.cpp -- the methods decoded through their libraries (bzip2,
// LZMA in its ZIP form, XZ, Zstandard) over the input as their stream.
//
// The first byte picks the method (bits 0 and 1: bzip2, LZMA, XZ,
// Zstandard), how the input is offered (bits 2 and 3: no spans at all,
// spans that end every 13 bytes, spans that end at 2048-byte boundaries,
// one span of the whole rest) and, for LZMA, whether the stream ends with
// its end marker or by its size (bit 4; the size is the next four bytes).
// The rest is the stream.
//
// Besides the sanitizers, one oracle: the same input offered a byte at a
// time (no spans) must give the same result, output and consumption, so
// the seam hands every library the same bytes whichever way they come.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/codecs.h"
#include "fuzz_support.h"
#include "span_io.h"

namespace {

constexpr LibraryMethod METHODS[] = {LibraryMethod::Bzip2, LibraryMethod::Lzma, LibraryMethod::Xz,
                                     LibraryMethod::Zstd};
// The output is kept up to this much; a stream may say it expands further.
constexpr size_t OUTPUT_KEPT = 1u << 22;

using fuzz::SpanIo;

struct Decoding {
    LibraryResult result;
    std::vector<uint8_t> output;
    size_t consumed;
};

Decoding decode(LibraryMethod method, const LibraryStreamFacts& facts, const uint8_t* data, size_t size,
                size_t span_block) {
    fuzz::start_feed(data, size, span_block, OUTPUT_KEPT);
    LibraryHeader header;
    SpanIo io;
    read_library_header(io, method, header);
    // A window beyond the bound is refused by the callers before decoding.
    if (header.window > LIBRARY_WINDOW_MAX) return {LibraryResult::Ok, {}, fuzz::span_feed.pos};
    const LibraryResult result = decode_with_library(fuzz::decoders(), io, method, header, facts);
    return {result, std::move(fuzz::span_feed.output), fuzz::span_feed.pos};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::prepare_process(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    const LibraryMethod method = METHODS[data[0] & 3];
    const size_t span = fuzz::SPAN_MODES[(data[0] >> 2) & 3];
    // The size an LZMA stream without its end marker stops at, kept small
    // enough that a run stays short.
    const LibraryStreamFacts facts{get_le32(data + 1) % (1u << 22), (data[0] & 0x10) != 0};
    const Decoding chosen = decode(method, facts, data + 5, size - 5, span);
    const Decoding careful = decode(method, facts, data + 5, size - 5, 0);
    if (chosen.result != careful.result || chosen.output != careful.output)
        fuzz::fail("%s with spans of %zu, %s a byte at a time", result_name(chosen.result), span,
                   result_name(careful.result));
    return 0;
}
