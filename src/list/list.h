// list.h -- the member listings: the extractor's short and verbose tables
// (-l, -v) and the Lorvane detail-listing personality.
#pragma once

#include <cstdint>

#include "archive/archive.h"

// The widths of the size columns of a listing: the classic 7 characters,
// or, where a size of an entry (or, with_totals, the sum of the entries'
// sizes) is beyond 32 bits, the width of the widest.  Measured by a walk
// over the central directory from where the reader's input stands, which
// then stands there again.
constexpr int SIZE_COLUMN_WIDTH = 7;
struct SizeColumns {
    int uncompressed = SIZE_COLUMN_WIDTH;
    int compressed = SIZE_COLUMN_WIDTH;
};
[[nodiscard]] SizeColumns size_columns(ArchiveReader& reader, bool with_totals);

// What the detail listing keeps from one call to the next within an
// archive: where the next reported member's local header should start
// (from the first report on), the text buffers behind format_detail_time
// and the "unknown" slots of the name tables, and the widths of the size
// columns of the one-line layouts.
struct DetailState {
    bool first_report = true;      // no member of this archive reported yet
    int64_t expected_local_offset = 0;
    char time_text[32] = {};       // the result of format_detail_time
    char unknown_host[24] = {};    // "unknown (%d)" for host numbers of 14 and above
    char unknown_method[24] = {};  // "unknown (%d)" for methods without a name
    char invalid_month[8] = {};    // month slot 0: an out-of-range month, "%03d"
    SizeColumns widths;            // of the one-line layouts' sizes
};

// One listing of one archive: the reader, positioned by the front end (at
// the end record for Lorvane's header, at the first entry of the central
// directory for the members), what the command line says, its member
// patterns, and the detail listing's state.
struct Listing {
    ArchiveReader& reader;
    const Options& options;
    const ArgumentLists& args;
    DetailState detail{};
};

[[nodiscard]] int list_members(Listing& listing);

// A listing goes on after a field's warning and stops at anything worse:
// records a warning in remembered and returns what ends the listing, or
// RC_OK.
[[nodiscard]] int keep_warning(int& remembered, int status);
// The start of the next entry of a listing's walk: RC_OK, with the entry
// read in entry, or what ends the listing -- RC_EOF, or RC_BADERR with the
// message (and, when advise, the advice) for a missing signature.
[[nodiscard]] int start_listed_entry(CentralCursor& directory, bool advise, const CentralEntry*& entry);
// Reads the current entry's extra field as keep_warning takes its result;
// a Zip64 block too short for the entry's all-ones fields ends the listing
// with the message of a bad extra field.
[[nodiscard]] int read_listed_extra(CentralCursor& directory, int& remembered);
// After a listing's last entry: RC_OK, with RC_WARN in remembered and the
// note when the end record's signature does not follow; RC_EOF when the
// file ends first.
[[nodiscard]] int check_listed_end(ArchiveReader& reader, int& remembered);
[[nodiscard]] int16_t permille_ratio(uint32_t uncompressed, uint32_t compressed);
// The same for sizes and sums of 64 bits: permille_ratio itself where both
// fit in 32 bits, otherwise the same rounding in 64-bit arithmetic, held to
// the range of the 16-bit result.
[[nodiscard]] int16_t permille_ratio64(uint64_t uncompressed, uint64_t compressed);
// The current member's name on its own line, for the console.
void print_member_name(const ArchiveReader& reader);
[[nodiscard]] uint32_t extra_field_ea_size(const unsigned char* extra, uint16_t length);
[[nodiscard]] int country_date_order();
// The compressed size the listings show for a central entry, whose extra
// field the reader holds:
// less the 12-byte encryption header of an encrypted member, or the salt,
// verifier and authentication code of an AES member whose block is in the
// extra field (in 32-bit unsigned arithmetic for a size of the 32-bit
// field, in 64 bits for one of a Zip64 block).
[[nodiscard]] uint64_t listed_compressed_size(const CentralEntry& e, const ArchiveReader& reader);

// The names of a method in the listings (method_names.cpp): the -v column,
// Lorvane's long report and its one-line code.  A name the table leaves
// null is built from the member's flags where it is shown.
struct MethodNames {
    uint16_t method;
    const char* column;      // at most 7 characters
    const char* described;
    const char* code;        // at most 4 characters
};
// The names of a method, or null for a method the table does not know.
[[nodiscard]] const MethodNames* known_method(uint16_t method);
// The method a listing shows for a central entry, whose extra field the
// reader holds: for an AES member the one inside the encryption.
[[nodiscard]] uint16_t listed_method(const CentralEntry& e, const ArchiveReader& reader);

// Lorvane, the detail-listing personality.
[[nodiscard]] int detail_archive_header(Listing& listing);
[[nodiscard]] int detail_list_members(Listing& listing);
// The method a layout of the detail listing shows for the entry e:
// for an AES member the one inside the encryption, for which its extra
// field is read now (it is left unread for any other, where the layout
// gets to it).  Returns read_field's result; method is set in any case.
[[nodiscard]] int method_to_show(CentralCursor& directory, const CentralEntry& e, uint16_t& method);
// Skips the current entry's extra field and comment (what a layout did not
// read); a warning is kept, anything worse returned.
[[nodiscard]] int skip_extra_and_comment(CentralCursor& directory);

// The per-member layouts of the detail listing.  Both are called with the
// central entry decoded (e, the one the walk's cursor returned) and the
// name read; they read (or skip) the extra
// field and the file comment themselves, through the walk's cursor.
[[nodiscard]] int detail_long_report(Listing& listing, CentralCursor& directory, const CentralEntry& e);
[[nodiscard]] int detail_short_line(Listing& listing, CentralCursor& directory, const CentralEntry& e);

// A member's MS-DOS packed date and time in the form of the current layout:
// "1994 Aug 28 13:05:42" (verbose), "940828.130542" (-T) or "28-Aug-94 13:05".
// The text stays valid until the next call.
[[nodiscard]] const char* format_detail_time(Listing& listing, uint16_t date, uint16_t time);

// Attribute strings shared by the long report and the one-line layouts.
// unix_mode_string writes the 10-character "ls -l" mode of the upper 16 bits
// of the external attributes; group_set_id_alone is the letter shown when the
// set-group-ID bit is set without group execute ('l' in the long report,
// 'S' in the one-line layouts).
void unix_mode_string(uint16_t mode, char group_set_id_alone, char (&text)[11]);
// The 9-character Amiga protection string: type, then "hsparwed".
void amiga_attribute_string(uint16_t bits, char (&text)[10]);
// The VMS protection letters (R, W, E, D) of the group whose read bit is
// bit read_bit; returns their count (0 to 4).  Writes no NUL.
int vms_group_letters(uint16_t bits, int read_bit, char* out);
