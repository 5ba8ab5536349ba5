// legacy_test.cpp -- the decoders of shrunk, reduced and imploded data.
//
// The streams here are written field by field with a small bit writer, for
// the cases the format descriptions single out: the LZW code used before its
// definition, code-size growth and the partial clear; the escape sequences
// of reduced data and follower-set coding; implode's trees, length symbol
// 63, matches before the first byte, and the check of the compressed bytes
// used.  Whole files round-trip through dexar in the CLI cases
// (cases_legacy.py), encoded by tests/fixtures/legacy_encoders.py.  Random
// input is fed to every decoder to show that corrupt data end decoding
// inside the decoder's own memory (the test build runs under the
// sanitizers).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec_results.h"
#include "codecs/codecs.h"

namespace {

// ---- the test Io ----------------------------------------------------------------

// Input as the member decoder offers it: next_byte counts the bytes left
// down whatever their value, so that it goes below zero past the end.
struct LegacyStream {
    std::vector<uint8_t> input;
    size_t pos = 0;
    int32_t left = 0;
    std::vector<uint8_t> output;
    std::vector<uint32_t> runs;
    bool from_out_buffer = false;   // the runs came from the out buffer
    bool text = false;              // converts_text()
    bool second_buffer_available = true;
    int second_buffer_requests = 0;
    unsigned char out_buffer[UNSHRINK_RUN_SIZE];
};
LegacyStream stream;

struct LegacyIo {
    static int next_byte() {
        if (stream.left-- <= 0) return -1;
        return stream.input[stream.pos++];
    }
    static int32_t input_left() { return stream.left; }
    static void flush(const unsigned char* window, uint32_t count) {
        EXPECT_EQ(window, output_window);
        stream.output.insert(stream.output.end(), window, window + count);
        stream.runs.push_back(count);
    }
    static unsigned char* out_buffer() { return stream.out_buffer; }
    static void flush_out_buffer(const unsigned char* bytes, uint32_t count) {
        EXPECT_EQ(bytes, stream.out_buffer);
        stream.from_out_buffer = true;
        stream.output.insert(stream.output.end(), bytes, bytes + count);
        stream.runs.push_back(count);
    }
    static bool converts_text() { return stream.text; }
    static bool obtain_second_buffer() {
        ++stream.second_buffer_requests;
        return stream.second_buffer_available;
    }
};

void start(const std::vector<uint8_t>& input) {
    stream.input = input;
    stream.pos = 0;
    stream.left = static_cast<int32_t>(input.size());
    stream.output.clear();
    stream.runs.clear();
    stream.from_out_buffer = false;
    stream.text = false;
    stream.second_buffer_available = true;
    stream.second_buffer_requests = 0;
    lzw_bit_reader.reset();
}

std::vector<uint8_t> bytes_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Packs fields from the least significant bit of each byte up.
struct BitWriter {
    std::vector<uint8_t> out;
    uint64_t acc = 0;
    unsigned bits = 0;
    void put(uint32_t value, unsigned n) {
        acc |= static_cast<uint64_t>(value) << bits;
        bits += n;
        while (bits >= 8) {
            out.push_back(static_cast<uint8_t>(acc));
            acc >>= 8;
            bits -= 8;
        }
    }
    void put_bytes(const std::vector<uint8_t>& b) {
        for (uint8_t x : b) put(x, 8);
    }
    std::vector<uint8_t> finish() const {
        std::vector<uint8_t> r = out;
        if (bits != 0) r.push_back(static_cast<uint8_t>(acc));
        return r;
    }
};

std::vector<uint8_t> random_bytes(std::mt19937& rng, size_t n) {
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// ---- unshrink -----------------------------------------------------------------------

constexpr int GROW = -1;    // control code 256, subcode 1
constexpr int CLEAR = -2;   // control code 256, subcode 2

// Packs a code sequence with the code size the control codes set.
std::vector<uint8_t> shrink_codes(const std::vector<int>& codes) {
    BitWriter w;
    unsigned size = 9;
    for (int c : codes) {
        if (c == GROW || c == CLEAR) {
            w.put(256, size);
            w.put(c == GROW ? 1 : 2, size);
            if (c == GROW) ++size;
        } else {
            w.put(static_cast<uint32_t>(c), size);
        }
    }
    return w.finish();
}

UnshrinkResult run_unshrink(const std::vector<uint8_t>& input) {
    start(input);
    return unshrink<LegacyIo>();
}

struct ShrinkCase {
    const char* what;
    std::vector<int> codes;
    std::string expected;
};

TEST(Unshrink, EdgeSequencesDecodeAsTheFormatSays) {
    const std::vector<ShrinkCase> cases = {
        {"empty member", {}, ""},
        {"a defined string", {'A', 'B', 257}, "ABAB"},
        {"a code used before its definition", {'A', 257}, "AAA"},
        {"growth to 10 bits", {'A', GROW, 'B', 257, 258}, "ABABBA"},
        {"growth to 13 bits", {'A', GROW, GROW, GROW, GROW, 'B', 257}, "ABAB"},
        // 257 AB, 258 BA and 259 ABC are defined; the clear keeps 257 (the
        // prefix of 259) and frees 258 and 259, so the next string, CA,
        // takes 258, and AC then 259.
        {"partial clear reuses the lowest freed code", {'A', 'B', 257, 'C', CLEAR, 'A', 258, 259, 257},
         "ABABC" "A" "CA" "AC" "AB"},
        // A control code with another subcode changes nothing.
        {"unknown subcode", {'A', 256, 7, 'B', 257}, "ABAB"},
        // Growth beyond 13 bits cannot be decoded: decoding ends there.
        {"growth beyond 13 bits ends decoding", {'A', GROW, GROW, GROW, GROW, 'B', GROW, 'C'}, "AB"},
        // 300 is never defined: it stands for the previous string and its
        // first byte (AA); 301 then refers to 300 through the previous code
        // for ever, which the stack's size ends.
        {"an endless expansion ends decoding", {'A', 300, 301, 'B'}, "AAA"},
        // 257 AB .. 260 DE, 261 EC and 262 (259)D are defined; the first
        // clear keeps only 259 (CD).  FG then takes 257 with the freed 260
        // as its prefix, so the second clear, which frees 257, holds 260:
        // GH takes 258, and HI skips 260 for 261.
        {"a held code is not given out", {'A', 'B', 'C', 'D', 'E', 259, 260, CLEAR, 'F', CLEAR, 'G', 'H', 'I', 261},
         "ABCDE" "CD" "DE" "F" "GHI" "HI"},
        // As above; the third clear reaches 260, which no string names now,
        // and frees it with every other string, so that (261)J, JK, KL and
        // LM take 257 to 260.
        {"a later clear frees a held code no string names",
         {'A', 'B', 'C', 'D', 'E', 259, 260, CLEAR, 'F', CLEAR, 'G', 'H', 'I', 261, CLEAR, 'J', 'K', 'L', 'M', 260},
         "ABCDE" "CD" "DE" "F" "GHI" "HI" "JKLM" "LM"},
        // 258 is defined as (300, B) while 300 is free, above the next free
        // code.  The clear frees 257 and 258 and holds 300, which has no
        // string: decoding ends there.
        {"a held code ends decoding", {'A', 300, 'B', CLEAR, 300}, "A" "AA" "B"},
        // The same through a prefix: 260 (258)C keeps 258 (300)B, which
        // then leads to the held 300.
        {"an expansion through a held code ends decoding", {'A', 300, 'B', 258, 'C', CLEAR, 258},
         "A" "AA" "B" "BBB" "C"},
    };
    for (const ShrinkCase& c : cases) {
        ASSERT_EQ(run_unshrink(shrink_codes(c.codes)), UnshrinkResult::Ok) << c.what;
        EXPECT_EQ(std::string(stream.output.begin(), stream.output.end()), c.expected) << c.what;
        EXPECT_TRUE(stream.runs.empty() || stream.from_out_buffer) << c.what;
    }
}

TEST(Unshrink, OutputLeavesInRunsOf65408FromTheOutBuffer) {
    // 150000 bytes, each sent as its own 9-bit code.
    std::mt19937 rng(5);
    std::vector<int> codes;
    std::string expected;
    for (int i = 0; i < 150000; ++i) {
        int b = static_cast<int>(rng() % 256);
        codes.push_back(b);
        expected.push_back(static_cast<char>(b));
    }
    ASSERT_EQ(run_unshrink(shrink_codes(codes)), UnshrinkResult::Ok);
    EXPECT_TRUE(stream.from_out_buffer);
    EXPECT_EQ(stream.runs, (std::vector<uint32_t>{65408, 65408, 150000 - 2 * 65408}));
    EXPECT_EQ(std::string(stream.output.begin(), stream.output.end()), expected);
}

TEST(Unshrink, FinalPartialCodeIsDropped) {
    // 'A', 'B' take 18 bits; the third byte holds 6 more bits, too few for
    // a code, so the padding is not decoded as one.
    std::vector<uint8_t> input = shrink_codes({'A', 'B'});
    input.back() |= 0xFC;
    ASSERT_EQ(run_unshrink(input), UnshrinkResult::Ok);
    EXPECT_EQ(std::string(stream.output.begin(), stream.output.end()), "AB");
}

TEST(Unshrink, TextMemberWithoutSecondBufferFailsBeforeReadingAnything) {
    start(shrink_codes({'A', 'B'}));
    stream.text = true;
    stream.second_buffer_available = false;
    EXPECT_EQ(unshrink<LegacyIo>(), UnshrinkResult::OutOfMemory);
    EXPECT_EQ(stream.pos, 0u);
    EXPECT_TRUE(stream.runs.empty());

    start(shrink_codes({'A', 'B'}));
    stream.text = true;
    EXPECT_EQ(unshrink<LegacyIo>(), UnshrinkResult::Ok);
    EXPECT_EQ(stream.second_buffer_requests, 1);
    EXPECT_EQ(std::string(stream.output.begin(), stream.output.end()), "AB");

    start(shrink_codes({'A', 'B'}));
    EXPECT_EQ(unshrink<LegacyIo>(), UnshrinkResult::Ok);
    EXPECT_EQ(stream.second_buffer_requests, 0);
}

// ---- unreduce ---------------------------------------------------------------------

// A reduced stream: the follower sets (sets[x] for character x), then the
// escaped byte stream coded with them.
std::vector<uint8_t> reduce_stream(const std::vector<uint8_t>& escaped,
                                   const std::vector<std::vector<uint8_t>>& sets = {}) {
    auto set_of = [&](unsigned x) -> const std::vector<uint8_t>& {
        static const std::vector<uint8_t> none;
        return x < sets.size() ? sets[x] : none;
    };
    BitWriter w;
    for (int x = 255; x >= 0; --x) {
        w.put(static_cast<uint32_t>(set_of(static_cast<unsigned>(x)).size()), 6);
        w.put_bytes(set_of(static_cast<unsigned>(x)));
    }
    unsigned previous = 0;
    for (uint8_t b : escaped) {
        const std::vector<uint8_t>& set = set_of(previous);
        if (set.empty()) {
            w.put(b, 8);
        } else {
            unsigned index_bits = set.size() <= 2 ? 1 : 32 - static_cast<unsigned>(__builtin_clz(static_cast<unsigned>(set.size() - 1)));
            size_t i = 0;
            while (i < set.size() && set[i] != b) ++i;
            if (i < set.size()) {
                w.put(0, 1);
                w.put(static_cast<uint32_t>(i), index_bits);
            } else {
                w.put(1, 1);
                w.put(b, 8);
            }
        }
        previous = b;
    }
    return w.finish();
}

void run_unreduce(const std::vector<uint8_t>& input, int factor, uint32_t size) {
    start(input);
    unreduce<LegacyIo>(factor, size);
}

// n bytes that hold no 144 and do not repeat within 256.
std::vector<uint8_t> distinct_prefix(size_t n) {
    std::vector<uint8_t> v;
    for (size_t i = 0; i < n; ++i) v.push_back(static_cast<uint8_t>(i % 2 == 0 ? i / 2 % 128 : 128 + 17 + i / 2 % 100));
    return v;
}

// The prefix followed by a copy of length bytes from distance back.
std::vector<uint8_t> with_copy(std::vector<uint8_t> v, size_t distance, size_t length) {
    for (size_t i = 0; i < length; ++i) v.push_back(v.size() >= distance ? v[v.size() - distance] : 0);
    return v;
}

struct ReduceCase {
    const char* what;
    int factor;
    std::vector<uint8_t> escapes;   // after a 300-byte distinct prefix
    size_t distance, length;        // the copy expected after the prefix
};

TEST(Unreduce, EscapeSequencesGiveTheirMatches) {
    const std::vector<ReduceCase> cases = {
        // 0x85 AND 127 = 5; (0x85 >> 7) AND 1 = 1: 8 bytes from 1 * 256 + 2 + 1.
        {"factor 1 match", 1, {144, 0x85, 0x02}, 259, 8},
        // 0x1F AND 15 = 15 takes a length byte: 15 + 16 + 3 = 34 bytes from
        // 1 * 256 + 0 + 1.
        {"factor 4 match with length byte", 4, {144, 0x1F, 0x10, 0x00}, 257, 34},
        // Factor 2: 0xFF AND 63 = 63, length byte 255: 321 bytes; distance
        // 3 * 256 + 0x2B + 1 reaches before the first byte (zeros).
        {"factor 2 longest match", 2, {144, 0xFF, 0xFF, 0x2B}, 3 * 256 + 0x2B + 1, 321},
        {"factor 3 match", 3, {144, 0x24, 0x00}, 257, 7},
    };
    for (const ReduceCase& c : cases) {
        std::vector<uint8_t> escaped = distinct_prefix(300);
        escaped.insert(escaped.end(), c.escapes.begin(), c.escapes.end());
        const std::vector<uint8_t> expected = with_copy(distinct_prefix(300), c.distance, c.length);
        run_unreduce(reduce_stream(escaped), c.factor, static_cast<uint32_t>(expected.size()));
        EXPECT_EQ(stream.output, expected) << c.what;
    }
}

TEST(Unreduce, EscapedEscapeByteAndMatchesBeforeTheFirstByte) {
    // 144 0 is the byte 144; a match at the start reads zeros.
    run_unreduce(reduce_stream({'a', 144, 0, 'b', 144, 0x01, 0x09}), 1, 7);
    EXPECT_EQ(stream.output, (std::vector<uint8_t>{'a', 144, 'b', 0, 0, 0, 0}));
    run_unreduce(reduce_stream({144, 0x02, 0x00, 'x'}), 1, 6);
    EXPECT_EQ(stream.output, (std::vector<uint8_t>{0, 0, 0, 0, 0, 'x'}));
}

TEST(Unreduce, LastMatchMayOvershootTheSizeAndIsOutputWhole) {
    run_unreduce(reduce_stream({'a', 'b', 144, 0x07, 0x01, 'z'}), 1, 5);
    EXPECT_EQ(stream.output, bytes_of("ab" "ababababab"));
}

// The size only bounds the decoding; data that end first stop it.  A size
// of 2^31 or more is a size like any other, not a count already used up.
TEST(Unreduce, SizesOf2GiBAndMoreDecodeUntilTheDataEnd) {
    const std::vector<uint8_t> data = distinct_prefix(300);
    for (uint32_t size : {0x80000000u, 0xFFFFFFFFu}) {
        run_unreduce(reduce_stream(data), 1, size);
        ASSERT_GE(stream.output.size(), data.size()) << size;
        EXPECT_LT(stream.output.size(), data.size() + 4) << size;
        EXPECT_TRUE(std::equal(data.begin(), data.end(), stream.output.begin())) << size;
    }
}

TEST(Unreduce, FollowerSetsCodeBytesByTheirIndex) {
    // Character 0 (before the first byte) has the followers x y z (2 index
    // bits); x has the single follower y (1 bit); y has none (8 plain bits).
    std::vector<std::vector<uint8_t>> sets(256);
    sets[0] = {'x', 'y', 'z'};
    sets['x'] = {'y'};
    sets['z'] = std::vector<uint8_t>(63);
    for (size_t i = 0; i < 63; ++i) sets['z'][i] = static_cast<uint8_t>('A' + i);
    const std::vector<uint8_t> text = bytes_of("zyxyqzAz~zx");
    run_unreduce(reduce_stream(text, sets), 2, static_cast<uint32_t>(text.size()));
    EXPECT_EQ(stream.output, text);
}

TEST(Unreduce, OutputLeavesInRunsOfTheWindow) {
    std::mt19937 rng(2);
    for (uint32_t size : {0u, 16384u, 16385u}) {
        std::vector<uint8_t> data = random_bytes(rng, size);
        for (auto& b : data)
            if (b == 144) b = 145;
        run_unreduce(reduce_stream(data), 3, size);
        EXPECT_EQ(stream.output, data) << size;
        std::vector<uint32_t> expected;
        if (size >= 16384) expected.push_back(16384);
        expected.push_back(size % 16384);
        EXPECT_EQ(stream.runs, expected) << size;
    }
}

// ---- explode ----------------------------------------------------------------------

// Trees in which every symbol has the same length: description and code
// length.  With equal lengths the canonical code of a symbol is its number.
struct UniformTree {
    std::vector<uint8_t> description;
    unsigned bits;
};
UniformTree uniform_tree(unsigned symbols, unsigned bits) {
    UniformTree t{{static_cast<uint8_t>(symbols / 16 - 1)}, bits};
    for (unsigned i = 0; i < symbols / 16; ++i) t.description.push_back(static_cast<uint8_t>(0xF0 | (bits - 1)));
    return t;
}
const UniformTree LITERALS = uniform_tree(256, 8);
const UniformTree LENGTHS = uniform_tree(64, 6);
const UniformTree DISTANCES = uniform_tree(64, 6);

// Writes a symbol of a uniform tree: its code from the first bit on, each
// bit complemented.
void put_code(BitWriter& w, unsigned symbol, unsigned bits) {
    for (unsigned i = bits; i-- > 0;) w.put(((symbol >> i) & 1) ^ 1, 1);
}

// An imploded stream with uniform trees, built token by token.
struct ImplodeWriter {
    uint16_t flags;
    BitWriter w;
    explicit ImplodeWriter(uint16_t f) : flags(f) {}
    bool three() const { return (flags & FLAG_IMPLODE_THREE_TREES) != 0; }
    unsigned low_bits() const { return (flags & FLAG_IMPLODE_8K_WINDOW) ? 7 : 6; }
    unsigned shortest() const { return three() ? 3 : 2; }

    void literal(uint8_t b) {
        w.put(1, 1);
        if (three()) put_code(w, b, LITERALS.bits);
        else w.put(b, 8);
    }
    void match(unsigned length, unsigned distance) {
        w.put(0, 1);
        w.put((distance - 1) & ((1u << low_bits()) - 1), low_bits());
        put_code(w, (distance - 1) >> low_bits(), DISTANCES.bits);
        unsigned symbol = length - shortest() < 63 ? length - shortest() : 63;
        put_code(w, symbol, LENGTHS.bits);
        if (symbol == 63) w.put(length - shortest() - 63, 8);
    }
    std::vector<uint8_t> trees() const {
        std::vector<uint8_t> t;
        if (three()) t = LITERALS.description;
        t.insert(t.end(), LENGTHS.description.begin(), LENGTHS.description.end());
        t.insert(t.end(), DISTANCES.description.begin(), DISTANCES.description.end());
        return t;
    }
    std::vector<uint8_t> finish() const {
        std::vector<uint8_t> s = trees();
        std::vector<uint8_t> data = w.finish();
        s.insert(s.end(), data.begin(), data.end());
        return s;
    }
};

class ExplodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        huff_allocation_probe.reset();
        explode_state.reset();
    }
    void TearDown() override {
        EXPECT_EQ(huff_allocation_probe.blocks_obtained, huff_allocation_probe.blocks_released);
        huff_allocation_probe.reset();
    }
    static ExplodeResult run(const std::vector<uint8_t>& input, uint16_t flags, uint32_t size) {
        start(input);
        return explode<LegacyIo>(flags, static_cast<uint32_t>(input.size()), size);
    }
};

