// output_sink.cpp -- where every decoded byte goes: the running CRC-32, the
// conversion of line ends for text members, and the write to the member's
// file or to standard output.
//
// A member's file is made under a temporary name in the directory of its
// path, with the permission bits it is to have (see file_permissions), and
// takes its path only once all its data are written (finish_file.cpp): a
// write that fails, whatever the answer to the question, leaves no part of
// the member anywhere, and a file of its name stays exactly as it was.  A
// directory of that name is not replaced: the member is not created.  When
// the overwrite decision found nothing of that name, there is nothing to
// keep: the file is made without a name in the path's directory and takes
// the path once whole, where no entry has it by then (a file system that
// makes no unnamed files gets the temporary name instead).
//
// Runs arrive from the stored copy and the decoders, at most 65408 bytes at
// a time.  The CRC covers every decoded byte, also when nothing is written
// (testing, or after a failed write).  Text conversion turns LF, CR and CR LF
// into CR LF; a CR at the end of one run whose LF starts the next is written
// once, which is what last_was_cr remembers between runs.  Bytes leave with
// the low-level write on the descriptor, below the stream buffering, so
// anything printed on standard output before them has been flushed.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "codecs/codecs.h"
#include "extract/extract.h"
#include "platform/services.h"

void OutputState::reset() {
    if (file_pending) discard_output(*this);
    if (out_fd > 2) ::close(out_fd);
    *this = OutputState{};
}

bool read_answer_line(AnswerBuffer& answer_buf) {
    answer_buf[0] = '\0';
    if (std::fgets(answer_buf, sizeof answer_buf, stdin) == nullptr) return false;
    // Only the first 8 characters are kept, but a longer line is read to its
    // end, deliberately: otherwise its rest would stay in the input and be
    // taken as the answers to the questions that follow (a "yes" typed at a
    // replace question must not go on to answer the next few).
    bool complete = false;
    for (char* p = answer_buf; *p != '\0'; ++p)
        if (*p == '\n') complete = true;
    if (!complete) {
        int ch;
        while ((ch = std::getchar()) != EOF && ch != '\n') {
        }
    }
    return true;
}

void print_cannot_create(ExtractionPass& extraction) { print_cannot_create_named(shown_name(extraction)); }
void print_cannot_create_named(const char* shown) { std::fprintf(stderr, "\nerror:  cannot create %s\n", shown); }

OutputCreation create_output(ExtractionPass& extraction) {
    ArchiveReader& reader = *extraction.pass.reader;
    OutputState& o = extraction.output;
    if (extraction.target_path.directory_there || extraction.target_path.directory < 0) {
        print_cannot_create(extraction);
        return OutputCreation::CANNOT_CREATE;
    }
    // The extended attributes are set after the data, and a file without
    // the owner's write bit takes none: such a file is made writable for the
    // owner and gets its own bits once they are set.
    const unsigned permissions = file_permissions(reader.member);
    const bool attributes_follow =
        has_ea_block(reader.extra_field.get(), reader.extra_field_length()) || extraction.name_mapping.longname_pending;
    o.created_permissions = attributes_follow ? permissions | 0200u : permissions;
    o.out_fd = services().create_member_file(extraction.target_path.directory, o.created_permissions);
    if (o.out_fd < 0) {
        print_cannot_create(extraction);
        return OutputCreation::CANNOT_CREATE;
    }
    o.file_pending = true;
    return OutputCreation::CREATED;
}

void close_output(OutputState& o) {
    if (o.out_fd > 2) ::close(o.out_fd);
    o.out_fd = -1;
}

void discard_output(OutputState& o) {
    if (o.file_pending) (void)services().discard_member_file(o.out_fd);
    o.file_pending = false;
    close_output(o);
}

bool write_member_bytes(int fd, const unsigned char* bytes, uint32_t count) {
    while (count > 0) {
        ssize_t done = ::write(fd, bytes, count);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        bytes += done;
        count -= static_cast<uint32_t>(done);
    }
    return true;
}

int ask_disk_full(ExtractionPass& extraction) {
    std::fprintf(stderr, "\n%s:  write error (disk full?).  Continue? (y/n/^C) ", shown_name(extraction));
    std::fflush(stderr);
    AnswerBuffer answer_buf;
    (void)read_answer_line(answer_buf);   // at the end of the input the empty answer is a no
    extraction.output.disk_full_state = answer_buf[0] == 'y' ? 1 : 2;
    return RC_DISK;
}

namespace {

bool write_all(ExtractionPass& extraction, const unsigned char* bytes, uint32_t count) {
    return write_member_bytes(extraction.output.out_fd, bytes, count);
}

// Converts a run's line ends into CR LF in target, writing it whenever it
// could overflow; false on a short write.
bool write_converted(ExtractionPass& extraction, const unsigned char* bytes, uint32_t count, unsigned char* target) {
    OutputState& o = extraction.output;
    uint32_t pending = 0;
    uint32_t i = 0;
    if (o.new_member_output) {
        o.last_was_cr = false;
        o.new_member_output = false;
    }
    if (bytes[0] == '\n' && o.last_was_cr) i = 1;
    o.last_was_cr = false;
    for (; i < count; ++i) {
        unsigned char ch = bytes[i];
        if (ch == '\r') {
            target[pending++] = '\r';
            target[pending++] = '\n';
            if (i + 1 == count) o.last_was_cr = true;
            else if (bytes[i + 1] == '\n') ++i;
        } else if (ch == '\n') {
            target[pending++] = '\r';
            target[pending++] = '\n';
        } else {
            target[pending++] = ch;
        }
        if (pending > OUT_BUFFER_USED - 2) {
            if (!write_all(extraction, target, pending)) return false;
            pending = 0;
        }
    }
    return pending == 0 || write_all(extraction, target, pending);
}

}  // namespace

int output_flush(ExtractionPass& extraction, const unsigned char* bytes, uint32_t count, int data_in_out_buffer) {
    OutputState& o = extraction.output;
    o.crc_register = crc32_update(o.crc_register, bytes, count);
    if (o.link_text != nullptr) keep_link_text(*o.link_text, bytes, count);
    if (extraction.options.test_only || count == 0) return RC_OK;
    if (o.disk_full_state != 0) return RC_DISK;
    bool written;
    if (!(extraction.pass.reader->member.flags & MEMBER_CONVERT_TEXT)) {
        written = write_all(extraction, bytes, count);
    } else {
        if (data_in_out_buffer && o.out_buffer2.empty()) return RC_DISK;
        written =
            write_converted(extraction, bytes, count, data_in_out_buffer ? o.out_buffer2.get() : o.out_buffer.get());
    }
    if (written) return RC_OK;
    if (extraction.options.to_stdout) return RC_OK;
    return ask_disk_full(extraction);
}
