// console.cpp -- keyboard reads without echo over the POSIX terminal
// interface.
//
// The terminal settings found when the read starts are saved and echo is
// switched off; they are put back when the read ends.  In between, the
// settings also make a read wait for a key: a terminal left in
// non-canonical mode with VMIN 0 would otherwise answer every read at once
// with nothing.
//
// Signals.  A signal can arrive at any point of the read, and the terminal
// must not be left without echo by it.  So the record below says at every
// moment whether the terminal needs a restore: the flag is raised before
// echo is switched off and lowered only after the settings are back.  A
// restore that finds echo already on costs nothing, so erring on that side
// is harmless; erring the other way would leave the user's shell without
// echo.  For the duration of the read, every signal whose default action
// would end or stop the program, and which the program does not handle or
// ignore itself, gets a handler here:
//
//   - one that ends the program (hangup, quit, ...): the settings are put
//     back, then the signal is raised again with its default action, so
//     that the program ends as it would have;
//   - a stop (Ctrl-Z, or a background read or write): the settings are put
//     back for the shell while the program is stopped, then the program
//     stops;
//   - continue: echo is switched off again, if the terminal is the
//     program's (its process group is in the foreground), and the read
//     reports CONSOLE_RESUMED, so that the prompt is shown again and the
//     line starts afresh.  This also covers a stop that cannot be caught.
//
// The handlers are installed without SA_RESTART, so that a read waiting for
// a key returns and the reader learns of the continue at once.  Afterwards
// the dispositions found are put back.

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <new>

#include "platform/console.h"
#include "platform/services.h"
#include "platform/signal_record.h"

namespace {

// The terminal being read and the settings to put back, which a signal
// handler restores: the signal record's (signal_record.h).
TerminalRecord& terminal_record = g_signal_record.terminal;

void signal_fence() { std::atomic_signal_fence(std::memory_order_seq_cst); }

// The settings of the read: no echo; a carriage return ends the line like a
// line feed, whatever the terminal was set to do with it; in non-canonical
// mode a read waits for one key.  (VMIN and VTIME are set only then: in
// canonical mode some systems keep the end-of-file and end-of-line
// characters in the same places.)
struct termios quiet_settings(const struct termios& found) {
    struct termios quiet = found;
    quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHOE | ECHOK | ECHONL));
    quiet.c_iflag &= static_cast<tcflag_t>(~(IGNCR | INLCR));
    quiet.c_iflag |= ICRNL;
    if (!(found.c_lflag & ICANON)) {
        quiet.c_cc[VMIN] = 1;
        quiet.c_cc[VTIME] = 0;
    }
    return quiet;
}

// Puts the saved settings back, if ours are in force.  Async-signal-safe.
void restore_terminal() {
    const int fd = terminal_record.fd;
    if (fd >= 0 && terminal_record.echo_off) {
        ::tcsetattr(fd, TCSANOW, &terminal_record.saved);
        signal_fence();
        terminal_record.echo_off = 0;
    }
}

// After a continue: echo off again, if a read is under way and the terminal
// is ours.  A program continued in the background leaves the terminal to
// the shell; its next read stops it again, and the continue that brings it
// to the foreground comes here once more.  Async-signal-safe.
void resume_no_echo() {
    const int fd = terminal_record.fd;
    if (!terminal_record.active || fd < 0 || ::tcgetpgrp(fd) != ::getpgrp()) return;
    if (!terminal_record.echo_off) {
        // The settings to put back at the end are those the terminal has
        // now, as the shell left them.
        struct termios now;
        if (::tcgetattr(fd, &now) != 0) return;
        terminal_record.saved = now;
        terminal_record.quiet = quiet_settings(now);
    }
    signal_fence();
    terminal_record.echo_off = 1;
    signal_fence();
    ::tcsetattr(fd, TCSAFLUSH, &terminal_record.quiet);
    terminal_record.resumed = 1;
}

