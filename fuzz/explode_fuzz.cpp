// explode_fuzz.cpp -- the decoder of imploded members (method 6).
//
// Input: a flag byte (its bits 0x02 and 0x04 are the general purpose flags
// that choose the 8 KB window and the third tree; bit 0x80 claims one
// compressed byte more than there is, bit 0x40 one less), the claimed
// uncompressed size (two bytes, times 4), then the compressed data.
// Besides the sanitizers: the result is one of explode's, and the decoder
// produces no more than the claimed size and the rest of one match.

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
    const uint8_t control = data[0];
    const uint16_t flags = control & (FLAG_IMPLODE_8K_WINDOW | FLAG_IMPLODE_THREE_TREES);
    const uint32_t uncompressed = fuzz::claimed_size(data + 1);
    const size_t length = size - 3;
    uint32_t compressed = static_cast<uint32_t>(length);
    if (control & 0x80) ++compressed;
    if ((control & 0x40) && compressed > 0) --compressed;

    fuzz::legacy_feed.start(data + 3, length, false);
    fuzz::LegacyIo io;
    const ExplodeResult result = explode(fuzz::decoders(), io, flags, compressed, uncompressed);
    if (result_name(result) == nullptr) fuzz::fail("explode answered %d", static_cast<int>(result));
    if (fuzz::legacy_feed.output_total > uint64_t{uncompressed} + fuzz::MATCH_OVERSHOOT_LIMIT)
        fuzz::fail("explode produced %llu bytes for %u", static_cast<unsigned long long>(fuzz::legacy_feed.output_total),
                   uncompressed);
    fuzz::decoders().explode_state.reset();
    return 0;
}
