// huffman.cpp -- decoding tables for canonical prefix codes.
//
// Deflate and implode send a prefix code as a list of code lengths, one per
// symbol.  The code itself is canonical: codes are handed out by increasing
// length, and within a length by increasing symbol number, each code being
// the previous one plus one (shifted left when the length grows).  The
// decoders take bits from the least significant end of their bit buffer, that
// is in the order the codes are sent, so a code's index in a table is its
// bit-reversed value; the builder therefore counts codes with a bit-reversed
// counter.
//
// The table has two levels in one array.  The first level, at the start of
// the array, is indexed with root_bits input bits.  A code no longer than
// that fills every entry whose low bits equal it (2^(root_bits - length)
// copies), so one lookup decodes it whatever the following bits are.  The
// first level is filled by doubling, as libdeflate fills its tables: the
// codes of the shortest length are written into a table of that many bits,
// which is then copied onto its own end, once per bit, up to root_bits,
// with the codes of each further length written in between -- a code of
// length L lands in the first 2^L entries, and every doubling repeats it
// for one more bit.  A longer code's first root_bits bits select a link
// entry that names a sub-table, further on in the same array, for the
// remaining bits; a sub-table has as many index bits as the longest code
// under that prefix needs beyond the first level, so the rare long codes
// cost little room and every code takes at most two lookups.
//
// How large the array must be.  The codes longer than root_bits come last
// in canonical order, with lengths that never decrease, and fill the
// first-level prefixes they use one after the other.  A prefix whose codes
// all have the same length L holds 2^(L - root_bits) of them and gets a
// sub-table of as many entries: one entry per code.  A prefix whose codes
// have several lengths holds a change of length, and there are at most
// longest - root_bits - 1 such changes; the last prefix used may be only
// partly filled.  So the sub-tables take at most one entry per symbol plus
// (longest - root_bits) tables of 2^(longest - root_bits) entries, which is
// huff_table_entries (codecs.h).  The builder still checks every sub-table
// against the array's capacity.
//
// Lengths that over-subscribe the code space are refused.  A code that
// leaves patterns unused is built all the same: the first level is filled
// with invalid entries before the codes go in, and so is each sub-table, so
// every pattern no code uses decodes as invalid; the caller decides whether
// such a code is acceptable.  A decoder that looks an entry up with the bits
// it has and reads the bits it lacks as zeros finds either the code's own
// entry (repeated at every index its bits select) or, for an unused
// pattern, an invalid entry: canonical codes leave the unused patterns at
// the top of the code space, so the smallest extension of the bits in hand
// is unused only when every extension is.

#include <bit>
#include <cstdlib>
#include <cstring>

#include "codecs/codecs.h"

void HuffAllocationProbe::reset() {
    blocks_obtained = 0;
    blocks_released = 0;
    entries_obtained = 0;
    fail_countdown = 0;
}

HuffEntry* obtain_huff_table(HuffAllocationProbe& probe, uint32_t entries) {
    if (probe.fail_countdown > 0 && --probe.fail_countdown == 0) return nullptr;
    auto* table = static_cast<HuffEntry*>(std::malloc(size_t{entries} * sizeof(HuffEntry)));
    if (table != nullptr) {
        ++probe.blocks_obtained;
        probe.entries_obtained += entries;
    }
    return table;
}

void release_huff_table(HuffAllocationProbe& probe, HuffEntry* table) {
    if (table == nullptr) return;
    std::free(table);
    ++probe.blocks_released;
}

namespace {

// What a table says about one symbol whose code has `bits` bits at its level.
struct SymbolValues {
    unsigned self_symbols;   // symbols below this stand for themselves
    const uint16_t* base;    // the others: base values and extra bits
    const uint16_t* extra;

    HuffEntry entry(unsigned symbol, unsigned bits) const {
        if (symbol < self_symbols) {
            const uint32_t kind = symbol < 256 ? HUFF_LITERAL : HUFF_EXCEPTIONAL | HUFF_END;
            return HuffEntry{symbol << 16 | kind | bits << 8 | bits};
        }
        const unsigned extra_bits = extra[symbol - self_symbols] & 0xFFu;
        if (extra_bits == HUFF_EXTRA_INVALID) return invalid_entry(bits);
        return HuffEntry{uint32_t{base[symbol - self_symbols]} << 16 | bits << 8 | (bits + extra_bits)};
    }
    static HuffEntry invalid_entry(unsigned bits) { return HuffEntry{HUFF_EXCEPTIONAL | bits << 8 | bits}; }
};

HuffEntry link_entry(uint32_t sub_table, unsigned sub_bits, unsigned root_bits) {
    return HuffEntry{sub_table << 16 | HUFF_EXCEPTIONAL | HUFF_LINK | sub_bits << 8 | root_bits};
}

void fill(HuffEntry* entries, uint32_t count, HuffEntry entry) {
    for (uint32_t i = 0; i < count; ++i) entries[i] = entry;
}

// The code after `code` among the codes of `length` bits, both bit-reversed
// (first bit in bit 0): adding one to the code as sent means clearing its
// trailing ones and setting the zero before them, which in reversed order is
// the highest zero bit and the ones above it.  The last code, all ones, has
// no successor; 0 is returned for it.
uint32_t next_code(uint32_t code, unsigned length) {
    const uint32_t zeros = code ^ ((uint32_t{1} << length) - 1);
    if (zeros == 0) return 0;
    const uint32_t bit = std::bit_floor(zeros);
    return (code & (bit - 1)) | bit;
}

}  // namespace

