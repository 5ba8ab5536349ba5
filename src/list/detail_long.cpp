// detail_long.cpp -- the verbose member report of the detail listing
// (layout 10): one labelled line for every field of a central-directory
// entry, the host's file attributes decoded, the first extra-field block
// described and the file comment framed.
//
// A central file header carries everything shown here: who made the entry
// (host system and software version), what is needed to extract it, the
// general-purpose flags (bit 0 encrypted, bit 3 sizes in a data descriptor;
// bits 1 and 2 the implode or deflate options), method, DOS date and time,
// CRC-32, sizes, field lengths, disk number, the internal attributes (bit 0:
// text) and the external attributes, whose low byte holds MS-DOS attributes
// and whose upper 16 bits hold the host's own (a Unix mode, VMS protection,
// Amiga protection bits).
//
// The report also checks the members' layout: if nothing lay between
// members, each local header would start where the previous member's
// header, name, extra field and data end.  The program-wide
// expected_local_offset follows that chain from the first member of the
// archive; a member that starts later is reported with the bytes in
// between.  The central extra-field length stands in for the local one, so
// archives whose local extra fields differ, or which carry data
// descriptors, show those bytes as a gap too.
//
// An extra field is a run of blocks (2-byte ID, 2-byte data length, data).
// Only the first block is described, and nothing beyond the end of the
// field as stored is read: a block that claims more data than the field
// holds shows only what is there.

#include <cstdio>
#include <cstring>

#include "charset/charset.h"
#include "crypt/crypt.h"
#include "list/list.h"