constexpr uint16_t VARIANTS[] = {0, FLAG_IMPLODE_8K_WINDOW, FLAG_IMPLODE_THREE_TREES,
                                 FLAG_IMPLODE_8K_WINDOW | FLAG_IMPLODE_THREE_TREES};

struct TreeCase {
    const char* what;
    std::vector<uint8_t> description;
    unsigned count;
    ExplodeResult result;
};

TEST_F(ExplodeTest, TreeDescriptionsMustGiveExactlyTheirLengths) {
    std::vector<uint8_t> sixes = {0x0F};
    sixes.insert(sixes.end(), 16, 0xF5);
    const std::vector<TreeCase> cases = {
        {"four lengths for 64 symbols", {0x00, 0x3F}, 64, ExplodeResult::BadTreeDescription},
        {"256 lengths of 6", sixes, 256, ExplodeResult::Ok},
        {"a run past the count", {0x04, 0xF5, 0xF5, 0xF5, 0xF5, 0x05}, 64, ExplodeResult::BadTreeDescription},
        {"cut short: missing bytes are runs of 16", {0x04, 0xF5}, 64, ExplodeResult::BadTreeDescription},
        {"nothing at all", {}, 64, ExplodeResult::BadTreeDescription},
    };
    for (const TreeCase& c : cases) {
        start(c.description);
        uint16_t lengths[256] = {};
        EXPECT_EQ(read_tree_lengths<LegacyIo>(lengths, c.count), c.result) << c.what;
    }
    start(sixes);
    uint16_t lengths[256] = {};
    ASSERT_EQ(read_tree_lengths<LegacyIo>(lengths, 256), ExplodeResult::Ok);
    for (uint16_t l : lengths) EXPECT_EQ(l, 6);
}

