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
#include <memory>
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
    uint32_t span_piece = 0;        // input_span ends at multiples of this; 0: at the end
    unsigned char out_buffer[UNSHRINK_RUN_SIZE];
};
LegacyStream stream;

// The decoding context of these tests.
DecodingContext& decoders() {
    static const std::unique_ptr<DecodingContext> context = std::make_unique<DecodingContext>();
    return *context;
}

// The Io over a test stream; its runs must come from the window of
// the context it decodes in.
struct LegacyIo {
    LegacyStream& s;
    const unsigned char* window;

    int next_byte() {
        if (s.left-- <= 0) return -1;
        return s.input[s.pos++];
    }
    const unsigned char* input_span(uint32_t& count) {
        uint32_t n = s.left > 0 ? static_cast<uint32_t>(s.left) : 0;
        if (s.span_piece != 0) n = std::min(n, s.span_piece - static_cast<uint32_t>(s.pos % s.span_piece));
        count = n;
        return s.input.data() + s.pos;
    }
    void input_consume(uint32_t k) {
        s.pos += k;
        s.left -= static_cast<int32_t>(k);
    }
    int64_t input_left() const { return s.left; }
    void flush(const unsigned char* run, uint32_t count) {
        EXPECT_EQ(run, window);
        s.output.insert(s.output.end(), run, run + count);
        s.runs.push_back(count);
    }
    unsigned char* out_buffer() { return s.out_buffer; }
    void flush_out_buffer(const unsigned char* bytes, uint32_t count) {
        EXPECT_EQ(bytes, s.out_buffer);
        s.from_out_buffer = true;
        s.output.insert(s.output.end(), bytes, bytes + count);
        s.runs.push_back(count);
    }
    bool converts_text() const { return s.text; }
    bool obtain_second_buffer() {
        ++s.second_buffer_requests;
        return s.second_buffer_available;
    }
};

// The decoders over the test stream, in the tests' context.
UnshrinkResult unshrink_stream() {
    LegacyIo io{stream, decoders().output_window.bytes};
    return unshrink(decoders(), io);
}
void unreduce_stream(int factor, uint32_t size) {
    LegacyIo io{stream, decoders().output_window.bytes};
    unreduce(decoders(), io, factor, size);
}
ExplodeResult explode_stream(uint16_t flags, uint32_t compressed_size, uint32_t size) {
    LegacyIo io{stream, decoders().output_window.bytes};
    return explode(decoders(), io, flags, compressed_size, size);
}
ExplodeResult read_tree_lengths_of_stream(uint16_t* lengths, unsigned count) {
    LegacyIo io{stream, decoders().output_window.bytes};
    return read_tree_lengths(io, lengths, count);
}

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
    stream.span_piece = 0;
    decoders().lzw_bit_reader.reset();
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
    return unshrink_stream();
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
        // Each code the one about to be defined: the strings of a run of one
        // byte, each copied from just behind the one before.
        {"a run of one byte", {'A', 257, 258, 259, 260}, "A" "AA" "AAA" "AAAA" "AAAAA"},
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
    EXPECT_EQ(unshrink_stream(), UnshrinkResult::OutOfMemory);
    EXPECT_EQ(stream.pos, 0u);
    EXPECT_TRUE(stream.runs.empty());

    start(shrink_codes({'A', 'B'}));
    stream.text = true;
    EXPECT_EQ(unshrink_stream(), UnshrinkResult::Ok);
    EXPECT_EQ(stream.second_buffer_requests, 1);
    EXPECT_EQ(std::string(stream.output.begin(), stream.output.end()), "AB");

    start(shrink_codes({'A', 'B'}));
    EXPECT_EQ(unshrink_stream(), UnshrinkResult::Ok);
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
    unreduce_stream(factor, size);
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

