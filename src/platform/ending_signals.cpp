// ending_signals.cpp -- the signals that end the program, and how it ends by
// one of them.
//
// Which signals end a process by default is the system's own table: every
// signal number from 1 to the last real-time signal, less the few whose
// default action is to ignore the signal, stop or continue the process
// (POSIX names them: SIGCHLD, SIGCONT, SIGURG, SIGWINCH and the four stop
// signals) and SIGKILL, which no handler sees.  The numbers the C library
// keeps for its threads (glibc's 32 and 33) refuse a handler and are passed
// over when one is installed.  Everything else -- the hangup, interrupt and
// termination, the faults, the timers, the resource limits, SIGPWR,
// SIGSTKFLT and every real-time signal -- ends the process unless it is
// handled.
//
// A program that has cleaned up after such a signal (its temporary file
// removed, the terminal's settings put back) ends by the same signal: the
// default action is restored and the signal raised again and let through, so
// that the shell sees the signal (status 128 + N), and a core is dumped where
// the default dumps one.

#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstring>

#include "platform/services.h"
#include "platform/signal_record.h"

SignalRecord g_signal_record;

namespace {

bool default_action_ends(int signal_number) {
    switch (signal_number) {
    case SIGCHLD: case SIGCONT: case SIGURG: case SIGWINCH:   // ignored or continuing
    case SIGSTOP: case SIGTSTP: case SIGTTIN: case SIGTTOU:   // stopping
    case SIGKILL:                                             // never handled
        return false;
    default:
        return true;
    }
}

}  // namespace

size_t ending_signals(int (&numbers)[ENDING_SIGNALS_MAX]) {
    size_t count = 0;
    const int last = SIGRTMAX;
    for (int s = 1; s <= last && count < ENDING_SIGNALS_MAX; ++s) {
        if (!default_action_ends(s)) continue;
        // A number the system does not have, or keeps for itself, takes no
        // handler.
        struct sigaction found {};
        if (sigaction(s, nullptr, &found) != 0) continue;
        numbers[count++] = s;
    }
    return count;
}

void install_ending_signal_handler(void (*handler)(int)) {
    int numbers[ENDING_SIGNALS_MAX];
    const size_t count = ending_signals(numbers);
    sigset_t all_ending;
    sigemptyset(&all_ending);
    for (size_t i = 0; i < count; ++i) sigaddset(&all_ending, numbers[i]);
    for (size_t i = 0; i < count; ++i) {
        struct sigaction found {};
        if (sigaction(numbers[i], nullptr, &found) != 0) continue;
        // A signal the program was started with ignored (a hangup under
        // nohup) stays ignored.
        if (!(found.sa_flags & SA_SIGINFO) && found.sa_handler == SIG_IGN) continue;
        struct sigaction ours {};
        ours.sa_handler = handler;
        // While one ending signal is handled, the others wait: the clean-up
        // runs once.
        ours.sa_mask = all_ending;
        ours.sa_flags = SA_RESTART;
        (void)sigaction(numbers[i], &ours, nullptr);
    }
}

void end_by_signal(int signal_number) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    (void)sigaction(signal_number, &fallback, nullptr);
    (void)raise(signal_number);
    // Blocked while its handler runs: let it through now, and the default
    // action ends the process here.
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    (void)sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
    // Nothing can be left to come back to; should the signal be blocked by
    // other means, the program still ends by nothing else.
    _exit(128 + signal_number);
}

namespace {

// A fault's signal is sent to the thread that caused it.
bool is_fault_signal(int signal_number) {
    switch (signal_number) {
    case SIGSEGV: case SIGBUS: case SIGFPE: case SIGILL: case SIGTRAP: case SIGSYS:
        return true;
    default:
        return false;
    }
}

}  // namespace

static_assert(sizeof(sigset_t) <= 128, "the saved mask of EndingSignalsKeptFromNewThreads");

EndingSignalsKeptFromNewThreads::EndingSignalsKeptFromNewThreads() {
    int numbers[ENDING_SIGNALS_MAX];
    const size_t count = ending_signals(numbers);
    sigset_t from_outside;
    sigemptyset(&from_outside);
    for (size_t i = 0; i < count; ++i)
        if (!is_fault_signal(numbers[i])) sigaddset(&from_outside, numbers[i]);
    sigset_t saved;
    (void)pthread_sigmask(SIG_BLOCK, &from_outside, &saved);
    std::memcpy(saved_mask_, &saved, sizeof saved);
}

EndingSignalsKeptFromNewThreads::~EndingSignalsKeptFromNewThreads() {
    sigset_t saved;
    std::memcpy(&saved, saved_mask_, sizeof saved);
    (void)pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

