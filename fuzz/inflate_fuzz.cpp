// inflate_fuzz.cpp -- the deflate decoder over the input as raw deflate or
// Deflate64 data.
//
// The first byte picks how the input is offered to the decoder's fast path
// (its low two bits): not at all (every byte through next_byte), in spans
// that end every 13 bytes (many switches between the two paths), in spans
// that end at 2048-byte boundaries (like dexar's input buffer), or as one
// span of the whole rest; and the format (bit 2: Deflate64).  The rest of
// the input is the compressed data.
//
// Four oracles check the result besides the sanitizers:
//   - Where the processor has BMI2, the BMI2 copy of the decoder (cpu.h)
//     must give the same result, output and consumption as the portable one
//     on the same input offered the same way.
//   - The careful path alone (no spans) must give the same result and the
//     same output as the chosen mode, and on success consume the same bytes:
//     the two paths decode exactly the same symbols.
//   - Where zlib decodes deflate data to their end, so must the decoder,
//     with the same output and the same number of bytes consumed.  (The
//     converse does not hold: the decoder accepts incomplete codes, and
//     distances reaching back before the start of the output read the old
//     window.)
//   - Every run handed on lies inside the decoder's history and is 32768
//     bytes long but for the last.

#define INFLATE_BMI2_COPY   // FuzzIo gets the BMI2 copy of inflate (cpu.h)
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "codecs/codecs.h"
#include "fuzz_support.h"
#include "span_io.h"

namespace {

using fuzz::SPAN_MODES;

// A run shorter than 32768 bytes has been handed on: it must be the last.
bool last_run_seen;

struct FuzzIo : fuzz::SpanIo {
    // Inflate's runs lie in its history.
    void flush(const unsigned char* run, uint32_t count) {
        const unsigned char* const history = fuzz::decoders().inflate_state.history;
        if (run < history || run + count > history + INFLATE_HISTORY_BYTES)
            fuzz::fail("inflate handed on %u bytes from outside its history", count);
        if (last_run_seen || count > OUTPUT_WINDOW_SIZE)
            fuzz::fail("inflate handed on a run of %u bytes after a short one", count);
        last_run_seen = count < OUTPUT_WINDOW_SIZE;
        keep(run, count);
    }
    bool show_tree_notes() const { return false; }
    InflateResult inflate_bmi2(DecodingContext& context, InflateFormat format);
};
InflateResult FuzzIo::inflate_bmi2(DecodingContext& context, InflateFormat format) {
    return bmi2_copy::inflate(context, *this, format);
}

// The two copies, as the comparison calls them.
InflateResult portable_copy(InflateFormat format) {
    FuzzIo io;
    return inflate(fuzz::decoders(), io, format);
}
InflateResult bmi2_copy_of(InflateFormat format) {
    FuzzIo io;
    return io.inflate_bmi2(fuzz::decoders(), format);
}

struct Outcome {
    InflateResult result;
    size_t consumed;
    std::vector<uint8_t> output;
};

// The window is never cleared by the decoder; clearing it here makes a
// distance that reaches before the output read the same bytes in both runs.
Outcome run_copy(InflateResult (*copy)(InflateFormat), InflateFormat format, const uint8_t* data, size_t size,
                 size_t span_block) {
    fuzz::start_feed(data, size, span_block);
    last_run_seen = false;
    fuzz::decoders().output_window = OutputWindow{};
    const InflateResult result = copy(format);
    return Outcome{result, fuzz::span_feed.pos, std::move(fuzz::span_feed.output)};
}

[[noreturn]] void mismatch(const char* what, const Outcome& a, const Outcome& b);

// The portable decoder's outcome, checked against the BMI2 copy's where the
// processor has BMI2.
Outcome run_inflate(InflateFormat format, const uint8_t* data, size_t size, size_t span_block) {
    Outcome portable = run_copy(&portable_copy, format, data, size, span_block);
    if (implementations.cpu.bmi2) {
        const Outcome bmi2 = run_copy(&bmi2_copy_of, format, data, size, span_block);
        if (bmi2.result != portable.result || bmi2.consumed != portable.consumed || bmi2.output != portable.output)
            mismatch("the portable and the BMI2 copy", portable, bmi2);
    }
    return portable;
}

// zlib's raw inflate to the end of the data: true with the output and the
// bytes consumed when it reached the end of the last block.
bool zlib_inflate(const uint8_t* data, size_t size, std::vector<uint8_t>& out, size_t& consumed) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) fuzz::fail("zlib cannot start its inflate");
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    unsigned char chunk[65536];
    int rc;
    do {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
    } while (rc == Z_OK && (z.avail_in > 0 || z.avail_out == 0));
    consumed = size - z.avail_in;
    inflateEnd(&z);
    return rc == Z_STREAM_END;
}

// A result's name; a value that is none of inflate's ends the run.
const char* named(InflateResult result) {
    const char* name = result_name(result);
    if (name == nullptr) fuzz::fail("inflate answered %d", static_cast<int>(result));
    return name;
}

[[noreturn]] void mismatch(const char* what, const Outcome& a, const Outcome& b) {
    fuzz::fail("inflate: %s differ: result %s/%s, consumed %zu/%zu, output %zu/%zu bytes", what,
               named(a.result), named(b.result), a.consumed, b.consumed, a.output.size(), b.output.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::prepare_process(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t span_block = SPAN_MODES[data[0] % (sizeof SPAN_MODES / sizeof SPAN_MODES[0])];
    const InflateFormat format = (data[0] & 4) != 0 ? InflateFormat::Deflate64 : InflateFormat::Deflate;
    ++data;
    --size;

    const Outcome chosen = run_inflate(format, data, size, span_block);
    if (span_block != 0) {
        const Outcome careful = run_inflate(format, data, size, 0);
        // Where the data are bad, the two paths may have taken different
        // numbers of bytes when they notice; that is of no consequence.
        if (careful.result != chosen.result || careful.output != chosen.output ||
            (chosen.result == InflateResult::Ok && careful.consumed != chosen.consumed))
            mismatch("the careful and the fast path", careful, chosen);
    }

    Outcome reference{InflateResult::Ok, 0, {}};
    if (format == InflateFormat::Deflate && zlib_inflate(data, size, reference.output, reference.consumed)) {
        if (chosen.result != InflateResult::Ok || chosen.consumed != reference.consumed || chosen.output != reference.output)
            mismatch("zlib and the decoder", reference, chosen);
    }
    fuzz::decoders().inflate_state.reset();
    return 0;
}
