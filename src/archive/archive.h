// archive.h -- reading the archive: buffered input with the offset
// correction, the decoding of the ZIP records and the location of the
// central directory.  The layouts of the records are in format/format.h.
//
// The input is seen in 2048-byte blocks.  A positioning inside the block
// last loaded costs no file access; a positioning anywhere else reads the
// block that holds it, 2048 bytes at a multiple of 2048.  The extraction
// pass goes back and forth between the central directory and the local
// headers and relies on that.  Reading on from where the input stands
// (records, member data) takes the following blocks in turn.
//
// Underneath, a regular file is read ahead in larger pieces: reading on
// loads up to INPUT_READ_AHEAD bytes at once into the same buffer, right
// after the blocks already there, so that a member's data reach the
// decoders and the stored copy in long contiguous spans and the file is
// read with few system calls.  What the blocks hold, where a positioning
// costs a read and which bytes each member gets are the same as with one
// block at a time (archive_input.cpp tells how).  Anything that is not a
// regular file is read one block at a time.
//
// Archive-relative offsets get the offset correction (bytes found in front
// of the archive) added before they become file positions.
//
// Positions in the file are 64-bit: a classic archive may reach 4 GiB, and
// it may sit behind gigabytes of other data.  The records hold offsets and
// sizes in 32 bits, and the sums formed from them (offset + size, offset +
// correction, the correction itself) are taken modulo 2^32, as the format
// counts; archive_position says which position such a 32-bit value names.
// An archive with zip64 end records counts in 64 bits: its counts, the
// size and the offset of its directory come from the zip64 record, and its
// sums are exact.  So do a member's sizes and offset that its headers hold
// as all ones: their values are in the Zip64 block of the extra field, and
// an offset from there is added to the correction exactly, in any archive.
#pragma once

#include <cstdint>

#include "charset/charset.h"
#include "crypt/crypt.h"
#include "format/format.h"
#include "platform/services.h"
#include "run/run.h"

constexpr int INPUT_BUFFER_SIZE = 2048;   // one block
constexpr int INPUT_OVERLAP = 3;          // end-record search looks 3 bytes past a block
// The most a regular file is read ahead in one load, a multiple of the
// block size.
constexpr int INPUT_READ_AHEAD = 128 * 1024;
// The input buffer the program allocates: the read-ahead, the overlap area
// and a spare byte.  A smaller buffer (down to one block and the overlap)
// still works and reads ahead as far as it holds.
constexpr int INPUT_BUFFER_ALLOCATION = INPUT_READ_AHEAD + INPUT_OVERLAP + 1;
constexpr int NAME_BUFFER_SIZE = 261;  // 260 characters and a NUL

// read_field modes.  FIELD_SHOW shows the current member's file comment;
// FIELD_SHOW_ARCHIVE the archive comment, which no member's facts describe.
enum : int { FIELD_SKIP = 0, FIELD_SHOW = 1, FIELD_NAME = 2, FIELD_EXTRA = 3, FIELD_SHOW_ARCHIVE = 4 };

// buffer_start of an input buffer that holds no block of the file: after a
// positioning that read nothing, so that the next one reads again instead
// of taking what the buffer still holds from before.
constexpr int64_t NO_BLOCK = -1;

