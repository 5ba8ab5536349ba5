// crc32_clmul.cpp -- the CRC-32 by carry-less multiplication (x86
// PCLMULQDQ, and VPCLMULQDQ on 512-bit registers), chosen by
// select_implementations where the processor has it (cpu.h).
//
// The CRC register of a message M is M(x) * x^32 mod P, bit-reflected.  The
// table code (crc32.cpp) steps it byte by byte; here the message is taken
// sixteen bytes at a time, and a 128-bit accumulator stands for everything
// read so far, reduced only far enough to stay 128 bits wide.
//
// Bit order.  Sixteen bytes loaded into a register put message bit j (bit
// j % 8 of byte j / 8) at register bit j, and the first message bit is the
// highest power: a block is a polynomial of degree 127 with bit j the
// coefficient of x^(127 - j).  The register's low quadword holds the high
// powers (A, times x^64) and its high quadword the low ones (B).  The CRC
// register, with bit j the coefficient of x^(31 - j), XORed into the first
// four bytes is the same as starting from a zero register, so the start
// value goes into the first block and the folding itself starts at zero.
//
// Carry-less multiplication of reflected operands.  PCLMULQDQ multiplies
// two 64-bit quadwords as polynomials over GF(2): product bit m is the XOR
// of a_i * b_k over i + k = m.  With a's bit i the coefficient of x^(63 - i)
// and b's bit k that of x^(32 - k) -- a 32-bit residue K reflected and
// shifted left by one, which is how every constant below is stored -- the
// product's bit m is the coefficient of x^(95 - m) of A * K.  Read in a
// block's bit order (x^(127 - m)), the product is A * K * x^32, and each
// constant is taken 32 powers lower to make up for it.
//
// Folding.  An accumulator X = A * x^64 + B followed by D more message bits
// contributes X * x^D to the CRC, and modulo P that is
//     A * (x^(D+64) mod P) + B * (x^D mod P),
// a polynomial of degree below 96: it is XORed onto the block D bits on as
// that block's new value.  With the 32 powers the products gain, A is
// multiplied by the constant of x^(D+32) and B by that of x^(D-32):
//     fold(X, D) = clmul(A, x^(D+32) mod P) ^ clmul(B, x^(D-32) mod P).
// Four accumulators fold 64 bytes (D = 512) ahead each, independently, so
// that the multiplier's latency is hidden; at the end each is folded by 128
// bits onto the next, and the blocks left over one at a time.
//
// The 512-bit variant runs the same folding on four 512-bit registers of
// four blocks each: D = 2048 between a register's turns, D = 512 to fold
// the registers together (and for the 64-byte steps after), then the four
// 128-bit lanes of the last register fold onto each other by 128 and go on
// as above.
//
// Reduction to 32 bits.  The last accumulator R is the remaining message;
// the CRC is R * x^32 mod P, in three steps:
//   128 -> 96:  A times (x^96 mod P), plus B moved down a quadword, is
//               congruent to R * x^32 and 96 bits wide (bit m the
//               coefficient of x^(95 - m));
//   96 -> 64:   its top 32 coefficients C times (x^64 mod P), plus the
//               other 64 moved down 32 bits: congruent, and 64 bits wide;
//   64 -> 32:   Barrett reduction.  For W = H * x^32 + L, the quotient
//               q = floor(W / P) is the top 32 coefficients of H * mu with
//               mu = floor(x^64 / P), and W - q * P is the remainder, in
//               the high doubleword: the CRC register, bit-reflected like
//               the table code's.
//
// Short inputs, the bytes before the first aligned block and the last
// bytes (under a block) go through the portable table code, with the
// callers' tables.
//
// Only this file is compiled for the extensions, and only its functions
// carry them, in target attributes: the rest of the program is baseline
// x86-64 code, and select_implementations picks these functions only where
// the processor has the extensions.  On other processors the file is empty.

#include "codecs/codecs.h"
#include "codecs/crc32_impl.h"

#if CODECS_X86_COPIES

#include <immintrin.h>

