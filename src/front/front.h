// front.h -- the front end of dexar: program entry, the options of both
// personalities, the loop over archive names and the handing of each
// opened archive to the pass or listing that does the work; the usage and
// version screens.
//
// The front end is the top floor: it may include every folder below it,
// and nothing below includes this header.  The records it fills for the
// rest of the program (Options, ArgumentLists, the result codes) live on
// the bottom floor, in run/run.h.  The operations declared here are for
// dexar's main, the tests and the fuzz targets.
#pragma once

#include "run/run.h"

// Name used in messages that name the program ("dexar" or "lorvane").
const char* program_display_name();

// ---- front-end operations ----

// Runs dexar once with the given arguments and returns the exit status.
// Program-wide state must have been reset (reset_program_state) before a
// second run in the same process.
[[nodiscard]] int run_dexar(int argc, char** argv);
void reset_program_state();
void install_signal_handlers();

void envargs(int* argc, char*** argv, const char* first_name, const char* second_name);
[[nodiscard]] int count_words(const char* s);
[[nodiscard]] int parse_extract_options(int* argc, char*** argv);
// The options of the Lorvane personality.
[[nodiscard]] int parse_detail_options(int* argc, char*** argv);
[[nodiscard]] int archive_loop();

// Usage and version screens.
[[nodiscard]] int show_usage(int error_flag);
[[nodiscard]] int show_version();
void show_build_line();
