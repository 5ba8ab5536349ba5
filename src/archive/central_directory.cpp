// central_directory.cpp -- finding the end-of-central-directory record,
// validating it against the file, setting the offset correction and
// positioning the input at the first central-directory entry.  What is then
// done with the entries (the extraction pass, a listing) is the caller's
// choice: the front end hands the positioned archive on.
//
// The end record is found by a backward search of the file's tail, one
// 2048-byte block at a time from the end.  The three bytes after the input
// buffer (the overlap area) hold the first three bytes of the block scanned
// before, so a signature that straddles two blocks is still seen.  Comparing
// where the record is with where the central directory's offset and size say
// it should be gives the offset correction: the bytes in front of the
// archive (a self-extracting stub) or missing from it.
//
// An archive with more than 65535 entries, or a directory larger than or
// beyond 4 GiB, has two more records between its directory and the
// classic end record:
//
//   ... central directory | zip64 end record | zip64 locator | end record
//
// The 20-byte locator, right before the end record, gives the offset of the
// zip64 end record (56 bytes and perhaps extensible data, its length in its
// own size field).  The zip64 records are taken when they agree with each
// other: the locator's signature right before the end record, and the zip64
// record's signature where the locator points -- or, when bytes were put in
// front of the archive after it was written, right before the locator with
// no extensible data -- with a size that makes the record end where the
// locator begins.  Then the zip64 record's values stand for the classic
// fields it carries -- the disk numbers, the counts, the directory size and
// its offset -- whether a classic field holds its all-ones value or
// another value (a writer that put a stale or wrapped one there), the
// check against the file uses them, and the two records count as part of
// the archive when the correction is worked out.  The locator's count of
// disks says whether the archive is one of several parts.  Anything else -- no locator, a locator that
// points at other bytes, a zip64 record cut short or of another length --
// leaves the classic record to stand alone; the values taken go through
// the same checks as the classic ones.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "archive/archive.h"

