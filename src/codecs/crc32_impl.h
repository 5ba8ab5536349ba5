// crc32_impl.h -- what the two CRC-32 implementations share: the portable
// table code (crc32.cpp) and the carry-less folding (crc32_clmul.cpp) compute
// all their tables and constants from the same generator word with the same
// shift step.
#pragma once

#include <cstdint>

#include "codecs/codecs.h"

// The reflected generator word: bit (31 - e) for every exponent e of the
// polynomial other than 32.  Gives 0xEDB88320.
constexpr uint32_t crc_generator_word() {
    uint32_t word = 0;
    for (const int term : crc_poly_terms) word |= uint32_t{1} << (31 - term);
    return word;
}
static_assert(crc_generator_word() == 0xEDB88320u);

// One shift step of the register (bit j the coefficient of x^(31 - j)): the
// register times x, modulo the generator.  The term of x^31 (bit 0) becomes
// x^32, which the generator word replaces by the lower terms.
constexpr uint32_t crc_shift_step(uint32_t value, uint32_t generator) {
    return (value & 1) ? (value >> 1) ^ generator : value >> 1;
}
