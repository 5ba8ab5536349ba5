// list_members.cpp -- the short (-l) and verbose (-v) member listings.
//
// The listing walks the central directory from its first entry, as the
// archive reader left it positioned, and prints one line per selected
// member:
//
//   short     " Length    Date    Time    Name"
//   verbose   " Length  Method   Size  Ratio   Date    Time   CRC-32     Name"
//
// followed by the member's name (control characters in caret form, a
// national name converted for the console) and,
// unless -q, its file comment; then a totals line and, when any listed
// member carries OS/2 extended attributes, a line with their count and
// size.  After the last entry the end-of-central-directory signature must
// follow; a missing one is noted but does not stop the listing.
//
// Widths follow the records of the archive: a size is what its field holds,
// 32 bits in the header or 64 in a Zip64 block, and the sums and the member
// count are 64-bit, as the sizes and the count of entries of a Zip64
// archive are.  The compression ratio of sizes of 32 bits is computed in
// 32-bit unsigned arithmetic and kept as a 16-bit signed number of tenths
// of a percent; larger ones in 64 bits.
//
// The size columns are 7 characters wide, and a number wider than that
// widens its own line, as in every listing of the classic format.  A
// listing that shows a number beyond 32 bits -- a size from a Zip64 field,
// a total beyond 4 GiB -- has its size columns as wide as their widest
// number instead, headings and totals with them: a first walk over the
// central directory (size_columns) measures them.
//
// The small services at the end (ratio, name printing, date order, the
// extended-attribute size of an extra field) are shared with the Lorvane
// detail listings.

#include <cstdio>
#include <cstring>

#include "charset/charset.h"
#include "crypt/crypt.h"
#include "list/list.h"
#include "platform/services.h"

