// cpu.h -- the choice, once per run, of the implementations of the hot code
// for the processor the program runs on.  Included from codecs.h; include
// that instead.
//
// Every entry has a portable implementation in plain C++, which runs on any
// processor.  Copies compiled for an instruction-set extension (say with
// -mbmi2) join them as further implementations of an entry: the CRC update as
// a function of the same type, inflate as a further copy of its templates,
// instantiated for the programs' Io types (extract/dexar_io.h,
// stream/stream_io.h) in a translation unit of their own and a namespace of
// their own.  select_implementations detects once what the processor offers
// and fills `implementations` with the implementation of each entry to use.
//
// dexar's and tralex's main, the fuzz targets and the unit tests' main call
// select_implementations(false) before anything else; until then the
// record holds the portable implementations.  The tests force the portable
// path with select_implementations(true), which is also how they compare the
// two.  There is no switch for users: which implementation runs depends on
// the processor alone, and every one gives the same results.
//
// For now each entry has its portable implementation only.
#pragma once

#include <cstdint>

// What the processor offers, as far as an implementation has a use for it.
struct CpuFeatures {
    bool bmi2;   // x86 BMI2: shifts by a count in a register without flags, bit-field extraction
};

// The copies of inflate there are.
enum class InflateCopy {
    Portable,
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
// programs.  A copy for another instruction set joins as a case.
template <class Io>
InflateResult inflate_selected() {
    switch (implementations.inflate) {
    case InflateCopy::Portable: break;
    }
    return inflate<Io>();
}
