// format.h -- the facts of the ZIP and gzip formats: record layouts and the
// offsets of their fields, signatures, general-purpose flag bits, method
// numbers, host systems, attribute bits and extra-field IDs, and the gzip
// member header and trailer.
//
// A bottom floor of the tree: constants and two little-endian readers, no
// state, nothing of the project included.  The archive reader, the
// extraction engine, the listings, the decoders and tralex all name the
// format in these words, so that a field is found at one offset and a bit
// has one name wherever it is read.
//
// Values are little-endian.  Offsets count from the first byte of a record,
// its signature included, as the format's own description lays the records
// out.  A reader that has taken the signature already reads the rest into a
// buffer of the whole record's size, behind SIGNATURE_BYTES, so that the
// offsets below apply unchanged.
//
// The records as read here (version 2.0 of the format, the two end records
// of Zip64 that stand in front of the classic one, and the extra-field
// blocks of later versions that carry 64-bit sizes and true times):
//
//   local file header      signature, 26 bytes of fields, name, extra field,
//                          then the member's compressed data (with flag
//                          bit 3: then a data descriptor);
//   central file header    signature, 42 bytes of fields, name, extra field,
//                          file comment; one per member, after the data;
//   zip64 end of central   signature, 8-byte size of the rest, 44 bytes of
//     dir record           fields, extensible data; right after the central
//                          directory, when the archive needs 64-bit counts,
//                          sizes or offsets;
//   zip64 end of central   signature, 16 bytes of fields: where the record
//     dir locator          above is; right before the classic end record;
//   end of central dir     signature, 18 bytes of fields, archive comment;
//                          last in the file.
#pragma once

#include <cstdint>

// ---- reading the fields ----------------------------------------------------

inline uint16_t get_le16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t get_le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t get_le64(const unsigned char* p) {
    return static_cast<uint64_t>(get_le32(p)) | (static_cast<uint64_t>(get_le32(p + 4)) << 32);
}

// ---- signatures ------------------------------------------------------------
//
// Every record begins with "PK" (0x50 0x4B) and two bytes that tell which
// record it is.  They are given here as the two halves of the signature,
// each as the little-endian 16-bit value of its bytes, never as one 4-byte
// value: dexar assembles its signatures at run time (Signatures in
// archive/), so that its program file need not hold them whole -- a
// self-extracting stub made from it would otherwise look like an archive
// to the end-record search.

constexpr int SIGNATURE_BYTES = 4;
constexpr uint16_t SIGNATURE_PK = 0x4B50;               // "PK"
constexpr uint16_t SIGNATURE_LOCAL_TAIL = 0x0403;       // local file header: "PK\3\4"
constexpr uint16_t SIGNATURE_CENTRAL_TAIL = 0x0201;     // central file header: "PK\1\2"
constexpr uint16_t SIGNATURE_END_TAIL = 0x0605;         // end of central directory: "PK\5\6"
constexpr uint16_t SIGNATURE_DESCRIPTOR_TAIL = 0x0807;  // data descriptor: "PK\7\8"
constexpr uint16_t SIGNATURE_ZIP64_END_TAIL = 0x0606;      // zip64 end of central dir record: "PK\6\6"
constexpr uint16_t SIGNATURE_ZIP64_LOCATOR_TAIL = 0x0706;  // zip64 end of central dir locator: "PK\6\7"

// ---- local file header -----------------------------------------------------

constexpr int LOCAL_VERSION_NEEDED = 4;      // 1: version needed to extract, times 10
constexpr int LOCAL_HOST_NEEDED = 5;         // 1: its host system
constexpr int LOCAL_FLAGS = 6;               // 2: general-purpose flags
constexpr int LOCAL_METHOD = 8;              // 2: compression method
constexpr int LOCAL_MOD_TIME = 10;           // 2: MS-DOS time
constexpr int LOCAL_MOD_DATE = 12;           // 2: MS-DOS date
constexpr int LOCAL_CRC = 14;                // 4: CRC-32 of the uncompressed data
constexpr int LOCAL_COMPRESSED_SIZE = 18;    // 4
constexpr int LOCAL_UNCOMPRESSED_SIZE = 22;  // 4
constexpr int LOCAL_NAME_LENGTH = 26;        // 2
constexpr int LOCAL_EXTRA_LENGTH = 28;       // 2
constexpr int LOCAL_HEADER_BYTES = 30;       // then the name and the extra field

// ---- central file header ---------------------------------------------------

