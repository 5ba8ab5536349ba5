#!/usr/bin/env python3
"""hostile_runs -- extraction of hostile names, and runs that are interrupted.

    python3 tests/cli/hostile_runs.py --bin BUILD_DIR [-v]

These checks need more than a row of the case tables can say:

  - Path safety.  Members with absolute names, "../" chains, drive letters
    and colons, names made only of "/" or ".", very long names and paths,
    names of a directory or under a file that the root already holds, are
    extracted with and without -j and -d into a fresh temporary tree:

        TMP/outside/      an absolute member name points in here
        TMP/top/work/     the current directory; "-d out" is work/out

    Afterwards everything new in TMP must lie inside the extraction root
    (work/, or work/out with -d), TMP/outside must still be empty, and no
    file may have appeared next to TMP (where a chain of "../" from work/
    would reach), and what the root held must still be there unchanged.  The
    run ends with one of the program's result codes and no report of a crash.

  - Signals.  SIGINT and SIGTERM sent while a long test or extraction is
    under way (as soon as its first member has begun) end the program at
    once with status 0 and no message: the summary of a finished run never
    appears.  A segmentation fault ends it the same way with status 3 and
    its one message.

  - A closed pipe.  When the reader of `dexar -p` goes away, the failed
    writes are ignored and the pass goes on: a later member's bad CRC is
    still reported and the run ends with its result code, instead of dying
    of the broken pipe, asking, or hanging.

Every run has a time limit.  The last line is "N passed, N failed".
"""

import argparse
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "fixtures"))

import zipwriter  # noqa: E402
from zipwriter import Archive, Member  # noqa: E402
from run_cli import CRASH_MARKS, RESULT_CODES, base_environment, run_capped  # noqa: E402

TIMEOUT_SECONDS = 60
DIRECTORY = 0x10   # external attribute bit of a directory entry

# ---------------------------------------------------------------- path safety

# Placeholders in the names, filled in once the run's tree exists: OUTSIDE
# becomes the absolute path of TMP/outside; ESCAPE the tree's own name, for
# names that climb out of the tree altogether and would land beside it, so
# that what would appear there is known and can be looked for.
OUTSIDE = "@OUTSIDE@"
ESCAPE = "@ESCAPE@"


# What is already in the extraction root before a run: relative path ->
# file contents, or None for a directory.
NAMED_LIKE_A_DIRECTORY = {"d": None}
UNDER_A_FILE = {"f": b"a file that was there\n"}


def hostile_names():
    """(name, is_directory, what the root holds already) triples."""
    deep = "/".join("d%02d" % i for i in range(60))
    plain = [
        (OUTSIDE + "/abs.txt", False),
        (OUTSIDE + "/", True),
        ("/" + OUTSIDE + "/double.txt", False),
        ("../up1.txt", False),
        ("../../up2.txt", False),
        ("../../../" + ESCAPE + "-up3.txt", False),
        ("a/../../../../../" + ESCAPE + "-up4.txt", False),
        ("..\\..\\..\\" + ESCAPE + "-back.txt", False),
        ("./../../" + ESCAPE + "-dot.txt", False),
        ("c:x.txt", False),
        ("C:/drive.txt", False),
        ("c:../../../" + ESCAPE + "-drive.txt", False),
        ("..", False),
        ("../", True),
        ("...", False),
        ("/", True),
        ("////", True),
        ("/..", False),
        ("/../../../" + ESCAPE + "-rootdots.txt", False),
        ("n" * 300, False),
        ("long/" + "L" * 255 + "/" + "M" * 255 + ".txt", False),
        (deep + "/" + "../" * 70 + ESCAPE + "-deep.txt", False),
        ("x/" * 200 + "leaf.txt", False),
    ]
    return [(name, is_directory, {}) for name, is_directory in plain] + [
        ("d", False, NAMED_LIKE_A_DIRECTORY),
        ("d/", True, NAMED_LIKE_A_DIRECTORY),
        ("f/x.txt", False, UNDER_A_FILE),
        ("f/", True, UNDER_A_FILE),
    ]


# Options before the archive name, and the arguments after it.
OPTION_SETS = [([], []), (["-j"], []), ([], ["-d", "out"]), (["-j"], ["-d", "out"])]


def snapshot(root):
    """Every path under root (relative), directories with a trailing "/"."""
    found = set()
    for directory, dirs, files in os.walk(root):
        rel = os.path.relpath(directory, root)
        for d in dirs:
            found.add(os.path.normpath(os.path.join(rel, d)) + "/")
        for f in files:
            found.add(os.path.normpath(os.path.join(rel, f)))
    return found


