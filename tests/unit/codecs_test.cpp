// codecs_test.cpp -- CRC-32, the Huffman table builder and inflate.
//
// Inflate is checked against raw deflate streams made by zlib, and against
// small streams written bit by bit here for the cases zlib never produces.
// The test Io feeds a byte vector and can offer the decoder's fast path no
// span at all, the whole rest of the input, or spans that end at block
// boundaries like dexar's input buffer.

#define INFLATE_BMI2_COPY   // VectorIo gets the BMI2 copy of inflate (cpu.h)
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "codec_results.h"
#include "codecs/codecs.h"
#include "zlib_helpers.h"

namespace {

// ---- CRC-32 ----------------------------------------------------------------

class CrcTest : public ::testing::Test {
protected:
    void SetUp() override {
        storage_.assign(CRC_TABLE_STORAGE_BYTES / sizeof(uint32_t), 0);
        crc32_make_table(storage_.data());
    }
    void TearDown() override { crc32_forget_table(); }

    static uint32_t crc_of(const void* data, size_t n) {
        return ~crc32_update(0xFFFFFFFFu, static_cast<const uint8_t*>(data), static_cast<uint32_t>(n));
    }

    std::vector<uint32_t> storage_;
};

TEST_F(CrcTest, CheckValueOfDigitStringIsCbf43926) {
    EXPECT_EQ(crc_of("123456789", 9), 0xCBF43926u);
}

TEST_F(CrcTest, EmptyRunHasCrcZero) { EXPECT_EQ(crc_of("", 0), 0u); }

TEST_F(CrcTest, UpdateWithCountZeroReturnsRegisterUnchanged) {
    EXPECT_EQ(crc32_update(0x12345678u, reinterpret_cast<const uint8_t*>("x"), 0), 0x12345678u);
}

TEST_F(CrcTest, TableEntriesFollowFromTheGenerator) {
    EXPECT_EQ(crc_table[0], 0u);
    EXPECT_EQ(crc_table[1], 0x77073096u);
    EXPECT_EQ(crc_table[255], 0x2D02EF8Du);
}

TEST_F(CrcTest, RunTimeTableEqualsConstantTable) {
    for (size_t i = 0; i < CRC_TABLE_ENTRIES; ++i) ASSERT_EQ(crc_table[i], crc_table_constant.entries[i]) << i;
}

TEST_F(CrcTest, SlicedUpdateEqualsByteStepsAndZlibAtEveryLengthAndAlignment) {
    std::mt19937 rng(7);
    std::vector<uint8_t> data(4096 + 16);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    for (size_t offset = 0; offset < 9; ++offset) {
        for (size_t n : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{15}, size_t{16},
                         size_t{17}, size_t{63}, size_t{1000}, size_t{4095}}) {
            const uint8_t* p = data.data() + offset;
            uint32_t bytewise = 0xFFFFFFFFu;
            for (size_t i = 0; i < n; ++i) bytewise = crc32_byte(bytewise, p[i]);
            uint32_t sliced = crc32_update(0xFFFFFFFFu, p, static_cast<uint32_t>(n));
            ASSERT_EQ(sliced, bytewise) << "offset " << offset << " length " << n;
            ASSERT_EQ(~sliced, crc32(0, p, static_cast<uInt>(n))) << "offset " << offset << " length " << n;
        }
    }
}

TEST_F(CrcTest, UpdateOverSplitRunsEqualsUpdateOverWhole) {
    std::vector<uint8_t> data(100000);
    std::mt19937 rng(3);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    uint32_t whole = crc32_update(0xFFFFFFFFu, data.data(), static_cast<uint32_t>(data.size()));
    uint32_t split = crc32_update(0xFFFFFFFFu, data.data(), 33333);
    split = crc32_update(split, data.data() + 33333, static_cast<uint32_t>(data.size() - 33333));
    EXPECT_EQ(split, whole);
}

TEST(CrcAccumulator, FreshOrResetItGivesZeroAlsoAfterAnEmptyRun) {
    CrcAccumulator crc;
    EXPECT_EQ(crc.finished(), 0u);
    const uint8_t dummy = 0;
    crc.take(&dummy, 1);
    crc.reset();
    crc.take(&dummy, 0);
    EXPECT_EQ(crc.finished(), 0u);
}

TEST(CrcAccumulator, RunsOfFourAndFiveGiveTheCheckValue) {
    const auto* digits = reinterpret_cast<const uint8_t*>("123456789");
    CrcAccumulator crc;
    crc.take(digits, 4);
    crc.take(digits + 4, 5);
    EXPECT_EQ(crc.finished(), 0xCBF43926u);
    crc.take(digits, 0);
    EXPECT_EQ(crc.finished(), 0xCBF43926u);
    crc.reset();
    crc.take(digits, 9);
    EXPECT_EQ(crc.finished(), 0xCBF43926u);
}

TEST(CrcAccumulator, WorksWithoutATableInForce) {
    crc32_forget_table();
    CrcAccumulator crc;
    crc.take(reinterpret_cast<const uint8_t*>("123456789"), 9);
    EXPECT_EQ(crc.finished(), 0xCBF43926u);
}

// Two accumulators of two decodings, fed in turns, each give their own CRC.
TEST(CrcAccumulator, TwoAccumulatorsFedInTurnsKeepTheirOwnRegisters) {
    const auto* digits = reinterpret_cast<const uint8_t*>("123456789");
    const auto* letters = reinterpret_cast<const uint8_t*>("The quick brown fox jumps over the lazy dog");
    CrcAccumulator a, b;
    for (uint32_t i = 0; i < 43; ++i) {
        if (i < 9) a.take(digits + i, 1);
        b.take(letters + i, 1);
    }
    EXPECT_EQ(a.finished(), 0xCBF43926u);
    EXPECT_EQ(b.finished(), 0x414FA339u);
}

// ---- Huffman tables ------------------------------------------------------------

unsigned reverse_bits(unsigned code, int len) {
    unsigned r = 0;
    for (int i = 0; i < len; ++i) r |= ((code >> i) & 1u) << (len - 1 - i);
    return r;
}

// Canonical codes for the given lengths (RFC 1951, 3.2.2), MSB-first values.
std::vector<unsigned> canonical_codes(const std::vector<uint16_t>& lengths) {
    unsigned count[17] = {}, next[17] = {};
    for (uint16_t l : lengths) ++count[l];
    count[0] = 0;
    unsigned code = 0;
    for (int bits = 1; bits <= 16; ++bits) {
        code = (code + count[bits - 1]) << 1;
        next[bits] = code;
    }
    std::vector<unsigned> codes(lengths.size(), 0);
    for (size_t i = 0; i < lengths.size(); ++i)
        if (lengths[i] != 0) codes[i] = next[lengths[i]]++;
    return codes;
}

// Walks the table for a pattern of input bits (first bit in bit 0) and
// returns the code's entry, the bits of the code it took through *used
// (its extra bits not counted).
HuffEntry walk(const HuffEntry* table, unsigned root_bits, uint32_t pattern, unsigned* used) {
    HuffEntry e = table[pattern & ((1u << root_bits) - 1)];
    *used = 0;
    if (e.link()) {
        *used = e.drop();
        pattern >>= e.drop();
        e = table[e.value() + (pattern & ((1u << e.code_bits()) - 1))];
    }
    *used += e.code_bits();
    return e;
}

// A table built in an array of its own, checked for writes past the bound
// the array is sized by.
struct BuiltTable {
    std::vector<HuffEntry> entries;
    HuffResult result;
    unsigned root_bits;
    const HuffEntry* data() const { return entries.data(); }
};

BuiltTable build(const std::vector<uint16_t>& lengths, unsigned s, const uint16_t* base, const uint16_t* extra,
                 unsigned root_bits, unsigned longest = 16) {
    const unsigned n = static_cast<unsigned>(lengths.size());
    const uint32_t capacity = huff_table_entries(n, root_bits, longest);
    BuiltTable t{std::vector<HuffEntry>(capacity, HuffEntry{0xDEADBEEFu}), HuffResult::Complete, root_bits};
    t.result = build_huff_table(lengths.data(), n, s, base, extra, HuffTable{t.entries.data(), capacity}, root_bits);
    return t;
}

std::vector<uint16_t> fixed_literal_lengths() {
    std::vector<uint16_t> l(288);
    for (size_t i = 0; i < 288; ++i) l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    return l;
}

TEST(HuffTable, AllLengthsZeroMakeEveryPatternInvalid) {
    const BuiltTable t = build(std::vector<uint16_t>(19, 0), 19, nullptr, nullptr, 7);
    EXPECT_EQ(t.result, HuffResult::Complete);
    for (uint32_t i = 0; i < 128; ++i) ASSERT_TRUE(t.entries[i].invalid()) << i;
}

