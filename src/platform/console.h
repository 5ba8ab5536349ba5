// console.h -- the POSIX terminal behind the console operations of the
// services (posix_services.cpp): keyboard reads without echo, for
// passwords.  Internal to the services layer; the rest of the program reads
// the console through Services (services.h).
//
// The keys come from the controlling terminal (/dev/tty), never from
// standard input, with echo turned off for the duration of the read and
// restored afterwards, also when a signal ends the program meanwhile, and
// while a stop signal (Ctrl-Z) holds the program.
#pragma once

// Opens the terminal and turns its echo off; false when the program has no
// terminal.
bool posix_console_begin_no_echo();
// One key, CONSOLE_NO_KEY or CONSOLE_RESUMED (services.h).
int posix_console_read_key();
// Restores the terminal and closes it.
void posix_console_end_no_echo();
// Whether standard input is a terminal.
bool posix_console_input_is_terminal();
