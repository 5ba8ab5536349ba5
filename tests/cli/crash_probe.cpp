// crash_probe.cpp -- a stand-in for dexar that crashes, for the check that
// a crash cannot pass a sweep over damaged input (crash_check.py).
//
// It installs dexar's own signal handlers, prints the line dexar prints for
// the archive it is given (its last argument), as a run that opened the
// archive would, and then reads a page that allows no access: a real
// segmentation fault, with nothing for the sanitizers to find before it.

#include <sys/mman.h>

#include <cstdio>

#include "front/front.h"

int main(int argc, char** argv) {
    install_signal_handlers();
    std::printf("Archive:  %s\n", argc > 1 ? argv[argc - 1] : "");
    std::fflush(stdout);
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return 99;
    return *static_cast<volatile unsigned char*>(page);
}
