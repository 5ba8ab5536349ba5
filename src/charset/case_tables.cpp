// case_tables.cpp -- the national upper- and lower-case tables.
//
// Case folding in dexar (wildcard matching with -C, the case-blind prefix
// compare, lower-casing of names with -L and of names found on FAT drives)
// goes through two 256-entry tables indexed by the character's unsigned
// value.  The upper table is the case of the character set the folded
// names are in.  In a locale that is not UTF-8 that is the locale's own:
// the system offers a mapping to upper case for the current country and
// its code page (case_map_upper of the services).  In a UTF-8 locale the
// names folded with the tables are those stored in the country's code page
// (see charset.h), so the upper table is that code page's: "a" to "z" and
// the upper halves of code_pages.cpp.  The lower table is derived from the
// upper one: each upper case character gets as its lower case the smallest
// code whose upper case it is.  "A" to "Z" always fold to "a" to "z", so
// that a case mapping that fails (and leaves the table as the identity)
// still folds plain ASCII.
//
// The tables are built when a run starts and kept for the run; a change of
// the country or code page later in the run is not seen.  Text in UTF-8
// folds "A" to "Z" only.

#include "charset/charset.h"
#include "charset/code_pages.h"
#include "platform/services.h"

namespace {

// The upper case of the country's code page (one the tables do not know
// is taken as DEFAULT_CODE_PAGE's): ASCII's letters, and the code page's
// table above 0x7F.
void code_page_upper(int number, unsigned char table[256]) {
    const CodePage* code_page = find_code_page(number);
    if (code_page == nullptr) code_page = find_code_page(DEFAULT_CODE_PAGE);
    for (int i = 0; i < 256; ++i) {
        const unsigned char c = table[i];
        if (c >= 0x80) table[i] = code_page->upper[c - 0x80];
        else if (c >= 'a' && c <= 'z') table[i] = static_cast<unsigned char>(c - 'a' + 'A');
    }
}

}  // namespace

namespace {

// The tables of the run (see charset.h): written by build_case_tables
// alone, when the run starts.
CaseTables g_case_tables;

}  // namespace

void forget_case_tables() { g_case_tables.built = false; }

void build_case_tables() {
    CaseTables& t = g_case_tables;
    t.built = true;
    for (int i = 0; i < 256; ++i) {
        t.upper[i] = static_cast<unsigned char>(i);
        t.lower[i] = static_cast<unsigned char>(i);
    }

    // Whatever the mapping leaves in the table stands; a failure leaves the
    // identity.
    const NationalLocale locale = services().national_locale();
    if (locale.utf8) code_page_upper(locale.code_page, t.upper);
    else services().case_map_upper(t.upper);

    // Ascending order: the first (smallest) code that maps to an upper-case
    // character claims it, later ones find the entry already changed.
    for (int i = 0; i < 256; ++i) {
        const unsigned char u = t.upper[i];
        if (u != i && t.lower[u] == u) t.lower[u] = static_cast<unsigned char>(i);
    }

    // "A".."Z" (65..90) fold to "a".."z" (97..122) whatever the system said.
    for (int i = 'A'; i <= 'Z'; ++i) t.lower[i] = static_cast<unsigned char>(i + 32);
}

const CaseTables& national_case_tables() {
    if (!g_case_tables.built) build_case_tables();
    return g_case_tables;
}

int unchanged_by_upper(int ch) {
    const unsigned char c = static_cast<unsigned char>(ch);
    return national_case_tables().upper[c] == c ? 1 : 0;
}

int to_lower_national(int ch) {
    return national_case_tables().lower[static_cast<unsigned char>(ch)];
}

char* lower_string(char* s) {
    const CaseTables& t = national_case_tables();
    for (unsigned char* p = reinterpret_cast<unsigned char*>(s); *p != 0; ++p) *p = t.lower[*p];
    return s;
}

int locale_fold_case() { return services().national_locale().utf8 ? FOLD_ASCII : FOLD_NATIONAL; }

char* lower_ascii(char* s) {
    for (char* p = s; *p != '\0'; ++p)
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
    return s;
}

char* lower_in_locale(char* s) { return locale_fold_case() == FOLD_ASCII ? lower_ascii(s) : lower_string(s); }