// The open archive and its input buffer.
//
// The buffer holds consecutive bytes of the file from buffer_start on: one
// block after a positioning, up to the read-ahead after reading on.  The
// read pointer and count are the view that next_byte, input_span and
// read_block take from: position is the next byte, available the bytes from
// there to the end of what the buffer holds -- or, while an encrypted
// member is decrypted, to the end of the current block only, because a
// block's share of the member is decrypted when the view enters it (see
// archive_input.cpp).  Code that loads one block at buffer[0] itself (the
// end-record search) sets buffer_start, position and available, leaves the
// file standing right after what it read (file_position), and needs
// nothing else.
//
// The file is read by position (pread): where the file "stands" is
// file_position, the place the next read of what follows the data held
// begins, which each load and positioning moves.  No reader moves the
// file's own offset, so readers of one file never disturb each other.  A
// file without positions (a pipe) is only read on from where it is, and no
// positioning finds anything in it.
struct ArchiveInput {
    int handle = -1;             // -1 when no archive is open
    bool regular_file;           // read ahead; anything else a block at a time
    bool has_positions;          // read by position; a pipe is only read on, where it stands
    int64_t length;              // file length
    int64_t offset_correction;   // bytes in front of the archive (negative: missing)
    HeapBlock<unsigned char> buffer;   // INPUT_BUFFER_ALLOCATION bytes, for the reader's life
    unsigned char* position;     // next byte to take
    int32_t available;           // bytes of the view from position on
    int64_t buffer_start;        // file position of buffer[0], or NO_BLOCK
    // Where the last load or positioning left the read pointer: until a byte
    // is taken, the current block is the one that holds position, after that
    // the one that holds the byte taken last.
    unsigned char* anchor;
    // End of the file data in the buffer, which the view stops short of
    // while decrypting.
    unsigned char* held_end;
    int32_t read_ahead;          // bytes one load may bring: a multiple of the block size
    int32_t last_load;           // bytes the last load brought (records read ahead doubling)
    int64_t file_position;       // where the next read of what follows begins
    // Compressed bytes next_byte may still deliver: a size of up to 64
    // bits (a Zip64 member's below 2^63), with room below 0 for the bytes
    // asked for past the end.
    int64_t member_remaining;
    uint64_t member_size;        // uncompressed size of the member being decoded
    // The current member is encrypted and its password has been accepted:
    // the view decrypts the member's share of each block it enters, in
    // place.  Set by start_member_decryption, cleared by each local header.
    bool decrypting;
    // While decrypting: the AES member's decryption, or null for the
    // traditional cipher, whose keys (the member's, owned by the caller of
    // start_member_decryption) are then keys.
    AesDecryption* aes = nullptr;
    CipherKeys* keys = nullptr;
};

// Which fields of a header a Zip64 block gave, for those of them that held
// all ones (bits of zip64_fields).
enum : uint8_t {
    ZIP64_UNCOMPRESSED_SIZE = 0x01,
    ZIP64_COMPRESSED_SIZE = 0x02,
    ZIP64_LOCAL_OFFSET = 0x04,
    ZIP64_DISK_START = 0x08,
};

// What the name in a reader's name buffer was stored by and how it is
// read: the host byte and general-purpose flags of the entry it came from,
// which its character set follows from (see member_origin), and the
// entry's name_flags (MEMBER_LOWERCASE_NAME, MEMBER_VOLUME_LABEL).
struct NameFacts {
    uint8_t made_by_host;
    uint16_t general_flags;
    uint16_t name_flags;
};

// The decoded central file header.  Sizes, the offset and the disk are the
// fields as stored, widened; where a field holds all ones and the extra
// field has a Zip64 block, the block's value once the extra field has been
// read (take_zip64_fields).
struct CentralEntry {
    uint8_t made_by_version, made_by_host, needed_version, needed_host;
    uint16_t flags, method, mod_time, mod_date;
    uint32_t crc;
    uint64_t compressed_size, uncompressed_size;
    uint16_t name_length, extra_length, comment_length, internal_attributes;
    uint32_t disk_start;
    uint32_t external_attributes;
    uint64_t local_offset;
    uint8_t zip64_fields;   // ZIP64_... bits
    // How the entry's name is read: the MEMBER_LOWERCASE_NAME bit where -L
    // lowers the names of its host (and the walk keeps no stored case),
    // MEMBER_VOLUME_LABEL for a volume label.
    uint16_t name_flags;

    [[nodiscard]] NameFacts name_facts() const { return {made_by_host, flags, name_flags}; }
};

struct LocalHeader {
    uint8_t needed_version, needed_host;
    uint16_t flags, method, mod_time, mod_date;
    uint32_t crc;
    uint64_t compressed_size, uncompressed_size;
    uint16_t name_length, extra_length;
    uint8_t zip64_fields;   // ZIP64_... bits: the sizes a Zip64 block gave
    bool has_zip64_block;   // the extra field has a Zip64 block (8-byte descriptor sizes)
};