namespace {

// Reads exactly the bytes at a file position into the buffer, straight
// from the file, and leaves the file standing after them; returns the
// number read.
int read_at(ArchiveInput& in, int64_t file_position, unsigned char* dest, int count) {
    if (!in.has_positions) return -1;
    in.file_position = file_position;
    int total = 0;
    while (total < count) {
        ssize_t got = ::pread(in.handle, dest + total, static_cast<size_t>(count - total),
                              static_cast<off_t>(in.file_position));
        if (got < 0) return -1;
        if (got == 0) break;
        total += static_cast<int>(got);
        in.file_position += got;
    }
    return total;
}

// Scans buffer[high] down to buffer[0] for the end-record signature; on a
// hit leaves position at it with available counting the bytes from there to
// the end of the data read (data_bytes).
bool scan_for_end_record(ArchiveReader& reader, int high, int data_bytes) {
    ArchiveInput& in = reader.archive_input;
    const unsigned char* end = reader.signatures.end;
    for (int p = high; p >= 0; --p) {
        if (in.buffer.get()[p] == end[0] && std::memcmp(in.buffer.get() + p, end, SIGNATURE_BYTES) == 0) {
            in.position = in.buffer.get() + p;
            in.available = static_cast<int32_t>(data_bytes - p);
            return true;
        }
    }
    return false;
}

void keep_overlap(ArchiveInput& in) { std::memcpy(in.buffer.get() + INPUT_BUFFER_SIZE, in.buffer.get(), 3); }

void report_no_end_record(const ArchiveReader& reader) {
    const Options& o = reader.options;
    const bool detail = reader.personality == Personality::DETAIL_LISTING;
    if (o.quiet || (detail && !o.detail_header)) std::fprintf(stderr, "[%s]\n", reader.archive_name);
    std::fprintf(stderr,
                 "  End-of-central-directory signature not found.  Either this file is not\n"
                 "  a zipfile, or it constitutes one disk of a multi-part archive.  In the\n"
                 "  latter case the central directory and zipfile comment will be found on\n"
                 "  the last disk(s) of this archive.\n");
}

// Reads 4 bytes: are they the signature of a central file header?
bool at_central_signature(ArchiveReader& reader) {
    return reader.read_signature(reader.signatures.central) == SignatureRead::MATCHES;
}

// Reads count bytes at a file position without moving the input (the end
// record's comment is read next from where it stands); true when all of
// them are there.
bool read_exactly_at(const ArchiveInput& in, int64_t file_position, unsigned char* dest, size_t count) {
    size_t total = 0;
    while (total < count) {
        const ssize_t got = ::pread(in.handle, dest + total, count - total,
                                    static_cast<off_t>(file_position + static_cast<int64_t>(total)));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        total += static_cast<size_t>(got);
    }
    return true;
}

// The zip64 end record at a file position, when its signature is there and
// its size field makes it end at the locator (locator_at).
bool read_zip64_record_at(const ArchiveReader& reader, int64_t at, int64_t locator_at, Zip64EndRecord& z) {
    if (at < 0 || at > locator_at - ZIP64_END_RECORD_BYTES) return false;
    unsigned char r[ZIP64_END_RECORD_BYTES];
    if (!read_exactly_at(reader.archive_input, at, r, sizeof r) ||
        std::memcmp(r, reader.signatures.zip64_end, SIGNATURE_BYTES) != 0)
        return false;
    const uint64_t size = get_le64(r + ZIP64_END_SIZE);
    if (size != static_cast<uint64_t>(locator_at - at - ZIP64_END_UNCOUNTED_BYTES)) return false;
    z.position = at;
    z.record_size = size;
    z.made_by_version = r[ZIP64_END_VERSION_MADE_BY];
    z.made_by_host = r[ZIP64_END_HOST_MADE_BY];
    z.needed_version = r[ZIP64_END_VERSION_NEEDED];
    z.needed_host = r[ZIP64_END_HOST_NEEDED];
    z.this_disk = get_le32(r + ZIP64_END_THIS_DISK);
    z.directory_disk = get_le32(r + ZIP64_END_DIRECTORY_DISK);
    z.entries_this_disk = get_le64(r + ZIP64_END_ENTRIES_THIS_DISK);
    z.entries_total = get_le64(r + ZIP64_END_ENTRIES_TOTAL);
    z.directory_size = get_le64(r + ZIP64_END_DIRECTORY_SIZE);
    z.directory_offset = get_le64(r + ZIP64_END_DIRECTORY_OFFSET);
    return true;
}

// The zip64 end records in front of the end record found, when they are
// there and agree with each other (see the top of the file).
bool find_zip64_end_records(const ArchiveReader& reader, Zip64EndRecord& z) {
    const int64_t locator_at = reader.end_record.end_record_position - ZIP64_LOCATOR_BYTES;
    if (locator_at < 0) return false;
    unsigned char l[ZIP64_LOCATOR_BYTES];
    if (!read_exactly_at(reader.archive_input, locator_at, l, sizeof l) ||
        std::memcmp(l, reader.signatures.zip64_locator, SIGNATURE_BYTES) != 0)
        return false;
    z.locator_disk = get_le32(l + ZIP64_LOCATOR_RECORD_DISK);
    z.locator_offset = get_le64(l + ZIP64_LOCATOR_RECORD_OFFSET);
    z.total_disks = get_le32(l + ZIP64_LOCATOR_TOTAL_DISKS);
    // The locator's offset is archive-relative, and the correction is not
    // known yet: first taken as a file position, then the place a record
    // without extensible data would have.
    const int64_t right_before = locator_at - ZIP64_END_RECORD_BYTES;
    if (z.locator_offset <= static_cast<uint64_t>(INT64_MAX) &&
        read_zip64_record_at(reader, static_cast<int64_t>(z.locator_offset), locator_at, z))
        return true;
    return static_cast<uint64_t>(right_before) != z.locator_offset &&
           read_zip64_record_at(reader, right_before, locator_at, z);
}

// The zip64 record's values stand for the classic fields it carries: the
// disks, the counts, the directory's size and offset.  Which of the classic
// fields held their all-ones value, and which held another value than the
// zip64 record's, is kept for the report.
void take_zip64_end_values(EndRecord& e) {
    const Zip64EndRecord& z = e.zip64;
    auto take = [&e](uint64_t& field, uint64_t all_ones, uint64_t value, uint8_t bit) {
        if (field == all_ones) e.from_zip64 |= bit;
        else if (field != value) e.overruled_by_zip64 |= bit;
        field = value;
    };
    uint64_t this_disk = e.this_disk, directory_disk = e.directory_disk;
    take(this_disk, END_COUNT_IN_ZIP64, z.this_disk, ZIP64_GAVE_THIS_DISK);
    take(directory_disk, END_COUNT_IN_ZIP64, z.directory_disk, ZIP64_GAVE_DIRECTORY_DISK);
    e.this_disk = static_cast<uint32_t>(this_disk);
    e.directory_disk = static_cast<uint32_t>(directory_disk);
    take(e.entries_this_disk, END_COUNT_IN_ZIP64, z.entries_this_disk, ZIP64_GAVE_ENTRIES_THIS_DISK);
    take(e.entries_total, END_COUNT_IN_ZIP64, z.entries_total, ZIP64_GAVE_ENTRIES_TOTAL);
    take(e.directory_size, END_SIZE_IN_ZIP64, z.directory_size, ZIP64_GAVE_DIRECTORY_SIZE);
    take(e.directory_offset, END_SIZE_IN_ZIP64, z.directory_offset, ZIP64_GAVE_DIRECTORY_OFFSET);
}

// Where the end record should be if the directory's offset and size are
// right: right after the directory, or after the zip64 records that follow
// it.  Modulo 2^32 for a classic archive, modulo 2^64 with zip64 records.
int64_t expected_end_position(const ArchiveReader& reader, const EndRecord& e) {
    if (!e.has_zip64)
        return reader.archive_position(static_cast<uint32_t>(e.directory_size) +
                                       static_cast<uint32_t>(e.directory_offset));
    const uint64_t zip64_records = static_cast<uint64_t>(e.end_record_position - e.zip64.position);
    return static_cast<int64_t>(e.directory_offset + e.directory_size + zip64_records);
}

}  // namespace