TEST(HuffTable, SingleCodeOfLengthOneIsCompleteAndOtherPatternIsInvalid) {
    std::vector<uint16_t> lengths(10, 0);
    lengths[5] = 1;
    const BuiltTable t = build(lengths, 10, nullptr, nullptr, 7);
    ASSERT_EQ(t.result, HuffResult::Complete);
    for (uint32_t i = 0; i < 128; i += 2) {
        ASSERT_TRUE(t.entries[i].literal());
        ASSERT_EQ(t.entries[i].value(), 5u);
        ASSERT_EQ(t.entries[i].drop(), 1u);
        ASSERT_TRUE(t.entries[i + 1].invalid());
    }
}

TEST(HuffTable, FixedDistanceCodeIsIncompleteWithPatterns30And31Invalid) {
    const BuiltTable t =
        build(std::vector<uint16_t>(30, 5), 0, inflate_detail::dist_base, inflate_detail::dist_extra, 8, 15);
    ASSERT_EQ(t.result, HuffResult::Incomplete);
    for (unsigned sym = 0; sym < 32; ++sym) {
        for (uint32_t high = 0; high < 8; ++high) {
            const HuffEntry e = t.entries[reverse_bits(sym, 5) | high << 5];
            if (sym >= 30) {
                ASSERT_TRUE(e.invalid()) << sym;
            } else {
                ASSERT_FALSE(e.exceptional()) << sym;
                ASSERT_EQ(e.code_bits(), 5u);
                ASSERT_EQ(e.extra_bits(), inflate_detail::dist_extra[sym]) << sym;
                ASSERT_EQ(e.value(), inflate_detail::dist_base[sym]) << sym;
            }
        }
    }
}

TEST(HuffTable, OversubscribedLengthsAndLengthsBeyondSixteenAreRefused) {
    EXPECT_EQ(build({1, 1, 1}, 3, nullptr, nullptr, 7).result, HuffResult::Oversubscribed);
    EXPECT_EQ(build({1, 17}, 2, nullptr, nullptr, 7).result, HuffResult::Oversubscribed);
}

TEST(HuffTable, FixedLiteralCodeAtSevenBitsTakesOneAndTwoBitSubTables) {
    const BuiltTable t = build(fixed_literal_lengths(), 257, inflate_detail::length_base,
                               inflate_detail::length_extra, 7, 9);
    ASSERT_EQ(t.result, HuffResult::Complete);
    int direct = 0, one_bit = 0, two_bit = 0;
    for (int i = 0; i < 128; ++i) {
        const HuffEntry e = t.entries[static_cast<size_t>(i)];
        if (!e.link()) ++direct;
        else if (e.code_bits() == 1) ++one_bit;
        else if (e.code_bits() == 2) ++two_bit;
    }
    EXPECT_EQ(direct, 24);    // the 7-bit codes of 256..279
    EXPECT_EQ(one_bit, 76);   // 152 codes of 8 bits, two per sub-table
    EXPECT_EQ(two_bit, 28);   // 112 codes of 9 bits, four per sub-table
}

// Every symbol's code, looked up in the built table, gives that symbol with
// the code's length and its extra bits, for codes of many shapes -- complete
// and incomplete, with codes far longer than the first level -- and every
// first-level width; every pattern no code uses is invalid.
TEST(HuffTable, EveryCodeDecodesToItsSymbolAtAnyRootWidth) {
    std::vector<std::vector<uint16_t>> shapes;
    shapes.push_back(fixed_literal_lengths());
    {   // a skewed complete code with lengths 1..16 and two of 16
        std::vector<uint16_t> l;
        for (uint16_t len = 1; len <= 16; ++len) l.push_back(len);
        l.push_back(16);
        shapes.push_back(l);
    }
    {   // a literal/length-like code: from all 9s (512 slots) for 286 symbols,
        // the unused slots are filled by shortening random codes; then the
        // end-of-block code is made long, as zlib makes it, which leaves the
        // code incomplete but decodable.
        std::vector<uint16_t> l(286, 0);
        std::mt19937 rng(11);
        for (auto& x : l) x = 9;
        int free_slots = 512 - 286;
        while (free_slots > 0) {
            unsigned i = static_cast<unsigned>(rng() % 286);
            int gain = 1 << (9 - l[i]);   // shortening by 1 doubles the slots used
            if (l[i] > 3 && gain <= free_slots) {
                --l[i];
                free_slots -= gain;
            }
        }
        l[256] = 12;
        shapes.push_back(l);
    }
    shapes.push_back({0, 0, 15, 0, 14});   // two long codes only
    shapes.push_back({3, 0, 5, 7, 7, 9});  // incomplete, in a sub-table or not
    for (size_t shape = 0; shape < shapes.size(); ++shape) {
        const std::vector<uint16_t>& lengths = shapes[shape];
        const std::vector<unsigned> codes = canonical_codes(lengths);
        const unsigned n = static_cast<unsigned>(lengths.size());
        // Extra bits for the symbols from 257 on, the others standing for
        // themselves.
        std::vector<uint16_t> base(n, 0), extra(n, 0);
        for (unsigned i = 0; i < n; ++i) {
            base[i] = static_cast<uint16_t>(1000 + i);
            extra[i] = static_cast<uint16_t>(i % 6);
        }
        const unsigned s = n > 257 ? 257 : n;
        for (unsigned root_bits = 1; root_bits <= 12; ++root_bits) {
            const BuiltTable t = build(lengths, s, base.data() + s, extra.data(), root_bits);
            ASSERT_TRUE(t.result == HuffResult::Complete || t.result == HuffResult::Incomplete)
                << "shape " << shape << ": " << result_name(t.result);
            for (unsigned sym = 0; sym < n; ++sym) {
                if (lengths[sym] == 0) continue;
                unsigned used;
                const HuffEntry e = walk(t.data(), root_bits, reverse_bits(codes[sym], lengths[sym]), &used);
                ASSERT_EQ(used, lengths[sym]) << "shape " << shape << " bits " << root_bits << " sym " << sym;
                if (sym < s) {
                    ASSERT_EQ(e.value(), sym) << "shape " << shape << " bits " << root_bits;
                    ASSERT_TRUE(sym < 256 ? e.literal() : e.end());
                    ASSERT_EQ(e.extra_bits(), 0u);
                } else {
                    ASSERT_EQ(e.value(), base[sym]) << "shape " << shape << " bits " << root_bits;
                    ASSERT_EQ(e.extra_bits(), extra[sym - s]);
                }
            }
            // The patterns of the longest length that find an invalid entry
            // are exactly those no code takes.
            unsigned longest = 0;
            uint32_t taken = 0;
            for (uint16_t l : lengths) longest = std::max<unsigned>(longest, l);
            for (uint16_t l : lengths)
                if (l != 0) taken += 1u << (longest - l);
            uint32_t invalid = 0;
            for (uint32_t pattern = 0; pattern < (1u << longest); ++pattern) {
                unsigned used;
                if (walk(t.data(), root_bits, pattern, &used).invalid()) ++invalid;
            }
            ASSERT_EQ(invalid, (1u << longest) - taken) << "shape " << shape << " bits " << root_bits;
        }
    }
}

// Codes built to need as many entries as they can -- long codes spread over
// as many first-level prefixes and length changes as the lengths allow,
// complete and incomplete -- stay inside huff_table_entries, as do random
// codes.
TEST(HuffTable, NoCodeNeedsMoreThanTheBoundItsArrayIsSizedBy) {
    std::mt19937 rng(5);
    auto check = [](const std::vector<uint16_t>& lengths, unsigned root_bits, unsigned longest) {
        const BuiltTable t = build(lengths, static_cast<unsigned>(lengths.size()), nullptr, nullptr, root_bits, longest);
        ASSERT_NE(t.result, HuffResult::OutOfMemory) << root_bits;
    };
    struct Format {
        unsigned symbols, root_bits, longest;
    };
    const Format formats[] = {{288, 11, 15}, {32, 8, 15}, {19, 7, 7}, {256, 11, 16}, {64, 8, 16}, {64, 9, 16}};
    for (const Format& f : formats) {
        for (int trial = 0; trial < 3000; ++trial) {
            // Lengths drawn towards the long end; a share of codes left
            // incomplete by dropping symbols.
            std::vector<uint16_t> lengths(f.symbols, 0);
            int64_t space = int64_t{1} << f.longest;   // code space left, in units of the longest code
            const unsigned shortest = std::min(f.longest, f.root_bits + 1 - static_cast<unsigned>(rng() % 3));
            for (unsigned i = 0; i < f.symbols && space > 0; ++i) {
                unsigned len = shortest + static_cast<unsigned>(rng() % (f.longest - shortest + 1));
                while (len <= f.longest && (int64_t{1} << (f.longest - len)) > space) ++len;
                if (len > f.longest) break;
                lengths[i] = static_cast<uint16_t>(len);
                space -= int64_t{1} << (f.longest - len);
            }
            std::shuffle(lengths.begin(), lengths.end(), rng);
            check(lengths, f.root_bits, f.longest);
            if (HasFatalFailure()) return;
        }
    }
}

