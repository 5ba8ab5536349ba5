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
// them knows a result code of the programs.  The one text a decoder prints
// itself is inflate's note on an incomplete code ("(incomplete l-tree)",
// "(incomplete d-tree)"), on standard error when the Io's show_tree_notes
// asks for it, since it belongs between the member's action line and its
// result.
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

// The running CRC of one decoding, with the constant tables: the output sink
// that passes the decoded bytes on owns one (tralex's, per member).
struct CrcAccumulator {
    uint32_t running = 0xFFFFFFFFu;   // the register, without the final complement

    void reset() { running = 0xFFFFFFFFu; }
    // Takes count bytes (0 allowed).
    void take(const uint8_t* bytes, uint32_t count);
    // The finished CRC of everything taken since the last reset.
    uint32_t finished() const { return ~running; }
};

// ---- Huffman decoding tables -------------------------------------------------
//
// build_huff_table turns a list of code lengths of a canonical prefix code
// into a two-level lookup table, indexed with the next input bits taken from
// the least significant end of the bit buffer.  See huffman.cpp.

constexpr int HUFF_MAX_BITS = 16;       // longest code length accepted
constexpr int HUFF_MAX_SYMBOLS = 288;   // most symbols one table may describe

// One table entry, a 32-bit word, so that a lookup is one load and the
// fields the decode loops need come out with a mask or a shift:
//
//   bits 0-5    the input bits the entry takes: the code's bits at its level
//               plus the extra bits that follow a length or distance code
//               (a link: the bits of the first level)
//   bit 6       HUFF_LITERAL: a symbol that stands for itself (a literal,
//               or a code-length symbol), in value
//   bit 7       HUFF_EXCEPTIONAL: a link, the end of the block, or invalid
//   bits 8-12   the code's bits at its level alone, below which the extra
//               bits start (a link: the bits of its sub-table)
//   bit 13      HUFF_END: the end-of-block symbol 256 (with EXCEPTIONAL)
//   bit 14      HUFF_LINK: the rest of the code indexes a sub-table (with
//               EXCEPTIONAL)
//   bits 16-31  value: the symbol, the base value of a length or distance,
//               or a link's sub-table: its first entry's index in the same
//               array
//
// An entry with EXCEPTIONAL alone is invalid: no code uses its pattern, or
// the code's symbol must never occur.  The low byte is the shift count of
// the entry as it stands (a shift takes its count modulo 64), and, for a
// length or distance, the count of bits that hold the code and its extra
// bits.
constexpr uint32_t HUFF_LITERAL = 0x40;
constexpr uint32_t HUFF_EXCEPTIONAL = 0x80;
constexpr uint32_t HUFF_END = 0x2000;
constexpr uint32_t HUFF_LINK = 0x4000;

// The extra-bit count that marks a symbol which must never occur.
constexpr unsigned HUFF_EXTRA_INVALID = 99;

struct HuffEntry {
    uint32_t word;

    unsigned drop() const { return word & 0x3F; }          // bits to take off the buffer
    unsigned code_bits() const { return (word >> 8) & 0x1F; }
    unsigned extra_bits() const { return drop() - code_bits(); }
    unsigned value() const { return word >> 16; }
    bool literal() const { return (word & HUFF_LITERAL) != 0; }
    bool exceptional() const { return (word & HUFF_EXCEPTIONAL) != 0; }
    bool end() const { return (word & HUFF_END) != 0; }
    bool link() const { return (word & HUFF_LINK) != 0; }
    bool invalid() const { return (word & (HUFF_EXCEPTIONAL | HUFF_END | HUFF_LINK)) == HUFF_EXCEPTIONAL; }
};

// The entries a table of root_bits first-level bits may need for a code of
// at most `symbols` symbols no longer than `longest` bits, complete or not
// (an upper bound, as zlib's and libdeflate's ENOUGH; huffman.cpp tells why
// it holds).  The decoders keep arrays of this size.
constexpr uint32_t huff_table_entries(unsigned symbols, unsigned root_bits, unsigned longest) {
    const uint32_t root = uint32_t{1} << root_bits;
    if (longest <= root_bits) return root;
    return root + symbols + (longest - root_bits) * (uint32_t{1} << (longest - root_bits));
}

