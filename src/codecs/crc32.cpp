// crc32.cpp -- the CRC-32 of ZIP and gzip.
//
// The register is shifted right, one input bit at a time, least significant
// bit first; whenever a 1 falls out, the reflected generator word is XORed in.
// Eight such steps for the low byte of (register XOR input byte) depend only
// on that byte, so they are precomputed in the base table:
//
//   crc' = base[(crc ^ byte) & 0xFF] ^ (crc >> 8)
//
// The fast update keeps one table lookup per byte, but breaks the chain of
// dependent lookups: slice k holds the effect of a byte that still has k more
// bytes to travel through the register,
//
//   slice[0] = base,  slice[k][i] = (slice[k-1][i] >> 8) ^ base[slice[k-1][i] & 0xFF],
//
// so eight bytes XORed into the register (the first four) and after it (the
// next four) are finished with eight independent lookups and XORs.  All slices
// follow from the base table, which follows from the generator's terms.
//
// dexar builds the tables at run time into storage its extraction pass owns;
// tralex uses the same values as constants, computed here at compile time by
// the same functions.

#include <bit>
#include <cstring>

#include "codecs/codecs.h"

namespace {

// Generator word: bit (31 - e) for every exponent e.  Gives 0xEDB88320.
constexpr uint32_t generator_word(const int* terms, int count) {
    uint32_t word = 0;
    for (int i = 0; i < count; ++i) word |= uint32_t{1} << (31 - terms[i]);
    return word;
}

// Entry i of the base table: eight shift steps starting from i.
constexpr uint32_t base_entry(uint32_t i, uint32_t generator) {
    uint32_t value = i;
    for (int step = 0; step < 8; ++step) value = (value & 1) ? (value >> 1) ^ generator : value >> 1;
    return value;
}

// Fills tables (CRC_TABLE_ENTRIES): the base table, then the derived slices.
constexpr void fill_tables(uint32_t* tables, uint32_t generator) {
    for (uint32_t i = 0; i < 256; ++i) tables[i] = base_entry(i, generator);
    for (size_t k = 1; k < static_cast<size_t>(CRC_SLICES); ++k) {
        for (size_t i = 0; i < 256; ++i) {
            uint32_t prev = tables[(k - 1) * 256 + i];
            tables[k * 256 + i] = (prev >> 8) ^ tables[prev & 0xFF];
        }
    }
}

static_assert(generator_word(crc_poly_terms, 14) == 0xEDB88320u);

constexpr CrcTables make_constant_tables() {
    CrcTables t{};
    fill_tables(t.entries, generator_word(crc_poly_terms, 14));
    return t;
}
constexpr CrcTables CONSTANT_TABLES = make_constant_tables();
static_assert(CONSTANT_TABLES.entries[0] == 0 && CONSTANT_TABLES.entries[1] == 0x77073096u &&
              CONSTANT_TABLES.entries[255] == 0x2D02EF8Du);

inline uint64_t load_le64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

// The run update with a given set of tables.  Single bytes until the input is
// 8-aligned, then eight bytes per round, then the remaining bytes.
inline uint32_t update_with(const uint32_t* t, uint32_t crc, const uint8_t* p, uint32_t count) {
    while (count != 0 && (reinterpret_cast<uintptr_t>(p) & 7) != 0) {
        crc = t[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
        --count;
    }
    for (; count >= 8; count -= 8, p += 8) {
        uint64_t w = load_le64(p) ^ crc;
        crc = t[7 * 256 + (w & 0xFF)] ^ t[6 * 256 + ((w >> 8) & 0xFF)] ^
              t[5 * 256 + ((w >> 16) & 0xFF)] ^ t[4 * 256 + ((w >> 24) & 0xFF)] ^
              t[3 * 256 + ((w >> 32) & 0xFF)] ^ t[2 * 256 + ((w >> 40) & 0xFF)] ^
              t[1 * 256 + ((w >> 48) & 0xFF)] ^ t[0 * 256 + (w >> 56)];
    }
    while (count-- != 0) crc = t[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return crc;
}
static_assert(CRC_SLICES == 8, "update_with unrolls eight slices");

}  // namespace

const CrcTables crc_table_constant = CONSTANT_TABLES;
const uint32_t* crc_table = nullptr;
CrcAccumulator crc_accumulator = {0xFFFFFFFFu};

void crc32_make_table(uint32_t* storage) {
    fill_tables(storage, generator_word(crc_poly_terms, 14));
    crc_table = storage;
}

void crc32_forget_table() { crc_table = nullptr; }

void crc32_use_constant_table() { crc_table = crc_table_constant.entries; }

uint32_t crc32_update(uint32_t crc, const uint8_t* bytes, uint32_t count) {
    return update_with(crc_table, crc, bytes, count);
}

void CrcAccumulator::reset() { running = 0xFFFFFFFFu; }

uint32_t crc32_accumulate(const uint8_t* bytes, uint32_t count) {
    if (bytes == nullptr) {
        crc_accumulator.reset();
        return 0;
    }
    crc_accumulator.running = update_with(crc_table_constant.entries, crc_accumulator.running, bytes, count);
    return ~crc_accumulator.running;
}
