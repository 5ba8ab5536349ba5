// tralex.cpp -- the stream extractor: writes the first member of a ZIP
// archive, or the members of a gzip file, to standard output.
//
// The input is the file named on the command line or standard input, read
// once, front to back, in buffer loads; nothing is ever sought, so pipes
// work, and nothing is held beyond the input buffer and the 32 KB window,
// so inputs of any size stream through in constant memory.
//
// The two formats, as far as they are read here (all values little-endian):
//
//   ZIP: a local file header, "PK\3\4" and 26 bytes -- versions (2),
//   general purpose flags (2: bit 0 encrypted, bit 3 CRC and sizes follow
//   the data), method (2: 0 stored, 8 deflated, 12 bzip2, 14 LZMA, 95 XZ,
//   93 or 20 Zstandard, 99 AES), time (2), date (2), CRC-32 (4), compressed
//   size (4), uncompressed size (4), name length (2), extra length (2) --
//   then the name and the extra field, of which the Zip64 block (both 8-byte
//   sizes, where the header holds all ones) and the AES block (the method
//   inside, the key strength) are read and the rest skipped, then the data,
//   then with bit 3 a data descriptor (CRC-32, compressed size, uncompressed
//   size; the sizes of 8 bytes after a Zip64 block) whose CRC and
//   uncompressed size replace the header's.  Only the first member is read;
//   the four bytes after it tell whether another member follows.
//
//   The descriptor may or may not start with the signature "PK\7\8": the
//   format allows both, and writers differ.  When its first 4 bytes are not
//   the signature it is the 12 bytes of the fields alone.  When they are,
//   it is almost always the 16-byte form; but a descriptor without one whose
//   CRC happens to equal the signature reads the same, so the form whose
//   CRC and sizes agree with the data just decoded is taken, and the 16-byte
//   form when neither does (its values then report the error).  Either way
//   the input is read front to back: after a 12-byte descriptor read as 16,
//   the last 4 bytes are what follows the member.
//
//   gzip (RFC 1952): 0x1F 0x8B, CM (8: deflate), FLG, MTIME (4), XFL, OS,
//   then as FLG says an extra field (bit 2: XLEN and XLEN bytes), a name
//   (bit 3) and a comment (bit 4), each ended by a zero byte; then the
//   deflate data and an 8-byte trailer, CRC-32 and ISIZE (the length modulo
//   2^32).  FLG bit 1 is taken as the multi-part continuation flag of the
//   older gzip format and refused, so no header CRC is ever read; bit 5
//   marks encrypted data.
//
//   A gzip file is a sequence of such members (cat a.gz b.gz, gzip >>
//   log.gz, the blocks of bgzip), and its data are theirs one after the
//   other: each member is decoded in turn and checked against its own
//   trailer, and after each trailer the next two bytes tell whether another
//   member follows.  At the end of the input the run is done.  Any other
//   bytes there are not a member: they get a warning and the warning's exit
//   code, and the rest of the input is not read.
//
// Encryption.  An encrypted member's data begin with the 12-byte header of
// the traditional ZIP encryption; every byte after it, up to the end of the
// compressed data, is decrypted with the key stream and the keys advanced
// with the plain byte.  Bytes after the compressed data (trailer, data
// descriptor, next header) are plain.  The header's twelfth plain byte is a
// check that refuses 255 of 256 wrong passwords before any output:
//
//   - ZIP: the high byte of the CRC-32 of the local header, or, with bit 3,
//     the high byte of the modification time (the CRC was not known when
//     the header was written);
//   - gzip: the high byte (bits 24 to 31) of MTIME.  The CRC of a gzip
//     member is only in its trailer, after the data, so -- as for a ZIP
//     member with a data descriptor -- the check is made against the
//     modification time, the one field a streaming writer knows before it
//     compresses.  A password that passes the check by chance decodes to
//     data that fail the CRC check.  Each encrypted member of a gzip file
//     has its own header, checked with the one password: the keys it
//     starts are kept, the password itself is wiped once they are made.
//
// A header cut short by the end of the input counts the missing bytes as
// 0xFF, as dexar does, and so almost always reads as a wrong password.
//
// The decoders.  Deflate data (and a ZIP member's Deflate64 data, method 9,
// the same decoder in its other format) go through the shared inflate
// (codecs.h) with StreamIo (stream_io.h) as its byte source and output: the
// input buffer is offered to inflate's fast path directly when the data are
// plain;
// encrypted data are taken a byte at a time, decrypted as they are taken,
// so that inflate can never have the bytes behind the compressed data
// decrypted by mistake.
// Inflate takes no byte beyond the one holding the last bit of the data, so
// the trailer is read right after it returns.  The methods of the libraries
// and AES read through StreamMemberIo instead, bounded by the compressed
// size where the header gives it; without one (a data descriptor) their own
// streams end them, as deflate's does, and libbz2, liblzma and libzstd take
// no byte past their stream's end either.  An AES member's authentication
// code follows its data and is checked before the descriptor is read.  Stored data are copied from
// the input buffer into the window in runs (decrypted in place there) and
// written whenever the window is full; when the input ends early the copy
// stops there, and the CRC check (or the trailer read) reports it.
//
// Output leaves in blocks of at most 32768 bytes, each passed once through
// the run's CRC (CrcAccumulator, with the constant table).  A write into a pipe
// whose reader has gone away (EPIPE; SIGPIPE is ignored) is not an error:
// the run goes on to its checks, counting the bytes as written.  Any other
// failed write ends the run with "out of space on stdout": the failure is
// noted, the decoder is then given no more input so that it stops through
// its own failure path (releasing its code tables), and the run ends there.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "codecs/codecs.h"
#include "crypt/crypt.h"
#include "format/format.h"
#include "platform/services.h"
#include "run/run.h"
#include "stream/stream.h"
#include "stream/stream_io.h"

