#!/usr/bin/env bash
# smoke.sh -- the fuzz targets' part of the test suite.
#
#   fuzz/smoke.sh SOURCE_DIR BUILD_DIR
#
# Builds every target with clang in BUILD_DIR (fuzz/build.sh), makes the seed
# corpora, and for each target runs a fixed number of inputs with a fixed
# seed on top of its seeds (so the run is the same every time and takes a
# few seconds), then replays its regression corpus, fuzz/regressions/<target>/,
# the inputs of faults found and fixed.  Any crash, hang, leak or sanitizer
# report fails the target.  The last line is "N passed, N failed".
set -uo pipefail
source_dir="$(cd "$1" && pwd)"
build_dir="$2"
runs="${DEXAR_FUZZ_SMOKE_RUNS:-3000}"

if ! bash "$source_dir/fuzz/build.sh" "$source_dir" "$build_dir"; then
  echo "fuzz smoke: the build failed"
  echo "0 passed, 1 failed"
  exit 1
fi
seeds="$build_dir/seeds"
rm -rf "$seeds"
python3 "$source_dir/fuzz/make_seeds.py" --out "$seeds" || { echo "0 passed, 1 failed"; exit 1; }

scratch="$(mktemp -d "${TMPDIR:-/tmp}/dexar-fuzz-smoke-XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
# The extract target runs as nobody when started as root: it must still
# reach its corpus and artifact directories.
chmod 755 "$scratch"
passed=0
failed=0
for target in $(bash "$source_dir/fuzz/build.sh" --list "$build_dir"); do
  binary="$build_dir/fuzz/fuzz_$target"
  log="$scratch/$target.log"
  corpus="$scratch/corpus-$target"
  # Seeds and regression inputs are copied where a target that has given
  # up its privileges can read them; new inputs go to a scratch corpus.
  mkdir -p "$corpus" "$scratch/artifacts-$target" "$scratch/regressions-$target"
  cp -r "$seeds/$target" "$scratch/seeds-$target"
  if [ -d "$source_dir/fuzz/regressions/$target" ]; then
    cp -r "$source_dir/fuzz/regressions/$target/." "$scratch/regressions-$target/"
  fi
  chmod -R a+rX "$scratch"
  chmod 777 "$corpus" "$scratch/artifacts-$target"
  ok=1
  setsid -w "$binary" -seed=1 -runs="$runs" -timeout=20 -rss_limit_mb=2048 \
      -artifact_prefix="$scratch/artifacts-$target/" "$corpus" "$scratch/seeds-$target" >"$log" 2>&1 || ok=0
  regressions=("$scratch/regressions-$target"/*)
  if [ $ok = 1 ] && [ -e "${regressions[0]}" ]; then
    setsid -w "$binary" -timeout=20 -rss_limit_mb=2048 "${regressions[@]}" >>"$log" 2>&1 || ok=0
  fi
  if [ $ok = 1 ]; then
    passed=$((passed + 1))
    echo "ok    $target ($(grep -c '^Running: ' "$log") regression inputs)"
  else
    failed=$((failed + 1))
    echo "FAIL  $target"
    tail -n 60 "$log"
  fi
done
echo "$passed passed, $failed failed"
[ $failed = 0 ]
