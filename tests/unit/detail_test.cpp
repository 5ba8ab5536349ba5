// detail_test.cpp -- the detail listing's option rules and its date and time
// forms.  The layouts themselves are checked line by line by the
// command-line cases.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "front/front.h"
#include "list/list.h"

namespace {

// Holds a command line as main would receive it: words owns the text, pointers aims into it and
// ends in a null. Copying an Argv would leave the copy's pointers in the original's words, so the
// tests use it where it was built.
struct Argv {
    std::vector<std::string> words;
    std::vector<char*> pointers;
    explicit Argv(std::vector<std::string> w) : words(std::move(w)) {
        // The addresses are taken after words has its final contents; growing the vector later
        // could move the strings and leave these pointers dangling.
        for (auto& s : words) pointers.push_back(s.data());
        pointers.push_back(nullptr);
    }
};

class DetailTest : public ::testing::Test {
protected:
    void SetUp() override {
        // emplace destroys the run already there before it builds the next, so two runs never
        // overlap.
        run_.emplace();
        g_options.detail_mode = 1;
    }
    void TearDown() override { run_.reset(); }

    // The run each case is part of; a fresh one starts a case afresh.
    std::optional<DexarRun> run_;
    // The record of the run's passes, which the engines are handed.
    ExtractionPass& extraction() { return run_->extraction(); }
};

struct SwitchCase {
    std::vector<std::string> args;   // program name first
    int16_t format, header, totals, comment, decimal;
};

// What the options leave behind: the layout and the three switches, after
// the defaults by layout and the effect of member names.
const SwitchCase SWITCH_CASES[] = {
    {{"lorvane", "a.zip"}, 3, 1, 1, 0, 0},
    {{"lorvane", "a.zip", "m1"}, 3, 0, 0, 0, 0},
    {{"lorvane", "-h", "a.zip", "m1"}, 3, 1, 0, 0, 0},   // layout 0 with names becomes 3
    {{"lorvane", "-t", "a.zip", "m1"}, 3, 0, 1, 0, 0},
    {{"lorvane", "-h", "a.zip"}, 0, 1, 0, 0, 0},
    {{"lorvane", "-t", "a.zip"}, 0, 0, 1, 0, 0},
    {{"lorvane", "-ht", "a.zip"}, 0, 1, 1, 0, 0},
    {{"lorvane", "--h", "a.zip"}, 3, 0, 1, 0, 0},
    {{"lorvane", "--t", "a.zip"}, 3, 1, 0, 0, 0},
    {{"lorvane", "-v", "a.zip"}, 10, 1, 0, 0, 0},
    {{"lorvane", "-vt", "a.zip"}, 10, 1, 1, 0, 0},
    {{"lorvane", "-v--h", "a.zip"}, 10, 0, 0, 0, 0},
    {{"lorvane", "-1zt", "a.zip"}, 1, 0, 0, 0, 0},
    {{"lorvane", "-2", "a.zip"}, 2, 0, 0, 0, 0},
    {{"lorvane", "-2ht", "a.zip", "m1"}, 2, 1, 1, 0, 0},
    {{"lorvane", "-2z", "a.zip"}, 2, 0, 0, 1, 0},
    {{"lorvane", "-m", "a.zip"}, 4, 1, 1, 0, 0},
    {{"lorvane", "-l", "a.zip"}, 5, 1, 1, 0, 0},
    {{"lorvane", "-l", "--l", "a.zip"}, 3, 1, 1, 0, 0},
    {{"lorvane", "-s-", "-t", "a.zip"}, 3, 1, 0, 0, 0},  // the "-" carries over
    {{"lorvane", "-T", "a.zip"}, 3, 1, 1, 0, 1},
    {{"lorvane", "-T--T", "a.zip"}, 3, 1, 1, 0, 0},
    {{"lorvane", "-zZ", "a.zip"}, 3, 1, 1, 1, 0},
    {{"lorvane", "-z--z", "a.zip"}, 3, 1, 1, 0, 0},
};

TEST_F(DetailTest, OptionsSetLayoutAndSwitchesByTheLayoutRules) {
    for (const SwitchCase& c : SWITCH_CASES) {
        // The expected values count from the starting options, so what one case switched on must
        // be gone before the next; detail_mode is then set again.
        run_.emplace();
        g_options.detail_mode = 1;
        Argv a(c.args);
        int count = static_cast<int>(a.words.size());
        // The parser receives the addresses of count and vector and moves both, so vector is a
        // copy and a.pointers stays as the base to measure from.
        char** vector = a.pointers.data();
        std::string shown;
        for (const auto& w : c.args) shown += w + " ";
        ASSERT_EQ(parse_detail_options(extraction(), &count, &vector), RC_OK) << shown;
        EXPECT_STREQ(vector[0], "a.zip") << shown;
        // What remains in count is the number of words after the archive. For "lorvane -h a.zip
        // m1" vector has moved by 2, so 4 - 1 - 2 = 1, the one member name.
        EXPECT_EQ(count, static_cast<int>(c.args.size()) - 1 - (vector - a.pointers.data())) << shown;
        EXPECT_EQ(g_options.detail_format, c.format) << shown;
        EXPECT_EQ(g_options.detail_header, c.header) << shown;
        // The totals switch is kept in test_only, so the totals column is compared with that
        // option.
        EXPECT_EQ(g_options.test_only, c.totals) << shown;
        EXPECT_EQ(g_options.comment_level, c.comment) << shown;
        EXPECT_EQ(g_options.detail_decimal_times, c.decimal) << shown;
    }
}

// The two ways to the usage text differ: an unknown letter is an error with the text on standard
// error, while a missing archive name gives RC_OK and the text on standard output.
TEST_F(DetailTest, UnknownLetterOrMissingArchiveShowsUsage) {
    Argv bad({"lorvane", "-hq", "a.zip"});
    int count = 3;
    char** vector = bad.pointers.data();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(parse_detail_options(extraction(), &count, &vector), RC_PARAM);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("usage:  lorvane"), std::string::npos);