// How the Zip64 block of an extra field went with the header just decoded.
enum class Zip64Fields {
    TAKEN,       // every field that holds all ones has its value (or none does)
    CUT_SHORT,   // the block is shorter than the fields it must hold
};
// The values of the central entry's all-ones fields from the Zip64 block
// of its extra field (length bytes, all held).  Without a Zip64 block the
// fields keep the values as stored, as in an archive of the classic format.
[[nodiscard]] Zip64Fields take_zip64_fields(CentralEntry& e, const unsigned char* field, uint16_t length);
// The same for the local header: both sizes when either holds all ones.
[[nodiscard]] Zip64Fields take_zip64_fields(LocalHeader& l, const unsigned char* field, uint16_t length);
// The data of the first block with id in an extra field (length bytes),
// its data size in size; nullptr when there is none, or when a block runs
// past the end of the field before it is found.
[[nodiscard]] const unsigned char* find_extra_block(const unsigned char* field, uint16_t length, uint16_t id,
                                                    uint16_t& size);

// The zip64 end records as found: the locator right before the classic end
// record, and the zip64 end record it leads to, which ends where the
// locator begins.
struct Zip64EndRecord {
    int64_t position;            // file position of the record's signature
    uint64_t locator_offset;     // the record's offset as the locator gives it
    uint32_t locator_disk;       // the disk the locator puts the record on
    uint32_t total_disks;        // of the archive, as the locator counts them
    uint64_t record_size;        // the size field: bytes after the first 12
    uint8_t made_by_version, made_by_host, needed_version, needed_host;
    uint32_t this_disk, directory_disk;
    uint64_t entries_this_disk, entries_total, directory_size, directory_offset;
};

// Fields of the classic end record the zip64 record stands for (bits of
// EndRecord::from_zip64 for those that held their all-ones value, of
// EndRecord::overruled_by_zip64 for those that held another value).
enum : uint8_t {
    ZIP64_GAVE_ENTRIES_THIS_DISK = 0x01,
    ZIP64_GAVE_ENTRIES_TOTAL = 0x02,
    ZIP64_GAVE_DIRECTORY_SIZE = 0x04,
    ZIP64_GAVE_DIRECTORY_OFFSET = 0x08,
    ZIP64_GAVE_THIS_DISK = 0x10,
    ZIP64_GAVE_DIRECTORY_DISK = 0x20,
};

struct EndRecord {
    // The disks, counts, size and offset the archive is read by: the
    // classic record's fields, 16 and 32 bits wide, or where zip64 end
    // records are there, the zip64 record's.
    uint32_t this_disk, directory_disk;
    uint64_t entries_this_disk, entries_total;
    uint64_t directory_size, directory_offset;
    uint16_t comment_length;
    int64_t end_record_position;     // file position of the signature
    // directory_offset + directory_size, and the zip64 records, which
    // stand between the directory and the classic record
    int64_t expected_end_position;
    bool has_zip64;                  // the zip64 end records are in force
    uint8_t from_zip64;              // ZIP64_GAVE_... bits: all ones in the classic field
    uint8_t overruled_by_zip64;      // ZIP64_GAVE_... bits: another value there
    Zip64EndRecord zip64;            // valid when has_zip64
};

// ---- extra-field blocks (extra_fields.cpp) ----

// The data of the first block of an extra field with the ID, and their
// size; null when there is none whole in the field's length bytes.
[[nodiscard]] const unsigned char* find_extra_block(const unsigned char* field, uint32_t length, uint16_t id,
                                                    uint16_t& size);

// The AES block (0x9901) of a member of method 99, as far as it is one
// that can be read: AE-1 or AE-2 from the vendor "AE", with a key strength
// of 1 to 3.
struct AesField {
    uint16_t version;    // AES_VERSION_AE1 or AES_VERSION_AE2
    uint8_t strength;    // 1, 2, 3: keys of 128, 192, 256 bits
    uint16_t method;     // the method inside the encryption
};
// True when the extra field holds a readable AES block, in aes.
[[nodiscard]] bool read_aes_field(const unsigned char* field, uint32_t length, AesField& aes);
// The method a member's data are compressed with: the one inside the
// encryption for an AES member whose extra field tells it, else the
// method field itself.
[[nodiscard]] uint16_t actual_method(uint16_t method, const unsigned char* field, uint32_t length);

// MemberInfo flag bits.
enum : uint16_t {
    MEMBER_ENCRYPTED = 0x01,
    MEMBER_HAS_DATA_DESCRIPTOR = 0x02,
    MEMBER_TEXT_ATTRIBUTE = 0x04,
    MEMBER_CONVERT_TEXT = 0x08,
    MEMBER_LOWERCASE_NAME = 0x10,
    MEMBER_VOLUME_LABEL = 0x20,
    MEMBER_ZIP64_OFFSET = 0x40,   // the local offset came from a Zip64 block
    MEMBER_AES = 0x80,            // AES encrypted (method 99): see the aes field
};