void StreamInput::reset() {
    if (fd > 0) ::close(fd);
    fd = -1;
    position = 0;
    count = 0;
    loaded = 0;
    ended = false;
    decrypted_end = 0;
}

void StreamState::release_password() {
    ::release_password(password, password_bytes);
    password = nullptr;
    password_bytes = 0;
}

namespace {

constexpr const char* VERSION_TEXT = "3.83 of 28 August 1994";
constexpr const char* PASSWORD_PROMPT = "Enter password: ";
constexpr const char* OUT_OF_MEMORY = "out of memory";
constexpr const char* ZIP_ENDED_EARLY = "zip file ended prematurely";

// The first two bytes of the input tell the formats apart: "PK" or the
// gzip ID.  The headers are then read into buffers laid out as the whole
// record, behind these two bytes, so that the offsets of format.h apply.
constexpr uint32_t MAGIC_BYTES = 2;

// Whether four bytes are the signature with the given second half.
bool is_signature(const unsigned char* p, uint16_t tail) {
    return get_le16(p) == SIGNATURE_PK && get_le16(p + 2) == tail;
}

// ---- output ----

// Writes to standard output.  A failure other than a broken pipe is noted
// and ends the run once the decoder has stopped (see check_output).
void write_output(StreamRun& r, const unsigned char* bytes, uint32_t count) {
    StreamState& s = r.state;
    while (count != 0 && !s.output_broken && !s.output_failed) {
        ssize_t put = ::write(1, bytes, count);
        if (put > 0) {
            bytes += put;
            count -= static_cast<uint32_t>(put);
        } else if (put < 0 && errno == EINTR) {
            continue;
        } else if (put < 0 && errno == EPIPE) {
            s.output_broken = true;
        } else {
            s.output_failed = true;
        }
    }
}

void check_output(StreamRun& r) {
    if (r.state.output_failed) stream_fail(TRALEX_OUTPUT_FAILED, "out of space on stdout");
}

// ---- the steps of a run ----

void show_usage() {
    std::fprintf(stderr, "Tralex (filter Dexar), version %s\n", VERSION_TEXT);
    std::fprintf(stderr, "usage: ... | tralex%s | ...\n", " [-password]");
    std::fprintf(stderr, "       ... | tralex%s > outfile\n", " [-password]");
    std::fprintf(stderr, "       tralex%s infile.zip > outfile\n", " [-password]");
    std::fprintf(stderr, "       tralex%s infile.gz > outfile\n", " [-password]");
    std::fprintf(stderr, "Extracts to stdout the gzip file or first zip entry of stdin or the given file.\n");
}

// Takes the password argument: a copy is kept and the argument itself is
// wiped, so that the password does not stay readable in the process's
// command line for other users of the machine.
void take_password_argument(StreamRun& r, char* argument) {
    const size_t length = std::strlen(argument);
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy == nullptr) stream_fail(TRALEX_NO_MEMORY, OUT_OF_MEMORY);
    std::memcpy(copy, argument, length + 1);
    wipe_password(argument, length);
    r.state.password = copy;
    r.state.password_bytes = length + 1;
}

bool descriptor_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

void open_streams(StreamRun& r, const char* input_name) {
    // Standard output is looked at first, so that a closed descriptor 1
    // cannot be taken by the input file and written to.
    const bool output_usable = descriptor_open(1);
    if (input_name != nullptr) {
        r.input.fd = ::open(input_name, O_RDONLY | O_CLOEXEC);
        if (r.input.fd < 0) stream_fail(TRALEX_CANNOT_OPEN, "cannot find input file");
    } else {
        if (!descriptor_open(0)) stream_fail(TRALEX_CANNOT_OPEN, "cannot find stdin");
        r.input.fd = 0;
    }
    if (!output_usable) stream_fail(TRALEX_CANNOT_OPEN, "cannot write to stdout");
}

