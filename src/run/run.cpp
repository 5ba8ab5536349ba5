// run.cpp -- the program-wide records of a run: the options and the
// argument lists, with their start-up values.

#include "run/run.h"

Options g_options;

void Options::reset() { *this = Options{}; }

namespace {

// The include list when no member names are given, and the empty list.
char default_pattern[] = "*";
char* default_includes[] = {default_pattern, nullptr};
char* empty_list[] = {nullptr};

ArgumentLists initial_argument_lists() {
    ArgumentLists a;
    a.reset();
    return a;
}

}  // namespace

char** default_include_list() { return default_includes; }

ArgumentLists g_args = initial_argument_lists();

void ArgumentLists::reset() {
    archive_argument = nullptr;
    archive_name = nullptr;
    include_patterns = default_includes;
    include_count = 0;
    exclude_patterns = empty_list;
    exclude_count = 0;
}