// What build_huff_table made of the lengths.
enum class [[nodiscard]] HuffResult {
    Complete,         // a complete code (or a single code of length 1)
    Incomplete,       // built and usable; the unused patterns decode as invalid
    Oversubscribed,   // nothing built; also for lengths above 16 or n above 288
    OutOfMemory,      // the code needs more entries than the table has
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

// Where a table is built: an array of `capacity` entries, the first level
// at its start and the sub-tables after it.
struct HuffTable {
    HuffEntry* entries;
    uint32_t capacity;
};

// lengths: n code lengths (0: no code).  Symbols below s stand for
// themselves (HUFF_LITERAL below 256, HUFF_END otherwise); symbols from s
// on take the value base[sym - s] and the extra bits extra[sym - s], where
// 99 marks a symbol that must never occur (it decodes as invalid); base and
// extra may be null when s >= n.  The first level has root_bits bits
// (1 to 12), whatever the lengths; a code without any codes gets a first
// level whose every entry is invalid.
HuffResult build_huff_table(const uint16_t* lengths, unsigned n, unsigned s, const uint16_t* base,
                            const uint16_t* extra, HuffTable table, unsigned root_bits);

// Allocation bookkeeping of the tables below, kept by the decoding context
// whose decoder obtains them, for tests: the arrays obtained and released
// so far and their entries, and a countdown that makes a chosen request fail
// (n > 0: the n-th request from now fails; 0: no failure).
struct HuffAllocationProbe {
    long blocks_obtained;
    long blocks_released;
    long entries_obtained;
    long fail_countdown;
    void reset();
};

// Tables on the heap, for decoders that build a few per member (explode):
// an array of `entries` entries, or null when there is no memory.
HuffEntry* obtain_huff_table(HuffAllocationProbe& probe, uint32_t entries);
// Releases what obtain_huff_table gave; null does nothing.
void release_huff_table(HuffAllocationProbe& probe, HuffEntry* table);

// ---- Inflate -----------------------------------------------------------------

// What inflate, and each of its steps, reports.
enum class [[nodiscard]] InflateResult {
    Ok,                         // all blocks up to and including the last one decoded
    BadData,                    // invalid data (an invalid or incomplete code among them,
                                // a stored length that is not its complement's), or the
                                // input ended before the last block was complete
    ReservedOrOversubscribed,   // a block of the reserved type 3, or a code whose lengths
                                // over-subscribe it
    OutOfMemory,                // not enough memory for a code table (the decoder's tables
                                // are arrays of its state, sized for every code: not
                                // reported by inflate itself)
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

// The formats inflate decodes (inflate_impl.h): deflate (RFC 1951, ZIP
// method 8), and Deflate64 (ZIP method 9), the same with a 64 KiB window,
// lengths up to 65538 and distances up to 65536.
enum class InflateFormat {
    Deflate,
    Deflate64,
};

constexpr uint32_t OUTPUT_WINDOW_SIZE = 32768;

// The window of a decoding context (DecodingContext below): the sliding
// window of the older decoders, the output area of the library decoders,
// the staging area of the stored copy, and what a deflate distance that
// reaches before a member's first byte finds.  It is never cleared between
// the members of a pass: each member finds it as the member before left it.
// Assigning one window to another copies it, so that a member can be
// decoded in another context with the window its predecessor left.
struct OutputWindow {
    unsigned char bytes[OUTPUT_WINDOW_SIZE];
};

// Puts bytes of a member's output into the window where passing that output
// through it, 32768 bytes at a time from the member's first byte, leaves
// them: the byte at position p of the member at bytes[p mod 32768].  The
// count bytes before end are the member's positions up to end_position;
// only the last 32768 of them are copied, as the earlier ones would be
// overwritten by them.  Inflate leaves its members' last bytes there, and
// the stored copy the runs it hands on without putting them through the
// window.
void place_in_window(OutputWindow& window, const unsigned char* end, uint64_t count, uint64_t end_position);

// First-level bits of the code tables: literals and lengths, distances, and
// the code-length code (whose codes have at most 7 bits).
constexpr unsigned INFLATE_LIT_ROOT_BITS = 11;
constexpr unsigned INFLATE_DIST_ROOT_BITS = 8;
constexpr unsigned INFLATE_CODE_LENGTH_ROOT_BITS = 7;
// The entries their tables need at most (codecs.h above): 288 literal/length
// and 32 distance symbols of up to 15 bits, 19 code-length symbols of up to
// 7.
constexpr uint32_t INFLATE_LIT_ENTRIES = huff_table_entries(288, INFLATE_LIT_ROOT_BITS, 15);
constexpr uint32_t INFLATE_DIST_ENTRIES = huff_table_entries(32, INFLATE_DIST_ROOT_BITS, 15);
constexpr uint32_t INFLATE_CODE_LENGTH_ENTRIES = huff_table_entries(19, INFLATE_CODE_LENGTH_ROOT_BITS, 7);

// The two codes of a block.
struct InflateCodes {
    HuffEntry lit[INFLATE_LIT_ENTRIES];
    HuffEntry dist[INFLATE_DIST_ENTRIES];
};

// The history inflate writes into (see inflate_impl.h): room for the window
// before a member's first byte (Deflate64's, the larger), the output written
// between two moves of the window's last bytes back to the start, and behind
// it room for a whole match of the larger format and the bytes a match copy
// may write past its end.
constexpr uint32_t INFLATE_HISTORY_BEFORE = 65536;
constexpr uint32_t INFLATE_HISTORY_SPAN = 262144;
constexpr uint32_t INFLATE_MATCH_OVERRUN = 32;
constexpr uint32_t INFLATE_HISTORY_TAIL = 65538 + 2 * INFLATE_MATCH_OVERRUN;
constexpr uint32_t INFLATE_HISTORY_BYTES = INFLATE_HISTORY_BEFORE + INFLATE_HISTORY_SPAN + INFLATE_HISTORY_TAIL;

// Where the output of the member being decoded stands in the history.
struct InflateOutput {
    unsigned char* next;        // the next byte to write
    unsigned char* run_start;   // the first byte not yet handed to io.flush
    unsigned char* floor;       // the lowest byte the history holds: the member's first until the
                                // window before it is put in place
    uint64_t run_position;      // the member position of run_start
    bool reached_before;        // a distance reached before the member's first byte: the output
                                // depends on the window the member found
};

// Inflater: the state of inflate (and Deflate64) between calls.  The bit
// buffer holds input bits not yet used, the next bit in bit 0; bits above
// bit_count are zero between steps.  All zero is the state before the first
// member.
struct Inflater {
    uint64_t bit_buffer;
    unsigned bit_count;
    InflateOutput out;
    bool fixed_built[2];              // per InflateFormat: fixed[] holds its fixed codes
    InflateCodes fixed[2];
    InflateCodes dynamic;             // the codes of the current dynamic block
    HuffEntry code_length_table[INFLATE_CODE_LENGTH_ENTRIES];
    uint16_t dynamic_lengths[320];    // literal/length lengths, then distance lengths
    unsigned char history[INFLATE_HISTORY_BYTES];

