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
// The table is multi-level.  The first level is indexed with lookup_bits
// input bits.  A code no longer than that fills every entry whose low bits
// equal it (2^(lookup_bits - length) copies), so one lookup decodes it
// whatever the following bits are.  A longer code's first lookup_bits bits
// select a link entry that names a sub-table for the remaining bits; a
// sub-table is only as large as the codes under that prefix need, which keeps
// the tables for the rare long codes small.
//
// Every table is one block of 2^j + 1 entries whose first entry is a header
// linking to the next block obtained, so the tables of one code form a chain
// from the first-level table and one walk releases them all.  A block comes
// from the caller's HuffSpace while it fits there, otherwise from the heap;
// the header's op tells which, so that the walk frees only heap blocks.
//
// Lengths that over-subscribe the code space are refused.  A code that leaves
// patterns unused is completed with pseudo-codes of the longest length that
// decode as HUFF_OP_INVALID; the caller decides whether such a code is
// acceptable.
//
// The end-of-block rule: when a table would reach past the end of the code of
// symbol 256, it is cut so that this code ends exactly at the end of a level.

#include <cstdlib>

#include "codecs/codecs.h"

HuffAllocationProbe huff_allocation_probe = {0, 0, 0};

void HuffAllocationProbe::reset() {
    blocks_obtained = 0;
    blocks_released = 0;
    fail_countdown = 0;
}

namespace {

// Values of a block header's op.
constexpr uint8_t BLOCK_FROM_HEAP = 0;
constexpr uint8_t BLOCK_FROM_SPACE = 1;

// A table block of entries + 1 entries (the header first, its op telling
// where the block came from), from space while it fits there, or null.
HuffEntry* obtain_block(size_t entries, HuffSpace* space) {
    HuffAllocationProbe& probe = huff_allocation_probe;
    if (probe.fail_countdown > 0 && --probe.fail_countdown == 0) return nullptr;
    HuffEntry* block;
    uint8_t origin;
    if (space != nullptr && space->size - space->used >= entries + 1) {
        block = space->entries + space->used;
        space->used += entries + 1;
        origin = BLOCK_FROM_SPACE;
    } else {
        block = static_cast<HuffEntry*>(std::malloc((entries + 1) * sizeof(HuffEntry)));
        if (block == nullptr) return nullptr;
        origin = BLOCK_FROM_HEAP;
    }
    ++probe.blocks_obtained;
    *block = HuffEntry{origin, 0, 0, nullptr};
    return block;
}

}  // namespace

int free_huff_table(HuffEntry* root) {
    HuffEntry* table = root;
    while (table != nullptr) {
        HuffEntry* header = table - 1;
        HuffEntry* next = header->link;
        if (header->op == BLOCK_FROM_HEAP) std::free(header);
        ++huff_allocation_probe.blocks_released;
        table = next;
    }
    return 0;
}

