// archive_input.cpp -- buffered, offset-corrected reading of the archive and
// the decoding of the fixed parts of the ZIP headers.
//
// The input buffer holds one 2048-byte block of the file.  buffer_start is
// the file position of its first byte, position the next byte to take and
// available the count of data bytes from position on.  Every read is a whole
// block at a multiple of 2048 or follows a full block, so buffer_start stays
// block-aligned and a positioning inside the loaded block is pointer
// arithmetic only.  A positioning whose read brings nothing leaves no block
// recorded: the buffer's bytes are then those of some other block, and a
// later positioning into "the same" block must read it for itself.
//
// Member data are taken one byte at a time through next_byte (inline in
// archive.h); refill_input loads the next block and, once an encrypted
// member's password has been accepted, decrypts the member's share of it in
// place, exactly once.  The bytes before that -- the encryption header --
// come through undecrypted: the password check decrypts its own copy.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/archive.h"
#include "codecs/codecs.h"
#include "crypt/crypt.h"
#include "match/match.h"

ArchiveInput archive_input;
CentralEntry central_entry;
LocalHeader local_header;
EndRecord end_record;
MemberInfo* current_member;
char name_buffer[NAME_BUFFER_SIZE];
HeapBlock<unsigned char> extra_field;
Signatures signatures;

const char* const BINARY_MODE_ADVICE =
    "  (please check that you have transferred or created the zipfile in the\n"
    "  appropriate BINARY mode and that you have compiled dexar properly)\n";

void print_seek_before_start() {
    std::fprintf(stderr, "error [%s]:  attempt to seek before beginning of zipfile\n%s", args.archive_name,
                 BINARY_MODE_ADVICE);
}

void ArchiveInput::reset() {
    if (handle >= 0) ::close(handle);
    *this = ArchiveInput{};
}

int64_t archive_position(uint32_t value) {
    constexpr int64_t SPAN = int64_t{1} << 32;
    const int64_t top = archive_input.length > INT32_MAX ? archive_input.length : int64_t{1} << 31;
    const int64_t bottom = top - SPAN;
    // The value's distance from the bottom of the window, modulo 2^32.
    const uint32_t above_bottom = value - static_cast<uint32_t>(static_cast<uint64_t>(bottom));
    return bottom + above_bottom;
}

int64_t corrected_position(int32_t offset) {
    return archive_position(static_cast<uint32_t>(offset) + static_cast<uint32_t>(archive_input.offset_correction));
}

// The signatures are put together at run time so that the program file does
// not hold them whole (the program itself, or a self-extracting stub made
// from it, would otherwise look like an archive to the end-record search):
// "PK", then the record's own two bytes.  Halves that are both constants do
// not stay apart: an optimiser folds them into stores of whole signatures,
// kept as one constant in the program's data.  So "PK" is read through a
// volatile object, whose value the compiler must take as unknown until the
// read, and the object holds the complement of "PK", so that not even the
// bytes stored next to it can make up a signature in the file.
static volatile uint16_t pk_complement = static_cast<uint16_t>(~SIGNATURE_PK);

static void put_signature(unsigned char (&signature)[SIGNATURE_BYTES], uint16_t pk, uint16_t tail) {
    signature[0] = static_cast<unsigned char>(pk & 0xFF);
    signature[1] = static_cast<unsigned char>(pk >> 8);
    signature[2] = static_cast<unsigned char>(tail & 0xFF);
    signature[3] = static_cast<unsigned char>(tail >> 8);
}

void Signatures::build() {
    const uint16_t pk = static_cast<uint16_t>(~pk_complement);
    put_signature(local, pk, SIGNATURE_LOCAL_TAIL);
    put_signature(central, pk, SIGNATURE_CENTRAL_TAIL);
    put_signature(end, pk, SIGNATURE_END_TAIL);
}

// ---- the file itself ----

// Reads up to count bytes at the file's current position, retrying on
// interruption; returns the count read, 0 at the end, -1 on error.
static int read_file(unsigned char* dest, int count) {
    for (;;) {
        ssize_t got = ::read(archive_input.handle, dest, static_cast<size_t>(count));
        if (got >= 0) return static_cast<int>(got);
        if (errno != EINTR) return -1;
    }
}