TEST_F(ExplodeTest, LengthSymbol63TakesEightMoreBits) {
    for (uint16_t flags : VARIANTS) {
        ImplodeWriter w(flags);
        w.literal('q');
        const unsigned length = w.shortest() + 63 + 255;   // 320 or 321
        w.match(length, 1);
        std::vector<uint8_t> input = w.finish();
        ASSERT_EQ(run(input, flags, 1 + length), ExplodeResult::Ok) << flags;
        EXPECT_EQ(stream.output, std::vector<uint8_t>(1 + length, 'q')) << flags;
    }
}

TEST_F(ExplodeTest, MatchesCopyFromTheirDistanceAndBeforeTheFirstByteGiveZeros) {
    for (uint16_t flags : VARIANTS) {
        ImplodeWriter w(flags);
        std::vector<uint8_t> expected;
        w.match(5, 1);   // before the first byte
        expected.insert(expected.end(), 5, 0);
        for (int i = 0; i < 300; ++i) {
            w.literal(static_cast<uint8_t>(i * 7));
            expected.push_back(static_cast<uint8_t>(i * 7));
        }
        const unsigned far = (flags & FLAG_IMPLODE_8K_WINDOW) ? 8192 : 4096;
        for (unsigned distance : {1u, 130u, 300u, far}) {
            w.match(9, distance);
            expected = with_copy(expected, distance, 9);
        }
        ASSERT_EQ(run(w.finish(), flags, static_cast<uint32_t>(expected.size())), ExplodeResult::Ok) << flags;
        EXPECT_EQ(stream.output, expected) << flags;
    }
}

