// unshrink.cpp -- the state of the unshrink decoder, its table set-up and
// the partial clear, and the bit reader it shares with unreduce.  The
// decoding loop is a template over the Io type (unshrink_impl.h).

#include <cstring>

#include "codecs/codecs.h"

void LzwBitReader::reset() { *this = LzwBitReader{}; }

void UnshrinkState::reset() { *this = UnshrinkState{}; }

namespace legacy_detail {

void start_code_table(DecodingContext& d, UnshrinkState& s) {
    // Codes 0..255: prefix 0 and the byte itself; all others free (every
    // byte 0xFF makes every 16-bit prefix LZW_FREE).
    unsigned char* const window = d.output_window.bytes;
    std::memset(window, 0, 2 * LZW_CONTROL_CODE);
    std::memset(window + 2 * LZW_CONTROL_CODE, 0xFF, 2 * (LZW_CODE_LIMIT - LZW_CONTROL_CODE));
    UnshrinkStrings& t = d.unshrink_strings;
    for (uint32_t code = 0; code < LZW_CONTROL_CODE; ++code) suffix_of(d, code) = static_cast<unsigned char>(code);
    std::memset(t.place_length, 0, sizeof t.place_length);
    // 257 is given out first; the free codes after it, in order.
    s.next_free_code = LZW_FIRST_STRING;
    s.free_index = 0;
    s.free_count = 0;
    for (uint32_t code = LZW_FIRST_STRING + 1; code < LZW_CODE_LIMIT; ++code)
        t.free_codes[s.free_count++] = static_cast<uint16_t>(code);
    s.write_pos = s.handed_pos = 0;
    s.last_start = s.last_length = 0;
    s.last_known = false;
}

void partial_clear(DecodingContext& d, UnshrinkState& s) {
    // Note which codes are the prefix of a string below the next free code,
    // then free the strings and held codes below it that are no prefix: the
    // leaves.  A free code at or above it that such a string names is held.
    // The notes go into the decode stack, which holds nothing between codes;
    // a held code's LZW_HELD notes a byte, which changes nothing.  The passes
    // have no branches on the table's contents, which are as good as random.
    // The second and third list the free codes, in order, as they go.
    const uint32_t end = s.next_free_code;
    unsigned char* const is_prefix = d.output_window.bytes + LZW_STACK_OFFSET;
    uint16_t* const free_codes = d.unshrink_strings.free_codes;
    std::memset(is_prefix, 0, LZW_CODE_LIMIT);
    for (uint32_t k = LZW_FIRST_STRING; k < end; ++k) is_prefix[prefix_of(d, k) & (LZW_CODE_LIMIT - 1)] = 1;
    uint32_t count = 0;
    for (uint32_t k = LZW_FIRST_STRING; k < end; ++k) {
        // is_prefix[k] - 1 is 0 for a prefix and all ones (LZW_FREE) for a leaf.
        const uint16_t prefix = static_cast<uint16_t>(prefix_of(d, k) | static_cast<uint16_t>(is_prefix[k] - 1));
        set_prefix_of(d, k, prefix);
        free_codes[count] = static_cast<uint16_t>(k);
        count += prefix == LZW_FREE;
    }
    for (uint32_t k = end; k < LZW_CODE_LIMIT; ++k) {
        const uint16_t prefix = prefix_of(d, k);
        if (prefix == LZW_FREE) {
            if (is_prefix[k]) {
                set_prefix_of(d, k, LZW_HELD);
            } else {
                free_codes[count++] = static_cast<uint16_t>(k);
            }
        }
    }
    s.free_count = count;
    s.free_index = count != 0 ? 1 : 0;
    s.next_free_code = count != 0 ? free_codes[0] : LZW_CODE_LIMIT;

    // A string that keeps its code may still have lost a prefix, so no
    // string keeps its place; each gets one again when it is next spelt
    // out.  And the previous string was written before the clear, so the
    // string the next code defines has no place either.
    std::memset(d.unshrink_strings.place_length + LZW_FIRST_STRING, 0,
                sizeof(uint16_t) * (LZW_CODE_LIMIT - LZW_FIRST_STRING));
    s.last_known = false;
}

}  // namespace legacy_detail
