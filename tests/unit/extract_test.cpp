// The extraction pass's record of the bytes decoded: overlaps found at the
// byte, ranges joined so that members laid out one after the other make one
// range, and exact ranges however many separate runs a scattered order
// makes.
// Whole archives (bombs, entries sharing a header, data descriptors) are
// run by the command-line cases.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "extract/extract.h"

namespace {

TEST(CoveredRanges, OverlapIsSharingAByteAndTouchingIsNot) {
    CoveredRanges covered;
    ASSERT_TRUE(covered.prepare());
    EXPECT_FALSE(covered.overlaps({0, 1000}));
    ASSERT_TRUE(covered.cover({100, 200}));
    ASSERT_TRUE(covered.cover({300, 400}));
    const struct {
        ByteRange r;
        bool overlaps;
    } cases[] = {
        {{0, 100}, false},    // ends where the first begins
        {{0, 101}, true},
        {{150, 160}, true},   // inside
        {{199, 300}, true},   // the first's last byte
        {{200, 300}, false},  // the gap exactly
        {{250, 260}, false},
        {{299, 301}, true},
        {{399, 401}, true},
        {{400, 500}, false},  // starts where the last ends
        {{50, 450}, true},    // across both
        {{150, 150}, false},  // empty
    };
    for (const auto& c : cases)
        EXPECT_EQ(covered.overlaps(c.r), c.overlaps) << c.r.start << ".." << c.r.end;
    EXPECT_EQ(covered.count(), 2u);
}

TEST(CoveredRanges, MembersOneAfterTheOtherMakeOneRangeInEitherOrder) {
    constexpr int64_t MEMBERS = 100000, SIZE = 57;
    CoveredRanges forwards, backwards;
    ASSERT_TRUE(forwards.prepare());
    ASSERT_TRUE(backwards.prepare());
    for (int64_t k = 0; k < MEMBERS; ++k) {
        const ByteRange next{k * SIZE, (k + 1) * SIZE};
        ASSERT_FALSE(forwards.overlaps(next)) << k;
        ASSERT_TRUE(forwards.cover(next));
        const ByteRange before{(MEMBERS - 1 - k) * SIZE, (MEMBERS - k) * SIZE};
        ASSERT_FALSE(backwards.overlaps(before)) << k;
        ASSERT_TRUE(backwards.cover(before));
    }
    EXPECT_EQ(forwards.count(), 1u);
    EXPECT_EQ(backwards.count(), 1u);
    EXPECT_TRUE(forwards.overlaps({MEMBERS * SIZE / 2, MEMBERS * SIZE / 2 + 1}));
    EXPECT_FALSE(forwards.overlaps({MEMBERS * SIZE, MEMBERS * SIZE + 30}));
}

TEST(CoveredRanges, ARangeThatFillsAGapJoinsBothNeighbours) {
    CoveredRanges covered;
    ASSERT_TRUE(covered.prepare());
    ASSERT_TRUE(covered.cover({0, 10}));
    ASSERT_TRUE(covered.cover({20, 30}));
    ASSERT_TRUE(covered.cover({40, 50}));
    ASSERT_EQ(covered.count(), 3u);
    ASSERT_TRUE(covered.cover({10, 20}));
    EXPECT_EQ(covered.count(), 2u);
    ASSERT_TRUE(covered.cover({25, 45}));   // overlapping both: the caller checks first, the list stays sound
    EXPECT_EQ(covered.count(), 1u);
    EXPECT_TRUE(covered.overlaps({49, 50}));
    EXPECT_FALSE(covered.overlaps({50, 60}));
}

TEST(CoveredRanges, MembersDecodedEveryOtherOneFirstKeepEveryGapOpenUntilItIsDecoded) {
    // 70000 members of 100 bytes, the even ones decoded first: 35000
    // separate runs, each gap exactly one odd member, which must fit it.
    constexpr int64_t MEMBERS = 70000, SIZE = 100;
    auto member = [](int64_t k) { return ByteRange{k * SIZE, (k + 1) * SIZE}; };
    CoveredRanges covered;
    ASSERT_TRUE(covered.prepare());
    for (int64_t k = 0; k < MEMBERS; k += 2) {
        ASSERT_FALSE(covered.overlaps(member(k))) << k;
        ASSERT_TRUE(covered.cover(member(k)));
    }
    EXPECT_EQ(covered.count(), static_cast<size_t>(MEMBERS / 2));
    for (int64_t k = 1; k < MEMBERS; k += 2) {
        ASSERT_FALSE(covered.overlaps(member(k))) << k;
        ASSERT_TRUE(covered.overlaps({k * SIZE - 1, k * SIZE + 1})) << k;   // the even one before
        ASSERT_TRUE(covered.cover(member(k)));
    }
    EXPECT_EQ(covered.count(), 1u);
    EXPECT_TRUE(covered.overlaps({0, 1}));
    EXPECT_TRUE(covered.overlaps({MEMBERS * SIZE - 1, MEMBERS * SIZE}));
    EXPECT_FALSE(covered.overlaps({MEMBERS * SIZE, MEMBERS * SIZE + 1}));
}

// Ranges in a scattered order against a plain map of the bytes covered:
// every check answers as the map does, and the runs counted are the map's.
TEST(CoveredRanges, ScatteredRangesAnswerAsAMapOfTheCoveredBytes) {
    constexpr int64_t SPACE = 20000;
    std::vector<bool> byte_covered(SPACE, false);
    CoveredRanges covered;
    ASSERT_TRUE(covered.prepare());
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t bound) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % bound;
    };
    auto map_overlaps = [&](ByteRange r) {
        for (int64_t b = r.start; b < r.end; ++b)
            if (byte_covered[static_cast<size_t>(b)]) return true;
        return false;
    };
    auto map_runs = [&] {
        size_t runs = 0;
        for (int64_t b = 0; b < SPACE; ++b)
            if (byte_covered[static_cast<size_t>(b)] && (b == 0 || !byte_covered[static_cast<size_t>(b - 1)])) ++runs;
        return runs;
    };
    for (int step = 0; step < 6000; ++step) {
        const int64_t start = next(SPACE);
        const int64_t length = 1 + next(step < 4000 ? 6 : 200);
        const ByteRange r{start, start + length < SPACE ? start + length : SPACE};
        ASSERT_EQ(covered.overlaps(r), map_overlaps(r)) << step << ": " << r.start << ".." << r.end;
        // Members that overlap are not decoded and cover nothing; the
        // ranges are sound for any addition all the same, so add some.
        if (!map_overlaps(r) || step % 7 == 0) {
            ASSERT_TRUE(covered.cover(r));
            for (int64_t b = r.start; b < r.end; ++b) byte_covered[static_cast<size_t>(b)] = true;
        }
        if (step % 500 == 0) {
            ASSERT_EQ(covered.count(), map_runs()) << step;
        }
    }
    EXPECT_EQ(covered.count(), map_runs());
    for (int64_t b = 0; b < SPACE; ++b)
        ASSERT_EQ(covered.overlaps({b, b + 1}), byte_covered[static_cast<size_t>(b)]) << b;
}

}  // namespace
