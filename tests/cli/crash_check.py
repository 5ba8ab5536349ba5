#!/usr/bin/env python3
"""crash_check -- a crash cannot pass a sweep over damaged input.

    python3 tests/cli/crash_check.py --bin BUILD_DIR [--sanitized]

The sweeps of the case tables accept any result code and look only for the
report of a crash (NO_SANITIZER_REPORT).  This runs one sweep row of each
table that has them with crash_probe, built beside dexar, in dexar's place:
a program that prints dexar's first line, installs dexar's signal handlers
and then really takes a segmentation fault.  Every such row must fail, and
must pass with dexar itself, so that it fails for the crash alone.

With --sanitized (a build with the sanitizers) the probe's crash must also
come out as AddressSanitizer's report rather than through dexar's handler,
which ends with result code 3: the runner's environment gives the
segmentation fault to the sanitizer.

The last line is "N passed, N failed".
"""

import argparse
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from run_cli import (CRASH_MARKS, NO_SANITIZER_REPORT, RESULT_CODES, base_environment,  # noqa: E402
                     run_capped, run_case)

SWEEP_TABLES = ("cases_bad_input", "cases_hostile", "cases_legacy")
HANDLER_MESSAGE = b"error:  zipfile probably corrupt (segmentation violation)\n"


def sweep_row(table):
    """The first row of a table that accepts every result code and checks
    standard error only for a crash."""
    module = __import__(table)
    for case in module.CASES:
        if case.status == RESULT_CODES and case.stderr is NO_SANITIZER_REPORT:
            return case
    raise SystemExit("%s has no sweep row" % table)


def probe_crash(probe_dir, sanitized):
    """Problems with the probe's crash as the runner's environment shapes it."""
    with tempfile.TemporaryDirectory(prefix="dexar-crash-") as home:
        finished = run_capped(["dexar", "a.zip"], executable=os.path.join(probe_dir, "dexar"),
                              cwd=home, env=base_environment(home))
    problems = []
    if not any(mark in finished.stderr for mark in CRASH_MARKS):
        problems.append("the crash left no mark on standard error: %r" % finished.stderr[:500])
    if sanitized and (finished.returncode == 3 or HANDLER_MESSAGE in finished.stderr
                      or b"AddressSanitizer: SEGV" not in finished.stderr):
        problems.append("dexar's handler, not the sanitizer, took the crash (status %d): %r"
                        % (finished.returncode, finished.stderr[:500]))
    return problems


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", required=True, help="build directory holding dexar and crash_probe")
    parser.add_argument("--sanitized", action="store_true", help="the build has the sanitizers")
    options = parser.parse_args()
    bin_dir = os.path.abspath(options.bin)

    probe_dir = tempfile.mkdtemp(prefix="dexar-probe-")
    try:
        os.symlink(os.path.join(bin_dir, "crash_probe"), os.path.join(probe_dir, "dexar"))
        results = [("the probe's crash is reported", probe_crash(probe_dir, options.sanitized))]
        for table in SWEEP_TABLES:
            case = sweep_row(table)
            problems = []
            if not run_case(case, bin_dir).passed:
                problems.append("fails with dexar itself")
            if run_case(case, probe_dir).passed:
                problems.append("passes although the program crashed")
            results.append(("%s: %s" % (table, case.name), problems))
    finally:
        shutil.rmtree(probe_dir, ignore_errors=True)

    failed = 0
    for label, problems in results:
        print("%s  %s" % ("FAIL" if problems else "ok  ", label))
        for p in problems:
            print("      " + p)
        failed += bool(problems)
    print("%d passed, %d failed" % (len(results) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