void block_guarded(int how, int signal_number) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    sigprocmask(how, &set, nullptr);
}

extern "C" void on_ending_signal(int signal_number) {
    restore_terminal();
    end_by_signal(signal_number);
}

extern "C" void on_stop_signal(int signal_number) {
    const int saved_errno = errno;
    restore_terminal();
    struct sigaction stop {}, ours {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(signal_number, &stop, &ours);
    block_guarded(SIG_UNBLOCK, signal_number);
    std::raise(signal_number);   // the program stops here until it is continued
    block_guarded(SIG_BLOCK, signal_number);
    sigaction(signal_number, &ours, nullptr);
    // A stop that was not carried out (a process group without a shell to
    // continue it discards stop signals) comes back at once; either way the
    // read goes on without echo.
    resume_no_echo();
    errno = saved_errno;
}

extern "C" void on_continue_signal(int) {
    const int saved_errno = errno;
    resume_no_echo();
    errno = saved_errno;
}

// Installs handler for signal_number if the program left it at its default.
void guard(int signal_number, void (*handler)(int), const sigset_t& mask) {
    struct sigaction found {};
    if (sigaction(signal_number, nullptr, &found) != 0 || found.sa_handler != SIG_DFL ||
        (found.sa_flags & SA_SIGINFO))
        return;
    struct sigaction ours {};
    ours.sa_handler = handler;
    ours.sa_mask = mask;
    ours.sa_flags = 0;
    if (sigaction(signal_number, &ours, nullptr) != 0) return;
    terminal_record.guarded[terminal_record.guarded_count] = signal_number;
    terminal_record.previous[terminal_record.guarded_count] = found;
    ++terminal_record.guarded_count;
}

void guard_signals() {
    int ending[ENDING_SIGNALS_MAX];
    const size_t ending_count = ending_signals(ending);
    sigset_t mask;
    sigemptyset(&mask);
    for (size_t i = 0; i < ending_count; ++i) sigaddset(&mask, ending[i]);
    for (int s : STOP_SIGNALS) sigaddset(&mask, s);
    sigaddset(&mask, SIGCONT);
    terminal_record.guarded_count = 0;
    for (size_t i = 0; i < ending_count; ++i) guard(ending[i], on_ending_signal, mask);
    for (int s : STOP_SIGNALS) guard(s, on_stop_signal, mask);
    guard(SIGCONT, on_continue_signal, mask);
}

void unguard_signals() {
    for (size_t i = 0; i < terminal_record.guarded_count; ++i) sigaction(terminal_record.guarded[i], &terminal_record.previous[i], nullptr);
    terminal_record.guarded_count = 0;
}

}  // namespace

bool posix_console_begin_no_echo() {
    int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    terminal_record.fd = fd;
    guard_signals();
    struct termios found;
    if (::tcgetattr(fd, &found) == 0) {
        terminal_record.saved = found;
        terminal_record.quiet = quiet_settings(found);
        signal_fence();
        terminal_record.echo_off = 1;
        terminal_record.active = 1;
        signal_fence();
        // A program in the background is stopped by the change; it is made
        // once it has been continued in the foreground.
        int rc;
        do {
            rc = ::tcsetattr(fd, TCSAFLUSH, &terminal_record.quiet);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) terminal_record.echo_off = 0;
    }
    terminal_record.resumed = 0;
    return true;
}

int posix_console_read_key() {
    if (terminal_record.fd < 0) return CONSOLE_NO_KEY;
    unsigned char key;
    for (;;) {
        if (terminal_record.resumed) {
            terminal_record.resumed = 0;
            return CONSOLE_RESUMED;
        }
        ssize_t got = ::read(terminal_record.fd, &key, 1);
        if (got == 1) return key;
        if (got < 0 && errno == EINTR) continue;
        return CONSOLE_NO_KEY;
    }
}

