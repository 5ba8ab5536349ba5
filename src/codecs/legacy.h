// legacy.h -- the decoders of the three older ZIP compression methods:
// shrunk (method 1, LZW), reduced (methods 2 to 5, follower sets and
// run-length coding) and imploded (method 6, LZ77 with Shannon-Fano trees).
// Included from codecs.h; include that instead.
//
// Like inflate, each decoder is a template over an Io type, so that the
// byte source and the output routine are inlined into the hot loops, and is
// handed the Io object it reads and writes through and the decoding context
// (codecs.h) whose window and state it works in.  The decoders use these
// members of the Io (inflate's members are described in inflate_impl.h):
//
//   int next_byte();
//         next input byte 0..255, or -1 once the member's compressed data
//         are used up (every call past the end returns -1 again)
//   const unsigned char* input_span(uint32_t& count);
//   void input_consume(uint32_t k);
//         the next count input bytes, readable now without a refill, and
//         the taking of k of them, as for inflate; the bit readers load 8
//         bytes at a time from a span and take the same bytes as through
//         next_byte
//   void flush(const unsigned char* window, uint32_t count);
//         a run of decoded bytes from the context's window (explode,
//         unreduce)
//   int64_t input_left();                                     (explode)
//         compressed bytes next_byte may still deliver; below zero by the
//         number of bytes asked for past the end
//   unsigned char* out_buffer();                              (unshrink)
//         the caller's output buffer, UNSHRINK_RUN_SIZE bytes
//   void flush_out_buffer(const unsigned char* bytes, uint32_t count);
//         a run of decoded bytes from out_buffer (unshrink); the sink
//         converts such runs into a buffer of its own
//   bool converts_text();                                     (unshrink)
//         the member's line ends are converted on output
//   bool obtain_second_buffer();                              (unshrink)
//         makes sure the sink's second conversion buffer exists (it is
//         kept for the rest of the run); false when there is no memory
//
// What each decoder does with corrupt data is described in its own header
// (explode_impl.h, unshrink_impl.h, unreduce_impl.h).  In short: none reads
// or writes outside the context's window, its code tables (and unshrink's
// history) and the caller's output buffer, and every one ends -- unreduce
// when it has
// produced the uncompressed size (past the end of the data on zero bits),
// explode when it has produced the size or a bit past the end of the data
// has been taken, unshrink when its input is used up or its data cannot be
// decoded any further.
#pragma once

#include <cstdint>

#include "codecs/codecs.h"
#include "format/format.h"

struct DecodingContext;

// ---- the bit reader shared by unshrink and unreduce ---------------------------
//
// Codes are packed from the least significant bit of each byte up.  The
// buffer is refilled with whole bytes, up to more than 24 bits, whenever a
// read asks for more bits than it holds (see LzwInput in legacy_shared.h).
// A refill that obtains no byte at all sets input_ended; at the end of the
// input the count goes below zero and the missing bits read as zeros.  The
// member decoder empties the reader before each member.
struct LzwBitReader {
    uint32_t lzw_bits;        // bits not yet used, the next in bit 0
    int16_t lzw_bit_count;    // bits held; below 0 once the input is used up
    bool input_ended;         // the last refill obtained no byte

    void reset();             // empty, input_ended clear
};

// ---- explode (method 6) ----------------------------------------------------

// What explode, and the reading of a tree, reports.
enum class [[nodiscard]] ExplodeResult {
    Ok,                   // the uncompressed size produced from exactly the compressed bytes
    BadData,              // an invalid code, or a tree whose code is incomplete
    Oversubscribed,       // a tree with over-subscribed lengths
    OutOfMemory,          // no memory for a table
    BadTreeDescription,   // a tree description not of exactly 256 or 64 lengths
    SizeMismatch,         // not exactly the compressed bytes used (data that end
                          // early stop short of the size); see consumed_size
};

// Its name, as result_name of codecs.h gives the others.
constexpr const char* result_name(ExplodeResult result) {
    switch (result) {
    case ExplodeResult::Ok: return "ExplodeResult::Ok";
    case ExplodeResult::BadData: return "ExplodeResult::BadData";
    case ExplodeResult::Oversubscribed: return "ExplodeResult::Oversubscribed";
    case ExplodeResult::OutOfMemory: return "ExplodeResult::OutOfMemory";
    case ExplodeResult::BadTreeDescription: return "ExplodeResult::BadTreeDescription";
    case ExplodeResult::SizeMismatch: return "ExplodeResult::SizeMismatch";
    }
    return nullptr;
}

// The variant is chosen by the general-purpose flag bits
// FLAG_IMPLODE_8K_WINDOW and FLAG_IMPLODE_THREE_TREES (format.h).