int ArchiveReader::locate_end_record(int64_t search_length) {
    ArchiveInput& in = archive_input;
    end_record.has_zip64 = false;
    end_record.from_zip64 = 0;
    end_record.overruled_by_zip64 = 0;
    int64_t length = in.length;
    bool found = false;
    if (length <= INPUT_BUFFER_SIZE) {
        in.buffer_start = 0;
        int small = static_cast<int>(length);
        int got = read_at(in, 0, in.buffer.get(), small);
        if (got == small && small >= END_RECORD_BYTES)
            found = scan_for_end_record(*this, small - END_RECORD_BYTES, got);
    } else {
        int tail = static_cast<int>(length % INPUT_BUFFER_SIZE);
        bool short_read = false;
        in.buffer_start = length - tail;
        if (tail >= END_RECORD_BYTES - INPUT_OVERLAP) {
            int got = read_at(in, in.buffer_start, in.buffer.get(), tail);
            if (got != tail) short_read = true;
            else found = scan_for_end_record(*this, tail - END_RECORD_BYTES, got);
            if (!found) keep_overlap(in);
        } else {
            // A tail this short cannot hold the rest of a 22-byte record that
            // starts in the block before it; a cleared overlap area makes
            // sure no stale bytes complete a signature there.
            std::memset(in.buffer.get() + INPUT_BUFFER_SIZE, 0, INPUT_OVERLAP);
        }
        int64_t blocks = (search_length - tail + INPUT_BUFFER_SIZE - 1) / INPUT_BUFFER_SIZE;
        for (int64_t b = 1; b <= blocks && !found && !short_read; ++b) {
            in.buffer_start -= INPUT_BUFFER_SIZE;
            int got = read_at(in, in.buffer_start, in.buffer.get(), INPUT_BUFFER_SIZE);
            if (got != INPUT_BUFFER_SIZE) break;
            found = scan_for_end_record(*this, INPUT_BUFFER_SIZE - 1, INPUT_BUFFER_SIZE);
            if (!found) keep_overlap(in);
        }
    }
    if (!found) {
        report_no_end_record(*this);
        return RC_ERR;
    }
    end_record.end_record_position = in.buffer_start + (in.position - in.buffer.get());
    // The record may run past the block (it straddles the boundary): the
    // file stands right after the block read, so read_block continues there.
    // A signature found so near the end that the file cannot hold the
    // record's 22 bytes is no record.
    unsigned char r[END_RECORD_BYTES];
    if (!read_whole(r, sizeof r)) return RC_EOF;
    EndRecord& e = end_record;
    e.this_disk = get_le16(r + END_THIS_DISK);
    e.directory_disk = get_le16(r + END_DIRECTORY_DISK);
    e.entries_this_disk = get_le16(r + END_ENTRIES_THIS_DISK);
    e.entries_total = get_le16(r + END_ENTRIES_TOTAL);
    e.directory_size = get_le32(r + END_DIRECTORY_SIZE);
    e.directory_offset = get_le32(r + END_DIRECTORY_OFFSET);
    e.comment_length = get_le16(r + END_COMMENT_LENGTH);
    e.has_zip64 = find_zip64_end_records(*this, e.zip64);
    if (e.has_zip64) take_zip64_end_values(e);
    e.expected_end_position = expected_end_position(*this, e);
    return RC_OK;
}

