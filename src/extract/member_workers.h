// member_workers.h -- members tested or extracted on every core, with the
// output and the files of the one-thread run.
//
// The extraction pass makes every decision in member order on the main
// thread, as without workers: the selection, the overlap check, the
// overwrite questions, the passwords, the creation of the member's file, and
// every message.  Only the decoding of a member and its CRC go to a worker,
// and only for a member that needs nothing more of the main thread: stored
// or deflated, not encrypted, its data whole in the file, and for a file no
// conversion (-a), no symbolic link, no extended attributes or long name to
// set.  A worker reads the member's bytes through a reader of its own, by
// position, so that it shares no file offset with the main thread or
// another worker, decodes them with its own decoder state and writes them
// to the descriptor it was given (none for a test); it touches nothing else
// of the run.
//
// Order.  What the main thread prints about a member while earlier members
// are still being decoded is held (ConsoleHold, platform/services.h) with
// the member's job, and the jobs come back in member order (OrderedPool):
// for each, the main thread writes out what it held, then what the member's
// end prints (" OK", the end of the action line), and names and finishes
// its file -- so a run prints byte for byte what the one-thread run prints,
// in one log of both streams too.  Before a member is decoded on the main
// thread, or a question is asked, every earlier member is settled first.
//
// The window.  The decoders' 32 KiB window carries over from member to
// member: a deflate distance that reaches before a member's first byte
// copies what the window held at its start.  A worker decodes without its
// predecessor's window, so a member whose stream reaches before its start
// is given up by the worker and decoded again on the main thread, in its
// turn, with the window as the one-thread run has it there.  The main
// thread keeps that window in member order: a member the worker settled
// hands back its last bytes at their positions modulo 32768, which go over
// the window as the member's own decoding would have put them.  Anything
// else a worker cannot settle alone -- damaged data, a CRC that does not
// match, a write that failed (the disk-full question is the main thread's)
// -- is redone the same way, from the member's first byte, after what the
// worker wrote is dropped: its messages are then exactly the one-thread
// run's.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "extract/extract.h"
#include "extract/ordered_pool.h"

// The threads of a pass, the main thread included: --threads=N, or one per
// processor of the process, up to THREADS_AUTOMATIC_MAX.  1 means no worker
// at all.
[[nodiscard]] unsigned member_threads(const Options& options);

// What a worker made of its member.
enum class WorkerVerdict : uint8_t {
    DECODED,   // decoded whole, its CRC matches, every byte written
    REDO,      // the main thread decodes it again in its turn
};

// What the main thread keeps of a member handed to a worker, for its turn:
// the records its end reads, as they were when it was handed over.
struct HandedMember {
    MemberInfo member;
    int64_t member_number;
    int64_t data_start;         // file position of its first byte of data
    int64_t remaining;          // the input's count of its compressed bytes
    uint64_t size;              // its uncompressed size
    LocalHeader header;
    char name[NAME_BUFFER_SIZE];
    UnicodeName unicode;
    TargetPath target;
    bool to_file;
    uint64_t name_key;          // its last name component's (see name_component_key)
    // Its file, which the main thread names and finishes in its turn; the
    // directory descriptor in target is the job's own.
    int out_fd;
    bool file_pending;
    unsigned created_permissions;
};

// One member's job: what the worker is given, what it gives back, and what
// the main thread keeps for the member's turn.
struct MemberJob {
    // Given to the worker.
    int64_t data_start = 0;
    int64_t compressed_size = 0;
    uint16_t method = 0;
    uint32_t crc = 0;            // what the member's CRC must be
    int out_fd = -1;             // the member's file; -1 for a test
    // Given back.
    WorkerVerdict verdict = WorkerVerdict::REDO;
    uint32_t window_length = 0;  // the window's bytes from 0 that the member set
    HeapBlock<OutputWindow> window;    // obtained for the slot's first job, kept for its life
    // The main thread's.
    HeldOutput held;
    HandedMember member;
};

struct WorkerState;   // worker_io.h

