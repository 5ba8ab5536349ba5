// inflate_bench.cpp -- speed of our inflate + CRC-32 against zlib's inflate +
// crc32 on the same data, in the same process.
//
// Build (from the repository root):
//   g++ -std=c++20 -O2 -Isrc bench/codecs/inflate_bench.cpp src/codecs/crc32.cpp src/codecs/crc32_clmul.cpp
//       src/codecs/cpu.cpp src/codecs/huffman.cpp src/codecs/inflate.cpp -lz
//       -o /tmp/inflate_bench
// (one command line)
// Run:
//   /tmp/inflate_bench DATA_FILE [LEVEL] [ROUNDS] [SIDE]
// SIDE limits the run to one side by name (for profiling), e.g. ours/whole.
//
// The data file is compressed once with zlib (raw deflate, default level 6)
// and then decoded ROUNDS times (default 5) by each side; the best round is
// reported in MB/s of decoded output (1 MB = 10^6 bytes).
//   ours/2048   input offered in spans that end at 2048-byte boundaries, as
//               dexar's input buffer offers them
//   ours/whole  the whole compressed data offered as one span
//   ours/bytes  no span: the careful path alone, a byte at a time
//   zlib        inflate() into a 32 KB buffer at a time, crc32() over each
//               piece -- what Python's zipfile does per member
// Both sides check their CRC against the original's.

#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/codecs.h"

namespace {

struct Bench {
    const unsigned char* input;
    size_t size;
    size_t pos;
    size_t span_block;   // 0: none; SIZE_MAX: everything
    uint32_t crc;
    uint64_t out_total;
};
Bench bench;

// The Io over the bench record.
struct BenchIo {
    int next_byte() { return bench.pos < bench.size ? bench.input[bench.pos++] : -1; }
    const unsigned char* input_span(uint32_t& count) {
        size_t left = bench.size - bench.pos, n = 0;
        if (bench.span_block == SIZE_MAX) n = left;
        else if (bench.span_block != 0) n = bench.span_block - bench.pos % bench.span_block;
        if (n > left) n = left;
        if (n > 0xFFFFFFFFu) n = 0xFFFFFFFFu;
        count = static_cast<uint32_t>(n);
        return bench.input + bench.pos;
    }
    void input_consume(uint32_t k) { bench.pos += k; }
    void flush(const unsigned char* window, uint32_t count) {
        bench.crc = crc32_update(bench.crc, window, count);
        bench.out_total += count;
    }
    bool show_tree_notes() const { return false; }
};

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::vector<unsigned char> read_file(const char* path) {
    std::vector<unsigned char> data;
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return data;
    unsigned char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
    std::fclose(f);
    return data;
}

std::vector<unsigned char> deflate_raw(const std::vector<unsigned char>& data, int level) {
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::vector<unsigned char> out(deflateBound(&z, data.size()));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

double run_ours(DecodingContext& decoders, const std::vector<unsigned char>& packed, size_t span_block,
                uint32_t want_crc, uint64_t want_size) {
    bench = Bench{packed.data(), packed.size(), 0, span_block, 0xFFFFFFFFu, 0};
    BenchIo io;
    auto t0 = std::chrono::steady_clock::now();
    const InflateResult rc = inflate_selected(decoders, io);
    double t = seconds_since(t0);
    if (rc != InflateResult::Ok || ~bench.crc != want_crc || bench.out_total != want_size) {
        std::fprintf(stderr, "ours: %s, crc %08x, size %llu -- wrong\n", result_name(rc), ~bench.crc,
                     static_cast<unsigned long long>(bench.out_total));
        std::exit(1);
    }
    return t;
}

double run_zlib(const std::vector<unsigned char>& packed, uint32_t want_crc, uint64_t want_size) {
    static unsigned char out[32768];
    auto t0 = std::chrono::steady_clock::now();
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = const_cast<Bytef*>(packed.data());
    z.avail_in = static_cast<uInt>(packed.size());
    uLong crc = crc32(0, nullptr, 0);
    uint64_t total = 0;
    int rc;
    do {
        z.next_out = out;
        z.avail_out = sizeof out;
        rc = inflate(&z, Z_NO_FLUSH);
        size_t got = sizeof out - z.avail_out;
        crc = crc32(crc, out, static_cast<uInt>(got));
        total += got;
    } while (rc == Z_OK);
    inflateEnd(&z);
    double t = seconds_since(t0);
    if (rc != Z_STREAM_END || crc != want_crc || total != want_size) {
        std::fprintf(stderr, "zlib: wrong result\n");
        std::exit(1);
    }
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: inflate_bench DATA_FILE [LEVEL] [ROUNDS] [SIDE]\n");
        return 2;
    }
    select_implementations(false);
    std::vector<unsigned char> data = read_file(argv[1]);
    int level = argc > 2 ? std::atoi(argv[2]) : 6;
    int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    const char* only = argc > 4 ? argv[4] : nullptr;
    std::vector<unsigned char> packed = deflate_raw(data, level);
    const uint32_t want_crc = static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
    std::printf("data %zu bytes, deflated (level %d) %zu bytes\n", data.size(), level, packed.size());

    std::vector<uint32_t> crc_storage(CRC_TABLE_STORAGE_BYTES / sizeof(uint32_t));
    crc32_make_table(crc_storage.data());

    struct Side {
        const char* name;
        size_t span;   // ours only
        bool zlib;
        double best;
    };
    Side sides[] = {{"ours/2048", 2048, false, 1e9},
                    {"ours/whole", SIZE_MAX, false, 1e9},
                    {"ours/bytes", 0, false, 1e9},
                    {"zlib", 0, true, 1e9}};
    const auto decoders = std::make_unique<DecodingContext>();
    for (int r = 0; r < rounds; ++r) {
        for (Side& s : sides) {
            if (only != nullptr && std::strcmp(only, s.name) != 0) continue;
            double t = s.zlib ? run_zlib(packed, want_crc, data.size()) : run_ours(*decoders, packed, s.span, want_crc, data.size());
            if (t < s.best) s.best = t;
        }
    }
    for (const Side& s : sides)
        if (s.best < 1e9) std::printf("%-11s %8.1f MB/s\n", s.name, data.size() / s.best / 1e6);

    // CRC alone, both ways.
    double ours_crc = 1e9, zlib_crc = 1e9;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        uint32_t c = ~crc32_update(0xFFFFFFFFu, data.data(), static_cast<uint32_t>(data.size()));
        double t = seconds_since(t0);
        if (c != want_crc) return 1;
        if (t < ours_crc) ours_crc = t;
        t0 = std::chrono::steady_clock::now();
        uLong z = crc32(0, data.data(), static_cast<uInt>(data.size()));
        t = seconds_since(t0);
        if (z != want_crc) return 1;
        if (t < zlib_crc) zlib_crc = t;
    }
    std::printf("crc ours   %8.1f MB/s\ncrc zlib   %8.1f MB/s\n", data.size() / ours_crc / 1e6,
                data.size() / zlib_crc / 1e6);
    crc32_forget_table();
    return 0;
}
