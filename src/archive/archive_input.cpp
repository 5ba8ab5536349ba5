// archive_input.cpp -- buffered, offset-corrected reading of the archive and
// the decoding of the fixed parts of the ZIP headers.
//
// The input is seen in 2048-byte blocks at multiples of 2048.  The buffer
// holds consecutive file data from buffer_start on; position is the next
// byte to take and available counts the bytes of the view from there.  The
// "current block" is the one a positioning may move in without reading: the
// block that the last load or positioning put the read pointer in, and once
// bytes have been taken, the block of the byte taken last (anchor tells the
// two apart).  A positioning anywhere else reads its block afresh, one block
// at buffer[0] -- also when the buffer happens to hold that block as well --
// so that where a positioning costs a read, and what it then finds, are as
// they would be with a buffer of one block.  A positioning whose read brings
// nothing leaves no block recorded: the buffer's bytes are then those of
// some other block, and a later positioning into "the same" block must read
// it for itself.
//
// Reading on (read_block, next_byte, input_fetch) takes the blocks that
// follow.  A regular file is read ahead: one load brings up to read_ahead
// bytes into the buffer from its start, right where the data before them
// end in the file, and the view then runs over all of them.  Member data
// are loaded only as far as the block that holds the member's last byte;
// records in loads that double from one block on, up to the read-ahead.
// Where the file stands (file_position) is always the end of the data
// held, so every load is one read where the last one stopped; a
// positioning moves it.  Every read is by position (pread): the file's own
// offset is never used, and readers of one file do not disturb each other.
// Anything that is not a regular file gets one block per read.
//
// Member data are taken one byte at a time through next_byte (inline in
// archive.h) or in spans; refill_input and input_fetch bring in more when
// the view is used up.  Once an encrypted member's password has been
// accepted, the view is held to the current block, and each block it
// enters has the member's share of it decrypted in place, exactly once.  So
// the blocks after the current one always hold the file's bytes as stored,
// whatever a positioning or a record read then finds there, and the bytes
// decrypted are just those a reader of one block at a time decrypts.  The
// bytes before that -- the encryption header -- come through undecrypted:
// the password check decrypts its own copy.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/archive.h"
#include "codecs/codecs.h"
#include "crypt/crypt.h"
#include "charset/charset.h"

void ArchiveReader::print_seek_before_start() const {
    std::fprintf(stderr, "error [%s]:  attempt to seek before beginning of zipfile\n%s", archive_name,
                 BINARY_MODE_ADVICE);
}

int64_t ArchiveReader::archive_position(uint32_t value) const {
    constexpr int64_t SPAN = int64_t{1} << 32;
    int64_t top = archive_input.length > INT32_MAX ? archive_input.length : int64_t{1} << 31;
    if (end_record.has_zip64 && top > SPAN) top = SPAN;
    const int64_t bottom = top - SPAN;
    // The value's distance from the bottom of the window, modulo 2^32.
    const uint32_t above_bottom = value - static_cast<uint32_t>(static_cast<uint64_t>(bottom));
    return bottom + above_bottom;
}

// An exact sum of a 64-bit offset and the correction; a wild offset wraps
// modulo 2^64 rather than overflow, and lands before the start of the file
// or past its end.
static int64_t exact_position(const ArchiveInput& in, uint64_t offset) {
    return static_cast<int64_t>(offset + static_cast<uint64_t>(in.offset_correction));
}

int64_t ArchiveReader::corrected_position(uint64_t offset, bool zip64_offset) const {
    if (end_record.has_zip64 || zip64_offset) return exact_position(archive_input, offset);
    return archive_position(static_cast<uint32_t>(offset) + static_cast<uint32_t>(archive_input.offset_correction));
}

int64_t ArchiveReader::directory_position() const {
    if (end_record.has_zip64) return exact_position(archive_input, end_record.directory_offset);
    return corrected_position(static_cast<uint32_t>(end_record.directory_offset), false);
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
    put_signature(zip64_end, pk, SIGNATURE_ZIP64_END_TAIL);
    put_signature(zip64_locator, pk, SIGNATURE_ZIP64_LOCATOR_TAIL);
    put_signature(descriptor, pk, SIGNATURE_DESCRIPTOR_TAIL);
}

// ---- the file itself ----