int ArchiveReader::show_zipfile_comment() {
    if (read_field(end_record.comment_length, FIELD_SHOW_ARCHIVE) == RC_OK) return RC_OK;
    std::fprintf(stderr, "\ncaution:  zipfile comment truncated\n");
    return RC_WARN;
}

int ArchiveReader::show_archive_comment() {
    if (end_record.comment_length == 0) return RC_OK;
    if (options.comment_level > 0 || (options.comment_level == 0 && options.quiet == 0)) return show_zipfile_comment();
    return RC_OK;
}

namespace {

int seek_directory(ArchiveReader& reader) { return reader.seek_position(reader.directory_position()); }

// Positions the input at the central directory and checks for its first
// signature; compensates a reported directory length that is too long.
// Returns RC_OK with the input at the first central header, or the code to
// end the archive with; result is raised by the compensation.
int find_central_directory(ArchiveReader& reader, int& result) {
    ArchiveInput& in = reader.archive_input;
    int rc = seek_directory(reader);
    if (rc != RC_OK) return rc;
    if (!at_central_signature(reader)) {
        int64_t kept = in.offset_correction;
        in.offset_correction = 0;
        rc = seek_directory(reader);
        if (rc != RC_OK) return rc;
        if (!at_central_signature(reader)) {
            std::fprintf(stderr, "error [%s]:  start of central directory not found;\n  zipfile corrupt.\n%s",
                         reader.archive_name, BINARY_MODE_ADVICE);
            return RC_BADERR;
        }
        std::fprintf(stderr,
                     "error [%s]:  reported length of central directory is\n"
                     "  %d bytes too long (Atari STZip zipfile?  Orvendahl ZIPSPLIT 1.1\n"
                     "  zipfile?).  Compensating...\n",
                     reader.archive_name, static_cast<int16_t>(-kept));
        result = RC_ERR;
    }
    return seek_directory(reader);
}

// The correction is a difference of archive offsets like any other, taken
// modulo 2^32 (2^64 with zip64 records): with a wild offset or size in the
// record it wraps as that arithmetic does, and the messages of
// set_offset_correction report what it came to.
int64_t offset_correction_of(const ArchiveReader& reader, const EndRecord& e) {
    if (e.has_zip64)
        return static_cast<int64_t>(static_cast<uint64_t>(e.end_record_position) -
                                    static_cast<uint64_t>(e.expected_end_position));
    return reader.archive_position(static_cast<uint32_t>(e.end_record_position) -
                            static_cast<uint32_t>(e.expected_end_position));
}

// Sets the offset correction from where the end record is against where it
// should be; returns the result it sets.
int set_offset_correction(ArchiveReader& reader, int result) {
    EndRecord& e = reader.end_record;
    int64_t correction = offset_correction_of(reader, e);
    reader.archive_input.offset_correction = correction;
    if (correction < 0) {
        // Negated without overflow, also for the most negative value.
        const uint64_t missing = 0 - static_cast<uint64_t>(correction);
        std::fprintf(stderr, "error [%s]:  missing %ld bytes in zipfile\n  (attempting to process anyway)\n",
                     reader.archive_name, static_cast<long>(missing));
        return RC_ERR;
    }
    if (correction > 0) {
        if (e.directory_offset == 0 && e.directory_size != 0) {
            std::fprintf(stderr, "error [%s]:  NULL central directory offset\n  (attempting to process anyway)\n",
                         reader.archive_name);
            // Kept modulo 2^32 like the classic field (directory_position
            // reads it back as the position it stands for), whole for a
            // zip64 one.
            e.directory_offset = e.has_zip64 ? static_cast<uint64_t>(correction)
                                             : static_cast<uint32_t>(correction);
            reader.archive_input.offset_correction = 0;
            return RC_ERR;
        }
        std::fprintf(stderr,
                     "warning [%s]:  extra %ld bytes at beginning or within zipfile\n"
                     "  (attempting to process anyway)\n",
                     reader.archive_name, static_cast<long>(correction));
        return RC_WARN;
    }
    return result;
}

}  // namespace

