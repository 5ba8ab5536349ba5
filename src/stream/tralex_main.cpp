// tralex_main.cpp -- the tralex program.
#include "stream/stream.h"

int main(int argc, char** argv) {
    install_stream_signal_handlers();
    return run_tralex(argc, argv);
}
