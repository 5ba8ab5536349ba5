// detail_short.cpp -- the one-line layouts of the detail listing (3 short,
// 4 medium, 5 long) and the date and time form every layout uses.
//
// A line in the manner of "ls -l":
//
//   -rw-r--r--  2.0 unx    1234 tx defN 28-Aug-94 13:05 docs/readme.txt
//   -rw-r--r--  2.0 unx    1234 tx 57% defN 28-Aug-94 13:05 docs/readme.txt
//   -rw-r--r--  2.0 unx    1234 tx     531 defN 28-Aug-94 13:05 docs/readme.txt
//
// The first 15 characters are the attribute column: positions 0 to 11 hold
// the attributes in the form of the host that made the entry, positions 12
// on the version of the software that made it.  Then come the host code, the
// uncompressed size, two flag letters (text or binary, upper case when
// encrypted; data descriptor and extra field), the ratio (layout 4) or the
// compressed size as stored (layout 5), the method code, date and time, and
// the name with control characters in caret form.
//
// Attribute forms by host: the file systems with MS-DOS attributes (FAT,
// Atari, HPFS, NTFS, Acorn) show a 7-letter "drwxahs" form built from the
// low byte of the external attributes, with "x" guessed from the name's
// extension; Amiga and VMS show their own protection bits; every other host
// is taken to store a Unix mode in the upper 16 bits.

#include <cstdio>
#include <cstring>

#include "list/list.h"

namespace {

// Three-letter codes of the host systems 0 to 13 (version-made-by byte);
// 14 and above are unknown.
const char* const HOST_CODES[HOST_UNKNOWN + 1] = {
    "fat", "ami", "vms", "unx", "cms", "atr", "hpf", "mac", "zzz", "cpm", "t20", "ntf", "qds", "aco", "???",
};

// Deflate's option in bits 1 and 2 of the flags: normal, maximum (extra),
// fast, super fast.
const char DEFLATE_OPTIONS[] = "NXFS";

const char* const MONTH_NAMES[13] = {
    nullptr, "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec",
};

// Extensions that make a file on an MS-DOS-attribute file system
// executable; compared on their first three characters, case-blind.
const char* const EXECUTABLE_EXTENSIONS[] = {"com", "exe", "btm", "cmd", "bat"};

constexpr int COLUMN_WIDTH = 15;
constexpr int VERSION_POSITION = 12;
using AttributeColumn = char[COLUMN_WIDTH + 5];   // a 4-character version ends at 16

bool has_dos_attributes(unsigned host) {
    return host == HOST_FAT || host == HOST_ATARI || host == HOST_HPFS || host == HOST_NTFS ||
           host == HOST_RISCOS;
}

bool executable_extension(const char* name) {
    const char* dot = std::strrchr(name, '.');
    if (dot == nullptr) return false;
    for (const char* ext : EXECUTABLE_EXTENSIONS)
        if (compare_prefix_nocase(dot + 1, ext, 3) == 0) return true;
    return false;
}

void write_version(AttributeColumn& column, uint8_t version) {
    std::snprintf(column + VERSION_POSITION, sizeof column - VERSION_POSITION, "%d.%d", version / 10,
                  version % 10);
}

// The 7-letter form of the MS-DOS attribute byte: directory, read (always),
// write, execute, archive, hidden, system; "V" marks a volume label.
void dos_column(AttributeColumn& column, unsigned lo, const char* name) {
    std::memcpy(column, ".r.-...", 7);
    column[2] = (lo & DOS_ATTRIBUTE_READ_ONLY) ? '-' : 'w';
    column[5] = (lo & DOS_ATTRIBUTE_HIDDEN) ? 'h' : '-';
    column[6] = (lo & DOS_ATTRIBUTE_SYSTEM) ? 's' : '-';
    column[4] = (lo & DOS_ATTRIBUTE_ARCHIVE) ? 'a' : '-';
    if (lo & DOS_ATTRIBUTE_DIRECTORY) {
        column[0] = 'd';
        column[3] = 'x';
    } else {
        column[0] = '-';
    }
    if (lo & DOS_ATTRIBUTE_VOLUME_LABEL)
        column[0] = 'V';
    else if (executable_extension(name))
        column[3] = 'x';
}

// The three protection groups (owner, group, world) joined by commas; the
// version follows only when the letters leave room for it.
void vms_column(AttributeColumn& column, uint16_t hi, uint8_t version) {
    int n = vms_group_letters(hi, 8, column);
    column[n++] = ',';
    n += vms_group_letters(hi, 5, column + n);
    column[n++] = ',';
    n += vms_group_letters(hi, 2, column + n);
    column[n] = ' ';
    if (n < VERSION_POSITION) write_version(column, version);
}

void attribute_column(AttributeColumn& column, const CentralEntry& e, const char* name) {
    std::memset(column, ' ', COLUMN_WIDTH);
    column[COLUMN_WIDTH] = '\0';
    const uint16_t hi = static_cast<uint16_t>(e.external_attributes >> 16);
    const unsigned host = e.made_by_host;
    if (has_dos_attributes(host)) {
        dos_column(column, e.external_attributes & 0xFF, name);
        write_version(column, e.made_by_version);
    } else if (host == HOST_AMIGA) {
        char text[10];
        amiga_attribute_string(hi, text);
        std::memcpy(column, text, 9);
        write_version(column, e.made_by_version);
    } else if (host == HOST_VMS) {
        vms_column(column, hi, e.made_by_version);
    } else {
        char text[11];
        unix_mode_string(hi, 'S', text);
        std::memcpy(column, text, 10);
        write_version(column, e.made_by_version);
    }
}

void method_code(char (&code)[8], uint16_t method, uint16_t flags) {
    if (method == METHOD_IMPLODED)
        std::snprintf(code, sizeof code, "i%c:%c", (flags & FLAG_IMPLODE_8K_WINDOW) ? '8' : '4',
                      (flags & FLAG_IMPLODE_THREE_TREES) ? '3' : '2');
    else if (method == METHOD_DEFLATED)
        std::snprintf(code, sizeof code, "def%c", DEFLATE_OPTIONS[deflate_option(flags)]);
    else if (const MethodNames* names = known_method(method); names != nullptr)
        std::snprintf(code, sizeof code, "%-4s", names->code);
    else
        std::snprintf(code, sizeof code, "u%03d", static_cast<int>(method));
}

// The text of a month number; an out-of-range one is shown as its number.
const char* month_text(DetailState& d, unsigned month) {
    if (month >= 1 && month <= 12) return MONTH_NAMES[month];
    std::snprintf(d.invalid_month, sizeof d.invalid_month, "%03d", static_cast<int>(month));
    return d.invalid_month;
}

}  // namespace