namespace {

// Header lines of the two forms, in pieces: a size column's heading is
// right-aligned in its column, so a wider column puts blanks in front.
const char* const SHORT_HEADER[2] = {
    " Length    Date    Time    Name",
    " ------    ----    ----    ----",
};
const char* const VERBOSE_LENGTH[2] = {" Length  Method ", " ------  ------ "};
const char* const VERBOSE_REST[2] = {
    "  Size  Ratio   Date    Time   CRC-32     Name",
    "  ----  -----   ----    ----   ------     ----",
};

// Deflate's option in bits 1 and 2 of the general-purpose flags: normal,
// maximum (extra), fast, super fast.
const char DEFLATE_OPTIONS[] = "NXFS";

// Above this size (size - packed) * 1000 could overflow 32 bits.
constexpr uint32_t RATIO_EXACT_LIMIT = 2000000;   // 0x1E8480

// Ratio text: whole percent, rounded half away from zero, "-" for growth.
void format_ratio(char (&text)[16], int16_t permille) {
    if (permille < 0)
        std::snprintf(text, sizeof text, "%c%d%%", '-', (5 - permille) / 10);
    else
        std::snprintf(text, sizeof text, "%c%d%%", ' ', (permille + 5) / 10);
}

// The Method column: the table's name, deflate with its compression
// option, a method without a name by its number.
void format_method(char (&text)[16], uint16_t method, uint16_t flags) {
    const MethodNames* names = known_method(method);
    if (method == METHOD_DEFLATED)
        std::snprintf(text, sizeof text, "Defl:%c", DEFLATE_OPTIONS[deflate_option(flags)]);
    else if (names != nullptr)
        std::snprintf(text, sizeof text, "%s", names->column);
    else
        std::snprintf(text, sizeof text, "Unk:%03d", static_cast<int>(method));
}

// The sums of the totals line and of the extended-attribute line.
struct ListingTotals {
    uint64_t members;
    uint64_t uncompressed;
    uint64_t compressed;
    int32_t ea_members;
    int32_t ea_bytes;
};

// The three date numbers in the country's order, and hour and minute.
struct ListedTime {
    unsigned first, second, third, hour, minute;
};

ListedTime listed_time(const CentralEntry& e, int date_order) {
    const unsigned year = ((e.mod_date >> 9) + 80u) % 100u;
    const unsigned month = (e.mod_date >> 5) & 0x0fu;
    const unsigned day = e.mod_date & 0x1fu;
    const unsigned hour = e.mod_time >> 11;
    const unsigned minute = (e.mod_time >> 5) & 0x3fu;
    switch (date_order) {
    case 1: return {day, month, year, hour, minute};
    case 2: return {year, month, day, hour, minute};
    default: return {month, day, year, hour, minute};
    }
}

// The rows: the columns of the entry without a newline; the name follows.
void print_short_row(const CentralEntry& e, const ListedTime& t, char marker, const SizeColumns& w) {
    std::printf("%*llu  %02u-%02u-%02u  %02u:%02u  %c", w.uncompressed,
                static_cast<unsigned long long>(e.uncompressed_size), t.first, t.second, t.third, t.hour, t.minute,
                marker);
}

void print_verbose_row(const CentralEntry& e, const ArchiveReader& reader, const ListedTime& t, char marker,
                       const SizeColumns& w) {
    const uint64_t compressed = listed_compressed_size(e, reader);
    char ratio[16], method[16];
    format_ratio(ratio, permille_ratio64(e.uncompressed_size, compressed));
    format_method(method, listed_method(e, reader), e.flags);
    std::printf("%*llu  %-7s%*llu %4s  %02u-%02u-%02u  %02u:%02u  %08lx  %c", w.uncompressed,
                static_cast<unsigned long long>(e.uncompressed_size), method, w.compressed,
                static_cast<unsigned long long>(compressed), ratio, t.first, t.second, t.third, t.hour, t.minute,
                static_cast<unsigned long>(e.crc), marker);
}

// The blanks a column wider than its classic width puts in front of what
// stands right-aligned in it.
int widening(int width) { return width - SIZE_COLUMN_WIDTH; }

// The two header lines, each put together from its pieces.
void print_header(const Options& o, bool verbose, const SizeColumns& w) {
    char lines[2][96];
    for (int i = 0; i < 2; ++i) {
        if (verbose)
            std::snprintf(lines[i], sizeof lines[i], "%*s%s%*s%s", widening(w.uncompressed), "", VERBOSE_LENGTH[i],
                          widening(w.compressed), "", VERBOSE_REST[i]);
        else
            std::snprintf(lines[i], sizeof lines[i], "%*s%s", widening(w.uncompressed), "", SHORT_HEADER[i]);
    }
    if (o.lowercase_names)
        std::printf("%s (\"^\" ==> case\n%s   conversion)\n", lines[0], lines[1]);
    else
        std::printf("%s\n%s\n", lines[0], lines[1]);
}

void print_totals(const ListingTotals& t, bool verbose, const SizeColumns& w) {
    if (verbose) {
        char ratio[16];
        format_ratio(ratio, permille_ratio64(t.uncompressed, t.compressed));
        std::printf("%*s ------          %*s------  ---                              -------\n"
                    "%*llu         %*llu %4s                              %-7llu\n",
                    widening(w.uncompressed), "", widening(w.compressed), "", w.uncompressed,
                    static_cast<unsigned long long>(t.uncompressed), w.compressed,
                    static_cast<unsigned long long>(t.compressed), ratio, static_cast<unsigned long long>(t.members));
    } else {
        std::printf("%*s ------                    -------\n%*llu                    %-7llu\n",
                    widening(w.uncompressed), "", w.uncompressed, static_cast<unsigned long long>(t.uncompressed),
                    static_cast<unsigned long long>(t.members));
    }
    if (t.ea_members != 0 && t.ea_bytes != 0) {
        std::printf("\n%ld file%s %ld bytes of EA's attached.\n", static_cast<long>(t.ea_members),
                    t.ea_members == 1 ? " has" : "s have a total of", static_cast<long>(t.ea_bytes));
    }
}

void count_member(ListingTotals& t, const CentralEntry& e, const ArchiveReader& reader) {
    t.uncompressed += e.uncompressed_size;
    t.compressed += listed_compressed_size(e, reader);
    ++t.members;
    if (const uint32_t ea = extra_field_ea_size(reader.extra_field.get(), reader.extra_field_length()); ea != 0) {
        t.ea_bytes = static_cast<int32_t>(static_cast<uint32_t>(t.ea_bytes) + ea);
        ++t.ea_members;
    }
}

}  // namespace

int keep_warning(int& remembered, int status) {
    if (status == RC_WARN) remembered = RC_WARN;
    return status > RC_WARN ? status : RC_OK;
}

int read_listed_extra(CentralCursor& directory, int& remembered) {
    const int r = keep_warning(remembered, directory.read_extra());
    if (r != RC_OK && directory.zip64_cut_short()) directory.reader().print_bad_extra_length("central");
    return r;
}

