// match_test.cpp -- wildcard matching and the national case tables.

#include <gtest/gtest.h>

#include <string>

#include "charset/charset.h"
#include "fake_services.h"
#include "match/match.h"

namespace {

// Matching folds through the case tables, which come from the services:
// every test here runs on a fake with the plain ASCII mapping, so that the
// machine's locale plays no part.
class MatchTest : public ::testing::Test {
protected:
    MatchTest() { fake.map_ascii_letters(); }
    FakeServices fake;
    ScopedServices scope{fake};
};

struct MatchCase {
    const char* name;
    const char* pattern;
    int fold_case;
    int expected;
};

const MatchCase MATCH_CASES[] = {
    // "*" crosses "/" and takes the empty run.
    {"", "*", 0, 1},
    {"dir/sub/file.c", "*", 0, 1},
    {"src/x.c", "*.c", 0, 1},
    {"src/x.h", "*.c", 0, 0},
    {"a", "a*", 0, 1},
    {"", "*x", 0, 0},
    {"abc", "a*c", 0, 1},
    {"ac", "a*c", 0, 1},
    {"abcbc", "a*bc", 0, 1},
    // A run of stars behaves like one, except on an empty remainder.
    {"ab", "a**", 0, 1},
    {"a", "a**", 0, 0},
    {"", "**", 0, 0},
    {"abcx", "**x", 0, 1},
    // "?" takes exactly one character, "/" included.
    {"", "?", 0, 0},
    {"/", "?", 0, 1},
    {"ab", "?", 0, 0},
    {"a/b", "a?b", 0, 1},
    // The empty pattern takes only the empty name; anchoring at both ends.
    {"", "", 0, 1},
    {"a", "", 0, 0},
    {"abc", "ab", 0, 0},
    {"ab", "abc", 0, 0},
    // Sets.
    {"b", "[abc]", 0, 1},
    {"d", "[abc]", 0, 0},
    {"", "[abc]", 0, 0},
    {"", "[!a]", 0, 0},
    {"x", "[]", 0, 0},
    {"", "[]", 0, 0},
    {"x", "[!]", 0, 1},
    {"]", "[^]", 0, 1},
    {"xy", "[!]", 0, 0},
    {"-", "[-a]", 0, 1},
    {"a", "[-a]", 0, 1},
    {"b", "[-a]", 0, 0},
    {"a", "[a\\-c]", 0, 1},
    {"-", "[a\\-c]", 0, 1},
    {"c", "[a\\-c]", 0, 1},
    {"b", "[a\\-c]", 0, 0},
    {"]", "[\\]]", 0, 1},
    {"\\", "[\\]]", 0, 0},
    {"m", "[a-z]", 0, 1},
    {"M", "[a-z]", 0, 0},
    {"m", "[z-a]", 0, 0},
    {"a", "[z-a]", 0, 0},
    {"m", "[!z-a]", 0, 1},
    {"m", "[!a-z]", 0, 0},
    {"5", "[!a-z]", 0, 1},
    {"b", "[a-ce-g]", 0, 1},
    {"f", "[a-ce-g]", 0, 1},
    {"d", "[a-ce-g]", 0, 0},
    {"a", "[a-]", 0, 0},            // "a" only opens a range that never closes
    {"x1", "[wxy]1", 0, 1},
    {"x2", "[wxy]1", 0, 0},
    // An unclosed set fails once matching reaches it.
    {"a[bc", "a[bc", 0, 0},
    {"ab", "a[bc", 0, 0},
    {"b", "a[bc", 0, 0},
    // Escapes.
    {"abc\\", "abc\\", 0, 0},
    {"abc", "abc\\", 0, 0},
    {"*", "\\*", 0, 1},
    {"a", "\\*", 0, 0},
    {"?", "\\?", 0, 1},
    {"[", "\\[", 0, 1},
    {"\\", "\\\\", 0, 1},
    {"ab", "\\a\\b", 0, 1},
    // Case folding.
    {"README", "readme", 0, 0},
    {"README", "readme", 1, 1},
    {"readme", "README", 1, 1},
    {"x.c", "[A-Z]*", 1, 1},
    {"x.c", "[A-Z]*", 0, 0},
    {"B", "[a-c]", 1, 1},
    {"C", "[A-C]", 1, 1},
    {"c", "[A-C]", 1, 1},
    {"D", "[a-c]", 1, 0},
    {"b", "[!A-C]", 1, 0},
    // Bytes above 127 compare as unsigned values.
    {"\xe9t\xe9", "\xe9*", 0, 1},
    {"\xf0", "[\xe0-\xff]", 0, 1},
    {"\x7f", "[\xe0-\xff]", 0, 0},
};

TEST_F(MatchTest, WildmatchFollowsThePatternRules) {
    for (const MatchCase& c : MATCH_CASES) {
        EXPECT_EQ(wildmatch(c.name, c.pattern, c.fold_case, national_case_tables()), c.expected)
            << "name \"" << c.name << "\" pattern \"" << c.pattern << "\" fold " << c.fold_case;
    }
}

struct StepCase {
    const char* pattern;
    const char* name;
    int expected;
};

// 2 means that a "*" walk reached the end of the name: every enclosing walk
// gives up instead of trying its next position.
const StepCase STEP_CASES[] = {
    {"*x", "abc", MATCH_GIVE_UP},
    {"*", "", MATCH_YES},
    {"*x", "", MATCH_GIVE_UP},
    {"a*", "b", MATCH_NO},
    {"*b*", "ab", MATCH_YES},
    {"*a*b", "aaa", MATCH_GIVE_UP},
    {"*a*b", "xxab", MATCH_YES},
    {"*.c", "x.cc", MATCH_GIVE_UP},
    {"?", "", MATCH_NO},
};

TEST_F(MatchTest, MatchFromReportsGiveUpWhenAStarRunsOutOfName) {
    for (const StepCase& c : STEP_CASES) {
        EXPECT_EQ(match_from(c.pattern, c.name, 0, national_case_tables()), c.expected)
            << "pattern \"" << c.pattern << "\" name \"" << c.name << "\"";
    }
}

TEST_F(MatchTest, ManyStarsAgainstANearMissFinish) {
    const std::string name(300, 'a');
    std::string pattern;
    for (int i = 0; i < 40; ++i) pattern += "*a";
    pattern += "*b";
    EXPECT_EQ(wildmatch(name.c_str(), pattern.c_str(), 0, national_case_tables()), 0);
    EXPECT_EQ(wildmatch((name + "b").c_str(), pattern.c_str(), 1, national_case_tables()), 1);
}

// Patterns come from the command line and may be far longer than any name;
// matching them must not grow the stack with their length.
TEST_F(MatchTest, VeryLongPatternsDoNotExhaustTheStack) {
    const std::string stars(200000, '*');
    EXPECT_EQ(wildmatch("abcx", (stars + "x").c_str(), 0, national_case_tables()), 1);
    EXPECT_EQ(wildmatch("abcy", (stars + "x").c_str(), 0, national_case_tables()), 0);

    const std::string long_name(200000, 'q');
    const std::string questions(200000, '?');
    EXPECT_EQ(wildmatch(long_name.c_str(), questions.c_str(), 0, national_case_tables()), 1);
    EXPECT_EQ(wildmatch(long_name.c_str(), long_name.c_str(), 1, national_case_tables()), 1);
    EXPECT_EQ(wildmatch(long_name.c_str(), (questions + "?").c_str(), 0, national_case_tables()), 0);
}

struct WildcardCase {
    const char* text;
    int expected;
};

const WildcardCase WILDCARD_CASES[] = {
    {"a*b", 1}, {"x?", 1}, {"[ab]", 1}, {"a\\*b", 0}, {"plain.zip", 0},
    {"abc\\", 0}, {"]", 0}, {"", 0}, {"\\\\*", 1}, {"\\[x]", 0}, {"dir/*.zip", 1},
};

TEST_F(MatchTest, HasWildcardsSeesOnlyUnescapedWildcards) {
    for (const WildcardCase& c : WILDCARD_CASES) {
        EXPECT_EQ(has_wildcards(c.text), c.expected) << "\"" << c.text << "\"";
    }
}

// ---- case tables ----

class CaseTablesTest : public ::testing::Test {
protected:
    FakeServices fake;
    ScopedServices scope{fake};
};

TEST_F(CaseTablesTest, AsciiMappingFoldsLettersOnly) {
    fake.map_ascii_letters();
    EXPECT_EQ(to_lower_national('Q'), 'q');
    EXPECT_EQ(to_lower_national('q'), 'q');
    EXPECT_EQ(to_lower_national('5'), '5');
    EXPECT_EQ(unchanged_by_upper('Q'), 1);
    EXPECT_EQ(unchanged_by_upper('5'), 1);
    EXPECT_EQ(unchanged_by_upper('q'), 0);
    EXPECT_EQ(to_lower_national(0xC4), 0xC4);
}

// A case mapping that fails leaves the table as the identity: "A".."Z"
// still fold, nothing else does, and no character counts as lower case.
TEST_F(CaseTablesTest, IdentityMappingStillFoldsAToZ) {
    for (int c = 'A'; c <= 'Z'; ++c) EXPECT_EQ(to_lower_national(c), c + 32);
    EXPECT_EQ(to_lower_national('@'), '@');
    EXPECT_EQ(to_lower_national('['), '[');
    EXPECT_EQ(to_lower_national(0xC4), 0xC4);
    EXPECT_EQ(unchanged_by_upper('q'), 1);
    EXPECT_EQ(wildmatch("README", "readme", 1, national_case_tables()), 1);
}

TEST_F(CaseTablesTest, NationalLettersFoldThroughTheSystemMapping) {
    fake.map_ascii_letters();
    fake.map_upper(0xE4, 0xC4);   // a with diaeresis
    fake.map_upper(0xE5, 0xC4);   // a second code with the same upper case
    fake.map_upper(0x01, 'A');    // a code below "a" whose upper case is "A"
    EXPECT_EQ(to_lower_national(0xC4), 0xE4);   // the smallest code claims it
    EXPECT_EQ(unchanged_by_upper(0xE4), 0);
    EXPECT_EQ(unchanged_by_upper(0xC4), 1);
    EXPECT_EQ(to_lower_national('A'), 'a');      // "A".."Z" always fold to "a".."z"
    EXPECT_EQ(wildmatch("\xc4rger", "\xe4rger", 1, national_case_tables()), 1);
    EXPECT_EQ(wildmatch("\xc4rger", "\xe4rger", 0, national_case_tables()), 0);
    EXPECT_EQ(wildmatch("\xc4", "[\xe4]", 1, national_case_tables()), 1);

    char text[] = "Gr\xc4N-5.ZIP";
    EXPECT_EQ(lower_string(text), text);
    EXPECT_STREQ(text, "gr\xe4n-5.zip");
}

// The matcher folds through the tables it is handed, whatever the run's
// are: two matchers with tables of two code pages may run side by side.
TEST_F(CaseTablesTest, MatcherFoldsThroughTheTablesItIsGiven) {
    CaseTables german{}, identity{};
    for (int i = 0; i < 256; ++i) {
        german.lower[i] = identity.lower[i] = static_cast<unsigned char>(i);
        german.upper[i] = identity.upper[i] = static_cast<unsigned char>(i);
    }
    german.lower[0xC4] = 0xE4;
    german.built = identity.built = true;
    EXPECT_EQ(wildmatch("\xc4rger", "\xe4rger", FOLD_NATIONAL, german), 1);
    EXPECT_EQ(wildmatch("\xc4rger", "[\xe4]rger", FOLD_NATIONAL, german), 1);
    EXPECT_EQ(wildmatch("\xc4rger", "\xe4rger", FOLD_NATIONAL, identity), 0);
    EXPECT_EQ(wildmatch("\xc4rger", "\xe4rger", FOLD_NONE, german), 0);
    EXPECT_EQ(fake.case_map_calls, 0);   // the run's tables were never built
}

TEST_F(CaseTablesTest, SystemIsAskedOncePerRun) {
    fake.map_ascii_letters();
    to_lower_national('A');
    unchanged_by_upper('b');
    char text[] = "ABC";
    lower_string(text);
    wildmatch("X", "x", 1, national_case_tables());
    EXPECT_EQ(fake.case_map_calls, 1);

    // A later change of the country is not seen until the tables are reset.
    fake.map_upper(0xE4, 0xC4);
    EXPECT_EQ(to_lower_national(0xC4), 0xC4);
    forget_case_tables();
    EXPECT_EQ(to_lower_national(0xC4), 0xE4);
    EXPECT_EQ(fake.case_map_calls, 2);
}

// Text in the locale's own set (names on disk) in a UTF-8 locale: the
// tables are the code page's, and UTF-8 folds "A" to "Z" only -- the
// second byte of "\xd0\x90" (Cyrillic A) is the code page's upper-case 0x90.
TEST_F(CaseTablesTest, TextInTheLocaleFoldsOnlyAsciiInAUtf8Locale) {
    fake.map_ascii_letters();
    fake.map_upper(0x82, 0x90);
    fake.national = {true, 437};
    EXPECT_EQ(locale_fold_case(), FOLD_ASCII);
    char found[] = "\xd0\x90RCHIVE.ZIP";
    EXPECT_STREQ(lower_in_locale(found), "\xd0\x90rchive.zip");
    EXPECT_EQ(wildmatch_in_locale("\xd0\x90.ZIP", "\xd0\x82.zip", 1), 0);
    EXPECT_EQ(wildmatch_in_locale("\xd0\x90.ZIP", "\xd0\x90.zip", 1), 1);
    EXPECT_EQ(wildmatch("\xd0\x90.ZIP", "\xd0\x82.zip", FOLD_NATIONAL, national_case_tables()), 1);   // what the tables would say
    // Elsewhere the tables are the locale's.
    fake.national = {false, 437};
    EXPECT_EQ(locale_fold_case(), FOLD_NATIONAL);
    char other[] = "\x90.ZIP";
    EXPECT_STREQ(lower_in_locale(other), "\x82.zip");
    EXPECT_EQ(wildmatch_in_locale("\x90.ZIP", "\x82.zip", 1), 1);
    EXPECT_EQ(wildmatch_in_locale("\x90.ZIP", "\x82.zip", 0), 0);
}

}  // namespace
