#!/usr/bin/env python3
"""real_world -- dexar and lorvane over the ZIP files found on this machine.

    python3 tests/cli/real_world.py --bin BUILD_DIR [-v]

Python installations and /usr/share hold ZIP files written by many different
tools: wheels and eggs, Java archives, OpenDocument files, the test archives
of the standard library.  Every file under those roots whose name has one of
the usual extensions and that begins with a ZIP signature is run through

    dexar -t, dexar -l, dexar -v, lorvane -v and dexar -p

and each run must end in bounded time and output, with no sanitizer report
and with status 0 or 1 (the warning status: bytes in front of the archive,
members skipped for an unsupported method or version, and the like).  Where
differential.py finds the archive comparable with Python's zipfile (stored
and deflated members only, see its reason_to_pass_over), `dexar -p` must
write exactly what zipfile reads.

Files are taken in sorted path order, at most --max-files of them and
--max-bytes in all.  Without any such file the check is skipped.  The last
line is always "N passed, N failed" (one count per file); the status is 0
only when nothing failed.
"""

import argparse
import concurrent.futures
import os
import sys
import tempfile

from differential import candidate_files, reason_to_pass_over
from run_cli import run_capped, base_environment

EXTENSIONS = (".zip", ".whl", ".egg", ".jar", ".war", ".pyz", ".odt", ".ods", ".odp", ".odg",
              ".epub", ".xpi", ".docx", ".xlsx", ".pptx")
SIGNATURES = (b"PK\x03\x04", b"PK\x05\x06")
TIMEOUT_SECONDS = 120
# The listings and reports of a large archive are long, but never this long.
LISTING_CAP = 64 * 1024 * 1024
SANITIZER_MARKS = (b"Sanitizer", b"runtime error:")
ALLOWED_STATUSES = (0, 1)

RUNS = [("dexar", "-t"), ("dexar", "-l"), ("dexar", "-v"), ("lorvane", "-v"), ("dexar", "-p")]


def starts_like_zip(path):
    if not os.path.isfile(path):
        return False
    try:
        with open(path, "rb") as f:
            return f.read(4) in SIGNATURES
    except OSError:
        return False


def check(bin_dir, path):
    """(passed, message)."""
    comparable = reason_to_pass_over(path)
    expected = None if isinstance(comparable, str) else comparable[0]
    problems = []
    with tempfile.TemporaryDirectory(prefix="dexar-real-") as tmp:
        work, home = os.path.join(tmp, "work"), os.path.join(tmp, "home")
        os.mkdir(work)
        os.mkdir(home)
        # A link of plain name keeps wildcard characters of the real path
        # away from the archive-name expansion.
        os.symlink(path, os.path.join(work, "a.zip"))
        env = base_environment(home)
        for program, option in RUNS:
            label = "%s %s" % (program, option)
            cap = LISTING_CAP if expected is None else max(LISTING_CAP, 2 * len(expected))
            finished = run_capped([program, option, "a.zip"], executable=os.path.join(bin_dir, program),
                                  cwd=work, env=env, timeout=TIMEOUT_SECONDS, cap=cap)
            if finished.problem:
                problems.append("%s: %s" % (label, finished.problem))
                continue
            if finished.returncode not in ALLOWED_STATUSES:
                problems.append("%s: exit status %d" % (label, finished.returncode))
            if any(mark in finished.stderr for mark in SANITIZER_MARKS):
                problems.append("%s: sanitizer report: %r" % (label, finished.stderr[:2000]))
            if option == "-p" and expected is not None and finished.stdout != expected:
                problems.append("%s: wrote %d bytes, zipfile reads %d" % (label, len(finished.stdout),
                                                                         len(expected)))
        if os.listdir(work) != ["a.zip"]:
            problems.append("files left behind: %s" % sorted(os.listdir(work)))
    if problems:
        return False, "; ".join(problems)
    return True, "compared with zipfile" if expected is not None else "not comparable: %s" % comparable


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", required=True, help="build directory holding dexar")
    parser.add_argument("--max-files", type=int, default=300)
    parser.add_argument("--max-bytes", type=int, default=100 * 1024 * 1024)
    parser.add_argument("-v", dest="verbose", action="store_true")
    options = parser.parse_args()
    bin_dir = os.path.abspath(options.bin)

    files = candidate_files(options.max_files, options.max_bytes, extra_roots=("/usr/share",),
                            extensions=EXTENSIONS, accept=starts_like_zip)
    if not files:
        print("no ZIP files under the Python installations or /usr/share; check skipped")
        print("0 passed, 0 failed")
        return 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 4) as pool:
        verdicts = list(pool.map(lambda p: check(bin_dir, p), files))

    failed = 0
    for path, (passed, message) in zip(files, verdicts):
        if not passed:
            failed += 1
        if not passed or options.verbose:
            print("%-4s %s: %s" % ("ok" if passed else "FAIL", path, message))
    print("%d passed, %d failed" % (len(files) - failed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