// ---- the times a member records (member_times.cpp) ----

// The modification times of the blocks of an extra field that record one
// in UTC: the extended timestamp (ID 0x5455) and the NTFS block (ID 0x000a,
// its tag 1).
struct RecordedTimes {
    bool has_timestamp;
    int64_t timestamp;        // seconds since 1970-01-01 00:00:00 UTC
    bool has_ntfs;
    int64_t ntfs_seconds;     // the same, and the 100 ns steps beyond
    uint32_t ntfs_nanoseconds;
};
[[nodiscard]] RecordedTimes recorded_times(const unsigned char* field, uint16_t length);
// The modification time in the data (size bytes) of an extended-timestamp
// block, when it holds one.
[[nodiscard]] bool timestamp_block_time(const unsigned char* data, uint16_t size, int64_t& seconds);
// The modification time of an NTFS block's tag 1, when it holds one (and
// it is not 0, which stands for none).
[[nodiscard]] bool ntfs_block_time(const unsigned char* data, uint16_t size, int64_t& seconds,
                                   uint32_t& nanoseconds);
// The one time a member's file is given, and -u and -f compare with: the
// extended timestamp's (local, else central), the NTFS block's (likewise),
// else the local header's DOS date and time -- the central header's where
// the local date is 0.
[[nodiscard]] FileTime member_file_time(const RecordedTimes& local, const RecordedTimes& central,
                                        uint16_t local_date, uint16_t local_time, uint16_t central_date,
                                        uint16_t central_time);

// The central directory's values of a member, which it is decoded by.
struct MemberInfo {
    uint64_t local_offset;
    uint64_t compressed_size;
    uint32_t crc;
    uint64_t uncompressed_size;
    uint16_t method;
    // The times of the central entry, and the member's time once its local
    // header has been read (member_file_time).
    RecordedTimes central_times;
    uint16_t central_date, central_time;
    FileTime time;
    uint16_t host;
    uint16_t attributes;
    uint16_t unix_mode;           // a Unix host's mode (upper half of the external attributes), else 0
    uint16_t flags;
    // What the member's name and comment are written in (see member_origin):
    // the central entry's host byte as stored, not limited to 14, and its
    // general-purpose flags.
    uint8_t made_by_host;
    uint16_t general_flags;
    // An AES member's block (0x9901) of its central entry.
    AesField aes;

    // Starts the member's facts from its central entry: the host, the
    // facts of its name, and no flag but the name's; the rest is set
    // field by field as the entry is read on.
    void take_entry_facts(const CentralEntry& e);
    // The facts its name is read by, for the name of its local header.
    [[nodiscard]] NameFacts name_facts() const {
        const auto name_flags = static_cast<uint16_t>(flags & (MEMBER_LOWERCASE_NAME | MEMBER_VOLUME_LABEL));
        return {made_by_host, general_flags, name_flags};
    }
};


// ---- the member's name at the edges (member_names.cpp) ----
//
// The name stays in name_buffer as it is stored; charset/ converts it where
// it is printed, prompted or handed to the file system (national_name in
// charset/charset.h), from the facts of the current member: its host and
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
//
// The stored name alone says whether the member is a directory (it ends in
// "/") or a file: a Unicode path that says otherwise would make a file of a
// directory entry, or drop a file's data for a directory, so it does not
// stand, and the member's readers warn of it (warn_ignored_unicode_path).
struct UnicodeName {
    char text[PATH_BYTES];   // "" when none stands for the member
    uint32_t name_crc;       // CRC-32 of the stored name read last, as read
    bool name_whole;         // that name was read whole
    bool type_differs;       // a Unicode path was not taken: it and the name differ in type

    void reset();
};

// Record signatures, assembled at run time from their two halves (see
// format.h), so that the program file need not hold them whole.  Each
// reader builds its own.
struct Signatures {
    unsigned char local[4], central[4], end[4], zip64_end[4], zip64_locator[4], descriptor[4];
    void build();
};

