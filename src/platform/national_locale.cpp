// national_locale.cpp -- the national-language facts of a locale: whether
// its character set is UTF-8, and the country's code page.
//
// The country's code page.  OS/2 names its national code page by country;
// here the country is the locale's language, and its code page is the OEM
// code page Windows gives a locale of that language: Windows keeps two code
// pages per locale, an "ANSI" one for its own programs and an OEM one for
// the console and for the archivers of DOS lineage, and the OEM one follows
// the ANSI one -- 1252 (Western Europe) gives 850, 1250 (Central Europe)
// 852, 1251 (Cyrillic) 866, 1253 (Greek) 737, 1254 (Turkish) 857, 1255
// (Hebrew) 862, 1257 (Baltic) 775 -- except for English, which keeps 437,
// the code page of the first PCs.  Languages whose OEM code page is not a
// single-byte one of the code-page tables (charset/code_pages.cpp), and the C and POSIX locales, get 437
// too.  The table lists languages by their ISO 639 code, as locale names
// begin with it ("fr_CA.UTF-8" is French).

#include <cstring>
#include <strings.h>

#include "platform/services.h"

namespace {

struct LanguageCodePage {
    char language[4];
    int code_page;
};

const LanguageCodePage LANGUAGE_CODE_PAGES[] = {
    // 850: the languages of ANSI code page 1252.
    {"af", 850}, {"br", 850}, {"ca", 850}, {"cy", 850}, {"da", 850}, {"de", 850}, {"es", 850},
    {"eu", 850}, {"fi", 850}, {"fo", 850}, {"fr", 850}, {"fy", 850}, {"ga", 850}, {"gd", 850},
    {"gl", 850}, {"id", 850}, {"is", 850}, {"it", 850}, {"lb", 850}, {"ms", 850}, {"nb", 850},
    {"nl", 850}, {"nn", 850}, {"no", 850}, {"oc", 850}, {"pt", 850}, {"rm", 850}, {"sv", 850},
    // 852: 1250.
    {"bs", 852}, {"cs", 852}, {"hr", 852}, {"hu", 852}, {"pl", 852}, {"ro", 852}, {"sk", 852},
    {"sl", 852}, {"sq", 852},
    // 866: 1251.
    {"be", 866}, {"bg", 866}, {"kk", 866}, {"ky", 866}, {"mk", 866}, {"mn", 866}, {"ru", 866},
    {"tt", 866}, {"uk", 866},
    // 737: 1253; 857: 1254; 862: 1255; 775: 1257.
    {"el", 737}, {"az", 857}, {"tr", 857}, {"he", 862}, {"et", 775}, {"lt", 775}, {"lv", 775},
};

}  // namespace

NationalLocale national_locale_of(const char* locale_name, const char* codeset) {
    NationalLocale n{false, DEFAULT_CODE_PAGE};
    if (codeset != nullptr) n.utf8 = strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0;
    if (locale_name == nullptr) return n;
    const size_t length = std::strcspn(locale_name, "_.@");
    for (const LanguageCodePage& l : LANGUAGE_CODE_PAGES) {
        if (std::strlen(l.language) == length && strncasecmp(l.language, locale_name, length) == 0) {
            n.code_page = l.code_page;
            break;
        }
    }
    return n;
}