namespace {

unsigned char* buffer_base(const ArchiveInput& in) { return in.buffer.get(); }

int64_t file_position_of(const ArchiveInput& in, const unsigned char* p) {
    return in.buffer_start + (p - buffer_base(in));
}

int64_t block_start_of(int64_t file_position) { return file_position - file_position % INPUT_BUFFER_SIZE; }

// The bytes a load may bring: the buffer's room after the overlap area and
// the spare byte, in whole blocks, and one block at the least.
int32_t read_ahead_room(const ArchiveInput& in) {
    const size_t count = in.buffer.count();
    const size_t reserved = INPUT_OVERLAP + 1;
    const size_t room = count > reserved ? (count - reserved) / INPUT_BUFFER_SIZE * INPUT_BUFFER_SIZE : 0;
    if (room < INPUT_BUFFER_SIZE) return INPUT_BUFFER_SIZE;
    return room < size_t{INT32_MAX} ? static_cast<int32_t>(room) : INT32_MAX / INPUT_BUFFER_SIZE * INPUT_BUFFER_SIZE;
}

// Reads up to count bytes where the file stands, retrying on interruption,
// and moves file_position past them.  A regular file is read until count
// bytes have come or it ends (a read of it is short only at its end);
// anything else gets one read.  Returns the count read, 0 at the end, -1 on
// an error before any byte came (an error after some bytes shows on the
// next read).  A file without positions (a pipe) is read on from where it
// is.
int read_file(ArchiveInput& in, unsigned char* dest, int count) {
    int total = 0;
    while (total < count) {
        const size_t wanted = static_cast<size_t>(count - total);
        const ssize_t got = in.has_positions
                                ? ::pread(in.handle, dest + total, wanted, static_cast<off_t>(in.file_position))
                                : ::read(in.handle, dest + total, wanted);
        if (got < 0) {
            if (errno == EINTR) continue;
            return total > 0 ? total : -1;
        }
        if (got == 0) break;
        total += static_cast<int>(got);
        in.file_position += got;
        if (!in.regular_file) break;
    }
    return total;
}

// The end of the file data in the buffer.  Unless the view is held to one
// block for decryption, the view runs to it.
unsigned char* data_end(const ArchiveInput& in) {
    return in.decrypting ? in.held_end : in.position + in.available;
}

// The end of the block that p lies in, or of the data held if they end
// before it.
unsigned char* block_end_from(const ArchiveInput& in, unsigned char* p) {
    const int64_t at = file_position_of(in, p);
    unsigned char* end = p + (block_start_of(at) + INPUT_BUFFER_SIZE - at);
    return end < in.held_end ? end : in.held_end;
}

// Whether p points into the buffer (the view of a caller may lie elsewhere).
bool in_buffer(const ArchiveInput& in, const unsigned char* p) {
    const auto at = reinterpret_cast<uintptr_t>(p);
    const auto base = reinterpret_cast<uintptr_t>(buffer_base(in));
    return base != 0 && at >= base && at - base < in.buffer.count();
}

// File position of the current block, or NO_BLOCK when the buffer holds
// none (or not the whole of it).
int64_t current_block(const ArchiveInput& in) {
    if (in.buffer_start == NO_BLOCK || !in_buffer(in, in.position)) return NO_BLOCK;
    if (in.position != in.anchor && in.position == buffer_base(in)) return NO_BLOCK;
    const unsigned char* last = in.position == in.anchor ? in.position : in.position - 1;
    const int64_t start = block_start_of(file_position_of(in, last));
    return start >= in.buffer_start ? start : NO_BLOCK;
}

// The buffer holds nothing of the file.
void forget_block(ArchiveInput& in) {
    in.buffer_start = NO_BLOCK;
    in.position = buffer_base(in);
    in.available = 0;
    in.anchor = in.position;
    in.held_end = in.position;
}

// Reads the block that starts at block_start into the buffer; returns the
// count read.  When nothing arrives, no block is recorded as loaded.
int load_block(ArchiveInput& in, int64_t block_start) {
    // A file without positions has no block to go to.
    if (!in.has_positions) {
        forget_block(in);
        return -1;
    }
    in.file_position = block_start;
    in.buffer_start = block_start;
    const int got = read_file(in, buffer_base(in), INPUT_BUFFER_SIZE);
    if (got <= 0) {
        forget_block(in);
        return got;
    }
    in.anchor = buffer_base(in);
    in.held_end = buffer_base(in) + got;
    in.last_load = got;
    return got;
}

// Loads up to want bytes of what follows the data held, into the buffer
// from its start, and begins the view there.  Returns the count loaded; at
// the end of the file (0) and after a read error (-1) the input stays as it
// was.
int load_following(ArchiveInput& in, int32_t want) {
    // After a positioning that read nothing the file stands where that was
    // tried; it tells where this read begins (a file without positions
    // cannot tell).
    const int64_t start = in.has_positions ? in.file_position : NO_BLOCK;
    const int64_t follows = in.buffer_start == NO_BLOCK ? start : file_position_of(in, data_end(in));
    const int got = read_file(in, buffer_base(in), want);
    if (got <= 0) return got;
    in.buffer_start = follows;
    in.position = buffer_base(in);
    in.anchor = in.position;
    in.held_end = in.position + got;
    in.last_load = got;
    in.available =
        static_cast<int32_t>((in.decrypting ? block_end_from(in, in.position) : in.held_end) - in.position);
    return got;
}

// The load for a member's data, share bytes of which are still to come:
// as far as the block that holds the last of them, within the read-ahead.
int32_t member_load(const ArchiveInput& in, int64_t share) {
    // Rounded up without adding to a share of up to 2^63 - 1.
    const int64_t blocks = share / INPUT_BUFFER_SIZE + (share % INPUT_BUFFER_SIZE != 0);
    const int32_t read_ahead = in.read_ahead;
    return blocks < read_ahead / INPUT_BUFFER_SIZE ? static_cast<int32_t>(blocks > 0 ? blocks : 1) * INPUT_BUFFER_SIZE
                                                    : read_ahead;
}

// The load for records: twice the last load, a block at the least, within
// the read-ahead.  A walk over the central directory soon reads in large
// loads; a header after a positioning costs no more than a block or two.
int32_t record_load(const ArchiveInput& in) {
    const int32_t read_ahead = in.read_ahead;
    const int32_t last = in.last_load;
    if (last >= read_ahead / 2) return read_ahead;
    const int32_t twice = 2 * last / INPUT_BUFFER_SIZE * INPUT_BUFFER_SIZE;
    return twice > INPUT_BUFFER_SIZE ? twice : INPUT_BUFFER_SIZE;
}

// Decrypts the member's bytes of a block the view enters, with the member's
// cipher.
void decrypt_share(const ArchiveInput& in, unsigned char* bytes, uint32_t count) {
    if (in.aes != nullptr) in.aes->decrypt(bytes, count);
    else decrypt_bytes(*in.keys, bytes, count);
}

// While the view is held to one block, the block that follows it may be in
// the buffer already.
bool next_block_held(const ArchiveInput& in) {
    return in.decrypting && in.held_end > in.position + in.available;
}

// Moves the used-up view on to the next block in the buffer (as stored:
// nothing is decrypted here).
void enter_next_block(ArchiveInput& in) {
    unsigned char* start = in.position + in.available;
    in.position = start;
    in.anchor = start;
    in.available = static_cast<int32_t>(block_end_from(in, start) - start);
}

// Brings the member's next bytes into the used-up view: the next block in
// the buffer, or a load.  share is the count of the member's bytes still to
// come, of which the view's are decrypted while decrypting.  False when the
// file has nothing more.
bool take_member_bytes(ArchiveInput& in, int64_t share) {
    if (next_block_held(in)) enter_next_block(in);
    else if (load_following(in, member_load(in, share)) <= 0) return false;
    if (in.decrypting) {
        const int64_t mine = share < in.available ? share : in.available;
        if (mine > 0) decrypt_share(in, in.position, static_cast<uint32_t>(mine));
    }
    return true;
}

}  // namespace

