// detail_listing.cpp -- Lorvane, the detail-listing personality: the
// archive header and the per-member driver.
//
// The options (parsed by the front end, see front/detail_options.cpp)
// choose a layout (detail_format) and three switches: the archive line
// (detail_header), the totals line (test_only) and the archive comment
// (comment_level).  The layouts are
//
//    0  nothing per member: only the archive line and the totals
//    1  bare names, nothing else
//    2  names, with the archive line, totals and comment on request
//    3, 4, 5  one "ls -l" line per member: short, medium, long
//   10  the verbose report, with the end-of-central-directory record
//
// For each archive the driver walks the central directory from its first
// entry, selects members by the include and exclude patterns (always
// case-sensitively), hands each selected member to its layout, and sums
// the sizes for the totals line.  The entry count of the end record, the
// index and the member count are 64-bit, as a zip64 end record counts.  An
// archive with zip64 end records gets, in the verbose layout, a report of
// the zip64 record and its locator after that of the end record.

#include <cstdio>
#include <cstring>

#include "list/list.h"

int method_to_show(CentralCursor& directory, const CentralEntry& e, uint16_t& method) {
    method = e.method;
    if (method != METHOD_AES) return RC_OK;
    const int r = directory.read_extra();
    method = listed_method(e, directory.reader());
    return r;
}

// Skips what the layout did not read: the extra field, then the comment.

int skip_extra_and_comment(CentralCursor& directory) {
    int remembered = RC_OK;
    if (const int r = keep_warning(remembered, directory.skip_extra()); r != RC_OK) return r;
    if (const int r = keep_warning(remembered, directory.read_comment(FIELD_SKIP)); r != RC_OK) return r;
    return remembered;
}

// ---- the archive header ----

