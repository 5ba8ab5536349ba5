// match.h -- wildcard matching of names.
//
// Matching is a function of its inputs, among them the national case tables
// (charset/) the caller hands in, which fold case when folding is on: "*" (any run, crossing
// "/"), "?" (one character), "[set]" with ranges and "!"/"^" negation, and
// "\\" to take the next character literally.
#pragma once

#include "charset/charset.h"

// 1 when the whole name matches the whole pattern, else 0.
int wildmatch(const char* name, const char* pattern, int fold_case, const CaseTables& tables);
// The recursive step: 0 no match, 1 match, 2 name ran out inside a "*".
int match_from(const char* pattern, const char* name, int fold_case, const CaseTables& tables);
// 1 when s holds an unescaped "*", "?" or "[".
int has_wildcards(const char* s);

// match_from's results.
enum : int { MATCH_NO = 0, MATCH_YES = 1, MATCH_GIVE_UP = 2 };

// wildmatch for text in the locale's own character set (names found on
// disk, names the user typed): fold_case folds as locale_fold_case says,
// through the run's tables (national_case_tables).
int wildmatch_in_locale(const char* name, const char* pattern, int fold_case);
