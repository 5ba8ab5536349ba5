// The extraction pass's record of the bytes decoded: overlaps found at the
// byte, ranges joined so that members laid out one after the other make one
// range, and the bound on the list, past which a range joins its nearer
// neighbour.
// Whole archives (bombs, entries sharing a header, data descriptors) are
// run by the command-line cases.

#include <gtest/gtest.h>

#include <cstdint>

#include "extract/extract.h"

namespace {

TEST(CoveredRanges, OverlapIsSharingAByteAndTouchingIsNot) {
    CoveredRanges covered;
    ASSERT_TRUE(covered.prepare());
    EXPECT_FALSE(covered.overlaps({0, 1000}));
    covered.cover({100, 200});
    covered.cover({300, 400});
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
        forwards.cover(next);
        const ByteRange before{(MEMBERS - 1 - k) * SIZE, (MEMBERS - k) * SIZE};
        ASSERT_FALSE(backwards.overlaps(before)) << k;
        backwards.cover(before);
    }
    EXPECT_EQ(forwards.count(), 1u);
    EXPECT_EQ(backwards.count(), 1u);
    EXPECT_TRUE(forwards.overlaps({MEMBERS * SIZE / 2, MEMBERS * SIZE / 2 + 1}));
    EXPECT_FALSE(forwards.overlaps({MEMBERS * SIZE, MEMBERS * SIZE + 30}));
}

TEST(CoveredRanges, ARangeThatFillsAGapJoinsBothNeighbours) {
    CoveredRanges covered;
    ASSERT_TRUE(covered.prepare());
    covered.cover({0, 10});
    covered.cover({20, 30});
    covered.cover({40, 50});
    ASSERT_EQ(covered.count(), 3u);
    covered.cover({10, 20});
    EXPECT_EQ(covered.count(), 2u);
    covered.cover({25, 45});   // overlapping both: the caller checks first, the list stays sound
    EXPECT_EQ(covered.count(), 1u);
    EXPECT_TRUE(covered.overlaps({49, 50}));
    EXPECT_FALSE(covered.overlaps({50, 60}));
}

TEST(CoveredRanges, AFullListJoinsANewRangeToItsNearerNeighbourAndLosesNoCoveredByte) {
    constexpr size_t MAX = CoveredRanges::COVERED_RANGES_MAX;
    // Ranges of 50 bytes, 100 apart: every gap 50 bytes.
    auto range = [](int64_t k) { return ByteRange{k * 100, k * 100 + 50}; };
    CoveredRanges covered;
    ASSERT_TRUE(covered.prepare());
    for (size_t k = 0; k < MAX; ++k) covered.cover(range(2 * static_cast<int64_t>(k)));
    ASSERT_EQ(covered.count(), MAX);

    // Past the last: joined to it.
    const int64_t last = 2 * static_cast<int64_t>(MAX - 1);
    covered.cover(range(last + 1));
    EXPECT_EQ(covered.count(), MAX);
    EXPECT_TRUE(covered.overlaps({last * 100 + 50, last * 100 + 100}));
    // Between ranges 0 and 2 ([0, 50) and [200, 250)), 30 bytes from the
    // second and 100 from the first: joined to the second.
    covered.cover({150, 170});
    EXPECT_EQ(covered.count(), MAX);
    EXPECT_TRUE(covered.overlaps({170, 200}));
    EXPECT_FALSE(covered.overlaps({50, 150}));
    // Every other gap stays open, and every byte covered stays covered.
    EXPECT_FALSE(covered.overlaps({250, 300}));
    EXPECT_TRUE(covered.overlaps({150, 170}));
    for (size_t k = 0; k < MAX; ++k) EXPECT_TRUE(covered.overlaps(range(2 * static_cast<int64_t>(k)))) << k;
}

}  // namespace
