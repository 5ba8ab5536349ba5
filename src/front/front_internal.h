// front_internal.h -- state shared by the files of the front end.
#pragma once

#include "front/front.h"

// What the front end keeps for one run: the environment copy and the
// argument vector built from it (kept to the end of the run, released by
// reset for repeated runs in one process), and the extraction root given
// with -d.
struct FrontState {
    char* env_copy;
    char** env_vector;
    const char* extraction_root;

    void reset();
};
extern FrontState front_state;

// Splits the arguments after the archive name into the include list, the
// exclude list and the extraction root.
void scan_member_arguments(char** rest, int count);
