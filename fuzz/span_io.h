// span_io.h -- the byte source and output of the fuzz targets of the
// decoders that take spans (inflate, the library decoders): a byte vector
// offered to the fast path not at all, in spans that end at the multiples
// of a block, or as one span of the whole rest; the output kept.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/codecs.h"
#include "fuzz_support.h"

namespace fuzz {

// Span modes: 0 offers no span; otherwise a span ends at the next multiple
// of the value (SIZE_MAX: at the end of the input).
constexpr size_t SPAN_MODES[] = {0, 13, 2048, SIZE_MAX};

struct SpanFeed {
    const uint8_t* input;
    size_t size;
    size_t pos;
    size_t span_block;
    std::vector<uint8_t> output;
    size_t output_kept;   // output beyond this many bytes is dropped
};
inline SpanFeed span_feed;

// Starts a feed of size bytes offered in spans of span_block.
inline void start_feed(const uint8_t* data, size_t size, size_t span_block, size_t output_kept = SIZE_MAX) {
    span_feed = SpanFeed{data, size, 0, span_block, {}, output_kept};
}

struct SpanIo {
    int next_byte() { return span_feed.pos < span_feed.size ? span_feed.input[span_feed.pos++] : -1; }
    const unsigned char* input_span(uint32_t& count) {
        const SpanFeed& f = span_feed;
        const size_t left = f.size - f.pos;
        size_t n = 0;
        if (f.span_block == SIZE_MAX) n = left;
        else if (f.span_block != 0) n = std::min(left, f.span_block - f.pos % f.span_block);
        count = static_cast<uint32_t>(n);
        return f.input + f.pos;
    }
    void input_consume(uint32_t k) {
        uint32_t count;
        input_span(count);
        if (k > count) fail("the decoder consumed %u bytes of a span of %u", k, count);
        span_feed.pos += k;
    }
    void flush(const unsigned char* window, uint32_t count) {
        if (window != decoders().output_window.bytes || count > OUTPUT_WINDOW_SIZE)
            fail("the decoder flushed %u bytes from outside its window", count);
        keep(window, count);
    }
    // Keeps what the output may still keep of a run.
    static void keep(const unsigned char* run, uint32_t count) {
        std::vector<uint8_t>& out = span_feed.output;
        const size_t room = span_feed.output_kept - std::min(span_feed.output_kept, out.size());
        out.insert(out.end(), run, run + std::min<size_t>(count, room));
    }
};

}  // namespace fuzz
