// console.h -- keyboard reads without echo, for passwords.
//
// The keys come from the controlling terminal (/dev/tty), never from
// standard input, with echo turned off for the duration of the read and
// restored afterwards, also when a signal ends the program meanwhile.
#pragma once

// Starts a read without echo; false when there is no terminal.
bool console_begin_no_echo();
// One key, or -1 when none can be read.
int console_read_key();
// Restores the terminal and closes it.
void console_end_no_echo();
// Async-signal-safe restore of the terminal, for the signal handlers.
void console_restore_on_signal();