// The descriptors of their directories that the files waiting for their
// names hold (Services::hold_directory): one for the members in flight that
// go into the same directory, one after the other, with the number of them
// that use it; closed when the last of them is done.
class HeldDirectories {
public:
    HeldDirectories() = default;
    ~HeldDirectories();
    HeldDirectories(const HeldDirectories&) = delete;
    HeldDirectories& operator=(const HeldDirectories&) = delete;

    // A descriptor of the directory of target for one more member, or
    // -1.
    [[nodiscard]] int take_for_target(const TargetPath& target);
    // That member is done with it.
    void give_back(int held);

private:
    struct Held {
        int held;
        int users;
    };
    int source_ = -1;            // the name mapping's descriptor the latest was taken of...
    char path_[PATH_BYTES] = {}; // ...for the directory of this path
    std::vector<Held> held_;     // the latest last
};

// The directory part of a stored name (up to its last "/"), as the members
// in flight have it: they all go into one directory, which is there.
class StoredDirectory {
public:
    void take(const char* name);
    [[nodiscard]] bool holds(const char* name) const;

private:
    char text_[PATH_BYTES] = {};
    bool known_ = false;
};

class MemberOrder {
public:
    // workers >= 1 threads beside the main thread, with JOBS_PER_WORKER jobs
    // in flight per worker at most.
    MemberOrder(ExtractionPass& extraction, unsigned workers);
    // Settles what is still in flight.
    ~MemberOrder();
    MemberOrder(const MemberOrder&) = delete;
    MemberOrder& operator=(const MemberOrder&) = delete;

    // False when the workers' storage could not be had: the pass then goes
    // on without them.
    [[nodiscard]] bool usable() const { return usable_; }

    // At the start of member j's turn on the main thread: settles the
    // members that are done, makes room for one more job, and holds what is
    // printed about the member from now on if earlier ones are in flight.
    void begin_member();
    // decode_member's, before the current member's file is made: true when
    // a worker can settle the member (it is then handed over once its
    // action line is out); otherwise every earlier member is settled now,
    // for it to be decoded here.
    [[nodiscard]] bool prepare_hand_over(uint16_t method, bool to_file);
    // Once the member's file is made: sets it aside to wait for its turn.
    // False when it cannot wait (it had to take a temporary name): the file
    // has been given up and every earlier member settled, and the member is
    // decoded here, its file made again.
    [[nodiscard]] bool set_file_aside();
    // Hands the current member to a worker, its action line printed and its
    // output ready; its end comes in its turn.
    void hand_over(uint16_t method, bool to_file);
    // At the end of the member's turn: a member not handed over is done, so
    // every earlier one is settled and what was held of it comes out.
    void end_member();
    // Before the current member's name is mapped and looked up on disk: the
    // members in flight are settled first when the member's name lies in
    // another directory than theirs (its mapping may make directories) or
    // when the file of one of them may take a name on its path (the same
    // name, or a directory of it), so that the look-up finds what the
    // one-thread run finds there.
    void before_name_lookup();
    // Before a question about the current member: every earlier member is
    // settled and what was held of this one comes out; the rest of it is
    // printed as it comes.
    void before_question();
    // The user stopped the run at a failed write of a member redone here:
    // the pass ends after it, as it would have without workers.
    [[nodiscard]] bool stopped() const { return stopped_; }
    // Settles every member in flight, in order (before a member is decoded
    // on the main thread, at the end of a block, at the end of the pass).
    void settle_all();

private:
    void settle_oldest();
    void settle_all_aside();
    void settle_for_main();
    void take_window(const MemberJob& job);
    int finish_decoded(MemberJob& job);
    int redo(MemberJob& job);
    void drop_in_flight();
    void release_directory(HandedMember& h);

    ExtractionPass& extraction_;   // the pass, for the main thread only
    std::unique_ptr<OrderedPool<MemberJob, WorkerState>> pool_;
    ConsoleHold hold_;
    bool usable_ = false;
    bool handed_ = false;   // the current member went to a worker
    bool stopped_ = false;
    HeldDirectories directories_;
    StoredDirectory in_flight_directory_;   // of the members in flight
    int directory_ = -1;    // the current member's directory, held for its job
};
