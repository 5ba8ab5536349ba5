// crc32.cpp -- the CRC-32 of ZIP and gzip.
//
// The register is shifted right, one input bit at a time, least significant
// bit first; whenever a 1 falls out, the reflected generator word is XORed in.
// Eight such steps for the low byte of (register XOR input byte) depend only
// on that byte, so they are precomputed in the base table:
//
//   crc' = base[(crc ^ byte) & 0xFF] ^ (crc >> 8)
//
// That step is a chain: every lookup waits for the one before.  The fast
// update keeps one table lookup per byte but runs five independent chains
// ("braids") over interleaved 8-byte words: word 0, 5, 10, ... feed braid 0,
// word 1, 6, 11, ... braid 1, and so on.  The CRC is linear, so each braid can
// pretend that the other braids' bytes are zeros: a byte at position k of a
// word is followed by 7 - k bytes of its own word and 32 bytes of the other
// braids before the braid's next word, so its effect is the base table's
// entry advanced over 39 - k zero bytes.  Advancing an entry over one zero
// byte is itself a base-table step,
//
//   slice[0] = base,  slice[m][i] = (slice[m-1][i] >> 8) ^ base[slice[m-1][i] & 0xFF],
//
// and braid table k is slice[39 - k].  At the end of the interleaved part the
// five braid registers are folded back into one, word by word with the base
// table: braid 0's last word is stepped through byte by byte, the result is
// where braid 1's register stands, XORed in, and so on.
//
// dexar builds the tables at run time into storage its extraction pass owns;
// tralex uses the same values as constants, computed here at compile time by
// the same functions.

#include <bit>
#include <cstring>

#include "codecs/codecs.h"
#include "codecs/crc32_impl.h"

namespace {

constexpr int BRAIDS = 5;        // independent chains
constexpr size_t WORD = 8;       // bytes per braid word
constexpr size_t BRAID_BLOCK = BRAIDS * WORD;
static_assert(CRC_SLICES == 1 + 8, "the base table and one braid table per byte of a word");

// Entry i of the base table: eight shift steps starting from i.
constexpr uint32_t base_entry(uint32_t i, uint32_t generator) {
    uint32_t value = i;
    for (int step = 0; step < 8; ++step) value = crc_shift_step(value, generator);
    return value;
}

// Fills tables (CRC_TABLE_ENTRIES): the base table, then braid tables 0..7.
constexpr void fill_tables(uint32_t* tables, uint32_t generator) {
    for (uint32_t i = 0; i < 256; ++i) tables[i] = base_entry(i, generator);
    uint32_t slice[256] = {};
    for (size_t i = 0; i < 256; ++i) slice[i] = tables[i];
    constexpr int last = static_cast<int>(BRAID_BLOCK) - 1;   // slice of braid table 0
    for (int m = 1; m <= last; ++m) {
        for (size_t i = 0; i < 256; ++i) slice[i] = (slice[i] >> 8) ^ tables[slice[i] & 0xFF];
        const int k = last - m;   // braid table that is this slice
        if (k < static_cast<int>(WORD)) {
            for (size_t i = 0; i < 256; ++i) tables[256 * (1 + static_cast<size_t>(k)) + i] = slice[i];
        }
    }
}

constexpr CrcTables make_constant_tables() {
    CrcTables t{};
    fill_tables(t.entries, crc_generator_word());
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

inline uint32_t base_step(const uint32_t* t, uint32_t crc, uint8_t byte) {
    return t[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

// A braid's register after its word w (register already XORed in).
inline uint64_t braid_step(const uint32_t* t, uint64_t w) {
    const uint32_t* b = t + 256;
    return b[0 * 256 + (w & 0xFF)] ^ b[1 * 256 + ((w >> 8) & 0xFF)] ^ b[2 * 256 + ((w >> 16) & 0xFF)] ^
           b[3 * 256 + ((w >> 24) & 0xFF)] ^ b[4 * 256 + ((w >> 32) & 0xFF)] ^
           b[5 * 256 + ((w >> 40) & 0xFF)] ^ b[6 * 256 + ((w >> 48) & 0xFF)] ^ b[7 * 256 + (w >> 56)];
}

// The register after the eight bytes of w (register already XORed in), a
// byte at a time.
inline uint32_t word_steps(const uint32_t* t, uint64_t w) {
    for (size_t k = 0; k < WORD; ++k) w = (w >> 8) ^ t[w & 0xFF];
    return static_cast<uint32_t>(w);
}

// The run update with a given set of tables: single bytes up to an 8-byte
// boundary, the braids over whole blocks of five words, the rest bytewise.
inline uint32_t update_with(const uint32_t* t, uint32_t crc, const uint8_t* p, uint32_t count) {
    while (count != 0 && (reinterpret_cast<uintptr_t>(p) & (WORD - 1)) != 0) {
        crc = base_step(t, crc, *p++);
        --count;
    }
    if (count >= 2 * BRAID_BLOCK) {
        size_t blocks = count / BRAID_BLOCK;
        count -= static_cast<uint32_t>(blocks * BRAID_BLOCK);
        uint64_t c0 = crc, c1 = 0, c2 = 0, c3 = 0, c4 = 0;
        for (; blocks > 1; --blocks, p += BRAID_BLOCK) {
            const uint64_t w0 = c0 ^ load_le64(p), w1 = c1 ^ load_le64(p + 8), w2 = c2 ^ load_le64(p + 16),
                           w3 = c3 ^ load_le64(p + 24), w4 = c4 ^ load_le64(p + 32);
            c0 = braid_step(t, w0);
            c1 = braid_step(t, w1);
            c2 = braid_step(t, w2);
            c3 = braid_step(t, w3);
            c4 = braid_step(t, w4);
        }
        // The last block folds the braids together.
        uint32_t folded = word_steps(t, c0 ^ load_le64(p));
        folded = word_steps(t, c1 ^ load_le64(p + 8) ^ folded);
        folded = word_steps(t, c2 ^ load_le64(p + 16) ^ folded);
        folded = word_steps(t, c3 ^ load_le64(p + 24) ^ folded);
        crc = word_steps(t, c4 ^ load_le64(p + 32) ^ folded);
        p += BRAID_BLOCK;
    }
    while (count-- != 0) crc = base_step(t, crc, *p++);
    return crc;
}
static_assert(BRAIDS == 5, "update_with unrolls five braids");

}  // namespace

const CrcTables crc_table_constant = CONSTANT_TABLES;
const uint32_t* crc_table = nullptr;

void crc32_make_table(uint32_t* storage) {
    fill_tables(storage, crc_generator_word());
    crc_table = storage;
}

void crc32_forget_table() { crc_table = nullptr; }

void crc32_use_constant_table() { crc_table = crc_table_constant.entries; }

uint32_t crc32_update_portable(const uint32_t* tables, uint32_t crc, const uint8_t* bytes, uint32_t count) {
    return update_with(tables, crc, bytes, count);
}

uint32_t crc32_update(uint32_t crc, const uint8_t* bytes, uint32_t count) {
    return implementations.crc32_update(crc_table, crc, bytes, count);
}

uint32_t crc32_of(const uint8_t* bytes, uint32_t count) {
    return ~implementations.crc32_update(crc_table_constant.entries, 0xFFFFFFFFu, bytes, count);
}

void CrcAccumulator::take(const uint8_t* bytes, uint32_t count) {
    running = implementations.crc32_update(crc_table_constant.entries, running, bytes, count);
}
