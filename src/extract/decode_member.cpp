// decode_member.cpp -- one member: prepare its output, print its action
// line, decode or copy its data, finish the output and compare the CRC.

#include <cstdio>
#include <cstring>
#include <cstdlib>

#include "codecs/codecs.h"
#include "extract/extract.h"
#include "os2/services.h"

namespace {

// How the shared decoders reach dexar's archive input and output sink.
// Unshrink writes into
// out_buffer instead of the window, so its runs are converted into
// out_buffer2, which it has the sink obtain for a text member.  The decoders
// go on to the end of the member's data after a failed write, so that the
// CRC still covers every byte: the sink's status is not theirs to act on.
struct DexarIo {
    static int next_byte() { return ::next_byte(); }
    static const unsigned char* input_span(uint32_t& count) { return ::input_span(count); }
    static void input_consume(uint32_t k) { ::input_consume(k); }
    static void flush(const unsigned char* window, uint32_t count) { (void)output_flush(window, count, 0); }
    static bool show_tree_notes() { return options.quiet == 0; }
    // Explode's view of the remaining count is 32 bits wide.
    static int32_t input_left() { return static_cast<int32_t>(archive_input.member_remaining); }
    static unsigned char* out_buffer() { return output.out_buffer.get(); }
    static void flush_out_buffer(const unsigned char* bytes, uint32_t count) { (void)output_flush(bytes, count, 1); }
    static bool converts_text() { return (current_member->flags & MEMBER_CONVERT_TEXT) != 0; }
    static bool obtain_second_buffer() {
        return !output.out_buffer2.empty() || output.out_buffer2.obtain(OUT_BUFFER_USED);
    }
};
static_assert(UNSHRINK_RUN_SIZE == OUT_BUFFER_USED);
static_assert(UNSHRINK_NO_MEMORY == RC_MEM_DECODE);

// The word of the action line for each method ("%8sing: ").
const char* action_word(uint16_t method) {
    switch (method) {
    case METHOD_STORED: return "extract";
    case METHOD_SHRUNK: return "unshrink";
    case METHOD_REDUCED_1: case METHOD_REDUCED_2: case METHOD_REDUCED_3: case METHOD_REDUCED_4: return "unreduc";
    case METHOD_IMPLODED: return "explod";
    case METHOD_DEFLATED: return "inflat";
    default: return nullptr;
    }
}

const char* member_tag(uint16_t method) {
    if (options.text_mode != 1) return "";
    if (method == METHOD_STORED && local_header.uncompressed_size == 0) return "[empty] ";
    return (current_member->flags & MEMBER_TEXT_ATTRIBUTE) ? "[text]  " : "[binary]";
}

// Stored data: into the window, handed on in runs of 32768.  The member's
// bytes already in the input buffer (decrypted, for an encrypted member) are
// copied as a run; next_byte is used only where a refill is due, so the copy
// takes exactly the bytes it would take one at a time.  A run that the sink
// could not write stops the copy: nothing more of the member is written, and
// reading on would only cost time.
void copy_stored() {
    OutputState& o = output;
    o.out_ptr = output_window;
    o.out_count = 0;
    for (;;) {
        uint32_t count;
        const unsigned char* span = input_span(count);
        if (count > 0) {
            uint32_t room = 32768 - o.out_count;
            uint32_t take = count < room ? count : room;
            std::memcpy(o.out_ptr, span, take);
            input_consume(take);
            o.out_ptr += take;
            o.out_count += take;
        } else {
            int byte = next_byte();
            if (byte < 0) break;
            *o.out_ptr++ = static_cast<unsigned char>(byte);
            ++o.out_count;
        }
        if (o.out_count == 32768) {
            const int written = output_flush(output_window, o.out_count, 0);
            o.out_ptr = output_window;
            o.out_count = 0;
            if (written != RC_OK) return;
        }
    }
    if (o.out_count > 0) (void)output_flush(output_window, o.out_count, 0);
}

const char* const NO_MEMORY = "not enough memory to ";
const char* const INVALID_DATA = "invalid compressed data to ";

// The member's action line: "testing: ", "inflating: " and so on, the name,
// the tag of -a and what ends the line for now (the decoding may add to it).
void print_action_line(const char* word, const char* tag, const char* end) {
    std::printf("%8sing: %-22s  %s%s", word, shown_name(), tag, end);
    std::fflush(stdout);
}

// With -q the action line was not shown, so the message names the member.
const char* member_to_name() { return options.quiet ? shown_name() : nullptr; }

void report_decoder_error(const char* reason, const char* decoder) {
    print_decoder_error(reason, decoder, member_to_name());
}

int run_unshrink() {
    int rc = unshrink<DexarIo>();
    if (rc == 0) return RC_OK;
    report_decoder_error(NO_MEMORY, "unshrink");
    return rc;
}

// Explode decoded the member but used another number of compressed bytes
// than the local header gives: fewer is a warning, more an error.  The
// count goes out as a signed 32-bit number, the width of the size fields.
int report_explode_size() {
    const uint32_t used = explode_state.consumed_size;
    const uint32_t csize = local_header.compressed_size;
    const bool error = used > csize;
    const bool quiet = options.quiet != 0;
    std::fprintf(stderr,
                 "%s  %s:  %ld bytes required to uncompress to %lu bytes;\n    %s      supposed to require %lu bytes%s%s%s\n",
                 quiet ? "" : "\n", error ? "error" : "warning", static_cast<long>(static_cast<int32_t>(used)),
                 static_cast<unsigned long>(local_header.uncompressed_size), error ? "" : "  ",
                 static_cast<unsigned long>(csize), quiet ? " [" : "", quiet ? shown_name() : "", quiet ? "]" : ".");
    return error ? RC_ERR : RC_WARN;
}

int run_explode() {
    switch (explode<DexarIo>(local_header.flags, local_header.compressed_size, archive_input.member_size)) {
    case EXPLODE_OK: return RC_OK;
    case EXPLODE_SIZE_MISMATCH: return report_explode_size();
    case EXPLODE_NO_MEMORY: report_decoder_error(NO_MEMORY, "explode"); return RC_MEM_DECODE;
    default: report_decoder_error(INVALID_DATA, "explode"); return RC_ERR;
    }
}

}  // namespace

