// decode_member.cpp -- one member: prepare its output, print its action
// line, decode or copy its data, finish the output and compare the CRC.
//
// A member's file takes its name only when the member is whole: after a
// write that failed, whatever the answer to the question, it is removed
// instead, and a file of that name stays as it was.  Everything else --
// damaged data, a wrong CRC, an unknown method's empty file -- is
// finished as written: the archive has nothing better.

#include <cstdio>
#include <cstring>

#include "codecs/codecs.h"
#include "extract/dexar_io.h"
#include "extract/extract.h"
#include "os2/services.h"

// The methods decoded, one line each: the number, the action word, and
// whether sizes of 4 GiB and more are decoded.  The dispatch of
// decode_member below runs each method's decoder.
constexpr DecodedMethod DECODED_METHODS[] = {
    {METHOD_STORED, "extract", true},
    {METHOD_SHRUNK, "unshrink", false},
    {METHOD_REDUCED_1, "unreduc", false},
    {METHOD_REDUCED_2, "unreduc", false},
    {METHOD_REDUCED_3, "unreduc", false},
    {METHOD_REDUCED_4, "unreduc", false},
    {METHOD_IMPLODED, "explod", false},
    {METHOD_DEFLATED, "inflat", true},
};

const DecodedMethod* decoded_method(uint16_t method) {
    for (const DecodedMethod& d : DECODED_METHODS)
        if (d.method == method) return &d;
    return nullptr;
}

namespace {

const char* member_tag(uint16_t method) {
    if (options.text_mode != 1) return "";
    if (method == METHOD_STORED && local_header.uncompressed_size == 0) return "[empty] ";
    return (current_member->flags & MEMBER_TEXT_ATTRIBUTE) ? "[text]  " : "[binary]";
}

// Stored data go to the sink in runs of 32768 bytes, counted from the
// member's first byte; the last run holds the rest.  A run that lies whole
// in the input's view (a regular file is read ahead far beyond a run) is
// handed to the sink where it lies, straight to the CRC and the write; only
// a run that the view cuts, where the input must load what follows, is put
// together in the window.  Either way the sink sees the same runs, and the
// input gives up exactly the member's bytes (decrypted, for an encrypted
// member), as a copy of one byte at a time through next_byte would take
// them.  A run that the sink could not write stops the copy: nothing more
// of the member is written, and reading on would only cost time.
constexpr uint32_t STORED_RUN = OUTPUT_WINDOW_SIZE;

// The next run lies whole in the view: all of a run, or the member's rest.
bool run_lies_in_view(uint32_t count) {
    return count >= STORED_RUN || static_cast<int64_t>(count) == archive_input.member_remaining;
}

void copy_stored() {
    OutputState& o = output;
    o.out_ptr = output_window;
    o.out_count = 0;
    for (;;) {
        uint32_t count;
        const unsigned char* span = input_span(count);
        if (count == 0) {
            if (!input_fetch()) break;
            continue;
        }
        const unsigned char* run;
        uint32_t run_length;
        if (o.out_count == 0 && run_lies_in_view(count)) {
            run_length = count < STORED_RUN ? count : STORED_RUN;
            run = span;
            input_consume(run_length);
        } else {
            uint32_t room = STORED_RUN - o.out_count;
            uint32_t take = count < room ? count : room;
            std::memcpy(o.out_ptr, span, take);
            input_consume(take);
            o.out_ptr += take;
            o.out_count += take;
            if (o.out_count < STORED_RUN) continue;
            run = output_window;
            run_length = o.out_count;
            o.out_ptr = output_window;
            o.out_count = 0;
        }
        if (output_flush(run, run_length, 0) != RC_OK) return;
    }
    if (o.out_count > 0) (void)output_flush(output_window, o.out_count, 0);
}

const char* const NO_MEMORY = "not enough memory to ";
const char* const INVALID_DATA = "invalid compressed data to ";

// The member's action line: "testing: ", "inflating: " and so on, the name,
// the tag of -a and what ends the line for now (the decoding may add to it).
void print_action_line(const char* word, const char* tag, const char* end) {
    const char* shown = shown_name();
    std::printf("%8sing: %-*s  %s%s", word, console_width(shown, 22), shown, tag, end);
    std::fflush(stdout);
}

// With -q the action line was not shown, so the message names the member.
const char* member_to_name() { return options.quiet ? shown_name() : nullptr; }

void report_decoder_error(const char* reason, const char* decoder) {
    print_decoder_error(reason, decoder, member_to_name());
}

// Unshrink's result as the member's result; a failure prints its message.
int unshrink_outcome(UnshrinkResult result) {
    switch (result) {
    case UnshrinkResult::Ok: return RC_OK;
    case UnshrinkResult::OutOfMemory: break;
    }
    report_decoder_error(NO_MEMORY, "unshrink");
    return RC_MEM_DECODE;
}

// Explode decoded the member but used another number of compressed bytes
// than the local header gives: fewer is a warning, more an error.  The
// count goes out as a signed 32-bit number, the width of the size fields
// (an imploded member is decoded only with sizes of 32 bits).
int report_explode_size() {
    const uint32_t used = explode_state.consumed_size;
    const uint32_t csize = static_cast<uint32_t>(local_header.compressed_size);
    const bool error = used > csize;
    const bool quiet = options.quiet != 0;
    std::fprintf(stderr,
                 "%s  %s:  %ld bytes required to uncompress to %lu bytes;\n    %s      supposed to require %lu bytes%s%s%s\n",
                 quiet ? "" : "\n", error ? "error" : "warning", static_cast<long>(static_cast<int32_t>(used)),
                 static_cast<unsigned long>(local_header.uncompressed_size), error ? "" : "  ",
                 static_cast<unsigned long>(csize), quiet ? " [" : "", quiet ? shown_name() : "", quiet ? "]" : ".");
    return error ? RC_ERR : RC_WARN;
}

// Explode's result as the member's result; a failure prints its message.
int explode_outcome(ExplodeResult result) {
    switch (result) {
    case ExplodeResult::Ok: return RC_OK;
    case ExplodeResult::SizeMismatch: return report_explode_size();
    case ExplodeResult::OutOfMemory: report_decoder_error(NO_MEMORY, "explode"); return RC_MEM_DECODE;
    case ExplodeResult::BadData:
    case ExplodeResult::Oversubscribed:
    case ExplodeResult::BadTreeDescription: break;
    }
    report_decoder_error(INVALID_DATA, "explode");
    return RC_ERR;
}

// The output sink keeps a symbolic link's text in text while the member
// is decoded (see keep_link_text), and no longer.
class KeptLinkText {
public:
    KeptLinkText(OutputState& o, LinkText* text) : o_(o) {
        if (text != nullptr) text->length = 0;
        o_.link_text = text;
    }
    ~KeptLinkText() { o_.link_text = nullptr; }
    KeptLinkText(const KeptLinkText&) = delete;
    KeptLinkText& operator=(const KeptLinkText&) = delete;

private:
    OutputState& o_;
};

}  // namespace