// ---- Inflate -------------------------------------------------------------------

// What the test Io reads and what it has seen.
struct TestStream {
    std::vector<uint8_t> input;
    size_t pos = 0;
    // Spans: 0 offers none; otherwise a span ends at the next multiple of
    // span_block (SIZE_MAX: the whole rest of the input).
    size_t span_block = SIZE_MAX;
    std::vector<uint8_t> output;
    std::vector<uint32_t> flushes;
    bool notes = false;
};
TestStream stream;

// The decoding context of the inflate tests.
DecodingContext& decoders() {
    static const std::unique_ptr<DecodingContext> context = std::make_unique<DecodingContext>();
    return *context;
}
unsigned char* const window_bytes = decoders().output_window.bytes;

// The Io over a test stream.
struct VectorIo {
    TestStream& s;

    int next_byte() { return s.pos < s.input.size() ? s.input[s.pos++] : -1; }
    const unsigned char* input_span(uint32_t& count) {
        size_t left = s.input.size() - s.pos;
        size_t n = 0;
        if (s.span_block == SIZE_MAX) n = left;
        else if (s.span_block != 0) n = std::min(left, s.span_block - s.pos % s.span_block);
        count = static_cast<uint32_t>(n);
        return s.input.data() + s.pos;
    }
    void input_consume(uint32_t k) {
        uint32_t count;
        input_span(count);
        ASSERT_LE(k, count);
        s.pos += k;
    }
    void flush(const unsigned char* run, uint32_t count) {
        s.output.insert(s.output.end(), run, run + count);
        s.flushes.push_back(count);
    }
    bool show_tree_notes() const { return s.notes; }
    InflateResult inflate_bmi2(DecodingContext& context, InflateFormat format);
};
InflateResult VectorIo::inflate_bmi2(DecodingContext& context, InflateFormat format) {
    return bmi2_copy::inflate(context, *this, format);
}

// The portable inflate of the test stream in the tests' context.
InflateResult inflate_stream(InflateFormat format = InflateFormat::Deflate) {
    VectorIo io{stream};
    return inflate(decoders(), io, format);
}

constexpr size_t NO_SPAN = 0;
constexpr size_t BUFFER_SPANS = 2048;   // like dexar's input buffer
constexpr size_t ODD_SPANS = 13;        // many switches between the two paths
constexpr size_t WHOLE_SPAN = SIZE_MAX;
constexpr size_t SPAN_MODES[] = {NO_SPAN, ODD_SPANS, BUFFER_SPANS, WHOLE_SPAN};

// Decodes input with the portable inflate.  Where the processor has BMI2,
// the BMI2 copy decodes it first, from the same window, and must give the
// same result, output runs, consumption and window afterwards.
InflateResult run_inflate(const std::vector<uint8_t>& input, size_t span_block,
                          InflateFormat format = InflateFormat::Deflate) {
    const TestStream start = [&] {
        TestStream s;
        s.input = input;
        s.span_block = span_block;
        return s;
    }();
    if (!implementations.cpu.bmi2) {
        stream = start;
        return inflate_stream(format);
    }
    const OutputWindow window = decoders().output_window;
    stream = start;
    VectorIo io{stream};
    const InflateResult bmi2_result = io.inflate_bmi2(decoders(), format);
    const TestStream bmi2 = stream;
    const OutputWindow bmi2_window = decoders().output_window;
    decoders().output_window = window;

    stream = start;
    const InflateResult result = inflate_stream(format);
    EXPECT_EQ(bmi2_result, result) << "BMI2 copy";
    EXPECT_EQ(bmi2.flushes, stream.flushes) << "BMI2 copy";
    EXPECT_TRUE(bmi2.output == stream.output) << "BMI2 copy";
    EXPECT_EQ(bmi2.pos, stream.pos) << "BMI2 copy";
    EXPECT_EQ(std::memcmp(bmi2_window.bytes, window_bytes, OUTPUT_WINDOW_SIZE), 0) << "BMI2 copy";
    return result;
}

enum class Kind { Random, Text, Repetitive };

std::vector<uint8_t> make_data(Kind kind, size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> d;
    d.reserve(n);
    static const char* const words[] = {"the ", "window ", "of ", "deflate ", "holds ", "32768 ", "bytes",
                                        ", ", "and ", "a ", "match ", "copies ", "from ", "it.\n", "zip "};
    while (d.size() < n) {
        switch (kind) {
        case Kind::Random: d.push_back(static_cast<uint8_t>(rng())); break;
        case Kind::Text:
            for (const char* w = words[rng() % 15]; *w && d.size() < n; ++w) d.push_back(static_cast<uint8_t>(*w));
            break;
        case Kind::Repetitive: {
            // runs of one byte and short periodic patterns
            unsigned period = 1 + static_cast<unsigned>(rng() % 9), run = 1 + static_cast<unsigned>(rng() % 700);
            uint8_t pattern[9];
            for (auto& p : pattern) p = static_cast<uint8_t>(rng() % 4);
            for (unsigned i = 0; i < run && d.size() < n; ++i) d.push_back(pattern[i % period]);
            break;
        }
        }
    }
    return d;
}

class InflateTest : public ::testing::Test {
protected:
    void SetUp() override { decoders().inflate_state.reset(); }
    void TearDown() override { decoders().inflate_state.reset(); }
};

// Decodes zlib's stream (with a few trailing bytes after it) and checks the
// output, the run sizes handed to flush, and the exact consumption.
void expect_round_trip(const std::vector<uint8_t>& data, const std::vector<uint8_t>& packed, size_t span,
                       const std::string& what) {
    std::vector<uint8_t> input = packed;
    const uint8_t trailer[8] = {0xDE, 0xAD, 0xBE, 0xEF, 1, 2, 3, 4};
    input.insert(input.end(), trailer, trailer + 8);
    ASSERT_EQ(run_inflate(input, span), InflateResult::Ok) << what;
    ASSERT_EQ(stream.output.size(), data.size()) << what;
    ASSERT_TRUE(stream.output == data) << what;
    ASSERT_EQ(stream.pos, packed.size()) << what;
    ASSERT_FALSE(stream.flushes.empty()) << what;
    for (size_t i = 0; i + 1 < stream.flushes.size(); ++i) ASSERT_EQ(stream.flushes[i], 32768u) << what;
    ASSERT_LT(stream.flushes.back(), 32768u + 1) << what;
    ASSERT_EQ(stream.flushes.size(), data.size() / 32768 + 1) << what;
}

TEST_F(InflateTest, DecodesZlibStreamsOfAllLevelsStrategiesKindsAndSizes) {
    const int levels[] = {0, 1, 6, 9};
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    const size_t sizes[] = {0, 1, 32767, 32768, 32769, 65536, 200003};
    for (Kind kind : {Kind::Random, Kind::Text, Kind::Repetitive}) {
        for (size_t size : sizes) {
            std::vector<uint8_t> data = make_data(kind, size, static_cast<unsigned>(size));
            for (int level : levels) {
                for (int strategy : strategies) {
                    if (level == 0 && strategy != Z_DEFAULT_STRATEGY) continue;   // always stored
                    std::vector<uint8_t> packed = raw_deflate(data, level, strategy);
                    for (size_t span : SPAN_MODES) {
                        std::string what = "kind " + std::to_string(static_cast<int>(kind)) + " size " +
                                           std::to_string(size) + " level " + std::to_string(level) +
                                           " strategy " + std::to_string(strategy) + " span " +
                                           std::to_string(span);
                        expect_round_trip(data, packed, span, what);
                        if (HasFatalFailure()) return;
                    }
                }
            }
        }
    }
}

TEST_F(InflateTest, DecodesSeveralMegabytes) {
    for (Kind kind : {Kind::Random, Kind::Text, Kind::Repetitive}) {
        std::vector<uint8_t> data = make_data(kind, 3u << 20, 99);
        std::vector<uint8_t> packed = raw_deflate(data, 6, Z_DEFAULT_STRATEGY);
        for (size_t span : {BUFFER_SPANS, WHOLE_SPAN}) {
            expect_round_trip(data, packed, span, "kind " + std::to_string(static_cast<int>(kind)));
            if (HasFatalFailure()) return;
        }
    }
}

