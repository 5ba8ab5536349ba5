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
// the copy says so with a static member
//     static InflateResult inflate_bmi2();
// defined (in that unit) as bmi2_copy::inflate<Io>(); the programs' Io types
// have it (extract/inflate_bmi2.cpp, stream/inflate_bmi2.cpp), and so do the
// unit tests' and the inflate fuzz target's, which run both copies on the
// same streams.  inflate_selected<Io>() runs the copy selected where Io has
// it, and the portable inflate<Io> otherwise.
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
};

// The copies of inflate there are.
enum class InflateCopy {
    Portable,
    Bmi2,   // bmi2_copy::inflate, where the Io type has it (see above)
};

// A run update of the CRC register with the given tables (CRC_TABLE_ENTRIES
// entries, as crc_table holds them).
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

// Inflate (inflate_impl.h) in the selected copy: the entry point of the
// programs.
template <class Io>
InflateResult inflate_selected() {
    if constexpr (requires { Io::inflate_bmi2(); }) {
        if (implementations.inflate == InflateCopy::Bmi2) return Io::inflate_bmi2();
    }
    return inflate<Io>();
}
