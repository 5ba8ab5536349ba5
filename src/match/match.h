// match.h -- wildcard matching of names and the national case tables.
//
// Matching is a pure function of its inputs: "*" (any run, crossing "/"),
// "?" (one character), "[set]" with ranges and "!"/"^" negation, and "\\" to
// take the next character literally.  Case folding goes through the national
// lower-case table, built once per run from the system's case mapping.
#pragma once

// How case is folded: not at all, through the national tables, or only for
// "A" to "Z" (names in UTF-8, which the tables do not describe).  Any other
// non-zero value folds as FOLD_NATIONAL.
enum : int { FOLD_NONE = 0, FOLD_NATIONAL = 1, FOLD_ASCII = 2 };

// 1 when the whole name matches the whole pattern, else 0.
int wildmatch(const char* name, const char* pattern, int fold_case);
// The recursive step: 0 no match, 1 match, 2 name ran out inside a "*".
int match_from(const char* pattern, const char* name, int fold_case);
// 1 when s holds an unescaped "*", "?" or "[".
int has_wildcards(const char* s);

// match_from's results.
enum : int { MATCH_NO = 0, MATCH_YES = 1, MATCH_GIVE_UP = 2 };

// National case tables; each operation builds them on first use.
struct CaseTables {
    unsigned char upper[256];
    unsigned char lower[256];
    bool built;

    void reset();   // forget the tables; the next use builds them again
};
extern CaseTables case_tables;

// Fills both tables from the system's upper-case mapping (see
// case_tables.cpp); called by the three operations below on first use.
void build_case_tables();

int unchanged_by_upper(int ch);
int to_lower_national(int ch);
char* lower_string(char* s);

// Text in the locale's own character set -- names found on disk, names the
// user typed -- in a UTF-8 locale: the national tables are the code page's
// there, which describe names stored in the code page, not UTF-8, so such
// text folds and lowers only "A" to "Z".  In any other locale the tables
// are the locale's own.
[[nodiscard]] int locale_fold_case();   // FOLD_ASCII or FOLD_NATIONAL
int wildmatch_in_locale(const char* name, const char* pattern, int fold_case);
char* lower_ascii(char* s);
char* lower_in_locale(char* s);
