// worker_io.h -- what each worker owns, and WorkerIo, how inflate reaches
// a worker's member (the Io type of inflate_impl.h).
//
// A worker has an ArchiveReader of its own, opened on the archive the pass
// reads: every read is by position, so it shares no file offset with the
// main thread's reader or another worker's, and its view of a member is
// what the main thread's is -- the member's bytes, from its first byte of
// data to its end, and -1 from next_byte after them.  Each run of output
// goes to the CRC and to the member's file (when it has one); inflate
// leaves the member's last bytes in the worker's window, for the job to
// hand back.  The Io notes what the worker cannot settle alone -- a write
// that failed, an incomplete code tree whose note the one-thread run
// prints -- and the worker then leaves the member to the main thread.
//
// WorkerIo has the BMI2 copy of inflate (cpu.h), defined in
// extract/inflate_bmi2.cpp beside DexarIo's; its members stay inline
// baseline code, shared by both copies.
#pragma once

#include <cstdint>

#include "extract/member_workers.h"

// Each worker's own: its reader (with its input buffer) and its decoders
// (their state and window), which no other thread touches.
struct WorkerState {
    explicit WorkerState(const Options& run_options) : reader(run_options, Personality::EXTRACTOR) {}
    ~WorkerState() {
        if (!decoding.empty()) release_fixed_tables(decoding.get()->inflate_state);
    }
    WorkerState(const WorkerState&) = delete;
    WorkerState& operator=(const WorkerState&) = delete;

    ArchiveReader reader;
    HeapBlock<DecodingContext> decoding;   // one context, cleared
};

class WorkerIo {
public:
    WorkerIo(ArchiveReader& reader, MemberJob& job) : reader_(reader), job_(job) {}

    int next_byte() { return reader_.next_byte(); }
    const unsigned char* input_span(uint32_t& count) { return reader_.input_span(count); }
    void input_consume(uint32_t k) { reader_.input_consume(k); }
    void flush(const unsigned char* run, uint32_t count) {
        crc_ = crc32_update(crc_, run, count);
        output_ += count;
        if (job_.out_fd >= 0 && !cannot_settle_ && !write_member_bytes(job_.out_fd, run, count)) cannot_settle_ = true;
    }
    // The note is the main thread's to print: so is the member.
    bool show_tree_notes() {
        cannot_settle_ = true;
        return false;
    }
    InflateResult inflate_bmi2(DecodingContext& context, InflateFormat format);   // inflate compiled for BMI2

    // Whether the worker must leave the member to the main thread.
    [[nodiscard]] bool cannot_settle() const { return cannot_settle_; }
    [[nodiscard]] uint32_t finished_crc() const { return ~crc_; }
    [[nodiscard]] uint64_t output_length() const { return output_; }

private:
    ArchiveReader& reader_;
    MemberJob& job_;
    uint32_t crc_ = 0xFFFFFFFFu;
    uint64_t output_ = 0;
    bool cannot_settle_ = false;
};
