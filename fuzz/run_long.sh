#!/usr/bin/env bash
# run_long.sh -- long fuzzing runs of the targets, in parallel.
#
#   fuzz/run_long.sh [-b BUILD_DIR] [-w WORK_DIR] [-t SECONDS] TARGET[:PROCESSES] ...
#
# Builds the targets with clang in BUILD_DIR (default build-fuzz) when
# needed, makes the seed corpora, and runs every named target (archive,
# extract, inflate, wildmatch, tralex, ea, explode, unshrink, unreduce, or
# "all") for SECONDS of wall time (default 1800) in PROCESSES processes
# (default 1), all at the same time.  Each target keeps its growing corpus
# in WORK_DIR/corpus/<target> (default build-fuzz/work), which later runs
# start from, its logs in WORK_DIR/logs/<target>/ and the inputs of its
# findings in WORK_DIR/artifacts/<target>/.  A finding's input belongs in
# fuzz/regressions/<target>/ once its fault is understood and fixed.
#
# The targets run in a session of their own (setsid), so that they have no
# controlling terminal; they send the program's output to /dev/null.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source_dir="$(dirname "$here")"
build_dir="$source_dir/build-fuzz"
work_dir=""
seconds=1800
while getopts "b:w:t:" flag; do
  case "$flag" in
    b) build_dir="$OPTARG" ;;
    w) work_dir="$OPTARG" ;;
    t) seconds="$OPTARG" ;;
    *) sed -n '3,5p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] || { sed -n '3,5p' "$0" >&2; exit 2; }
work_dir="${work_dir:-$build_dir/work}"

bash "$here/build.sh" "$source_dir" "$build_dir"
python3 "$here/make_seeds.py" --out "$work_dir/seeds"

requests=()
for request in "$@"; do
  if [ "${request%%:*}" = all ]; then
    count="${request#all}"; count="${count#:}"
    for t in $(bash "$here/build.sh" --list "$build_dir"); do requests+=("$t${count:+:$count}"); done
  else
    requests+=("$request")
  fi
done

pids=()
for request in "${requests[@]}"; do
  target="${request%%:*}"
  processes="${request#"$target"}"; processes="${processes#:}"; processes="${processes:-1}"
  binary="$build_dir/fuzz/fuzz_$target"
  [ -x "$binary" ] || { echo "run_long: no target $target in $build_dir" >&2; exit 2; }
  corpus="$work_dir/corpus/$target"
  artifacts="$work_dir/artifacts/$target"
  logs="$work_dir/logs/$target"
  mkdir -p "$corpus" "$artifacts" "$logs"
  # The extract target runs as nobody when started as root.
  [ "$target" != extract ] || chmod 777 "$corpus" "$artifacts"
  seeds="$work_dir/seeds/$target"
  [ -d "$seeds" ] || seeds=""
  echo "run_long: $target in $processes process(es) for $seconds s; log in $logs/"
  # Fork mode runs the processes and goes on after a finding; the inputs
  # of every finding are kept.
  (cd "$logs" && exec setsid -w "$binary" -fork="$processes" -ignore_crashes=1 -ignore_timeouts=1 \
      -ignore_ooms=1 -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 \
      -artifact_prefix="$artifacts/" "$corpus" ${seeds:+"$seeds"} >"$logs/driver.log" 2>&1) &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
echo "run_long: done; findings:"
find "$work_dir/artifacts" -type f | sort
exit $status