// ---- hand-made streams ----

// Writes deflate bits: fields least significant bit first, prefix codes
// first bit first.
class BitWriter {
public:
    void bits(uint32_t value, int n) {
        for (int i = 0; i < n; ++i) bit((value >> i) & 1u);
    }
    void code(unsigned code, int len) {
        for (int i = len - 1; i >= 0; --i) bit((code >> i) & 1u);
    }
    void align() {
        while (used_ != 0) bit(0);
    }
    void byte(uint8_t b) { bits(b, 8); }
    std::vector<uint8_t> done() {
        align();
        return out_;
    }

private:
    void bit(unsigned b) {
        if (used_ == 0) out_.push_back(0);
        out_.back() |= static_cast<uint8_t>(b << used_);
        used_ = (used_ + 1) & 7;
    }
    std::vector<uint8_t> out_;
    int used_ = 0;
};

// Fixed-code symbols.
void fixed_literal(BitWriter& w, unsigned sym) {
    if (sym < 144) w.code(0x30 + sym, 8);
    else if (sym < 256) w.code(0x190 + (sym - 144), 9);
    else if (sym < 280) w.code(sym - 256, 7);
    else w.code(0xC0 + (sym - 280), 8);
}
void fixed_distance(BitWriter& w, unsigned sym) { w.code(sym, 5); }

std::vector<uint8_t> as_bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A small stream followed by bytes that are not part of it, so that the
// fast path has a span to work on and decodes the stream itself.
std::vector<uint8_t> padded(std::vector<uint8_t> packed) {
    packed.insert(packed.end(), 32, 0x5A);
    return packed;
}

TEST_F(InflateTest, StoredBlockOfLengthZeroIsValidAndEmpty) {
    BitWriter w;
    w.bits(1, 1);
    w.bits(0, 2);
    w.align();
    w.bits(0, 16);
    w.bits(0xFFFF, 16);
    std::vector<uint8_t> input = w.done();
    for (size_t span : SPAN_MODES) {
        ASSERT_EQ(run_inflate(input, span), InflateResult::Ok);
        EXPECT_TRUE(stream.output.empty());
        EXPECT_EQ(stream.flushes, std::vector<uint32_t>{0});
        EXPECT_EQ(stream.pos, input.size());
    }
}

TEST_F(InflateTest, StoredLengthNotMatchingItsComplementIsInvalid) {
    BitWriter w;
    w.bits(1, 1);
    w.bits(0, 2);
    w.align();
    w.bits(5, 16);
    w.bits(0xFFFB, 16);   // complement of 4
    for (int i = 0; i < 5; ++i) w.byte('x');
    EXPECT_EQ(run_inflate(w.done(), WHOLE_SPAN), InflateResult::BadData);
}

TEST_F(InflateTest, StoredData70000BytesLeaveInRunsOf32768) {
    std::vector<uint8_t> data = make_data(Kind::Random, 70000, 5);
    BitWriter w;
    size_t done = 0;
    for (size_t len : {size_t{40000}, size_t{30000}}) {
        w.bits(done + len == data.size(), 1);
        w.bits(0, 2);
        w.align();
        w.bits(static_cast<uint32_t>(len), 16);
        w.bits(static_cast<uint32_t>(~len & 0xFFFF), 16);
        for (size_t i = 0; i < len; ++i) w.byte(data[done + i]);
        done += len;
    }
    std::vector<uint8_t> input = w.done();
    for (size_t span : SPAN_MODES) {
        ASSERT_EQ(run_inflate(input, span), InflateResult::Ok);
        EXPECT_TRUE(stream.output == data);
        EXPECT_EQ(stream.flushes, (std::vector<uint32_t>{32768, 32768, 4464}));
    }
}

TEST_F(InflateTest, BlockTypeThreeIsReported) {
    BitWriter w;
    w.bits(1, 1);
    w.bits(3, 2);
    EXPECT_EQ(run_inflate(w.done(), WHOLE_SPAN), InflateResult::ReservedOrOversubscribed);
}

TEST_F(InflateTest, TruncatedInputIsBadDataAtEveryCutPoint) {
    // A small stream with a dynamic, a fixed and a stored block.
    std::vector<uint8_t> data = make_data(Kind::Text, 3000, 1);
    z_stream z{};
    ASSERT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<uint8_t> packed(8000);
    z.next_out = packed.data();
    z.avail_out = static_cast<uInt>(packed.size());
    z.next_in = data.data();
    z.avail_in = 1500;
    ASSERT_EQ(deflate(&z, Z_FULL_FLUSH), Z_OK);   // dynamic block, then an empty stored one
    ASSERT_EQ(deflateParams(&z, 6, Z_FIXED), Z_OK);
    z.avail_in = 1500;
    ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    packed.resize(z.total_out);
    deflateEnd(&z);

    for (size_t span : SPAN_MODES) {
        ASSERT_EQ(run_inflate(packed, span), InflateResult::Ok);
        ASSERT_TRUE(stream.output == data);
        for (size_t cut = 0; cut < packed.size(); ++cut) {
            std::vector<uint8_t> part(packed.begin(), packed.begin() + static_cast<long>(cut));
            ASSERT_EQ(run_inflate(part, span), InflateResult::BadData) << "cut " << cut << " span " << span;
        }
    }
}

TEST_F(InflateTest, DistanceBeforeFirstOutputByteCopiesWhatTheWindowHolds) {
    // 'A', then a match at distance 5 reaching into what the window held
    // before the member: length 3 stays before the window's end, length 10
    // runs on from its start into the bytes just written.
    auto old = [](uint32_t i) { return static_cast<uint8_t>(i * 7); };
    const uint8_t A = 'A';
    struct Case {
        unsigned length_symbol;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {257, {A, old(32764), old(32765), old(32766)}},
        {264, {A, old(32764), old(32765), old(32766), old(32767), A, old(32764), old(32765), old(32766),
               old(32767), A}},
    };
    for (const Case& c : cases) {
        BitWriter w;
        w.bits(1, 1);
        w.bits(1, 2);
        fixed_literal(w, 'A');
        fixed_literal(w, c.length_symbol);
        fixed_distance(w, 4);   // distances 5..6, one extra bit
        w.bits(0, 1);           // distance 5
        fixed_literal(w, 256);
        std::vector<uint8_t> input = padded(w.done());
        for (size_t span : SPAN_MODES) {
            for (uint32_t i = 0; i < OUTPUT_WINDOW_SIZE; ++i) window_bytes[i] = old(i);
            ASSERT_EQ(run_inflate(input, span), InflateResult::Ok);
            EXPECT_EQ(stream.output, c.expected) << c.length_symbol << " span " << span;
        }
    }
}

TEST_F(InflateTest, DistanceOneLength258RepeatsTheLastByte) {
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    fixed_literal(w, 'z');
    fixed_literal(w, 285);   // length 258
    fixed_distance(w, 0);    // distance 1
    fixed_literal(w, 256);
    std::vector<uint8_t> input = padded(w.done());
    for (size_t span : SPAN_MODES) {
        ASSERT_EQ(run_inflate(input, span), InflateResult::Ok);
        EXPECT_EQ(stream.output, std::vector<uint8_t>(259, 'z'));
    }
}

TEST_F(InflateTest, LiteralLengthSymbols286And287AreInvalid) {
    for (unsigned sym : {286u, 287u}) {
        BitWriter w;
        w.bits(1, 1);
        w.bits(1, 2);
        fixed_literal(w, 'a');
        fixed_literal(w, sym);
        fixed_distance(w, 0);
        fixed_literal(w, 256);
        for (size_t span : SPAN_MODES) EXPECT_EQ(run_inflate(padded(w.done()), span), InflateResult::BadData) << sym;
    }
}

TEST_F(InflateTest, DistanceSymbols30And31AreInvalid) {
    for (unsigned sym : {30u, 31u}) {
        BitWriter w;
        w.bits(1, 1);
        w.bits(1, 2);
        fixed_literal(w, 'a');
        fixed_literal(w, 257);
        fixed_distance(w, sym);
        fixed_literal(w, 256);
        for (size_t span : SPAN_MODES) EXPECT_EQ(run_inflate(padded(w.done()), span), InflateResult::BadData) << sym;
    }
}

