// tralex_main.cpp -- the tralex program.
#include "codecs/codecs.h"
#include "stream/stream.h"
#include "platform/services.h"

// Finishes the three setup calls before run_tralex sees the arguments; its result becomes the exit
// status.
int main(int argc, char** argv) {
    select_implementations(false);
    order_standard_error();
    install_stream_signal_handlers();
    return run_tralex(argc, argv);
}