TEST_F(ExplodeTest, WindowIsHandedOnInRunsOf32768AndWrapsForMatches) {
    ImplodeWriter w(FLAG_IMPLODE_8K_WINDOW);
    std::mt19937 rng(9);
    std::vector<uint8_t> expected;
    while (expected.size() < 70000) {
        if (expected.size() > 8192 && rng() % 3 == 0) {
            unsigned distance = 1 + static_cast<unsigned>(rng() % 8192), length = 2 + static_cast<unsigned>(rng() % 300);
            w.match(length, distance);
            expected = with_copy(expected, distance, length);
        } else {
            uint8_t b = static_cast<uint8_t>(rng());
            w.literal(b);
            expected.push_back(b);
        }
    }
    ASSERT_EQ(run(w.finish(), FLAG_IMPLODE_8K_WINDOW, static_cast<uint32_t>(expected.size())), ExplodeResult::Ok);
    EXPECT_EQ(stream.output, expected);
    ASSERT_EQ(stream.runs.size(), expected.size() / 32768 + 1);
    for (size_t i = 0; i + 1 < stream.runs.size(); ++i) EXPECT_EQ(stream.runs[i], 32768u);
}

TEST_F(ExplodeTest, CompressedBytesUsedAreComparedWithTheCompressedSize) {
    const std::vector<uint8_t> trees = ImplodeWriter(0).trees();
    // Only the trees, nothing to decode: exactly the bytes given.
    EXPECT_EQ(run(trees, 0, 0), ExplodeResult::Ok);
    // One byte more than needed.
    std::vector<uint8_t> longer = trees;
    longer.push_back(0);
    EXPECT_EQ(run(longer, 0, 0), ExplodeResult::SizeMismatch);
    EXPECT_EQ(explode_state.consumed_size, longer.size() - 1);
    // Data cut short: decoding stops where the data end instead of making
    // up the rest of the size, and more bytes were needed than given.
    ImplodeWriter w(0);
    for (int i = 0; i < 100; ++i) w.literal('a');
    std::vector<uint8_t> cut = w.finish();
    cut.resize(cut.size() - 20);
    EXPECT_EQ(run(cut, 0, 100), ExplodeResult::SizeMismatch);
    EXPECT_GT(explode_state.consumed_size, cut.size());
    EXPECT_LT(stream.output.size(), 100u);
}

