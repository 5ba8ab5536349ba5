// unreduce_fuzz.cpp -- the decoder of reduced members (methods 2 to 5).
//
// Input: a byte whose value modulo 4 plus 1 is the reduction factor, the
// claimed uncompressed size (two bytes, times 4), then the compressed data.
// Besides the sanitizers: the decoder produces no more than the claimed
// size and the rest of one match.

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
    if (size < 3) return 0;
    const int factor = data[0] % 4 + 1;
    const uint32_t uncompressed = fuzz::claimed_size(data + 1);
    fuzz::legacy_feed.start(data + 3, size - 3, false);
    DecodingContext& decoders = fuzz::decoders();
    decoders.lzw_bit_reader.reset();
    fuzz::LegacyIo io;
    unreduce(decoders, io, factor, uncompressed);
    if (fuzz::legacy_feed.output_total > uint64_t{uncompressed} + fuzz::MATCH_OVERSHOOT_LIMIT)
        fuzz::fail("unreduce produced %llu bytes for %u",
                   static_cast<unsigned long long>(fuzz::legacy_feed.output_total), uncompressed);
    decoders.unreduce_state.reset();
    decoders.lzw_bit_reader.reset();
    return 0;
}
