// unshrink.cpp -- the state of the unshrink decoder, its code table set-up
// and the partial clear, and the bit reader it shares with unreduce.  The
// decoding loop is a template over the Io policy (unshrink_impl.h).

#include <cstring>

#include "codecs/codecs.h"

LzwBitReader lzw_bit_reader;
UnshrinkState unshrink_state;

void LzwBitReader::reset() { *this = LzwBitReader{}; }

void UnshrinkState::reset() { *this = UnshrinkState{}; }

namespace legacy_detail {

void init_code_table() {
    // Codes 0..255: prefix 0 and the byte itself; all others free (every
    // byte 0xFF makes every 16-bit prefix LZW_FREE).
    std::memset(output_window, 0, 2 * LZW_CONTROL_CODE);
    std::memset(output_window + 2 * LZW_CONTROL_CODE, 0xFF, 2 * (LZW_CODE_LIMIT - LZW_CONTROL_CODE));
    for (uint32_t code = 0; code < LZW_CONTROL_CODE; ++code) suffix_of(code) = static_cast<unsigned char>(code);
}

uint32_t partial_clear(uint32_t next_free_code) {
    // Note which codes are the prefix of a string below the next free code,
    // then free the strings and held codes below it that are no prefix: the
    // leaves.  A free code at or above it that such a string names is held.
    // The notes go into the decode stack, which holds nothing between codes;
    // a held code's LZW_HELD notes a byte, which changes nothing.  The passes
    // below the next free code have no branches on the table's contents,
    // which are as good as random.
    const uint32_t end = next_free_code;
    unsigned char* const is_prefix = output_window + LZW_STACK_OFFSET;
    std::memset(is_prefix, 0, LZW_CODE_LIMIT);
    for (uint32_t k = LZW_FIRST_STRING; k < end; ++k) is_prefix[prefix_of(k) & (LZW_CODE_LIMIT - 1)] = 1;
    // is_prefix[k] - 1 is 0 for a prefix and all ones (LZW_FREE) for a leaf.
    for (uint32_t k = LZW_FIRST_STRING; k < end; ++k)
        set_prefix_of(k, static_cast<uint16_t>(prefix_of(k) | static_cast<uint16_t>(is_prefix[k] - 1)));
    for (uint32_t k = end; k < LZW_CODE_LIMIT; ++k)
        if (is_prefix[k] && prefix_of(k) == LZW_FREE) set_prefix_of(k, LZW_HELD);
    return free_code_after(LZW_CONTROL_CODE);
}

}  // namespace legacy_detail
