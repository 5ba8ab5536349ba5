// console.h -- keyboard reads without echo, for passwords.
//
// The keys come from the controlling terminal (/dev/tty), never from
// standard input, with echo turned off for the duration of the read and
// restored afterwards, also when a signal ends the program meanwhile, and
// while a stop signal (Ctrl-Z) holds the program.
#pragma once

// Opens the terminal and turns its echo off; false when the program has no
// terminal.  Echo is off before this returns, so that a prompt written
// afterwards can never be answered into an echoing terminal.
bool console_begin_no_echo();

// What console_read_key returns besides a key.
enum : int {
    CONSOLE_NO_KEY = -1,    // no key can be read
    CONSOLE_RESUMED = -2,   // the program was stopped and has been continued:
                            // echo is off again, and the line starts afresh
};
// One key, or one of the values above.
int console_read_key();
// Restores the terminal and closes it.
void console_end_no_echo();
// Async-signal-safe restore of the terminal, for the signal handlers.
void console_restore_on_signal();

// Whether standard input is a terminal.
bool console_input_is_terminal();
