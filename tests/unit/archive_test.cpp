// The archive reader's reading of 32-bit archive offsets as file positions.
// Reading records from files is exercised end to end by the command-line
// cases, which also build the files of several gigabytes.

#include <gtest/gtest.h>

#include <cstdint>

#include "archive/archive.h"

namespace {

constexpr int64_t GIB = int64_t{1} << 30;

struct PositionCase {
    int64_t length;     // of the file
    uint32_t value;     // an offset, or a sum of offsets modulo 2^32
    int64_t expected;
};

const PositionCase POSITION_CASES[] = {
    // Below 2 GiB: the signed reading, so that a sum past 2^31 - 1 wraps
    // below 0 and is a seek before the beginning.
    {10000, 16, 16},
    {10000, 0x7FFFFFFF, 0x7FFFFFFF},
    {10000, 0x80000100, -0x7FFFFF00},
    {10000, 0xFFFFFFF0, -16},
    {0, 0x80000000, INT32_MIN},
    // Exactly 2 GiB long: still the signed reading.
    {2 * GIB, 0x7FFFFFFF, 0x7FFFFFFF},
    {2 * GIB, 0x80000000, INT32_MIN},
    // 2.5 GiB: every position of the file is reached; from its length on
    // a value wraps below 0.
    {2 * GIB + GIB / 2, 0x90000000, 0x90000000},
    {2 * GIB + GIB / 2, 0x9FFFFFFF, 0x9FFFFFFF},
    {2 * GIB + GIB / 2, 0xA0000000, 0xA0000000 - (int64_t{1} << 32)},
    {2 * GIB + GIB / 2, 0xFFFFFFCE, -50},
    // Just under 4 GiB.
    {4 * GIB - 1, 0xFFFFFFFE, 0xFFFFFFFE},
    {4 * GIB - 1, 0xFFFFFFFF, -1},
    // Past 4 GiB the window holds the last 4 GiB of the file: a small
    // archive behind 5 GiB of other data is reached through the correction.
    {5 * GIB + 100, 16, 4 * GIB + 16},
    {5 * GIB + 100, static_cast<uint32_t>(GIB + 16), 5 * GIB + 16},
    {5 * GIB + 100, static_cast<uint32_t>(GIB + 100), GIB + 100},
};

TEST(ArchivePosition, ValueNamesThePositionInTheWindowEndingAtTheFileLength) {
    const int64_t saved = archive_input.length;
    for (const PositionCase& c : POSITION_CASES) {
        archive_input.length = c.length;
        EXPECT_EQ(archive_position(c.value), c.expected) << "length " << c.length << " value " << c.value;
    }
    archive_input.length = saved;
}

}  // namespace
