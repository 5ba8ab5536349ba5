// inflate_bmi2.cpp -- dexar's inflate compiled for processors with BMI2
// (cpu.h, codecs/inflate_bmi2.h).

#define INFLATE_BMI2_COPY
#include "extract/dexar_io.h"

InflateResult DexarIo::inflate_bmi2(DecodingContext& context, InflateFormat format) {
    return bmi2_copy::inflate(context, *this, format);
}