int start_listed_entry(CentralCursor& directory, bool advise, const CentralEntry*& entry) {
    const CentralCursor::Started started = directory.start_entry();
    entry = started.entry;
    switch (started.start) {
    case EntryStart::READ: return RC_OK;
    case EntryStart::ARCHIVE_ENDS: return RC_EOF;
    case EntryStart::NOT_CENTRAL: break;
    }
    print_no_central_signature(directory.index());
    if (advise) print_binary_mode_advice();
    return RC_BADERR;
}

int check_listed_end(ArchiveReader& reader, int& remembered) {
    switch (reader.read_directory_end()) {
    case SignatureRead::MATCHES: return RC_OK;
    case SignatureRead::ARCHIVE_ENDS: return RC_EOF;
    case SignatureRead::DIFFERS: break;
    }
    print_no_end_signature();
    remembered = RC_WARN;
    return RC_OK;
}

namespace {

int decimal_digits(uint64_t value) {
    int digits = 1;
    for (; value >= 10; value /= 10) ++digits;
    return digits;
}

}  // namespace

SizeColumns size_columns(ArchiveReader& reader, bool with_totals) {
    const InputMark start = reader.mark_input();
    CentralCursor walk(reader, NameCase::AS_STORED);
    uint64_t widest_uncompressed = 0, widest_compressed = 0;
    uint64_t sum_uncompressed = 0, sum_compressed = 0;
    while (walk.more()) {
        const CentralEntry* entry = walk.start_entry().entry;
        if (entry == nullptr) break;
        if (walk.skip_name() != RC_OK || walk.skip_extra() > RC_WARN || walk.read_comment(FIELD_SKIP) != RC_OK) break;
        const CentralEntry& e = *entry;
        const uint64_t listed = listed_compressed_size(e, reader);
        const uint64_t compressed = e.compressed_size > listed ? e.compressed_size : listed;
        if (e.uncompressed_size > widest_uncompressed) widest_uncompressed = e.uncompressed_size;
        if (compressed > widest_compressed) widest_compressed = compressed;
        sum_uncompressed += e.uncompressed_size;
        sum_compressed += listed;
    }
    reader.release_extra_field();
    reader.return_to_mark(start);
    if (with_totals) {
        if (sum_uncompressed > widest_uncompressed) widest_uncompressed = sum_uncompressed;
        if (sum_compressed > widest_compressed) widest_compressed = sum_compressed;
    }
    SizeColumns w;
    if (widest_uncompressed <= UINT32_MAX && widest_compressed <= UINT32_MAX) return w;
    if (decimal_digits(widest_uncompressed) > w.uncompressed) w.uncompressed = decimal_digits(widest_uncompressed);
    if (decimal_digits(widest_compressed) > w.compressed) w.compressed = decimal_digits(widest_compressed);
    return w;
}

int list_members(Listing& listing) {
    ArchiveReader& reader = listing.reader;
    const Options& o = listing.options;
    const int date_order = country_date_order();
    const bool verbose = o.list_level >= 2;
    const SizeColumns widths = size_columns(reader, true);
    if (o.quiet < 2) print_header(o, verbose, widths);

    CentralCursor directory(reader, NameCase::AS_OPTIONS_SAY);
    MemberSelector selector(listing.args, o.match_all != 0, o.fold_case, national_case_tables());
    ListingTotals totals{};
    int remembered = RC_OK;

    while (directory.more()) {
        const CentralEntry* entry = nullptr;
        if (const int r = start_listed_entry(directory, true, entry); r != RC_OK) return r;
        if (const int r = keep_warning(remembered, directory.read_name()); r != RC_OK) return r;
        if (const int r = read_listed_extra(directory, remembered); r != RC_OK) return r;

        const CentralEntry& e = *entry;
        if (!selector.selects(reader)) {
            if (const int r = keep_warning(remembered, directory.read_comment(FIELD_SKIP)); r != RC_OK) return r;
            continue;
        }
        if (reader.unicode_name.type_differs) (void)keep_warning(remembered, reader.warn_ignored_unicode_path());
        const char marker = (e.name_flags & MEMBER_LOWERCASE_NAME) ? '^' : ' ';
        if (verbose) print_verbose_row(e, reader, listed_time(e, date_order), marker, widths);
        else print_short_row(e, listed_time(e, date_order), marker, widths);
        print_member_name(reader);
        const int comment_mode = o.quiet == 0 ? FIELD_SHOW : FIELD_SKIP;
        if (const int r = keep_warning(remembered, directory.read_comment(comment_mode)); r != RC_OK) return r;
        count_member(totals, e, reader);
    }

    if (o.quiet < 2) print_totals(totals, verbose, widths);

    if (const int r = check_listed_end(reader, remembered); r != RC_OK) return r;
    if (totals.members == 0 && remembered <= RC_WARN) return RC_FIND;
    return remembered;
}

