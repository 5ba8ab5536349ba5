// front_internal.h -- state shared by the files of the front end.
#pragma once

#include "front/front.h"
#include "platform/services.h"

// What the front end keeps for one run: the environment copy and the
// argument vector built from it, which the run's arguments point into.
// The run owns it, from the reading of the options to its end.  The
// extraction root given with -d is the name mapping's (checkdir).
struct FrontState {
    HeapBlock<char> env_copy;
    HeapBlock<char*> env_vector;
};

// The options that give the password for the run, for both personalities:
// --password-file=FILE (the first line of FILE, "-" standard input) and
// --password-fd=N (the first line read from descriptor N).  A password is
// never taken from the command line itself.  True when arg is one of them
// and has been taken; a password that cannot be read ends the run with its
// message and RC_PARAM.  False for any other argument.
[[nodiscard]] bool take_password_option(ExtractionPass& extraction, const char* arg);

// --threads=N, dexar's number of members decoded at once (THREADS_MAX at
// most).  True when arg is that option and has been taken; a value that is
// not a number of threads ends the run with its message and RC_PARAM.
// False for any other argument.
[[nodiscard]] bool take_threads_option(const char* arg);

// Splits the arguments after the archive name into the include list, the
// exclude list and the extraction root.
void scan_member_arguments(ExtractionPass& extraction, char** rest, int count);

// What the loop over archive names hands to each archive: what the command
// line said, its argument lists with the name of the archive visited, the
// run's reader and answers, and whether a name was found to hold no
// zipfile directory (which the message of the ".zip" retry mentions).
struct ArchiveVisit {
    ExtractionPass& extraction;   // the record of the extraction passes
    const Options& options;
    ArgumentLists& args;
    ArchiveReader& reader;
    RunAnswers& answers;
    bool no_directory_seen;
};

// Processes the archive args.archive_name with the visit's reader: the
// pass or listing the options choose (a pass with the run's answers), with
// its result; RC_NOZIP when it holds no zipfile
// directory and RC_IS_DIR when the name is a directory.  retry is true for
// the name with ".zip" appended.
[[nodiscard]] int process_archive(ArchiveVisit& visit, bool retry);