// A writer may leave off the zero bytes at the end of a reduced stream: the
// zero bits read past the end decode to what they stood for.
TEST(Unreduce, AStreamStoredWithoutItsTrailingZeroBytesDecodesWhole) {
    std::vector<std::vector<uint8_t>> runs_of_x(256), escapes_first(256);
    runs_of_x['a'] = {'x'};
    runs_of_x['x'] = {'x'};
    // After "b" the escape, a length of 12 + 3 and a distance byte 0 (so a
    // distance of 1), each the first follower of the byte before it.
    escapes_first['b'] = {144};
    escapes_first[144] = {0x0C};
    escapes_first[0x0C] = {0x00};
    const struct {
        const char* what;
        int factor;
        std::vector<uint8_t> escaped;
        std::vector<std::vector<uint8_t>> sets;
        std::vector<uint8_t> expected;
    } cases[] = {
        {"zero bytes without followers", 1, bytes_of(std::string("abc\0\0\0", 6)), {},
         bytes_of(std::string("abc\0\0\0", 6))},
        {"a run of first followers", 2, bytes_of("axxxxxxxxxxxxxxxxxxxxx"), runs_of_x,
         bytes_of("axxxxxxxxxxxxxxxxxxxxx")},
        {"a match coded by first followers", 4, {'a', 'b', 144, 0x0C, 0x00}, escapes_first,
         bytes_of("abbbbbbbbbbbbbbbb")},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> stored = reduce_stream(c.escaped, c.sets);
        const size_t whole = stored.size();
        while (!stored.empty() && stored.back() == 0) stored.pop_back();
        ASSERT_LT(stored.size(), whole) << c.what;
        run_unreduce(stored, c.factor, static_cast<uint32_t>(c.expected.size()));
        EXPECT_EQ(stream.output, c.expected) << c.what;
    }
}

// Data that end early are read on as zero bits up to the size (without
// follower sets: zero bytes), which bounds the decoding.
TEST(Unreduce, DataThatEndEarlyAreReadOnAsZeroBitsUpToTheSize) {
    const std::vector<uint8_t> data = distinct_prefix(300);
    run_unreduce(reduce_stream(data), 1, 1300);
    std::vector<uint8_t> expected = data;
    expected.resize(1300, 0);
    EXPECT_EQ(stream.output, expected);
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
        decoders().huff_allocation_probe.reset();
        decoders().explode_state.reset();
    }
    void TearDown() override {
        EXPECT_EQ(decoders().huff_allocation_probe.blocks_obtained, decoders().huff_allocation_probe.blocks_released);
        decoders().huff_allocation_probe.reset();
    }
    static ExplodeResult run(const std::vector<uint8_t>& input, uint16_t flags, uint32_t size) {
        start(input);
        return explode_stream(flags, static_cast<uint32_t>(input.size()), size);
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
        EXPECT_EQ(read_tree_lengths_of_stream(lengths, c.count), c.result) << c.what;
    }
    start(sixes);
    uint16_t lengths[256] = {};
    ASSERT_EQ(read_tree_lengths_of_stream(lengths, 256), ExplodeResult::Ok);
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
    EXPECT_EQ(decoders().explode_state.consumed_size, longer.size() - 1);
    // Data cut short: decoding stops where the data end instead of making
    // up the rest of the size, and more bytes were needed than given.
    ImplodeWriter w(0);
    for (int i = 0; i < 100; ++i) w.literal('a');
    std::vector<uint8_t> cut = w.finish();
    cut.resize(cut.size() - 20);
    EXPECT_EQ(run(cut, 0, 100), ExplodeResult::SizeMismatch);
    EXPECT_GT(decoders().explode_state.consumed_size, cut.size());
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
        EXPECT_GT(decoders().explode_state.consumed_size, input.size()) << size;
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
        decoders().huff_allocation_probe.reset();
        decoders().huff_allocation_probe.fail_countdown = fail_at;
        EXPECT_EQ(run(input, FLAG_IMPLODE_THREE_TREES, 0), ExplodeResult::OutOfMemory) << fail_at;
        EXPECT_EQ(decoders().huff_allocation_probe.blocks_obtained, decoders().huff_allocation_probe.blocks_released) << fail_at;
    }
}

TEST_F(ExplodeTest, DistanceTableGetsOneLookupBitMoreAbove200000CompressedBytes) {
    // A distance code with 16 codes of 9 bits: its lengths are 20 of 5, 16
    // of 6, 12 of 7, 16 of 9.  The tables' arrays are sized by their first
    // levels: 8 bits for the lengths, 8 or 9 for the distances.
    const std::vector<uint8_t> distances = {4, 0xF4, 0x34, 0xF5, 0xB6, 0xF8};
    std::vector<uint8_t> input = LENGTHS.description;
    input.insert(input.end(), distances.begin(), distances.end());
    for (uint32_t size : {200000u, 200001u}) {
        std::vector<uint8_t> padded = input;
        padded.resize(size);
        decoders().huff_allocation_probe.reset();
        EXPECT_EQ(run(padded, 0, 0), ExplodeResult::SizeMismatch);
        const unsigned distance_bits = size > IMPLODE_BIG_MEMBER ? 9 : 8;
        EXPECT_EQ(decoders().huff_allocation_probe.entries_obtained,
                  legacy_detail::implode_table_entries(64, 8) + legacy_detail::implode_table_entries(64, static_cast<int>(distance_bits)))
            << size;
    }
}

