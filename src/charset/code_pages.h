// code_pages.h -- the national code pages the program knows, internal to
// charset/ (national_names.cpp and case_tables.cpp use them; the rest of
// the program asks through charset.h).
//
// Each is an OEM code page of DOS, OS/2 and Windows: one byte per
// character, ASCII below 0x80.  The tables of the upper halves are
// generated from Python's codecs by scripts/gen_code_pages.py into
// code_pages.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int CODE_PAGE_HIGH_BYTES = 128;   // 0x80 to 0xFF
constexpr uint16_t CODE_PAGE_UNDEFINED = 0xFFFD;

struct CodePage {
    int number;
    const uint16_t* unicode;   // [CODE_PAGE_HIGH_BYTES]: the character of byte 0x80 + i
    const uint8_t* upper;      // [CODE_PAGE_HIGH_BYTES]: the byte of its upper case
};

extern const CodePage CODE_PAGES[];
extern const size_t CODE_PAGE_COUNT;

// The code page of that number, or null when the services do not know it.
const CodePage* find_code_page(int number);
