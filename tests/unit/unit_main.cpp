// unit_main.cpp -- the main function of the unit tests: the decoders'
// implementations are selected as the programs' main functions select them,
// then every test runs.  Tests that force the portable path select again
// when they are done (cpu_test.cpp).

#include <gtest/gtest.h>

#include "codecs/codecs.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    select_implementations(false);
    return RUN_ALL_TESTS();
}