// ---- random input --------------------------------------------------------------------

// Whatever the input, the decoders end, stay inside their memory (the
// sanitizers would report otherwise) and release their tables.  Explode is
// also given valid trees followed by random data, so that its decoding loop
// sees garbage too.
TEST(LegacyRandomInput, EveryDecoderEndsWithinItsOwnMemory) {
    std::mt19937 rng(1234);
    decoders().huff_allocation_probe.reset();
    for (int round = 0; round < 100; ++round) {
        const size_t n = rng() % 4000;
        const std::vector<uint8_t> garbage = random_bytes(rng, n);
        const uint32_t size = static_cast<uint32_t>(rng() % 40000);

        ASSERT_EQ(run_unshrink(garbage), UnshrinkResult::Ok);
        for (int factor = 1; factor <= 4; ++factor) {
            // It goes on to the size (past the end of the data on zero
            // bits); the last match may overshoot it, by 385 bytes at most.
            run_unreduce(garbage, factor, size);
            ASSERT_GE(stream.output.size(), size);
            ASSERT_LT(stream.output.size(), size + 385u);
        }
        for (uint16_t flags : VARIANTS) {
            start(garbage);
            ExplodeResult rc = explode_stream(flags, static_cast<uint32_t>(n), size);
            ASSERT_NE(result_name(rc), nullptr) << static_cast<int>(rc);
            std::vector<uint8_t> after_trees = ImplodeWriter(flags).trees();
            after_trees.insert(after_trees.end(), garbage.begin(), garbage.end());
            start(after_trees);
            rc = explode_stream(flags, static_cast<uint32_t>(after_trees.size()), size);
            ASSERT_TRUE(rc == ExplodeResult::Ok || rc == ExplodeResult::SizeMismatch) << result_name(rc);
            // The size is reached, or the data ended first (and then more
            // bytes were needed than given).
            if (stream.output.size() < size) {
                ASSERT_EQ(rc, ExplodeResult::SizeMismatch);
                ASSERT_GT(decoders().explode_state.consumed_size, after_trees.size());
            }
        }
    }
    EXPECT_EQ(decoders().huff_allocation_probe.blocks_obtained, decoders().huff_allocation_probe.blocks_released);
}


// ---- recorded results --------------------------------------------------------------
//
// The decoders' fast paths (whole strings copied from their earlier place in
// the output, wide table lookups, eight-byte input loads) must give exactly
// what a plain decoding gives: the same bytes in the same runs, the same
// result, and the same input used -- also for data that are corrupt, cut
// short or followed by more bytes.  Each stream below is made from a fixed
// seed and decoded with input spans of several widths (so that the decoders
// go in and out of their fast paths at every kind of place); a digest of
// everything visible of the decoding is compared with the one recorded from
// a straightforward decoder that walks every string and takes every byte
// through next_byte.
//
// The digests fence refactoring.  They were recorded from those plain
// decoders, and a rewrite of a decoder (a faster path, another table layout,
// its state moved into an object of its own) leaves every one of them as it
// is.  A digest that changes means that a behaviour changed: the bytes, their
// runs, the result or the input taken of some stream.  Find the stream and
// the span width the failure names and undo the difference; only a change
// of behaviour made on purpose (a fix of what a decoding gives) records new
// digests, from a plain decoder, with the reason in its commit.

// (The streams depend on nothing but the seeds: every draw from the
// generator is a statement or an operand of its own, in a fixed order.)

// FNV-1a over what a decoding left: output, runs, result, the input taken
// and what the decoder keeps after it.
uint64_t decoding_digest(int result, const std::vector<uint32_t>& kept) {
    uint64_t h = 1469598103934665603ull;
    auto add = [&](const void* p, size_t n) {
        for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const uint8_t*>(p)[i]) * 1099511628211ull;
    };
    add(stream.output.data(), stream.output.size());
    add(stream.runs.data(), stream.runs.size() * sizeof(uint32_t));
    add(&result, sizeof result);
    const uint64_t pos = stream.pos;
    add(&pos, sizeof pos);
    add(&stream.left, sizeof stream.left);
    add(kept.data(), kept.size() * sizeof(uint32_t));
    return h;
}