void posix_console_end_no_echo() {
    const int fd = terminal_record.fd;
    if (fd < 0) return;
    terminal_record.active = 0;
    signal_fence();
    if (terminal_record.echo_off) ::tcsetattr(fd, TCSAFLUSH, &terminal_record.saved);
    signal_fence();
    terminal_record.echo_off = 0;
    unguard_signals();
    terminal_record.fd = -1;
    terminal_record.resumed = 0;
    ::close(fd);
}

void console_restore_on_signal() { restore_terminal(); }

bool posix_console_input_is_terminal() { return ::isatty(0) == 1; }

// ---- standard error after standard output ----
//
// Standard output is fully buffered when it is not a terminal (a listing of
// 20000 members is written in a few large writes), standard error is not
// buffered at all.  In a log that takes both ("2>&1 | cat") a message would
// then come before the lines printed ahead of it.  So standard error becomes
// a stream of its own, unbuffered, whose every write first hands
// on what standard output holds: the lines appear in the order they were
// written, and standard output is still written in large pieces between
// messages.

namespace {

ssize_t write_after_standard_output(void*, const char* bytes, size_t size) {
    std::fflush(stdout);
    size_t done = 0;
    while (done < size) {
        const ssize_t written = ::write(2, bytes + done, size - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
        done += static_cast<size_t>(written);
    }
    return static_cast<ssize_t>(done);
}

}  // namespace

void order_standard_error() {
    cookie_io_functions_t functions{};
    functions.write = write_after_standard_output;
    FILE* ordered = fopencookie(nullptr, "w", functions);
    if (ordered == nullptr) return;   // the messages keep their own stream
    std::setvbuf(ordered, nullptr, _IONBF, 0);
    stderr = ordered;
}

// ---- a member's output, held ----
//
// The held streams are made once per hold record and unbuffered, so that
// each write reaches the record at once and the two streams' bytes keep the
// order they were written in.  A record that cannot grow loses the bytes
// (the write fails as a full disk would make it fail).

void HeldOutput::take(bool to_error, const char* bytes, size_t size) {
    text_.append(bytes, size);
    if (!pieces_.empty() && pieces_.back().to_error == to_error) pieces_.back().end = text_.size();
    else pieces_.push_back(Piece{text_.size(), to_error});
}

void HeldOutput::write_out() {
    size_t start = 0;
    for (const Piece& piece : pieces_) {
        std::fwrite(text_.data() + start, 1, piece.end - start, piece.to_error ? stderr : stdout);
        start = piece.end;
    }
    clear();
}

ssize_t ConsoleHold::write_held(void* cookie, const char* bytes, size_t size) {
    const Stream& stream = *static_cast<const Stream*>(cookie);
    HeldOutput* into = stream.hold->into_;
    if (into == nullptr) return -1;
    try {
        into->take(stream.to_error, bytes, size);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return static_cast<ssize_t>(size);
}

ConsoleHold::ConsoleHold() {
    cookie_io_functions_t functions{};
    functions.write = write_held;
    out_ = fopencookie(&out_stream_, "w", functions);
    error_ = fopencookie(&error_stream_, "w", functions);
    if (out_ != nullptr) std::setvbuf(out_, nullptr, _IONBF, 0);
    if (error_ != nullptr) std::setvbuf(error_, nullptr, _IONBF, 0);
}

ConsoleHold::~ConsoleHold() {
    release();
    if (out_ != nullptr) std::fclose(out_);
    if (error_ != nullptr) std::fclose(error_);
}

void ConsoleHold::hold(HeldOutput& into) {
    if (!usable() || holding()) return;
    into_ = &into;
    saved_out_ = stdout;
    saved_error_ = stderr;
    stdout = out_;
    stderr = error_;
}

void ConsoleHold::release() {
    if (!holding()) return;
    stdout = saved_out_;
    stderr = saved_error_;
    into_ = nullptr;
}
