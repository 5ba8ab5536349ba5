#!/usr/bin/env bash
# build.sh -- configures and builds the fuzz targets with clang.
#
#   fuzz/build.sh SOURCE_DIR BUILD_DIR   builds every target in BUILD_DIR/fuzz
#   fuzz/build.sh --list BUILD_DIR       names the targets built there
#
# The build is a tree of its own (clang, -DDEXAR_FUZZ=ON, optimised with
# debug information); the compiler is clang++ unless CXX names another
# clang.  Jobs: DEXAR_FUZZ_JOBS, default the number of processors.
set -euo pipefail
if [ "${1:-}" = --list ]; then
  for binary in "$2"/fuzz/fuzz_*; do
    [ -x "$binary" ] && [ -f "$binary" ] && echo "${binary##*/fuzz_}"
  done
  exit 0
fi
source_dir="$1"
build_dir="$2"
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S "$source_dir" -B "$build_dir" -DCMAKE_CXX_COMPILER="${CXX:-clang++}" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDEXAR_FUZZ=ON >/dev/null
fi
cmake --build "$build_dir" --target fuzz_all -j"${DEXAR_FUZZ_JOBS:-$(nproc)}" >/dev/null
