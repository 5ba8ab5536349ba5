// wildmatch.cpp -- matching names against wildcard patterns.
//
// Pattern elements (the pattern is anchored at both ends; "/" is an ordinary
// character):
//
//   "*"            any run of characters, including none
//   "?"            exactly one character
//   "[set]"        one character in the set; "[!set]" or "[^set]" one
//                  character not in it.  A set holds single characters,
//                  ranges "lo-hi" (raw values, lo <= hi, else empty), "\\x"
//                  for a literal x, and a literal "-" as its first member.
//                  "[]" is the empty set, so "[!]" matches any character.
//   "\\x"          the character x, taken literally
//   anything else  itself, case-folded through the national lower table
//                  the caller hands in (the run's) when folding is on
//
// Folding is FOLD_NATIONAL (any non-zero value but FOLD_ASCII): through the
// national lower table, for names in the character set the tables were
// built for; or FOLD_ASCII: only "A" to "Z", for names in UTF-8, whose
// bytes above 127 are parts of characters the tables know nothing of.
//
// Characters are compared as unsigned values 0..255.  With folding on, only
// the name's character and the values a set tests are folded, never the
// bounds of a range, so "[a-c]" also takes "B".
//
// match_from returns 0 (no match), 1 (match) or 2 (give up).  A "*" tries
// the rest of the pattern at each position of the name that still holds a
// character; when it reaches the end of the name without success it answers
// 2, and every enclosing "*" passes that straight up instead of trying its
// own next position: a shorter remainder cannot succeed where a longer one
// failed.  That keeps patterns with many stars polynomial.
//
// Stack depth.  Patterns come from the command line and may be very long,
// so the steps that simply go on with the rest of the pattern and the rest
// of the name are a loop, not a call; only a "*" walk calls itself.  A run
// of stars is handled as one star (see match_star), and two star runs are
// always separated by an element that consumes a character, so the depth of
// the calls is bounded by the length of the name, whatever the pattern.

#include "charset/charset.h"
#include "match/match.h"

static inline int fold(int ch, int fold_case, const CaseTables& tables) {
    if (fold_case == FOLD_ASCII) return ch >= 'A' && ch <= 'Z' ? ch + ('a' - 'A') : ch;
    return fold_case ? tables.lower[static_cast<unsigned char>(ch)] : ch;
}

// A run of stars has been stepped over; rest is the pattern after it.
// "**" behaves like "*" except on an empty name: its first star does not
// end the pattern, and a walk never offers the empty remainder to the rest,
// so it gives up.  A single trailing star takes whatever is left.
static int match_star(const unsigned char* rest, const unsigned char* name, bool run,
                      int fold_case, const CaseTables& tables) {
    if (run && *name == 0) return MATCH_GIVE_UP;
    if (*rest == 0) return MATCH_YES;
    for (; *name != 0; ++name) {
        const int r = match_from(reinterpret_cast<const char*>(rest),
                                 reinterpret_cast<const char*>(name), fold_case, tables);
        if (r != MATCH_NO) return r;
    }
    return MATCH_GIVE_UP;
}

// Finds the "]" that closes a set whose content starts at content: a "\\"
// steps over the character after it.  Returns null when the pattern ends
// first.
static const unsigned char* find_set_end(const unsigned char* content) {
    const unsigned char* p = content;
    while (*p != ']') {
        if (*p == 0) return nullptr;
        if (*p == '\\') {
            ++p;
            if (*p == 0) return nullptr;
        }
        ++p;
    }
    return p;
}

// True when the (folded) name character c is a member of the set content
// [content, end).  The escape flag starts set when the first member is "-",
// which makes that "-" a literal.
static bool set_contains(const unsigned char* content, const unsigned char* end, int c,
                         int fold_case, const CaseTables& tables) {
    bool escaped = *content == '-';
    int range_start = -1;   // none pending
    for (const unsigned char* x = content; x < end; ++x) {
        if (!escaped && *x == '\\') {
            escaped = true;
            continue;
        }
        if (!escaped && *x == '-') {
            range_start = x[-1];   // x > content: a leading "-" is escaped
            continue;
        }
        if (x[1] == '-') {
            // x only opens a range; the "-" that follows takes it as start.
            escaped = false;
            range_start = -1;
            continue;
        }
        const int low = range_start >= 0 ? range_start : *x;
        for (int v = low; v <= *x; ++v) {
            if (fold(v, fold_case, tables) == c) return true;
        }
        escaped = false;
        range_start = -1;
    }
    return false;
}

int match_from(const char* pattern_text, const char* name_text, int fold_case, const CaseTables& tables) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pattern_text);
    const unsigned char* n = reinterpret_cast<const unsigned char*>(name_text);

    for (;;) {
        int ch = *p++;
        switch (ch) {
        case 0:
            return *n == 0 ? MATCH_YES : MATCH_NO;

        case '?':
            if (*n == 0) return MATCH_NO;
            ++n;
            continue;

        case '*': {
            bool run = false;
            while (*p == '*') {
                ++p;
                run = true;
            }
            return match_star(p, n, run, fold_case, tables);
        }

        case '[': {
            if (*n == 0) return MATCH_NO;
            const bool negated = *p == '!' || *p == '^';
            const unsigned char* content = negated ? p + 1 : p;
            const unsigned char* end = find_set_end(content);
            if (end == nullptr) return MATCH_NO;
            const bool member = set_contains(content, end, fold(*n, fold_case, tables), fold_case, tables);
            if (member == negated) return MATCH_NO;
            p = end + 1;
            ++n;
            continue;
        }

        case '\\':
            ch = *p++;
            if (ch == 0) return MATCH_NO;
            [[fallthrough]];

        default:
            if (*n == 0 || fold(ch, fold_case, tables) != fold(*n, fold_case, tables)) return MATCH_NO;
            ++n;
            continue;
        }
    }
}

int wildmatch(const char* name, const char* pattern, int fold_case, const CaseTables& tables) {
    return match_from(pattern, name, fold_case, tables) == MATCH_YES ? 1 : 0;
}

int has_wildcards(const char* s) {
    for (; *s != 0; ++s) {
        if (*s == '\\' && s[1] != 0) {
            ++s;   // the escaped character is not a wildcard
            continue;
        }
        if (*s == '?' || *s == '*' || *s == '[') return 1;
    }
    return 0;
}

int wildmatch_in_locale(const char* name, const char* pattern, int fold_case) {
    return wildmatch(name, pattern, fold_case ? locale_fold_case() : FOLD_NONE, national_case_tables());
}
