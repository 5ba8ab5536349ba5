#!/usr/bin/env bash
# Sets up, builds everything with the sanitizers and runs the whole test
# suite: unit tests, CLI tests and the differential check.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DDEXAR_TESTS=ON -DDEXAR_SANITIZE=ON >/dev/null
cmake --build build-test -j"$(nproc)"
cd build-test
ctest --output-on-failure -j"$(nproc)"