// Input spans: unlimited, a byte at a time (never enough for a fast path),
// and two widths that end spans at odd places.
constexpr uint32_t SPAN_PIECES[] = {0, 1, 13, 64};

// Code sequences that look like a shrinker's.  A model of the decoder's
// table (the prefix of every code, free and held codes, the partial clear
// as the format describes it) keeps most codes valid: bytes, strings in the
// table, the code about to be defined, with growth as the table fills and
// partial clears, often once it is full; now and then a stray code, an
// unknown subcode, or a code that is free.
std::vector<int> shrink_like_codes(std::mt19937& rng, size_t n) {
    constexpr uint16_t FREE = 0xFFFF, HELD = 0x8000;
    std::vector<uint16_t> prefix(8192, FREE);
    for (unsigned k = 0; k < 256; ++k) prefix[k] = 0;
    uint32_t next_free = 257, old_code = 0;
    unsigned size = 9;
    auto lowest_free_after = [&](uint32_t k) {
        for (++k; k < 8192; ++k)
            if (prefix[k] == FREE) return k;
        return 8192u;
    };
    auto partial_clear = [&] {
        std::vector<uint8_t> named(8192, 0);
        for (uint32_t k = 257; k < next_free; ++k) named[prefix[k] & 8191] = 1;
        for (uint32_t k = 257; k < next_free; ++k)
            if (!named[k]) prefix[k] = FREE;
        for (uint32_t k = next_free; k < 8192; ++k)
            if (named[k] && prefix[k] == FREE) prefix[k] = HELD;
        next_free = lowest_free_after(256);
    };
    // A string whose prefixes lead to a byte through strings only.
    auto sound = [&](uint32_t k) {
        for (int steps = 0; k >= 257; ++steps) {
            if (prefix[k] >= 8192 || steps > 8192) return false;
            k = prefix[k];
        }
        return true;
    };
    std::vector<int> codes;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t r = static_cast<uint32_t>(rng() % 1000);
        if (next_free >= (1u << size) && next_free < 8192 && size < 13) {
            codes.push_back(GROW);
            ++size;
            continue;
        }
        if (i > 0 && (r < 3 || (next_free >= 8192 && r < 40))) {
            codes.push_back(CLEAR);
            partial_clear();
            continue;
        }
        if (r < 5) {
            codes.push_back(256);
            codes.push_back(static_cast<int>(3 + rng() % 5));
            continue;
        }
        uint32_t code = rng() % 256;
        if (i > 0 && r >= 998) {
            code = static_cast<uint32_t>(rng() % (1u << size));
            if (code == 256) code = 0;
        } else if (i > 0 && r >= 930 && next_free < (1u << size) && sound(old_code)) {
            code = next_free;
        } else if (i > 0 && r >= 350) {
            for (int tries = 0; tries < 8; ++tries) {
                const uint32_t k = 257 + static_cast<uint32_t>(rng() % ((1u << size) - 257));
                if (prefix[k] < 8192 && sound(k)) {
                    code = k;
                    break;
                }
            }
        }
        codes.push_back(static_cast<int>(code));
        if (i > 0 && next_free < 8192) {
            prefix[next_free] = static_cast<uint16_t>(old_code);
            next_free = lowest_free_after(next_free);
        }
        old_code = code;
    }
    return codes;
}

std::vector<std::vector<uint8_t>> unshrink_streams() {
    std::mt19937 rng(4242);
    std::vector<std::vector<uint8_t>> streams;
    for (int i = 0; i < 30; ++i) streams.push_back(random_bytes(rng, rng() % 3000));
    for (int i = 0; i < 50; ++i) {
        const size_t n = 10 + rng() % (i % 5 == 0 ? 60000 : 3000);
        streams.push_back(shrink_codes(shrink_like_codes(rng, n)));
    }
    for (int i = 0; i < 20; ++i) {
        std::vector<uint8_t> s = shrink_codes(shrink_like_codes(rng, 100 + rng() % 20000));
        for (int flips = 1 + static_cast<int>(rng() % 4); flips > 0; --flips) {
            const size_t at = rng() % s.size();
            s[at] ^= static_cast<uint8_t>(1 + rng() % 255);
        }
        streams.push_back(s);
    }
    return streams;
}

