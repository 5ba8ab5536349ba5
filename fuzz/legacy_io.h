// legacy_io.h -- the byte source and output of the fuzz targets of the older
// methods' decoders (explode, unshrink, unreduce).
//
// The input bytes are the member's compressed data.  next_byte behaves as
// the archive input does: it counts every call, also past the end, so that
// input_left goes below zero by the number of bytes asked for past the end;
// input_span offers the rest of the data at once.
// The output is only counted (and checked to come from where the decoders
// may put it); the unshrink output buffer is a heap block of exactly its
// size, so the sanitizer sees any write past it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/codecs.h"
#include "fuzz_support.h"

namespace fuzz {

struct LegacyFeed {
    const uint8_t* data = nullptr;
    size_t pos = 0;
    int32_t remaining = 0;     // like the archive input's member_remaining
    uint64_t output_total = 0;
    bool text = false;
    std::vector<unsigned char> out_buffer = std::vector<unsigned char>(UNSHRINK_RUN_SIZE);

    void start(const uint8_t* bytes, size_t size, bool converts_text) {
        data = bytes;
        pos = 0;
        remaining = static_cast<int32_t>(size);
        output_total = 0;
        text = converts_text;
    }
};
inline LegacyFeed legacy_feed;

struct LegacyIo {
    int next_byte() {
        const int32_t left = legacy_feed.remaining--;
        if (left <= 0) return -1;
        return legacy_feed.data[legacy_feed.pos++];
    }
    // The rest of the input as one span, as from an archive read ahead.
    const unsigned char* input_span(uint32_t& count) {
        count = legacy_feed.remaining > 0 ? static_cast<uint32_t>(legacy_feed.remaining) : 0;
        return legacy_feed.data + legacy_feed.pos;
    }
    void input_consume(uint32_t k) {
        legacy_feed.pos += k;
        legacy_feed.remaining -= static_cast<int32_t>(k);
    }
    void flush(const unsigned char* window, uint32_t count) {
        if (window != decoders().output_window.bytes || count > OUTPUT_WINDOW_SIZE)
            fail("a decoder handed on %u bytes from outside the window", count);
        legacy_feed.output_total += count;
    }
    int64_t input_left() const { return legacy_feed.remaining; }
    unsigned char* out_buffer() { return legacy_feed.out_buffer.data(); }
    void flush_out_buffer(const unsigned char* bytes, uint32_t count) {
        if (bytes != legacy_feed.out_buffer.data() || count > UNSHRINK_RUN_SIZE)
            fail("unshrink handed on %u bytes from outside its buffer", count);
        legacy_feed.output_total += count;
    }
    bool converts_text() const { return legacy_feed.text; }
    bool obtain_second_buffer() { return true; }
};

// The uncompressed size a target claims: the two bytes at p, little-endian,
// times 4 (up to 256 KB, so that a run stays short).
inline uint32_t claimed_size(const uint8_t* p) { return (p[0] | static_cast<uint32_t>(p[1]) << 8) * 4u; }

// A decoder that stops on its output size may overshoot it by the rest of
// the last match; a run far beyond that is a decoder that does not stop.
constexpr uint32_t MATCH_OVERSHOOT_LIMIT = 1024;

}  // namespace fuzz