// The advice printed after several errors about the archive's layout.
inline constexpr char BINARY_MODE_ADVICE[] =
    "  (please check that you have transferred or created the zipfile in the\n"
    "  appropriate BINARY mode and that you have compiled dexar properly)\n";
void print_binary_mode_advice();

// ---- the reader ----

// Which program reads the archive: the extractor (dexar) or the detail
// listing (Lorvane), whose messages about the end record and an empty or
// multi-part archive differ.  The reader is told; it does not ask.
enum class Personality { EXTRACTOR, DETAIL_LISTING };

enum class ArchiveOpen { OPENED, CANNOT_OPEN };
// Where the input stands, to come back to after a detour (the extraction
// pass leaves the central directory for the members of a block).
struct InputMark {
    int64_t block_start;   // the current block, or NO_BLOCK
    int32_t offset;        // of the read pointer in the block
};
// The signature in front of a record: four bytes read and compared.
enum class SignatureRead { MATCHES, DIFFERS, ARCHIVE_ENDS };

// One reader of an archive: the file open, its end record with the offset
// correction, the input buffer with its view, and the records of the
// member being read -- its central entry and local header, its name with
// the facts it is read by, extra field and Unicode path, and, while the
// extraction pass decodes a member, the member's own facts (MemberInfo).  Every
// read is by position (pread), so two readers of one file share nothing,
// not even a file offset; a reader is used by one thread at a time.  The
// caller names the file and the personality, and the options are what
// the command line said.
struct ArchiveReader {
    ArchiveReader(const Options& run_options, Personality run_personality)
        : options(run_options), personality(run_personality) {
        signatures.build();
    }
    ~ArchiveReader() { close(); }
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    const Options& options;
    const Personality personality;
    const char* archive_name = nullptr;   // the archive open, as its messages name it
    Signatures signatures;
    ArchiveInput archive_input{};
    EndRecord end_record{};
    // The central entry decoded last, which the directory's cursor returns.
    CentralEntry central_entry{};
    LocalHeader local_header{};
    // While the extraction pass decodes a member: the central directory's
    // values it is decoded by, which the pass puts here.  Nothing in the
    // reader fills it.
    MemberInfo member{};
    // The current member's name, as stored (at most 260 bytes), the facts
    // it was read by (read_name), and its extra field (read by read_field,
    // or empty).
    char name_buffer[NAME_BUFFER_SIZE] = {};
    NameFacts name_facts{};
    HeapBlock<unsigned char> extra_field;
    UnicodeName unicode_name{};

    uint16_t extra_field_length() const { return static_cast<uint16_t>(extra_field.count()); }

    // ---- the file ----

    // Obtains the input buffer of count bytes (INPUT_BUFFER_ALLOCATION for
    // the program; a smaller one still works): false when the heap has no
    // room for it.
    [[nodiscard]] bool obtain_buffer(size_t count);
    // Opens name, a file of length bytes, for reading from its start; when
    // it cannot be opened, the message has been printed.  The name is the
    // caller's, and must stay valid while the archive is open.
    [[nodiscard]] ArchiveOpen open(const char* name, int64_t length);
    // Closes the file; the buffer stays for the next archive.
    void close();
    // Whether this reader and other have the same file open (its device and
    // inode): a second reader opened by name reads the archive the first
    // one reads, not a file that has taken its name since.
    [[nodiscard]] bool same_file_as(const ArchiveReader& other) const;

    // The file position that a 32-bit archive offset, or a sum of such
    // values taken modulo 2^32, stands for.  The values name positions in a
    // window of 2^32 that ends at the larger of 2^31 and the file's length.
    // For a file shorter than 2 GiB that is the signed reading of the
    // value: a sum that runs past 2^31 - 1 wraps below 0 and is a seek
    // before the beginning, as in 32-bit arithmetic.  For a larger file the
    // window moves up, so that every position of the file is reached and
    // what lies past its end still wraps below 0.  In an archive with zip64
    // end records the window stops at 4 GiB: a 32-bit field there holds
    // only values below 2^32 (a larger one goes to a zip64 field), whatever
    // lies behind them.
    [[nodiscard]] int64_t archive_position(uint32_t value) const;
    // The file position of an archive-relative offset: offset plus the
    // offset correction, modulo 2^32 like every sum of archive offsets; in
    // an archive with zip64 end records, or for an offset that a Zip64
    // block gave (zip64_offset), the exact sum.  Below 0 it is before the
    // beginning of the file.  The one rule for the local headers.
    [[nodiscard]] int64_t corrected_position(uint64_t offset, bool zip64_offset) const;
    // The file position of the central directory by the same rule, for its
    // offset of 32 bits or, from a zip64 record, 64.
    [[nodiscard]] int64_t directory_position() const;