bool ArchiveReader::position_at_central_directory(int& result) {
    const bool detail = personality == Personality::DETAIL_LISTING;
    if (detail && end_record.this_disk != end_record.directory_disk) {
        std::fprintf(stderr,
                     "\n     Zipfile is part of a multi-disk archive, and this is not the disk on\n"
                     "     which the central zipfile directory begins.\n");
        result = RC_FIND;
        return false;
    }
    // Several disks: this one is not the first, or the zip64 locator counts
    // more than one.
    const bool disks = end_record.this_disk != 0 || (end_record.has_zip64 && end_record.zip64.total_disks > 1);
    if (!detail && disks) {
        std::fprintf(stderr,
                     "warning [%s]:  zipfile claims to be last disk of a multi-part archive;\n"
                     "  attempting to process anyway, assuming all parts have been concatenated\n"
                     "  together in order.  Expect \"errors\" and warnings...true multi-part support\n"
                     "  doesn't exist yet (coming soon).\n",
                     archive_name);
        result = RC_WARN;
    }
    result = set_offset_correction(*this, result);

    // Offset and size both 0 (with zip64 records the expected end position
    // counts them too, so the offset itself is looked at).
    const EndRecord& e = end_record;
    const int64_t directory_start = e.has_zip64 ? static_cast<int64_t>(e.directory_offset) : e.expected_end_position;
    if (directory_start == 0 && e.directory_size == 0) {
        if (detail)
            std::printf("%sEmpty zipfile.\n", options.detail_format > 9 ? "\n  " : "");
        else
            std::fprintf(stderr, "warning [%s]:  zipfile is empty\n", archive_name);
        if (result < RC_WARN) result = RC_WARN;
        return false;
    }

    const int rc = find_central_directory(*this, result);
    if (rc != RC_OK) {
        result = rc;
        return false;
    }
    return true;
}