def path_safety_check(bin_dir, options, after, name, is_directory, existing):
    tmp = tempfile.mkdtemp(prefix="dexar-paths-")
    try:
        outside = os.path.join(tmp, "outside")
        work = os.path.join(tmp, "top", "work")
        home = os.path.join(tmp, "home")
        for d in (outside, work, home):
            os.makedirs(d)
        escape = os.path.basename(tmp)
        stored = name.replace(ESCAPE, escape).replace(OUTSIDE, outside)
        member = Member(stored.encode("latin-1"), b"" if is_directory else b"hostile\n",
                        external_attributes=DIRECTORY if is_directory else 0x20)
        with open(os.path.join(work, "a.zip"), "wb") as f:
            f.write(zipwriter.build(Archive([member])))
        root_path = os.path.join(work, "out") if "-d" in after else work
        for rel, contents in existing.items():
            path = os.path.join(root_path, rel)
            if contents is None:
                os.makedirs(path)
            else:
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as f:
                    f.write(contents)
        beside = set(os.listdir(os.path.dirname(tmp)))
        before = snapshot(tmp)
        finished = run_capped(["dexar", "-o"] + options + ["a.zip"] + after,
                              executable=os.path.join(bin_dir, "dexar"), cwd=work,
                              env=base_environment(home), timeout=TIMEOUT_SECONDS)
        problems = []
        if finished.problem:
            problems.append(finished.problem)
        elif finished.returncode not in RESULT_CODES:
            problems.append("exit status %d" % finished.returncode)
        if not finished.stdout.startswith(b"Archive:  a.zip\n"):
            problems.append("the archive was not processed: %r" % finished.stdout[:300])
        if any(mark in finished.stderr for mark in CRASH_MARKS):
            problems.append("crash report: %r" % finished.stderr[:2000])
        for rel, contents in existing.items():
            path = os.path.join(root_path, rel)
            if contents is None and not os.path.isdir(path):
                problems.append("the directory %s is gone" % rel)
            if contents is not None and (not os.path.isfile(path) or open(path, "rb").read() != contents):
                problems.append("the file %s was changed" % rel)
        root = "top/work/out" if "-d" in after else "top/work"
        for path in sorted(snapshot(tmp) - before):
            if not (path + "/").startswith(root + "/"):
                problems.append("created outside the extraction root: %s" % path)
        appeared = sorted(n for n in set(os.listdir(os.path.dirname(tmp))) - beside if n.startswith(escape))
        for n in appeared:
            problems.append("created beside the temporary tree: %s" % n)
            target = os.path.join(os.path.dirname(tmp), n)
            if os.path.isdir(target):
                shutil.rmtree(target, ignore_errors=True)
            else:
                os.remove(target)
        return problems
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


# ---------------------------------------------------------------- signals

# Forty members of 8 MB each: a run takes seconds, the first member's
# action line comes at once.
LONG_MEMBERS = [Member("m%02d" % i, bytes([i]) * (8 << 20), method=8, level=1) for i in range(40)]


def long_archive(directory):
    path = os.path.join(directory, "long.zip")
    with open(path, "wb") as f:
        f.write(zipwriter.build(Archive(LONG_MEMBERS)))
    return path


def wait_for(proc, marker, limit):
    """Reads standard output until marker has appeared; returns what was read."""
    seen = b""
    deadline = time.monotonic() + limit
    while marker not in seen:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([proc.stdout], [], [], left)[0]:
            break
        chunk = os.read(proc.stdout.fileno(), 65536)
        if not chunk:
            break
        seen += chunk
    return seen


# What each signal ends the program with: the status and standard error.
SIGNAL_ENDINGS = {
    signal.SIGINT: (0, b""),
    signal.SIGTERM: (0, b""),
    signal.SIGSEGV: (3, b"error:  zipfile probably corrupt (segmentation violation)\n"),
}


