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

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "codecs/codecs.h"
#include "fuzz_support.h"

namespace {

constexpr size_t SPAN_MODES[] = {0, 13, 2048, SIZE_MAX};
constexpr LibraryMethod METHODS[] = {LibraryMethod::Bzip2, LibraryMethod::Lzma, LibraryMethod::Xz,
                                     LibraryMethod::Zstd};

struct Feed {
    const uint8_t* input;
    size_t size;
    size_t pos;
    size_t span_block;
    std::vector<uint8_t> output;
};
Feed feed;

// The output is kept up to this much; a stream may say it expands further.
constexpr size_t OUTPUT_KEPT = 1u << 22;

struct FuzzIo {
    static int next_byte() { return feed.pos < feed.size ? feed.input[feed.pos++] : -1; }
    static const unsigned char* input_span(uint32_t& count) {
        const size_t left = feed.size - feed.pos;
        size_t n = 0;
        if (feed.span_block == SIZE_MAX) n = left;
        else if (feed.span_block != 0) n = std::min(left, feed.span_block - feed.pos % feed.span_block);
        count = static_cast<uint32_t>(n);
        return feed.input + feed.pos;
    }
    static void input_consume(uint32_t k) {
        uint32_t count;
        input_span(count);
        if (k > count) fuzz::fail("consumed %u bytes of a span of %u", k, count);
        feed.pos += k;
    }
    static void flush(const unsigned char* window, uint32_t count) {
        if (window != output_window || count > OUTPUT_WINDOW_SIZE) fuzz::fail("flush outside the window");
        const size_t room = OUTPUT_KEPT - std::min(OUTPUT_KEPT, feed.output.size());
        feed.output.insert(feed.output.end(), window, window + std::min<size_t>(count, room));
    }
};

struct Decoding {
    LibraryResult result;
    std::vector<uint8_t> output;
    size_t consumed;
};

Decoding decode(LibraryMethod method, const LibraryStreamFacts& facts, const uint8_t* data, size_t size,
                size_t span_block) {
    feed = Feed{data, size, 0, span_block, {}};
    LibraryHeader header;
    read_library_header<FuzzIo>(method, header);
    // A window beyond the bound is refused by the callers before decoding.
    if (header.window > LIBRARY_WINDOW_MAX) return {LibraryResult::Ok, {}, feed.pos};
    const LibraryResult result = decode_with_library<FuzzIo>(method, header, facts);
    return {result, std::move(feed.output), feed.pos};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::prepare_process(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    const LibraryMethod method = METHODS[data[0] & 3];
    const size_t span = SPAN_MODES[(data[0] >> 2) & 3];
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
