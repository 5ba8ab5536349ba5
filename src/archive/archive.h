// archive.h -- reading the archive: buffered input with the offset
// correction, the decoding of the ZIP records and the location of the
// central directory.  The layouts of the records are in format/format.h.
//
// All input passes through one 2048-byte buffer.  Every read is 2048 bytes
// at a multiple of 2048 (or follows a full read), so a positioning inside
// the block already loaded costs no file access; the extraction pass goes
// back and forth between the central directory and the local headers and
// relies on that.  Archive-relative offsets get the offset correction (bytes
// found in front of the archive) added before they become file positions.
//
// Positions in the file are 64-bit: a classic archive may reach 4 GiB, and
// it may sit behind gigabytes of other data.  The records hold offsets and
// sizes in 32 bits, and the sums formed from them (offset + size, offset +
// correction, the correction itself) are taken modulo 2^32, as the format
// counts; archive_position says which position such a 32-bit value names.
#pragma once

#include <cstdint>

#include "format/format.h"
#include "os2/services.h"
#include "run/run.h"

constexpr int INPUT_BUFFER_SIZE = 2048;
constexpr int INPUT_OVERLAP = 3;       // end-record search looks 3 bytes past a block
constexpr int NAME_BUFFER_SIZE = 261;  // 260 characters and a NUL

// read_field modes.  FIELD_SHOW shows the current member's file comment;
// FIELD_SHOW_ARCHIVE the archive comment, which no member's facts describe.
enum : int { FIELD_SKIP = 0, FIELD_SHOW = 1, FIELD_NAME = 2, FIELD_EXTRA = 3, FIELD_SHOW_ARCHIVE = 4 };

// buffer_start of an input buffer that holds no block of the file: after a
// positioning that read nothing, so that the next one reads again instead
// of taking what the buffer still holds from before.
constexpr int64_t NO_BLOCK = -1;

// The open archive and its input buffer.
struct ArchiveInput {
    int handle = -1;             // -1 when no archive is open
    int64_t length;              // file length
    int64_t offset_correction;   // bytes in front of the archive (negative: missing)
    HeapBlock<unsigned char> buffer;   // INPUT_BUFFER_SIZE + INPUT_OVERLAP (+1) bytes, for the run
    unsigned char* position;     // next byte to take
    int32_t available;           // bytes of buffer from position on that hold data
    int64_t buffer_start;        // file position of buffer[0], or NO_BLOCK
    // Compressed bytes next_byte may still deliver: a 32-bit size, with
    // room below 0 for the bytes asked for past the end.
    int64_t member_remaining;
    uint32_t member_size;        // uncompressed size from the local header
    // The current member is encrypted and its password has been accepted:
    // each refill decrypts the member's share of the new block in place.
    // Set by the password check, cleared by each local header.
    bool decrypting;

    void reset();
};
extern ArchiveInput archive_input;

// The file position that a 32-bit archive offset, or a sum of such values
// taken modulo 2^32, stands for.  The values name positions in a window of
// 2^32 that ends at the larger of 2^31 and the file's length.  For a file
// shorter than 2 GiB that is the signed reading of the value: a sum that
// runs past 2^31 - 1 wraps below 0 and is a seek before the beginning, as
// in 32-bit arithmetic.  For a larger file the window moves up, so that
// every position of the file is reached and what lies past its end still
// wraps below 0.
[[nodiscard]] int64_t archive_position(uint32_t value);
// The file position of an archive-relative offset: offset plus the offset
// correction, modulo 2^32 like every sum of archive offsets.  Below 0 it is
// before the beginning of the file.  The one rule for the central directory
// and the local headers alike.
[[nodiscard]] int64_t corrected_position(int32_t offset);

struct CentralEntry {
    uint8_t made_by_version, made_by_host, needed_version, needed_host;
    uint16_t flags, method, mod_time, mod_date;
    uint32_t crc, compressed_size, uncompressed_size;
    uint16_t name_length, extra_length, comment_length, disk_start, internal_attributes;
    uint32_t external_attributes;
    int32_t local_offset;
};
extern CentralEntry central_entry;

struct LocalHeader {
    uint8_t needed_version, needed_host;
    uint16_t flags, method, mod_time, mod_date;
    uint32_t crc, compressed_size, uncompressed_size;
    uint16_t name_length, extra_length;
};
extern LocalHeader local_header;