uint64_t unshrink_digest(const std::vector<uint8_t>& input, uint32_t piece) {
    start(input);
    stream.span_piece = piece;
    decoders().unshrink_state.reset();
    const UnshrinkResult result = unshrink_stream();
    return decoding_digest(static_cast<int>(result), {decoders().lzw_bit_reader.lzw_bits, static_cast<uint32_t>(decoders().lzw_bit_reader.lzw_bit_count),
                                                      decoders().lzw_bit_reader.input_ended});
}

struct ReduceRun {
    std::vector<uint8_t> input;
    int factor;
    uint32_t size;
};

// Escaped byte streams with many escapes, coded with random follower sets.
std::vector<ReduceRun> unreduce_runs() {
    std::mt19937 rng(777);
    // Bytes from two bands, so that follower sets often hold the next byte.
    auto banded_byte = [&rng] {
        const uint8_t low = static_cast<uint8_t>(rng() % 48);
        return static_cast<uint8_t>(low + (rng() % 2) * 128);
    };
    std::vector<ReduceRun> runs;
    for (int i = 0; i < 20; ++i) {
        // Garbage, the first half of it after empty follower sets.
        std::vector<uint8_t> input = random_bytes(rng, rng() % 3000);
        if (i < 10) input.insert(input.begin(), 192, 0);
        runs.push_back({input, 1 + i % 4, static_cast<uint32_t>(rng() % 40000)});
    }
    for (int i = 0; i < 24; ++i) {
        std::vector<std::vector<uint8_t>> sets(256);
        for (auto& set : sets) {
            if (rng() % 3 != 0) continue;
            const size_t n = rng() % 64;
            for (size_t k = 0; k < n; ++k) {
                const uint8_t b = banded_byte();
                if (std::find(set.begin(), set.end(), b) == set.end()) set.push_back(b);
            }
        }
        std::vector<uint8_t> escaped;
        const size_t n = rng() % 20000;
        while (escaped.size() < n) {
            if (rng() % 20 == 0) escaped.push_back(144);
            escaped.push_back(banded_byte());
        }
        std::vector<uint8_t> input = reduce_stream(escaped, sets);
        if (i % 3 == 2) input.resize(input.size() * 2 / 3);
        runs.push_back({input, 1 + i % 4, static_cast<uint32_t>(i % 2 == 0 ? n : rng() % 40000)});
    }
    return runs;
}

uint64_t unreduce_digest(const ReduceRun& r, uint32_t piece) {
    start(r.input);
    stream.span_piece = piece;
    unreduce_stream(r.factor, r.size);
    return decoding_digest(0, {decoders().lzw_bit_reader.lzw_bits, static_cast<uint32_t>(decoders().lzw_bit_reader.lzw_bit_count),
                               decoders().lzw_bit_reader.input_ended});
}

// The description of a random complete code of count symbols with lengths
// up to 16: leaves split at random (the latest split more often, for long
// codes), their lengths dealt out to the symbols at random.
std::vector<uint8_t> random_tree(std::mt19937& rng, unsigned count) {
    std::vector<unsigned> leaves = {0};
    size_t last = 0;
    while (leaves.size() < count) {
        const size_t k = rng() % 2 == 0 ? last : rng() % leaves.size();
        if (leaves[k] == 16) {
            last = rng() % leaves.size();
            continue;
        }
        leaves[k] += 1;
        leaves.push_back(leaves[k]);
        last = rng() % 2 == 0 ? k : leaves.size() - 1;
    }
    for (size_t i = leaves.size() - 1; i > 0; --i) std::swap(leaves[i], leaves[rng() % (i + 1)]);
    std::vector<uint8_t> runs;
    for (size_t i = 0; i < leaves.size();) {
        size_t j = i;
        while (j < leaves.size() && j - i < 16 && leaves[j] == leaves[i]) ++j;
        runs.push_back(static_cast<uint8_t>((j - i - 1) << 4 | (leaves[i] - 1)));
        i = j;
    }
    runs.insert(runs.begin(), static_cast<uint8_t>(runs.size() - 1));
    return runs;
}

struct ExplodeRun {
    std::vector<uint8_t> input;
    uint16_t flags;
    uint32_t compressed, size;
};

