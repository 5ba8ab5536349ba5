#!/usr/bin/env bash
# Sets up and runs the whole test suite, with warnings as errors, over
# three builds:
#   build-test   Debug with AddressSanitizer and UndefinedBehaviorSanitizer:
#                unit tests, CLI tables, the differential, pty, hostile and
#                real-world runs, the include and signature checks, the
#                fuzz targets' smoke run;
#   build-rel    Release, the configuration that is shipped: its programs
#                run the CLI tables too (ctest's cli_release.AREA);
#   build-clang  Debug with clang: the unit tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release -DDEXAR_WERROR=ON >/dev/null
cmake --build build-rel -j"$jobs"
cmake -S . -B build-clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug -DDEXAR_TESTS=ON \
      -DDEXAR_WERROR=ON >/dev/null
cmake --build build-clang -j"$jobs" --target unit_tests
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DDEXAR_TESTS=ON -DDEXAR_SANITIZE=ON -DDEXAR_WERROR=ON \
      -DDEXAR_RELEASE_DIR="$PWD/build-rel" >/dev/null
cmake --build build-test -j"$jobs"
(cd build-clang && ./unit_tests --gtest_brief=1)
cd build-test
ctest --output-on-failure -j"$jobs"
