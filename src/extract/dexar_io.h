// dexar_io.h -- DexarIo, how the shared decoders reach dexar's archive input
// and output sink (the Io policy of inflate_impl.h and legacy.h).
//
// Unshrink writes
// into out_buffer instead of the window, so its runs are converted into
// out_buffer2, which it has the sink obtain for a text member.  The decoders
// go on to the end of the member's data after a failed write, so that the
// CRC still covers every byte: the sink's status is not theirs to act on.
//
// DexarIo has the BMI2 copy of inflate (cpu.h): its inflate_bmi2() is
// defined in extract/inflate_bmi2.cpp, which compiles the decoder a second
// time for BMI2 around this same type.  Its members stay inline baseline
// code, shared by both copies.
#pragma once

#include <cstdint>

#include "codecs/codecs.h"
#include "extract/extract.h"

struct DexarIo {
    static int next_byte() { return g_pass.reader->next_byte(); }
    static const unsigned char* input_span(uint32_t& count) { return g_pass.reader->input_span(count); }
    static void input_consume(uint32_t k) { g_pass.reader->input_consume(k); }
    static void flush(const unsigned char* window, uint32_t count) { (void)output_flush(window, count, 0); }
    static bool show_tree_notes() { return g_options.quiet == 0; }
    static InflateResult inflate_bmi2(InflateFormat format);   // inflate<DexarIo> compiled for BMI2
    static int64_t input_left() { return g_pass.reader->archive_input.member_remaining; }
    static unsigned char* out_buffer() { return g_output.out_buffer.get(); }
    static void flush_out_buffer(const unsigned char* bytes, uint32_t count) { (void)output_flush(bytes, count, 1); }
    static bool converts_text() { return (g_pass.reader->member.flags & MEMBER_CONVERT_TEXT) != 0; }
    static bool obtain_second_buffer() {
        return !g_output.out_buffer2.empty() || g_output.out_buffer2.obtain(OUT_BUFFER_USED);
    }
};
static_assert(UNSHRINK_RUN_SIZE == OUT_BUFFER_USED);
