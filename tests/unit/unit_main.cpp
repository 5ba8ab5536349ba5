// unit_main.cpp -- the main function of the unit tests: the decoders'
// implementations are selected as the programs' main functions select them,
// then every test runs.  Tests that force the portable path select again
// when they are done (cpu_test.cpp).  The POSIX services read the locale
// from the environment, so the tests that use them see the C locale
// wherever they run: a test that needs another locale says so through the
// fake services.

#include <gtest/gtest.h>

#include <cstdlib>

#include "codecs/codecs.h"

int main(int argc, char** argv) {
    setenv("LC_ALL", "C", 1);
    testing::InitGoogleTest(&argc, argv);
    select_implementations(false);
    return RUN_ALL_TESTS();
}
