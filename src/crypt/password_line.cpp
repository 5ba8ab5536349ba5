// password_line.cpp -- reading a password from the keyboard without echo.
//
// A carriage return counts as the end of the line.  A line that does not fit
// the buffer is read to its end and refused with a note, and the prompt is
// shown again.

#include <cstdio>

#include "crypt/crypt.h"
#include "os2/console.h"

char* read_password_line(const char* prompt, char* buffer, int size) {
    const char* note = "";
    for (;;) {
        std::fprintf(stderr, "%s%s", note, prompt);
        std::fflush(stderr);
        if (!console_begin_no_echo()) return nullptr;
        int stored = 0;
        bool ended = false;
        for (;;) {
            int key = console_read_key();
            if (key < 0) break;
            if (key == '\r') key = '\n';
            if (stored < size) buffer[stored++] = static_cast<char>(key);
            if (key == '\n') {
                ended = true;
                break;
            }
        }
        console_end_no_echo();
        if (!ended) return nullptr;
        std::fprintf(stderr, "\n");
        std::fflush(stderr);
        if (buffer[stored - 1] != '\n') {
            note = "(line too long--try again)\n";
            continue;
        }
        buffer[stored - 1] = '\0';
        return buffer;
    }
}