namespace {

// Archive names this long leave no room for the words of the archive line.
constexpr size_t LONG_ARCHIVE_NAME = 39;

void write_archive_line(const ArchiveReader& reader) {
    const EndRecord& e = reader.end_record;
    const unsigned long long entries = e.entries_total;
    const char* name = reader.archive_name;
    const long length = static_cast<long>(reader.archive_input.length);
    if (std::strlen(name) < LONG_ARCHIVE_NAME)
        std::printf("Archive:  %s   %ld bytes   %llu file%s\n", name, length, entries, entries == 1 ? "" : "s");
    else
        std::printf("Archive:  %s   %ld   %llu\n", name, length, entries);
}

// A position in the hexadecimal column: its 32 bits in a classic archive,
// as the classic fields count, all of it in one with zip64 records.
unsigned long offset_in_hex(const EndRecord& e, int64_t position) {
    if (e.has_zip64) return static_cast<unsigned long>(position);
    return static_cast<unsigned long>(static_cast<uint32_t>(position));
}

const char* entry_word(uint64_t count) { return count == 1 ? "entry" : "entries"; }

// The fields of the end record that held all ones and were taken from the
// zip64 record, in the record's order.
struct DeferredField {
    uint8_t bit;
    const char* name;
};
const DeferredField DEFERRED_FIELDS[] = {
    {ZIP64_GAVE_THIS_DISK, "number of this disk"},
    {ZIP64_GAVE_DIRECTORY_DISK, "disk where the central directory starts"},
    {ZIP64_GAVE_ENTRIES_THIS_DISK, "number of entries on this disk"},
    {ZIP64_GAVE_ENTRIES_TOTAL, "total number of entries"},
    {ZIP64_GAVE_DIRECTORY_SIZE, "size of the central directory"},
    {ZIP64_GAVE_DIRECTORY_OFFSET, "offset of the central directory"},
};

// The fields of the end record that the bits name, under a heading.
void write_zip64_fields(const char* heading, uint8_t bits) {
    if (bits == 0) return;
    std::printf("%s", heading);
    for (const DeferredField& f : DEFERRED_FIELDS)
        if (bits & f.bit) std::printf("    %s\n", f.name);
    std::printf("\n");
}

// The zip64 end record and its locator in words: where they are, what the
// record says, and which of the end record's fields it stands in for.
void write_zip64_report(const EndRecord& e) {
    const Zip64EndRecord& z = e.zip64;
    const unsigned long long record_bytes = z.record_size + ZIP64_END_UNCOUNTED_BYTES;
    std::printf("Zip64 end-of-central-directory record:\n");
    std::printf("-------------------------------------\n\n");
    std::printf("  Actual offset of zip64 end-of-central-dir record:     %9lld (%.8llXh)\n"
                "  Offset given by the zip64 end-of-central-dir locator: %9llu (%.8llXh)\n\n",
                static_cast<long long>(z.position), static_cast<unsigned long long>(z.position),
                static_cast<unsigned long long>(z.locator_offset), static_cast<unsigned long long>(z.locator_offset));
    std::printf("  The zip64 record is %llu bytes long, %llu of them extensible data.  It\n"
                "  was written by software version %u.%u and needs version %u.%u to extract.\n"
                "  It counts this disk as disk %lu and the central directory's first as\n"
                "  disk %lu; the locator puts it on disk %lu of %lu.\n\n",
                record_bytes, record_bytes - ZIP64_END_RECORD_BYTES, z.made_by_version / 10u,
                z.made_by_version % 10u, z.needed_version / 10u, z.needed_version % 10u,
                static_cast<unsigned long>(z.this_disk), static_cast<unsigned long>(z.directory_disk),
                static_cast<unsigned long>(z.locator_disk), static_cast<unsigned long>(z.total_disks));
    std::printf("  Its central directory contains %llu %s (%llu on this disk) and is\n"
                "  %llu (%.8llXh) bytes long; its offset in bytes from the beginning of\n"
                "  the zipfile is %llu (%.8llXh).\n\n",
                static_cast<unsigned long long>(z.entries_total), entry_word(z.entries_total),
                static_cast<unsigned long long>(z.entries_this_disk),
                static_cast<unsigned long long>(z.directory_size), static_cast<unsigned long long>(z.directory_size),
                static_cast<unsigned long long>(z.directory_offset),
                static_cast<unsigned long long>(z.directory_offset));
    if (e.from_zip64 == 0 && e.overruled_by_zip64 == 0) {
        std::printf("  No field of the end-of-central-dir record holds all ones; its values\n"
                    "  stand.\n\n");
        return;
    }
    write_zip64_fields("  Taken from it where the end-of-central-dir record holds all ones:\n", e.from_zip64);
    write_zip64_fields("  Taken from it where the end-of-central-dir record says otherwise:\n",
                       e.overruled_by_zip64);
}

// The end-of-central-directory record in words, then the archive comment
// in a frame.  Disk numbers are shown as stored, counted from 0.
int write_end_record_report(ArchiveReader& reader) {
    const EndRecord& e = reader.end_record;
    const unsigned long long directory_size = e.directory_size;
    const unsigned long long directory_offset = e.directory_offset;
    const unsigned long long entries = e.entries_total;
    std::printf("\nEnd-of-central-directory record:\n");
    std::printf("-------------------------------\n\n");
    std::printf("  Actual offset of end-of-central-dir record:   %9ld (%.8lXh)\n"
                "  Expected offset of end-of-central-dir record: %9ld (%.8lXh)\n"
                "  (based on the length of the central directory and its expected offset)\n\n",
                static_cast<long>(e.end_record_position), offset_in_hex(e, e.end_record_position),
                static_cast<long>(e.expected_end_position), offset_in_hex(e, e.expected_end_position));
    if (e.this_disk == 0) {
        std::printf("  This zipfile constitutes the sole disk of a single-part archive; its\n"
                    "  central directory contains %llu %s.  The central directory is %llu\n"
                    "  (%.8llXh) bytes long, and its (expected) offset in bytes from the\n"
                    "  beginning of the zipfile is %llu (%.8llXh).\n\n",
                    entries, entry_word(entries), directory_size, directory_size, directory_offset, directory_offset);
    } else {
        std::printf("  This zipfile constitutes disk %u of a multi-part archive.  The central\n"
                    "  directory starts on disk %u; %llu of its entries %s contained within\n"
                    "  this zipfile, out of a total of %llu %s.  The entire central\n"
                    "  directory is %llu (%.8llXh) bytes long, and its offset in bytes from\n"
                    "  the beginning of the zipfile in which it begins is %llu (%.8llXh).\n\n",
                    static_cast<unsigned>(e.this_disk), static_cast<unsigned>(e.directory_disk),
                    static_cast<unsigned long long>(e.entries_this_disk), e.entries_this_disk == 1 ? "is" : "are",
                    entries, entry_word(entries), directory_size, directory_size, directory_offset,
                    directory_offset);
    }
    if (e.has_zip64) write_zip64_report(e);
    if (e.comment_length == 0) {
        std::printf("  There is no zipfile comment.\n");
        return RC_OK;
    }
    std::printf("  The zipfile comment is %u bytes long and contains the following text:\n\n",
                static_cast<unsigned>(e.comment_length));
    std::printf("======================== zipfile comment begins ==========================\n");
    const int r = reader.read_field(e.comment_length, FIELD_SHOW_ARCHIVE);
    std::printf("========================= zipfile comment ends ===========================\n");
    if (r != RC_OK) {
        std::printf("\n  The zipfile comment is truncated.\n");
        return RC_WARN;
    }
    return RC_OK;
}

}  // namespace