// The blocks of the local extra field that tralex reads: the Zip64 block
// (in a local header both 8-byte sizes, uncompressed first, whenever the
// header holds all ones in either) and the AES block.  Every other block is
// skipped, as the whole field once was.
constexpr uint16_t ZIP64_LOCAL_SIZES = 16;
constexpr uint16_t EXTRA_BLOCK_READ_MAX = 32;

void read_extra_block(StreamRun& r, uint16_t id, const unsigned char* data, uint16_t size) {
    StreamState& s = r.state;
    const bool sizes_deferred = s.zip_compressed_size == END_SIZE_IN_ZIP64 ||
                                s.zip_uncompressed_size == END_SIZE_IN_ZIP64;
    if (id == EXTRA_ID_ZIP64 && sizes_deferred && size >= ZIP64_LOCAL_SIZES) {
        s.zip64 = true;
        s.zip_uncompressed_size = get_le64(data);
        s.zip_compressed_size = get_le64(data + 8);
    } else if (id == EXTRA_ID_AES && size >= AES_BLOCK_BYTES - EXTRA_BLOCK_HEADER_BYTES) {
        const unsigned char* block = data - EXTRA_BLOCK_HEADER_BYTES;
        s.aes_version = get_le16(block + AES_BLOCK_VERSION);
        s.aes_strength = block[AES_BLOCK_STRENGTH];
        s.aes_member = (s.aes_version == AES_VERSION_AE1 || s.aes_version == AES_VERSION_AE2) &&
                       get_le16(block + AES_BLOCK_VENDOR) == AES_VENDOR_AE && s.aes_strength >= 1 &&
                       s.aes_strength <= 3;
        if (s.aes_member) s.data_method = get_le16(block + AES_BLOCK_METHOD);
    }
}

void read_local_extra(StreamRun& r, uint32_t left) {
    unsigned char block[EXTRA_BLOCK_HEADER_BYTES + EXTRA_BLOCK_READ_MAX];
    while (left >= EXTRA_BLOCK_HEADER_BYTES) {
        if (stream_read(r.input, block, EXTRA_BLOCK_HEADER_BYTES) < EXTRA_BLOCK_HEADER_BYTES) return;
        left -= EXTRA_BLOCK_HEADER_BYTES;
        const uint16_t id = get_le16(block + EXTRA_BLOCK_ID);
        uint32_t size = get_le16(block + EXTRA_BLOCK_DATA_SIZE);
        if (size > left) size = left;   // a block cut off by the field's end
        left -= size;
        if ((id == EXTRA_ID_ZIP64 || id == EXTRA_ID_AES) && size <= EXTRA_BLOCK_READ_MAX) {
            const uint16_t got = static_cast<uint16_t>(stream_read(r.input, block + EXTRA_BLOCK_HEADER_BYTES, size));
            read_extra_block(r, id, block + EXTRA_BLOCK_HEADER_BYTES, got);
        } else {
            stream_skip(r.input, size);
        }
    }
    stream_skip(r.input, left);
}

// The methods tralex decodes: stored, deflated, and those of the libraries.
bool stream_decodes(uint16_t method) {
    LibraryMethod library;
    return method == METHOD_STORED || method == METHOD_DEFLATED || method == METHOD_DEFLATE64 ||
           zip_library_method(method, library);
}

