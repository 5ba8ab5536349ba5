// cpu.cpp -- detecting the processor and selecting the implementations
// (cpu.h).

#include "codecs/codecs.h"

namespace {

// The portable implementation of every entry: also the record's contents
// before select_implementations has run.
constexpr Implementations PORTABLE = {{false}, &crc32_update_portable, InflateCopy::Portable};

Implementations selected = PORTABLE;

CpuFeatures detect_features() {
    CpuFeatures found{};
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    __builtin_cpu_init();
    found.bmi2 = __builtin_cpu_supports("bmi2") != 0;
#endif
    return found;
}

}  // namespace

const Implementations& implementations = selected;

void select_implementations(bool force_portable) {
    static const CpuFeatures features = detect_features();
    selected = PORTABLE;
    selected.cpu = features;
    if (force_portable) return;
    if (features.bmi2) selected.inflate = InflateCopy::Bmi2;
}
