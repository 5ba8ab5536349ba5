// console.cpp -- keyboard reads without echo over the POSIX terminal
// interface.

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "os2/console.h"

namespace {

// The terminal being read and the settings to put back.  Plain data only, so
// that a signal handler can restore it.
struct ConsoleState {
    int fd = -1;
    bool echo_off = false;
    struct termios saved {};
};
ConsoleState console;

}  // namespace

bool console_begin_no_echo() {
    console.fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (console.fd < 0) return false;
    if (::tcgetattr(console.fd, &console.saved) == 0) {
        struct termios quiet = console.saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHOE | ECHOK | ECHONL));
        if (::tcsetattr(console.fd, TCSAFLUSH, &quiet) == 0) console.echo_off = true;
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
    if (console.fd < 0) return;
    if (console.echo_off) ::tcsetattr(console.fd, TCSAFLUSH, &console.saved);
    console.echo_off = false;
    ::close(console.fd);
    console.fd = -1;
}

void console_restore_on_signal() {
    if (console.fd >= 0 && console.echo_off) ::tcsetattr(console.fd, TCSANOW, &console.saved);
}