    // ---- positioning and reading ----

    [[nodiscard]] int seek_archive(int32_t offset);
    // Positioning at a file position that offsets and the correction gave:
    // RC_OK; RC_BADERR, with the message, when it lies before the start of
    // the file; RC_EOF when nothing can be read there.
    [[nodiscard]] int seek_position(int64_t file_position);
    // Positioning at a file position (the correction already applied):
    // RC_OK, or RC_EOF when nothing can be read there.
    [[nodiscard]] int position_input(int64_t file_position);
    [[nodiscard]] InputMark mark_input() const;
    // The file position of the next byte the input takes.
    [[nodiscard]] int64_t input_file_position() const;
    // Reads the marked block again and puts the read pointer back; the view
    // runs to the end of what the block holds.  When the block cannot be
    // read the input holds no block, and the next read finds the end.
    void return_to_mark(const InputMark& mark);
    // Copies count bytes; returns the number copied, fewer at the end of
    // the file, 0 after a read error.
    [[nodiscard]] uint16_t read_block(unsigned char* destination, uint16_t count);
    // A record is read whole or not at all: true when all count bytes were
    // copied.  A record cut short by the end of the file is a failed read.
    [[nodiscard]] bool read_whole(unsigned char* destination, uint16_t count);
    [[nodiscard]] SignatureRead read_signature(const unsigned char (&expected)[SIGNATURE_BYTES]);
    // The error of an archive position that falls before the start of the
    // file, with the advice.
    void print_seek_before_start() const;

    // ---- the member's data ----