void read_zip_header(StreamRun& r) {
    StreamState& s = r.state;
    unsigned char h[LOCAL_HEADER_BYTES] = {};
    constexpr uint32_t rest = LOCAL_HEADER_BYTES - MAGIC_BYTES;
    if (stream_read(r.input, h + MAGIC_BYTES, rest) < rest || get_le16(h + MAGIC_BYTES) != SIGNATURE_LOCAL_TAIL)
        stream_fail(TRALEX_BAD_INPUT, "invalid zip file");
    s.zip_flags = get_le16(h + LOCAL_FLAGS);
    s.zip_method = get_le16(h + LOCAL_METHOD);
    s.zip_mod_time = get_le16(h + LOCAL_MOD_TIME);
    s.zip_crc = get_le32(h + LOCAL_CRC);
    s.zip_compressed_size = get_le32(h + LOCAL_COMPRESSED_SIZE);
    s.zip_uncompressed_size = get_le32(h + LOCAL_UNCOMPRESSED_SIZE);
    s.data_method = s.zip_method;
    LibraryMethod library;
    const bool known = s.zip_method == METHOD_AES || stream_decodes(s.zip_method);
    if (!known) stream_fail(TRALEX_BAD_INPUT, "first entry not deflated or stored--can't tralex");
    stream_skip(r.input, get_le16(h + LOCAL_NAME_LENGTH));
    read_local_extra(r, get_le16(h + LOCAL_EXTRA_LENGTH));
    if (s.zip_method == METHOD_AES && !(s.aes_member && stream_decodes(s.data_method)))
        stream_fail(TRALEX_BAD_INPUT, "first entry not deflated or stored--can't tralex");
    s.encrypted = (s.zip_flags & FLAG_ENCRYPTED) != 0 || s.aes_member;
    // A library's stream ends itself, all but LZMA without its end marker,
    // which its size ends: with a data descriptor that size comes too late.
    const bool size_known = !(s.zip_flags & FLAG_DATA_DESCRIPTOR);
    if (s.data_method == METHOD_LZMA && !(s.zip_flags & FLAG_LZMA_END_MARKER) && !size_known)
        stream_fail(TRALEX_BAD_INPUT, "first entry's size in a data descriptor--can't tralex");
    (void)zip_library_method(s.data_method, library);
    // The data a library or AES reads are bounded where the header gives
    // their size: the compressed size, less the AES salt, verifier and code.
    const bool through_member_io = s.aes_member || zip_library_method(s.data_method, library);
    s.bounded = through_member_io && size_known;
    if (s.bounded) {
        const uint64_t overhead = s.aes_member ? aes_overhead_bytes(s.aes_strength) : 0;
        s.data_left = s.zip_compressed_size > overhead ? s.zip_compressed_size - overhead : 0;
    }
}

void read_gzip_header(StreamRun& r) {
    StreamState& s = r.state;
    unsigned char h[GZIP_HEADER_BYTES] = {};
    constexpr uint32_t rest = GZIP_HEADER_BYTES - MAGIC_BYTES;
    if (stream_read(r.input, h + MAGIC_BYTES, rest) < rest) stream_fail(TRALEX_BAD_INPUT, "invalid gzip file");
    s.gzip_flags = h[GZIP_FLAGS];
    s.gzip_mtime = get_le32(h + GZIP_MTIME);
    if (h[GZIP_METHOD] != GZIP_METHOD_DEFLATE) stream_fail(TRALEX_BAD_INPUT, "gzip file not deflated");
    if (s.gzip_flags & GZIP_FLAG_MULTIPART) stream_fail(TRALEX_BAD_INPUT, "cannot handle multi-part gzip files");
    if (s.gzip_flags & GZIP_FLAG_EXTRA) {
        unsigned char xlen[2] = {0, 0};   // what the input no longer has counts as 0
        stream_read(r.input, xlen, 2);
        stream_skip(r.input, get_le16(xlen));
    }
    if (s.gzip_flags & GZIP_FLAG_NAME) stream_skip_to_zero(r.input);
    if (s.gzip_flags & GZIP_FLAG_COMMENT) stream_skip_to_zero(r.input);
    s.encrypted = (s.gzip_flags & GZIP_FLAG_ENCRYPTED) != 0;
}

// The password from the command line, else a line read from the terminal.
const char* obtain_stream_password(StreamRun& r) {
    StreamState& s = r.state;
    if (s.password != nullptr) return s.password;
    s.password = static_cast<char*>(std::calloc(PASSWORD_BUFFER_BYTES, 1));
    if (s.password == nullptr) stream_fail(TRALEX_NO_MEMORY, OUT_OF_MEMORY);
    s.password_bytes = PASSWORD_BUFFER_BYTES;
    if (read_password_line(PASSWORD_PROMPT, s.password, PASSWORD_BUFFER_BYTES) == nullptr)
        stream_fail(TRALEX_NO_MEMORY, "no tty to prompt for password");
    return s.password;
}

// An AES member: the salt and the verifier, then the password's keys.
void check_aes_password(StreamRun& r, const char* password) {
    StreamState& s = r.state;
    unsigned char header[AES_HEADER_MAX];
    const uint32_t count = aes_salt_bytes(s.aes_strength) + AES_VERIFIER_BYTES;
    for (uint32_t i = 0; i < count; ++i) {
        int byte = stream_byte(r.input);
        header[i] = static_cast<unsigned char>(byte < 0 ? 0xFF : byte);
    }
    if (!AesDecryption::available()) {
        wipe_password(s.password, s.password_bytes);
        stream_fail(TRALEX_BAD_INPUT, "first entry is AES encrypted and libcrypto cannot be loaded--can't tralex");
    }
    const bool fits = s.aes->start(password, s.aes_strength, header);
    wipe_password(s.password, s.password_bytes);
    if (!fits) stream_fail(TRALEX_BAD_INPUT, "incorrect password for first entry");
    r.input.decrypted_end = r.input.position;
}