namespace {

// Host systems of the version-made-by byte, as the ZIP format numbers them
// (0 to 13); 14 and above are unknown.
const char* const HOST_NAMES[HOST_UNKNOWN] = {
    "MS-DOS, OS/2 or NT FAT", "Amiga", "VAX VMS", "Unix", "VM/CMS", "Atari ST",
    "OS/2 or NT HPFS", "Macintosh", "Z-System", "CP/M", "TOPS-20", "NT NTFS",
    "QDOS (maybe)", "Acorn RISCOS",
};

// Deflate's compression option in bits 1 and 2 of the general-purpose flags.
const char* const DEFLATE_SUBTYPES[4] = {"normal", "maximum", "fast", "superfast"};

// Extra-field block IDs with a known owner.
struct ExtraIdName {
    uint16_t id;
    const char* name;
};
const ExtraIdName EXTRA_ID_NAMES[] = {
    {0x0007, "PKWARE AV"}, {EXTRA_ID_OS2_EA, "OS/2"}, {0x000C, "PKWARE VMS"},
    {0x4341, "Acorn SparkFS"}, {0x4D49, "Quennet VMS"}, {EXTRA_ID_UNICODE_PATH, "Unicode path"},
    {0x756E, "ASi Unix"}, {EXTRA_ID_ZIP64, "Zip64"}, {EXTRA_ID_EXTENDED_TIMESTAMP, "timestamp"},
    {EXTRA_ID_NTFS, "NTFS"}, {EXTRA_ID_AES, "AES encryption"},
};

// The fields a Zip64 block may give, in its order.
struct Zip64FieldName {
    uint8_t bit;
    const char* name;
};
const Zip64FieldName ZIP64_FIELD_NAMES[] = {
    {ZIP64_UNCOMPRESSED_SIZE, "uncompressed size"},
    {ZIP64_COMPRESSED_SIZE, "compressed size"},
    {ZIP64_LOCAL_OFFSET, "offset of local header"},
    {ZIP64_DISK_START, "disk number"},
};

const char* const MONTHS[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

constexpr uint16_t EXTRA_BYTES_SHOWN = 16;       // of a block of another owner
// The data of an OS/2 block begin with the 4-byte size of the attributes.
constexpr unsigned EA_LIST_SIZE_BYTES = EA_BLOCK_METHOD - EA_BLOCK_LIST_SIZE;
// Those of a Unicode path block with its version and the CRC of the name it
// was made for; the name follows.
constexpr unsigned UNICODE_PATH_FIXED_BYTES = UNICODE_PATH_NAME - EXTRA_BLOCK_HEADER_BYTES;
// The most of its name that is shown: what fits in a console form.
constexpr size_t UNICODE_NAME_SHOWN = (NATIONAL_NAME_BYTES - 1) / CONSOLE_FORM_EXPANSION;

// The text of a number the table has no name for, in its own slot.
const char* unknown_number(char (&slot)[24], unsigned number) {
    std::snprintf(slot, sizeof slot, "unknown (%d)", static_cast<int>(number));
    return slot;
}

const char* host_name(DetailState& d, unsigned host) {
    return host < HOST_UNKNOWN ? HOST_NAMES[host] : unknown_number(d.unknown_host, host);
}

const char* method_name(DetailState& d, uint16_t method) {
    const MethodNames* names = known_method(method);
    return names != nullptr ? names->described : unknown_number(d.unknown_method, method);
}

const char* extra_id_name(uint16_t id) {
    for (const ExtraIdName& e : EXTRA_ID_NAMES)
        if (e.id == id) return e.name;
    return "unknown";
}

// Step 1 of the report: a gap between the end of the previous member and
// this member's local header.
void check_local_offset(Listing& listing, const CentralEntry& e) {
    const ArchiveReader& reader = listing.reader;
    DetailState& detail = listing.detail;
    // Offsets and sizes of the 32-bit fields count modulo 2^32, as the
    // archive's positions do; those of a Zip64 block are exact.
    const bool exact = (e.zip64_fields & (ZIP64_LOCAL_OFFSET | ZIP64_COMPRESSED_SIZE)) != 0;
    const int64_t local_offset =
        (e.zip64_fields & ZIP64_LOCAL_OFFSET) ? static_cast<int64_t>(e.local_offset)
                                              : reader.archive_position(static_cast<uint32_t>(e.local_offset));
    if (detail.first_report) {
        detail.first_report = false;
        detail.expected_local_offset = e.local_offset == 4 ? 4 : 0;
    }
    // The gap is a difference of 32-bit offsets, taken modulo 2^32 and read
    // as the archive's positions are: in an archive under 2 GiB a gap across
    // 2^31 is the small negative difference it is, not one of 4 GiB.
    if (local_offset != detail.expected_local_offset) {
        const int64_t difference = static_cast<int64_t>(static_cast<uint64_t>(local_offset) -
                                                        static_cast<uint64_t>(detail.expected_local_offset));
        const int64_t gap = exact ? difference : reader.archive_position(static_cast<uint32_t>(difference));
        std::printf("  There are an extra %ld bytes preceding this file.\n\n", static_cast<long>(gap));
    }
    const uint64_t next = e.local_offset + LOCAL_HEADER_BYTES + e.name_length + e.extra_length + e.compressed_size;
    detail.expected_local_offset =
        exact ? static_cast<int64_t>(next) : reader.archive_position(static_cast<uint32_t>(next));
}

void write_field_lines(Listing& listing, const CentralEntry& e, uint16_t method) {
    DetailState& d = listing.detail;
    std::printf("\n  host operating system (created on):               %s\n", host_name(d, e.made_by_host));
    std::printf("  version of encoding software:                     %d.%d\n", e.made_by_version / 10,
                e.made_by_version % 10);
    std::printf("  minimum operating system compatibility required:  %s\n", host_name(d, e.needed_host));
    std::printf("  minimum software version required to extract:     %d.%d\n", e.needed_version / 10,
                e.needed_version % 10);
    std::printf("  compression method:                               %s\n", method_name(d, method));
    if (method == METHOD_IMPLODED) {
        std::printf("  size of sliding dictionary (implosion):           %cK\n",
                    (e.flags & FLAG_IMPLODE_8K_WINDOW) ? '8' : '4');
        std::printf("  number of Shannon-Fano trees (implosion):         %c\n",
                    (e.flags & FLAG_IMPLODE_THREE_TREES) ? '3' : '2');
    } else if (method == METHOD_DEFLATED) {
        std::printf("  compression sub-type (deflation):                 %s\n",
                    DEFLATE_SUBTYPES[deflate_option(e.flags)]);
    }
    std::printf("  file security status:                             %sencrypted\n",
                (e.flags & FLAG_ENCRYPTED) ? "" : "not ");
    std::printf("  extended local header:                            %s\n",
                (e.flags & FLAG_DATA_DESCRIPTOR) ? "yes" : "no");
    std::printf("  file last modified on:                            %s\n",
                format_detail_time(listing, e.mod_date, e.mod_time));
    std::printf("  32-bit CRC value (hex):                           %.8lx\n", static_cast<unsigned long>(e.crc));
    std::printf("  compressed size:                                  %llu bytes\n",
                static_cast<unsigned long long>(e.compressed_size));
    std::printf("  uncompressed size:                                %llu bytes\n",
                static_cast<unsigned long long>(e.uncompressed_size));
    std::printf("  length of filename:                               %u characters\n",
                static_cast<unsigned>(e.name_length));
    std::printf("  length of extra field:                            %u bytes\n", static_cast<unsigned>(e.extra_length));
    std::printf("  length of file comment:                           %u characters\n",
                static_cast<unsigned>(e.comment_length));
    std::printf("  disk number on which file begins:                 disk %u\n", static_cast<unsigned>(e.disk_start));
    std::printf("  apparent file type:                               %s\n",
                (e.internal_attributes & INTERNAL_TEXT) ? "text" : "binary");
}

// The host's own attributes in the upper 16 bits, then the MS-DOS ones in
// the low byte, which every host fills in.
void write_attribute_lines(const CentralEntry& e) {
    const uint16_t hi = static_cast<uint16_t>(e.external_attributes >> 16);
    const unsigned lo = e.external_attributes & 0xFF;
    switch (e.made_by_host) {
    case HOST_VMS: {
        // The system field repeats the owner's letters.
        char owner[5] = {}, group[5] = {}, world[5] = {};
        vms_group_letters(hi, 8, owner);
        vms_group_letters(hi, 5, group);
        vms_group_letters(hi, 2, world);
        char text[24];
        std::snprintf(text, sizeof text, "(%s,%s,%s,%s)", owner, owner, group, world);
        std::printf("  VMS file attributes (%06o octal):               %s\n", static_cast<unsigned>(hi), text);
        break;
    }
    case HOST_AMIGA: {
        char text[10];
        amiga_attribute_string(hi, text);
        std::printf("  Amiga file attributes (%06o octal):             %s\n", static_cast<unsigned>(hi), text);
        break;
    }
    case HOST_FAT: case HOST_ATARI: case HOST_HPFS: case HOST_NTFS: case HOST_RISCOS:
        std::printf("  non-MSDOS external file attributes:               %06lX hex\n",
                    static_cast<unsigned long>(e.external_attributes >> 8));
        break;
    default: {
        char text[11];
        unix_mode_string(hi, 'l', text);
        std::printf("  Unix file attributes (%06o octal):              %s\n", static_cast<unsigned>(hi), text);
        break;
    }
    }
    if (lo == 0) {
        std::printf("  MS-DOS file attributes (%02X hex):                  none\n", lo);
    } else if (lo == 1) {
        std::printf("  MS-DOS file attributes (%02X hex):                  read-only\n", lo);
    } else {
        std::printf("  MS-DOS file attributes (%02X hex):                  %s%s%s%s%s%s\n", lo,
                    (lo & DOS_ATTRIBUTE_READ_ONLY) ? "rdo " : "", (lo & DOS_ATTRIBUTE_HIDDEN) ? "hid " : "",
                    (lo & DOS_ATTRIBUTE_SYSTEM) ? "sys " : "", (lo & DOS_ATTRIBUTE_VOLUME_LABEL) ? "lab " : "",
                    (lo & DOS_ATTRIBUTE_DIRECTORY) ? "dir " : "", (lo & DOS_ATTRIBUTE_ARCHIVE) ? "arc" : "");
    }
}

void show_bytes(const unsigned char* bytes, unsigned count) {
    for (unsigned i = 0; i < count; ++i) std::printf(" %02x", bytes[i]);
}

// A Unicode path block whose data (size bytes, all held) begin with its
// version and CRC: both, whether the CRC is the stored name's, and the name
// as UTF-8 in its console form (up to a NUL, if it holds one).
void describe_unicode_path(const UnicodeName& unicode_name, const unsigned char* data, uint16_t size) {
    const uint32_t crc = get_le32(data + (UNICODE_PATH_CRC - EXTRA_BLOCK_HEADER_BYTES));
    std::printf(".  It is a version %u Unicode path for the name whose CRC-32 is\n  %08lx",
                static_cast<unsigned>(data[0]), static_cast<unsigned long>(crc));
    if (!unicode_name.name_whole)
        std::printf("; the stored name was cut short:\n     ");
    else if (crc == unicode_name.name_crc)
        std::printf(", as the stored name's is:\n     ");
    else
        std::printf("; the stored name's is %08lx:\n     ", static_cast<unsigned long>(unicode_name.name_crc));
    char name[UNICODE_NAME_SHOWN + 1];
    size_t length = size - UNICODE_PATH_FIXED_BYTES;
    if (length > UNICODE_NAME_SHOWN) length = UNICODE_NAME_SHOWN;
    std::memcpy(name, data + UNICODE_PATH_FIXED_BYTES, length);
    name[length] = '\0';
    NationalName shown;
    std::printf("%s", national_name(name, LOCALE_TEXT, NameUse::CONSOLE, shown));
}

// The value of a field a Zip64 block gave.
unsigned long long zip64_value(const CentralEntry& e, uint8_t bit) {
    switch (bit) {
    case ZIP64_UNCOMPRESSED_SIZE: return e.uncompressed_size;
    case ZIP64_COMPRESSED_SIZE: return e.compressed_size;
    case ZIP64_LOCAL_OFFSET: return e.local_offset;
    default: return e.disk_start;
    }
}

// A Zip64 block: the values it gave the entry's all-ones fields, or, when
// no field holds all ones, that its values go unused (and its bytes).
void describe_zip64(const CentralEntry& e, const unsigned char* data, unsigned shown) {
    const uint8_t taken = e.zip64_fields;
    if (taken == 0) {
        std::printf(".  No field of the entry holds all ones, and it goes\n  unused:\n     ");
        show_bytes(data, shown);
        return;
    }
    std::printf(".  It gives the fields that hold all ones:");
    for (const Zip64FieldName& f : ZIP64_FIELD_NAMES)
        if (taken & f.bit) std::printf("\n     %-24s%llu", f.name, zip64_value(e, f.bit));
}

// A time in UTC in the form of the report's own times ("2024 Jan 15
// 10:30:00"), with the fraction of a second where there is one.
void print_utc_time(int64_t seconds, uint32_t nanoseconds) {
    // Days since 1970 to the civil date (the Gregorian calendar's eras of
    // 400 years, from March on, as the calendar's own arithmetic counts).
    int64_t days = seconds / 86400, rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t day_of_era = days - era * 146097;
    const int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const int64_t month_index = (5 * day_of_year + 2) / 153;
    const int64_t day = day_of_year - (153 * month_index + 2) / 5 + 1;
    const int64_t month = month_index < 10 ? month_index + 3 : month_index - 9;
    const int64_t year = year_of_era + era * 400 + (month <= 2);
    std::printf("%lld %s %lld %02lld:%02lld:%02lld", static_cast<long long>(year), MONTHS[month - 1],
                static_cast<long long>(day), static_cast<long long>(rest / 3600),
                static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
    if (nanoseconds != 0) std::printf(".%07u", nanoseconds / 100u);
}

// An extended-timestamp or NTFS block that gives a modification time: the
// time; one that gives none is dumped.
void describe_time_block(uint16_t id, const unsigned char* data, uint16_t size, unsigned shown) {
    int64_t seconds = 0;
    uint32_t nanoseconds = 0;
    const bool timed = id == EXTRA_ID_EXTENDED_TIMESTAMP ? timestamp_block_time(data, size, seconds)
                                                         : ntfs_block_time(data, size, seconds, nanoseconds);
    if (!timed) {
        std::printf(".  It gives no modification time:\n     ");
        show_bytes(data, shown);
        return;
    }
    std::printf(".  The modification time it gives is\n  ");
    print_utc_time(seconds, nanoseconds);
    std::printf(" UTC.");
}

// One block of the extra field, held bytes of it after its header: ID,
// owner and data size after intro, then what it holds.
void describe_block(const ArchiveReader& reader, const CentralEntry& e, const char* intro, const unsigned char* block,
                    unsigned held) {
    const uint16_t id = get_le16(block + EXTRA_BLOCK_ID);
    const uint16_t size = get_le16(block + EXTRA_BLOCK_DATA_SIZE);
    const unsigned char* data = block + EXTRA_BLOCK_HEADER_BYTES;
    std::printf("\n  The central-directory extra field %s ID 0x%04x (%s) and has %u\n  data bytes", intro,
                static_cast<unsigned>(id), extra_id_name(id), static_cast<unsigned>(size));
    unsigned shown = size < EXTRA_BYTES_SHOWN ? size : EXTRA_BYTES_SHOWN;
    if (shown > held) shown = held;
    if (id == EXTRA_ID_OS2_EA && size >= EA_LIST_SIZE_BYTES && held >= EA_LIST_SIZE_BYTES) {
        std::printf(".  The local extra field has %lu bytes of OS/2 extended\n"
                    "  attributes (may not match OS/2 \"dir\" amount due to storage method).",
                    static_cast<unsigned long>(get_le32(data)));
    } else if (id == EXTRA_ID_UNICODE_PATH && size >= UNICODE_PATH_FIXED_BYTES && held >= size) {
        describe_unicode_path(reader.unicode_name, data, size);
    } else if (id == EXTRA_ID_ZIP64 && held >= size) {
        describe_zip64(e, data, shown);
    } else if ((id == EXTRA_ID_EXTENDED_TIMESTAMP || id == EXTRA_ID_NTFS) && held >= size) {
        describe_time_block(id, data, size, shown);
    } else {
        if (shown < size) std::printf(".  The first %u are", shown);
        std::printf(":\n     ");
        show_bytes(data, shown);
    }
    std::printf("\n");
}

// Whether a block after the first is described too: the blocks that say
// what a listing's sizes, offsets and times are.
bool described_later(uint16_t id) {
    return id == EXTRA_ID_ZIP64 || id == EXTRA_ID_EXTENDED_TIMESTAMP || id == EXTRA_ID_NTFS;
}

// The first block of the extra field, and after it the later Zip64,
// extended-timestamp and NTFS blocks that are there whole.  Two shapes the
// block header cannot describe are shown by what they hold:
//   - a field shorter than the 4-byte block header gets a line of its own
//     with its bytes;
//   - an OS/2 block (ID 9) that holds fewer than the 4 data bytes of the
//     extended-attribute size (in the field as stored, or by its own data
//     length) is dumped like a block of any other owner.
// A block that claims more data than the field holds shows the bytes that
// are there, introduced as "The first N".  A Unicode path block (ID
// 0x7075) whose data are all there is described by its version, its CRC
// and its name; one too short for a version and a CRC is dumped.  A Zip64
// block tells the values it gave, a time block the modification time.
void describe_extra_field(const ArchiveReader& reader, const CentralEntry& e) {
    const unsigned char* field = reader.extra_field.get();
    const uint16_t length = reader.extra_field_length();
    if (length < EXTRA_BLOCK_HEADER_BYTES) {
        std::printf("\n  The central-directory extra field has only %u bytes, too few for a block\n"
                    "  header:\n     ",
                    static_cast<unsigned>(length));
        show_bytes(field, length);
        std::printf("\n");
        return;
    }
    describe_block(reader, e, "has", field, length - EXTRA_BLOCK_HEADER_BYTES);
    uint32_t at = EXTRA_BLOCK_HEADER_BYTES + get_le16(field + EXTRA_BLOCK_DATA_SIZE);
    while (at + EXTRA_BLOCK_HEADER_BYTES <= length) {
        const uint32_t size = get_le16(field + at + EXTRA_BLOCK_DATA_SIZE);
        const uint32_t held = length - at - EXTRA_BLOCK_HEADER_BYTES;
        if (size > held) break;
        if (described_later(get_le16(field + at + EXTRA_BLOCK_ID)))
            describe_block(reader, e, "also has", field + at, held);
        at += EXTRA_BLOCK_HEADER_BYTES + size;
    }
}

}  // namespace

void unix_mode_string(uint16_t mode, char group_set_id_alone, char (&text)[11]) {
    // File type from bits 12 to 15, as the Unix S_IFMT values number them.
    switch (mode >> 12) {
    case 1: text[0] = 'p'; break;    // FIFO
    case 2: text[0] = 'c'; break;    // character device
    case 4: text[0] = 'd'; break;    // directory
    case 6: text[0] = 'b'; break;    // block device
    case 8: text[0] = '-'; break;    // regular file
    case 10: text[0] = 'l'; break;   // symbolic link
    case 12: text[0] = 's'; break;   // socket
    default: text[0] = '?'; break;
    }
    text[1] = (mode & 0400) ? 'r' : '-';
    text[2] = (mode & 0200) ? 'w' : '-';
    text[4] = (mode & 0040) ? 'r' : '-';
    text[5] = (mode & 0020) ? 'w' : '-';
    text[7] = (mode & 0004) ? 'r' : '-';
    text[8] = (mode & 0002) ? 'w' : '-';
    // Execute positions with their modifiers: set-user-ID (04000),
    // set-group-ID (02000), sticky (01000).
    const bool ux = mode & 0100, gx = mode & 0010, ox = mode & 0001;
    const bool suid = mode & 04000, sgid = mode & 02000, sticky = mode & 01000;
    text[3] = suid ? (ux ? 's' : 'S') : (ux ? 'x' : '-');
    text[6] = sgid ? (gx ? 's' : group_set_id_alone) : (gx ? 'x' : '-');
    text[9] = sticky ? (ox ? 't' : 'T') : (ox ? 'x' : '-');
    text[10] = '\0';
}

void amiga_attribute_string(uint16_t bits, char (&text)[10]) {
    // Bits 10 and 11: 1 a file, 2 a directory.
    switch ((bits >> 10) & 3) {
    case 1: text[0] = '-'; break;
    case 2: text[0] = 'd'; break;
    default: text[0] = '?'; break;
    }
    // Bits 7 down to 0: hidden, script, pure, archived, read, write,
    // execute, delete.
    static const char LETTERS[] = "hsparwed";
    for (int i = 0; i < 8; ++i) text[1 + i] = (bits & (0x80 >> i)) ? LETTERS[i] : '-';
    text[9] = '\0';
}

int vms_group_letters(uint16_t bits, int read_bit, char* out) {
    // Each 3-bit group is read, write (which also grants delete), execute.
    const bool r = (bits >> read_bit) & 1, w = (bits >> (read_bit - 1)) & 1, e = (bits >> (read_bit - 2)) & 1;
    int n = 0;
    if (r) out[n++] = 'R';
    if (w) out[n++] = 'W';
    if (e) out[n++] = 'E';
    if (w) out[n++] = 'D';
    return n;
}

int detail_long_report(Listing& listing, CentralCursor& directory, const CentralEntry& e) {
    const ArchiveReader& reader = listing.reader;
    int remembered = RC_OK;

    uint16_t method;
    if (const int r = keep_warning(remembered, method_to_show(directory, e, method)); r != RC_OK) return r;
    check_local_offset(listing, e);
    std::fputs("  ", stdout);
    print_member_name(reader);
    write_field_lines(listing, e, method);
    write_attribute_lines(e);
    std::printf("  offset of local header from start of archive:     %llu (%.8llXh) bytes\n",
                static_cast<unsigned long long>(e.local_offset), static_cast<unsigned long long>(e.local_offset));

    if (e.extra_length != 0) {
        if (const int r = read_listed_extra(directory, remembered); r != RC_OK) return r;
        if (reader.extra_field.empty()) return RC_ERR;
        describe_extra_field(reader, e);
    }

    if (e.comment_length == 0) {
        std::printf("\n  There is no file comment.\n");
    } else {
        std::printf("\n------------------------- file comment begins ----------------------------\n");
        if (const int r = keep_warning(remembered, directory.read_comment(FIELD_SHOW)); r != RC_OK) return r;
        std::printf("-------------------------- file comment ends -----------------------------\n");
    }
    return remembered;
}