std::vector<ExplodeRun> explode_runs() {
    std::mt19937 rng(99);
    std::vector<ExplodeRun> runs;
    for (int i = 0; i < 48; ++i) {
        const uint16_t flags = VARIANTS[i % 4];
        const bool three = (flags & FLAG_IMPLODE_THREE_TREES) != 0;
        std::vector<uint8_t> input;
        uint32_t size = static_cast<uint32_t>(rng() % 60000);
        switch (i / 4 % 4) {
        case 0:   // garbage
            input = random_bytes(rng, rng() % 3000);
            break;
        case 1: {   // random complete trees, then garbage
            if (three) input = random_tree(rng, 256);
            for (int t = 0; t < 2; ++t) {
                const std::vector<uint8_t> tree = random_tree(rng, 64);
                input.insert(input.end(), tree.begin(), tree.end());
            }
            const std::vector<uint8_t> data = random_bytes(rng, rng() % 40000);
            input.insert(input.end(), data.begin(), data.end());
            break;
        }
        default: {   // valid tokens, the data then damaged, cut short or left whole
            ImplodeWriter w(flags);
            std::vector<uint8_t> expected;
            while (expected.size() < size) {
                if (!expected.empty() && rng() % 3 == 0) {
                    const unsigned distance = 1 + static_cast<unsigned>(rng() % 8192 % (expected.size() + 40));
                    const unsigned longest = rng() % 4 == 0 ? 320 : 20;
                    const unsigned length = w.shortest() + static_cast<unsigned>(rng() % longest);
                    w.match(length, (flags & FLAG_IMPLODE_8K_WINDOW) ? distance : 1 + (distance - 1) % 4096);
                    expected = with_copy(expected, (flags & FLAG_IMPLODE_8K_WINDOW) ? distance : 1 + (distance - 1) % 4096, length);
                } else {
                    expected.push_back(static_cast<uint8_t>(rng()));
                    w.literal(expected.back());
                }
            }
            size = static_cast<uint32_t>(expected.size());
            input = w.finish();
            if (i / 4 % 4 == 3) {
                if (rng() % 2 == 0) input.resize(input.size() - rng() % (input.size() / 2));
                else input[input.size() / 2 + rng() % (input.size() / 2)] ^= 0x5A;
            }
            break;
        }
        }
        uint32_t compressed = static_cast<uint32_t>(input.size());
        if (i % 5 == 1) compressed += 1;
        if (i % 7 == 3 && compressed > 0) compressed -= 1;
        runs.push_back({input, flags, compressed, size});
    }
    // A member above IMPLODE_BIG_MEMBER compressed bytes, whose distance
    // table gets one lookup bit more.
    std::vector<uint8_t> big = random_tree(rng, 256);
    for (int t = 0; t < 2; ++t) {
        const std::vector<uint8_t> tree = random_tree(rng, 64);
        big.insert(big.end(), tree.begin(), tree.end());
    }
    const std::vector<uint8_t> data = random_bytes(rng, 220000);
    big.insert(big.end(), data.begin(), data.end());
    runs.push_back({big, FLAG_IMPLODE_8K_WINDOW | FLAG_IMPLODE_THREE_TREES, static_cast<uint32_t>(big.size()), 300000});
    return runs;
}

uint64_t explode_digest(const ExplodeRun& r, uint32_t piece) {
    start(r.input);
    stream.span_piece = piece;
    decoders().explode_state.reset();
    const ExplodeResult result = explode_stream(r.flags, r.compressed, r.size);
    return decoding_digest(static_cast<int>(result), {decoders().explode_state.consumed_size});
}

