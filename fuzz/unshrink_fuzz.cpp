// unshrink_fuzz.cpp -- the decoder of shrunk members (method 1).
//
// Input: a byte whose low bit says whether the member's line ends are
// converted, then the compressed data.  Besides the sanitizers (the output
// buffer is exactly its size): the decoder ends with one of its results, in
// time, once its input is used up.

#include <cstddef>
#include <cstdint>

#include "codecs/codecs.h"
#include "fuzz_support.h"
#include "legacy_io.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::prepare_process(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    fuzz::legacy_feed.start(data + 1, size - 1, (data[0] & 1) != 0);
    DecodingContext& decoders = fuzz::decoders();
    decoders.lzw_bit_reader.reset();
    fuzz::LegacyIo io;
    const UnshrinkResult result = unshrink(decoders, io);
    if (result_name(result) == nullptr) fuzz::fail("unshrink answered %d", static_cast<int>(result));
    decoders.unshrink_state.reset();
    decoders.lzw_bit_reader.reset();
    return 0;
}