int16_t permille_ratio(uint32_t size, uint32_t packed) {
    if (size == 0) return 0;
    const bool shrank = packed <= size;
    const uint32_t difference = shrank ? size - packed : packed - size;
    uint32_t quotient;
    if (size <= RATIO_EXACT_LIMIT) {
        quotient = (difference * 1000u + size / 2u) / size;
    } else {
        const uint32_t thousandth = size / 1000u;
        quotient = (difference + thousandth / 2u) / thousandth;
    }
    // The low 16 bits of the (possibly negated) quotient, as a signed value.
    const uint32_t value = shrank ? quotient : 0u - quotient;
    return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFFu));
}

int16_t permille_ratio64(uint64_t size, uint64_t packed) {
    if (size <= UINT32_MAX && packed <= UINT32_MAX)
        return permille_ratio(static_cast<uint32_t>(size), static_cast<uint32_t>(packed));
    if (size == 0) return 0;
    // size is at least 2^32 here, or packed is and then the member grew
    // beyond any 16-bit count of tenths: the division by a thousandth of
    // the size cannot overflow.
    const bool shrank = packed <= size;
    const uint64_t difference = shrank ? size - packed : packed - size;
    const uint64_t thousandth = size / 1000u;
    const uint64_t quotient = thousandth == 0 ? UINT64_MAX : (difference + thousandth / 2u) / thousandth;
    if (shrank) return static_cast<int16_t>(quotient < INT16_MAX ? quotient : INT16_MAX);
    return static_cast<int16_t>(quotient < 32768u ? -static_cast<int32_t>(quotient) : INT16_MIN);
}

void print_member_name(const ArchiveReader& reader) {
    // Control characters in caret form, the name converted for the
    // console (national_name).
    NationalName shown;
    std::printf("%s\n", reader.console_member_name(shown));
}

// The first extra-field block: ID (2 bytes), data length (2), data.  An
// OS/2 extended-attribute block (ID 9) starts its data with the 32-bit
// uncompressed size of the attributes.  Only the first block counts.  A
// field or block too short to hold that size deliberately announces
// nothing (0): the four bytes after its header are then not there, or
// belong to the next block, and reading them would count a size that no
// block gives.
uint32_t extra_field_ea_size(const unsigned char* extra, uint16_t length) {
    constexpr int LIST_SIZE_BYTES = EA_BLOCK_METHOD - EA_BLOCK_LIST_SIZE;
    if (extra == nullptr || length < EA_BLOCK_LIST_SIZE + LIST_SIZE_BYTES) return 0;
    if (get_le16(extra + EXTRA_BLOCK_ID) != EXTRA_ID_OS2_EA) return 0;
    if (get_le16(extra + EXTRA_BLOCK_DATA_SIZE) < LIST_SIZE_BYTES) return 0;
    return get_le32(extra + EA_BLOCK_LIST_SIZE);
}

uint64_t listed_compressed_size(const CentralEntry& e, const ArchiveReader& reader) {
    if ((e.flags & FLAG_ENCRYPTED) == 0) return e.compressed_size;
    // An AES member's salt, verifier and authentication code, when the
    // block read with the entry tells the key's strength.
    AesField aes;
    const bool aes_block =
        e.method == METHOD_AES && read_aes_field(reader.extra_field.get(), reader.extra_field_length(), aes);
    const uint64_t overhead = aes_block ? aes_overhead_bytes(aes.strength) : ENCRYPTION_HEADER_BYTES;
    if (e.zip64_fields & ZIP64_COMPRESSED_SIZE) return e.compressed_size - overhead;
    return static_cast<uint32_t>(e.compressed_size - overhead);
}

int country_date_order() {
    const int format = services().country_date_format();
    if (format == 1) return 1;
    if (format == 2) return 2;
    return 0;
}