// The keys of the password, which is obtained for the first encrypted
// member and wiped once they are made: only the keys are needed from then
// on.
const CipherKeys& stream_password_keys(StreamRun& r) {
    StreamState& s = r.state;
    if (!s.password_taken) {
        start_keys(s.password_keys, obtain_stream_password(r));
        s.password_taken = true;
        wipe_password(s.password, s.password_bytes);
    }
    return s.password_keys;
}

// Reads the encryption header and checks the password against it; the keys
// are then ready for the data.
void check_stream_password(StreamRun& r) {
    StreamState& s = r.state;
    if (s.aes_member) {
        check_aes_password(r, obtain_stream_password(r));
        return;
    }
    const CipherKeys& keys = stream_password_keys(r);
    unsigned char header[ENCRYPTION_HEADER_BYTES];
    for (unsigned char& b : header) {
        int byte = stream_byte(r.input);
        b = static_cast<unsigned char>(byte < 0 ? 0xFF : byte);
    }
    const uint8_t expected = s.zip ? password_check_value((s.zip_flags & FLAG_DATA_DESCRIPTOR) != 0,
                                                          s.zip_mod_time, s.zip_crc)
                                   : static_cast<uint8_t>(s.gzip_mtime >> 24);
    if (header_check_byte(s.keys, keys, header) != expected) stream_fail(TRALEX_BAD_INPUT, "incorrect password for first entry");
}

// Ends the run when inflate failed, with its message and exit code.
void end_on_inflate_failure(InflateResult result) {
    switch (result) {
    case InflateResult::Ok: return;
    case InflateResult::OutOfMemory: stream_fail(TRALEX_NO_MEMORY, OUT_OF_MEMORY);
    case InflateResult::BadData:
    case InflateResult::ReservedOrOversubscribed: break;
    }
    stream_fail(TRALEX_BAD_DATA, "invalid compressed data--format violated");
}

void inflate_member(StreamRun& r) {
    StreamState& s = r.state;
    const InflateFormat format =
        s.zip && s.data_method == METHOD_DEFLATE64 ? InflateFormat::Deflate64 : InflateFormat::Deflate;
    StreamIo plain(r);
    StreamMemberIo aes(r);
    const InflateResult result =
        s.aes_member ? inflate_selected(r.decoding, aes, format) : inflate_selected(r.decoding, plain, format);
    release_fixed_tables(r.decoding.inflate_state);
    check_output(r);
    end_on_inflate_failure(result);
}

// A member of a method decoded by its library.  A stream that declares a
// dictionary or window beyond what the decoders take is refused before any
// output, with the size it asks for.
void decode_library_member(StreamRun& r, LibraryMethod method) {
    StreamState& s = r.state;
    LibraryHeader header;
    StreamMemberIo io(r);
    read_library_header(io, method, header);
    if (header.window > LIBRARY_WINDOW_MAX) {
        constexpr uint64_t MIB = uint64_t{1} << 20;
        char message[120];
        std::snprintf(message, sizeof message, "first entry needs %llu MiB dictionary (can do %llu MiB)--can't tralex",
                      static_cast<unsigned long long>((header.window + MIB - 1) / MIB),
                      static_cast<unsigned long long>(LIBRARY_WINDOW_MAX / MIB));
        stream_fail(TRALEX_BAD_INPUT, message);
    }
    const LibraryStreamFacts facts{s.zip_uncompressed_size, (s.zip_flags & FLAG_LZMA_END_MARKER) != 0};
    const LibraryResult result = decode_with_library(r.decoding, io, method, header, facts);
    check_output(r);
    switch (result) {
    case LibraryResult::Ok: return;
    case LibraryResult::OutOfMemory: stream_fail(TRALEX_NO_MEMORY, OUT_OF_MEMORY);
    case LibraryResult::BadData: break;
    }
    stream_fail(TRALEX_BAD_DATA, "invalid compressed data--format violated");
}

// An AES member's authentication code, right after its data (whatever of
// them the decoder left is decrypted first, for the code covers them all).
void check_authentication_code(StreamRun& r) {
    StreamState& s = r.state;
    StreamMemberIo io(r);
    while (s.bounded && s.data_left > 0) {
        uint32_t count;
        (void)io.input_span(count);
        if (count > 0) io.input_consume(count);
        else if (io.next_byte() < 0) break;
    }
    unsigned char stored[AES_AUTHENTICATION_BYTES] = {};
    unsigned char computed[AES_AUTHENTICATION_BYTES];
    const bool whole = stream_read(r.input, stored, AES_AUTHENTICATION_BYTES) == AES_AUTHENTICATION_BYTES;
    s.aes->authentication_code(computed);
    s.aes->finish();
    s.aes = nullptr;
    if (!whole) stream_fail(TRALEX_BAD_INPUT, ZIP_ENDED_EARLY);
    if (std::memcmp(stored, computed, sizeof stored) != 0)
        stream_fail(TRALEX_BAD_DATA, "invalid compressed data--authentication code error");
}

