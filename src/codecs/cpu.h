// cpu.h -- the choice, once per run, of the implementations of the hot code
// for the processor the program runs on.  Included from codecs.h; include
// that instead.
//
// Every entry has a portable implementation in plain C++, which runs on any
// processor.  Copies compiled for an instruction-set extension join them as
// further implementations of an entry: the CRC update as a function of the
// same type, inflate as a further copy of its templates.  select_implementations
// detects once what the processor offers and fills `implementations` with the
// implementation of each entry to use.
//
// Inflate has a copy for BMI2 (shifts by a count in a register without
// flags, shrx/shlx, and bzhi for the low-bit masks: the bit buffer of the
// decode loop is shifted and masked by variable counts on every symbol).
// codecs/inflate_bmi2.h compiles the decoder a second time, inside the
// namespace bmi2_copy and under a target attribute for BMI2, in the
// translation unit that includes it; everything else in that unit -- the Io
// type, the input and output functions it calls -- stays baseline code, so
// the linker, which keeps one copy of each inline function, can never
// substitute a BMI2 instruction into the portable path (CTest's
// bmi2_confined checks the programs for that).  An Io type that has
// the copy says so with a member
//     InflateResult inflate_bmi2(DecodingContext& context, InflateFormat format);
// defined (in that unit) as bmi2_copy::inflate(context, *this, format); the
// programs' Io types
// have it (extract/inflate_bmi2.cpp, stream/inflate_bmi2.cpp), and so do the
// unit tests' and the inflate fuzz target's, which run both copies on the
// same streams.  inflate_selected(context, io) runs the copy selected where
// the Io type has it, and the portable inflate otherwise.
//
// dexar's and tralex's main, the fuzz targets and the unit tests' main call
// select_implementations(false) before anything else; until then the
// record holds the portable implementations.  The tests force the portable
// path with select_implementations(true), which is also how they compare the
// two.  There is no switch for users: which implementation runs depends on
// the processor alone, and every one gives the same results.
#pragma once

#include <cstdint>

// What the processor offers, as far as an implementation has a use for it.
struct CpuFeatures {
    bool bmi2;   // x86 BMI2: shifts by a count in a register without flags, bit-field extraction
    bool pclmul;   // x86 PCLMULQDQ: carry-less multiplication of 64-bit quadwords
    bool sse41;    // x86 SSE4.1 (the CRC folding takes a doubleword out of a register with it)
    bool avx512f;  // x86 AVX-512 Foundation: 512-bit registers, with the system's support for them
    bool vpclmul;  // x86 VPCLMULQDQ: carry-less multiplication in every 128-bit lane of a register
};

// Whether the copies for x86 extensions are built: on x86, with a compiler
// that has target attributes and __builtin_cpu_supports.  Elsewhere the
// portable implementations are the only ones.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define CODECS_X86_COPIES 1
#else
#define CODECS_X86_COPIES 0
#endif

// The copies of inflate there are.
enum class InflateCopy {
    Portable,
    Bmi2,   // bmi2_copy::inflate, where the Io type has it (see above)
};

// A run update of the CRC register with the given tables (CRC_TABLE_ENTRIES
// entries, as crc_table holds them).
//
// The CRC update has three implementations: the table code (crc32.cpp), and
// on x86 processors with PCLMULQDQ and SSE4.1 the folding of 16-byte blocks
// by carry-less multiplication (crc32_clmul.cpp), several times as fast on
// long runs, and with AVX-512 and VPCLMULQDQ as well the same folding on
// 512-bit registers, faster again.  The folding leaves short runs and the
// bytes before and after its aligned blocks to the table code, so it takes
// the tables too.
using CrcUpdateFunction = uint32_t (*)(const uint32_t* tables, uint32_t crc, const uint8_t* bytes, uint32_t count);

struct Implementations {
    CpuFeatures cpu;                 // what detection found (also when the portable path is forced)
    CrcUpdateFunction crc32_update;  // behind crc32_update and crc32_accumulate
    InflateCopy inflate;             // the copy inflate_selected runs
};
// Filled by select_implementations.
extern const Implementations& implementations;

// Detects the processor (the first time only) and selects the implementation
// of each entry: the fastest one the processor can run, or with
// force_portable the portable one.
void select_implementations(bool force_portable);

// The portable CRC update (crc32.cpp).
uint32_t crc32_update_portable(const uint32_t* tables, uint32_t crc, const uint8_t* bytes, uint32_t count);
#if CODECS_X86_COPIES
// The CRC update by folding with PCLMULQDQ (crc32_clmul.cpp): only where
// the processor has pclmul and sse41.
uint32_t crc32_update_pclmul(const uint32_t* tables, uint32_t crc, const uint8_t* bytes, uint32_t count);
// The same on 512-bit registers: only where it has avx512f and vpclmul too.
uint32_t crc32_update_vpclmul(const uint32_t* tables, uint32_t crc, const uint8_t* bytes, uint32_t count);
#endif

// Inflate (inflate_impl.h) in the selected copy: the entry point of the
// programs.
template <class Io>
InflateResult inflate_selected(DecodingContext& context, Io& io, InflateFormat format = InflateFormat::Deflate) {
    if constexpr (requires { io.inflate_bmi2(context, format); }) {
        if (implementations.inflate == InflateCopy::Bmi2) return io.inflate_bmi2(context, format);
    }
    return inflate(context, io, format);
}