TEST_F(InflateTest, BytesAfterTheFinalBlockAreNotConsumed) {
    // The end-of-block code of the last block ends in the middle of a byte,
    // and lots of data follow -- with the fast path active, the decoder has
    // read ahead and must hand back exactly the bytes it did not use.
    std::vector<uint8_t> data = make_data(Kind::Text, 100000, 8);
    for (int level : {1, 6, 9}) {
        std::vector<uint8_t> packed = raw_deflate(data, level, Z_DEFAULT_STRATEGY);
        std::vector<uint8_t> input = packed;
        for (int i = 0; i < 64; ++i) input.push_back(static_cast<uint8_t>(0xA5 ^ i));
        for (size_t span : SPAN_MODES) {
            ASSERT_EQ(run_inflate(input, span), InflateResult::Ok);
            EXPECT_EQ(stream.pos, packed.size()) << "level " << level << " span " << span;
        }
    }
    // A fixed block with the end-of-block code as the very last bits.
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    for (char ch : std::string("hello, hello, hello")) fixed_literal(w, static_cast<unsigned char>(ch));
    fixed_literal(w, 256);
    std::vector<uint8_t> packed = w.done();
    std::vector<uint8_t> input = packed;
    input.insert(input.end(), 16, 0xFF);
    for (size_t span : SPAN_MODES) {
        ASSERT_EQ(run_inflate(input, span), InflateResult::Ok);
        EXPECT_EQ(stream.output, as_bytes("hello, hello, hello"));
        EXPECT_EQ(stream.pos, packed.size()) << span;
    }
}

// Damaged data decode to the same result and the same output runs whichever
// way the input is offered: the fast path decodes exactly what the careful
// path decodes, also on the way to a failure.
TEST_F(InflateTest, FastAndCarefulPathsAgreeOnDamagedStreams) {
    std::vector<uint8_t> data = make_data(Kind::Text, 40000, 4);
    std::vector<uint8_t> noise = make_data(Kind::Random, 6000, 4);
    data.insert(data.begin() + 20000, noise.begin(), noise.end());
    const std::vector<uint8_t> packed = raw_deflate(data, 6, Z_DEFAULT_STRATEGY);
    std::mt19937 rng(12345);
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<uint8_t> damaged = packed;
        for (int flips = 1 + static_cast<int>(rng() % 3); flips > 0; --flips)
            damaged[rng() % damaged.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        // Damage makes distances reach before the first byte, into what the
        // window held: give every run the same window to start with.
        std::memset(window_bytes, 0x33, OUTPUT_WINDOW_SIZE);
        const InflateResult careful = run_inflate(damaged, NO_SPAN);
        const std::vector<uint32_t> careful_flushes = stream.flushes;
        const std::vector<uint8_t> careful_output = stream.output;
        const size_t careful_pos = stream.pos;
        for (size_t span : {ODD_SPANS, BUFFER_SPANS, WHOLE_SPAN}) {
            std::memset(window_bytes, 0x33, OUTPUT_WINDOW_SIZE);
            ASSERT_EQ(run_inflate(damaged, span), careful) << "trial " << trial << " span " << span;
            ASSERT_EQ(stream.flushes, careful_flushes) << "trial " << trial << " span " << span;
            ASSERT_TRUE(stream.output == careful_output) << "trial " << trial << " span " << span;
            if (careful == InflateResult::Ok) {
                ASSERT_EQ(stream.pos, careful_pos) << "trial " << trial << " span " << span;
            }
        }
    }
}

TEST_F(InflateTest, FixedTablesAreBuiltOnceAndReleasedByRelease) {
    std::vector<uint8_t> data = as_bytes("fixed fixed fixed");
    std::vector<uint8_t> packed = raw_deflate(data, 6, Z_FIXED);
    ASSERT_EQ(run_inflate(packed, WHOLE_SPAN), InflateResult::Ok);
    Inflater& state = decoders().inflate_state;
    EXPECT_TRUE(state.fixed_built[0]);
    EXPECT_FALSE(state.fixed_built[1]);
    release_fixed_tables(state);
    EXPECT_FALSE(state.fixed_built[0]);
    // The next fixed block builds them again.
    ASSERT_EQ(run_inflate(packed, WHOLE_SPAN), InflateResult::Ok);
    EXPECT_EQ(stream.output, data);
    EXPECT_TRUE(state.fixed_built[0]);
}

// copy_run gives what an ascending byte-by-byte copy gives, for sources
// before the destination (periods of 1 to 7 bytes and longer) and after it
// (a distance that wraps to the window's far end), and writes nothing past
// its n bytes: those are history that later matches copy from.
TEST(CopyRun, EqualsAnAscendingByteCopyAndWritesOnlyItsBytes) {
    for (int gap = -40; gap <= 40; ++gap) {
        for (uint32_t n = 0; n <= 70; ++n) {
            unsigned char area[256], expected[256];
            for (int i = 0; i < 256; ++i) area[i] = static_cast<unsigned char>(i * 13 + 5);
            std::memcpy(expected, area, sizeof area);
            const int dst = 100, src = dst - gap;
            for (uint32_t i = 0; i < n; ++i) expected[dst + i] = expected[src + static_cast<int>(i)];
            inflate_detail::copy_run(area + dst, area + src, n);
            ASSERT_EQ(std::memcmp(area, expected, sizeof area), 0) << "gap " << gap << " n " << n;
        }
    }
}

// ---- dynamic blocks written here ----

// One code-length symbol with its extra bits.
struct ClSymbol {
    unsigned sym, extra;
};

// The header of a dynamic block: the code-length code's 19 lengths (in
// symbol order; all 19 are sent), the code-length symbols that give the
// literal/length and distance lengths, and the two counts.
struct DynamicBlock {
    std::vector<uint16_t> cl_lengths;
    std::vector<ClSymbol> cl_symbols;
    unsigned hlit, hdist;
};

void write_dynamic_header(BitWriter& w, const DynamicBlock& b, bool last) {
    w.bits(last, 1);
    w.bits(2, 2);
    w.bits(b.hlit - 257, 5);
    w.bits(b.hdist - 1, 5);
    w.bits(19 - 4, 4);
    for (uint8_t sym : inflate_detail::code_length_order) w.bits(b.cl_lengths[sym], 3);
    std::vector<unsigned> codes = canonical_codes(b.cl_lengths);
    for (ClSymbol s : b.cl_symbols) {
        w.code(codes[s.sym], b.cl_lengths[s.sym]);
        if (s.sym == 16) w.bits(s.extra, 2);
        if (s.sym == 17) w.bits(s.extra, 3);
        if (s.sym == 18) w.bits(s.extra, 7);
    }
}

// A complete code-length code: 0..12 with 4 bits, 13..18 with 5 bits.
std::vector<uint16_t> general_cl_lengths() {
    std::vector<uint16_t> l(19);
    for (size_t i = 0; i < 19; ++i) l[i] = i <= 12 ? 4 : 5;   // 13/16 + 6/32 = 1
    return l;
}

// Code-length symbols that give the lengths one by one.
std::vector<ClSymbol> plain_symbols(const std::vector<uint16_t>& lengths) {
    std::vector<ClSymbol> s;
    for (uint16_t l : lengths) s.push_back({l, 0});
    return s;
}

// A complete literal/length code: 0..253 with 8 bits, 254..257 with 9 bits.
std::vector<uint16_t> simple_lit_lengths(unsigned hlit) {
    std::vector<uint16_t> l(hlit, 0);
    for (size_t i = 0; i < 254; ++i) l[i] = 8;
    l[254] = l[255] = l[256] = l[257] = 9;
    return l;
}

void write_literals(BitWriter& w, const std::vector<uint16_t>& lit_lengths, const std::string& text) {
    std::vector<unsigned> codes = canonical_codes(lit_lengths);
    for (char c : text) {
        const auto ch = static_cast<unsigned char>(c);
        w.code(codes[ch], lit_lengths[ch]);
    }
    w.code(codes[256], lit_lengths[256]);
}

TEST_F(InflateTest, DynamicBlockWith288And32CodesIsAccepted) {
    std::vector<uint16_t> lit = simple_lit_lengths(288);
    // 286 and 287 get lengths, taken from the 9-bit codes of 254/255: still complete.
    lit[255] = 0;
    lit[286] = 10;
    lit[287] = 10;
    std::vector<uint16_t> dist(32, 5);   // all 32 distance symbols, 30 and 31 included
    std::vector<uint16_t> all = lit;
    all.insert(all.end(), dist.begin(), dist.end());
    DynamicBlock b{general_cl_lengths(), plain_symbols(all), 288, 32};
    BitWriter w;
    write_dynamic_header(w, b, true);
    write_literals(w, lit, "dynamic");
    for (size_t span : SPAN_MODES) {
        ASSERT_EQ(run_inflate(w.done(), span), InflateResult::Ok);
        EXPECT_EQ(stream.output, as_bytes("dynamic"));
    }
}