ArchiveOpen open_archive(int64_t length) {
    ArchiveInput& in = archive_input;
    in.length = length;
    in.handle = ::open(args.archive_name, O_RDONLY | O_CLOEXEC);
    if (in.handle < 0) {
        std::fprintf(stderr, "error:  can't open zipfile [ %s ]\n", args.archive_name);
        return ArchiveOpen::CANNOT_OPEN;
    }
    in.buffer_start = 0;
    in.position = in.buffer.get();
    return ArchiveOpen::OPENED;
}

void close_archive() {
    if (archive_input.handle >= 0) ::close(archive_input.handle);
    archive_input.handle = -1;
}

// The buffer holds nothing of the file.
static void forget_block() {
    ArchiveInput& in = archive_input;
    in.buffer_start = NO_BLOCK;
    in.position = in.buffer.get();
    in.available = 0;
}

// Reads the block that starts at block_start into the buffer; returns the
// count read.  When nothing arrives, no block is recorded as loaded.
static int load_block(int64_t block_start) {
    ArchiveInput& in = archive_input;
    off_t reached = ::lseek(in.handle, static_cast<off_t>(block_start), SEEK_SET);
    if (reached < 0) {
        forget_block();
        return -1;
    }
    in.buffer_start = reached;
    int got = read_file(in.buffer.get(), INPUT_BUFFER_SIZE);
    if (got <= 0) forget_block();
    return got;
}

// Positions the input at a file position: inside the loaded block only the
// pointer moves; otherwise the block holding it is read.
int position_input(int64_t request) {
    ArchiveInput& in = archive_input;
    int64_t block_start = request - (request % INPUT_BUFFER_SIZE);
    int32_t in_block = static_cast<int32_t>(request % INPUT_BUFFER_SIZE);
    if (block_start == in.buffer_start) {
        in.available = static_cast<int32_t>(in.available + (in.position - in.buffer.get()) - in_block);
        in.position = in.buffer.get() + in_block;
        return RC_OK;
    }
    int got = load_block(block_start);
    if (got <= 0) return RC_EOF;
    in.position = in.buffer.get() + in_block;
    in.available = got - in_block;
    return RC_OK;
}

int seek_archive(int32_t offset) {
    int64_t request = corrected_position(offset);
    if (request < 0) {
        print_seek_before_start();
        return RC_BADERR;
    }
    return position_input(request);
}

InputMark mark_input() {
    const ArchiveInput& in = archive_input;
    return InputMark{in.buffer_start, static_cast<int32_t>(in.position - in.buffer.get()), in.available};
}

void return_to_mark(const InputMark& mark) {
    ArchiveInput& in = archive_input;
    if (mark.block_start == NO_BLOCK || load_block(mark.block_start) <= 0) {
        forget_block();
        return;
    }
    in.position = in.buffer.get() + mark.offset;
    in.available = mark.available;
}

uint16_t read_block(unsigned char* destination, uint16_t count) {
    ArchiveInput& in = archive_input;
    uint16_t wanted = count;
    while (wanted > 0) {
        if (in.available <= 0) {
            int got = read_file(in.buffer.get(), INPUT_BUFFER_SIZE);
            if (got == 0) return static_cast<uint16_t>(count - wanted);
            if (got < 0) {
                std::fprintf(stderr, "error:  zipfile read error\n");
                return 0;
            }
            in.buffer_start += INPUT_BUFFER_SIZE;
            in.position = in.buffer.get();
            in.available = static_cast<int32_t>(got);
        }
        uint16_t take = in.available < wanted ? static_cast<uint16_t>(in.available) : wanted;
        std::memcpy(destination, in.position, take);
        in.position += take;
        destination += take;
        wanted = static_cast<uint16_t>(wanted - take);
        in.available = static_cast<int32_t>(in.available - take);
    }
    return count;
}

bool read_whole(unsigned char* destination, uint16_t count) { return read_block(destination, count) == count; }

SignatureRead read_signature(const unsigned char (&expected)[SIGNATURE_BYTES]) {
    unsigned char four[SIGNATURE_BYTES];
    if (!read_whole(four, sizeof four)) return SignatureRead::ARCHIVE_ENDS;
    return std::memcmp(four, expected, SIGNATURE_BYTES) == 0 ? SignatureRead::MATCHES : SignatureRead::DIFFERS;
}

