#!/usr/bin/env bash
# Sets up, builds dexar and runs it on the bundled example archive: a
# listing, then a test of every member.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target dexar -j"$(nproc)" >/dev/null
./build/dexar -l examples/sample.zip
./build/dexar -t examples/sample.zip