constexpr int CENTRAL_VERSION_MADE_BY = 4;      // 1: version of the writer, times 10
constexpr int CENTRAL_HOST_MADE_BY = 5;         // 1: host system of the writer
constexpr int CENTRAL_VERSION_NEEDED = 6;       // 1
constexpr int CENTRAL_HOST_NEEDED = 7;          // 1
constexpr int CENTRAL_FLAGS = 8;                // 2
constexpr int CENTRAL_METHOD = 10;              // 2
constexpr int CENTRAL_MOD_TIME = 12;            // 2
constexpr int CENTRAL_MOD_DATE = 14;            // 2
constexpr int CENTRAL_CRC = 16;                 // 4
constexpr int CENTRAL_COMPRESSED_SIZE = 20;     // 4
constexpr int CENTRAL_UNCOMPRESSED_SIZE = 24;   // 4
constexpr int CENTRAL_NAME_LENGTH = 28;         // 2
constexpr int CENTRAL_EXTRA_LENGTH = 30;        // 2
constexpr int CENTRAL_COMMENT_LENGTH = 32;      // 2
constexpr int CENTRAL_DISK_START = 34;          // 2: disk on which the member begins
constexpr int CENTRAL_INTERNAL_ATTRIBUTES = 36; // 2
constexpr int CENTRAL_EXTERNAL_ATTRIBUTES = 38; // 4: host attributes, MS-DOS ones in the low byte
constexpr int CENTRAL_LOCAL_OFFSET = 42;        // 4: offset of the local header
constexpr int CENTRAL_HEADER_BYTES = 46;        // then name, extra field, comment

// ---- end of central directory record ---------------------------------------

constexpr int END_THIS_DISK = 4;             // 2: number of this disk
constexpr int END_DIRECTORY_DISK = 6;        // 2: disk on which the directory starts
constexpr int END_ENTRIES_THIS_DISK = 8;     // 2
constexpr int END_ENTRIES_TOTAL = 10;        // 2
constexpr int END_DIRECTORY_SIZE = 12;       // 4: bytes of the central directory
constexpr int END_DIRECTORY_OFFSET = 16;     // 4: its offset from the start of the archive
constexpr int END_COMMENT_LENGTH = 20;       // 2
constexpr int END_RECORD_BYTES = 22;         // then the archive comment

// A count, size or offset too large for its field here is written as the
// field's all-ones value, and the zip64 end record holds the true one.
constexpr uint16_t END_COUNT_IN_ZIP64 = 0xFFFF;
constexpr uint32_t END_SIZE_IN_ZIP64 = 0xFFFFFFFF;

// ---- zip64 end of central directory record ---------------------------------
//
// The size field counts the bytes after itself: 44 for the fixed fields,
// more when extensible data follow them.

constexpr int ZIP64_END_SIZE = 4;                  // 8: bytes of the record after this field
constexpr int ZIP64_END_VERSION_MADE_BY = 12;      // 1
constexpr int ZIP64_END_HOST_MADE_BY = 13;         // 1
constexpr int ZIP64_END_VERSION_NEEDED = 14;       // 1
constexpr int ZIP64_END_HOST_NEEDED = 15;          // 1
constexpr int ZIP64_END_THIS_DISK = 16;            // 4
constexpr int ZIP64_END_DIRECTORY_DISK = 20;       // 4
constexpr int ZIP64_END_ENTRIES_THIS_DISK = 24;    // 8
constexpr int ZIP64_END_ENTRIES_TOTAL = 32;        // 8
constexpr int ZIP64_END_DIRECTORY_SIZE = 40;       // 8
constexpr int ZIP64_END_DIRECTORY_OFFSET = 48;     // 8
constexpr int ZIP64_END_RECORD_BYTES = 56;         // then the extensible data
constexpr int ZIP64_END_UNCOUNTED_BYTES = 12;      // signature and size field

// ---- zip64 end of central directory locator --------------------------------

constexpr int ZIP64_LOCATOR_RECORD_DISK = 4;       // 4: disk holding the zip64 end record
constexpr int ZIP64_LOCATOR_RECORD_OFFSET = 8;     // 8: its offset from the start of the archive
constexpr int ZIP64_LOCATOR_TOTAL_DISKS = 16;      // 4
constexpr int ZIP64_LOCATOR_BYTES = 20;

// ---- data descriptor -------------------------------------------------------
//
// After the data of a member with flag bit 3, optionally preceded by its
// signature (writers differ); offsets from the first field.

