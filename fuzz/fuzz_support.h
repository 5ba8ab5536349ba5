// fuzz_support.h -- what every fuzz target needs around the code it runs.
//
// A target's LLVMFuzzerInitialize calls prepare_process once.  After it the
// decoders' implementations for the processor are selected, as the programs'
// main functions select them, and the process has a fixed environment (TZ=UTC, LC_ALL=C, none of the option
// variables of dexar and lorvane), no controlling terminal (so a password
// prompt finds no console and gives up at once instead of waiting), standard
// input at its end (every yes/no prompt reads end of input), and the
// program's standard output and standard error go to /dev/null while
// libFuzzer's own reports and the sanitizers' still reach the terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct DecodingContext;

namespace fuzz {

// The decoding context of the decoder targets' runs, one for the process,
// obtained cleared on first use.  Each target resets what a run must not
// pass to the next.
DecodingContext& decoders();

// See above.  argc and argv are LLVMFuzzerInitialize's: unless the command
// line already says otherwise, "-close_fd_mask=3" is added to it, which makes
// libFuzzer send the target's descriptors 1 and 2 to /dev/null and keep a
// copy of the old standard error for itself and the sanitizer reports.
// Give -close_fd_mask=0 to see what the program prints.
void prepare_process(int* argc, char*** argv);

// A broken property of the code under test: prints the message (a printf
// format and its arguments) where libFuzzer's own reports go, and aborts, so
// that libFuzzer keeps the input.
[[noreturn]] void fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A directory of this process's own under $TMPDIR (or /tmp), made on first
// use and removed with everything in it when the process ends normally.
const std::string& private_directory();

// Writes size bytes to path, replacing what was there.  A failure is a
// fault of the machine, not of the input: it ends the run with a message.
void write_file(const std::string& path, const uint8_t* data, size_t size);

// Removes everything inside directory (not the directory itself); symbolic
// links are removed, never followed, and directories the run left without
// their owner's read, write or search bits get them back first.
void clear_directory(const std::string& directory);

}  // namespace fuzz