void copy_stored_member(StreamRun& r) {
    StreamState& s = r.state;
    StreamInput& in = r.input;
    const uint64_t header_bytes =
        s.aes_member ? aes_overhead_bytes(s.aes_strength) : s.encrypted ? ENCRYPTION_HEADER_BYTES : 0;
    if (s.zip_compressed_size - s.zip_uncompressed_size != header_bytes) {
        // The sizes are printed as the 32-bit signed values a long held
        // (and a size of Zip64 as its whole value).
        const bool zip64 = s.zip64;
        const auto shown = [zip64](uint64_t size) {
            return zip64 ? static_cast<long long>(size) : static_cast<long long>(static_cast<int32_t>(size));
        };
        std::fprintf(stderr, "len %lld, siz %lld\n", shown(s.zip_uncompressed_size), shown(s.zip_compressed_size));
        stream_fail(TRALEX_BAD_DATA, "invalid compressed data--length mismatch");
    }
    unsigned char* const window = r.decoding.output_window.bytes;
    uint64_t left = s.zip_uncompressed_size;
    while (left != 0 && !s.output_failed && stream_fill(r.input)) {
        uint64_t run = in.count - in.position;
        if (run > left) run = left;
        if (run > OUTPUT_WINDOW_SIZE - s.window_fill) run = OUTPUT_WINDOW_SIZE - s.window_fill;
        unsigned char* to = window + s.window_fill;
        std::memcpy(to, in.buffer + in.position, run);
        in.position += static_cast<uint32_t>(run);
        if (s.aes_member) s.aes->decrypt(to, run);
        else if (s.encrypted) decrypt_bytes(s.keys, to, static_cast<uint32_t>(run));
        s.window_fill += static_cast<uint32_t>(run);
        left -= run;
        if (s.bounded) s.data_left -= run;
        if (s.window_fill == OUTPUT_WINDOW_SIZE) {
            stream_flush(r, window, OUTPUT_WINDOW_SIZE);
            s.window_fill = 0;
        }
    }
}

// What a data descriptor says about the member.
struct DescriptorFields {
    uint32_t crc;
    uint64_t compressed_size, uncompressed_size;
};

// The fields of a descriptor: the CRC and two sizes of 4 bytes, or of 8
// bytes after a local header with a Zip64 block.
uint32_t descriptor_field_bytes(StreamRun& r) { return r.state.zip64 ? 4 + 8 + 8 : DESCRIPTOR_FIELD_BYTES; }

DescriptorFields descriptor_fields(StreamRun& r, const unsigned char* p) {
    if (r.state.zip64) return {get_le32(p + DESCRIPTOR_CRC), get_le64(p + 4), get_le64(p + 12)};
    return {get_le32(p + DESCRIPTOR_CRC), get_le32(p + DESCRIPTOR_COMPRESSED_SIZE),
            get_le32(p + DESCRIPTOR_UNCOMPRESSED_SIZE)};
}

// Whether a descriptor's values are those of the data: their CRC, the
// bytes written and the bytes of member data read (both modulo 2^32 in a
// descriptor of 4-byte sizes).
bool descriptor_agrees(StreamRun& r, const DescriptorFields& d, uint32_t crc, uint64_t data_bytes) {
    const uint64_t mask = r.state.zip64 ? UINT64_MAX : UINT32_MAX;
    return d.crc == crc && d.uncompressed_size == (r.state.output_total & mask) &&
           d.compressed_size == (data_bytes & mask);
}

// Reads the data descriptor, in whichever of its two forms it has (see the
// header comment); crc is that of the data written.
DescriptorFields read_descriptor(StreamRun& r, uint32_t crc) {
    StreamState& s = r.state;
    const uint64_t data_bytes = r.input.consumed() - s.data_start;
    const uint32_t field_bytes = descriptor_field_bytes(r);
    unsigned char d[SIGNATURE_BYTES + 4 + 8 + 8];
    if (stream_read(r.input, d, field_bytes) < field_bytes) stream_fail(TRALEX_BAD_INPUT, ZIP_ENDED_EARLY);
    const DescriptorFields bare = descriptor_fields(r, d);
    if (!is_signature(d, SIGNATURE_DESCRIPTOR_TAIL)) return bare;
    const uint32_t rest = stream_read(r.input, d + field_bytes, SIGNATURE_BYTES);
    const DescriptorFields signed_form = descriptor_fields(r, d + SIGNATURE_BYTES);
    if (rest == SIGNATURE_BYTES && descriptor_agrees(r, signed_form, crc, data_bytes)) return signed_form;
    if (descriptor_agrees(r, bare, crc, data_bytes)) {
        std::memcpy(s.after_descriptor, d + field_bytes, rest);
        s.after_descriptor_count = rest;
        return bare;
    }
    if (rest < SIGNATURE_BYTES) stream_fail(TRALEX_BAD_INPUT, ZIP_ENDED_EARLY);
    return signed_form;
}