namespace {

// ---- The constants, from the generator ----

constexpr uint32_t GENERATOR = crc_generator_word();

// x^n mod P, bit-reflected (bit j the coefficient of x^(31 - j)): n shift
// steps of the CRC register, from x^0 (bit 31).
constexpr uint32_t x_power_mod(int n) {
    uint32_t residue = 0x80000000u;
    for (int i = 0; i < n; ++i) residue = crc_shift_step(residue, GENERATOR);
    return residue;
}

// A residue as a multiplier: bit k the coefficient of x^(32 - k).
constexpr uint64_t multiplier(uint32_t reflected_residue) { return uint64_t{reflected_residue} << 1; }

// The multipliers that fold an accumulator D bits ahead: x^(D+32) mod P for
// its high powers (the low quadword), x^(D-32) mod P for the low ones.
struct FoldPair {
    uint64_t high_powers;
    uint64_t low_powers;
};
constexpr FoldPair fold_pair(int distance) {
    return {multiplier(x_power_mod(distance + 32)), multiplier(x_power_mod(distance - 32))};
}

// mu = floor(x^64 / P), by long division in the natural order (bit d the
// coefficient of x^d), then reflected into the multiplier order: 33 bits,
// bit k the coefficient of x^(32 - k).
constexpr uint64_t barrett_mu() {
    uint64_t generator = uint64_t{1} << 32;   // P in the natural order
    for (const int term : crc_poly_terms) generator |= uint64_t{1} << term;
    uint64_t quotient = uint64_t{1} << 32;          // x^64 / x^32
    uint64_t rest = (generator ^ (uint64_t{1} << 32)) << 32;   // x^64 - x^32 * P
    for (int d = 63; d >= 32; --d) {
        if ((rest >> d) & 1) {
            quotient |= uint64_t{1} << (d - 32);
            rest ^= generator << (d - 32);
        }
    }
    uint64_t reflected = 0;
    for (int d = 0; d <= 32; ++d) reflected |= ((quotient >> d) & 1) << (32 - d);
    return reflected;
}

// P itself in the multiplier order: x^32 at bit 0, the generator word above.
constexpr uint64_t GENERATOR_MULTIPLIER = (uint64_t{GENERATOR} << 1) | 1;

constexpr FoldPair FOLD_128 = fold_pair(128);     // the next block
constexpr FoldPair FOLD_512 = fold_pair(512);     // four blocks ahead
constexpr FoldPair FOLD_2048 = fold_pair(2048);   // sixteen blocks ahead
constexpr uint64_t X96 = multiplier(x_power_mod(96));
constexpr uint64_t X64 = multiplier(x_power_mod(64));
constexpr uint64_t MU = barrett_mu();

// The values every folding CRC-32 uses, as published with the method.
static_assert(FOLD_128.high_powers == 0x1751997D0u && FOLD_128.low_powers == 0x0CCAA009Eu);
static_assert(FOLD_512.high_powers == 0x154442BD4u && FOLD_512.low_powers == 0x1C6E41596u);
static_assert(X64 == 0x163CD6124u && X96 == FOLD_128.low_powers);
static_assert(MU == 0x1F7011641u && GENERATOR_MULTIPLIER == 0x1DB710641u);

constexpr uint32_t BLOCK = 16;

// ---- 128-bit folding (PCLMULQDQ) ----

#define CLMUL128 __attribute__((target("pclmul,sse4.1")))

CLMUL128 inline __m128i pair_vector(FoldPair pair) {
    return _mm_set_epi64x(static_cast<long long>(pair.low_powers), static_cast<long long>(pair.high_powers));
}

CLMUL128 inline __m128i load_block(const uint8_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }

// x folded onto the block `next`, which lies as far ahead as `pair` says.
CLMUL128 inline __m128i fold_128(__m128i x, __m128i pair, __m128i next) {
    const __m128i high = _mm_clmulepi64_si128(x, pair, 0x00);
    const __m128i low = _mm_clmulepi64_si128(x, pair, 0x11);
    return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

// The CRC register of the message an accumulator stands for.
CLMUL128 inline uint32_t reduce_128(__m128i x) {
    const __m128i low_doublewords = _mm_setr_epi32(-1, 0, -1, 0);
    // 128 -> 96 bits.
    __m128i t = _mm_clmulepi64_si128(x, _mm_set_epi64x(0, static_cast<long long>(X96)), 0x00);
    x = _mm_xor_si128(_mm_srli_si128(x, 8), t);
    // 96 -> 64 bits.
    t = _mm_clmulepi64_si128(_mm_and_si128(x, low_doublewords), _mm_set_epi64x(0, static_cast<long long>(X64)), 0x00);
    x = _mm_xor_si128(_mm_srli_si128(x, 4), t);
    // 64 -> 32 bits: the quotient, its multiple of P, the remainder.
    const __m128i barrett = _mm_set_epi64x(static_cast<long long>(MU), static_cast<long long>(GENERATOR_MULTIPLIER));
    t = _mm_clmulepi64_si128(_mm_and_si128(x, low_doublewords), barrett, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low_doublewords), barrett, 0x00);
    return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x, t), 1));
}

// Folds the accumulator over `blocks` further blocks and reduces it.
CLMUL128 inline uint32_t fold_rest_and_reduce(__m128i x, const uint8_t* p, uint32_t blocks) {
    const __m128i next = pair_vector(FOLD_128);
    for (; blocks != 0; --blocks, p += BLOCK) x = fold_128(x, next, load_block(p));
    return reduce_128(x);
}