bool ArchiveReader::obtain_buffer(size_t count) { return archive_input.buffer.obtain(count); }

ArchiveOpen ArchiveReader::open(const char* name, int64_t length) {
    ArchiveInput& in = archive_input;
    close();
    archive_name = name;
    in.length = length;
    in.handle = ::open(name, O_RDONLY | O_CLOEXEC);
    if (in.handle < 0) {
        std::fprintf(stderr, "error:  can't open zipfile [ %s ]\n", name);
        return ArchiveOpen::CANNOT_OPEN;
    }
    struct stat st {};
    in.regular_file = ::fstat(in.handle, &st) == 0 && S_ISREG(st.st_mode);
    // Asking for the file's offset moves nothing: it tells whether the file
    // has positions at all.
    in.has_positions = ::lseek(in.handle, 0, SEEK_CUR) >= 0;
    in.read_ahead = in.regular_file ? read_ahead_room(in) : INPUT_BUFFER_SIZE;
    in.last_load = INPUT_BUFFER_SIZE;
    in.file_position = 0;
    in.decrypting = false;
    in.buffer_start = 0;
    in.position = buffer_base(in);
    in.anchor = in.position;
    in.held_end = in.position;
    return ArchiveOpen::OPENED;
}

bool ArchiveReader::same_file_as(const ArchiveReader& other) const {
    struct stat mine {}, theirs {};
    if (::fstat(archive_input.handle, &mine) != 0 || ::fstat(other.archive_input.handle, &theirs) != 0) return false;
    return mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
}