constexpr int DESCRIPTOR_CRC = 0;                // 4
constexpr int DESCRIPTOR_COMPRESSED_SIZE = 4;    // 4
constexpr int DESCRIPTOR_UNCOMPRESSED_SIZE = 8;  // 4
constexpr int DESCRIPTOR_FIELD_BYTES = 12;
// The descriptor of a member whose local header has a Zip64 block holds
// its sizes in 8 bytes each.
constexpr int DESCRIPTOR_ZIP64_COMPRESSED_SIZE = 4;    // 8
constexpr int DESCRIPTOR_ZIP64_UNCOMPRESSED_SIZE = 12; // 8
constexpr int DESCRIPTOR_ZIP64_FIELD_BYTES = 20;

// ---- general-purpose flags -------------------------------------------------

constexpr uint16_t FLAG_ENCRYPTED = 0x0001;            // bit 0: traditional encryption
constexpr uint16_t FLAG_IMPLODE_8K_WINDOW = 0x0002;    // bit 1, imploded: 8 KB window (else 4 KB)
constexpr uint16_t FLAG_IMPLODE_THREE_TREES = 0x0004;  // bit 2, imploded: literal tree too
constexpr uint16_t FLAG_DATA_DESCRIPTOR = 0x0008;      // bit 3: CRC and sizes follow the data
// Bit 1 of an LZMA member: the stream ends with its end marker (else its
// uncompressed size ends it).
constexpr uint16_t FLAG_LZMA_END_MARKER = 0x0002;
constexpr uint16_t FLAG_PATCHED_DATA = 0x0020;         // bit 5: patch data against an earlier file
constexpr uint16_t FLAG_STRONG_ENCRYPTION = 0x0040;    // bit 6: with bit 0, strong encryption
constexpr uint16_t FLAG_UTF8_NAME = 0x0800;            // bit 11: name and comment in UTF-8
// Bit 13: the central directory is encrypted, and the local headers hide
// their values (zeros in their place).
constexpr uint16_t FLAG_ENCRYPTED_DIRECTORY = 0x2000;

// Bits 1 and 2 of a deflated member: the compression option its writer
// used, 0 normal, 1 maximum, 2 fast, 3 super fast.
constexpr int DEFLATE_OPTION_SHIFT = 1;
constexpr uint16_t DEFLATE_OPTION_MASK = 3;
constexpr unsigned deflate_option(uint16_t flags) { return (flags >> DEFLATE_OPTION_SHIFT) & DEFLATE_OPTION_MASK; }

// ---- compression methods ---------------------------------------------------

constexpr uint16_t METHOD_STORED = 0;
constexpr uint16_t METHOD_SHRUNK = 1;      // LZW
constexpr uint16_t METHOD_REDUCED_1 = 2;   // reduced with compression factor 1
constexpr uint16_t METHOD_REDUCED_2 = 3;
constexpr uint16_t METHOD_REDUCED_3 = 4;
constexpr uint16_t METHOD_REDUCED_4 = 5;
constexpr uint16_t METHOD_IMPLODED = 6;
constexpr uint16_t METHOD_TOKENIZED = 7;   // named by the format, used by no known writer
constexpr uint16_t METHOD_DEFLATED = 8;
// The methods of later versions of the format.
constexpr uint16_t METHOD_DEFLATE64 = 9;   // "enhanced deflate": a 64 KiB window
constexpr uint16_t METHOD_BZIP2 = 12;
constexpr uint16_t METHOD_LZMA = 14;       // LZMA SDK header (version, properties) in front
constexpr uint16_t METHOD_ZSTD_OLD = 20;   // Zstandard, the number first given to it
constexpr uint16_t METHOD_ZSTD = 93;
constexpr uint16_t METHOD_XZ = 95;
constexpr uint16_t METHOD_PPMD = 98;
constexpr uint16_t METHOD_AES = 99;        // AES encrypted; the actual method is in the 0x9901 block
// The compression factor (1 to 4) of a reduced member.
constexpr int reduce_factor(uint16_t method) { return method - METHOD_REDUCED_1 + 1; }

// ---- host systems ----------------------------------------------------------
//
// The upper byte of the version-made-by and version-needed fields.  14 and
// above are kept as 14 (unknown).

enum : int {
    HOST_FAT = 0, HOST_AMIGA = 1, HOST_VMS = 2, HOST_UNIX = 3, HOST_VM_CMS = 4,
    HOST_ATARI = 5, HOST_HPFS = 6, HOST_MAC = 7, HOST_Z_SYSTEM = 8, HOST_CPM = 9,
    HOST_TOPS20 = 10, HOST_NTFS = 11, HOST_QDOS = 12, HOST_RISCOS = 13, HOST_UNKNOWN = 14,
};
// The host byte 14 as stored is VFAT (the long names of Windows 95 on FAT);
// the tables of hosts show it, and everything above, as unknown.
constexpr unsigned HOST_VFAT = 14;