TEST_F(InflateTest, RepeatOfPreviousLengthAsFirstSymbolRepeatsZero) {
    // Symbols 0..2 get no code through a leading "repeat previous" (16);
    // 3..5 get 7 bits instead of 8 so that the code stays complete.
    std::vector<uint16_t> lit = simple_lit_lengths(258);
    lit[0] = lit[1] = lit[2] = 0;
    lit[3] = lit[4] = lit[5] = 7;
    std::vector<ClSymbol> syms = {{16, 0}};
    for (size_t i = 3; i < lit.size(); ++i) syms.push_back({lit[i], 0});
    syms.push_back({1, 0});   // one distance code of length 1
    DynamicBlock b{general_cl_lengths(), syms, 258, 1};
    BitWriter w;
    write_dynamic_header(w, b, true);
    write_literals(w, lit, "xyz");
    for (size_t span : SPAN_MODES) {
        ASSERT_EQ(run_inflate(w.done(), span), InflateResult::Ok);
        EXPECT_EQ(stream.output, as_bytes("xyz"));
    }
}

TEST_F(InflateTest, RepeatEndingAtLastLengthIsValidAndOneBeyondIsInvalid) {
    std::vector<uint16_t> lit = simple_lit_lengths(258);
    for (unsigned over : {0u, 1u}) {
        // Six distance lengths: a 1, then 5 zeros by symbol 17 (3 + 2), or
        // 6 zeros, one past the end.
        std::vector<ClSymbol> syms = plain_symbols(lit);
        syms.push_back({1, 0});
        syms.push_back({17, 2 + over});
        DynamicBlock b{general_cl_lengths(), syms, 258, 6};
        BitWriter w;
        write_dynamic_header(w, b, true);
        write_literals(w, lit, "ok");
        EXPECT_EQ(run_inflate(w.done(), WHOLE_SPAN), over ? InflateResult::BadData : InflateResult::Ok) << over;
        if (!over) {
            EXPECT_EQ(stream.output, as_bytes("ok"));
        }
    }
}

// A one-bit distance code in a three-bit distance table, then a one-bit
// end-of-block code as the last bits of the data: a decoder that fetched a
// whole table's worth of bits for every lookup would need a byte past the
// end here.  Lookups take only the bits of the code found, so the data
// decode whatever comes after them (nothing, or the next record).
TEST_F(InflateTest, ShortCodeInLongerTableRightBeforeTheEndNeedsNoFurtherByte) {
    std::vector<uint16_t> lit(258, 0);
    lit['a'] = 2;
    lit[256] = 1;
    lit[257] = 2;
    const std::vector<uint16_t> dist = {1, 3, 3, 3, 3};
    std::vector<uint16_t> all = lit;
    all.insert(all.end(), dist.begin(), dist.end());
    DynamicBlock b{general_cl_lengths(), plain_symbols(all), 258, 5};
    std::vector<unsigned> lit_codes = canonical_codes(lit);
    std::vector<unsigned> dist_codes = canonical_codes(dist);
    for (int extra_literals = 0; extra_literals < 8; ++extra_literals) {
        BitWriter w;
        write_dynamic_header(w, b, true);
        for (int i = 0; i <= extra_literals; ++i) w.code(lit_codes['a'], 2);
        w.code(lit_codes[257], 2);    // length 3
        w.code(dist_codes[0], 1);     // distance 1
        w.code(lit_codes[256], 1);
        const std::vector<uint8_t> packed = w.done();
        std::vector<uint8_t> with_trailer = packed;
        with_trailer.insert(with_trailer.end(), {0x1F, 0x8B});
        const std::vector<uint8_t>* inputs[] = {&packed, &with_trailer};
        for (const std::vector<uint8_t>* input : inputs) {
            for (size_t span : SPAN_MODES) {
                ASSERT_EQ(run_inflate(*input, span), InflateResult::Ok) << extra_literals << " span " << span;
                EXPECT_EQ(stream.output, std::vector<uint8_t>(static_cast<size_t>(extra_literals) + 4, 'a'));
                EXPECT_EQ(stream.pos, packed.size()) << extra_literals << " span " << span;
            }
        }
    }
}

TEST_F(InflateTest, IncompleteDistanceCodePrintsNoteOnlyWhenAskedAndStillDecodes) {
    std::vector<uint16_t> lit = simple_lit_lengths(258);
    std::vector<uint16_t> all = lit;
    all.push_back(2);   // two distance codes of length 2: half the space unused
    all.push_back(2);
    DynamicBlock b{general_cl_lengths(), plain_symbols(all), 258, 2};
    BitWriter w;
    write_dynamic_header(w, b, true);
    write_literals(w, lit, "dist");
    std::vector<uint8_t> input = w.done();
    for (bool notes : {true, false}) {
        testing::internal::CaptureStderr();
        stream = TestStream{};
        stream.input = input;
        stream.notes = notes;
        const InflateResult result = inflate_stream();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, InflateResult::Ok);
        EXPECT_EQ(stream.output, as_bytes("dist"));
        EXPECT_EQ(err, notes ? "(incomplete d-tree)  " : "");
    }
}

TEST_F(InflateTest, IncompleteLiteralCodeIsInvalidWithNote) {
    std::vector<uint16_t> lit(258, 0);
    for (size_t i = 0; i < 254; ++i) lit[i] = 8;
    lit[256] = 9;   // 254/256 + 1/512: incomplete
    std::vector<uint16_t> all = lit;
    all.push_back(1);
    DynamicBlock b{general_cl_lengths(), plain_symbols(all), 258, 1};
    BitWriter w;
    write_dynamic_header(w, b, true);
    write_literals(w, lit, "l");
    std::vector<uint8_t> input = w.done();
    testing::internal::CaptureStderr();
    stream = TestStream{};
    stream.input = input;
    stream.notes = true;
    EXPECT_EQ(inflate_stream(), InflateResult::BadData);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "(incomplete l-tree)  ");
}

// Lengths that over-subscribe a code build nothing; an incomplete
// code-length code is invalid data.  Whatever was built for the block
// is released on the way out.
TEST_F(InflateTest, OverSubscribedCodesAndIncompleteCodeLengthCodeEndTheBlock) {
    const std::vector<uint16_t> lit = simple_lit_lengths(258);
    std::vector<uint16_t> cl_incomplete = general_cl_lengths();
    cl_incomplete[18] = 0;   // 13/16 + 5/32 of the patterns in use
    struct Row {
        const char* what;
        std::vector<uint16_t> cl, lit, dist;
        InflateResult result;
    };
    constexpr InflateResult OVERSUBSCRIBED = InflateResult::ReservedOrOversubscribed;
    const Row rows[] = {
        {"code-length code over-subscribed", std::vector<uint16_t>(19, 1), lit, {1}, OVERSUBSCRIBED},
        {"code-length code incomplete", cl_incomplete, lit, {1}, InflateResult::BadData},
        {"literal/length code over-subscribed", general_cl_lengths(), std::vector<uint16_t>(258, 8), {1},
         OVERSUBSCRIBED},
        {"distance code over-subscribed", general_cl_lengths(), lit, {1, 1, 1}, OVERSUBSCRIBED},
    };
    for (const Row& row : rows) {
        std::vector<uint16_t> all = row.lit;
        all.insert(all.end(), row.dist.begin(), row.dist.end());
        DynamicBlock b{row.cl, plain_symbols(all), static_cast<unsigned>(row.lit.size()),
                       static_cast<unsigned>(row.dist.size())};
        BitWriter w;
        write_dynamic_header(w, b, true);
        write_literals(w, row.lit, "x");
        for (size_t span : SPAN_MODES) EXPECT_EQ(run_inflate(w.done(), span), row.result) << row.what;
    }
}

TEST_F(InflateTest, LengthCodeWithoutDistanceCodeIsInvalid) {
    std::vector<uint16_t> lit = simple_lit_lengths(258);
    std::vector<uint16_t> all = lit;
    all.push_back(0);   // no distance codes at all
    DynamicBlock b{general_cl_lengths(), plain_symbols(all), 258, 1};
    std::vector<unsigned> codes = canonical_codes(lit);
    for (size_t span : SPAN_MODES) {
        BitWriter w;
        write_dynamic_header(w, b, true);
        w.code(codes['q'], lit['q']);
        w.code(codes[257], lit[257]);   // a match: needs a distance
        for (int i = 0; i < 20; ++i) w.code(codes['q'], lit['q']);
        w.code(codes[256], lit[256]);
        EXPECT_EQ(run_inflate(w.done(), span), InflateResult::BadData);
    }
}