// The CRC and length the output must have: from the trailer, the data
// descriptor or the local header.  crc is that of the data written.  A
// gzip length is the output's modulo 2^32, the others its whole length.
void read_expected(StreamRun& r, uint32_t crc, uint32_t* expected_crc, uint64_t* length) {
    StreamState& s = r.state;
    if (!s.zip) {
        unsigned char t[GZIP_TRAILER_BYTES];
        if (stream_read(r.input, t, GZIP_TRAILER_BYTES) < GZIP_TRAILER_BYTES)
            stream_fail(TRALEX_BAD_INPUT, "gzip file ended prematurely");
        *expected_crc = get_le32(t + GZIP_TRAILER_CRC);
        *length = get_le32(t + GZIP_TRAILER_SIZE);
    } else if (s.zip_flags & FLAG_DATA_DESCRIPTOR) {
        const DescriptorFields d = read_descriptor(r, crc);
        *expected_crc = d.crc;
        *length = d.uncompressed_size;
    } else {
        *expected_crc = s.zip_crc;
        *length = s.zip_uncompressed_size;
    }
}

void warn_if_more_entries(StreamRun& r) {
    StreamState& s = r.state;
    unsigned char next[SIGNATURE_BYTES];
    std::memcpy(next, s.after_descriptor, s.after_descriptor_count);
    const uint32_t have = s.after_descriptor_count + stream_read(r.input, next + s.after_descriptor_count,
                                                                  SIGNATURE_BYTES - s.after_descriptor_count);
    if (have == SIGNATURE_BYTES && is_signature(next, SIGNATURE_LOCAL_TAIL))
        std::fprintf(stderr, "tralex warning: zip file has more than one entry--rest ignored\n");
}

// Decodes the data of the member whose header has just been read, writes
// them and checks them against the trailer, the data descriptor or the local
// header.
void decode_and_check_member(StreamRun& r) {
    StreamState& s = r.state;
    s.data_start = r.input.consumed();
    AesDecryption aes;
    if (s.aes_member) s.aes = &aes;
    if (s.encrypted) check_stream_password(r);

    s.window_fill = 0;
    s.output_total = 0;
    r.crc.reset();
    LibraryMethod library;
    if (!s.zip || s.data_method == METHOD_DEFLATED || s.data_method == METHOD_DEFLATE64)
        inflate_member(r);
    else if (zip_library_method(s.data_method, library))
        decode_library_member(r, library);
    else
        copy_stored_member(r);
    if (s.window_fill != 0) stream_flush(r, r.decoding.output_window.bytes, s.window_fill);
    check_output(r);
    if (s.aes_member) check_authentication_code(r);

    const uint32_t crc = r.crc.finished();
    uint32_t expected_crc;
    uint64_t expected_length;
    read_expected(r, crc, &expected_crc, &expected_length);
    // An AE-2 member carries no CRC; the authentication code stands for it.
    const bool has_crc = !s.aes_member || s.aes_version == AES_VERSION_AE1;
    if (has_crc && crc != expected_crc) stream_fail(TRALEX_BAD_DATA, "invalid compressed data--crc error");
    // Lengths of 4 bytes count modulo 2^32.
    const uint64_t written = s.zip && s.zip64 ? s.output_total : s.output_total & UINT32_MAX;
    if (written != expected_length) stream_fail(TRALEX_BAD_DATA, "invalid compressed data--length error");
}

// What follows a gzip member's trailer.
enum class AfterGzipMember { END_OF_INPUT, NEXT_MEMBER, TRAILING_GARBAGE };

// Reads the two bytes after a gzip member: the end of the input, the ID of
// the next member's header (whose other bytes read_gzip_header takes), or
// anything else, which is warned about; the input is read no further.
AfterGzipMember after_gzip_member(StreamRun& r) {
    unsigned char id[MAGIC_BYTES];
    const uint32_t got = stream_read(r.input, id, MAGIC_BYTES);
    if (got == 0) return AfterGzipMember::END_OF_INPUT;
    if (got == MAGIC_BYTES && get_le16(id) == GZIP_ID) return AfterGzipMember::NEXT_MEMBER;
    std::fprintf(stderr, "tralex warning: gzip file has trailing garbage--rest ignored\n");
    return AfterGzipMember::TRAILING_GARBAGE;
}