struct EndRecord {
    uint16_t this_disk, directory_disk, entries_this_disk, entries_total;
    int32_t directory_size, directory_offset;
    uint16_t comment_length;
    int64_t end_record_position;     // file position of the signature
    int64_t expected_end_position;   // directory_offset + directory_size
};
extern EndRecord end_record;

// MemberInfo flag bits.
enum : uint16_t {
    MEMBER_ENCRYPTED = 0x01,
    MEMBER_HAS_DATA_DESCRIPTOR = 0x02,
    MEMBER_TEXT_ATTRIBUTE = 0x04,
    MEMBER_CONVERT_TEXT = 0x08,
    MEMBER_LOWERCASE_NAME = 0x10,
    MEMBER_VOLUME_LABEL = 0x20,
};

struct MemberInfo {
    int32_t local_offset;
    uint32_t compressed_size;
    uint32_t crc;
    uint32_t uncompressed_size;   // stands in for the local one with a data descriptor
    uint16_t host;
    uint16_t attributes;
    uint16_t flags;
    // What the member's name and comment are written in (see member_origin):
    // the central entry's host byte as stored, not limited to 14, and its
    // general-purpose flags.
    uint8_t made_by_host;
    uint16_t general_flags;
};
extern MemberInfo* current_member;

// The current member's name, as stored (at most 260 bytes), and extra field.
extern char name_buffer[NAME_BUFFER_SIZE];
extern HeapBlock<unsigned char> extra_field;   // read by read_field, or empty
inline uint16_t extra_field_length() { return static_cast<uint16_t>(extra_field.count()); }

// ---- the member's name at the edges (member_names.cpp) ----
//
// The name stays in name_buffer as it is stored; the services convert it
// where it is printed, prompted or handed to the file system (national_name
// in services.h), from the facts of the current member: its host and
// general-purpose flags, and the name of its Unicode path field.
//
// A Unicode path block (ID 0x7075) carries the name in UTF-8 beside a name
// stored in a code page, with the CRC-32 of the stored name it was made for.
// It stands for the member -- as if the member's name were flagged UTF-8 --
// in a UTF-8 locale, when it is of version 1, its CRC is that of the stored
// name read last (which was read whole: a cut name matches no CRC), and its
// name is UTF-8 throughout, holds no NUL and has 1 to 260 characters.  The
// first such block of the extra field counts, valid or not.  It is looked
// for when the extra field that follows the name is read (FIELD_EXTRA) and
// forgotten when the next name is read.
struct UnicodeName {
    char text[PATH_BYTES];   // "" when none stands for the member
    uint32_t name_crc;       // CRC-32 of the stored name read last, as read
    bool name_whole;         // that name was read whole

    void reset();
};
extern UnicodeName unicode_name;

// Looks through an extra field for the Unicode path of the name just read,
// filling unicode_name (-L lowers it as it lowers the stored name).
void take_unicode_path(const unsigned char* field, uint16_t length);
// Makes the Unicode path of an earlier reading stand for the name just
// read, when no block of its own stands and that reading was of a name with
// the same CRC: the extraction pass keeps the central entry's for the
// member's local header.
void adopt_unicode_path(const UnicodeName& earlier);

// The facts national_name converts name_buffer by, the Unicode path's name
// included.
[[nodiscard]] NameOrigin member_origin();
// The console form of name_buffer; returns out.text.
const char* console_member_name(NationalName& out);
// The name that stands for the member -- the Unicode path's, or the stored
// one -- which matching and name mapping work on, and the facts any part of
// it is converted by.
[[nodiscard]] const char* standing_name();
[[nodiscard]] NameOrigin standing_origin();
// The facts of the member's file comment: its host and flags (a Unicode
// path names the member, not its comment).
[[nodiscard]] NameOrigin comment_origin();
// How -C folds case for the current member, and how -L lowers its name: the
// national tables for names in the code page (or in a locale that is not
// UTF-8), only "A" to "Z" for names in UTF-8.
[[nodiscard]] int member_fold_case(int fold_case);