HuffResult build_huff_table(const uint16_t* lengths, unsigned n, unsigned s, const uint16_t* base,
                            const uint16_t* extra, HuffEntry** root, int* lookup_bits, HuffSpace* space) {
    *root = nullptr;
    if (n > static_cast<unsigned>(HUFF_MAX_SYMBOLS)) return HuffResult::Oversubscribed;

    // 1. Codes of each length.  Longer lengths are no code of any caller and
    // would leave the count table.
    unsigned count[HUFF_MAX_BITS + 1] = {};
    for (unsigned i = 0; i < n; ++i) {
        if (lengths[i] > HUFF_MAX_BITS) return HuffResult::Oversubscribed;
        ++count[lengths[i]];
    }

    // 2. No codes at all.
    if (count[0] == n) {
        *lookup_bits = 0;
        return HuffResult::Complete;
    }

    // 3. Shortest and longest length bound the first-level size.
    int k = 1;
    while (count[k] == 0) ++k;
    int g = HUFF_MAX_BITS;
    while (count[g] == 0) --g;
    int l = *lookup_bits;
    if (l < k) l = k;
    if (l > g) l = g;
    *lookup_bits = l;

    // 4. Free patterns; they become pseudo-codes of length g.
    int y = 1 << k;
    for (int j = k; j < g; ++j, y <<= 1) {
        y -= static_cast<int>(count[j]);
        if (y < 0) return HuffResult::Oversubscribed;
    }
    y -= static_cast<int>(count[g]);
    if (y < 0) return HuffResult::Oversubscribed;
    count[g] += static_cast<unsigned>(y);

    // 5. Symbols sorted by length, then by symbol number.
    unsigned offset[HUFF_MAX_BITS + 1];
    offset[1] = 0;
    for (int j = 1; j < g; ++j) offset[j + 1] = offset[j] + count[j];
    // The symbols without a code go after all the others, out of the way,
    // so that the loop needs no test.
    offset[0] = n - count[0];
    uint16_t sorted[HUFF_MAX_SYMBOLS];
    for (unsigned i = 0; i < n; ++i) sorted[offset[lengths[i]]++] = static_cast<uint16_t>(i);
    const uint16_t* next_symbol = sorted;
    const uint16_t* const sorted_end = sorted + offset[g];

    // 6. Where the end-of-block code ends.
    const int end_len = n > 256 ? lengths[256] : 16;

    // 7. Generate the codes and fill the tables.
    int size_stack[HUFF_MAX_BITS + 2];        // table bits per level; level -1 has 0
    int* const size = size_stack + 1;
    size[-1] = 0;
    unsigned opened_at[HUFF_MAX_BITS + 1];    // code at which each level was opened
    opened_at[0] = 0;
    HuffEntry* open_table[HUFF_MAX_BITS + 1]; // the open table of each level
    HuffEntry** chain = root;                 // where the next block is linked in
    HuffEntry* table = nullptr;               // the table codes are stored in
    unsigned table_entries = 0;
    unsigned code = 0;                        // bit-reversed code of the current length
    int h = -1;                               // current level
    int w = 0;                                // bits consumed by the levels above

    for (; k <= g; ++k) {
        for (unsigned a = count[k]; a-- > 0;) {
            // 7.1 Open deeper tables until this code fits.
            while (k > w + size[h]) {
                w += size[h];
                ++h;
                int z = g - w < l ? g - w : l;   // upper limit of this table's bits
                int j = k - w;
                unsigned f = 1u << j;
                if (f > a + 1 && j < z) {        // too few codes of length k for j bits
                    f -= a + 1;
                    for (int len = k + 1; ++j < z; ++len) {
                        f <<= 1;
                        if (f <= count[len]) break;
                        f -= count[len];
                    }
                }
                if (w + j > end_len && w < end_len) j = end_len - w;
                size[h] = j;
                table_entries = 1u << j;

                HuffEntry* block = obtain_block(table_entries, space);
                if (block == nullptr) {
                    if (h > 0) free_huff_table(*root);
                    *root = nullptr;
                    return HuffResult::OutOfMemory;
                }
                *chain = block + 1;
                chain = &block->link;
                table = block + 1;
                open_table[h] = table;

                if (h > 0) {
                    opened_at[h] = code;
                    HuffEntry link = {static_cast<uint8_t>(HUFF_OP_LITERAL + j),
                                      static_cast<uint8_t>(size[h - 1]), 0, table};
                    open_table[h - 1][(code & ((1u << w) - 1)) >> (w - size[h - 1])] = link;
                }
            }

            // 7.2 The entry for this code.
            HuffEntry entry = {HUFF_OP_INVALID, static_cast<uint8_t>(k - w), 0, nullptr};
            if (next_symbol < sorted_end) {
                unsigned v = *next_symbol++;
                if (v < s) {
                    entry.op = v < 256 ? HUFF_OP_LITERAL : HUFF_OP_END;
                    entry.value = static_cast<uint16_t>(v);
                } else {
                    entry.op = static_cast<uint8_t>(extra[v - s] & 0xFF);
                    entry.value = base[v - s];
                }
            }

            // 7.3 Every index whose low k - w bits are this code.
            const unsigned step = 1u << (k - w);
            for (unsigned j = code >> w; j < table_entries; j += step) table[j] = entry;

            // 7.4 Next code of length k, counting bit-reversed.
            unsigned bit = 1u << (k - 1);
            while (code & bit) {
                code ^= bit;
                bit >>= 1;
            }
            code ^= bit;

            // 7.5 Close the tables whose prefix is used up.
            while ((code & ((1u << w) - 1)) != opened_at[h]) {
                --h;
                w -= size[h];
            }
        }
    }

    // 8. The first-level size as built.
    *lookup_bits = size[0];
    return (y != 0 && g != 1) ? HuffResult::Incomplete : HuffResult::Complete;
}