// Above this many compressed bytes the distance table's first level gets
// one more bit (implode_dist_bits, explode_impl.h).
constexpr uint32_t IMPLODE_BIG_MEMBER = 200000;

struct ExplodeState {
    uint16_t tree_lengths[256];   // the lengths of the tree being read
    uint32_t consumed_size;       // after SizeMismatch: the compressed bytes used

    void reset();
};

// Decodes one imploded member.  flags: its general purpose flag bits;
// compressed_size and uncompressed_size: its sizes from the local header.
template <class Io>
ExplodeResult explode(DecodingContext& context, Io& io, uint16_t flags, uint32_t compressed_size,
                      uint32_t uncompressed_size);

// Reads one tree description (byte-aligned, through io.next_byte) into
// lengths; count is 256 or 64.  Ok or BadTreeDescription.
template <class Io>
ExplodeResult read_tree_lengths(Io& io, uint16_t* lengths, unsigned count);

// ---- unshrink (method 1) ---------------------------------------------------

// The size of the caller's output buffer, and of every run but the last.
constexpr uint32_t UNSHRINK_RUN_SIZE = 65408;

// What unshrink reports.  Corrupt data are no failure of its own: they decode
// to wrong bytes, which the member's CRC shows.
enum class [[nodiscard]] UnshrinkResult {
    Ok,            // the input used up (or the data undecodable from some point on)
    OutOfMemory,   // no memory for the second conversion buffer; nothing read
};

constexpr const char* result_name(UnshrinkResult result) {
    switch (result) {
    case UnshrinkResult::Ok: return "UnshrinkResult::Ok";
    case UnshrinkResult::OutOfMemory: return "UnshrinkResult::OutOfMemory";
    }
    return nullptr;
}

// The decoder's state; the decoding loop works on a copy in registers and
// stores it back when the member is done.
struct UnshrinkState {
    int code_size;                // bits per code, 9 to 13
    uint32_t next_free_code;      // the code the next new string gets
    uint32_t free_index;          // the free codes after it: unshrink_strings.free_codes
    uint32_t free_count;          //   [free_index, free_count)
    uint32_t old_code;            // the previous code
    uint8_t final_char;           // the first byte of the previous string
    uint32_t out_count;           // bytes waiting in the output buffer
    uint32_t write_pos;           // where the next string goes in the history
    uint32_t handed_pos;          // history bytes before it are in the output buffer
    uint32_t last_start;          // the previous string's place in the history
    uint32_t last_length;
    bool last_known;              // ... and it is old_code's string, which has a place

    void reset();
};

// Beside the code table (in the window): where the string of each code can be copied from,
// the free codes in ascending order, and the decoded output's latest bytes
// (see unshrink_impl.h).  Set up for each member (start_code_table), so
// nothing in them outlives a member and there is nothing to reset.
constexpr uint32_t LZW_TABLE_CODES = 8192;   // 13-bit codes
// The output kept when the history slides.  The places in use lie mostly
// in the latest tens of KB (a full table is 8192 strings of a few bytes, and
// a partial clear takes every place anyway); an older place is taken, and
// its code spelt out again when next used.  The history slides every KEPT
// bytes, and has room behind them for one string of the longest length.
constexpr uint32_t UNSHRINK_HISTORY_KEPT = 65536;
constexpr uint32_t UNSHRINK_HISTORY_SIZE = 2 * UNSHRINK_HISTORY_KEPT + LZW_TABLE_CODES;
struct UnshrinkStrings {
    uint32_t place_start[LZW_TABLE_CODES];     // the index in history of each code's string
    uint16_t place_length[LZW_TABLE_CODES];    // its length; 0: the code has no place
    uint16_t free_codes[LZW_TABLE_CODES];
    // 16 bytes more than the size, for the word copies' overrun.
    unsigned char history[UNSHRINK_HISTORY_SIZE + 16];
};

// Decodes one shrunk member into io.out_buffer().
template <class Io>
UnshrinkResult unshrink(DecodingContext& context, Io& io);

// ---- unreduce (methods 2 to 5) -----------------------------------------------

constexpr uint32_t REDUCE_WINDOW_SIZE = 16384;

struct UnreduceState {
    uint8_t follower_count[256];  // size of each character's follower set, 0 to 63

    void reset();
};

// Decodes one reduced member; factor is 1 to 4 (the method minus 1).  There
// is nothing to report: corrupt data decode to wrong bytes, and data that end
// early are read on as zero bits up to the size; the member's CRC shows
// either.
template <class Io>
void unreduce(DecodingContext& context, Io& io, int factor, uint32_t uncompressed_size);