// The digests, one per stream, of a decoder that walked every string's
// prefixes onto a stack and searched the table for each free code.  Like
// those below, they change only with a behaviour (see above).
const uint64_t RECORDED_UNSHRINK[] = {
    0xe200107b3bc3600eull, 0xf99e72225cbb0166ull, 0x190512cac7db5136ull,
    0xfd8ccdfe74c2e0f9ull, 0xd9b7b68f0aa212f4ull, 0x6aabc709d9a6ff6full,
    0x4a92e001b212ddceull, 0x9093014183f8382full, 0x196518bf3df1bb0dull,
    0xbe16450efb942923ull, 0xc5e6217a21918215ull, 0x2630ee3e6647947full,
    0xe7df1dc7817826b9ull, 0xc07f9fd67ff4bfbaull, 0xbb76c957557683f3ull,
    0xbc03e0087b0ed18full, 0x1fa848b7351a4309ull, 0x157d95f79893f7c7ull,
    0x453e80cf98662b2full, 0x7a765505de82f15cull, 0xb6e69f689613ae51ull,
    0x8fd61257c082e413ull, 0xedc8b230295926d7ull, 0x2817786588a63840ull,
    0xbcb02bda94609e0eull, 0x0785a7b548619579ull, 0xf51428fea31b1a27ull,
    0xf75924b9ea7b3483ull, 0x3572d337ada8a095ull, 0x2d2cb8ab39eda2b4ull,
    0xfa4403cf3ef829f9ull, 0x977df36bf860c7adull, 0xd4e5aec690986ec4ull,
    0xc5af49496a071503ull, 0x28b07238a18eb315ull, 0x6edf194e4dce0c94ull,
    0xa054a5ffc5dd3bd3ull, 0x015720e139ddeb2aull, 0x18cbec9add70aa11ull,
    0x76432baf6d1ad18aull, 0xcefe0796cb77f096ull, 0x004d7ed85185186bull,
    0x10e2a47efef0bcbeull, 0x1551c50270af6eceull, 0xbc5291bf518af2aaull,
    0x2f94b9a0db499424ull, 0xa26e8fc8c828b127ull, 0x569ebc9df5961531ull,
    0xa49ffd3b3d731b65ull, 0x2b7f108e0da94bd9ull, 0xf76323c986d74bedull,
    0x656fb6b8ff016c1aull, 0x2612b8f033cb711bull, 0xdccad81390d48a6dull,
    0x6af4522e63f68ba7ull, 0x1d993d11a5492bb1ull, 0x314549b34dc9e79full,
    0xcad1ac5108999a46ull, 0xb0cab4864d9419f2ull, 0x030e3c396b6f2fd2ull,
    0x13243ae88abee1c2ull, 0x312f8dd96a752049ull, 0xdecd3eabe8ece536ull,
    0x26b10f76652c7b90ull, 0x142ba736c0cf8b87ull, 0xfd647929e40a83abull,
    0xaac4c53effd6e9d6ull, 0x98336df2450e1546ull, 0x10f4224c78887f70ull,
    0x621e278a4ead7f56ull, 0x8d50221ff42e99acull, 0xfcd60894e78d2028ull,
    0xb4200aa64827f641ull, 0x071a09af3d8a4b48ull, 0xf9252a16ac9ac115ull,
    0x22b8036a947b38c3ull, 0xbd66602810047b76ull, 0x588a7fc9075b07cbull,
    0x40275acf6171630full, 0x377835e7b0bdfe9eull, 0xd1d3d0f686a9fdb7ull,
    0xf841fa012ae9c833ull, 0xda32172c9496192bull, 0xbfe56e849a6420b3ull,
    0x30e23a22064b5a81ull, 0x565ba77b5d9b96b9ull, 0xc05ec98c28ad74aeull,
    0xd84f692b49233537ull, 0x4af35e54314f855full, 0xc7b9d6c826544513ull,
    0x79a57c7246e48dfcull, 0x0ebd58e79390ceb6ull, 0xb9c65129f88de126ull,
    0xd6e08b4060cab76bull, 0x05ce4f9c680faef5ull, 0x68505f1abd0e17e6ull,
    0x0a3ca1847e507162ull, 0x825d9ae69a8910d3ull, 0x3fa70db8e6021079ull,
    0xf097b45a82a41117ull,
};
// Those of unreduce: the streams whose data end before their size decode on
// zero bits up to it, each as a plain bit-by-bit reading of the format
// decodes it (streams 0 to 19, 21, 23, 25, 31, 33, 34, 39 and 43).
const uint64_t RECORDED_UNREDUCE[] = {
    0x900ded4066824d5bull, 0xeebe87bc1c7cb7b8ull, 0x553d4a0725a139b9ull,
    0x0e3e91c0be485ab4ull, 0x22390f6665b8b6e7ull, 0x1d4e526b0d4cda6cull,
    0x58e75a342d1d565dull, 0xd6f6ced030a10240ull, 0x7b31cdb5ef29d883ull,
    0x9fe5ca7768107f30ull, 0x46ac998bf755aaf7ull, 0xce10aa3dbc965033ull,
    0x48b54945bb669c43ull, 0x21d9c116f46099b4ull, 0xca09dde3e312da7eull,
    0xfa108a78f62de413ull, 0xb5faf255c9c82965ull, 0x6ffe384d4d25cebeull,
    0x24e199cefc736532ull, 0x7dfa03388040e940ull, 0x1af4a78ee7960c7cull,
    0xf964ee5667b2fa67ull, 0x896c01c18478dcfaull, 0xb06c178965c50b7dull,
    0x4c79b5d252d2fbb4ull, 0x55a661bd8540dcafull, 0x084f60dcc00444f4ull,
    0x84fac922f2c1f712ull, 0xfd16e058d58d7389ull, 0x4e904d3c2f135595ull,
    0x769429b515694b9eull, 0x2daefc2ce09676cdull, 0xf6daea19d8c441adull,
    0x835a4d910667486eull, 0x992ab45472c73958ull, 0xf2e056bc45462b5full,
    0xb84b0d0e2d45b659ull, 0xf3d8c52f72f74460ull, 0x11eabef813a522f8ull,
    0x39a38a5f2cdb5fe8ull, 0xf59f6c631382732cull, 0x908f1f6d27515a30ull,
    0xe5ee506a3587d2d0ull, 0x2ad23527bf9c6e3aull,
};
const uint64_t RECORDED_EXPLODE[] = {
    0xbcb5cb3b83709b0cull, 0x5d0d5aeb60632c0eull, 0xa7615fce3763dd02ull,
    0x01b4b95a474425c4ull, 0x9461721eb0697783ull, 0x481cd0fd99de9d1cull,
    0x4e6d5e7016c01eafull, 0x488ce280a6099f02ull, 0x293970c8b5197539ull,
    0xd402dc49f35ff48eull, 0xe4637575f02c825cull, 0x815ea3d28a2775f4ull,
    0x6d49fb4ed95d2c22ull, 0x5ccef3fab3c3e05aull, 0xfbb25c68ac556c48ull,
    0x6d648ac9c6335227ull, 0xe083a7990000c547ull, 0x173da6a3dec01b7bull,
    0x15ef804bbe063b24ull, 0x14da9a5d6287a5a8ull, 0x911a7bd4b2313dc8ull,
    0xf48c4526a54e8530ull, 0x5238817504724162ull, 0x4832b7dd43a61001ull,
    0x6e906128ee54973aull, 0xffab0acf63d3fe0bull, 0xc600bf4e7a6e4df4ull,
    0x0324c559ee29bc0cull, 0x5c74b549e03d7650ull, 0x184faf6d48d7d7abull,
    0x8653b098830da058ull, 0x3b5ff63cd5304d08ull, 0x4df254b94383b097ull,
    0x3699c9e16a452fc4ull, 0x6f67a2144898d79dull, 0xc58ecc834d3010a3ull,
    0xc051a41e06bdbb56ull, 0x8a1f915271d7c6f8ull, 0xdb43109df0cee037ull,
    0xf0ec28a3a2c2eb28ull, 0x446cd6e3845dcee9ull, 0x34a523011d69b0d3ull,
    0x55441cb8291e1999ull, 0xfbc6ef292b60d099ull, 0xa4d9a66c479d6466ull,
    0xc83fe53d1548bbebull, 0x078ee02063947da4ull, 0xa5f929de0cc82d1bull,
    0x4b57d22b04e093deull,
};

