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
// thread again once it is done; the counters and the slot's done flag hand
// it over (release and acquire), so neither side needs a lock around the
// job's fields.  The workers' states are made by the caller, one per
// worker, and each is touched by its worker only.
//
// Waiting.  A job of a small member takes a few microseconds, about what it
// costs to put a thread to sleep and wake it again; so a thread that finds
// nothing to do spins a little (SPIN_TIME) before it sleeps on an atomic
// wait, and a sleeper is woken only when one is known to sleep (the
// sleepers count, checked after the counter it waits for is written:
// sequentially consistent on both sides, so no wake-up is lost).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

#include "platform/services.h"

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
        // The workers take no ending signal: it reaches the main thread,
        // whose handler cleans up while that thread stands still.
        const EndingSignalsKeptFromNewThreads kept;
        for (auto& state : states_) threads_.emplace_back([this, s = state.get()] { work(*s); });
    }
    ~OrderedPool() {
        stopping_.store(true);
        wake_.fetch_add(1);
        wake_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    OrderedPool(const OrderedPool&) = delete;
    OrderedPool& operator=(const OrderedPool&) = delete;

    // The jobs handed in and not yet released.
    [[nodiscard]] size_t in_flight() const { return submitted_.load(std::memory_order_relaxed) - released_; }
    [[nodiscard]] bool full() const { return in_flight() == slots_.size(); }
    [[nodiscard]] size_t capacity() const { return slots_.size(); }

    // The slot the next submit hands in; valid while the ring is not full.
    [[nodiscard]] Job& next_slot() { return slots_[submitted_.load(std::memory_order_relaxed) % slots_.size()].job; }
    // Hands in the job filled at next_slot().
    void submit() {
        const size_t n = submitted_.load(std::memory_order_relaxed);
        slots_[n % slots_.size()].done.store(false, std::memory_order_relaxed);
        submitted_.store(n + 1);
        // A worker that is looking for work takes it; one that sleeps is
        // woken only when none is looking.
        if (looking_workers_.load() == 0 && sleeping_workers_.load() > 0) {
            wake_.fetch_add(1);
            wake_.notify_one();
        }
    }

    // The oldest job not yet released, once it is done (in_flight() > 0).
    [[nodiscard]] Job& wait_oldest() {
        Slot& slot = slots_[released_ % slots_.size()];
        (void)spin_until([&] { return slot.done.load(std::memory_order_acquire); });
        while (!slot.done.load(std::memory_order_acquire)) {
            main_sleeping_.store(true);
            if (!slot.done.load()) slot.done.wait(false);
            main_sleeping_.store(false);
        }
        return slot.job;
    }
    // Whether the oldest job is done already, without waiting.
    [[nodiscard]] bool oldest_done() const {
        return slots_[released_ % slots_.size()].done.load(std::memory_order_acquire);
    }
    // Gives the oldest job's slot back to the ring (after wait_oldest).
    void release_oldest() { ++released_; }

    // Calls look(job) for every job in flight, oldest first, for the fields
    // of a job that the main thread keeps for itself (a worker may be
    // writing the others).
    template <class Look>
    void look_at_in_flight(Look look) {
        const size_t end = submitted_.load(std::memory_order_relaxed);
        for (size_t i = released_; i < end; ++i) look(slots_[i % slots_.size()].job);
    }

private:
    // How long a thread looks for what it waits for before it sleeps: a few
    // jobs of small members' length.
    static constexpr std::chrono::microseconds SPIN_TIME{50};

    // Spins until done() or SPIN_TIME has passed; done()'s last answer.
    template <class Done>
    static bool spin_until(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + SPIN_TIME;
        for (;;) {
            for (int i = 0; i < 32; ++i) {
                if (done()) return true;
                pause();
            }
            if (std::chrono::steady_clock::now() >= deadline) return done();
        }
    }

    struct Slot {
        Job job{};
        std::atomic<bool> done{false};
    };

    static void pause() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#else
        std::this_thread::yield();
#endif
    }

    // Claims the next job handed in and not taken: its index, or false.
    bool claim(size_t& index) {
        size_t taken = taken_.load();
        while (taken < submitted_.load(std::memory_order_acquire)) {
            if (taken_.compare_exchange_weak(taken, taken + 1)) {
                index = taken;
                return true;
            }
        }
        return false;
    }

    void work(WorkerState& state) {
        for (;;) {
            size_t index = 0;
            looking_workers_.fetch_add(1);
            bool claimed = false;
            while (!claimed) {
                const bool found =
                    spin_until([&] { return (claimed = claim(index)) || stopping_.load(std::memory_order_relaxed); });
                if (claimed) break;
                if (found) {
                    // Stopping, and nothing left to take.
                    looking_workers_.fetch_sub(1);
                    return;
                }
                // Asleep, the worker is no longer looking: it counts as a
                // sleeper before it stops looking, so that a job handed in
                // meanwhile finds one of the two counts raised.
                const unsigned generation = wake_.load();
                sleeping_workers_.fetch_add(1);
                looking_workers_.fetch_sub(1);
                if (!stopping_.load() && taken_.load() >= submitted_.load()) wake_.wait(generation);
                looking_workers_.fetch_add(1);
                sleeping_workers_.fetch_sub(1);
            }
            looking_workers_.fetch_sub(1);
            Slot& slot = slots_[index % slots_.size()];
            run_(state, slot.job);
            slot.done.store(true);
            if (main_sleeping_.load()) slot.done.notify_one();
        }
    }

    std::vector<std::unique_ptr<WorkerState>> states_;
    std::vector<Slot> slots_;
    Run run_;
    std::vector<std::thread> threads_;
    std::atomic<size_t> submitted_{0};    // handed in (written by the main thread)
    std::atomic<size_t> taken_{0};        // taken by a worker
    size_t released_ = 0;                 // given back (the main thread's alone)
    std::atomic<unsigned> wake_{0};       // moves on to wake sleeping workers
    std::atomic<int> sleeping_workers_{0};
    std::atomic<int> looking_workers_{0};   // awake and without a job
    std::atomic<bool> main_sleeping_{false};
    std::atomic<bool> stopping_{false};
};