TEST_F(InflateTest, CodeLengthCodeWithoutCodesIsInvalid) {
    BitWriter w;
    w.bits(1, 1);
    w.bits(2, 2);
    w.bits(0, 5);
    w.bits(0, 5);
    w.bits(0, 4);
    w.bits(0, 12);   // four code-length lengths, all 0
    for (int i = 0; i < 40; ++i) w.byte(0);
    EXPECT_EQ(run_inflate(w.done(), WHOLE_SPAN), InflateResult::BadData);
}

// copy_match gives what an ascending byte-by-byte copy gives for its n
// bytes, for every distance up to past the word size, and writes nothing
// before the destination nor further than INFLATE_MATCH_OVERRUN bytes past
// its end.
TEST(CopyMatch, EqualsAnAscendingByteCopyAndStaysWithinItsOverrun) {
    for (uint32_t distance = 1; distance <= 40; ++distance) {
        for (uint32_t n = 3; n <= 300; ++n) {
            unsigned char area[1024], expected[1024];
            for (int i = 0; i < 1024; ++i) area[i] = static_cast<unsigned char>(i * 13 + 5);
            std::memcpy(expected, area, sizeof area);
            const uint32_t dst = 100;
            for (uint32_t i = 0; i < n; ++i) expected[dst + i] = expected[dst - distance + i];
            inflate_detail::copy_match(area + dst, area + dst - distance, n);
            ASSERT_EQ(std::memcmp(area, expected, dst + n), 0) << "distance " << distance << " n " << n;
            const uint32_t after = dst + n + INFLATE_MATCH_OVERRUN;
            ASSERT_EQ(std::memcmp(area + after, expected + after, sizeof area - after), 0)
                << "distance " << distance << " n " << n;
        }
    }
}

// ---- both formats, written from a list of literals and matches ----

// A literal (length 0) or a match.
struct Op {
    uint32_t length;
    uint32_t distance;
    uint8_t literal;
};

// The symbol and extra bits of a value in a format's base and extra tables.
struct Coded {
    unsigned symbol, extra_bits;
    uint32_t extra;
};
Coded code_value(uint32_t value, const uint16_t* base, const uint16_t* extra, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        if (extra[i] == HUFF_EXTRA_INVALID) continue;
        if (value >= base[i] && value - base[i] < (1u << extra[i])) return {i, extra[i], value - base[i]};
    }
    ADD_FAILURE() << "no code for " << value;
    return {0, 0, 0};
}

// The ops as fixed-code blocks of at most ops_per_block ops each.
std::vector<uint8_t> encode_fixed(const std::vector<Op>& ops, InflateFormat format, size_t ops_per_block) {
    const bool d64 = format == InflateFormat::Deflate64;
    const inflate_detail::FormatTraits& f = d64 ? inflate_detail::DEFLATE64 : inflate_detail::DEFLATE;
    const uint16_t* lbase = f.lengths_base;
    const uint16_t* lextra = f.lengths_extra;
    const uint16_t* dbase = f.distances_base;
    const uint16_t* dextra = f.distances_extra;
    BitWriter w;
    for (size_t first = 0; first < ops.size() || first == 0; first += ops_per_block) {
        const size_t last = std::min(ops.size(), first + ops_per_block);
        w.bits(last == ops.size(), 1);
        w.bits(1, 2);
        for (size_t i = first; i < last; ++i) {
            const Op& op = ops[i];
            if (op.length == 0) {
                fixed_literal(w, op.literal);
                continue;
            }
            const Coded l = code_value(op.length, lbase, lextra, 29);
            fixed_literal(w, 257 + l.symbol);
            w.bits(l.extra, static_cast<int>(l.extra_bits));
            const Coded d = code_value(op.distance, dbase, dextra, 32);
            fixed_distance(w, d.symbol);
            w.bits(d.extra, static_cast<int>(d.extra_bits));
        }
        fixed_literal(w, 256);
        if (last == ops.size()) break;
    }
    return w.done();
}

// What the ops decode to, a distance before the first byte reading the
// window as it stands (the byte before the first is window[32767]).
std::vector<uint8_t> apply_ops(const std::vector<Op>& ops, const std::vector<uint8_t>& window) {
    std::vector<uint8_t> out;
    for (const Op& op : ops) {
        if (op.length == 0) {
            out.push_back(op.literal);
            continue;
        }
        for (uint32_t k = 0; k < op.length; ++k) {
            const int64_t from = static_cast<int64_t>(out.size()) - op.distance;
            out.push_back(from >= 0 ? out[static_cast<size_t>(from)] : window[static_cast<size_t>(from & 32767)]);
        }
    }
    return out;
}

// Random ops: text-like literals, and matches of every length and distance
// the format has, some reaching before the first byte.
std::vector<Op> random_ops(std::mt19937& rng, InflateFormat format, size_t output_bytes) {
    const bool d64 = format == InflateFormat::Deflate64;
    const uint32_t window = d64 ? 65536 : 32768, longest = d64 ? 65538 : 258;
    std::vector<Op> ops;
    size_t produced = 0;
    while (produced < output_bytes) {
        const auto kind = static_cast<unsigned>(rng() % 10);
        if (kind < 4) {
            ops.push_back({0, 0, static_cast<uint8_t>("abcdefgh \n"[rng() % 10])});
            ++produced;
            continue;
        }
        const auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
        const uint32_t length = kind < 8 ? 3 + pick(30) : 3 + pick(longest - 2);
        uint32_t distance = kind == 9 ? 1 + pick(window) : 1 + pick(std::min<uint32_t>(window, 40000));
        if (rng() % 50 == 0) distance = window;
        ops.push_back({length, distance, 0});
        produced += length;
    }
    return ops;
}

// Streams of both formats decode to what their ops say, in runs of 32768,
// whichever way the input is offered, through the history's moves (several
// times its span of output), with distances before the first byte finding
// the window as it stood; afterwards the window holds the member's last
// bytes at their positions modulo 32768.
TEST_F(InflateTest, BothFormatsDecodeEveryLengthAndDistanceAcrossTheHistorysMoves) {
    std::mt19937 rng(2024);
    for (InflateFormat format : {InflateFormat::Deflate, InflateFormat::Deflate64}) {
        for (size_t size : {size_t{100}, size_t{40000}, size_t{3} * INFLATE_HISTORY_SPAN}) {
            const std::vector<Op> ops = random_ops(rng, format, size);
            const std::vector<uint8_t> input = padded(encode_fixed(ops, format, 5000));
            std::vector<uint8_t> old(OUTPUT_WINDOW_SIZE);
            for (auto& b : old) b = static_cast<uint8_t>(rng());
            const std::vector<uint8_t> expected = apply_ops(ops, old);
            for (size_t span : SPAN_MODES) {
                std::memcpy(window_bytes, old.data(), OUTPUT_WINDOW_SIZE);
                ASSERT_EQ(run_inflate(input, span, format), InflateResult::Ok) << size << " span " << span;
                ASSERT_TRUE(stream.output == expected) << size << " span " << span;
                ASSERT_EQ(stream.flushes.size(), expected.size() / 32768 + 1);
                for (size_t i = 0; i + 1 < stream.flushes.size(); ++i) ASSERT_EQ(stream.flushes[i], 32768u);
                std::vector<uint8_t> window = old;
                for (size_t p = expected.size() > 32768 ? expected.size() - 32768 : 0; p < expected.size(); ++p)
                    window[p & 32767] = expected[p];
                ASSERT_EQ(std::memcmp(window_bytes, window.data(), OUTPUT_WINDOW_SIZE), 0) << size << " span " << span;
            }
        }
    }
}

// The longest matches, one after the other, through several moves of the
// history, after prefixes that put them at ever other places before its
// span's end: whichever path writes a match where the other stopped, past
// the span, the history has room for it.
TEST_F(InflateTest, TheLongestMatchesOneAfterAnotherFitTheHistory) {
    for (InflateFormat format : {InflateFormat::Deflate, InflateFormat::Deflate64}) {
        const uint32_t longest = format == InflateFormat::Deflate64 ? 65538 : 258;
        for (uint32_t prefix : {0u, 70000u, 100000u, 130000u, 200000u}) {
            std::vector<Op> ops = {{0, 0, 'L'}};
            for (uint32_t left = prefix; left != 0;) {
                const uint32_t length = std::min(left < 3 ? 3 : left, longest);
                ops.push_back({length, 1, 0});
                left -= std::min(left, length);
            }
            size_t expected = 1;
            for (const Op& op : ops) expected += op.length;
            const size_t matches = 3 * INFLATE_HISTORY_SPAN / longest;
            for (size_t i = 0; i < matches; ++i) ops.push_back({longest, 1, 0});
            expected += matches * longest;
            const std::vector<uint8_t> input = padded(encode_fixed(ops, format, ops.size()));
            for (size_t span : SPAN_MODES) {
                ASSERT_EQ(run_inflate(input, span, format), InflateResult::Ok) << prefix << " span " << span;
                ASSERT_EQ(stream.output.size(), expected) << prefix << " span " << span;
                ASSERT_TRUE(std::all_of(stream.output.begin(), stream.output.end(), [](uint8_t b) { return b == 'L'; }));
            }
        }
    }
}