// ---- attributes ------------------------------------------------------------

// Internal attributes, bit 0: the member is apparently text.
constexpr uint16_t INTERNAL_TEXT = 0x0001;

// The MS-DOS attribute byte, the low byte of the external attributes of
// every host whose file systems have them.
constexpr unsigned DOS_ATTRIBUTE_READ_ONLY = 0x01;
constexpr unsigned DOS_ATTRIBUTE_HIDDEN = 0x02;
constexpr unsigned DOS_ATTRIBUTE_SYSTEM = 0x04;
constexpr unsigned DOS_ATTRIBUTE_VOLUME_LABEL = 0x08;
constexpr unsigned DOS_ATTRIBUTE_DIRECTORY = 0x10;
constexpr unsigned DOS_ATTRIBUTE_ARCHIVE = 0x20;

// A Unix host keeps the file's mode (st_mode) in the upper half of the
// external attributes: the kind of file in its top four bits (the values
// of <sys/stat.h>), the permission bits below.
constexpr unsigned UNIX_MODE_KIND = 0170000;
constexpr unsigned UNIX_KIND_REGULAR = 0100000;
constexpr unsigned UNIX_KIND_DIRECTORY = 0040000;
constexpr unsigned UNIX_KIND_SYMBOLIC_LINK = 0120000;

// ---- extra field -----------------------------------------------------------
//
// A run of blocks, each a 2-byte ID, a 2-byte data size and that many bytes
// of data.

constexpr int EXTRA_BLOCK_ID = 0;
constexpr int EXTRA_BLOCK_DATA_SIZE = 2;
constexpr int EXTRA_BLOCK_HEADER_BYTES = 4;

constexpr uint16_t EXTRA_ID_ZIP64 = 0x0001;          // 64-bit sizes and offsets
constexpr uint16_t EXTRA_ID_OS2_EA = 0x0009;         // OS/2 extended attributes
constexpr uint16_t EXTRA_ID_UNICODE_PATH = 0x7075;   // the name in UTF-8 ("up")
constexpr uint16_t EXTRA_ID_AES = 0x9901;            // WinZip's AES encryption

// The AES block of a member of method 99, offsets from the start of the
// block: the version (1 AE-1, which keeps the CRC; 2 AE-2, whose CRC is 0),
// the vendor "AE", the key strength (1, 2, 3: 128, 192, 256 bits) and the
// method the data were compressed with before encryption.
constexpr int AES_BLOCK_VERSION = 4;    // 2
constexpr int AES_BLOCK_VENDOR = 6;     // 2: "AE"
constexpr int AES_BLOCK_STRENGTH = 8;   // 1
constexpr int AES_BLOCK_METHOD = 9;     // 2
constexpr int AES_BLOCK_BYTES = 11;
constexpr uint16_t AES_VERSION_AE1 = 1;
constexpr uint16_t AES_VERSION_AE2 = 2;
constexpr uint16_t AES_VENDOR_AE = 0x4541;   // "AE" as a little-endian value
// The data of an AES member: a salt of half the key's length, the 2-byte
// password verifier, the encrypted data, the 10-byte authentication code.
constexpr unsigned aes_key_bytes(unsigned strength) { return 8 + 8 * strength; }
constexpr unsigned aes_salt_bytes(unsigned strength) { return 4 + 4 * strength; }
constexpr int AES_VERIFIER_BYTES = 2;
constexpr int AES_AUTHENTICATION_BYTES = 10;
constexpr unsigned aes_overhead_bytes(unsigned strength) {
    return aes_salt_bytes(strength) + AES_VERIFIER_BYTES + AES_AUTHENTICATION_BYTES;
}

// The Zip64 block (ID 0x0001) holds the 64-bit values of the header fields
// that hold their all-ones value (0xFFFFFFFF, the disk number 0xFFFF), in
// this order, each only when its field needs it: the uncompressed size (8),
// the compressed size (8), the offset of the local header (8) and the disk
// on which the member starts (4).  In a local header the block holds both
// sizes when either field holds all ones.
constexpr uint32_t HEADER_FIELD_IN_ZIP64 = 0xFFFFFFFF;
constexpr uint16_t DISK_FIELD_IN_ZIP64 = 0xFFFF;
constexpr int ZIP64_EXTRA_SIZE_BYTES = 8;
constexpr int ZIP64_EXTRA_OFFSET_BYTES = 8;
constexpr int ZIP64_EXTRA_DISK_BYTES = 4;