    void reset();                     // releases the fixed tables too
};

// Releases the fixed tables of state, if built.
void release_fixed_tables(Inflater& state);

// Builds the fixed tables of a format into state: Ok.
InflateResult build_fixed_tables(Inflater& state, InflateFormat format);

// The states of the older decoders (legacy.h).
#include "codecs/legacy.h"

// ---- the decoding context ------------------------------------------------------
//
// Everything the decoders keep, of one member and from one member to the
// next: the window and the state of each decoder.  A caller owns one per pass
// over members -- dexar's extraction pass, tralex's run, the unpacking of an
// extended-attribute block -- and hands it to every decoder it runs; nothing
// of it is shared with another context, so that two contexts decode at once
// (on two threads too) without touching each other.  Plain data: all zero is
// the state before the first member (a context is obtained cleared).  A
// decoder's result that its caller reads afterwards (explode's consumed
// size) stays in its state here.
struct DecodingContext {
    OutputWindow output_window;
    Inflater inflate_state;
    LzwBitReader lzw_bit_reader;
    ExplodeState explode_state;
    UnshrinkState unshrink_state;
    UnshrinkStrings unshrink_strings;
    UnreduceState unreduce_state;
    HuffAllocationProbe huff_allocation_probe;   // explode's tables

    // The window as the last member decoded here left it, and the taking of
    // a window another context's member left: between two members (never
    // while one is decoded), so that a member can be decoded here as if it
    // had followed that one.  The decoders' other state needs nothing
    // carried over: each member starts it afresh.
    const OutputWindow& window() const { return output_window; }
    void take_window(const OutputWindow& left) { output_window = left; }
};

// template <class Io> InflateResult inflate(DecodingContext&, Io&, InflateFormat);
//   -- see inflate_impl.h for Io.
#include "codecs/inflate_impl.h"
#include "codecs/legacy_shared.h"
#include "codecs/explode_impl.h"
#include "codecs/unshrink_impl.h"
#include "codecs/unreduce_impl.h"
#include "codecs/library.h"
#include "codecs/cpu.h"

// A translation unit that defines an Io type's inflate_bmi2() (cpu.h)
// defines INFLATE_BMI2_COPY before its first include: the decoder is then
// compiled a second time here, for BMI2, ahead of the Io type and what it
// calls, which stay baseline code.
#ifdef INFLATE_BMI2_COPY
#include "codecs/inflate_bmi2.h"
#endif
