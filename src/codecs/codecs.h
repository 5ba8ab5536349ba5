// codecs.h -- CRC-32, the Huffman table builder and the decompressors.
//
// These know nothing of archives or options.  bzip2, LZMA, XZ and Zstandard
// are decoded by their libraries behind the same seam (library.h).  The decoders take their byte
// source and their output routine as a template parameter (an "Io" policy
// class, see inflate_impl.h), so that dexar and tralex share one decoder and
// the hot loops make no indirect call per byte.
//
// The table builder and every decoder with something to report (all but
// unreduce) say what happened in an enum class of their own; the callers
// turn it into their messages and result codes, each in one place.  None of
// them knows a result code of the programs.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- CRC-32 ----------------------------------------------------------------
//
// The CRC of ZIP and gzip (ISO 3309 / ITU-T V.42): least significant bit
// first, reflected generator 0xEDB88320, preset 0xFFFFFFFF, final complement.
// Callers preset and complement; crc32_update and crc32_byte only step the
// register.
//
// The table in force, crc_table, is CRC_SLICES tables of 256 entries one
// after the other: first the base table (entry i is the register after eight
// shift steps from i), then eight tables derived from it with which
// crc32_update runs five independent chains of lookups (see crc32.cpp).  On
// processors with carry-less multiplication crc32_update folds long runs
// with it instead and keeps the tables for the bytes around them (cpu.h).

constexpr int CRC_SLICES = 1 + 8;
constexpr size_t CRC_TABLE_ENTRIES = 256 * CRC_SLICES;
// Storage that dexar's extraction pass obtains from the heap for the table.
constexpr size_t CRC_TABLE_STORAGE_BYTES = CRC_TABLE_ENTRIES * sizeof(uint32_t);

// The 14 exponents of the generator polynomial other than x^32.
inline constexpr int crc_poly_terms[14] = {0, 1, 2, 4, 5, 7, 8, 10, 11, 12, 16, 22, 23, 26};

// The same tables as constants (tralex, and for comparison in tests); the
// first 256 entries are the base table.
struct CrcTables {
    uint32_t entries[CRC_TABLE_ENTRIES];
};
extern const CrcTables crc_table_constant;

// The table in force: CRC_TABLE_ENTRIES entries, or null when there is none
// (in dexar outside an extraction or test pass).
extern const uint32_t* crc_table;

// Fills storage (CRC_TABLE_STORAGE_BYTES, suitably aligned for uint32_t) with
// the base table computed from crc_poly_terms and the derived tables, and
// makes it the table in force.
void crc32_make_table(uint32_t* storage);
// No table in force any more; called before the storage is released.
void crc32_forget_table();
// Makes the constant tables the tables in force (tralex, at start).
void crc32_use_constant_table();

// The register after processing count bytes.  Needs a table in force.  The
// update runs in the implementation select_implementations chose (cpu.h).
uint32_t crc32_update(uint32_t crc, const uint8_t* bytes, uint32_t count);

// The finished CRC-32 of count bytes, preset and complemented, with the
// constant tables: for a short text such as a member's name, whether or not
// a table is in force.
uint32_t crc32_of(const uint8_t* bytes, uint32_t count);