int tralex_program(StreamRun& r, int argc, char** argv) {
    StreamState& s = r.state;
    crc32_use_constant_table();

    int next = 1;
    if (argc > 1 && argv[1][0] == '-') take_password_argument(r, argv[next++] + 1);
    const char* input_name = next < argc ? argv[next] : nullptr;
    if (input_name == nullptr && services().input_is_terminal()) {
        show_usage();
        end_program(TRALEX_BAD_INPUT);
    }
    open_streams(r, input_name);

    const int first = stream_byte(r.input);
    const int second = stream_byte(r.input);
    const int magic = (first < 0 || second < 0) ? -1 : first | second << 8;
    if (magic == SIGNATURE_PK) {
        s.zip = true;
        read_zip_header(r);
        decode_and_check_member(r);
        warn_if_more_entries(r);
        return TRALEX_OK;
    }
    if (magic != GZIP_ID) stream_fail(TRALEX_BAD_INPUT, "input not a zip or gzip file");
    AfterGzipMember after;
    do {
        read_gzip_header(r);
        decode_and_check_member(r);
        after = after_gzip_member(r);
    } while (after == AfterGzipMember::NEXT_MEMBER);
    return after == AfterGzipMember::TRAILING_GARBAGE ? TRALEX_WARNING : TRALEX_OK;
}

// Every signal that ends the program (ending_signals): the terminal gets
// its echo back, then the program ends by that signal, so that a pipeline
// sees it fail.
//
// What the handler reaches: only the terminal's settings from before a
// password read, which the console keeps for exactly this (the one record
// of the services layer that console_restore_on_signal reads, async-signal-
// safely).  tralex makes no file -- it writes to standard output only -- so
// there is no temporary file to remove, and nothing of the run (its input,
// its state, its decoders) is touched: the handler needs no way to the run.
extern "C" void on_stream_signal(int signal_number) {
    console_restore_on_signal();
    end_by_signal(signal_number);
}

void report_stream_error(const char* message) { std::fprintf(stderr, "tralex error: %s\n", message); }

}  // namespace

bool stream_fill(StreamInput& in) {
    if (in.position < in.count) return true;
    if (in.ended) return false;
    ssize_t got;
    do {
        got = ::read(in.fd, in.buffer, STREAM_INPUT_BYTES);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        in.ended = true;
        return false;
    }
    in.position = 0;
    in.count = static_cast<uint32_t>(got);
    in.loaded += in.count;
    in.decrypted_end = 0;
    return true;
}

uint32_t stream_read(StreamInput& in, unsigned char* destination, uint32_t n) {
    uint32_t done = 0;
    while (done < n && stream_fill(in)) {
        uint32_t run = in.count - in.position;
        if (run > n - done) run = n - done;
        std::memcpy(destination + done, in.buffer + in.position, run);
        in.position += run;
        done += run;
    }
    return done;
}

void stream_skip(StreamInput& in, uint32_t n) {
    while (n-- != 0 && stream_byte(in) >= 0) {
    }
}

void stream_skip_to_zero(StreamInput& in) {
    int byte;
    do {
        byte = stream_byte(in);
    } while (byte > 0);
}

[[noreturn]] void stream_fail(int code, const char* message) {
    report_stream_error(message);
    end_program(code);
}

void stream_flush(StreamRun& r, const unsigned char* bytes, uint32_t count) {
    r.crc.take(bytes, count);
    write_output(r, bytes, count);
    r.state.output_total += count;
}

int run_tralex(StreamRun& run, int argc, char** argv) {
    if (!prepare_program_end()) {
        report_stream_error(OUT_OF_MEMORY);
        return TRALEX_NO_MEMORY;
    }
    int status;
    try {
        status = tralex_program(run, argc, argv);
    } catch (const ProgramEnd& end) {
        status = end.status;
    } catch (const std::bad_alloc&) {
        // An allocation of the services layer (none in tralex's own code).
        report_stream_error(OUT_OF_MEMORY);
        status = TRALEX_NO_MEMORY;
    }
    std::fflush(stderr);
    if (run.input.fd > 0) ::close(run.input.fd);
    run.input.fd = -1;
    run.state.release_password();
    return status;
}

int run_tralex(int argc, char** argv) {
    HeapBlock<StreamRun> run;
    if (!run.obtain(1, true)) {
        report_stream_error(OUT_OF_MEMORY);
        return TRALEX_NO_MEMORY;
    }
    run.get()->input.fd = -1;
    return run_tralex(*run.get(), argc, argv);
}

void install_stream_signal_handlers() {
    install_ending_signal_handler(on_stream_signal);
    std::signal(SIGPIPE, SIG_IGN);
}
