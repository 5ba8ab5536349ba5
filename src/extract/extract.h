// extract.h -- the extraction engine: the pass over the central directory,
// member decoding and verification, and the output sink.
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
// answer_buf; returns false at the end of input (answer_buf is then empty).
bool read_answer_line();

// State of one extraction pass.
struct PassState {
    MemberInfo member_block[MEMBER_BLOCK_SIZE];
    int16_t* include_matched;
    int16_t* exclude_matched;
    // The entry count is unsigned and the member numbers are wider than the
    // record's 16 bits so that directories of more than 32767 entries are
    // walked and counted correctly.
    uint16_t members_left;
    int32_t block_number;
    int32_t member_number;
    int16_t skipped_unsupported;
    int16_t skipped_password;
    int32_t saved_correction;
    int result;

    void reset();
};
extern PassState pass;

int extraction_pass();
int check_member_support();
void set_member_attributes();
int decode_member();

int create_output();
int output_flush(const unsigned char* bytes, uint32_t count, int data_in_out_buffer);
int ask_disk_full();
void close_output();