def signal_check(bin_dir, options, after, marker, signal_number):
    tmp = tempfile.mkdtemp(prefix="dexar-signal-")
    try:
        home = os.path.join(tmp, "home")
        os.mkdir(home)
        long_archive(tmp)
        env = base_environment(home)
        if signal_number == signal.SIGSEGV and "ASAN_OPTIONS" in env:
            # A SIGSEGV sent from outside checks the program's own handler,
            # which the sanitizer build otherwise keeps for itself.
            env["ASAN_OPTIONS"] += ":allow_user_segv_handler=1"
        proc = subprocess.Popen([os.path.join(bin_dir, "dexar")] + options + ["long.zip"] + after, cwd=tmp,
                                env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
        problems = []
        try:
            seen = wait_for(proc, marker, TIMEOUT_SECONDS)
            if marker not in seen:
                problems.append("the first member never began: %r" % seen[-300:])
            proc.send_signal(signal_number)
            try:
                rest, err = proc.communicate(timeout=TIMEOUT_SECONDS)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                rest, err = proc.communicate()
                problems.append("still running %d s after the signal" % TIMEOUT_SECONDS)
        finally:
            if proc.poll() is None:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
        status, message = SIGNAL_ENDINGS[signal_number]
        if proc.returncode != status:
            problems.append("exit status %d, expected %d" % (proc.returncode, status))
        if b"No errors detected" in seen + rest or b"m39" in seen + rest:
            problems.append("the run went on to its end")
        if err != message:
            problems.append("standard error %r, expected %r" % (err[:2000], message))
        return problems
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


# A first member far larger than a pipe's buffer, so that the writes meet
# the closed pipe, then a member whose stored CRC is wrong.
PIPE_BIG = bytes(range(256)) * (8 << 12)
PIPE_BAD = b"a member after the reader has gone\n"
PIPE_STORED_CRC = 0x12345678
PIPE_MEMBERS = [Member("big.bin", PIPE_BIG, method=8, level=1), Member("bad.txt", PIPE_BAD, crc=PIPE_STORED_CRC)]
PIPE_STDERR = b"%-22s  bad CRC %08x  (should be %08x)\n" % (b"bad.txt", zlib.crc32(PIPE_BAD), PIPE_STORED_CRC)


def closed_pipe_check(bin_dir):
    tmp = tempfile.mkdtemp(prefix="dexar-pipe-")
    try:
        home = os.path.join(tmp, "home")
        os.mkdir(home)
        with open(os.path.join(tmp, "pipe.zip"), "wb") as f:
            f.write(zipwriter.build(Archive(PIPE_MEMBERS)))
        proc = subprocess.Popen([os.path.join(bin_dir, "dexar"), "-p", "pipe.zip"], cwd=tmp,
                                env=base_environment(home), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
        problems = []
        got = os.read(proc.stdout.fileno(), 1)
        proc.stdout.close()   # the reader goes away
        try:
            _, err = proc.communicate(timeout=TIMEOUT_SECONDS)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            _, err = proc.communicate()
            problems.append("still running %d s after its reader went away" % TIMEOUT_SECONDS)
        if not got:
            problems.append("no data before the pipe was closed")
        if proc.returncode != 2:
            problems.append("exit status %d, expected 2 (the later member's bad CRC)" % proc.returncode)
        if err != PIPE_STDERR:
            problems.append("stderr %r, expected %r" % (err[:2000], PIPE_STDERR))
        return problems
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


# ---------------------------------------------------------------- driver

def checks(bin_dir):
    """(label, function returning a list of problems)."""
    result = []
    for options, after in OPTION_SETS:
        for name, is_directory, existing in hostile_names():
            label = "path %r%s with %s" % (name[:60], " over %s" % sorted(existing) if existing else "",
                                           " ".join(options + after) or "no options")
            result.append((label, lambda o=options, a=after, n=name, d=is_directory, e=existing:
                           path_safety_check(bin_dir, o, a, n, d, e)))
    for options, after, marker in ((["-t"], [], b"testing: m00"), (["-o"], ["-d", "out"], b"out/m00")):
        for signal_number in SIGNAL_ENDINGS:
            label = "%s during dexar %s" % (signal.Signals(signal_number).name, " ".join(options + after))
            result.append((label, lambda o=options, a=after, m=marker, s=signal_number:
                           signal_check(bin_dir, o, a, m, s)))
    result.append(("closed pipe under dexar -p", lambda: closed_pipe_check(bin_dir)))
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", required=True, help="build directory holding dexar")
    parser.add_argument("-v", dest="verbose", action="store_true")
    options = parser.parse_args()
    bin_dir = os.path.abspath(options.bin)
    passed = failed = 0
    for label, run in checks(bin_dir):
        problems = run()
        if problems:
            failed += 1
            print("FAIL %s\n     %s" % (label, "\n     ".join(problems)))
        else:
            passed += 1
            if options.verbose:
                print("ok   %s" % label)
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
