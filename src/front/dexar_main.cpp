// dexar_main.cpp -- the dexar program (and lorvane, the same program under
// another name).
#include "front/front.h"

int main(int argc, char** argv) {
    install_signal_handlers();
    return run_dexar(argc, argv);
}