void ArchiveReader::close() {
    if (archive_input.handle >= 0) ::close(archive_input.handle);
    archive_input.handle = -1;
}

// Positions the input at a file position: inside the current block only
// the pointer moves; otherwise the block holding it is read.
int ArchiveReader::position_input(int64_t request) {
    ArchiveInput& in = archive_input;
    const int64_t block_start = block_start_of(request);
    const int32_t in_block = static_cast<int32_t>(request - block_start);
    if (block_start == current_block(in)) {
        unsigned char* block = buffer_base(in) + (block_start - in.buffer_start);
        unsigned char* target = block + in_block;
        in.available = static_cast<int32_t>(in.available + (in.position - target));
        in.position = target;
        in.anchor = block;
        return RC_OK;
    }
    const int got = load_block(in, block_start);
    if (got <= 0) return RC_EOF;
    in.position = buffer_base(in) + in_block;
    in.available = got - in_block;
    return RC_OK;
}

int ArchiveReader::seek_position(int64_t request) {
    if (request < 0) {
        print_seek_before_start();
        return RC_BADERR;
    }
    return position_input(request);
}

int ArchiveReader::seek_archive(int32_t offset) {
    return seek_position(corrected_position(static_cast<uint32_t>(offset), false));
}

InputMark ArchiveReader::mark_input() const {
    const int64_t block = current_block(archive_input);
    if (block == NO_BLOCK) return InputMark{NO_BLOCK, 0};
    return InputMark{block, static_cast<int32_t>(file_position_of(archive_input, archive_input.position) - block)};
}

int64_t ArchiveReader::input_file_position() const {
    const ArchiveInput& in = archive_input;
    return in.buffer_start + (in.position - in.buffer.get());
}

void ArchiveReader::return_to_mark(const InputMark& mark) {
    ArchiveInput& in = archive_input;
    if (mark.block_start == NO_BLOCK) {
        forget_block(in);
        return;
    }
    const int got = load_block(in, mark.block_start);
    if (got <= 0) return;
    in.position = buffer_base(in) + mark.offset;
    in.available = got - mark.offset;
}

