// inflate_bmi2.h -- the deflate decoder compiled a second time, for
// processors with BMI2, as bmi2_copy::inflate (see cpu.h).
//
// A translation unit that defines an Io type's inflate_bmi2() gets it by
// defining INFLATE_BMI2_COPY before its first include (codecs.h then
// includes this header at its end, before any Io type is defined), and
// defines the member after its includes:
//     InflateResult SomeIo::inflate_bmi2(DecodingContext& c, InflateFormat f) {
//         return bmi2_copy::inflate(c, *this, f);
//     }
//
// Only the functions and templates of inflate_impl.h, which land in the
// namespace bmi2_copy, are compiled for BMI2 (a target attribute over this
// region, not a flag for the whole unit).  The Io type and the functions it
// calls are defined before the region and stay baseline code; they are
// inline functions that the portable units define too, and the linker keeps
// one of the copies, so none of them may hold a BMI2 instruction.  The
// decoder calls them and may inline them: a function of the baseline target
// may be inlined into one for BMI2, not the other way round.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstring>

#if defined(__x86_64__) && (defined(__clang__) || defined(__GNUC__))
#include <immintrin.h>
// low_bits (inflate_impl.h) is bzhi in this copy: the compilers do not
// always see it in the shift and mask.
#define INFLATE_BZHI 1
#endif

#if defined(__x86_64__) && defined(__clang__)
#pragma clang attribute push(__attribute__((target("bmi2"))), apply_to = function)
#elif defined(__x86_64__) && defined(__GNUC__)
#pragma GCC push_options
#pragma GCC target("bmi2")
#endif

namespace bmi2_copy {
#include "codecs/inflate_impl.h"
}  // namespace bmi2_copy
#undef INFLATE_BZHI

#if defined(__x86_64__) && defined(__clang__)
#pragma clang attribute pop
#elif defined(__x86_64__) && defined(__GNUC__)
#pragma GCC pop_options
#endif