// Record signatures, assembled at run time from their two halves (see
// format.h), so that the program file need not hold them whole.
struct Signatures {
    unsigned char local[4], central[4], end[4];
    void build();
};
extern Signatures signatures;

// The advice printed after several errors about the archive's layout.
extern const char* const BINARY_MODE_ADVICE;
void print_binary_mode_advice();
// The error of an archive position that falls before the start of the
// file, with the advice.
void print_seek_before_start();

// ---- archive input ----
// Opens args.archive_name, a file of length bytes, for reading from its
// start; when it cannot be opened, the message has been printed.
enum class ArchiveOpen { OPENED, CANNOT_OPEN };
[[nodiscard]] ArchiveOpen open_archive(int64_t length);
void close_archive();
[[nodiscard]] int seek_archive(int32_t offset);
// Positioning at a file position (the correction already applied): RC_OK, or
// RC_EOF when nothing can be read there.
[[nodiscard]] int position_input(int64_t file_position);
// Where the input stands, to come back to after a detour (the extraction
// pass leaves the central directory for the members of a block).
struct InputMark {
    int64_t block_start;
    int32_t offset;      // of the read pointer in the block
    int32_t available;
};
[[nodiscard]] InputMark mark_input();
// Reads the marked block again and puts the read pointer and count back.
// When the block cannot be read the input holds no block, and the next read
// finds the end.
void return_to_mark(const InputMark& mark);
// Copies count bytes; returns the number copied, fewer at the end of the
// file, 0 after a read error.
[[nodiscard]] uint16_t read_block(unsigned char* destination, uint16_t count);
// A record is read whole or not at all: true when all count bytes were
// copied.  A record cut short by the end of the file is a failed read.
[[nodiscard]] bool read_whole(unsigned char* destination, uint16_t count);
// The signature in front of a record: four bytes read and compared.
enum class SignatureRead { MATCHES, DIFFERS, ARCHIVE_ENDS };
[[nodiscard]] SignatureRead read_signature(const unsigned char (&expected)[SIGNATURE_BYTES]);
[[nodiscard]] int refill_input();
[[nodiscard]] int read_field(uint16_t length, int mode);
void release_extra_field();

// Next byte of the current member's compressed data, or -1 at its end.  The
// remaining count is decremented on every call, so it goes below 0 once the
// data are exhausted (by the number of bytes asked for past the end) and the
// next header is never consumed.  It starts at a 32-bit size, so a count of
// 64 bits neither reads a size of 2^31 and more as an end nor wraps.
inline int next_byte() {
    int64_t& remaining = archive_input.member_remaining;
    if (remaining <= 0) {
        --remaining;
        return -1;
    }
    --remaining;
    if (--archive_input.available >= 0) return *archive_input.position++;
    return refill_input();
}

// Contiguous member bytes that can be taken without a refill (already
// decrypted for an encrypted member); the decoders' fast paths use these.
inline const unsigned char* input_span(uint32_t& count) {
    int64_t n = archive_input.available;
    if (archive_input.member_remaining < n) n = archive_input.member_remaining;
    count = n > 0 ? static_cast<uint32_t>(n) : 0;
    return archive_input.position;
}
inline void input_consume(uint32_t k) {
    archive_input.position += k;
    archive_input.available -= static_cast<int32_t>(k);
    archive_input.member_remaining -= k;
}

[[nodiscard]] int decode_central_header();
// True when the decoded central entry is a volume label: the label bit of
// the attributes on a host whose file systems have labels.
[[nodiscard]] bool is_volume_label_entry(const CentralEntry& e);
[[nodiscard]] int load_central_entry();
[[nodiscard]] int load_local_header();
[[nodiscard]] int compare_prefix_nocase(const char* a, const char* b, int n);

// ---- central directory ----
// Finds the end record by a backward search over the last search_length
// bytes of the file and decodes it into end_record; RC_OK, or the code of
// the failure (whose message has been printed).
[[nodiscard]] int locate_end_record(int64_t search_length);
// Shows the archive comment of the end record just located, as the
// options ask: RC_OK, or RC_WARN when it is cut short.
[[nodiscard]] int show_archive_comment();
// Checks the end record against the file, sets the offset correction and
// positions the input at the first central-directory entry.  True when the
// entries are ready to be walked, with result raised by what was
// compensated; false when the archive ends here, with result its outcome.
[[nodiscard]] bool position_at_central_directory(int& result);
// Shows the end record's archive comment (the input stands at it): RC_OK,
// or, when it is cut short, the caution and RC_WARN.
[[nodiscard]] int show_zipfile_comment();

