// dexar_main.cpp -- the dexar program (and lorvane, the same program under
// another name).
#include "codecs/codecs.h"
#include "front/front.h"
#include "platform/services.h"

int main(int argc, char** argv) {
    select_implementations(false);
    order_standard_error();
    install_signal_handlers();
    return run_dexar(argc, argv);
}