// Deflate64's own codes: length symbol 285 with 16 extra bits, and the
// distance symbols 30 and 31, which deflate refuses.
TEST_F(InflateTest, Deflate64TakesLengthsTo65538AndDistancesTo65536) {
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    fixed_literal(w, 'A');
    fixed_literal(w, 285);
    w.bits(65535, 16);      // length 3 + 65535
    fixed_distance(w, 0);   // distance 1
    fixed_literal(w, 'B');
    fixed_literal(w, 257);  // length 3
    fixed_distance(w, 31);
    w.bits(16383, 14);      // distance 49153 + 16383 = 65536
    fixed_literal(w, 256);
    const std::vector<uint8_t> input = padded(w.done());
    for (size_t span : SPAN_MODES) {
        ASSERT_EQ(run_inflate(input, span, InflateFormat::Deflate64), InflateResult::Ok) << span;
        std::vector<uint8_t> expected(65539, 'A');
        expected.push_back('B');
        expected.insert(expected.end(), {'A', 'A', 'A'});   // from 65536 back: the 5th byte
        EXPECT_TRUE(stream.output == expected) << span;
        EXPECT_EQ(run_inflate(input, span, InflateFormat::Deflate), InflateResult::BadData) << span;
    }
}

// A member that fails leaves in the window what it decoded before the
// failure, as one that ends does.
TEST_F(InflateTest, AFailedMemberLeavesWhatItDecodedInTheWindow) {
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    for (char ch : std::string("seven b")) fixed_literal(w, static_cast<unsigned char>(ch));
    fixed_literal(w, 286);   // invalid
    const std::vector<uint8_t> input = padded(w.done());
    for (size_t span : SPAN_MODES) {
        std::memset(window_bytes, '.', OUTPUT_WINDOW_SIZE);
        ASSERT_EQ(run_inflate(input, span), InflateResult::BadData);
        EXPECT_TRUE(stream.output.empty());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(window_bytes), 9), "seven b..");
    }
}

// ---- two decoding contexts at once -------------------------------------------

// Whose turn it is of two decodings that take turns, each on a thread of its
// own: exactly one runs at a time, so the order of their steps is fixed.
class Turns {
public:
    void wait_for(int who) {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [&] { return turn_ == who; });
    }
    // Hands the turn to the other decoding and waits for it to come back;
    // once the other has finished, the turn stays.
    void hand_over(int who) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (finished_[1 - who]) return;
        turn_ = 1 - who;
        ready_.notify_all();
        ready_.wait(lock, [&] { return turn_ == who; });
    }
    void finish(int who) {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_[who] = true;
        turn_ = 1 - who;
        ready_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    int turn_ = 0;
    bool finished_[2] = {false, false};
};

// An input handed over `step` bytes at a time: when the decoder has taken
// every byte handed so far and asks for more, the other decoding has its
// turn first.
struct TurnTakingIo {
    TurnTakingIo(const std::vector<uint8_t>& whole, size_t bytes_per_turn, Turns* turn_record, int decoding)
        : input(whole), step(bytes_per_turn), turns(turn_record), who(decoding) {}
    // The whole input handed over at once: no turns.
    explicit TurnTakingIo(const std::vector<uint8_t>& whole)
        : input(whole), step(whole.size()), turns(nullptr), who(0), handed(whole.size()) {}

    const std::vector<uint8_t>& input;
    size_t step;
    Turns* turns;
    int who;
    size_t pos = 0;
    size_t handed = 0;
    std::vector<uint8_t> output;

    int next_byte() {
        if (pos == handed && handed < input.size()) {
            turns->hand_over(who);
            handed = std::min(input.size(), handed + step);
        }
        return pos < handed ? input[pos++] : -1;
    }
    const unsigned char* input_span(uint32_t& count) {
        count = static_cast<uint32_t>(handed - pos);
        return input.data() + pos;
    }
    void input_consume(uint32_t k) { pos += k; }
    void flush(const unsigned char* run, uint32_t count) { output.insert(output.end(), run, run + count); }
    bool show_tree_notes() const { return false; }
    InflateResult inflate_bmi2(DecodingContext& context, InflateFormat format);
};
InflateResult TurnTakingIo::inflate_bmi2(DecodingContext& context, InflateFormat format) {
    return bmi2_copy::inflate(context, *this, format);
}

// Two contexts decode two streams at once, handed a few bytes each in turn
// (the careful path), and handed longer stretches (the fast path between the
// turns): each decodes its own stream, consumes exactly its deflate data and
// leaves its own last bytes in its own window -- in both copies of inflate.
TEST(TwoContexts, DecodeTwoStreamsHandedOverInTurns) {
    const std::vector<uint8_t> data[2] = {make_data(Kind::Text, 70000, 1), make_data(Kind::Repetitive, 60000, 2)};
    const std::vector<uint8_t> packed[2] = {raw_deflate(data[0], 9), raw_deflate(data[1], 1, Z_HUFFMAN_ONLY)};
    for (bool bmi2 : {false, true}) {
        select_implementations(!bmi2);
        for (size_t step : {size_t{3}, size_t{7}, size_t{1000}}) {
            Turns turns;
            std::unique_ptr<DecodingContext> contexts[2] = {std::make_unique<DecodingContext>(),
                                                            std::make_unique<DecodingContext>()};
            std::vector<TurnTakingIo> ios;
            for (int who = 0; who < 2; ++who) ios.emplace_back(packed[who], step, &turns, who);
            InflateResult results[2] = {InflateResult::BadData, InflateResult::BadData};
            auto decode = [&](int who) {
                turns.wait_for(who);
                results[who] = inflate_selected(*contexts[who], ios[static_cast<size_t>(who)]);
                turns.finish(who);
            };
            std::thread second(decode, 1);
            decode(0);
            second.join();
            for (size_t who = 0; who < 2; ++who) {
                const std::string what = "stream " + std::to_string(who) + " step " + std::to_string(step) +
                                         (bmi2 ? " bmi2" : "");
                EXPECT_EQ(results[who], InflateResult::Ok) << what;
                EXPECT_TRUE(ios[who].output == data[who]) << what;
                EXPECT_EQ(ios[who].pos, packed[who].size()) << what;
                const std::vector<uint8_t>& d = data[who];
                for (size_t p = d.size() - OUTPUT_WINDOW_SIZE; p < d.size(); ++p)
                    ASSERT_EQ(contexts[who]->window().bytes[p % OUTPUT_WINDOW_SIZE], d[p]) << what << " at " << p;
            }
        }
    }
    select_implementations(false);
}

// A member whose distances reach back before its first byte, decoded in a
// second context that took the window the first context's member left,
// decodes as it would have right after that member in the first.
TEST(TwoContexts, AMemberDecodesInAnotherContextWithTheWindowItsPredecessorLeft) {
    const std::vector<uint8_t> first = make_data(Kind::Text, 50000, 3);
    const std::vector<uint8_t> second = make_data(Kind::Text, 20000, 3);
    const std::vector<uint8_t> packed_first = raw_deflate(first);
    const auto predecessor = std::make_unique<DecodingContext>();
    TurnTakingIo first_io(packed_first);
    ASSERT_EQ(inflate(*predecessor, first_io), InflateResult::Ok);

    // The second member's deflate data with that window as a preset
    // dictionary (the byte before the member's first is the window's last),
    // so that its matches reach before its start.
    const unsigned char* left = predecessor->window().bytes;
    const std::vector<uint8_t> reaching =
        raw_deflate(second, 6, Z_DEFAULT_STRATEGY, std::vector<uint8_t>(left, left + OUTPUT_WINDOW_SIZE));

    const auto redo = std::make_unique<DecodingContext>();
    TurnTakingIo fresh_io(reaching);
    ASSERT_EQ(inflate(*redo, fresh_io), InflateResult::Ok);
    EXPECT_FALSE(fresh_io.output == second) << "the member does reach before its start";

    redo->take_window(predecessor->window());
    TurnTakingIo redone_io(reaching);
    ASSERT_EQ(inflate(*redo, redone_io), InflateResult::Ok);
    EXPECT_TRUE(redone_io.output == second);
}

}  // namespace