    // Next byte of the current member's compressed data, or -1 at its end.
    // The remaining count is decremented on every call, so it goes below 0
    // once the data are exhausted (by the number of bytes asked for past
    // the end) and the next header is never consumed.  The count is of 64
    // bits, so a size of 2^31 and more is no end, and counting past the end
    // never wraps.
    int next_byte() {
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
    // decrypted for an encrypted member); the decoders' fast paths use
    // these.  From a regular file a span reaches as far as the read-ahead,
    // across blocks, but never past the member's compressed size.
    const unsigned char* input_span(uint32_t& count) const {
        int64_t n = archive_input.available;
        if (archive_input.member_remaining < n) n = archive_input.member_remaining;
        count = n > 0 ? static_cast<uint32_t>(n) : 0;
        return archive_input.position;
    }
    void input_consume(uint32_t k) {
        archive_input.position += k;
        archive_input.available -= static_cast<int32_t>(k);
        archive_input.member_remaining -= k;
    }
    // next_byte's slow path: the view is used up, so the member's next
    // bytes are taken into it (the next block in the buffer, or a load from
    // the file); returns the first of them, or -1.  Where the file ends
    // first, the member's data end there: the remaining count goes to -1,
    // and next_byte gives -1 from then on without a refill.
    [[nodiscard]] int refill_input();
    // When input_span offers nothing: takes the member's next bytes into
    // the view as next_byte would, without taking one.  False exactly where
    // next_byte would return -1, with the same effect on the remaining
    // count.
    [[nodiscard]] bool input_fetch();
    // The password of the current member has been accepted: the member's
    // bytes already in the current block are decrypted now, and from here
    // on the view decrypts the member's share of each block it enters --
    // with the traditional cipher's keys, or with aes.  Both stay the
    // caller's, and must live until the member's next local header is read.
    void start_member_decryption(CipherKeys& keys);
    void start_member_decryption(AesDecryption& aes);
    // The last count bytes of the member's data are a trailer of its own
    // (the authentication code of an AES member): the member's data end
    // before them, and they are neither decoded nor decrypted.  Data
    // shorter than that have nothing left to decode.
    void hold_back_trailer(uint32_t count);
    // After the decoding: takes in (and decrypts) whatever of the member's
    // data the decoder left, then reads the trailer held back, as stored,
    // into trailer.  False when the archive ends before the trailer is
    // whole.
    [[nodiscard]] bool read_member_trailer(unsigned char* trailer, uint32_t count);

    // ---- records and fields ----

    [[nodiscard]] int read_field(uint16_t length, int mode);
    // Reads a name field of length bytes into name_buffer (read_field's
    // FIELD_NAME), lowered or cut as facts say, which stay the facts of the
    // name from then on.
    [[nodiscard]] int read_name(uint16_t length, const NameFacts& facts) {
        name_facts = facts;
        return read_field(length, FIELD_NAME);
    }
    void release_extra_field() { extra_field.release(); }
    [[nodiscard]] int decode_central_header();
    [[nodiscard]] int load_central_entry();
    [[nodiscard]] int load_local_header();
    // The member is decoded by the central directory's values, which every
    // listing shows: its CRC, sizes and method stand in local_header for
    // the local ones (which a data descriptor leaves unset), and the
    // input's counts follow them.
    void take_central_values(const MemberInfo& m);
    // Where the current member's bytes end: after its data and, with flag
    // bit 3, its data descriptor where one is there (12 bytes, 20 when the
    // local header has a Zip64 block, 4 more with the signature some
    // writers put in front).  The input stands at the first byte of the
    // data, after the local header's name and extra field, and is left
    // there.
    [[nodiscard]] int64_t member_end_position();

    // ---- the central directory (central_directory.cpp) ----

    // Finds the end record by a backward search over the last
    // search_length bytes of the file and decodes it into end_record, with
    // the zip64 end records in front of it when they are there; RC_OK, or
    // the code of the failure (whose message has been printed).
    [[nodiscard]] int locate_end_record(int64_t search_length);
    // Shows the archive comment of the end record just located, as the
    // options ask: RC_OK, or RC_WARN when it is cut short.
    [[nodiscard]] int show_archive_comment();
    // Checks the end record against the file, sets the offset correction
    // and positions the input at the first central-directory entry.  True
    // when the entries are ready to be walked, with result raised by what
    // was compensated; false when the archive ends here, with result its
    // outcome.
    [[nodiscard]] bool position_at_central_directory(int& result);
    // Shows the end record's archive comment (the input stands at it):
    // RC_OK, or, when it is cut short, the caution and RC_WARN.
    [[nodiscard]] int show_zipfile_comment();
    // After the last entry the record that follows the central directory:
    // the zip64 end record in an archive that has one, else the classic end
    // record.
    [[nodiscard]] SignatureRead read_directory_end();

    // ---- the member's name at the edges (member_names.cpp) ----

    // Looks through an extra field for the Unicode path of the name just
    // read, filling unicode_name (-L lowers it as it lowers the stored
    // name).
    void take_unicode_path(const unsigned char* field, uint16_t length);
    // Makes the Unicode path of an earlier reading stand for the name just
    // read, when no block of its own stands and that reading was of a name
    // with the same CRC: the extraction pass keeps the central entry's for
    // the member's local header.
    void adopt_unicode_path(const UnicodeName& earlier);
    // The warning about a Unicode path not taken because it and the stored
    // name (name_buffer) differ in type; returns RC_WARN.
    [[nodiscard]] int warn_ignored_unicode_path() const;
    // The facts national_name converts name_buffer by, the Unicode path's
    // name included.
    [[nodiscard]] NameOrigin member_origin() const;
    // The console form of name_buffer; returns out.text.
    const char* console_member_name(NationalName& out) const;
    // The name that stands for the member -- the Unicode path's, or the
    // stored one -- which matching and name mapping work on, and the facts
    // any part of it is converted by.
    [[nodiscard]] const char* standing_name() const;
    [[nodiscard]] NameOrigin standing_origin() const;
    // The facts of the member's file comment: its host and flags (a Unicode
    // path names the member, not its comment).
    [[nodiscard]] NameOrigin comment_origin() const;
    // How -C folds case for the current member, and how -L lowers its name:
    // the national tables for names in the code page (or in a locale that
    // is not UTF-8), only "A" to "Z" for names in UTF-8.
    [[nodiscard]] int member_fold_case(int fold_case) const;
    // "%s:  bad extra field length (%s)\n" with the current member's name
    // and where ("central" or "local").
    void print_bad_extra_length(const char* where) const;
};

// True when the decoded central entry is a volume label: the label bit of
// the attributes on a host whose file systems have labels.
[[nodiscard]] bool is_volume_label_entry(const CentralEntry& e);
[[nodiscard]] int compare_prefix_nocase(const char* a, const char* b, int n);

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
    READ,          // the entry is read
    ARCHIVE_ENDS,  // the file ended before the signature or the fixed part
    NOT_CENTRAL,   // the four bytes are not a central file header's signature
};