int detail_archive_header(Listing& listing) {
    ArchiveReader& reader = listing.reader;
    const Options& o = listing.options;
    if (o.detail_header) write_archive_line(reader);
    if (o.detail_format > 9) return write_end_record_report(reader);
    if (o.comment_level && reader.end_record.comment_length != 0) return reader.show_zipfile_comment();
    return RC_OK;
}

// ---- the members ----

namespace {

constexpr char FORM_FEED[] = "\f";

// A selected member in the chosen layout.
int show_member(Listing& listing, CentralCursor& directory, const CentralEntry& e) {
    switch (listing.options.detail_format) {
    case 10:
        std::printf("%s\nCentral directory entry #%llu:\n", FORM_FEED,
                    static_cast<unsigned long long>(directory.index()));
        std::printf("---------------------------\n\n");
        return detail_long_report(listing, directory, e);
    case 1: case 2:
        print_member_name(listing.reader);
        return skip_extra_and_comment(directory);
    case 3: case 4: case 5:
        return detail_short_line(listing, directory, e);
    default:
        return skip_extra_and_comment(directory);
    }
}

void write_totals_line(uint64_t members, uint64_t uncompressed, uint64_t compressed) {
    const int r = permille_ratio64(uncompressed, compressed);
    const int magnitude = r < 0 ? -r : r;
    std::printf("%llu file%s, %llu bytes uncompressed, %llu bytes compressed:  %s%d.%d%%\n",
                static_cast<unsigned long long>(members), members == 1 ? "" : "s",
                static_cast<unsigned long long>(uncompressed), static_cast<unsigned long long>(compressed),
                r < 0 ? "-" : "", magnitude / 10, magnitude % 10);
}

}  // namespace

int detail_list_members(Listing& listing) {
    ArchiveReader& reader = listing.reader;
    const Options& o = listing.options;
    // Names are matched case-sensitively and kept as stored: no case
    // conversion, no text conversion.
    MemberSelector selector(listing.args, o.match_all != 0, 0, national_case_tables());
    listing.detail.first_report = true;
    const bool one_line = o.detail_format >= 3 && o.detail_format <= 5;
    listing.detail.widths = one_line ? size_columns(reader, false) : SizeColumns{};
    CentralCursor directory(reader, NameCase::AS_STORED);

    uint64_t members = 0;
    uint64_t total_uncompressed = 0;
    uint64_t total_compressed = 0;
    int remembered = RC_OK;

    while (directory.more()) {
        // The detail listing gives no advice with the missing signature.
        const CentralEntry* entry = nullptr;
        if (const int r = start_listed_entry(directory, false, entry); r != RC_OK) return r;
        if (const int r = keep_warning(remembered, directory.read_name()); r != RC_OK) return r;
        // In a UTF-8 locale the extra field may hold a Unicode path that
        // stands for the member: it is read before the member is selected
        // and shown.  Elsewhere the layouts skip it (or read it) after the
        // name -- unless a size, the offset or the disk of the entry holds
        // all ones, whose value is in the field.
        if (services().national_locale().utf8 || directory.needs_zip64()) {
            if (const int r = read_listed_extra(directory, remembered); r != RC_OK) return r;
        }
        const bool selected = selector.selects(reader);
        if (selected && reader.unicode_name.type_differs)
            (void)keep_warning(remembered, reader.warn_ignored_unicode_path());
        const int shown = selected ? show_member(listing, directory, *entry) : skip_extra_and_comment(directory);
        if (const int r = keep_warning(remembered, shown); r != RC_OK) return r;
        if (!selected) continue;

        ++members;
        total_uncompressed += entry->uncompressed_size;
        total_compressed += listed_compressed_size(*entry, reader);
    }

    if (const int r = check_listed_end(reader, remembered); r != RC_OK) return r;

    if (o.test_only) write_totals_line(members, total_uncompressed, total_compressed);
    selector.report_unmatched();

    if (members == 0 && remembered <= RC_WARN) return RC_FIND;
    return remembered;
}
