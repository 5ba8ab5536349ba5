// run.h -- the records of a run that every layer shares: the result codes,
// the options, the argument lists, the way a run ends, and HeapBlock, the
// owner every layer takes heap memory with (heap_block.h).
//
// This is the bottom floor of the tree beside the services (platform/) and
// the format facts (format/): it includes nothing of the project, and every
// folder above may include it.  It holds data and the end-of-run mechanism
// only.  The front end (front/) fills Options and ArgumentLists from the
// environment and the command line; the reader, the engines and the
// listings read them; both programs end a run through end_program.
#pragma once

#include <cstdint>

#include "run/heap_block.h"

// Result codes.  Larger means worse, except the RC_IS_DIR marker, which only
// travels from process_archive to the archive loop.  The exit status of a run
// is the worst result met.
enum : int {
    RC_OK = 0,           // no error
    RC_WARN = 1,         // warnings only; all processing completed
    RC_ERR = 2,          // error in the archive; processing went on
    RC_BADERR = 3,       // severe error in the archive; its processing stopped
    RC_MEM = 4,          // no memory for the program's buffers at start-up
    RC_MEM_PASS = 5,     // no memory for working storage of an archive
    RC_MEM_DECODE = 6,   // no memory to decompress a member
    RC_MEM_BLOCK = 7,    // a block decoded in memory does not fit its space
    RC_NOZIP = 9,        // archive not found, not openable, or no directory
    RC_PARAM = 10,       // bad command line
    RC_FIND = 11,        // no member matched the patterns
    RC_DISK = 50,        // an output file could not be created or written
    RC_EOF = 51,         // the archive ended before a record was complete
    RC_IS_DIR = 76,      // marker: the archive name names a directory
};

// The program-wide switches and counters, as the command line and the
// environment give them: written while the run starts, read only after.
// What the user's answers change later (-n, -o after an "A" or "N") is the
// run's RunAnswers (extract.h), which starts from these.  Counters are
// 16-bit signed, as their wrap-around and floors are visible in the
// program's behaviour.
struct Options {
    int16_t text_mode;            // -a count (capped at 2), -b clears
    int16_t to_stdout;            // -c, -p
    int16_t fold_case;            // -C
    int16_t freshen;              // -f (also sets update)
    int16_t junk_paths;           // -j
    int16_t lowercase_names;      // -L sets, -U clears
    int16_t never_overwrite;      // -n
    int16_t replace_all;          // -o count
    int16_t answer_yes;           // -o count
    int16_t quiet;                // -q count; -p adds 999
    int16_t blanks_to_underscores;// -s
    int16_t label_volumes;        // -$ count
    int16_t test_only;            // -t; Lorvane's totals switch too
    int16_t update;               // -u, -f
    int16_t list_level;           // -l, -v
    int16_t keep_versions;        // -V
    int16_t comment_level;        // -z count, may go negative
    int16_t match_all;            // no include patterns were given
    int16_t extract_to_disk;      // none of to_stdout, test_only, list_level
    int16_t detail_mode;          // the Lorvane personality is active
    int16_t detail_header;        // Lorvane's header-line switch
    int16_t detail_format = -1;   // Lorvane's layout number, -1 until chosen
    int16_t detail_decimal_times; // Lorvane's -T
    int16_t threads;              // --threads=N: the threads of a test or an extraction; 0 until given (as the processors allow)

    void reset();
};
extern Options g_options;

// The members of a test or an extraction decoded at once: --threads=N takes
// 1 to THREADS_MAX; without it, one per processor the process may use, up to
// THREADS_AUTOMATIC_MAX (more rarely pays: the members' files are made and
// named on one thread).
constexpr int THREADS_MAX = 64;
constexpr unsigned THREADS_AUTOMATIC_MAX = 8;

// The archive argument, the archive being processed and the pattern lists.
// Both lists end with a null entry; the counts only size the tables of
// patterns that matched.  A command line can hold more than 32767 patterns,
// so the counts are 32-bit.  Until the command line is scanned the include
// list is the one pattern "*" and the exclude list is empty.
struct ArgumentLists {
    const char* archive_argument;
    char* archive_name;
    char** include_patterns;
    int32_t include_count;
    char** exclude_patterns;
    int32_t exclude_count;

    void reset();
};
extern ArgumentLists g_args;
// The include list of a command line that names no members.
char** default_include_list();

// Ending a run.  end_program throws ProgramEnd; main, the fuzz targets and
// the tests catch it and return its status.  Nothing else ends the process,
// apart from the signal handlers.  Ending needs no memory: a run first sets
// aside the storage of the object thrown with prepare_program_end, which is
// false when there is no memory for it (see program_end.cpp).
struct ProgramEnd {
    int status;
};
[[noreturn]] void end_program(int status);
bool prepare_program_end();