void print_decoder_error(const char* reason, const char* decoder, const char* named) {
    if (named != nullptr) std::fprintf(stderr, "  error:  %s%s %s\n", reason, decoder, named);
    else std::fprintf(stderr, "\n  error:  %s%s\n", reason, decoder);
}

int inflate_outcome(InflateResult result, const char* named) {
    switch (result) {
    case InflateResult::Ok: return RC_OK;
    case InflateResult::OutOfMemory: print_decoder_error(NO_MEMORY, "inflate", named); return RC_MEM_DECODE;
    case InflateResult::BadData:
    case InflateResult::ReservedOrOversubscribed: break;
    }
    print_decoder_error(INVALID_DATA, "inflate", named);
    return RC_ERR;
}

int decode_member(PendingLinks& links) {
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
    const DecodedMethod* decoding = decoded_method(method);
    if (decoding == nullptr) {
        std::fprintf(stderr, "%s:  unknown compression method\n", shown_name());
        if (!options.test_only && !options.to_stdout && !finish_output()) return RC_DISK;
        return RC_WARN;
    }
    if (!options.test_only && !options.quiet) print_action_line(decoding->action_word, member_tag(method), options.to_stdout ? "\r\n" : "");
    const bool to_file = !options.test_only && !options.to_stdout;
    LinkText link_text;
    const KeptLinkText keeping(o, to_file && is_link_member(*current_member) ? &link_text : nullptr);

    switch (method) {
    case METHOD_STORED:
        copy_stored();
        break;
    case METHOD_DEFLATED: {
        // The member's name is put together only for a message.
        const InflateResult inflated = inflate_selected<DexarIo>();
        result = inflate_outcome(inflated, inflated == InflateResult::Ok ? nullptr : member_to_name());
        break;
    }
    case METHOD_SHRUNK:
        result = unshrink_outcome(unshrink<DexarIo>());
        break;
    case METHOD_REDUCED_1: case METHOD_REDUCED_2: case METHOD_REDUCED_3: case METHOD_REDUCED_4:
        // The older methods are decoded only with sizes of 32 bits.
        unreduce<DexarIo>(reduce_factor(method), static_cast<uint32_t>(archive_input.member_size));
        break;
    case METHOD_IMPLODED:
        result = explode_outcome(
            explode<DexarIo>(local_header.flags, static_cast<uint32_t>(local_header.compressed_size),
                             static_cast<uint32_t>(archive_input.member_size)));
        break;
    default:
        break;
    }

    if (o.disk_full_state == 2) {
        // The user stopped after a failed write.
        discard_output();
        return RC_DISK;
    }
    LinkVerdict link = LinkVerdict::NOT_A_LINK;
    if (o.disk_full_state == 1) {
        // The user goes on after a failed write; this member is not made.
        result = RC_WARN;
        discard_output();
    } else if (to_file) {
        // A symbolic link's member that is whole may become a link (made
        // when the pass ends); its file is then given up.
        if (o.link_text != nullptr && result <= RC_WARN && ~o.crc_register == local_header.crc)
            link = keep_link_member(links, link_text);
        if (link != LinkVerdict::KEPT && !finish_output()) return RC_DISK;
    }
    if (options.to_stdout) o.out_fd = -1;
    if (result > RC_WARN) return result;

    o.crc_register = ~o.crc_register;
    if (o.crc_register != local_header.crc) {
        if (options.quiet) {
            const char* shown = shown_name();
            std::fprintf(stderr, "%-*s ", console_width(shown, 22), shown);
        }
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
    // A link's member that stays the file holding its text says so once
    // its action line has ended.
    const int written_as_file = warn_link_written_as_file(shown_name(), link);
    return written_as_file > result ? written_as_file : result;
}