template <class Runs, class DigestOf, size_t N>
void expect_recorded(const char* what, const Runs& runs, DigestOf digest_of, const uint64_t (&recorded)[N]) {
    ASSERT_EQ(runs.size(), N) << what;
    for (size_t i = 0; i < runs.size(); ++i)
        for (uint32_t piece : SPAN_PIECES)
            ASSERT_EQ(digest_of(runs[i], piece), recorded[i]) << what << " stream " << i << ", spans of " << piece;
}

TEST(LegacyRecordedResults, UnshrinkDecodesEveryStreamAsRecorded) {
    expect_recorded("unshrink", unshrink_streams(), unshrink_digest, RECORDED_UNSHRINK);
}

TEST(LegacyRecordedResults, UnreduceDecodesEveryStreamAsRecorded) {
    expect_recorded("unreduce", unreduce_runs(), unreduce_digest, RECORDED_UNREDUCE);
}

TEST(LegacyRecordedResults, ExplodeDecodesEveryStreamAsRecorded) {
    decoders().huff_allocation_probe.reset();
    expect_recorded("explode", explode_runs(), explode_digest, RECORDED_EXPLODE);
    EXPECT_EQ(decoders().huff_allocation_probe.blocks_obtained, decoders().huff_allocation_probe.blocks_released);
}

}  // namespace