int refill_input() {
    ArchiveInput& in = archive_input;
    int got = read_file(in.buffer.get(), INPUT_BUFFER_SIZE);
    if (got <= 0) return -1;
    in.buffer_start += INPUT_BUFFER_SIZE;
    in.position = in.buffer.get();
    in.available = static_cast<int32_t>(got);
    if (in.decrypting) {
        // The remaining count already excludes the byte being fetched now.
        int64_t share = in.member_remaining + 1;
        if (share > in.available) share = in.available;
        decrypt_bytes(in.buffer.get(), static_cast<uint32_t>(share));
    }
    --in.available;
    return *in.position++;
}

// ---- variable-length fields ----

// Shows a comment: carriage returns vanish, an escape shows as "^[" (and
// the text is converted for the console, see national_name), and the text
// leaves in slices.  A slice holds COMMENT_SLICE_BYTES, or up to
// UTF8_BYTES_MAX - 1 fewer when it would end inside a character of a text
// in UTF-8, and its console form fits in a NationalName.
constexpr size_t COMMENT_SLICE_BYTES = (NATIONAL_NAME_BYTES - 1) / CONSOLE_FORM_EXPANSION - UTF8_BYTES_MAX;

// Where the slice of staged bytes ends: before the continuation bytes at
// COMMENT_SLICE_BYTES, if a character begins within reach of it.
static size_t slice_end(const char* staged, bool utf8) {
    auto continues = [staged](size_t i) { return (static_cast<unsigned char>(staged[i]) & 0xC0) == 0x80; };
    if (!utf8) return COMMENT_SLICE_BYTES;
    for (size_t end = COMMENT_SLICE_BYTES; end + UTF8_BYTES_MAX > COMMENT_SLICE_BYTES; --end)
        if (!continues(end)) return end;
    return COMMENT_SLICE_BYTES;
}

static void show_text_chunk(const char* text, const NameOrigin& origin) {
    const bool utf8 = name_charset(origin) == NameCharset::UTF8;
    char slice[COMMENT_SLICE_BYTES + UTF8_BYTES_MAX + 1];
    size_t staged = 0;
    NationalName shown;
    auto flush = [&](size_t end) {
        const char kept = slice[end];
        slice[end] = '\0';
        national_name(slice, origin, NameUse::COMMENT, shown);
        std::fputs(shown.text, stdout);
        slice[end] = kept;
        std::memmove(slice, slice + end, staged - end);
        staged -= end;
    };
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\r') continue;
        slice[staged++] = *p;
        if (staged == sizeof slice - 1) flush(slice_end(slice, utf8));
    }
    if (staged > 0) flush(staged);
}

static int skip_field(uint16_t length) {
    ArchiveInput& in = archive_input;
    int64_t target = in.buffer_start + (in.position - in.buffer.get()) + length;
    return position_input(target);
}

// A field is shown in pieces of SHOWN_PIECE_BYTES, each read whole into
// the reader's own text buffer and shown up to its first NUL byte: the
// size of a piece decides what of a comment with a NUL inside is seen, so
// it stays what it has always been.  The buffer is touched only while a
// comment is shown.
constexpr uint16_t SHOWN_PIECE_BYTES = 65408;
static unsigned char shown_piece[SHOWN_PIECE_BYTES + 1];

// The archive comment has no member to say what it is written in: a
// comment in UTF-8 is taken as UTF-8, any other as written in the code
// page, which is what the archivers of DOS lineage write.
static NameOrigin archive_comment_origin(const char* text, size_t length) {
    if (is_utf8(text, length, true)) return LOCALE_TEXT;
    return {HOST_FAT, 0, nullptr};
}

static int show_field(uint16_t length, bool archive_comment) {
    unsigned char* text = shown_piece;
    uint32_t remaining = length;
    while (remaining > 0) {
        uint16_t chunk = remaining < SHOWN_PIECE_BYTES ? static_cast<uint16_t>(remaining) : SHOWN_PIECE_BYTES;
        uint16_t got = read_block(text, chunk);
        if (got == 0) return RC_EOF;
        remaining -= got;
        text[got] = '\0';
        const char* shown = reinterpret_cast<const char*>(text);
        show_text_chunk(shown, archive_comment ? archive_comment_origin(shown, std::strlen(shown)) : comment_origin());
    }
    std::fputs("\n", stdout);
    return RC_OK;
}

// What the Unicode path of the coming extra field is checked against: the
// name as read, before anything changes it.
static void remember_name(uint16_t got, bool whole) {
    unicode_name.text[0] = '\0';
    unicode_name.name_crc = crc32_of(reinterpret_cast<const uint8_t*>(name_buffer), got);
    unicode_name.name_whole = whole;
}