const char* format_detail_time(Listing& listing, uint16_t date, uint16_t time) {
    DetailState& d = listing.detail;
    const Options& o = listing.options;
    const unsigned year = (date >> 9) + 80u;   // counted from 1900
    unsigned month = (date >> 5) & 0x0Fu;
    const unsigned day = date & 0x1Fu;
    const unsigned hour = time >> 11;
    const unsigned minute = (time >> 5) & 0x3Fu;
    const unsigned second = 2u * (time & 0x1Fu);
    const char* name = month_text(d, month);
    if (month < 1 || month > 12) month = 0;

    char* text = d.time_text;
    const size_t size = sizeof d.time_text;
    if (o.detail_format > 9)
        std::snprintf(text, size, "%u %s %u %02u:%02u:%02u", 1900u + year, name, day, hour, minute, second);
    else if (o.detail_decimal_times)
        std::snprintf(text, size, "%02u%02u%02u.%02u%02u%02u", year % 100u, month, day, hour, minute, second);
    else
        std::snprintf(text, size, "%2u-%s-%02u %02u:%02u", day, name, year % 100u, hour, minute);
    return text;
}

int detail_short_line(Listing& listing, CentralCursor& directory, const CentralEntry& e) {
    const ArchiveReader& reader = listing.reader;
    const Options& o = listing.options;
    const unsigned host = e.made_by_host < HOST_UNKNOWN ? e.made_by_host : unsigned{HOST_UNKNOWN};

    AttributeColumn column;
    attribute_column(column, e, reader.name_buffer);
    int remembered = RC_OK;
    uint16_t shown_method;
    if (const int r = keep_warning(remembered, method_to_show(directory, e, shown_method)); r != RC_OK) return r;
    char method[8];
    method_code(method, shown_method, e.flags);

    const bool encrypted = e.flags & FLAG_ENCRYPTED;
    const bool text = e.internal_attributes & INTERNAL_TEXT;
    const char kind = encrypted ? (text ? 'T' : 'B') : (text ? 't' : 'b');
    const char extra = (e.flags & FLAG_DATA_DESCRIPTOR) ? (e.extra_length != 0 ? 'X' : 'l')
                                                       : (e.extra_length != 0 ? 'x' : '-');
    const SizeColumns& w = listing.detail.widths;
    std::printf("%s %s %*llu %c%c", column, HOST_CODES[host], w.uncompressed,
                static_cast<unsigned long long>(e.uncompressed_size), kind, extra);

    if (o.detail_format == 4) {
        const uint64_t compressed = listed_compressed_size(e, reader);
        // Whole percent, rounded by truncation toward zero after adding 5
        // tenths (so -46 tenths show as -4%).
        const int ratio = permille_ratio64(e.uncompressed_size, compressed);
        std::printf("%3d%%", (ratio + 5) / 10);
    } else if (o.detail_format == 5) {
        std::printf(" %*llu", w.compressed, static_cast<unsigned long long>(e.compressed_size));
    }
    std::printf(" %s %s ", method, format_detail_time(listing, e.mod_date, e.mod_time));
    print_member_name(reader);
    const int r = skip_extra_and_comment(directory);
    return r != RC_OK ? r : remembered;
}
