// workers_test.cpp -- the pieces the members decoded on other threads rest
// on: the pool that hands its jobs back in order, and the console output
// held back meanwhile.

#include <gtest/gtest.h>

#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "extract/ordered_pool.h"
#include "platform/services.h"

namespace {

// ---- the ordered pool ----

struct CountingState {
    int jobs = 0;
};

struct SquareJob {
    uint64_t input;
    uint64_t output;
};

void square_slowly(CountingState& state, SquareJob& job) {
    // Jobs of very different lengths, so that later ones often finish first.
    uint64_t x = job.input;
    for (uint64_t i = 0; i < (job.input % 7) * 2000; ++i) x = (x * 6364136223846793005u + 1) | 1;
    job.output = job.input * job.input + (x & 0);
    ++state.jobs;
}

std::vector<std::unique_ptr<CountingState>> states(size_t count) {
    std::vector<std::unique_ptr<CountingState>> made;
    for (size_t i = 0; i < count; ++i) made.push_back(std::make_unique<CountingState>());
    return made;
}

TEST(OrderedPool, ResultsComeBackInTheOrderHandedInWithinTheBound) {
    auto made = states(3);
    std::vector<CountingState*> watched;
    for (auto& s : made) watched.push_back(s.get());
    constexpr uint64_t JOBS = 2000;
    std::vector<uint64_t> results;
    {
        OrderedPool<SquareJob, CountingState> pool(std::move(made), 5, square_slowly);
        uint64_t next = 0;
        while (results.size() < JOBS) {
            if (next < JOBS && !pool.full()) {
                pool.next_slot() = SquareJob{next++, 0};
                pool.submit();
                ASSERT_LE(pool.in_flight(), 5u);
                continue;
            }
            results.push_back(pool.wait_oldest().output);
            pool.release_oldest();
        }
        EXPECT_EQ(pool.in_flight(), 0u);
        int done = 0;
        for (CountingState* s : watched) done += s->jobs;
        EXPECT_EQ(done, static_cast<int>(JOBS));   // every job ran once, on some worker
    }
    for (uint64_t i = 0; i < JOBS; ++i) ASSERT_EQ(results[i], i * i) << i;
}

TEST(OrderedPool, StopsWithJobsNeverCollected) {
    OrderedPool<SquareJob, CountingState> pool(states(2), 4, square_slowly);
    for (uint64_t i = 0; i < 4; ++i) {
        pool.next_slot() = SquareJob{i, 0};
        pool.submit();
    }
    EXPECT_TRUE(pool.full());
    // The destructor waits for the jobs taken and ends the workers.
}

// A signal that ends the run must reach the main thread, whose handler
// removes the member file that thread is making while it stands still: a
// handler on a worker would race the main thread making the next one.
struct MaskJob {
    bool termination_blocked;
    bool real_time_blocked;
    bool fault_blocked;
};

void read_worker_mask(CountingState&, MaskJob& job) {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    job.termination_blocked = sigismember(&mask, SIGTERM) == 1;
    job.real_time_blocked = sigismember(&mask, SIGRTMIN + 19) == 1;
    job.fault_blocked = sigismember(&mask, SIGSEGV) == 1;
}

TEST(OrderedPool, WorkersLeaveTheEndingSignalsToTheMainThreadButNotTheirOwnFaults) {
    sigset_t before, after;
    pthread_sigmask(SIG_BLOCK, nullptr, &before);
    OrderedPool<MaskJob, CountingState> pool(states(2), 2, read_worker_mask);
    pthread_sigmask(SIG_BLOCK, nullptr, &after);
    EXPECT_EQ(sigismember(&after, SIGTERM), sigismember(&before, SIGTERM));   // the caller's mask is back
    EXPECT_EQ(sigismember(&after, SIGINT), sigismember(&before, SIGINT));
    for (int i = 0; i < 2; ++i) {
        pool.next_slot() = MaskJob{false, false, true};
        pool.submit();
    }
    for (int i = 0; i < 2; ++i) {
        const MaskJob job = pool.wait_oldest();
        EXPECT_TRUE(job.termination_blocked);
        EXPECT_TRUE(job.real_time_blocked);
        EXPECT_FALSE(job.fault_blocked);
        pool.release_oldest();
    }
}

// ---- the console output held ----

// Standard output and standard error both written to one file, as in
// "2>&1", for the duration of a test.
class OneLog {
public:
    OneLog() : file_(std::tmpfile()), saved_out_(stdout), saved_error_(stderr) {
        std::fflush(stdout);
        std::setvbuf(file_, nullptr, _IONBF, 0);
        stdout = file_;
        stderr = file_;
    }
    ~OneLog() {
        stdout = saved_out_;
        stderr = saved_error_;
        std::fclose(file_);
    }
    std::string text() {
        std::fflush(file_);
        std::rewind(file_);
        std::string read;
        char buffer[256];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file_)) > 0) read.append(buffer, got);
        return read;
    }

private:
    FILE* file_;
    FILE* saved_out_;
    FILE* saved_error_;
};

TEST(ConsoleHold, HeldOutputComesOutAfterWhatFollowedItInTheOrderWritten) {
    OneLog log;
    ConsoleHold hold;
    ASSERT_TRUE(hold.usable());
    HeldOutput held;
    hold.hold(held);
    EXPECT_TRUE(hold.holding());
    std::printf("  testing: b.txt   ");
    std::fprintf(stderr, "bad CRC\n");
    std::printf(" more");
    std::fputs("\n", stdout);
    hold.release();
    EXPECT_FALSE(hold.holding());
    std::printf("  testing: a.txt   OK\n");
    EXPECT_EQ(log.text(), "  testing: a.txt   OK\n");
    held.write_out();
    EXPECT_TRUE(held.empty());
    EXPECT_EQ(log.text(), "  testing: a.txt   OK\n  testing: b.txt   bad CRC\n more\n");
}

TEST(ConsoleHold, ReleasedStreamsWriteAsBefore) {
    OneLog log;
    {
        ConsoleHold hold;
        HeldOutput held;
        hold.hold(held);
        std::printf("held");
    }   // a hold that ends releases
    std::printf("direct");
    EXPECT_EQ(log.text(), "direct");
}

}  // namespace