static int read_name_field(uint16_t length) {
    uint16_t kept = length;
    uint16_t excess = 0;
    if (length >= NAME_BUFFER_SIZE) {
        std::fprintf(stderr, "warning:  filename too long--truncating.\n");
        kept = NAME_BUFFER_SIZE - 1;
        excess = static_cast<uint16_t>(length - kept);
    }
    uint16_t got = read_block(reinterpret_cast<unsigned char*>(name_buffer), kept);
    if (got == 0) return RC_EOF;
    name_buffer[got] = '\0';
    remember_name(got, excess == 0 && got == kept);
    if (current_member->flags & MEMBER_LOWERCASE_NAME) {
        // A name in UTF-8 has only "A" to "Z" lowered (see member_fold_case).
        if (member_fold_case(1) == FOLD_ASCII) {
            lower_ascii(name_buffer);
        } else {
            for (char* p = name_buffer; *p != '\0'; ++p) {
                unsigned char ch = static_cast<unsigned char>(*p);
                if (unchanged_by_upper(ch)) *p = static_cast<char>(to_lower_national(ch));
            }
        }
    }
    // An 11-character volume label stored with a dot after its eighth
    // character is used without the dot.
    if ((current_member->flags & MEMBER_VOLUME_LABEL) && kept > 8 && name_buffer[8] == '.')
        std::memmove(name_buffer + 8, name_buffer + 9, std::strlen(name_buffer + 9) + 1);
    if (excess > 0) {
        NationalName shown;
        std::fprintf(stderr, "[ %s ]\n", console_member_name(shown));
        int rc = skip_field(excess);
        return rc != RC_OK ? rc : RC_WARN;
    }
    return RC_OK;
}

void release_extra_field() { extra_field.release(); }

static int read_extra_field(uint16_t length) {
    take_unicode_path(nullptr, 0);
    if (!extra_field.obtain(length)) {
        std::fprintf(stderr, "warning:  extra field too long (%d).  Ignoring...\n", length);
        return skip_field(length);
    }
    uint16_t got = read_block(extra_field.get(), length);
    if (got == 0) return RC_EOF;
    if (got < length) std::memset(extra_field.get() + got, 0, length - got);
    // Only what was read: the zeros behind a field cut short are no block.
    take_unicode_path(extra_field.get(), got);
    return RC_OK;
}

int read_field(uint16_t length, int mode) {
    if (length == 0) {
        // A member without a name must not go on under the name (or the
        // Unicode path) of the member read before it.
        if (mode == FIELD_NAME) {
            name_buffer[0] = '\0';
            remember_name(0, true);
        }
        if (mode == FIELD_EXTRA) take_unicode_path(nullptr, 0);
        return RC_OK;
    }
    switch (mode) {
    case FIELD_SKIP: return skip_field(length);
    case FIELD_SHOW: return show_field(length, false);
    case FIELD_SHOW_ARCHIVE: return show_field(length, true);
    case FIELD_NAME: return read_name_field(length);
    case FIELD_EXTRA: return read_extra_field(length);
    default: return RC_OK;
    }
}

// ---- fixed header parts ----

// The fixed part of a record whose signature has been read: into a buffer
// laid out as the whole record, so that the field offsets of format.h apply.
template <size_t RECORD_BYTES>
static bool read_fixed_part(unsigned char (&record)[RECORD_BYTES]) {
    return read_whole(record + SIGNATURE_BYTES, RECORD_BYTES - SIGNATURE_BYTES);
}

