#!/usr/bin/env python3
"""differential -- dexar against Python's zipfile on the archives at hand.

    python3 tests/cli/differential.py --bin BUILD_DIR [-v]

Python installations carry real ZIP archives made by many different tools:
wheels, eggs, the test data of the standard library.  For every such file
under this interpreter's installation (sys.prefix, sys.base_prefix,
sys.exec_prefix and the site-packages directories) that zipfile opens and
that holds only stored and deflated, unencrypted members that dexar decodes,
this checks that

  - `dexar -p archive` writes exactly the members' data as zipfile reads
    them, concatenated in central-directory order, with nothing on
    standard error and status 0, and
  - `dexar -t archive` ends with status 0, nothing on standard error and
    the no-errors summary.

Archives that dexar reports differently by design are passed over with the
reason (bytes in front of the archive, several disks, a version needed above
2.0, VMS members, Zip64, names over 260 bytes, no members).  The files are
taken in sorted path order, at most --max-files of them and --max-bytes in
all.  When there are none the check is skipped.  The last line is always
"N passed, N failed"; the status is 0 only when nothing failed.
"""

import argparse
import concurrent.futures
import os
import site
import struct
import sys
import tempfile
import zipfile

from run_cli import base_environment, run_capped

EXTENSIONS = (".zip", ".whl", ".egg", ".jar", ".pyz")
TIMEOUT_SECONDS = 120


def search_roots(extra=()):
    roots = [sys.prefix, sys.base_prefix, sys.exec_prefix, *extra]
    try:
        roots += site.getsitepackages()
    except AttributeError:  # some virtual environments lack it
        pass
    user = site.getusersitepackages() if hasattr(site, "getusersitepackages") else None
    if user:
        roots.append(user)
    seen, result = set(), []
    for root in roots:
        real = os.path.realpath(root)
        if os.path.isdir(real) and real not in seen:
            seen.add(real)
            result.append(real)
    return result


def candidate_files(max_files, max_bytes, extra_roots=(), extensions=EXTENSIONS, accept=os.path.isfile):
    """The files under the search roots whose names end in one of the
    extensions and that accept() takes, in sorted path order, at most
    max_files of them and max_bytes in all."""
    found = set()
    for root in search_roots(extra_roots):
        for directory, dirs, files in os.walk(root):
            dirs.sort()
            for name in files:
                if name.lower().endswith(extensions):
                    path = os.path.realpath(os.path.join(directory, name))
                    if accept(path):
                        found.add(path)
    chosen, total = [], 0
    for path in sorted(found):
        size = os.path.getsize(path)
        if len(chosen) >= max_files or total + size > max_bytes:
            break
        chosen.append(path)
        total += size
    return chosen


def end_record(data):
    """Fields of the last end-of-central-directory record, or None."""
    at = data.rfind(b"PK\x05\x06", max(0, len(data) - 66000))
    if at < 0 or at + 22 > len(data):
        return None
    disk, cd_disk, n_here, n_total, cd_size, cd_offset = struct.unpack("<HHHHII", data[at + 4:at + 20])
    return at, disk, cd_disk, n_total, cd_size, cd_offset


