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

uint32_t free_code_after(uint32_t code) {
    for (++code; code < LZW_CODE_LIMIT; ++code)
        if (prefix_of(code) == LZW_FREE) return code;
    return LZW_CODE_LIMIT;
}

void partial_clear() {
    UnshrinkState& s = unshrink_state;
    const uint32_t end = s.next_free_code;
    // Mark every string below the next free code, then unmark those that
    // are the prefix of one of them; the rest are leaves and become free.
    // Only marked codes are unmarked: a prefix at or above the next free
    // code (possible only in strings defined from codes never defined) is
    // left alone, so that a free code there stays free.
    for (uint32_t k = LZW_FIRST_STRING; k < end; ++k) set_prefix_of(k, static_cast<uint16_t>(prefix_of(k) | LZW_MARK));
    for (uint32_t k = LZW_FIRST_STRING; k < end; ++k) {
        const uint32_t p = prefix_of(k) & LZW_UNMARKED;
        if (p >= LZW_FIRST_STRING && p < end) set_prefix_of(p, static_cast<uint16_t>(prefix_of(p) & LZW_UNMARKED));
    }
    for (uint32_t k = LZW_FIRST_STRING; k < end; ++k)
        if (prefix_of(k) & LZW_MARK) set_prefix_of(k, LZW_FREE);
    s.next_free_code = free_code_after(LZW_CONTROL_CODE);
}

}  // namespace legacy_detail
