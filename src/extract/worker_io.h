// worker_io.h -- WorkerIo, how inflate reaches a worker's member (the Io
// type of inflate_impl.h), and what each worker owns.
//
// The member's compressed bytes are read by position (pread) into the
// worker's input buffer, a load at a time, up to the member's end and no
// further: next_byte gives -1 there, as the archive input does at the end
// of a member's data.  Each run of output goes to the CRC and to the
// member's file (when it has one); inflate leaves the member's last bytes
// in the worker's window, for the job to hand back.  The
// Io notes what the worker cannot settle alone -- a read that came short, a
// write that failed, an incomplete code tree whose note the one-thread run
// prints -- and the worker then leaves the member to the main thread.
//
// WorkerIo has the BMI2 copy of inflate (cpu.h), defined in
// extract/inflate_bmi2.cpp beside DexarIo's; its members stay inline
// baseline code, shared by both copies.
#pragma once

#include <cstdint>

#include "extract/member_workers.h"

// The bytes a worker reads at once.
constexpr uint32_t WORKER_LOAD = 128 * 1024;

// Each worker's own: its input buffer and its decoders (their state and
// window), which no other thread touches.
struct WorkerState {
    WorkerState() = default;
    ~WorkerState() {
        if (!decoding.empty()) release_fixed_tables(decoding.get()->inflate_state);
    }
    WorkerState(const WorkerState&) = delete;
    WorkerState& operator=(const WorkerState&) = delete;

    HeapBlock<unsigned char> input;        // WORKER_LOAD bytes
    HeapBlock<DecodingContext> decoding;   // one context, cleared
};

// Reads count bytes at position into `into`; false when the file gives
// fewer.
[[nodiscard]] bool read_member_at(int fd, unsigned char* into, uint32_t count, int64_t position);

class WorkerIo {
public:
    WorkerIo(WorkerState& state, MemberJob& job)
        : job_(job), buffer_(state.input.get()), next_position_(job.data_start),
          left_(static_cast<uint64_t>(job.compressed_size)) {}

    int next_byte() {
        if (position_ == end_ && !load()) return -1;
        return *position_++;
    }
    const unsigned char* input_span(uint32_t& count) {
        count = static_cast<uint32_t>(end_ - position_);
        return position_;
    }
    void input_consume(uint32_t k) { position_ += k; }
    void flush(const unsigned char* run, uint32_t count) {
        crc_ = crc32_update(crc_, run, count);
        output_ += count;
        if (job_.out_fd >= 0 && !settled_away_ && !write_member_bytes(job_.out_fd, run, count)) settled_away_ = true;
    }
    // The note is the main thread's to print: the member is.
    bool show_tree_notes() {
        settled_away_ = true;
        return false;
    }
    InflateResult inflate_bmi2(DecodingContext& context, InflateFormat format);   // inflate compiled for BMI2

    // Whether the worker must leave the member to the main thread.
    [[nodiscard]] bool cannot_settle() const { return settled_away_; }
    [[nodiscard]] uint32_t finished_crc() const { return ~crc_; }
    [[nodiscard]] uint64_t output_length() const { return output_; }

private:
    bool load() {
        if (left_ == 0) return false;
        const uint32_t count = left_ < WORKER_LOAD ? static_cast<uint32_t>(left_) : WORKER_LOAD;
        if (!read_member_at(job_.archive, buffer_, count, next_position_)) {
            settled_away_ = true;
            left_ = 0;
            return false;
        }
        next_position_ += count;
        left_ -= count;
        position_ = buffer_;
        end_ = buffer_ + count;
        return true;
    }

    MemberJob& job_;
    unsigned char* buffer_;
    const unsigned char* position_ = nullptr;
    const unsigned char* end_ = nullptr;
    int64_t next_position_;
    uint64_t left_;             // compressed bytes not yet loaded
    uint32_t crc_ = 0xFFFFFFFFu;
    uint64_t output_ = 0;
    bool settled_away_ = false;
};