HuffResult build_huff_table(const uint16_t* lengths, unsigned n, unsigned s, const uint16_t* base,
                            const uint16_t* extra, HuffTable table, unsigned root_bits) {
    if (n > static_cast<unsigned>(HUFF_MAX_SYMBOLS)) return HuffResult::Oversubscribed;
    const uint32_t root_size = uint32_t{1} << root_bits;
    HuffEntry* const entries = table.entries;

    // 1. Codes of each length.  Longer lengths are no code of any caller and
    // would leave the count table.
    unsigned count[HUFF_MAX_BITS + 1] = {};
    for (unsigned i = 0; i < n; ++i) {
        if (lengths[i] > HUFF_MAX_BITS) return HuffResult::Oversubscribed;
        ++count[lengths[i]];
    }
    if (table.capacity < root_size) return HuffResult::OutOfMemory;

    // 2. No codes at all: every pattern is invalid.
    if (count[0] == n) {
        fill(entries, root_size, SymbolValues::invalid_entry(root_bits));
        return HuffResult::Complete;
    }
    unsigned shortest = 1;
    while (count[shortest] == 0) ++shortest;
    unsigned longest = HUFF_MAX_BITS;
    while (count[longest] == 0) --longest;

    // 3. Patterns left unused, counted at each length in turn; below zero
    // the lengths over-subscribe the code space.
    int32_t unused = 1;
    for (unsigned length = 1; length <= longest; ++length) {
        unused = 2 * unused - static_cast<int32_t>(count[length]);
        if (unused < 0) return HuffResult::Oversubscribed;
    }
    const bool incomplete = unused != 0;

    // 4. Symbols sorted by length, then by symbol number.
    unsigned start[HUFF_MAX_BITS + 1];
    start[0] = 0;
    start[1] = 0;
    for (unsigned length = 1; length < longest; ++length) start[length + 1] = start[length] + count[length];
    uint16_t sorted[HUFF_MAX_SYMBOLS];
    for (unsigned i = 0; i < n; ++i) {
        if (lengths[i] != 0) sorted[start[lengths[i]]++] = static_cast<uint16_t>(i);
    }
    const uint16_t* symbol = sorted;
    const SymbolValues values{s, base, extra};

    // 5. The first level: the codes of up to root_bits bits, filled by
    // doubling.  With no such codes it starts out invalid and only links go
    // in.
    uint32_t code = 0;   // the next code, bit-reversed
    if (shortest > root_bits) {
        fill(entries, root_size, SymbolValues::invalid_entry(root_bits));
    } else {
        unsigned length = shortest;
        uint32_t filled = uint32_t{1} << length;
        if (incomplete) fill(entries, filled, SymbolValues::invalid_entry(length));
        for (;;) {
            for (unsigned left = length <= longest ? count[length] : 0; left != 0; --left) {
                entries[code] = values.entry(*symbol++, length);
                code = next_code(code, length);
            }
            if (length == root_bits) break;
            std::memcpy(entries + filled, entries, filled * sizeof(HuffEntry));
            filled <<= 1;
            ++length;
        }
    }

    // 6. The longer codes, in sub-tables after the first level.
    uint32_t table_end = root_size;
    uint32_t prefix = root_size;     // the first-level index of the open sub-table; none yet
    uint32_t sub_table = 0;          // where it starts
    for (unsigned length = root_bits + 1; length <= longest; ++length) {
        for (unsigned left = count[length]; left != 0; --left) {
            if ((code & (root_size - 1)) != prefix) {
                // A new prefix: its sub-table takes as many bits as its
                // longest code needs.  The codes still to come fill it in
                // order; it is full once those up to its width cover it.
                prefix = code & (root_size - 1);
                unsigned sub_bits = length - root_bits;
                uint32_t covered = left;
                while (covered < (uint32_t{1} << sub_bits) && root_bits + sub_bits < longest) {
                    ++sub_bits;
                    covered = 2 * covered + count[root_bits + sub_bits];
                }
                sub_table = table_end;
                table_end += uint32_t{1} << sub_bits;
                if (table_end > table.capacity) return HuffResult::OutOfMemory;
                if (incomplete) fill(entries + sub_table, table_end - sub_table, SymbolValues::invalid_entry(sub_bits));
                entries[prefix] = link_entry(sub_table, sub_bits, root_bits);
            }
            const HuffEntry entry = values.entry(*symbol++, length - root_bits);
            const uint32_t step = uint32_t{1} << (length - root_bits);
            for (uint32_t i = sub_table + (code >> root_bits); i < table_end; i += step) entries[i] = entry;
            code = next_code(code, length);
        }
    }

    // A single code of length 1 counts as complete, as in zlib's inflate.
    return incomplete && longest != 1 ? HuffResult::Incomplete : HuffResult::Complete;
}