    run_.emplace();
    g_options.detail_mode = 1;
    Argv none({"lorvane", "-v"});
    count = 2;
    vector = none.pointers.data();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(parse_detail_options(extraction(), &count, &vector), RC_OK);
    // With no archive left the count falls below zero, which tells this case from an archive
    // without member names, where it is 0.
    EXPECT_EQ(count, -1);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("usage:  lorvane"), std::string::npos);
}

struct TimeCase {
    int16_t format;
    int16_t decimal;
    uint16_t date, time;
    const char* expected;
};

// Packs years since 1980 from bit 9, the month from bit 5 and the day below. 1994-08-28 gives 14 *
// 512 + 8 * 32 + 28 = 7452. Nothing is range-checked: months 0, 13 and 15 fit the four bits, which
// is how the table makes its impossible dates.
constexpr uint16_t dos_date(int year, int month, int day) {
    return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
// Seconds are stored halved, so an odd second loses one; 42 is kept as 21 and reads back as 42.
constexpr uint16_t dos_time(int hour, int minute, int second) {
    return static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

const TimeCase TIME_CASES[] = {
    {3, 0, dos_date(1994, 8, 28), dos_time(13, 5, 42), "28-Aug-94 13:05"},
    {5, 0, dos_date(2003, 1, 2), dos_time(0, 0, 0), " 2-Jan-03 00:00"},
    {3, 1, dos_date(1994, 8, 28), dos_time(13, 5, 42), "940828.130542"},
    {10, 0, dos_date(1994, 8, 28), dos_time(13, 5, 42), "1994 Aug 28 13:05:42"},
    {10, 1, dos_date(1994, 8, 28), dos_time(13, 5, 42), "1994 Aug 28 13:05:42"},  // -T is for the short forms
    {3, 0, dos_date(1994, 13, 28), dos_time(13, 5, 42), "28-013-94 13:05"},
    {3, 0, dos_date(1994, 0, 28), dos_time(13, 5, 42), "28-000-94 13:05"},
    {3, 1, dos_date(1994, 13, 28), dos_time(13, 5, 42), "940028.130542"},
    {10, 0, dos_date(1994, 15, 28), dos_time(13, 5, 42), "1994 015 28 13:05:42"},
    {10, 0, dos_date(1994, 12, 31), dos_time(23, 59, 58), "1994 Dec 31 23:59:58"},
    // The fields' largest values: year 2107, day 31, hour 31, minute 63, second 62.
    {10, 0, 0xFFFF, 0xFFFF, "2107 015 31 31:63:62"},
    {3, 0, dos_date(2000, 1, 1), dos_time(0, 0, 0), " 1-Jan-00 00:00"},
};

TEST_F(DetailTest, MemberTimesTakeTheFormOfTheLayout) {
    ArchiveReader reader(g_options, Personality::DETAIL_LISTING);
    // One listing serves the whole table; the layout and the decimal switch are changed in
    // g_options before each call.
    Listing listing{reader, g_options, g_args};
    for (const TimeCase& c : TIME_CASES) {
        g_options.detail_format = c.format;
        g_options.detail_decimal_times = c.decimal;
        EXPECT_STREQ(format_detail_time(listing, c.date, c.time), c.expected)
            << "layout " << c.format << " decimal " << c.decimal << " date " << c.date;
    }
}

}  // namespace