def reason_to_pass_over(path):
    """Why dexar's output cannot be compared byte for byte, or None."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) >= 2 ** 31:
        return "larger than 2 GB"
    record = end_record(data)
    if record is None:
        return "no end record in the last 66000 bytes"
    at, disk, cd_disk, n_total, cd_size, cd_offset = record
    if disk or cd_disk:
        return "several disks"
    if at != cd_offset + cd_size:
        return "bytes in front of or inside the archive"
    if n_total in (0, 0xFFFF) or cd_size == 0xFFFFFFFF or cd_offset == 0xFFFFFFFF:
        return "no members, or Zip64"
    try:
        with zipfile.ZipFile(path) as zf:
            infos = zf.infolist()
            for info in infos:
                if info.compress_type not in (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED):
                    return "method %d" % info.compress_type
                if info.flag_bits & 0x1:
                    return "encrypted members"
                if info.extract_version > 20 or info.reserved == 2:
                    return "version needed %d (host %d)" % (info.extract_version, info.reserved)
                if len(info.orig_filename.encode("utf-8" if info.flag_bits & 0x800 else "cp437",
                                                  "replace")) > 260:
                    return "a name over 260 bytes"
            expected = b"".join(zf.read(info) for info in infos)
    except (zipfile.BadZipFile, zipfile.LargeZipFile, OSError, ValueError, NotImplementedError,
            EOFError, RuntimeError) as e:
        return "zipfile cannot read it (%s)" % e
    if len(infos) != n_total:
        return "member count differs from the end record"
    return expected, [(info.filename, info.file_size) for info in infos]


def run(dexar, args, cwd, env, expected_size):
    # Output beyond twice what the archive holds is a runaway.
    return run_capped([dexar] + args, cwd=cwd, env=env, timeout=TIMEOUT_SECONDS,
                      cap=2 * expected_size + 1024 * 1024)


def first_difference(expected, actual, members):
    at = next((i for i, (x, y) in enumerate(zip(expected, actual)) if x != y),
              min(len(expected), len(actual)))
    start = 0
    for name, size in members:
        if at < start + size:
            return "first difference at byte %d, in member %s (byte %d of %d)" % (
                at, name, at - start, size)
        start += size
    return "first difference at byte %d, after the last member" % at


def check(dexar, path):
    """(verdict, message): verdict is "pass", "fail" or "skip"."""
    outcome = reason_to_pass_over(path)
    if isinstance(outcome, str):
        return "skip", outcome
    expected, members = outcome
    with tempfile.TemporaryDirectory(prefix="dexar-diff-") as tmp:
        work, home = os.path.join(tmp, "work"), os.path.join(tmp, "home")
        os.mkdir(work)
        os.mkdir(home)
        # A link of plain name keeps wildcard characters of the real path
        # away from the archive-name expansion.
        os.symlink(path, os.path.join(work, "a.zip"))
        env = base_environment(home)
        problems = []
        piped = run(dexar, ["-p", "a.zip"], work, env, len(expected))
        tested = run(dexar, ["-t", "a.zip"], work, env, len(expected))
        for label, finished in (("-p", piped), ("-t", tested)):
            if finished.problem:
                problems.append("%s: %s" % (label, finished.problem))
        if piped.returncode != 0:
            problems.append("-p exit status %d" % piped.returncode)
        if piped.stdout != expected:
            problems.append("-p wrote %d bytes, zipfile reads %d; %s" % (
                len(piped.stdout), len(expected), first_difference(expected, piped.stdout, members)))
        if piped.stderr:
            problems.append("-p stderr: %r" % piped.stderr[:2000])
        if tested.returncode != 0:
            problems.append("-t exit status %d" % tested.returncode)
        if tested.stderr:
            problems.append("-t stderr: %r" % tested.stderr[:2000])
        if not tested.stdout.endswith(b"No errors detected in compressed data of a.zip.\n"):
            problems.append("-t stdout ends %r" % tested.stdout[-300:])
    if problems:
        return "fail", "; ".join(problems)
    return "pass", "%d members" % len(members)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", required=True, help="build directory holding dexar")
    parser.add_argument("--max-files", type=int, default=200)
    parser.add_argument("--max-bytes", type=int, default=200 * 1024 * 1024)
    parser.add_argument("-v", dest="verbose", action="store_true")
    options = parser.parse_args()
    dexar = os.path.join(os.path.abspath(options.bin), "dexar")

    files = candidate_files(options.max_files, options.max_bytes)
    if not files:
        print("no ZIP files under the Python installation; differential check skipped")
        print("0 passed, 0 failed")
        return 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 4) as pool:
        verdicts = list(pool.map(lambda p: check(dexar, p), files))

    passed = failed = skipped = 0
    for path, (verdict, message) in zip(files, verdicts):
        if verdict == "pass":
            passed += 1
        elif verdict == "fail":
            failed += 1
        else:
            skipped += 1
        if verdict == "fail" or options.verbose:
            print("%-4s %s: %s" % (verdict, path, message))
    if passed + failed == 0:
        print("none of the %d ZIP files can be compared; differential check skipped" % skipped)
    elif skipped:
        print("%d ZIP file%s passed over" % (skipped, "" if skipped == 1 else "s"))
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
