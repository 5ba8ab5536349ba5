// console.cpp -- keyboard reads without echo over the POSIX terminal
// interface.
//
// The terminal settings found when the read starts are saved and echo is
// switched off; they are put back when the read ends.  A signal can arrive
// at any point in between, and its handler must then put them back too, so
// the record below says at every moment whether the terminal needs a
// restore: the flag is raised before echo is switched off and lowered only
// after the settings are back.  A restore that finds echo already on costs
// nothing, so erring on that side is harmless; erring the other way would
// leave the user's shell without echo.

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include "os2/console.h"

namespace {

// The terminal being read and the settings to put back.  Plain data only, so
// that a signal handler can restore it.
struct ConsoleState {
    volatile sig_atomic_t fd = -1;
    volatile sig_atomic_t echo_off = 0;   // a restore is due
    struct termios saved {};
};
ConsoleState console;

}  // namespace

bool console_begin_no_echo() {
    int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    console.fd = fd;
    if (::tcgetattr(fd, &console.saved) == 0) {
        struct termios quiet = console.saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHOE | ECHOK | ECHONL));
        // A carriage return ends the line like a line feed, whatever the
        // terminal was set to do with it.
        quiet.c_iflag &= static_cast<tcflag_t>(~(IGNCR | INLCR));
        quiet.c_iflag |= ICRNL;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        console.echo_off = 1;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (::tcsetattr(fd, TCSAFLUSH, &quiet) != 0) console.echo_off = 0;
    }
    return true;
}

int console_read_key() {
    if (console.fd < 0) return -1;
    unsigned char key;
    for (;;) {
        ssize_t got = ::read(console.fd, &key, 1);
        if (got == 1) return key;
        if (got < 0 && errno == EINTR) continue;
        return -1;
    }
}

void console_end_no_echo() {
    const int fd = console.fd;
    if (fd < 0) return;
    if (console.echo_off) ::tcsetattr(fd, TCSAFLUSH, &console.saved);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    console.echo_off = 0;
    console.fd = -1;
    ::close(fd);
}

void console_restore_on_signal() {
    const int fd = console.fd;
    if (fd >= 0 && console.echo_off) ::tcsetattr(fd, TCSANOW, &console.saved);
}

bool console_input_is_terminal() { return ::isatty(0) == 1; }