uint16_t ArchiveReader::read_block(unsigned char* destination, uint16_t count) {
    ArchiveInput& in = archive_input;
    uint16_t wanted = count;
    while (wanted > 0) {
        if (in.available <= 0) {
            if (next_block_held(in)) {
                enter_next_block(in);
            } else {
                const int got = load_following(in, record_load(in));
                if (got == 0) return static_cast<uint16_t>(count - wanted);
                if (got < 0) {
                    std::fprintf(stderr, "error:  zipfile read error\n");
                    return 0;
                }
            }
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

bool ArchiveReader::read_whole(unsigned char* destination, uint16_t count) {
    return read_block(destination, count) == count;
}

SignatureRead ArchiveReader::read_signature(const unsigned char (&expected)[SIGNATURE_BYTES]) {
    unsigned char four[SIGNATURE_BYTES];
    if (!read_whole(four, sizeof four)) return SignatureRead::ARCHIVE_ENDS;
    return std::memcmp(four, expected, SIGNATURE_BYTES) == 0 ? SignatureRead::MATCHES : SignatureRead::DIFFERS;
}

// The file ends (or cannot be read) inside the member's data: the member's
// data end here.  The byte just asked for is the first past their end, and
// every later one is counted past it as at the end of the compressed size,
// without going to the file again: a member that claims gigabytes more
// than the file holds costs no read for each byte it lacks, and the
// decoders see the end of its data where the bytes end.
static void end_member_at_file_end(ArchiveInput& in) { in.member_remaining = -1; }

int ArchiveReader::refill_input() {
    ArchiveInput& in = archive_input;
    // next_byte has counted the byte it asks for against the view, which has
    // none; the count is put back, so that a failed refill leaves the view
    // as it stood and a later positioning in the block finds all its bytes.
    ++in.available;
    // The remaining count already excludes the byte being fetched now.
    if (!take_member_bytes(in, in.member_remaining + 1)) {
        end_member_at_file_end(in);
        return -1;
    }
    --in.available;
    return *in.position++;
}

bool ArchiveReader::input_fetch() {
    ArchiveInput& in = archive_input;
    if (in.member_remaining > 0 && in.available > 0) return true;
    if (in.member_remaining <= 0) {
        --in.member_remaining;   // as next_byte's call that would have found the end
        return false;
    }
    if (!take_member_bytes(in, in.member_remaining)) {
        end_member_at_file_end(in);
        return false;
    }
    return true;
}

namespace {

// Both ciphers: the keys or the decryption are in place, as decrypt_share
// reaches them.
void start_decrypting(ArchiveInput& in) {
    in.held_end = data_end(in);
    // The view ends with the current block; the blocks after it are
    // decrypted as it enters them.
    const int64_t block = current_block(in);
    if (block != NO_BLOCK) {
        unsigned char* block_end = buffer_base(in) + (block - in.buffer_start) + INPUT_BUFFER_SIZE;
        if (in.position + in.available > block_end) in.available = static_cast<int32_t>(block_end - in.position);
    }
    int64_t waiting = in.available;
    if (in.member_remaining < waiting) waiting = in.member_remaining;
    if (waiting > 0) decrypt_share(in, in.position, static_cast<uint32_t>(waiting));
    in.decrypting = true;
}

}  // namespace

void ArchiveReader::start_member_decryption(CipherKeys& keys) {
    archive_input.aes = nullptr;
    archive_input.keys = &keys;
    start_decrypting(archive_input);
}

void ArchiveReader::start_member_decryption(AesDecryption& aes) {
    archive_input.keys = nullptr;
    archive_input.aes = &aes;
    start_decrypting(archive_input);
}

// The member is no longer decrypted: the view runs to the end of the data
// held again.
static void stop_member_decryption(ArchiveInput& in) {
    in.aes = nullptr;
    in.keys = nullptr;
    if (!in.decrypting) return;
    in.available = static_cast<int32_t>(in.held_end - in.position);
    in.decrypting = false;
}

void ArchiveReader::hold_back_trailer(uint32_t count) {
    int64_t& remaining = archive_input.member_remaining;
    remaining = remaining > count ? remaining - count : 0;
}

bool ArchiveReader::read_member_trailer(unsigned char* trailer, uint32_t count) {
    for (;;) {
        uint32_t spanned;
        (void)input_span(spanned);
        if (spanned > 0) input_consume(spanned);
        else if (!input_fetch()) break;
    }
    stop_member_decryption(archive_input);
    archive_input.member_remaining = count;
    for (uint32_t i = 0; i < count; ++i) {
        const int byte = next_byte();
        if (byte < 0) return false;
        trailer[i] = static_cast<unsigned char>(byte);
    }
    return true;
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

static int skip_field(ArchiveReader& reader, uint16_t length) {
    return reader.position_input(reader.input_file_position() + length);
}

// A field is shown in pieces of SHOWN_PIECE_BYTES, each read whole and
// shown up to its first NUL byte: the size of a piece decides what of a
// comment with a NUL inside is seen, and so it stays 65408 bytes.
constexpr uint16_t SHOWN_PIECE_BYTES = 65408;

// The archive comment has no member to say what it is written in: a
// comment in UTF-8 is taken as UTF-8, any other as written in the code
// page, which is what the archivers of DOS lineage write.
static NameOrigin archive_comment_origin(const char* text, size_t length) {
    if (is_utf8(text, length, true)) return LOCALE_TEXT;
    return {HOST_FAT, 0, nullptr};
}

static int show_field(ArchiveReader& reader, uint16_t length, bool archive_comment) {
    unsigned char text[SHOWN_PIECE_BYTES + 1];
    uint32_t remaining = length;
    while (remaining > 0) {
        uint16_t chunk = remaining < SHOWN_PIECE_BYTES ? static_cast<uint16_t>(remaining) : SHOWN_PIECE_BYTES;
        uint16_t got = reader.read_block(text, chunk);
        if (got == 0) return RC_EOF;
        remaining -= got;
        text[got] = '\0';
        const char* shown = reinterpret_cast<const char*>(text);
        show_text_chunk(shown,
                        archive_comment ? archive_comment_origin(shown, std::strlen(shown)) : reader.comment_origin());
    }
    std::fputs("\n", stdout);
    return RC_OK;
}

// What the Unicode path of the coming extra field is checked against: the
// name as read, before anything changes it.
static void remember_name(ArchiveReader& r, uint16_t got, bool whole) {
    r.unicode_name.text[0] = '\0';
    r.unicode_name.type_differs = false;
    r.unicode_name.name_crc = crc32_of(reinterpret_cast<const uint8_t*>(r.name_buffer), got);
    r.unicode_name.name_whole = whole;
}

static int read_name_field(ArchiveReader& r, uint16_t length) {
    uint16_t kept = length;
    uint16_t excess = 0;
    if (length >= NAME_BUFFER_SIZE) {
        std::fprintf(stderr, "warning:  filename too long--truncating.\n");
        kept = NAME_BUFFER_SIZE - 1;
        excess = static_cast<uint16_t>(length - kept);
    }
    uint16_t got = r.read_block(reinterpret_cast<unsigned char*>(r.name_buffer), kept);
    if (got == 0) return RC_EOF;
    r.name_buffer[got] = '\0';
    remember_name(r, got, excess == 0 && got == kept);
    if (r.name_facts.name_flags & MEMBER_LOWERCASE_NAME) {
        // A name in UTF-8 has only "A" to "Z" lowered (see member_fold_case).
        if (r.member_fold_case(1) == FOLD_ASCII) {
            lower_ascii(r.name_buffer);
        } else {
            for (char* p = r.name_buffer; *p != '\0'; ++p) {
                unsigned char ch = static_cast<unsigned char>(*p);
                if (unchanged_by_upper(ch)) *p = static_cast<char>(to_lower_national(ch));
            }
        }
    }
    // An 11-character volume label stored with a dot after its eighth
    // character is used without the dot.
    if ((r.name_facts.name_flags & MEMBER_VOLUME_LABEL) && kept > 8 && r.name_buffer[8] == '.')
        std::memmove(r.name_buffer + 8, r.name_buffer + 9, std::strlen(r.name_buffer + 9) + 1);
    if (excess > 0) {
        NationalName shown;
        std::fprintf(stderr, "[ %s ]\n", r.console_member_name(shown));
        int rc = skip_field(r, excess);
        return rc != RC_OK ? rc : RC_WARN;
    }
    return RC_OK;
}

static int read_extra_field(ArchiveReader& r, uint16_t length) {
    r.take_unicode_path(nullptr, 0);
    if (!r.extra_field.obtain(length)) {
        std::fprintf(stderr, "warning:  extra field too long (%d).  Ignoring...\n", length);
        return skip_field(r, length);
    }
    uint16_t got = r.read_block(r.extra_field.get(), length);
    if (got == 0) return RC_EOF;
    if (got < length) std::memset(r.extra_field.get() + got, 0, length - got);
    // Only what was read: the zeros behind a field cut short are no block.
    r.take_unicode_path(r.extra_field.get(), got);
    return RC_OK;
}

int ArchiveReader::read_field(uint16_t length, int mode) {
    if (length == 0) {
        // A member without a name must not go on under the name (or the
        // Unicode path) of the member read before it.
        if (mode == FIELD_NAME) {
            name_buffer[0] = '\0';
            remember_name(*this, 0, true);
        }
        if (mode == FIELD_EXTRA) take_unicode_path(nullptr, 0);
        return RC_OK;
    }
    switch (mode) {
    case FIELD_SKIP: return skip_field(*this, length);
    case FIELD_SHOW: return show_field(*this, length, false);
    case FIELD_SHOW_ARCHIVE: return show_field(*this, length, true);
    case FIELD_NAME: return read_name_field(*this, length);
    case FIELD_EXTRA: return read_extra_field(*this, length);
    default: return RC_OK;
    }
}

// ---- fixed header parts ----

// The count of compressed bytes next_byte delivers for a size: all of it,
// up to the largest count (no file holds more).
static int64_t remaining_count(uint64_t size) {
    return size <= static_cast<uint64_t>(INT64_MAX) ? static_cast<int64_t>(size) : INT64_MAX;
}

// The fixed part of a record whose signature has been read: into a buffer
// laid out as the whole record, so that the field offsets of format.h apply.
template <size_t RECORD_BYTES>
static bool read_fixed_part(ArchiveReader& reader, unsigned char (&record)[RECORD_BYTES]) {
    return reader.read_whole(record + SIGNATURE_BYTES, RECORD_BYTES - SIGNATURE_BYTES);
}

int ArchiveReader::decode_central_header() {
    unsigned char h[CENTRAL_HEADER_BYTES] = {};
    if (!read_fixed_part(*this, h)) return RC_EOF;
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
    c.local_offset = get_le32(h + CENTRAL_LOCAL_OFFSET);
    c.zip64_fields = 0;
    return RC_OK;
}

// ---- the Zip64 block ----

const unsigned char* find_extra_block(const unsigned char* field, uint16_t length, uint16_t id, uint16_t& size) {
    if (field == nullptr) return nullptr;
    for (uint32_t at = 0; at + EXTRA_BLOCK_HEADER_BYTES <= length;) {
        const uint16_t block_size = get_le16(field + at + EXTRA_BLOCK_DATA_SIZE);
        const uint32_t data = at + EXTRA_BLOCK_HEADER_BYTES;
        if (data + block_size > length) return nullptr;   // cut off by the field's end
        if (get_le16(field + at + EXTRA_BLOCK_ID) == id) {
            size = block_size;
            return field + data;
        }
        at = data + block_size;
    }
    return nullptr;
}

namespace {

// Reads the Zip64 block's values in their order, each only for a field
// that asks for it.  A block cut off by the end of the extra field is
// found by its ID all the same, and is cut short.
class Zip64Block {
public:
    Zip64Block(const unsigned char* field, uint16_t length) {
        for (uint32_t at = 0; at + EXTRA_BLOCK_HEADER_BYTES <= length;) {
            const uint32_t data = at + EXTRA_BLOCK_HEADER_BYTES;
            const uint32_t size = get_le16(field + at + EXTRA_BLOCK_DATA_SIZE);
            if (get_le16(field + at + EXTRA_BLOCK_ID) == EXTRA_ID_ZIP64) {
                data_ = field + data;
                size_ = data + size <= length ? size : length - data;
                return;
            }
            at = data + size;
        }
    }
    bool present() const { return data_ != nullptr; }
    bool cut_short() const { return short_; }
    // The next value of bytes (8 or 4), when the field holds all ones.
    void take(bool wanted, uint64_t& value, int bytes, uint8_t bit, uint8_t& taken) {
        if (!wanted) return;
        if (used_ + static_cast<uint32_t>(bytes) > size_) {
            short_ = true;
            return;
        }
        value = bytes == 8 ? get_le64(data_ + used_) : get_le32(data_ + used_);
        used_ += static_cast<uint32_t>(bytes);
        taken |= bit;
    }

private:
    const unsigned char* data_ = nullptr;
    uint32_t size_ = 0;
    uint32_t used_ = 0;
    bool short_ = false;
};

}  // namespace

Zip64Fields take_zip64_fields(CentralEntry& e, const unsigned char* field, uint16_t length) {
    e.zip64_fields = 0;
    Zip64Block block(field, length);
    if (!block.present()) return Zip64Fields::TAKEN;
    uint64_t disk = e.disk_start;
    block.take(e.uncompressed_size == HEADER_FIELD_IN_ZIP64, e.uncompressed_size, ZIP64_EXTRA_SIZE_BYTES,
               ZIP64_UNCOMPRESSED_SIZE, e.zip64_fields);
    block.take(e.compressed_size == HEADER_FIELD_IN_ZIP64, e.compressed_size, ZIP64_EXTRA_SIZE_BYTES,
               ZIP64_COMPRESSED_SIZE, e.zip64_fields);
    block.take(e.local_offset == HEADER_FIELD_IN_ZIP64, e.local_offset, ZIP64_EXTRA_OFFSET_BYTES, ZIP64_LOCAL_OFFSET,
               e.zip64_fields);
    block.take(e.disk_start == DISK_FIELD_IN_ZIP64, disk, ZIP64_EXTRA_DISK_BYTES, ZIP64_DISK_START, e.zip64_fields);
    e.disk_start = static_cast<uint32_t>(disk);
    return block.cut_short() ? Zip64Fields::CUT_SHORT : Zip64Fields::TAKEN;
}

Zip64Fields take_zip64_fields(LocalHeader& l, const unsigned char* field, uint16_t length) {
    l.zip64_fields = 0;
    Zip64Block block(field, length);
    l.has_zip64_block = block.present();
    if (!block.present()) return Zip64Fields::TAKEN;
    const bool sizes = l.uncompressed_size == HEADER_FIELD_IN_ZIP64 || l.compressed_size == HEADER_FIELD_IN_ZIP64;
    block.take(sizes, l.uncompressed_size, ZIP64_EXTRA_SIZE_BYTES, ZIP64_UNCOMPRESSED_SIZE, l.zip64_fields);
    block.take(sizes, l.compressed_size, ZIP64_EXTRA_SIZE_BYTES, ZIP64_COMPRESSED_SIZE, l.zip64_fields);
    return block.cut_short() ? Zip64Fields::CUT_SHORT : Zip64Fields::TAKEN;
}

bool is_volume_label_entry(const CentralEntry& e) {
    unsigned host = e.made_by_host;
    bool label_host = host == HOST_FAT || host == HOST_ATARI || host == HOST_HPFS || host == HOST_NTFS;
    return label_host && (e.external_attributes & DOS_ATTRIBUTE_VOLUME_LABEL) != 0;
}

// The host number a member is handled by: the stored one, HOST_UNKNOWN
// for any the format does not name.
static uint16_t entry_host(const CentralEntry& e) {
    return static_cast<uint16_t>(e.made_by_host >= HOST_UNKNOWN ? int{HOST_UNKNOWN} : e.made_by_host);
}

int ArchiveReader::load_central_entry() {
    int rc = decode_central_header();
    if (rc != RC_OK) return rc;
    CentralEntry& c = central_entry;
    const uint16_t host = entry_host(c);
    // Hosts whose file systems keep names in one case only.
    bool single_case = host == HOST_FAT || host == HOST_VMS || host == HOST_VM_CMS || host == HOST_ATARI ||
                       host == HOST_CPM || host == HOST_TOPS20;
    c.name_flags = 0;
    if (options.lowercase_names && single_case) c.name_flags |= MEMBER_LOWERCASE_NAME;
    if (is_volume_label_entry(c)) c.name_flags = MEMBER_VOLUME_LABEL;
    return RC_OK;
}

void MemberInfo::take_entry_facts(const CentralEntry& e) {
    host = entry_host(e);
    made_by_host = e.made_by_host;
    general_flags = e.flags;
    flags = e.name_flags;
}

int ArchiveReader::load_local_header() {
    unsigned char h[LOCAL_HEADER_BYTES] = {};
    if (!read_fixed_part(*this, h)) return RC_EOF;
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
    l.zip64_fields = 0;
    l.has_zip64_block = false;
    archive_input.member_remaining = remaining_count(l.compressed_size);
    archive_input.member_size = l.uncompressed_size;
    stop_member_decryption(archive_input);
    return RC_OK;
}

void ArchiveReader::take_central_values(const MemberInfo& m) {
    LocalHeader& l = local_header;
    l.crc = m.crc;
    l.compressed_size = m.compressed_size;
    l.uncompressed_size = m.uncompressed_size;
    l.method = m.method;
    archive_input.member_remaining = remaining_count(l.compressed_size);
    archive_input.member_size = l.uncompressed_size;
}

int64_t ArchiveReader::member_end_position() {
    const int64_t data_start = input_file_position();
    // A wild size ends the member at the largest position there is.
    const int64_t size = remaining_count(local_header.compressed_size);
    const int64_t end = size < INT64_MAX - data_start ? data_start + size : INT64_MAX;
    if ((local_header.flags & FLAG_DATA_DESCRIPTOR) == 0) return end;
    // A descriptor is counted only where one is: its signature followed by
    // the member's CRC, or, as some writers leave the signature out, the
    // member's CRC right after the data.  A member whose flag announces a
    // descriptor that was never written ends with its data.  The input then
    // goes back to where it stood (no file access when both lie in the
    // loaded block).
    const int fields = local_header.has_zip64_block ? DESCRIPTOR_ZIP64_FIELD_BYTES : DESCRIPTOR_FIELD_BYTES;
    unsigned char start[SIGNATURE_BYTES + 4];
    int64_t descriptor = 0;
    if (position_input(end) == RC_OK && read_whole(start, sizeof start)) {
        if (std::memcmp(start, signatures.descriptor, SIGNATURE_BYTES) == 0 &&
            get_le32(start + SIGNATURE_BYTES + DESCRIPTOR_CRC) == local_header.crc)
            descriptor = SIGNATURE_BYTES + fields;
        else if (get_le32(start + DESCRIPTOR_CRC) == local_header.crc)
            descriptor = fields;
    }
    (void)position_input(data_start);
    return end < INT64_MAX - descriptor ? end + descriptor : INT64_MAX;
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
