// password_line.cpp -- reading a password from the keyboard without echo.
//
// The keys come from the console (the controlling terminal), not from
// standard input, so that a password can be typed while the archive or the
// stream arrives on standard input.  Echo is switched off before the prompt
// is shown and stays off until the line is complete, also over a retry: no
// key typed in answer to the prompt can ever be echoed.
//
// A carriage return counts as the end of the line.  A line that does not fit
// the buffer (size - 1 characters and the line feed) is read to its end and
// refused with a note, and the prompt is shown again.  When the program is
// stopped at the prompt (Ctrl-Z) and continued, the console has turned echo
// off again; what was typed of the line is dropped and the prompt is shown
// again, since the shell has written over the screen meanwhile.  When no
// line can be read, the buffer is cleared, so that what was typed of the
// line does not stay behind as a password.

#include <cstdio>

#include "crypt/crypt.h"
#include "platform/services.h"

namespace {

constexpr const char* LINE_TOO_LONG_NOTE = "(line too long--try again)\n";

// What read_line_keys returns besides a count.
constexpr int LINE_UNREADABLE = -1;
constexpr int LINE_RESTARTED = -2;

// Reads one line into buffer: the number of characters stored (the line
// feed included, at most size), LINE_UNREADABLE when a key cannot be read,
// or LINE_RESTARTED when the program was stopped and continued meanwhile.
// Keys beyond size are read and dropped.
int read_line_keys(Services& console, char* buffer, int size) {
    int stored = 0;
    for (;;) {
        int key = console.console_read_key();
        if (key == CONSOLE_RESUMED) return LINE_RESTARTED;
        if (key < 0) return LINE_UNREADABLE;
        if (key == '\r') key = '\n';
        if (stored < size) buffer[stored++] = static_cast<char>(key);
        if (key == '\n') return stored;
    }
}

}  // namespace

char* read_password_line(const char* prompt, char* buffer, int size) {
    Services& console = services();
    const bool terminal = console.console_begin_no_echo();
    const char* note = "";
    for (;;) {
        std::fprintf(stderr, "%s%s", note, prompt);
        std::fflush(stderr);
        const int stored = terminal ? read_line_keys(console, buffer, size) : LINE_UNREADABLE;
        if (stored == LINE_RESTARTED) {
            wipe_password(buffer, static_cast<size_t>(size));
            note = "";
            continue;
        }
        if (stored < 0) {
            console.console_end_no_echo();
            wipe_password(buffer, static_cast<size_t>(size));
            return nullptr;
        }
        std::fprintf(stderr, "\n");
        std::fflush(stderr);
        if (buffer[stored - 1] == '\n') {
            console.console_end_no_echo();
            buffer[stored - 1] = '\0';
            return buffer;
        }
        // Nothing of the refused line stays behind the next, shorter one.
        wipe_password(buffer, static_cast<size_t>(size));
        note = LINE_TOO_LONG_NOTE;
    }
}
