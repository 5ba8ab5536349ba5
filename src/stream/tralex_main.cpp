// tralex_main.cpp -- the tralex program.
//
// A run ends through end_program, which throws ProgramEnd for run_tralex to
// catch; tralex links none of dexar's front end, so the definition is here.
#include "front/front.h"
#include "stream/stream.h"

[[noreturn]] void end_program(int status) { throw ProgramEnd{status}; }

int main(int argc, char** argv) {
    install_stream_signal_handlers();
    return run_tralex(argc, argv);
}
