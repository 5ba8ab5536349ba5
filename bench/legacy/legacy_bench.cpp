// legacy_bench.cpp -- decoding speed of one compressed stream with the
// decoder of its method: unshrink, unreduce, explode or inflate.
//
// Built and run by run_legacy_bench.py, which also makes the streams:
//   legacy_bench METHOD FLAGS SIZE CRC FILE [ROUNDS]
// METHOD is the ZIP method (1 shrunk, 2-5 reduced, 6 imploded, 8 deflated),
// FLAGS the general purpose flags (explode's variant), SIZE and CRC the
// uncompressed size and CRC-32 (hexadecimal) the output must have, FILE the
// compressed data.  The stream is decoded ROUNDS times (default 5); the
// line printed is the best round in MB/s of decoded output (1 MB = 10^6
// bytes).
//
// The decoders are driven as dexar drives them: input comes from memory
// through next_byte, and for inflate's fast path in spans that end at
// 2048-byte boundaries, like dexar's input buffer; every run handed on goes
// through the CRC, as in dexar's output sink.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "codecs/codecs.h"

namespace {

constexpr size_t INPUT_BLOCK = 2048;

struct Feed {
    const unsigned char* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    int32_t left = 0;
    uint32_t crc = 0xFFFFFFFFu;
    uint64_t produced = 0;
    std::vector<unsigned char> out_buffer = std::vector<unsigned char>(UNSHRINK_RUN_SIZE);
};
Feed feed;

// The Io over the feed.
struct BenchIo {
    int next_byte() {
        if (feed.left-- <= 0) return -1;
        return feed.data[feed.pos++];
    }
    const unsigned char* input_span(uint32_t& count) {
        size_t n = INPUT_BLOCK - feed.pos % INPUT_BLOCK;
        size_t rest = feed.left > 0 ? static_cast<size_t>(feed.left) : 0;
        count = static_cast<uint32_t>(n < rest ? n : rest);
        return feed.data + feed.pos;
    }
    void input_consume(uint32_t k) {
        feed.pos += k;
        feed.left -= static_cast<int32_t>(k);
    }
    void flush(const unsigned char* window, uint32_t count) {
        feed.crc = crc32_update(feed.crc, window, count);
        feed.produced += count;
    }
    bool show_tree_notes() const { return false; }
    int64_t input_left() const { return feed.left; }
    unsigned char* out_buffer() { return feed.out_buffer.data(); }
    void flush_out_buffer(const unsigned char* bytes, uint32_t count) { flush(bytes, count); }
    bool converts_text() const { return false; }
    bool obtain_second_buffer() { return true; }
};

// The name of a decoder's result, or null when it is the one of success.
template <class Result>
const char* failure(Result result, Result ok) {
    return result == ok ? nullptr : result_name(result);
}

// Decodes the stream once in the decoders' context; the name of the
// decoder's result, or null when it went well.
const char* decode_once(DecodingContext& decoders, const std::vector<unsigned char>& packed, int method,
                        uint16_t flags, uint32_t size) {
    feed.data = packed.data();
    feed.size = packed.size();
    feed.pos = 0;
    feed.left = static_cast<int32_t>(packed.size());
    feed.crc = 0xFFFFFFFFu;
    feed.produced = 0;
    decoders.lzw_bit_reader.reset();
    BenchIo io;
    switch (method) {
    case 1: return failure(unshrink(decoders, io), UnshrinkResult::Ok);
    case 2: case 3: case 4: case 5: unreduce(decoders, io, method - 1, size); return nullptr;
    case 6:
        return failure(explode(decoders, io, flags, static_cast<uint32_t>(packed.size()), size), ExplodeResult::Ok);
    case 8: return failure(inflate_selected(decoders, io), InflateResult::Ok);
    default: return "no decoder for the method";
    }
}

bool read_file(const char* path, std::vector<unsigned char>& data) {
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    unsigned char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
    std::fclose(f);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: legacy_bench METHOD FLAGS SIZE CRC FILE [ROUNDS]\n");
        return 2;
    }
    select_implementations(false);
    const int method = std::atoi(argv[1]);
    const auto flags = static_cast<uint16_t>(std::atoi(argv[2]));
    const auto size = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
    const auto want_crc = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 16));
    const int rounds = argc > 6 ? std::atoi(argv[6]) : 5;
    std::vector<unsigned char> packed;
    if (!read_file(argv[5], packed)) {
        std::fprintf(stderr, "legacy_bench: cannot read %s\n", argv[5]);
        return 2;
    }
    std::vector<uint32_t> crc_storage(CRC_TABLE_STORAGE_BYTES / sizeof(uint32_t));
    crc32_make_table(crc_storage.data());

    const auto decoders = std::make_unique<DecodingContext>();
    double best = 1e30;
    for (int r = 0; r < rounds; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        const char* failed = decode_once(*decoders, packed, method, flags, size);
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (failed != nullptr || ~feed.crc != want_crc || feed.produced != size) {
            std::fprintf(stderr, "legacy_bench: method %d: %s, CRC %08x, %llu bytes -- wrong\n", method,
                         failed != nullptr ? failed : "decoded", ~feed.crc,
                         static_cast<unsigned long long>(feed.produced));
            return 1;
        }
        if (t < best) best = t;
    }
    std::printf("%.1f MB/s\n", size / best / 1e6);
    crc32_forget_table();
    return 0;
}
