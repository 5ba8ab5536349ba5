// cpu_test.cpp -- the selection of the decoders' implementations: forcing
// the portable path selects it, and every selection gives the same CRCs and
// decodes the same streams to the same bytes, results and input used.

#define INFLATE_BMI2_COPY   // FeedIo gets the BMI2 copy of inflate (cpu.h)
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "codec_results.h"
#include "codecs/codecs.h"

namespace {

// A byte vector offered in spans that end at 2048-byte boundaries, like
// dexar's input buffer, so that both of inflate's paths run.
struct Feed {
    std::vector<uint8_t> input;
    size_t pos = 0;
    std::vector<uint8_t> output;
};
Feed feed;

struct FeedIo {
    static constexpr size_t SPAN = 2048;
    static int next_byte() { return feed.pos < feed.input.size() ? feed.input[feed.pos++] : -1; }
    static const unsigned char* input_span(uint32_t& count) {
        count = static_cast<uint32_t>(std::min(feed.input.size() - feed.pos, SPAN - feed.pos % SPAN));
        return feed.input.data() + feed.pos;
    }
    static void input_consume(uint32_t k) { feed.pos += k; }
    static void flush(const unsigned char* window, uint32_t count) {
        feed.output.insert(feed.output.end(), window, window + count);
    }
    static bool show_tree_notes() { return false; }
    static InflateResult inflate_bmi2();
};
InflateResult FeedIo::inflate_bmi2() { return bmi2_copy::inflate<FeedIo>(); }

// What one selection makes of the test data.
struct Decoded {
    uint32_t run_time_table_crc;
    uint32_t constant_table_crc;
    InflateResult result;
    size_t consumed;
    std::vector<uint8_t> output;
};

std::vector<uint8_t> sample_data() {
    std::mt19937 rng(7);
    std::vector<uint8_t> data;
    for (int i = 0; i < 150000; ++i) {
        // Runs of text-like bytes with repeats, so that matches of every
        // distance occur.
        data.push_back(static_cast<uint8_t>(rng() % 4 == 0 ? rng() : 'a' + rng() % 6));
    }
    return data;
}

std::vector<uint8_t> raw_deflate(const std::vector<uint8_t>& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::vector<uint8_t> out(size);
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

Decoded decode_with_selection(const std::vector<uint8_t>& data, const std::vector<uint8_t>& packed) {
    Decoded d{};
    std::vector<uint32_t> storage(CRC_TABLE_STORAGE_BYTES / sizeof(uint32_t));
    crc32_make_table(storage.data());
    d.run_time_table_crc = ~crc32_update(0xFFFFFFFFu, data.data(), static_cast<uint32_t>(data.size()));
    crc32_forget_table();
    crc32_accumulate(nullptr, 0);
    d.constant_table_crc = crc32_accumulate(data.data(), static_cast<uint32_t>(data.size()));

    // Damaged data may reach back before the output, into what the window
    // held: every run starts with the same window.
    std::memset(output_window, 0, OUTPUT_WINDOW_SIZE);
    feed = Feed{packed, 0, {}};
    d.result = inflate_selected<FeedIo>();
    d.consumed = feed.pos;
    d.output = std::move(feed.output);
    return d;
}

class ImplementationSelection : public ::testing::Test {
protected:
    void TearDown() override {
        select_implementations(false);
        inflate_state.reset();
    }
};

TEST_F(ImplementationSelection, ForcingThePortablePathSelectsIt) {
    select_implementations(false);
    const CpuFeatures detected = implementations.cpu;
    select_implementations(true);
    EXPECT_EQ(implementations.crc32_update, &crc32_update_portable);
    EXPECT_EQ(implementations.inflate, InflateCopy::Portable);
    // Forcing changes what is used, not what the processor was found to offer.
    EXPECT_EQ(implementations.cpu.bmi2, detected.bmi2);
}

TEST_F(ImplementationSelection, TheBmi2CopyIsSelectedWhereTheProcessorHasIt) {
    select_implementations(false);
    EXPECT_EQ(implementations.inflate, implementations.cpu.bmi2 ? InflateCopy::Bmi2 : InflateCopy::Portable);
}

TEST_F(ImplementationSelection, EverySelectionDecodesAlike) {
    const std::vector<uint8_t> data = sample_data();
    const std::vector<uint8_t> packed = raw_deflate(data);
    std::vector<uint8_t> damaged = packed;
    damaged[damaged.size() / 2] ^= 0x10;
    std::vector<uint8_t> followed = packed;   // bytes after the data stay unread
    followed.insert(followed.end(), {0x50, 0x4B, 0x07, 0x08});
    const uint32_t zlib_crc = static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));

    const std::vector<uint8_t>* const inputs[] = {&packed, &damaged, &followed};
    for (const std::vector<uint8_t>* input : inputs) {
        select_implementations(true);
        const Decoded portable = decode_with_selection(data, *input);
        select_implementations(false);
        const Decoded selected = decode_with_selection(data, *input);

        EXPECT_EQ(portable.run_time_table_crc, zlib_crc);
        EXPECT_EQ(portable.constant_table_crc, zlib_crc);
        EXPECT_EQ(selected.run_time_table_crc, zlib_crc);
        EXPECT_EQ(selected.constant_table_crc, zlib_crc);
        EXPECT_EQ(selected.result, portable.result);
        EXPECT_EQ(selected.consumed, portable.consumed);
        EXPECT_TRUE(selected.output == portable.output);
        if (input != &damaged) {
            EXPECT_EQ(portable.result, InflateResult::Ok);
            EXPECT_EQ(portable.consumed, packed.size());
            EXPECT_TRUE(portable.output == data);
        }
    }
}

}  // namespace
