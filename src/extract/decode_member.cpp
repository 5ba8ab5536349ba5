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

#include "charset/charset.h"
#include "codecs/codecs.h"
#include "extract/dexar_io.h"
#include "extract/extract.h"
#include "extract/member_workers.h"
#include "platform/services.h"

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
    {METHOD_DEFLATE64, "inflat", true},
    // The methods of the libraries ("bunzipping", "expanding").
    {METHOD_BZIP2, "bunzipp", true},
    {METHOD_LZMA, "expand", true},
    {METHOD_XZ, "expand", true},
    {METHOD_ZSTD, "expand", true},
    {METHOD_ZSTD_OLD, "expand", true},
};

const DecodedMethod* decoded_method(uint16_t method) {
    for (const DecodedMethod& d : DECODED_METHODS)
        if (d.method == method) return &d;
    return nullptr;
}

namespace {

// The word of a library decoder in its error messages: the name of the
// command that decodes the format on its own.
const char* library_decoder_word(LibraryMethod method) {
    switch (method) {
    case LibraryMethod::Bzip2: return "bunzip2";
    case LibraryMethod::Lzma: return "unlzma";
    case LibraryMethod::Xz: return "unxz";
    case LibraryMethod::Zstd: return "unzstd";
    }
    return "";
}

const char* member_tag(ExtractionPass& extraction, uint16_t method) {
    ArchiveReader& reader = *extraction.pass.reader;
    if (extraction.options.text_mode != 1) return "";
    if (method == METHOD_STORED && reader.local_header.uncompressed_size == 0) return "[empty] ";
    return (reader.member.flags & MEMBER_TEXT_ATTRIBUTE) ? "[text]  " : "[binary]";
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
//
// The window afterwards holds what the copy through it leaves there, for a
// deflated member after this one whose distances reach before its start: a
// run handed on where it lies is put in place (place_in_window) when it
// holds some of the member's last 32768 bytes, or when the copy stops after
// it.  A member whose data run past the end of the file could stop after
// any run, so its runs all go through the window.
constexpr uint32_t STORED_RUN = OUTPUT_WINDOW_SIZE;

// The next run lies whole in the view: all of a run, or the member's rest.
bool run_lies_in_view(ExtractionPass& extraction, uint32_t count) {
    return count >= STORED_RUN || static_cast<int64_t>(count) == extraction.pass.reader->archive_input.member_remaining;
}

void copy_stored(ExtractionPass& extraction, OutputWindow& window) {
    ArchiveReader& reader = *extraction.pass.reader;
    OutputState& o = extraction.output;
    o.out_ptr = window.bytes;
    o.out_count = 0;
    const ArchiveInput& in = reader.archive_input;
    const bool in_file = in.member_remaining <= in.length - reader.input_file_position();
    uint64_t position = 0;   // the member's bytes handed on so far
    for (;;) {
        uint32_t count;
        const unsigned char* span = reader.input_span(count);
        if (count == 0) {
            if (!reader.input_fetch()) break;
            continue;
        }
        const unsigned char* run;
        uint32_t run_length;
        const bool in_place = in_file && o.out_count == 0 && run_lies_in_view(extraction, count);
        if (in_place) {
            run_length = count < STORED_RUN ? count : STORED_RUN;
            run = span;
            reader.input_consume(run_length);
        } else {
            uint32_t room = STORED_RUN - o.out_count;
            uint32_t take = count < room ? count : room;
            std::memcpy(o.out_ptr, span, take);
            reader.input_consume(take);
            o.out_ptr += take;
            o.out_count += take;
            if (o.out_count < STORED_RUN) continue;
            run = window.bytes;
            run_length = o.out_count;
            o.out_ptr = window.bytes;
            o.out_count = 0;
        }
        position += run_length;
        const bool written = output_flush(extraction, run, run_length, 0) == RC_OK;
        if (in_place && (!written || reader.archive_input.member_remaining < STORED_RUN))
            place_in_window(window, run + run_length, run_length, position);
        if (!written) return;
    }
    if (o.out_count > 0) (void)output_flush(extraction, window.bytes, o.out_count, 0);
}

const char* const NO_MEMORY = "not enough memory to ";
const char* const INVALID_DATA = "invalid compressed data to ";

// The member's action line: "testing: ", "inflating: " and so on, the name,
// the tag of -a and what ends the line for now (the decoding may add to it).
void print_action_line(ExtractionPass& extraction, const char* word, const char* tag, const char* end) {
    const char* shown = shown_name(extraction);
    std::printf("%8sing: %-*s  %s%s", word, console_width(shown, 22), shown, tag, end);
    std::fflush(stdout);
}

// With -q the action line was not shown, so the message names the member.
const char* member_to_name(ExtractionPass& extraction) {
    return extraction.options.quiet ? shown_name(extraction) : nullptr;
}

void report_decoder_error(ExtractionPass& extraction, const char* reason, const char* decoder) {
    print_decoder_error(reason, decoder, member_to_name(extraction));
}

// Unshrink's result as the member's result; a failure prints its message.
int unshrink_outcome(ExtractionPass& extraction, UnshrinkResult result) {
    switch (result) {
    case UnshrinkResult::Ok: return RC_OK;
    case UnshrinkResult::OutOfMemory: break;
    }
    report_decoder_error(extraction, NO_MEMORY, "unshrink");
    return RC_MEM_DECODE;
}

// Explode decoded the member but used another number of compressed bytes
// than the local header gives: fewer is a warning, more an error.  The
// count goes out as a signed 32-bit number, the width of the size fields
// (an imploded member is decoded only with sizes of 32 bits).
int report_explode_size(ExtractionPass& extraction, const ExplodeState& explode_state) {
    ArchiveReader& reader = *extraction.pass.reader;
    const uint32_t used = explode_state.consumed_size;
    const uint32_t csize = static_cast<uint32_t>(reader.local_header.compressed_size);
    const bool error = used > csize;
    const bool quiet = extraction.options.quiet != 0;
    std::fprintf(
        stderr,
        "%s  %s:  %ld bytes required to uncompress to %lu bytes;\n    %s      supposed to require %lu bytes%s%s%s\n",
        quiet ? "" : "\n", error ? "error" : "warning", static_cast<long>(static_cast<int32_t>(used)),
        static_cast<unsigned long>(reader.local_header.uncompressed_size), error ? "" : "  ",
        static_cast<unsigned long>(csize), quiet ? " [" : "", quiet ? shown_name(extraction) : "", quiet ? "]" : ".");
    return error ? RC_ERR : RC_WARN;
}

// Explode's result as the member's result; a failure prints its message.
int explode_outcome(ExtractionPass& extraction, ExplodeResult result, const ExplodeState& explode_state) {
    switch (result) {
    case ExplodeResult::Ok: return RC_OK;
    case ExplodeResult::SizeMismatch: return report_explode_size(extraction, explode_state);
    case ExplodeResult::OutOfMemory: report_decoder_error(extraction, NO_MEMORY, "explode"); return RC_MEM_DECODE;
    case ExplodeResult::BadData:
    case ExplodeResult::Oversubscribed:
    case ExplodeResult::BadTreeDescription: break;
    }
    report_decoder_error(extraction, INVALID_DATA, "explode");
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

// The start of a verification message: with -q the action line was not
// shown, so the member's name comes first.
void print_verification_name(ExtractionPass& extraction) {
    if (!extraction.options.quiet) return;
    const char* shown = shown_name(extraction);
    std::fprintf(stderr, "%-*s ", console_width(shown, 22), shown);
}

// The note after a check that failed on an encrypted member.
void print_password_note(ExtractionPass& extraction) {
    if (extraction.pass.reader->member.flags & MEMBER_ENCRYPTED)
        std::fprintf(stderr, "    (may instead be incorrect password)\n");
    std::fflush(stderr);
}

void report_bad_code(ExtractionPass& extraction, const unsigned char (&computed)[AES_AUTHENTICATION_BYTES],
                     const unsigned char (&stored)[AES_AUTHENTICATION_BYTES]) {
    print_verification_name(extraction);
    char computed_text[2 * AES_AUTHENTICATION_BYTES + 1], stored_text[2 * AES_AUTHENTICATION_BYTES + 1];
    for (int i = 0; i < AES_AUTHENTICATION_BYTES; ++i) {
        std::snprintf(computed_text + 2 * i, 3, "%02x", computed[i]);
        std::snprintf(stored_text + 2 * i, 3, "%02x", stored[i]);
    }
    std::fprintf(stderr, " bad authentication code %s  (should be %s)\n", computed_text, stored_text);
    print_password_note(extraction);
}

// A library decoder's result as the member's result; a failure prints its
// message.
int library_outcome(ExtractionPass& extraction, LibraryResult result, LibraryMethod method) {
    switch (result) {
    case LibraryResult::Ok: return RC_OK;
    case LibraryResult::OutOfMemory:
        report_decoder_error(extraction, NO_MEMORY, library_decoder_word(method));
        return RC_MEM_DECODE;
    case LibraryResult::BadData: break;
    }
    report_decoder_error(extraction, INVALID_DATA, library_decoder_word(method));
    return RC_ERR;
}

// What the container tells a library decoder of the stream.
LibraryStreamFacts library_stream_facts(ExtractionPass& extraction) {
    ArchiveReader& reader = *extraction.pass.reader;
    return {reader.local_header.uncompressed_size, (reader.local_header.flags & FLAG_LZMA_END_MARKER) != 0};
}

// A member whose stream declares a dictionary or window larger than the
// decoders take is skipped before anything of it is made, with the size it
// asks for in MiB (rounded up).
void skip_for_window(ExtractionPass& extraction, uint64_t window) {
    ++extraction.pass.skipped_unsupported;
    ++extraction.pass.skipped_after_selection;
    if (extraction.options.quiet) return;
    constexpr uint64_t MIB = uint64_t{1} << 20;
    const char* shown = shown_name(extraction);
    std::fprintf(stderr, "   skipping: %-*s  need %llu MiB dictionary (can do %llu MiB)\n", console_width(shown, 22),
                 shown, static_cast<unsigned long long>((window + MIB - 1) / MIB),
                 static_cast<unsigned long long>(LIBRARY_WINDOW_MAX / MIB));
}

// An AES member's authentication code: the one its data end with against
// the one of the bytes decrypted.  A mismatch is reported like a CRC that
// does not match, with the two codes in hexadecimal.
bool authentication_code_matches(ExtractionPass& extraction) {
    unsigned char stored[AES_AUTHENTICATION_BYTES] = {};
    unsigned char computed[AES_AUTHENTICATION_BYTES];
    const bool whole = extraction.pass.reader->read_member_trailer(stored, AES_AUTHENTICATION_BYTES);
    extraction.password.aes.authentication_code(computed);
    if (whole && std::memcmp(stored, computed, sizeof stored) == 0) return true;
    report_bad_code(extraction, computed, stored);
    return false;
}

// Whether the decoded member is what was stored.  An AES member is checked
// by its authentication code first; AE-2 members carry no CRC (their field
// is 0), AE-1 members are checked both ways.  A mismatch has printed its
// message.  The CRC register keeps the finished CRC.
bool member_verifies(ExtractionPass& extraction, bool aes) {
    ArchiveReader& reader = *extraction.pass.reader;
    OutputState& o = extraction.output;
    if (aes && !authentication_code_matches(extraction)) return false;
    o.crc_register = ~o.crc_register;
    const bool has_crc = !aes || reader.member.aes.version == AES_VERSION_AE1;
    if (has_crc && o.crc_register != reader.local_header.crc) {
        print_verification_name(extraction);
        std::fprintf(stderr, " bad CRC %08lx  (should be %08lx)\n", static_cast<unsigned long>(o.crc_register),
                     static_cast<unsigned long>(reader.local_header.crc));
        print_password_note(extraction);
        return false;
    }
    return true;
}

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

namespace {

// How a member's data are decoded, as decode_member found out before them.
struct MemberDecoding {
    uint16_t method;           // the method of its data (inside an AES encryption, that one)
    bool aes;
    bool to_file;
    bool by_library;
    LibraryMethod library;
    const LibraryHeader* library_header;
};

// The output sink's state for a member's first byte.
void start_member_output(OutputState& o) {
    o.decoding.get()->lzw_bit_reader.reset();
    o.new_member_output = true;
    o.crc_register = 0xFFFFFFFFu;
}

// Decodes the member's data, finishes its output and checks it: the part of
// a member after its action line.  links is where a symbolic link's member
// goes (null for a member that is none).
int decode_and_finish(ExtractionPass& extraction, const MemberDecoding& d, PendingLinks* links, LinkText& link_text) {
    ArchiveReader& reader = *extraction.pass.reader;
    OutputState& o = extraction.output;
    DecodingContext& decoders = *o.decoding.get();
    DexarIo io = member_io(extraction);
    const uint16_t method = d.method;
    const bool to_file = d.to_file;
    int result = RC_OK;
    switch (method) {
    case METHOD_STORED:
        copy_stored(extraction, decoders.output_window);
        break;
    case METHOD_DEFLATED:
    case METHOD_DEFLATE64: {
        // The member's name is put together only for a message.
        const InflateResult inflated = inflate_selected(
            decoders, io, method == METHOD_DEFLATE64 ? InflateFormat::Deflate64 : InflateFormat::Deflate);
        result = inflate_outcome(inflated, inflated == InflateResult::Ok ? nullptr : member_to_name(extraction));
        break;
    }
    case METHOD_SHRUNK:
        result = unshrink_outcome(extraction, unshrink(decoders, io));
        break;
    case METHOD_REDUCED_1: case METHOD_REDUCED_2: case METHOD_REDUCED_3: case METHOD_REDUCED_4:
        // The older methods are decoded only with sizes of 32 bits.
        unreduce(decoders, io, reduce_factor(method), static_cast<uint32_t>(reader.archive_input.member_size));
        break;
    case METHOD_IMPLODED:
        result = explode_outcome(extraction, explode(decoders, io, reader.local_header.flags,
                                         static_cast<uint32_t>(reader.local_header.compressed_size),
                                         static_cast<uint32_t>(reader.archive_input.member_size)),
                                 decoders.explode_state);
        break;
    default:
        if (d.by_library)
            result = library_outcome(
                extraction,
                decode_with_library(decoders, io, d.library, *d.library_header, library_stream_facts(extraction)),
                d.library);
        break;
    }

    if (o.disk_full_state == 2) {
        // The user stopped after a failed write.
        discard_output(extraction.output);
        return RC_DISK;
    }
    // A symbolic link's member is judged once it is known to be whole: its
    // file waits for the verdict (and becomes a link when the pass ends, or
    // is finished as any other).
    const bool link_candidate = to_file && links != nullptr && o.link_text != nullptr && o.disk_full_state == 0;
    LinkVerdict link = LinkVerdict::NOT_A_LINK;
    if (o.disk_full_state == 1) {
        // The user goes on after a failed write; this member is not made.
        result = RC_WARN;
        discard_output(extraction.output);
    } else if (to_file && !link_candidate && !finish_output(extraction)) {
        return RC_DISK;
    }
    if (extraction.options.to_stdout) o.out_fd = -1;
    const bool verified = result <= RC_WARN && member_verifies(extraction, d.aes);
    if (link_candidate) {
        if (verified) link = keep_link_member(extraction, *links, link_text);
        if (link != LinkVerdict::KEPT && !finish_output(extraction)) return RC_DISK;
    }
    if (result > RC_WARN) return result;
    if (!verified) return RC_ERR;
    print_member_end(extraction, result);
    // A link's member that stays the file holding its text says so once
    // its action line has ended.
    const int written_as_file = warn_link_written_as_file(shown_name(extraction), link);
    return written_as_file > result ? written_as_file : result;
}

}  // namespace

void print_member_end(ExtractionPass& extraction, int result) {
    if (extraction.options.test_only) {
        if (!extraction.options.quiet) std::printf(" OK\n");
    } else if (!extraction.options.quiet && result == RC_OK) {
        std::printf("\n");
    }
}

int redo_member_data(ExtractionPass& extraction, uint16_t method, bool to_file) {
    OutputState& o = extraction.output;
    start_member_output(o);
    LinkText unused;
    const KeptLinkText keeping(o, nullptr);
    return decode_and_finish(extraction, MemberDecoding{method, false, to_file, false, LibraryMethod{}, nullptr},
                             nullptr, unused);
}

int decode_member(ExtractionPass& extraction, PendingLinks& links) {
    MemberOrder* const order = extraction.pass.order;
    ArchiveReader& reader = *extraction.pass.reader;
    OutputState& o = extraction.output;
    start_member_output(o);
    // An AES member's data are of the method inside its encryption, and its
    // keys go when the member is done, however it ends.
    const bool aes = (reader.member.flags & MEMBER_AES) != 0;
    const uint16_t method = aes ? reader.member.aes.method : reader.local_header.method;
    struct KeysOfMember {
        AesDecryption& keys;
        bool aes;
        ~KeysOfMember() {
            if (aes) keys.finish();
        }
    } keys_of_member{extraction.password.aes, aes};

    // A library's stream tells its window in its first bytes, which are
    // read before anything is shown or made.
    LibraryMethod library{};
    LibraryHeader library_header;
    const bool by_library = zip_library_method(method, library);
    if (by_library) {
        DexarIo io = member_io(extraction);
        read_library_header(io, library, library_header);
        if (library_header.window > LIBRARY_WINDOW_MAX) {
            skip_for_window(extraction, library_header.window);
            return RC_OK;
        }
    }

    // A member that needs nothing more of the main thread goes to a worker
    // once its action line is out, and its end comes in its turn; any other
    // waits here for the earlier members.
    const bool to_file = !extraction.options.test_only && !extraction.options.to_stdout;
    bool handing = order != nullptr && !aes && !by_library && !(to_file && is_link_member(reader.member)) &&
                   order->prepare_hand_over(method, to_file);
    if (o.disk_full_state == 2) return RC_DISK;   // the user stopped at an earlier member

    if (extraction.options.test_only) {
        if (!extraction.options.quiet) print_action_line(extraction, "test", "", "");
    } else if (extraction.options.to_stdout) {
        std::fflush(stdout);
        o.out_fd = 1;
    } else if (create_output(extraction) != OutputCreation::CREATED) {
        return RC_DISK;
    } else if (handing && !order->set_file_aside()) {
        handing = false;
        if (o.disk_full_state == 2) return RC_DISK;
        if (create_output(extraction) != OutputCreation::CREATED) return RC_DISK;
    }

    const DecodedMethod* decoding = decoded_method(method);
    if (decoding == nullptr) {
        std::fprintf(stderr, "%s:  unknown compression method\n", shown_name(extraction));
        if (!extraction.options.test_only && !extraction.options.to_stdout && !finish_output(extraction))
            return RC_DISK;
        return RC_WARN;
    }
    if (!extraction.options.test_only && !extraction.options.quiet)
        print_action_line(extraction, decoding->action_word, member_tag(extraction, method),
                          extraction.options.to_stdout ? "\r\n" : "");
    if (handing) {
        order->hand_over(method, to_file);
        return RC_OK;
    }
    LinkText link_text;
    const KeptLinkText keeping(o, to_file && is_link_member(reader.member) ? &link_text : nullptr);
    // Earlier members may have been settled meanwhile: the sink starts the
    // member afresh.
    start_member_output(o);
    return decode_and_finish(extraction, MemberDecoding{method, aes, to_file, by_library, library, &library_header},
                             &links, link_text);
}