// The extended-timestamp block (ID 0x5455, "UT"): a flags byte (bit 0: the
// modification time follows), then the times the flags announce, each the
// 4-byte count of seconds since 1970-01-01 00:00:00 UTC, signed; the
// modification time first.  A central header's block carries at most the
// modification time, whatever its flags say of the others.
constexpr uint16_t EXTRA_ID_EXTENDED_TIMESTAMP = 0x5455;
constexpr int TIMESTAMP_FLAGS = 4;          // 1
constexpr int TIMESTAMP_MODIFICATION = 5;   // 4
constexpr uint8_t TIMESTAMP_HAS_MODIFICATION = 0x01;

// The NTFS block (ID 0x000a): 4 reserved bytes, then attributes, each a
// 2-byte tag, a 2-byte size and its data.  Tag 1 (24 bytes) holds the
// modification, access and creation times, each a 64-bit count of 100 ns
// intervals since 1601-01-01 00:00:00 UTC.
constexpr uint16_t EXTRA_ID_NTFS = 0x000A;
constexpr int NTFS_ATTRIBUTES = 8;          // offset of the first attribute in the block
constexpr int NTFS_ATTRIBUTE_HEADER_BYTES = 4;
constexpr uint16_t NTFS_TAG_TIMES = 0x0001;
constexpr int NTFS_TIMES_BYTES = 24;        // modification (8), access (8), creation (8)
constexpr int64_t NTFS_TICKS_PER_SECOND = 10000000;
constexpr int64_t NTFS_SECONDS_TO_1970 = 11644473600;   // 1601-01-01 to 1970-01-01

// The Unicode path block, offsets from the start of the block: a version
// (1), the CRC-32 of the name field of the header the block is in (as it
// was when the block was made: a name changed since no longer matches),
// then the name in UTF-8, without a terminating zero, up to the end of the
// block's data.
constexpr int UNICODE_PATH_VERSION = 4;   // 1
constexpr int UNICODE_PATH_CRC = 5;       // 4
constexpr int UNICODE_PATH_NAME = 9;      // the rest of the data
constexpr uint8_t UNICODE_PATH_VERSION_1 = 1;
// The OS/2 extended-attribute block, offsets from the start of the block.
// The list is an OS/2 2.x attribute list, stored (method 0) or deflated
// (method 8, raw deflate data).
constexpr int EA_BLOCK_LIST_SIZE = 4;   // 4: uncompressed size of the attribute list
constexpr int EA_BLOCK_METHOD = 8;      // 2: how the list is stored
constexpr int EA_BLOCK_CRC = 10;        // 4: CRC-32 of the uncompressed list
constexpr int EA_BLOCK_LIST = 14;       // the list

// ---- gzip (RFC 1952) -------------------------------------------------------

constexpr uint16_t GZIP_ID = 0x8B1F;    // ID1 0x1F and ID2 0x8B, as a little-endian value
constexpr int GZIP_METHOD = 2;          // 1: CM
constexpr int GZIP_FLAGS = 3;           // 1: FLG
constexpr int GZIP_MTIME = 4;           // 4: modification time
constexpr int GZIP_EXTRA_FLAGS = 8;     // 1: XFL
constexpr int GZIP_OS = 9;              // 1
constexpr int GZIP_HEADER_BYTES = 10;   // then what FLG announces, then the deflate data

constexpr uint8_t GZIP_METHOD_DEFLATE = 8;
constexpr uint8_t GZIP_FLAG_TEXT = 0x01;
// Bit 1: the header CRC of RFC 1952, and the continuation of a multi-part
// file in the older gzip format this reading follows.
constexpr uint8_t GZIP_FLAG_MULTIPART = 0x02;
constexpr uint8_t GZIP_FLAG_EXTRA = 0x04;      // XLEN (2) and XLEN bytes
constexpr uint8_t GZIP_FLAG_NAME = 0x08;       // a name ended by a zero byte
constexpr uint8_t GZIP_FLAG_COMMENT = 0x10;    // a comment ended by a zero byte
constexpr uint8_t GZIP_FLAG_ENCRYPTED = 0x20;  // the older format's encrypted data

// The trailer after the deflate data.
constexpr int GZIP_TRAILER_CRC = 0;     // 4: CRC-32 of the uncompressed data
constexpr int GZIP_TRAILER_SIZE = 4;    // 4: ISIZE, its length modulo 2^32
constexpr int GZIP_TRAILER_BYTES = 8;