int decode_central_header() {
    unsigned char h[CENTRAL_HEADER_BYTES] = {};
    if (!read_fixed_part(h)) return RC_EOF;
    CentralEntry& c = central_entry;
    c.made_by_version = h[CENTRAL_VERSION_MADE_BY];
    c.made_by_host = h[CENTRAL_HOST_MADE_BY];
    c.needed_version = h[CENTRAL_VERSION_NEEDED];
    c.needed_host = h[CENTRAL_HOST_NEEDED];
    c.flags = get_le16(h + CENTRAL_FLAGS);
    c.method = get_le16(h + CENTRAL_METHOD);
    c.mod_time = get_le16(h + CENTRAL_MOD_TIME);
    c.mod_date = get_le16(h + CENTRAL_MOD_DATE);
    c.crc = get_le32(h + CENTRAL_CRC);
    c.compressed_size = get_le32(h + CENTRAL_COMPRESSED_SIZE);
    c.uncompressed_size = get_le32(h + CENTRAL_UNCOMPRESSED_SIZE);
    c.name_length = get_le16(h + CENTRAL_NAME_LENGTH);
    c.extra_length = get_le16(h + CENTRAL_EXTRA_LENGTH);
    c.comment_length = get_le16(h + CENTRAL_COMMENT_LENGTH);
    c.disk_start = get_le16(h + CENTRAL_DISK_START);
    c.internal_attributes = get_le16(h + CENTRAL_INTERNAL_ATTRIBUTES);
    c.external_attributes = get_le32(h + CENTRAL_EXTERNAL_ATTRIBUTES);
    c.local_offset = static_cast<int32_t>(get_le32(h + CENTRAL_LOCAL_OFFSET));
    return RC_OK;
}

bool is_volume_label_entry(const CentralEntry& e) {
    unsigned host = e.made_by_host;
    bool label_host = host == HOST_FAT || host == HOST_ATARI || host == HOST_HPFS || host == HOST_NTFS;
    return label_host && (e.external_attributes & DOS_ATTRIBUTE_VOLUME_LABEL) != 0;
}

int load_central_entry() {
    int rc = decode_central_header();
    if (rc != RC_OK) return rc;
    MemberInfo& m = *current_member;
    m.host = static_cast<uint16_t>(central_entry.made_by_host >= HOST_UNKNOWN ? int{HOST_UNKNOWN} : central_entry.made_by_host);
    m.made_by_host = central_entry.made_by_host;
    m.general_flags = central_entry.flags;
    m.flags &= static_cast<uint16_t>(~(MEMBER_LOWERCASE_NAME | MEMBER_VOLUME_LABEL));
    // Hosts whose file systems keep names in one case only.
    bool single_case = m.host == HOST_FAT || m.host == HOST_VMS || m.host == HOST_VM_CMS ||
                       m.host == HOST_ATARI || m.host == HOST_CPM || m.host == HOST_TOPS20;
    if (options.lowercase_names && single_case) m.flags |= MEMBER_LOWERCASE_NAME;
    if (is_volume_label_entry(central_entry)) {
        m.flags |= MEMBER_VOLUME_LABEL;
        m.flags &= static_cast<uint16_t>(~MEMBER_LOWERCASE_NAME);
    }
    return RC_OK;
}

int load_local_header() {
    unsigned char h[LOCAL_HEADER_BYTES] = {};
    if (!read_fixed_part(h)) return RC_EOF;
    LocalHeader& l = local_header;
    l.needed_version = h[LOCAL_VERSION_NEEDED];
    l.needed_host = h[LOCAL_HOST_NEEDED];
    l.flags = get_le16(h + LOCAL_FLAGS);
    l.method = get_le16(h + LOCAL_METHOD);
    l.mod_time = get_le16(h + LOCAL_MOD_TIME);
    l.mod_date = get_le16(h + LOCAL_MOD_DATE);
    l.crc = get_le32(h + LOCAL_CRC);
    l.compressed_size = get_le32(h + LOCAL_COMPRESSED_SIZE);
    l.uncompressed_size = get_le32(h + LOCAL_UNCOMPRESSED_SIZE);
    l.name_length = get_le16(h + LOCAL_NAME_LENGTH);
    l.extra_length = get_le16(h + LOCAL_EXTRA_LENGTH);
    // With a data descriptor the local CRC and sizes are not valid (a
    // streaming writer leaves them 0); the central directory's values stand
    // in for them.  The uncompressed size too: the older methods decode up
    // to it, and the empty-member tag depends on it.
    if (l.flags & FLAG_DATA_DESCRIPTOR) {
        l.crc = current_member->crc;
        l.compressed_size = current_member->compressed_size;
        l.uncompressed_size = current_member->uncompressed_size;
    }
    archive_input.member_remaining = l.compressed_size;
    archive_input.member_size = l.uncompressed_size;
    archive_input.decrypting = false;
    return RC_OK;
}

int compare_prefix_nocase(const char* a, const char* b, int n) {
    for (int i = 0; i < n; ++i) {
        int x = to_lower_national(static_cast<unsigned char>(a[i]));
        int y = to_lower_national(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
        if (a[i] == '\0') return 0;
    }
    return 0;
}
