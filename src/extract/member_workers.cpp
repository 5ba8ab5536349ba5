// member_workers.cpp -- the workers of the extraction pass and the member
// order kept on the main thread (see member_workers.h).
//
// A worker's job is one member's data, by file position and size.  The
// worker positions its own reader there (the reader reads by position, its
// file offset never used), runs the CRC over the decoded bytes, writes them
// to the member's file, and hands back the member's last 32768 bytes at
// their positions modulo 32768.  It gives up (REDO) at the first thing it
// cannot settle alone: data that end before their size, a write that
// fails, a stream that reaches before the member's first byte or is
// damaged, a CRC that does not match.
//
// The ring holds JOBS_PER_WORKER jobs per worker: enough that a worker
// finds a job waiting while the main thread settles the oldest, few enough
// that the jobs' windows and held output stay small.

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>
#include <vector>

#include "extract/member_workers.h"
#include "extract/worker_io.h"
#include "platform/services.h"

namespace {

constexpr unsigned JOBS_PER_WORKER = 4;

// The bytes of the member the window keeps: its last 32768, at positions
// 0 to 32767 modulo 32768 -- for a member shorter than that, positions 0 to
// its length.
uint32_t window_length_of(uint64_t member_length) {
    return static_cast<uint32_t>(std::min<uint64_t>(member_length, OUTPUT_WINDOW_SIZE));
}

// The worker's reader at the job's first byte of data, with its size to
// take: false when nothing can be read there.
bool position_at_job(ArchiveReader& reader, const MemberJob& job) {
    reader.archive_input.member_remaining = job.compressed_size;
    return reader.position_input(job.data_start) == RC_OK;
}

// A stored member: its bytes as they are, in the spans the reader offers.
// The spans that hold some of the member's last 32768 bytes go into the
// job's window at their positions (place_in_window), as the stored copy
// leaves them in the decoders' one.
WorkerVerdict copy_stored_member(WorkerState& state, MemberJob& job) {
    ArchiveReader& reader = state.reader;
    if (!position_at_job(reader, job)) return WorkerVerdict::REDO;
    OutputWindow& window = *job.window.get();
    const uint64_t size = static_cast<uint64_t>(job.compressed_size);
    uint32_t crc = 0xFFFFFFFFu;
    uint64_t done = 0;
    while (done < size) {
        uint32_t count;
        const unsigned char* span = reader.input_span(count);
        if (count == 0) {
            if (!reader.input_fetch()) return WorkerVerdict::REDO;   // the data end before their size
            continue;
        }
        crc = crc32_update(crc, span, count);
        if (job.out_fd >= 0 && !write_member_bytes(job.out_fd, span, count)) return WorkerVerdict::REDO;
        reader.input_consume(count);
        done += count;
        if (size - done < OUTPUT_WINDOW_SIZE) place_in_window(window, span + count, count, done);
    }
    job.window_length = window_length_of(size);
    return ~crc == job.crc ? WorkerVerdict::DECODED : WorkerVerdict::REDO;
}

// A deflated member, in the worker's own decoders.
WorkerVerdict inflate_member(WorkerState& state, MemberJob& job) {
    if (!position_at_job(state.reader, job)) return WorkerVerdict::REDO;
    DecodingContext& decoders = *state.decoding.get();
    WorkerIo io(state.reader, job);
    const InflateResult result = inflate_selected(
        decoders, io, job.method == METHOD_DEFLATE64 ? InflateFormat::Deflate64 : InflateFormat::Deflate);
    if (result != InflateResult::Ok || io.cannot_settle() || decoders.inflate_state.out.reached_before ||
        io.finished_crc() != job.crc)
        return WorkerVerdict::REDO;
    job.window_length = window_length_of(io.output_length());
    std::memcpy(job.window.get()->bytes, decoders.window().bytes, job.window_length);
    return WorkerVerdict::DECODED;
}

void decode_job(WorkerState& state, MemberJob& job) {
    job.window_length = 0;
    job.verdict = job.method == METHOD_STORED ? copy_stored_member(state, job) : inflate_member(state, job);
}

// Whether a worker can settle the current member alone: stored or
// deflated data, nothing to decrypt or convert, its data whole in the file,
// and for a file, nothing but its data to write before its name (no
// extended attributes, no long name kept aside).
bool worker_can_settle(const ExtractionPass& extraction, uint16_t method, bool to_file) {
    const ArchiveReader& reader = *extraction.pass.reader;
    const MemberInfo& m = reader.member;
    if (method != METHOD_STORED && method != METHOD_DEFLATED && method != METHOD_DEFLATE64) return false;
    if (m.flags & (MEMBER_ENCRYPTED | MEMBER_AES)) return false;
    // -a converts what is written, not what a test checks.
    if (to_file && (m.flags & MEMBER_CONVERT_TEXT)) return false;
    // Data that run past the end of the file are the main thread's: the
    // input then ends them where the file ends.
    const int64_t start = reader.input_file_position();
    const int64_t remaining = reader.archive_input.member_remaining;
    if (remaining < 0 || remaining > reader.archive_input.length - start) return false;
    return !to_file || (!has_ea_block(reader.extra_field.get(), reader.extra_field_length()) &&
                        !extraction.name_mapping.longname_pending);
}

// A name component as any mapping of it may leave it, hashed (FNV-1a): ASCII
// letters in one case (-L, file systems that ignore case), every other
// ASCII character but digits as one (blanks to underscores, characters a
// name cannot hold), and a version suffix dropped.  Two components that
// may become one name have one key; others rarely share one, which costs
// only a wait.
uint64_t name_component_key(const char* begin, const char* end) {
    uint64_t h = 0xcbf29ce484222325u;
    for (const char* p = begin; p < end && *p != ';'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
        else if (c < 0x80 && !((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) c = '_';
        h = (h ^ c) * 0x100000001b3u;
    }
    return h;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Calls take(key) for each component of name.
template <class Take>
void for_each_component_key(const char* name, Take take) {
    const char* p = name;
    while (*p != '\0') {
        while (is_separator(*p)) ++p;
        const char* start = p;
        while (*p != '\0' && !is_separator(*p)) ++p;
        if (p > start) take(name_component_key(start, p));
    }
}

uint64_t last_component_key(const char* name) {
    uint64_t key = 0;
    for_each_component_key(name, [&](uint64_t k) { key = k; });
    return key;
}

}  // namespace

unsigned member_threads(const Options& options) {
    if (options.threads > 0) return static_cast<unsigned>(options.threads);
    return std::min(available_processors(), THREADS_AUTOMATIC_MAX);
}

namespace {

// The records of the current member that its end reads.
HandedMember current_records(const ExtractionPass& extraction, bool to_file) {
    const ArchiveReader& reader = *extraction.pass.reader;
    HandedMember h;
    h.member = reader.member;
    h.member_number = extraction.pass.member_number;
    h.data_start = reader.input_file_position();
    h.remaining = reader.archive_input.member_remaining;
    h.size = reader.archive_input.member_size;
    h.header = reader.local_header;
    std::memcpy(h.name, reader.name_buffer, sizeof h.name);
    h.unicode = reader.unicode_name;
    h.target = extraction.target_path;
    h.to_file = to_file;
    h.name_key = 0;
    h.out_fd = extraction.output.out_fd;
    h.file_pending = extraction.output.file_pending;
    h.created_permissions = extraction.output.created_permissions;
    return h;
}

// Makes h the current member again, its input at its first byte of data.
void restore_records(ExtractionPass& extraction, const HandedMember& h) {
    ArchiveReader& reader = *extraction.pass.reader;
    reader.member = h.member;
    extraction.pass.member_number = h.member_number;
    reader.local_header = h.header;
    std::memcpy(reader.name_buffer, h.name, sizeof h.name);
    reader.unicode_name = h.unicode;
    extraction.target_path = h.target;
    extraction.output.out_fd = h.out_fd;
    extraction.output.file_pending = h.file_pending;
    extraction.output.created_permissions = h.created_permissions;
    (void)reader.position_input(h.data_start);
    reader.archive_input.member_remaining = h.remaining;
    reader.archive_input.member_size = h.size;
}

// The member whose turn it is, put aside while an earlier one is finished
// or redone: its records, and what only it has -- its extra field and a
// long name waiting for its file -- out of the way of the earlier one's end.
class MemberAside {
public:
    explicit MemberAside(ExtractionPass& extraction)
        : extraction_(extraction), records_(current_records(extraction, false)) {
        std::swap(extra_, extraction_.pass.reader->extra_field);
        std::swap(longname_, extraction_.name_mapping.longname_value);
        std::swap(longname_pending_, extraction_.name_mapping.longname_pending);
        disk_full_state_ = extraction_.output.disk_full_state;
        link_text_ = extraction_.output.link_text;
    }
    ~MemberAside() {
        restore_records(extraction_, records_);
        std::swap(extra_, extraction_.pass.reader->extra_field);
        std::swap(longname_, extraction_.name_mapping.longname_value);
        std::swap(longname_pending_, extraction_.name_mapping.longname_pending);
        // A stop of the user's is the pass's; anything else was the earlier
        // member's.
        if (extraction_.output.disk_full_state != 2) extraction_.output.disk_full_state = disk_full_state_;
        extraction_.output.link_text = link_text_;
    }
    MemberAside(const MemberAside&) = delete;
    MemberAside& operator=(const MemberAside&) = delete;

private:
    ExtractionPass& extraction_;
    HandedMember records_;
    HeapBlock<unsigned char> extra_;
    HeapBlock<char> longname_;
    bool longname_pending_ = false;
    int16_t disk_full_state_;
    LinkText* link_text_;
};

// The length of the directory part of target's text.
size_t target_directory_length(const TargetPath& target) {
    const size_t whole = std::strlen(target.text);
    const size_t leaf = std::strlen(target.leaf);
    return leaf <= whole ? whole - leaf : whole;
}

}  // namespace

namespace {

// The length of name's directory part: up to its last separator.
size_t directory_part_length(const char* name) {
    size_t length = 0;
    for (size_t i = 0; name[i] != '\0'; ++i)
        if (is_separator(name[i])) length = i + 1;
    return length;
}

}  // namespace

void StoredDirectory::take(const char* name) {
    const size_t length = directory_part_length(name);
    known_ = length < sizeof text_;
    if (!known_) return;
    std::memcpy(text_, name, length);
    text_[length] = '\0';
}

bool StoredDirectory::holds(const char* name) const {
    const size_t length = directory_part_length(name);
    return known_ && length < sizeof text_ && std::strlen(text_) == length && std::memcmp(text_, name, length) == 0;
}

// The name mapping keeps the descriptors of the last member's directories:
// a member whose path has the same directory part got the same descriptor,
// and shares the one held of it.
int HeldDirectories::take_for_target(const TargetPath& target) {
    const size_t length = target_directory_length(target);
    const bool same = !held_.empty() && source_ == target.directory && length < sizeof path_ &&
                      path_[length] == '\0' && std::memcmp(path_, target.text, length) == 0;
    if (!same) {
        const int held = services().hold_directory(target.directory);
        if (held < 0) return -1;
        if (!held_.empty() && held_.back().users == 0) {
            services().close_directory(held_.back().held);
            held_.pop_back();
        }
        held_.push_back(Held{held, 0});
        source_ = target.directory;
        const size_t kept = std::min(length, sizeof path_ - 1);
        std::memcpy(path_, target.text, kept);
        path_[kept] = '\0';
        if (kept < length) source_ = -1;   // too long to compare: never shared
    }
    ++held_.back().users;
    return held_.back().held;
}

void HeldDirectories::give_back(int held) {
    for (size_t i = 0; i < held_.size(); ++i) {
        if (held_[i].held != held) continue;
        // The latest stays for the members that follow; an older one goes
        // with its last member.
        if (--held_[i].users == 0 && i + 1 < held_.size()) {
            services().close_directory(held);
            held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(i));
        }
        return;
    }
}

HeldDirectories::~HeldDirectories() {
    for (const Held& h : held_) services().close_directory(h.held);
}

MemberOrder::MemberOrder(ExtractionPass& extraction, unsigned workers) : extraction_(extraction) {
    if (!hold_.usable()) return;
    const ArchiveReader& main_reader = *extraction_.pass.reader;
    std::vector<std::unique_ptr<WorkerState>> states;
    // Each worker opens the archive for itself.  What an open that fails
    // would print is no message of the run: the pass then goes on without
    // workers.
    HeldOutput unshown;
    hold_.hold(unshown);
    for (unsigned i = 0; i < workers; ++i) {
        auto state = std::make_unique<WorkerState>(extraction_.options);
        if (!state->reader.obtain_buffer(INPUT_BUFFER_ALLOCATION) || !state->decoding.obtain(1, true) ||
            state->reader.open(main_reader.archive_name, main_reader.archive_input.length) != ArchiveOpen::OPENED ||
            !state->reader.same_file_as(main_reader))
            break;
        states.push_back(std::move(state));
    }
    hold_.release();
    if (states.size() < workers) return;
    pool_ = std::make_unique<OrderedPool<MemberJob, WorkerState>>(std::move(states), workers * JOBS_PER_WORKER,
                                                                  decode_job);
    usable_ = true;
}

MemberOrder::~MemberOrder() {
    if (!usable_) return;
    hold_.release();
    // A pass that ends by an exception leaves its members unsettled: their
    // files go, unnamed.
    if (std::uncaught_exceptions() > 0) drop_in_flight();
    else settle_all();
}

void MemberOrder::begin_member() {
    handed_ = false;
    if (directory_ >= 0) directories_.give_back(directory_);
    directory_ = -1;
    if (!usable_ || stopped_) return;
    while (pool_->in_flight() > 0 && pool_->oldest_done() && !stopped_) settle_oldest();
    if (pool_->full() && !stopped_) settle_oldest();
    MemberJob& next = pool_->next_slot();
    next.held.clear();
    if (pool_->in_flight() > 0) hold_.hold(next.held);
}

void MemberOrder::settle_all_aside() {
    if (pool_->in_flight() == 0) return;
    const MemberAside aside(extraction_);
    settle_all();
}

bool MemberOrder::prepare_hand_over(uint16_t method, bool to_file) {
    if (!usable_) return false;
    MemberJob& job = pool_->next_slot();
    bool can = !stopped_ && worker_can_settle(extraction_, method, to_file) &&
               (!job.window.empty() || job.window.obtain(1));
    if (can && to_file) {
        directory_ = directories_.take_for_target(extraction_.target_path);
        can = directory_ >= 0;
    }
    if (!can) settle_for_main();
    return can && !stopped_;
}

void MemberOrder::settle_for_main() {
    if (directory_ >= 0) directories_.give_back(directory_);
    directory_ = -1;
    // Every earlier member first, for their output and for the window this
    // one may reach into.
    hold_.release();
    settle_all_aside();
    MemberJob& held_of_member = pool_->next_slot();
    if (stopped_) {
        // The user stopped the run at an earlier member: this one is not
        // made.
        held_of_member.held.clear();
        extraction_.output.disk_full_state = 2;
    } else {
        held_of_member.held.write_out();
    }
}

bool MemberOrder::set_file_aside() {
    if (services().set_member_file_aside(extraction_.output.out_fd) == 0) return true;
    // A file under a temporary name cannot wait: the member is decoded here.
    discard_output(extraction_.output);
    settle_for_main();
    return false;
}

void MemberOrder::hand_over(uint16_t method, bool to_file) {
    MemberJob& job = pool_->next_slot();
    const ArchiveReader& reader = *extraction_.pass.reader;
    job.data_start = reader.input_file_position();
    job.compressed_size = reader.archive_input.member_remaining;
    job.method = method;
    job.crc = reader.local_header.crc;
    job.out_fd = to_file ? extraction_.output.out_fd : -1;
    job.member = current_records(extraction_, to_file);
    job.member.name_key = last_component_key(reader.standing_name());
    in_flight_directory_.take(reader.standing_name());
    if (to_file) {
        job.member.target.directory = directory_;
        directory_ = -1;
        // The file is the job's until its turn.
        extraction_.output.out_fd = -1;
        extraction_.output.file_pending = false;
    }
    pool_->submit();
    handed_ = true;
}

void MemberOrder::end_member() {
    if (!usable_) return;
    hold_.release();
    if (handed_) return;
    if (!stopped_) settle_all();
    MemberJob& held_of_member = pool_->next_slot();
    if (stopped_) held_of_member.held.clear();
    else held_of_member.held.write_out();
}

void MemberOrder::before_name_lookup() {
    if (!usable_ || pool_->in_flight() == 0) return;
    // The mapping of a name in another directory may make directories: the
    // members in flight are settled first, so that a run stopped at one of
    // them has made no directory of a member after it.
    const char* name = extraction_.pass.reader->standing_name();
    bool clash = !in_flight_directory_.holds(name);
    for_each_component_key(name, [&](uint64_t key) {
        pool_->look_at_in_flight([&](const MemberJob& job) { clash = clash || job.member.name_key == key; });
    });
    if (!clash) return;
    const bool was_holding = hold_.holding();
    hold_.release();
    settle_all_aside();
    if (was_holding && !stopped_) hold_.hold(pool_->next_slot().held);
}

void MemberOrder::before_question() {
    if (!usable_ || !hold_.holding()) return;
    hold_.release();
    settle_all_aside();
    MemberJob& held_of_member = pool_->next_slot();
    if (stopped_) held_of_member.held.clear();
    else held_of_member.held.write_out();
}

void MemberOrder::settle_all() {
    if (!usable_) return;
    while (pool_->in_flight() > 0 && !stopped_) settle_oldest();
    if (stopped_) drop_in_flight();
}

void MemberOrder::drop_in_flight() {
    while (pool_->in_flight() > 0) {
        MemberJob& job = pool_->wait_oldest();
        if (job.member.to_file && job.member.out_fd >= 0) {
            if (services().take_member_file_back(job.member.out_fd) == 0)
                (void)services().discard_member_file(job.member.out_fd);
            ::close(job.member.out_fd);
        }
        release_directory(job.member);
        job.held.clear();
        pool_->release_oldest();
    }
}

void MemberOrder::release_directory(HandedMember& h) {
    if (h.to_file && h.target.directory >= 0) directories_.give_back(h.target.directory);
    h.target.directory = -1;
}

void MemberOrder::take_window(const MemberJob& job) {
    std::memcpy(extraction_.output.decoding.get()->output_window.bytes, job.window.get()->bytes, job.window_length);
}

// The file of a member in its turn is the member's file being written
// again; false (with the message) when it cannot be.
bool take_file_back(ExtractionPass& extraction, const HandedMember& h) {
    if (services().take_member_file_back(h.out_fd) == 0) return true;
    print_cannot_create(extraction);
    ::close(h.out_fd);
    extraction.output.out_fd = -1;
    extraction.output.file_pending = false;
    return false;
}

int MemberOrder::finish_decoded(MemberJob& job) {
    take_window(job);
    if (job.member.to_file) {
        restore_records(extraction_, job.member);
        extraction_.pass.reader->release_extra_field();
        if (!take_file_back(extraction_, job.member) || !finish_output(extraction_)) return RC_DISK;
    }
    print_member_end(extraction_, RC_OK);
    return RC_OK;
}

int MemberOrder::redo(MemberJob& job) {
    restore_records(extraction_, job.member);
    extraction_.pass.reader->release_extra_field();
    extraction_.output.disk_full_state = 0;
    if (job.member.to_file) {
        if (!take_file_back(extraction_, job.member)) return RC_DISK;
        if (services().empty_member_file(extraction_.output.out_fd) != 0) {
            print_cannot_create(extraction_);
            discard_output(extraction_.output);
            return RC_DISK;
        }
    }
    return redo_member_data(extraction_, job.method, job.member.to_file);
}

void MemberOrder::settle_oldest() {
    // The member's number is the settled member's while it is settled; the
    // pass's count goes on from the member whose turn it is.
    const int64_t member_number = extraction_.pass.member_number;
    MemberJob& job = pool_->wait_oldest();
    const bool was_holding = hold_.holding();
    hold_.release();
    job.held.write_out();
    const int rc = job.verdict == WorkerVerdict::DECODED ? finish_decoded(job) : redo(job);
    release_directory(job.member);
    if (rc > extraction_.pass.result) extraction_.pass.result = rc;
    extraction_.pass.member_number = member_number;
    pool_->release_oldest();
    if (extraction_.output.disk_full_state == 2) {
        stopped_ = true;
        return;
    }
    if (was_holding) hold_.hold(pool_->next_slot().held);
}