// ---- the central directory, entry by entry (directory_walk.cpp) ----
//
// The extraction pass, the listing and the detail listing walk the central
// directory alike.  Each entry is the 4-byte signature of a central file
// header, the 42 bytes of its fixed part, then the name, the extra field and
// the file comment, whose lengths the fixed part gives; after the last of
// the end record's entries the end record's own signature follows.  The
// cursor reads these pieces in turn, from where the input stands, and says
// how each went; what is done with an entry, and which messages a failure
// gets, is the caller's.

// How the start of an entry (signature and fixed part) was read.
enum class EntryStart {
    READ,          // central_entry holds the entry; the member flags are set
    ARCHIVE_ENDS,  // the file ended before the signature or the fixed part
    NOT_CENTRAL,   // the four bytes are not a central file header's signature
};

// Whether names keep the case they are stored in, or are lowered as -L
// asks for names from hosts that store one case only.
enum class NameCase { AS_OPTIONS_SAY, AS_STORED };

class CentralCursor {
public:
    CentralCursor() = default;
    // A walk over the end record's entries, filling the MemberInfo record
    // that current_member designates for each.
    explicit CentralCursor(NameCase names) : left_(end_record.entries_total), names_(names) {}

    bool more() const { return left_ > 0; }
    // Ends the walk: no further entry is read.
    void stop() { left_ = 0; }
    // Index of the entry started last, from 0 (the first before any).
    uint16_t index() const { return index_; }

    [[nodiscard]] EntryStart start_entry();
    // The pieces after the fixed part, each a read_field result.  The name
    // goes to name_buffer, the extra field to extra_field (a previous one is
    // released, also when this entry has none).
    [[nodiscard]] int read_name();
    // Reads, or skips, the extra field of the entry whose name was read;
    // once it has been read or skipped, either answers RC_OK at once.
    [[nodiscard]] int read_extra();
    [[nodiscard]] int skip_extra();
    // mode FIELD_SHOW or FIELD_SKIP.
    [[nodiscard]] int read_comment(int mode);

private:
    uint16_t left_ = 0;
    uint16_t index_ = 0;
    bool started_ = false;
    bool extra_read_ = false;
    NameCase names_ = NameCase::AS_OPTIONS_SAY;
};
// After the last entry: read_signature (signatures.end).

// The messages of a walk that went wrong.  number is the one the caller
// counts entries by.
void print_no_central_signature(unsigned number);
void print_no_end_signature();

// Which members a walk takes: every one when no member names were given;
// otherwise those that match an include pattern, tried in order, and then
// no exclude pattern.  For each pattern a flag tells whether it selected
// (or excluded) at least one member; the flags are kept only for a
// non-empty list the heap has room for, and without them that list's
// "not matched" cautions are not given.
class MemberSelector {
public:
    MemberSelector() = default;
    // The patterns of args; fold_case 1 folds case (-C).
    explicit MemberSelector(int fold_case);

    // Whether the current member is taken, by its standing name.  A name in
    // the country's code page is matched with each pattern in the code page
    // (a pattern holding a character it lacks matches no such name; one that
    // is no UTF-8 is taken as typed, in bytes of the code page); any other
    // name with the pattern as typed.
    [[nodiscard]] bool selects();
    // The cautions for the include patterns, then the exclude patterns,
    // that matched nothing.
    void report_unmatched() const;

private:
    struct PatternList {
        char* const* patterns = nullptr;
        HeapBlock<int16_t> matched;   // one flag per pattern, or none
        // In a UTF-8 locale, each pattern's form in the code page (null for
        // one the code page cannot hold), the texts one after the other in
        // form_text.  Without them (another locale, or no room) names in
        // the code page are matched with the patterns as typed.
        HeapBlock<const char*> forms;
        HeapBlock<char> form_text;
        void make_code_page_forms();
        int first_match(const char* name, bool in_code_page, int fold_case);
    };
    PatternList include_, exclude_;
    int fold_case_ = 0;
};