// The start value XORed into the first block.
CLMUL128 inline __m128i first_block(const uint8_t* p, uint32_t crc) {
    return _mm_xor_si128(load_block(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
}

// The CRC register after `blocks` aligned blocks (at least four).
CLMUL128 uint32_t fold_blocks_128(uint32_t crc, const uint8_t* p, uint32_t blocks) {
    __m128i x0 = first_block(p, crc), x1 = load_block(p + 16), x2 = load_block(p + 32), x3 = load_block(p + 48);
    p += 4 * BLOCK;
    blocks -= 4;
    const __m128i ahead = pair_vector(FOLD_512);
    for (; blocks >= 4; blocks -= 4, p += 4 * BLOCK) {
        x0 = fold_128(x0, ahead, load_block(p));
        x1 = fold_128(x1, ahead, load_block(p + 16));
        x2 = fold_128(x2, ahead, load_block(p + 32));
        x3 = fold_128(x3, ahead, load_block(p + 48));
    }
    const __m128i next = pair_vector(FOLD_128);
    __m128i x = fold_128(x0, next, x1);
    x = fold_128(x, next, x2);
    x = fold_128(x, next, x3);
    return fold_rest_and_reduce(x, p, blocks);
}

// ---- 512-bit folding (VPCLMULQDQ, AVX-512) ----

#define CLMUL512 __attribute__((target("pclmul,sse4.1,avx512f,vpclmulqdq")))

constexpr uint32_t LANE = 4 * BLOCK;   // bytes in a 512-bit register

CLMUL512 inline __m512i load_lanes(const uint8_t* p) { return _mm512_load_si512(p); }

CLMUL512 inline __m512i fold_512(__m512i x, __m512i pair, __m512i next) {
    const __m512i high = _mm512_clmulepi64_epi128(x, pair, 0x00);
    const __m512i low = _mm512_clmulepi64_epi128(x, pair, 0x11);
    return _mm512_ternarylogic_epi64(high, low, next, 0x96);   // the XOR of all three
}

// The broadcast and the lane extraction are the zero-masked forms, which
// mean the same with every lane selected: GCC 12's unmasked ones start
// from an "undefined" register that its -Wuninitialized reports.
CLMUL512 inline __m512i pair_lanes(FoldPair pair) { return _mm512_maskz_broadcast_i32x4(0xFFFF, pair_vector(pair)); }

template <int LANE_INDEX>
CLMUL512 inline __m128i lane(__m512i x) {
    return _mm512_maskz_extracti32x4_epi32(0xF, x, LANE_INDEX);
}

// The CRC register after `blocks` blocks aligned to 64 bytes (at least 16).
CLMUL512 uint32_t fold_blocks_512(uint32_t crc, const uint8_t* p, uint32_t blocks) {
    const __m512i start = _mm512_inserti32x4(_mm512_setzero_si512(), _mm_cvtsi32_si128(static_cast<int>(crc)), 0);
    __m512i x0 = _mm512_xor_si512(load_lanes(p), start), x1 = load_lanes(p + 64), x2 = load_lanes(p + 128),
            x3 = load_lanes(p + 192);
    p += 4 * LANE;
    blocks -= 16;
    const __m512i ahead = pair_lanes(FOLD_2048);
    for (; blocks >= 16; blocks -= 16, p += 4 * LANE) {
        x0 = fold_512(x0, ahead, load_lanes(p));
        x1 = fold_512(x1, ahead, load_lanes(p + 64));
        x2 = fold_512(x2, ahead, load_lanes(p + 128));
        x3 = fold_512(x3, ahead, load_lanes(p + 192));
    }
    const __m512i next_lanes = pair_lanes(FOLD_512);
    __m512i x = fold_512(x0, next_lanes, x1);
    x = fold_512(x, next_lanes, x2);
    x = fold_512(x, next_lanes, x3);
    for (; blocks >= 4; blocks -= 4, p += LANE) x = fold_512(x, next_lanes, load_lanes(p));
    const __m128i next = pair_vector(FOLD_128);
    __m128i y = fold_128(lane<0>(x), next, lane<1>(x));
    y = fold_128(y, next, lane<2>(x));
    y = fold_128(y, next, lane<3>(x));
    return fold_rest_and_reduce(y, p, blocks);
}

// Bytes up to the next multiple of `alignment` (a power of two).
inline uint32_t bytes_to_boundary(const uint8_t* p, uint32_t alignment) {
    return static_cast<uint32_t>(-reinterpret_cast<uintptr_t>(p) & (alignment - 1));
}

}  // namespace

uint32_t crc32_update_pclmul(const uint32_t* tables, uint32_t crc, const uint8_t* bytes, uint32_t count) {
    const uint32_t head = bytes_to_boundary(bytes, BLOCK);
    if (count < head + 4 * BLOCK) return crc32_update_portable(tables, crc, bytes, count);
    crc = crc32_update_portable(tables, crc, bytes, head);
    const uint32_t blocks = (count - head) / BLOCK;
    crc = fold_blocks_128(crc, bytes + head, blocks);
    const uint32_t done = head + blocks * BLOCK;
    return crc32_update_portable(tables, crc, bytes + done, count - done);
}

uint32_t crc32_update_vpclmul(const uint32_t* tables, uint32_t crc, const uint8_t* bytes, uint32_t count) {
    const uint32_t head = bytes_to_boundary(bytes, LANE);
    if (count < head + 16 * BLOCK) return crc32_update_pclmul(tables, crc, bytes, count);
    crc = crc32_update_portable(tables, crc, bytes, head);
    const uint32_t blocks = (count - head) / BLOCK;
    crc = fold_blocks_512(crc, bytes + head, blocks);
    const uint32_t done = head + blocks * BLOCK;
    return crc32_update_portable(tables, crc, bytes + done, count - done);
}

#endif
