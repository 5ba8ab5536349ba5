// cpu_test.cpp -- the selection of the decoders' implementations: forcing
// the portable path selects it, and every selection gives the same CRCs and
// decodes the same streams to the same bytes, results and input used.

#define INFLATE_BMI2_COPY   // FeedIo gets the BMI2 copy of inflate (cpu.h)
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "codec_results.h"
#include "codecs/codecs.h"
#include "zlib_helpers.h"

namespace {

// A byte vector offered in spans that end at 2048-byte boundaries, like
// dexar's input buffer, so that both of inflate's paths run.
struct Feed {
    std::vector<uint8_t> input;
    size_t pos = 0;
    std::vector<uint8_t> output;
};

struct FeedIo {
    static constexpr size_t SPAN = 2048;
    Feed& feed;

    int next_byte() { return feed.pos < feed.input.size() ? feed.input[feed.pos++] : -1; }
    const unsigned char* input_span(uint32_t& count) {
        count = static_cast<uint32_t>(std::min(feed.input.size() - feed.pos, SPAN - feed.pos % SPAN));
        return feed.input.data() + feed.pos;
    }
    void input_consume(uint32_t k) { feed.pos += k; }
    void flush(const unsigned char* window, uint32_t count) {
        feed.output.insert(feed.output.end(), window, window + count);
    }
    bool show_tree_notes() const { return false; }
    InflateResult inflate_bmi2(DecodingContext& context, InflateFormat format);
};
InflateResult FeedIo::inflate_bmi2(DecodingContext& context, InflateFormat format) {
    return bmi2_copy::inflate(context, *this, format);
}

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

Decoded decode_with_selection(const std::vector<uint8_t>& data, const std::vector<uint8_t>& packed) {
    Decoded d{};
    std::vector<uint32_t> storage(CRC_TABLE_STORAGE_BYTES / sizeof(uint32_t));
    crc32_make_table(storage.data());
    d.run_time_table_crc = ~crc32_update(0xFFFFFFFFu, data.data(), static_cast<uint32_t>(data.size()));
    crc32_forget_table();
    CrcAccumulator crc;
    crc.take(data.data(), static_cast<uint32_t>(data.size()));
    d.constant_table_crc = crc.finished();

    // Damaged data may reach back before the output, into what the window
    // held: every run starts with the same window, in a context of its own.
    const auto decoders = std::make_unique<DecodingContext>();
    Feed feed{packed, 0, {}};
    FeedIo io{feed};
    d.result = inflate_selected(*decoders, io);
    d.consumed = feed.pos;
    d.output = std::move(feed.output);
    return d;
}

class ImplementationSelection : public ::testing::Test {
protected:
    void TearDown() override {
        select_implementations(false);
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
    EXPECT_EQ(implementations.cpu.pclmul, detected.pclmul);
    EXPECT_EQ(implementations.cpu.sse41, detected.sse41);
    EXPECT_EQ(implementations.cpu.avx512f, detected.avx512f);
    EXPECT_EQ(implementations.cpu.vpclmul, detected.vpclmul);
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

// ---- The CRC update's implementations, each on its own ----

struct CrcImplementation {
    const char* name;
    CrcUpdateFunction update;
    bool runs_here;   // the processor has what it needs
};

std::vector<CrcImplementation> crc_implementations() {
    select_implementations(false);
    const CpuFeatures& cpu = implementations.cpu;
    std::vector<CrcImplementation> all = {{"portable", &crc32_update_portable, true}};
#if CODECS_X86_COPIES
    const bool clmul = cpu.pclmul && cpu.sse41;
    all.push_back({"pclmul", &crc32_update_pclmul, clmul});
    all.push_back({"vpclmul", &crc32_update_vpclmul, clmul && cpu.avx512f && cpu.vpclmul});
#endif
    (void)cpu;
    return all;
}

// The register after `count` bytes from `crc`, by zlib (which presets and
// complements).
uint32_t zlib_update(uint32_t crc, const uint8_t* bytes, size_t count) {
    return ~static_cast<uint32_t>(crc32(~crc & 0xFFFFFFFFul, bytes, static_cast<uInt>(count)));
}

TEST_F(ImplementationSelection, EveryCrcUpdateAgreesWithZlib) {
    // Lengths about the block sizes of the folding and the thresholds below
    // which the table code runs alone, at every offset from a 64-byte
    // boundary, from the preset register and from others.
    const size_t lengths[] = {0, 1, 15, 16, 17, 63, 64, 65, 79, 80, 127, 128, 255, 256, 257, 319, 320, 511, 1000, 4095,
                              65573};
    const uint32_t starts[] = {0xFFFFFFFFu, 0, 0x9E3779B9u};
    constexpr size_t ALIGN = 64;
    std::vector<uint8_t> storage(65573 + 2 * ALIGN);
    std::mt19937 rng(11);
    for (uint8_t& byte : storage) byte = static_cast<uint8_t>(rng());
    const uintptr_t address = reinterpret_cast<uintptr_t>(storage.data());
    const uint8_t* const aligned = storage.data() + ((ALIGN - address % ALIGN) % ALIGN);

    for (const CrcImplementation& implementation : crc_implementations()) {
        if (!implementation.runs_here) continue;
        SCOPED_TRACE(implementation.name);
        for (const size_t length : lengths) {
            for (size_t offset = 0; offset < ALIGN; ++offset) {
                const uint8_t* bytes = aligned + offset;
                for (const uint32_t start : starts) {
                    const uint32_t got = implementation.update(crc_table_constant.entries, start, bytes,
                                                               static_cast<uint32_t>(length));
                    ASSERT_EQ(got, zlib_update(start, bytes, length))
                        << "length " << length << ", offset " << offset << ", start " << std::hex << start;
                }
            }
        }
    }
}

TEST_F(ImplementationSelection, EveryCrcUpdateGivesTheCheckValue) {
    // The check value of the CRC-32: "123456789" gives 0xCBF43926; the same
    // digits a thousand times over are long enough for the folding.
    std::vector<uint8_t> digits;
    for (int i = 0; i < 1000; ++i) digits.insert(digits.end(), {'1', '2', '3', '4', '5', '6', '7', '8', '9'});
    const uint32_t long_crc = zlib_update(0xFFFFFFFFu, digits.data(), digits.size());
    for (const CrcImplementation& implementation : crc_implementations()) {
        if (!implementation.runs_here) continue;
        SCOPED_TRACE(implementation.name);
        EXPECT_EQ(~implementation.update(crc_table_constant.entries, 0xFFFFFFFFu, digits.data(), 9), 0xCBF43926u);
        EXPECT_EQ(implementation.update(crc_table_constant.entries, 0xFFFFFFFFu, digits.data(),
                                        static_cast<uint32_t>(digits.size())),
                  long_crc);
    }
    for (const bool force_portable : {true, false}) {
        select_implementations(force_portable);
        EXPECT_EQ(crc32_of(digits.data(), 9), 0xCBF43926u);
    }
}

TEST_F(ImplementationSelection, EveryCrcUpdateTakesARunInPieces) {
    // A member's data reach the CRC in pieces of any size, each starting
    // where the last one ended: the pieces give the CRC of the whole.
    std::vector<uint8_t> data(50000);
    std::mt19937 rng(5);
    for (uint8_t& byte : data) byte = static_cast<uint8_t>(rng());
    const uint32_t whole = zlib_update(0xFFFFFFFFu, data.data(), data.size());
    for (const CrcImplementation& implementation : crc_implementations()) {
        if (!implementation.runs_here) continue;
        SCOPED_TRACE(implementation.name);
        uint32_t crc = 0xFFFFFFFFu;
        for (size_t pos = 0; pos < data.size();) {
            const size_t piece = std::min<size_t>(data.size() - pos, rng() % 3000);
            crc = implementation.update(crc_table_constant.entries, crc, data.data() + pos, static_cast<uint32_t>(piece));
            pos += piece;
        }
        EXPECT_EQ(crc, whole);
    }
}

}  // namespace