TEST_F(ExplodeTest, SizesOf2GiBAndMoreDecodeUntilTheDataEnd) {
    ImplodeWriter w(0);
    std::vector<uint8_t> data;
    for (int i = 0; i < 300; ++i) {
        data.push_back(static_cast<uint8_t>(i * 5));
        w.literal(data.back());
    }
    const std::vector<uint8_t> input = w.finish();
    for (uint32_t size : {0x80000000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(run(input, 0, size), ExplodeResult::SizeMismatch) << size;
        EXPECT_GT(explode_state.consumed_size, input.size()) << size;
        ASSERT_GE(stream.output.size(), data.size()) << size;
        EXPECT_LT(stream.output.size(), data.size() + 8) << size;
        EXPECT_TRUE(std::equal(data.begin(), data.end(), stream.output.begin())) << size;
    }
}

TEST_F(ExplodeTest, BadTreesEndWithTheirResultAndReleaseEverything) {
    const std::vector<uint8_t> lengths = LENGTHS.description;
    auto with = [&](std::vector<uint8_t> first, const std::vector<uint8_t>& second) {
        first.insert(first.end(), second.begin(), second.end());
        return first;
    };
    // 256 lengths of 9 leave half the patterns unused: incomplete.
    EXPECT_EQ(run(with(uniform_tree(256, 9).description, with(lengths, lengths)), FLAG_IMPLODE_THREE_TREES, 10),
              ExplodeResult::BadData);
    // 64 lengths of 5 need twice the patterns there are.
    EXPECT_EQ(run(with(lengths, uniform_tree(64, 5).description), 0, 10), ExplodeResult::Oversubscribed);
    EXPECT_EQ(run(with(lengths, {0x00, 0x3F}), 0, 10), ExplodeResult::BadTreeDescription);
    EXPECT_TRUE(stream.runs.empty());
}

TEST_F(ExplodeTest, NoMemoryForAnyTableGivesThreeAndReleasesTheOthers) {
    const std::vector<uint8_t> input = ImplodeWriter(FLAG_IMPLODE_THREE_TREES).finish();
    for (long fail_at = 1; fail_at <= 3; ++fail_at) {
        huff_allocation_probe.reset();
        huff_allocation_probe.fail_countdown = fail_at;
        EXPECT_EQ(run(input, FLAG_IMPLODE_THREE_TREES, 0), ExplodeResult::OutOfMemory) << fail_at;
        EXPECT_EQ(huff_allocation_probe.blocks_obtained, huff_allocation_probe.blocks_released) << fail_at;
    }
}

TEST_F(ExplodeTest, DistanceTableGetsEightLookupBitsAbove200000CompressedBytes) {
    // A distance code with 16 codes of 8 bits: with 7 lookup bits they need
    // sub-tables, with 8 they do not.  Its lengths: 12 of 5, 36 of 6, 16 of 8.
    const std::vector<uint8_t> distances = {4, 0xB4, 0xF5, 0xF5, 0x35, 0xF7};
    std::vector<uint8_t> input = LENGTHS.description;
    input.insert(input.end(), distances.begin(), distances.end());
    long blocks[2];
    for (uint32_t size : {200000u, 200001u}) {
        std::vector<uint8_t> padded = input;
        padded.resize(size);
        huff_allocation_probe.reset();
        EXPECT_EQ(run(padded, 0, 0), ExplodeResult::SizeMismatch);
        blocks[size - 200000] = huff_allocation_probe.blocks_obtained;
    }
    EXPECT_EQ(blocks[0], 1 + 1 + 8);   // length table; distance root and eight 1-bit sub-tables
    EXPECT_EQ(blocks[1], 1 + 1);
}

// ---- random input --------------------------------------------------------------------

// Whatever the input, the decoders end, stay inside their memory (the
// sanitizers would report otherwise) and release their tables.  Explode is
// also given valid trees followed by random data, so that its decoding loop
// sees garbage too.
TEST(LegacyRandomInput, EveryDecoderEndsWithinItsOwnMemory) {
    std::mt19937 rng(1234);
    huff_allocation_probe.reset();
    for (int round = 0; round < 100; ++round) {
        const size_t n = rng() % 4000;
        const std::vector<uint8_t> garbage = random_bytes(rng, n);
        const uint32_t size = static_cast<uint32_t>(rng() % 40000);

        ASSERT_EQ(run_unshrink(garbage), UnshrinkResult::Ok);
        for (int factor = 1; factor <= 4; ++factor) {
            // It stops at the size (the last match may overshoot it) or
            // where the data end, whichever comes first.
            run_unreduce(garbage, factor, size);
            ASSERT_LT(stream.output.size(), size + 300u);
        }
        for (uint16_t flags : VARIANTS) {
            start(garbage);
            ExplodeResult rc = explode<LegacyIo>(flags, static_cast<uint32_t>(n), size);
            ASSERT_NE(result_name(rc), nullptr) << static_cast<int>(rc);
            std::vector<uint8_t> after_trees = ImplodeWriter(flags).trees();
            after_trees.insert(after_trees.end(), garbage.begin(), garbage.end());
            start(after_trees);
            rc = explode<LegacyIo>(flags, static_cast<uint32_t>(after_trees.size()), size);
            ASSERT_TRUE(rc == ExplodeResult::Ok || rc == ExplodeResult::SizeMismatch) << result_name(rc);
            // The size is reached, or the data ended first (and then more
            // bytes were needed than given).
            if (stream.output.size() < size) {
                ASSERT_EQ(rc, ExplodeResult::SizeMismatch);
                ASSERT_GT(explode_state.consumed_size, after_trees.size());
            }
        }
    }
    EXPECT_EQ(huff_allocation_probe.blocks_obtained, huff_allocation_probe.blocks_released);
}

}  // namespace