// Whether names keep the case they are stored in, or are lowered as -L
// asks for names from hosts that store one case only.
enum class NameCase { AS_OPTIONS_SAY, AS_STORED };

class CentralCursor {
public:
    // A walk over the end record's entries, from where the reader's input
    // stands.
    CentralCursor(ArchiveReader& reader, NameCase names)
        : reader_(reader), left_(reader.end_record.entries_total), names_(names) {}

    bool more() const { return left_ > 0; }
    // Ends the walk: no further entry is read.
    void stop() { left_ = 0; }
    // Index of the entry started last, from 0 (the first before any).
    uint64_t index() const { return index_; }
    // The reader the walk reads with.
    ArchiveReader& reader() const { return reader_; }

    // Reads the next entry's signature and fixed part.  The entry read is
    // the central file header as decoded, with what it tells of the case
    // its name is read in (name_flags), and with the values its Zip64 block
    // gives once the extra field has been read; it stays valid, in the
    // reader, until the next entry is started.
    struct Started {
        EntryStart start;
        const CentralEntry* entry;   // READ: the entry read; otherwise null
    };
    [[nodiscard]] Started start_entry();
    // The pieces after the fixed part, each a read_field result.  The name
    // goes to the reader's name_buffer, read by the facts of the entry, the
    // extra field to its extra_field (a previous one is released, also when
    // this entry has none).
    [[nodiscard]] int read_name();
    // Passes over the name, for a walk that needs only the fixed part.
    [[nodiscard]] int skip_name();
    // Reads, or skips, the extra field of the entry whose name was read;
    // once it has been read or skipped, either answers RC_OK at once.  The
    // entry's all-ones fields take their values from its Zip64 block as it
    // is read (and it is read, not skipped, when they need them); a block
    // too short for them is RC_BADERR, with zip64_cut_short() true.
    [[nodiscard]] int read_extra();
    [[nodiscard]] int skip_extra();
    // A size, the offset or the disk of the entry holds all ones: its value
    // is in the extra field.
    [[nodiscard]] bool needs_zip64() const;
    [[nodiscard]] bool zip64_cut_short() const { return zip64_cut_short_; }
    // mode FIELD_SHOW or FIELD_SKIP.
    [[nodiscard]] int read_comment(int mode);

private:
    ArchiveReader& reader_;
    // The end record's count, 64-bit since a zip64 record may give it.
    uint64_t left_ = 0;
    uint64_t index_ = 0;
    bool started_ = false;
    bool extra_read_ = false;
    bool zip64_cut_short_ = false;
    NameCase names_ = NameCase::AS_OPTIONS_SAY;
};
// The messages of a walk that went wrong.  number is the one the caller
// counts entries by.
void print_no_central_signature(uint64_t number);
void print_no_end_signature();

// Which members a walk takes: every one when no member names were given;
// otherwise those that match an include pattern, tried in order, and then
// no exclude pattern.  For each pattern a flag tells whether it selected
// (or excluded) at least one member; the flags are kept only for a
// non-empty list the heap has room for, and without them that list's
// "not matched" cautions are not given.
class MemberSelector {
public:
    // The patterns of the argument lists; every member when match_all (no
    // member names were given); fold_case 1 folds case (-C), through the
    // run's case tables.
    MemberSelector(const ArgumentLists& lists, bool match_all, int fold_case, const CaseTables& tables);

    // Whether the reader's current member is taken, by its standing name.
    // A name in the country's code page is matched with each pattern in the
    // code page (a pattern holding a character it lacks matches no such
    // name; one that is no UTF-8 is taken as typed, in bytes of the code
    // page); any other name with the pattern as typed.
    [[nodiscard]] bool selects(const ArchiveReader& reader);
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
        int first_match(const char* name, bool in_code_page, int fold_case, const CaseTables& tables);
    };
    PatternList include_, exclude_;
    bool match_all_ = false;
    int fold_case_ = 0;
    const CaseTables& tables_;
};
