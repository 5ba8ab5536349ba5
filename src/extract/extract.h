// extract.h -- the extraction engine: the pass over the central directory,
// member decoding and verification, the output sink, the overwrite decision
// and the unpacking of extended-attribute extra fields.
#pragma once

#include <cstdint>

#include "archive/archive.h"

constexpr uint32_t OUT_BUFFER_SIZE = 65409;   // 65408 used, plus a NUL
constexpr uint32_t OUT_BUFFER_USED = 65408;
constexpr int MEMBER_BLOCK_SIZE = 64;

// The output sink's state: where the member goes, its running CRC and the
// line-end conversion.
struct OutputState {
    int out_fd = -1;             // descriptor of the member's file or of stdout; -1 none
    uint32_t crc_register;       // running CRC, without the final complement
    unsigned char* out_buffer;   // OUT_BUFFER_SIZE bytes, allocated at start
    unsigned char* out_buffer2;  // second conversion target, on first need
    bool last_was_cr;
    bool new_member_output;
    int16_t disk_full_state;     // 0 fine, 1 write failed and go on, 2 stop
    uint32_t out_count;          // bytes in the output window (stored copy, memory mode)
    unsigned char* out_ptr;

    void reset();
};
extern OutputState output;

// The 9-byte line buffer that receives every yes/no answer.
extern char answer_buf[9];
// Reads one answer line (at most 8 characters) from standard input into
// answer_buf; the rest of a longer line is read and dropped.  Returns false
// at the end of input (answer_buf is then empty).
bool read_answer_line();

// State of one extraction pass.
struct PassState {
    MemberInfo member_block[MEMBER_BLOCK_SIZE];
    int16_t* include_matched;
    int16_t* exclude_matched;
    // The entry count is unsigned and the member numbers and skip counts are
    // wider than the record's 16 bits, so that directories of more than
    // 32767 entries are walked and counted correctly: a wrapped count would
    // report skipped members as tested and a warning as success.
    uint16_t members_left;
    int32_t block_number;
    int32_t member_number;
    int32_t skipped_unsupported;
    int32_t skipped_password;
    int64_t saved_correction;
    int result;

    void reset();
};
extern PassState pass;

[[nodiscard]] int extraction_pass();
int check_member_support();
void set_member_attributes();
[[nodiscard]] int decode_member();

[[nodiscard]] int create_output();
// RC_OK when the bytes were taken (written, or nothing to write); RC_DISK
// when a write of the member failed, now or before.
[[nodiscard]] int output_flush(const unsigned char* bytes, uint32_t count, int data_in_out_buffer);
int ask_disk_full();
void close_output();

// The error message of a decoder that failed: "  error:  " with the reason
// ("not enough memory to ", "invalid compressed data to ") and the
// decoder's word.  With named (the member's name, when its action line was
// not shown) it is one line of its own; without, it ends the open action
// line first.
void print_decoder_error(const char* reason, const char* decoder, const char* named);
// Inflate's result as a member decoder's result: 0 RC_OK, 3 (short of
// memory) RC_MEM_DECODE, any other RC_ERR; a failure prints its message.
int inflate_outcome(int code, const char* named);

// Runs inflate over the archive input with the member decoder's own byte
// source and window.  With memory_source set the output stays in the window
// and out_count tells how much of it the last filling holds.
int inflate_archive_input();

// ---- extended attributes of an extra field ----

// Restores the attribute list of an extended-attribute block into
// destination (destination_size bytes).  payload is the block from its
// method field on, payload_length bytes.  0: the list is there and its CRC
// matches; 1 unsupported method or CRC mismatch; RC_ERR invalid deflate
// data; RC_MEM_DECODE inflate short of memory; RC_MEM_BLOCK the list does
// not fit.  Every failure but RC_MEM_BLOCK has printed its message.  The
// archive input is left as it was.
int unpack_ea_block(unsigned char* destination, uint32_t destination_size, const unsigned char* payload,
                    uint32_t payload_length);

// ---- the overwrite decision ----

enum : int { OVERWRITE_EXTRACT = 0, OVERWRITE_SKIP = 1, OVERWRITE_ASK = 2 };
// What the options decide for a member whose path has existing_state
// (existing_file_state); typed_name is 1 for a name typed after "rename".
int overwrite_action(int existing_state, int typed_name);
// Maps the current member's name to the path to create and settles whether
// it is extracted (true; name_buffer holds the path) or skipped.  May raise
// the pass's result.
bool decide_overwrite();
