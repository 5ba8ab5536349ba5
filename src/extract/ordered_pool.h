// ordered_pool.h -- a fixed number of worker threads that take jobs in the
// order they were handed in, and hand them back in that same order.
//
// The pool owns a ring of `capacity` job slots.  The thread that owns the
// pool (the main thread) fills the slot at the ring's tail and hands it in
// (submit); a worker takes the oldest job handed in and not yet taken, runs
// it with its own state, and marks it done.  The main thread takes the
// results back from the ring's head only (wait_oldest, then release_oldest),
// so they come back in the order of submission whichever worker finished
// first, and a full ring makes the main thread wait for its oldest job:
// jobs never pile up beyond `capacity`, which bounds the memory they hold.
//
// What a job holds is the caller's.  A slot belongs to the main thread
// until it is handed in, to one worker while it runs, and to the main
// thread again once it is done; the mutex hands it over, so neither side
// needs locks of its own around the job's fields.  The workers' states are
// made by the caller, one per worker, and each is touched by its worker
// only.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

template <class Job, class WorkerState>
class OrderedPool {
public:
    // run(state, job) does one job on a worker.
    using Run = void (*)(WorkerState&, Job&);

    // Starts one thread per state.  capacity: the jobs in flight at most
    // (at least 1).
    OrderedPool(std::vector<std::unique_ptr<WorkerState>> states, size_t capacity, Run run)
        : states_(std::move(states)), slots_(capacity < 1 ? 1 : capacity), run_(run) {
        threads_.reserve(states_.size());
        for (auto& state : states_) threads_.emplace_back([this, s = state.get()] { work(*s); });
    }
    ~OrderedPool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        job_ready_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    OrderedPool(const OrderedPool&) = delete;
    OrderedPool& operator=(const OrderedPool&) = delete;

    // The jobs handed in and not yet released.
    [[nodiscard]] size_t in_flight() const { return submitted_ - released_; }
    [[nodiscard]] bool full() const { return in_flight() == slots_.size(); }
    [[nodiscard]] size_t capacity() const { return slots_.size(); }

    // The slot the next submit hands in; valid while the ring is not full.
    [[nodiscard]] Job& next_slot() { return slots_[submitted_ % slots_.size()].job; }
    // Hands in the job filled at next_slot().
    void submit() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            slots_[submitted_ % slots_.size()].done = false;
            ++submitted_;
        }
        job_ready_.notify_one();
    }

    // The oldest job not yet released, once it is done (in_flight() > 0).
    [[nodiscard]] Job& wait_oldest() {
        Slot& slot = slots_[released_ % slots_.size()];
        std::unique_lock<std::mutex> lock(mutex_);
        job_done_.wait(lock, [&] { return slot.done; });
        return slot.job;
    }
    // Whether the oldest job is done already, without waiting.
    [[nodiscard]] bool oldest_done() {
        std::lock_guard<std::mutex> lock(mutex_);
        return slots_[released_ % slots_.size()].done;
    }
    // Gives the oldest job's slot back to the ring (after wait_oldest).
    void release_oldest() { ++released_; }

    // Calls look(job) for every job in flight, oldest first, for the fields
    // of a job that the main thread keeps for itself (a worker may be
    // writing the others).
    template <class Look>
    void look_at_in_flight(Look look) {
        for (size_t i = released_; i < submitted_; ++i) look(slots_[i % slots_.size()].job);
    }

private:
    struct Slot {
        Job job{};
        bool done = false;
    };

    void work(WorkerState& state) {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            job_ready_.wait(lock, [&] { return stopping_ || taken_ < submitted_; });
            if (taken_ == submitted_) return;   // stopping, and nothing left to take
            Slot& slot = slots_[taken_ % slots_.size()];
            ++taken_;
            lock.unlock();
            run_(state, slot.job);
            lock.lock();
            slot.done = true;
            job_done_.notify_one();
        }
    }

    std::vector<std::unique_ptr<WorkerState>> states_;
    std::vector<Slot> slots_;
    Run run_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable job_ready_;   // a job was handed in, or the pool stops
    std::condition_variable job_done_;    // a worker finished a job
    // Counts of jobs, under mutex_ (submitted_ and released_ are written by
    // the main thread only, so it reads them without the lock).
    size_t submitted_ = 0;   // handed in
    size_t taken_ = 0;       // taken by a worker
    size_t released_ = 0;    // given back by the main thread
    bool stopping_ = false;
};
