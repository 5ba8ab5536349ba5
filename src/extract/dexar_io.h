// dexar_io.h -- DexarIo, how the shared decoders reach dexar's archive input
// and output sink (the Io type of inflate_impl.h and legacy.h).
//
// A DexarIo is made for one member (member_io) and handed to the decoder
// that decodes it, beside the decoding context: it holds references to what
// it reaches -- the member's reader (its archive input and the reading by
// position), the pass (its output sink and options) and the member -- and
// nothing else, so that every access of the decoders to the rest of dexar goes
// through this one place.
//
// Unshrink writes into out_buffer instead of the window, so its runs are
// converted into out_buffer2, which it has the sink obtain for a text
// member.  The decoders go on to the end of the member's data after a
// failed write, so that the CRC still covers every byte: the sink's status
// is not theirs to act on.
//
// DexarIo has the BMI2 copy of inflate (cpu.h): its inflate_bmi2() is
// defined in extract/inflate_bmi2.cpp, which compiles the decoder a second
// time for BMI2 around this same type.  Its members stay inline baseline
// code, shared by both copies.
#pragma once

#include <cstdint>

#include "codecs/codecs.h"
#include "extract/extract.h"

class DexarIo {
public:
    DexarIo(ArchiveReader& reader, ExtractionPass& extraction, const MemberInfo& member)
        : reader_(reader), sink_(extraction.output), member_(member), options_(extraction.options),
          extraction_(extraction) {}

    int next_byte() { return reader_.next_byte(); }
    const unsigned char* input_span(uint32_t& count) { return reader_.input_span(count); }
    void input_consume(uint32_t k) { reader_.input_consume(k); }
    void flush(const unsigned char* window, uint32_t count) { (void)output_flush(extraction_, window, count, 0); }
    bool show_tree_notes() const { return options_.quiet == 0; }
    InflateResult inflate_bmi2(DecodingContext& context, InflateFormat format);   // inflate compiled for BMI2
    int64_t input_left() const { return reader_.archive_input.member_remaining; }
    unsigned char* out_buffer() { return sink_.out_buffer.get(); }
    void flush_out_buffer(const unsigned char* bytes, uint32_t count) {
        (void)output_flush(extraction_, bytes, count, 1);
    }
    bool converts_text() const { return (member_.flags & MEMBER_CONVERT_TEXT) != 0; }
    bool obtain_second_buffer() {
        return !sink_.out_buffer2.empty() || sink_.out_buffer2.obtain(OUT_BUFFER_USED);
    }

private:
    ArchiveReader& reader_;
    OutputState& sink_;              // the pass's
    const MemberInfo& member_;
    const Options& options_;         // the pass's
    ExtractionPass& extraction_;     // the pass the sink writes for
};
static_assert(UNSHRINK_RUN_SIZE == OUT_BUFFER_USED);

// The Io of the pass's current member.
inline DexarIo member_io(ExtractionPass& extraction) {
    return DexarIo(*extraction.pass.reader, extraction, extraction.pass.reader->member);
}