// One byte step, as used by the decryption key schedule.
inline uint32_t crc32_byte(uint32_t crc, uint8_t byte) {
    return crc_table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

// tralex's running CRC.  A null buffer resets it and returns 0; otherwise it
// takes count bytes (0 allowed) and returns the finished CRC of everything
// taken since the last reset.  Uses the constant tables.
struct CrcAccumulator {
    uint32_t running;   // the register, without the final complement
    void reset();       // running = 0xFFFFFFFF
};
extern CrcAccumulator crc_accumulator;
uint32_t crc32_accumulate(const uint8_t* bytes, uint32_t count);

// ---- Huffman decoding tables -------------------------------------------------
//
// build_huff_table turns a list of code lengths of a canonical prefix code
// into a multi-level lookup table, indexed with the next input bits taken
// from the least significant end of the bit buffer.  See huffman.cpp.

constexpr int HUFF_MAX_BITS = 16;       // longest code length accepted
constexpr int HUFF_MAX_SYMBOLS = 288;   // most symbols one table may describe

// Values of HuffEntry::op besides 0..14 (extra bits of a base value) and the
// links 17..32 (16 + the bits of the sub-table).
constexpr uint8_t HUFF_OP_END = 15;       // end-of-block symbol 256
constexpr uint8_t HUFF_OP_LITERAL = 16;   // a literal, in value; any larger op is a link or invalid
constexpr uint8_t HUFF_OP_INVALID = 99;   // unused pattern or forbidden symbol

// One table entry.  op, bits and value come first and together fill one
// 32-bit word, so the decoders read an entry with a single load; link is only
// used by link entries (and by the block headers of the chain).
struct HuffEntry {
    uint8_t op;        // see above
    uint8_t bits;      // input bits this entry consumes (link: bits of its own table)
    uint16_t value;    // literal, or base value of a length or distance
    HuffEntry* link;   // link entry: the sub-table; block header: next block's table
};

// What build_huff_table made of the lengths.
enum class [[nodiscard]] HuffResult {
    Complete,         // a complete code (or a single code of length 1)
    Incomplete,       // built and usable; the unused patterns decode as HUFF_OP_INVALID
    Oversubscribed,   // nothing built; also for lengths above 16 or n above 288
    OutOfMemory,      // nothing left allocated
};

// The name of a result, for the reports of tests, fuzz targets and
// benchmarks; null for a value that is none of the enumerators.
constexpr const char* result_name(HuffResult result) {
    switch (result) {
    case HuffResult::Complete: return "HuffResult::Complete";
    case HuffResult::Incomplete: return "HuffResult::Incomplete";
    case HuffResult::Oversubscribed: return "HuffResult::Oversubscribed";
    case HuffResult::OutOfMemory: return "HuffResult::OutOfMemory";
    }
    return nullptr;
}

// Room that a decoder keeps for the tables it builds over and over (inflate:
// the three codes of each dynamic block), so that building them takes no
// heap block: build_huff_table takes its blocks from here, one after the
// other, while they fit, and from the heap once they no longer do.  The
// caller sets used to 0 when the tables built in it are no longer needed
// (released with free_huff_table all the same, which gives back only heap
// blocks).  Blocks taken from it count in huff_allocation_probe like heap
// blocks, and its failure countdown applies to them too.
struct HuffSpace {
    HuffEntry* entries;
    size_t size;   // entries in all
    size_t used;   // entries taken so far
};

// lengths: n code lengths (0: no code).  Symbols below s stand for
// themselves (op 16 below 256, 15 otherwise); symbols from s on take value
// base[sym - s] and op = low byte of extra[sym - s] (99 marks symbols that
// must never occur); base and extra may be null when s >= n.  *root receives
// the first-level table (null when every length is 0); *lookup_bits is the
// wanted first-level size on entry and the real one on return.
// space, if not null, is where the blocks are taken from first.
HuffResult build_huff_table(const uint16_t* lengths, unsigned n, unsigned s, const uint16_t* base,
                            const uint16_t* extra, HuffEntry** root, int* lookup_bits,
                            HuffSpace* space = nullptr);
// Releases every block of the chain that starts at root; null does nothing.
int free_huff_table(HuffEntry* root);

// Allocation bookkeeping of the builder, for tests: the blocks obtained and
// released so far, and a countdown that makes a chosen request fail (n > 0:
// the n-th request from now fails; 0: no failure).
struct HuffAllocationProbe {
    long blocks_obtained;
    long blocks_released;
    long fail_countdown;
    void reset();
};
extern HuffAllocationProbe huff_allocation_probe;

// ---- Inflate -----------------------------------------------------------------

// What inflate, and each of its steps, reports.
enum class [[nodiscard]] InflateResult {
    Ok,                         // all blocks up to and including the last one decoded
    BadData,                    // invalid data (an invalid or incomplete code among them,
                                // a stored length that is not its complement's), or the
                                // input ended before the last block was complete
    ReservedOrOversubscribed,   // a block of the reserved type 3, or a code whose lengths
                                // over-subscribe it
    OutOfMemory,                // not enough memory for a code table
};

constexpr const char* result_name(InflateResult result) {
    switch (result) {
    case InflateResult::Ok: return "InflateResult::Ok";
    case InflateResult::BadData: return "InflateResult::BadData";
    case InflateResult::ReservedOrOversubscribed: return "InflateResult::ReservedOrOversubscribed";
    case InflateResult::OutOfMemory: return "InflateResult::OutOfMemory";
    }
    return nullptr;
}

constexpr uint32_t OUTPUT_WINDOW_SIZE = 32768;

// The sliding window of the decoders and the staging area of the stored copy
// and other code: program-wide, never cleared.
extern unsigned char output_window[OUTPUT_WINDOW_SIZE];

// Room for the tables of one dynamic block (first levels of 10 and 8 bits,
// or 7 for the code-length code, and their sub-tables, each with its header
// entry): enough for what encoders send; a block whose codes need more takes
// the rest from the heap.
constexpr size_t INFLATE_DYNAMIC_ENTRIES = 4096;

// The decoder's state.  The bit buffer holds input bits not yet used, the
// next bit in bit 0; bits above bit_count are zero between steps.
struct InflateState {
    uint64_t bit_buffer;
    unsigned bit_count;
    uint32_t window_pos;            // next byte to write in output_window
    HuffEntry* fixed_lit_root;      // fixed codes, built on the first fixed block
    HuffEntry* fixed_dist_root;
    int fixed_lit_bits;             // their first-level bits
    int fixed_dist_bits;
    uint16_t fixed_lengths[288];
    uint16_t dynamic_lengths[320];  // literal/length lengths, then distance lengths
    HuffSpace dynamic_space;        // over dynamic_entries: the tables of the current dynamic block
    HuffEntry dynamic_entries[INFLATE_DYNAMIC_ENTRIES];

    void reset();                   // releases the fixed tables too
};
extern InflateState inflate_state;

// Releases the fixed tables, if built.  Returns 0.
int release_fixed_tables();

// Builds the fixed tables into inflate_state: Ok or OutOfMemory.
InflateResult build_fixed_tables();

// template <class Io> InflateResult inflate();  -- see inflate_impl.h for Io.
#include "codecs/inflate_impl.h"
#include "codecs/legacy.h"
#include "codecs/library.h"
#include "codecs/cpu.h"

// A translation unit that defines an Io type's inflate_bmi2() (cpu.h)
// defines INFLATE_BMI2_COPY before its first include: the decoder is then
// compiled a second time here, for BMI2, ahead of the Io type and what it
// calls, which stay baseline code.
#ifdef INFLATE_BMI2_COPY
#include "codecs/inflate_bmi2.h"
#endif
