#!/usr/bin/env python3
"""program_signatures -- the program files hold no record signature whole.

    python3 tests/cli/program_signatures.py --bin BUILD_DIR
        [--release SOURCE_DIR RELEASE_DIR [--compiler CXX]]

dexar looks for an archive's end record by searching the file backwards for
its signature.  A program file that held the signature whole -- dexar
itself, or a self-extracting stub made from it -- would look like an
archive to that search, so the programs assemble the local-header,
central-header and end-record signatures at run time.  An optimiser that
folded the assembly back into constants would undo that.

This scans dexar and tralex of BUILD_DIR for each of the three signatures
and runs `lorvane dexar` on its own program file, which must be found to be
no archive (status 9).  With --release it also configures (once) and builds
dexar and tralex in a Release tree, RELEASE_DIR, from SOURCE_DIR with the
compiler CXX, and checks those: the optimised build is where constants get
folded.  The build uses CMAKE_BUILD_PARALLEL_LEVEL jobs, by default one
per processor.  Before that, the scan shows on made-up files that it finds
each signature and only whole ones.

The last line is "N passed, N failed".
"""

import argparse
import os
import subprocess
import sys

SIGNATURES = {
    "local file header": b"PK\x03\x04",
    "central file header": b"PK\x01\x02",
    "end of central directory": b"PK\x05\x06",
}
PROGRAMS = ("dexar", "tralex")
NO_ARCHIVE_STATUS = 9
NO_END_RECORD = b"End-of-central-directory signature not found"


def whole_signatures(data):
    """(record, offset) of every whole signature in data."""
    found = []
    for record, signature in SIGNATURES.items():
        at = data.find(signature)
        while at >= 0:
            found.append((record, at))
            at = data.find(signature, at + 1)
    return found


def scan_problems(path):
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        return ["%s cannot be read: %s" % (path, e.strerror)]
    return ["%s holds the %s signature whole at offset %#x" % (path, record, at)
            for record, at in whole_signatures(data)]


def self_check_problems():
    """The scan finds every signature wherever it lies, and no halves."""
    filler = bytes(range(256)) * 8
    problems = []
    for record, signature in SIGNATURES.items():
        for at in (0, 1000, len(filler)):
            data = filler[:at] + signature + filler[at:]
            if whole_signatures(data) != [(record, at)]:
                problems.append("the scan misses the %s signature at %d" % (record, at))
    apart = filler + b"PK" + filler + b"".join(s[2:] for s in SIGNATURES.values()) + b"PK"
    if whole_signatures(apart):
        problems.append("the scan takes halves for signatures: %r" % whole_signatures(apart))
    return problems


def own_file_problems(build_dir):
    """lorvane on its own program file must find no end record."""
    env = {k: v for k, v in os.environ.items() if k not in ("DEXAR", "DEXAROPT", "LORVANE", "LORVANEOPT")}
    program = os.path.join(build_dir, "dexar")
    if not os.path.exists(program):
        return ["%s is not there" % program]
    finished = subprocess.run([os.path.join(build_dir, "lorvane"), program], stdin=subprocess.DEVNULL,
                              capture_output=True, env=env, timeout=60)
    said = finished.stdout + finished.stderr
    if finished.returncode != NO_ARCHIVE_STATUS or NO_END_RECORD not in said:
        return ["lorvane %s: status %d, not %d with %r: %r" % (program, finished.returncode, NO_ARCHIVE_STATUS,
                                                               NO_END_RECORD.decode(), said[:400])]
    return []


def build_release(source_dir, release_dir, compiler):
    """Problems of configuring and building the Release programs."""
    jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
    steps = []
    if not os.path.exists(os.path.join(release_dir, "CMakeCache.txt")):
        configure = ["cmake", "-S", source_dir, "-B", release_dir, "-DCMAKE_BUILD_TYPE=Release"]
        if compiler:
            configure.append("-DCMAKE_CXX_COMPILER=" + compiler)
        steps.append(configure)
    steps.append(["cmake", "--build", release_dir, "--target", *PROGRAMS, "-j", jobs])
    for step in steps:
        finished = subprocess.run(step, stdin=subprocess.DEVNULL, capture_output=True)
        if finished.returncode != 0:
            output = (finished.stdout + finished.stderr).decode(errors="replace")
            return ["%s failed:\n%s" % (" ".join(step), output[-3000:])]
    return []


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bin", required=True, help="build directory with dexar, lorvane and tralex")
    parser.add_argument("--release", nargs=2, metavar=("SOURCE_DIR", "RELEASE_DIR"),
                        help="also build and check a Release tree")
    parser.add_argument("--compiler", help="the C++ compiler of the Release tree")
    args = parser.parse_args()

    checks = [("the scan itself", self_check_problems)]
    build_dirs = [os.path.abspath(args.bin)]
    if args.release:
        source_dir, release_dir = (os.path.abspath(d) for d in args.release)
        checks.append(("the Release build in %s" % release_dir,
                       lambda: build_release(source_dir, release_dir, args.compiler)))
        build_dirs.append(release_dir)
    for build_dir in build_dirs:
        for program in PROGRAMS:
            path = os.path.join(build_dir, program)
            checks.append((path, lambda path=path: scan_problems(path)))
        checks.append(("lorvane on %s/dexar" % build_dir, lambda build_dir=build_dir: own_file_problems(build_dir)))

    passed = failed = 0
    for what, check in checks:
        problems = check()
        if problems:
            failed += 1
            print("FAIL  %s" % what)
            for problem in problems:
                print("      %s" % problem)
        else:
            passed += 1
            print("ok    %s" % what)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