void print_decoder_error(const char* reason, const char* decoder, const char* named) {
    if (named != nullptr) std::fprintf(stderr, "  error:  %s%s %s\n", reason, decoder, named);
    else std::fprintf(stderr, "\n  error:  %s%s\n", reason, decoder);
}

int inflate_outcome(int code, const char* named) {
    if (code == 0) return RC_OK;
    if (code == 3) {
        print_decoder_error(NO_MEMORY, "inflate", named);
        return RC_MEM_DECODE;
    }
    print_decoder_error(INVALID_DATA, "inflate", named);
    return RC_ERR;
}

int decode_member() {
    OutputState& o = output;
    lzw_bit_reader.reset();
    o.new_member_output = true;
    o.crc_register = 0xFFFFFFFFu;
    int result = RC_OK;

    if (options.test_only) {
        if (!options.quiet) print_action_line("test", "", "");
    } else if (options.to_stdout) {
        std::fflush(stdout);
        o.out_fd = 1;
    } else if (create_output() != OutputCreation::CREATED) {
        return RC_DISK;
    }

    uint16_t method = local_header.method;
    const char* word = action_word(method);
    if (word == nullptr) {
        std::fprintf(stderr, "%s:  unknown compression method\n", shown_name());
        if (!options.test_only && !options.to_stdout) finish_output();
        return RC_WARN;
    }
    if (!options.test_only && !options.quiet) print_action_line(word, member_tag(method), options.to_stdout ? "\r\n" : "");

    switch (method) {
    case METHOD_STORED:
        copy_stored();
        break;
    case METHOD_DEFLATED:
        result = inflate_outcome(inflate<DexarIo>(), member_to_name());
        break;
    case METHOD_SHRUNK:
        result = run_unshrink();
        break;
    case METHOD_REDUCED_1: case METHOD_REDUCED_2: case METHOD_REDUCED_3: case METHOD_REDUCED_4:
        unreduce<DexarIo>(reduce_factor(method), archive_input.member_size);
        break;
    case METHOD_IMPLODED:
        result = run_explode();
        break;
    default:
        break;
    }

    if (o.disk_full_state == 2) {
        // The user stopped after a failed write: the file is closed as it
        // stands, not finished.
        close_output();
        return RC_DISK;
    }
    if (o.disk_full_state == 1) result = RC_WARN;
    if (!options.test_only && !options.to_stdout) finish_output();
    if (options.to_stdout) o.out_fd = -1;
    if (result > RC_WARN) return result;

    o.crc_register = ~o.crc_register;
    if (o.crc_register != local_header.crc) {
        if (options.quiet) std::fprintf(stderr, "%-22s ", shown_name());
        std::fprintf(stderr, " bad CRC %08lx  (should be %08lx)\n", static_cast<unsigned long>(o.crc_register),
                     static_cast<unsigned long>(local_header.crc));
        if (current_member->flags & MEMBER_ENCRYPTED) std::fprintf(stderr, "    (may instead be incorrect password)\n");
        std::fflush(stderr);
        return RC_ERR;
    }
    if (options.test_only) {
        if (!options.quiet) std::printf(" OK\n");
    } else if (!options.quiet && result == RC_OK) {
        std::printf("\n");
    }
    return result;
}
