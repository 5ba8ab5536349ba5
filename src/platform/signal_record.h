// signal_record.h -- what the signal handlers reach.  Internal to the
// services layer.
//
// A signal may come at any instruction, and its handler has nothing but
// what it finds in memory: no argument, no object handed down.  So what the
// handlers of both programs need lies in this one record, the only
// program-wide record that changes while a run goes on (apart from it
// there are constant tables and the implementations chosen at start-up):
//
//   pending_file  the temporary name of a member's file (or of a link being
//                 put in place of an entry), which an interrupt must not
//                 leave behind, and whether it is being created right now;
//   terminal      the terminal a password is being read from with its echo
//                 off, the settings to put back, and the dispositions the
//                 read replaced.
//
// Both are plain data of sig_atomic_t and byte arrays, written in an order
// the handlers can rely on (signal fences between the steps), and read by
// async-signal-safe code only: discard_temporary_on_signal,
// hold_ending_signal and console_restore_on_signal (services.h), and the
// console's own handlers of a read (console.cpp).
#pragma once

#include <termios.h>

#include <csignal>
#include <cstddef>
#include <iterator>

#include "platform/services.h"

// The temporary name in use, for the signal handlers: its directory and
// name, whether it exists, and whether it is being created at this moment.
// The name is complete before exists is set.  While the file is being
// created a handler cannot tell whether the creation has made it yet, so a
// signal that ends the program is held then (hold_ending_signal) and raised
// again as soon as the creation has ended, when exists says whether there
// is a file to remove.  No handler ever runs between the file's creation
// and exists being set, and no system call is spent on masking signals
// around every creation.
struct PendingTemporary {
    volatile sig_atomic_t directory;   // descriptor of the directory that holds it
    char name[TEMPORARY_NAME_LENGTH + 1];
    volatile sig_atomic_t exists;
    volatile sig_atomic_t creating;
    volatile sig_atomic_t held_signal;   // the first that came during the creation, or 0
};

// The signals that stop the program while a password is read; those that
// end it are the system's (ending_signals).
constexpr int STOP_SIGNALS[] = {SIGTSTP, SIGTTIN, SIGTTOU};
constexpr size_t GUARDED_COUNT = ENDING_SIGNALS_MAX + std::size(STOP_SIGNALS) + 1;

// The terminal being read and the settings to put back.
struct TerminalRecord {
    volatile sig_atomic_t fd = -1;
    volatile sig_atomic_t active = 0;     // a read is under way: a continue turns echo off again
    volatile sig_atomic_t echo_off = 0;   // our settings are in force: a restore is due
    volatile sig_atomic_t resumed = 0;    // continued since the last key: the line starts afresh
    struct termios saved {};
    struct termios quiet {};
    // The dispositions replaced for the duration of the read.
    int guarded[GUARDED_COUNT];
    struct sigaction previous[GUARDED_COUNT];
    size_t guarded_count = 0;
};

struct SignalRecord {
    PendingTemporary pending_file{};
    TerminalRecord terminal{};
};
extern SignalRecord g_signal_record;
