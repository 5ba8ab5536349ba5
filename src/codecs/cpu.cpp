// cpu.cpp -- detecting the processor and selecting the implementations
// (cpu.h).

#include "codecs/codecs.h"

namespace {

// The portable implementation of every entry: also the record's contents
// before select_implementations has run.
constexpr Implementations PORTABLE = {{}, &crc32_update_portable, InflateCopy::Portable};

Implementations selected = PORTABLE;

CpuFeatures detect_features() {
    CpuFeatures found{};
#if CODECS_X86_COPIES
    __builtin_cpu_init();
    found.bmi2 = __builtin_cpu_supports("bmi2") != 0;
    found.pclmul = __builtin_cpu_supports("pclmul") != 0;
    found.sse41 = __builtin_cpu_supports("sse4.1") != 0;
    found.avx512f = __builtin_cpu_supports("avx512f") != 0;
    found.vpclmul = __builtin_cpu_supports("vpclmulqdq") != 0;
#endif
    return found;
}

// The fastest CRC update the processor can run.
CrcUpdateFunction fastest_crc_update(const CpuFeatures& features) {
#if CODECS_X86_COPIES
    if (features.pclmul && features.sse41) {
        return features.avx512f && features.vpclmul ? &crc32_update_vpclmul : &crc32_update_pclmul;
    }
#endif
    (void)features;
    return &crc32_update_portable;
}

}  // namespace

const Implementations& implementations = selected;

void select_implementations(bool force_portable) {
    static const CpuFeatures features = detect_features();
    selected = PORTABLE;
    selected.cpu = features;
    if (force_portable) return;
    selected.crc32_update = fastest_crc_update(features);
    if (features.bmi2) selected.inflate = InflateCopy::Bmi2;
}
