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
    Members that were symbolic links try to lead out of the root (absolute
    targets, "../" chains, climbs through other links of the archive) or
    to have a later member written through them: no link the run makes
    may lead outside the root, and nothing may appear outside it.

  - Signals.  SIGINT and SIGTERM sent while a long test or extraction is
    under way (as soon as its first member has begun) end the program at
    once by that signal and with no message: the summary of a finished run
    never appears.  A segmentation fault ends it with status 3 and its one
    message.

  - Faults over existing files and over none.  Every signal whose default
    action ends a process (the system's table, real-time signals included)
    sent while a member is being written, over a file of its name and where
    no file had it, and a full file system (a small tmpfs, as root) whose
    disk-full question is answered either way: every file of a member's
    name holds either what it held before or the whole member, never a part,
    and no temporary file is left.  A signal that comes the moment a new
    member's file has been created (the creation held by strace, where it is
    installed) removes that file.  A run killed outright (SIGKILL) while it
    writes a member, where no file had its name and over one (its writes
    held by strace), leaves only whole members and the old files byte for
    byte, with no other name.  Members extracted onto a FAT file system (a
    fusefat mount, where fusefat is installed) end with their names,
    contents and times, over files that were there too; a link member there
    is the file holding its target, with a warning.

  - A closed pipe.  When the reader of `dexar -p` goes away, the failed
    writes are ignored and the pass goes on: a later member's bad CRC is
    still reported and the run ends with its result code, instead of dying
    of the broken pipe, asking, or hanging.

Every run has a time limit.  The last line is "N passed, N failed".
"""

import argparse
import atexit
import os
import resource
import select
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "fixtures"))

import zipwriter  # noqa: E402
from zipwriter import Archive, Member  # noqa: E402
from run_cli import (CRASH_MARKS, RESULT_CODES, base_environment, ending_signals, run_capped,  # noqa: E402
                     signal_name)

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


def hostile_tree(prefix):
    """A scratch tree TMP with TMP/outside, TMP/top/work (where the run
    starts) and TMP/home; returns (TMP, outside, work, home)."""
    tmp = tempfile.mkdtemp(prefix=prefix)
    made = [os.path.join(tmp, "outside"), os.path.join(tmp, "top", "work"), os.path.join(tmp, "home")]
    for d in made:
        os.makedirs(d)
    return [tmp] + made


def run_in_tree(bin_dir, arguments, work, home):
    """Runs dexar with arguments in work; returns what it did and the
    problems any such run may show: no result code of the program's, or a
    report of a crash."""
    finished = run_capped(["dexar"] + arguments, executable=os.path.join(bin_dir, "dexar"), cwd=work,
                          env=base_environment(home), timeout=TIMEOUT_SECONDS)
    problems = []
    if finished.problem:
        problems.append(finished.problem)
    elif finished.returncode not in RESULT_CODES:
        problems.append("exit status %d" % finished.returncode)
    if any(mark in finished.stderr for mark in CRASH_MARKS):
        problems.append("crash report: %r" % finished.stderr[:2000])
    return finished, problems


def created_outside(tmp, before, root):
    """The problems of paths new in tmp since the snapshot before that lie
    outside root (relative to tmp)."""
    return ["created outside the extraction root: %s" % path for path in sorted(snapshot(tmp) - before)
            if not (path + "/").startswith(root + "/")]


def path_safety_check(bin_dir, options, after, name, is_directory, existing):
    tmp, outside, work, home = hostile_tree("dexar-paths-")
    try:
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
        finished, problems = run_in_tree(bin_dir, ["-o"] + options + ["a.zip"] + after, work, home)
        if not finished.stdout.startswith(b"Archive:  a.zip\n"):
            problems.append("the archive was not processed: %r" % finished.stdout[:300])
        for rel, contents in existing.items():
            path = os.path.join(root_path, rel)
            if contents is None and not os.path.isdir(path):
                problems.append("the directory %s is gone" % rel)
            if contents is not None and (not os.path.isfile(path) or open(path, "rb").read() != contents):
                problems.append("the file %s was changed" % rel)
        problems += created_outside(tmp, before, "top/work/out" if "-d" in after else "top/work")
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


# Members that were symbolic links, each trying to lead out of the root
# (TMP/top/work, or work/out with -d; TMP/outside is two or three levels up)
# or to have a later member written through it: absolute targets, ".."
# chains, and climbs through other links the archive makes.
def link(name, target):
    return Member(name, target.encode("latin-1"), external_attributes=(0o120777 << 16) | 0x20,
                  host_made_by=zipwriter.HOST_UNIX)


def hostile_link_members(outside):
    return [link("abs", outside), Member("abs/f1.txt", b"1\n"),
            link("up", "../../outside"), link("up3", "../../../outside"), Member("up/f2.txt", b"2\n"),
            link("self", "."), link("climb", "self/../../outside"), Member("climb/f3.txt", b"3\n"),
            link("d/e/deep", "../.."), link("via", "d/e/deep/../../outside"), link("d/x", "../../../outside"),
            link("chain", "d/e/deep"), link("chain/f4.txt", "../outside"), Member("chain/f5.txt", b"5\n")]


def hostile_links_check(bin_dir, after):
    """Every link the run makes leads to a place inside the root, nothing
    is created outside it, and no member is written through a link."""
    tmp, outside, work, home = hostile_tree("dexar-links-")
    try:
        with open(os.path.join(work, "a.zip"), "wb") as f:
            f.write(zipwriter.build(Archive(hostile_link_members(outside))))
        root = os.path.realpath(os.path.join(work, "out") if after else work)
        before = snapshot(tmp)
        _, problems = run_in_tree(bin_dir, ["-o", "a.zip"] + after, work, home)
        problems += created_outside(tmp, before, os.path.relpath(root, os.path.realpath(tmp)))
        for directory, dirs, files in os.walk(root):
            for name in dirs + files:
                path = os.path.join(directory, name)
                if os.path.islink(path):
                    leads = os.path.realpath(path)
                    if leads != root and not leads.startswith(root + "/"):
                        problems.append("%s leads to %s" % (os.path.relpath(path, root), leads))
        return problems
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


# ---------------------------------------------------------------- signals

# Forty members of 8 MB each: a run takes seconds, the first member's
# action line comes at once.
LONG_MEMBERS = [Member("m%02d" % i, bytes([i]) * (8 << 20), method=8, level=1) for i in range(40)]


_LONG_ARCHIVE = []


def long_archive(directory):
    """Puts long.zip in directory: a link to the one archive the script
    builds, once, for all its runs."""
    if not _LONG_ARCHIVE:
        shared = tempfile.mkdtemp(prefix="dexar-long-")
        atexit.register(shutil.rmtree, shared, True)
        built = os.path.join(shared, "long.zip")
        with open(built, "wb") as f:
            f.write(zipwriter.build(Archive(LONG_MEMBERS)))
        os.chmod(shared, 0o755)
        os.chmod(built, 0o644)
        _LONG_ARCHIVE.append(built)
    path = os.path.join(directory, "long.zip")
    os.symlink(_LONG_ARCHIVE[0], path)
    return path


# The quiet extraction of long.zip into out/ that the interrupted runs make.
LONG_EXTRACTION = ["-qo", "long.zip", "-d", "out"]


def long_run_directory(tmp):
    """Makes home, an empty out and long.zip in tmp; returns (home, out)."""
    home = os.path.join(tmp, "home")
    out = os.path.join(tmp, "out")
    os.mkdir(home)
    os.mkdir(out)
    long_archive(tmp)
    return home, out


def no_core():
    """A run that ends by a signal whose default dumps a core leaves none."""
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def start_run(command, tmp, env):
    """Starts command in tmp, in a session of its own (so that it and its
    children can be signalled and killed together), its output piped."""
    return subprocess.Popen(command, cwd=tmp, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, start_new_session=True, preexec_fn=no_core)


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
    signal.SIGINT: (-signal.SIGINT, b""),
    signal.SIGTERM: (-signal.SIGTERM, b""),
    signal.SIGSEGV: (3, b"error:  zipfile probably corrupt (segmentation violation)\n"),
}


def signal_and_collect(proc, signal_number, problems):
    """Sends the signal to a run started in a session of its own and returns
    what it writes until it ends (see collect)."""
    proc.send_signal(signal_number)
    return collect(proc, problems)


def collect(proc, problems):
    """What a run that has been sent its signal writes until it ends; a run
    still going after TIMEOUT_SECONDS is killed and noted in problems."""
    try:
        return proc.communicate(timeout=TIMEOUT_SECONDS)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        problems.append("still running %d s after the signal" % TIMEOUT_SECONDS)
        return proc.communicate()


def reap(proc):
    """Kills a run (and its session) that is still going, and waits for it."""
    if proc.poll() is None:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()


def signal_check(bin_dir, options, after, marker, signal_number):
    tmp = tempfile.mkdtemp(prefix="dexar-signal-")
    try:
        home = os.path.join(tmp, "home")
        os.mkdir(home)
        long_archive(tmp)
        env = environment_for_signal(home, signal_number)
        proc = start_run([os.path.join(bin_dir, "dexar")] + options + ["long.zip"] + after, tmp, env)
        problems = []
        try:
            seen = wait_for(proc, marker, TIMEOUT_SECONDS)
            if marker not in seen:
                problems.append("the first member never began: %r" % seen[-300:])
            rest, err = signal_and_collect(proc, signal_number, problems)
        finally:
            reap(proc)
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


# ---------------------------------------------------------------- faults

OLD = b"what was there before\n"


def temporary_files(directory):
    """The temporary files of members left in directory (dx + 6 hex digits,
    "." and three digits)."""
    return sorted(n for n in os.listdir(directory) if len(n) == 12 and n.startswith("dx") and n[8] == ".")


def check_silent_ending(proc, signal_number, err, problems):
    """A signal that ends the program ends it by that signal itself, with
    nothing on standard error."""
    if proc.returncode != -signal_number:
        problems.append("exit status %d, expected %d" % (proc.returncode, -signal_number))
    if err:
        problems.append("standard error %r" % err[:2000])


def environment_for_signal(home, signal_number):
    """The run's environment; in the sanitizer build the program's own
    handler gets the fault signals that the sanitizer otherwise keeps for
    its reports, so that a signal sent from outside reaches it."""
    env = base_environment(home)
    if signal_number in (signal.SIGSEGV, signal.SIGBUS, signal.SIGFPE) and "ASAN_OPTIONS" in env:
        env["ASAN_OPTIONS"] += ":allow_user_segv_handler=1"
    return env


def interrupted_while_writing_check(bin_dir, signal_number, over_existing):
    """A signal that ends the program, sent while a member is being written
    (its file open in out/, named or not), over a file of its name or where
    none was: the run ends by the signal, every name holds what it held
    before or a whole member, and no temporary file is left."""
    tmp = tempfile.mkdtemp(prefix="dexar-interrupt-")
    try:
        home, out = long_run_directory(tmp)
        if over_existing:
            for m in LONG_MEMBERS:
                with open(os.path.join(out, m.name), "wb") as f:
                    f.write(OLD)
        proc = start_run([os.path.join(bin_dir, "dexar")] + LONG_EXTRACTION, tmp,
                         environment_for_signal(home, signal_number))
        problems = []
        try:
            deadline = time.monotonic() + TIMEOUT_SECONDS
            while time.monotonic() < deadline and proc.poll() is None:
                if open_files_in(proc.pid, os.path.realpath(out)):
                    break
            else:
                problems.append("no member was seen being written")
            _, err = signal_and_collect(proc, signal_number, problems)
        finally:
            reap(proc)
        check_silent_ending(proc, signal_number, err, problems)
        left = temporary_files(out)
        if left:
            problems.append("temporary files left: %s" % left)
        names = set(os.listdir(out))
        kept = 0
        for m in LONG_MEMBERS:
            if m.name not in names:
                kept += 1
                continue
            with open(os.path.join(out, m.name), "rb") as f:
                data = f.read()
            if data == OLD:
                kept += 1
            elif data != m.data:
                problems.append("%s holds %d bytes, neither the old file nor the member" % (m.name, len(data)))
        if kept == 0:
            problems.append("the run was not interrupted: every file was written")
        return problems
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def children_of(pid):
    """The process ids of pid's children."""
    found = []
    for task in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/children" % (pid, task)) as f:
            found += [int(word) for word in f.read().split()]
    return found


# How long the creation of the first member's file is held at its end:
# long enough for the check to see the file and send its signal, which the
# program then meets the moment its creation returns.
CREATION_HOLD_MICROSECONDS = 3000000


def open_files_in(pid, directory):
    """The files open in process pid that lie in directory, named or not
    (a file made without a name shows as "directory/#inode (deleted)")."""
    found = []
    fds = "/proc/%d/fd" % pid
    try:
        entries = os.listdir(fds)
    except OSError:   # the process has ended
        return found
    for fd in entries:
        try:
            target = os.readlink(os.path.join(fds, fd))
        except OSError:
            continue
        if os.path.dirname(target) == directory:
            found.append(target)
    return found


def traced_program_writing(proc, directory):
    """Waits until the one program that strace (proc) runs has a file open
    in directory; returns its process id and those files, or (None, [])
    when it never has within TIMEOUT_SECONDS."""
    deadline = time.monotonic() + TIMEOUT_SECONDS
    while time.monotonic() < deadline and proc.poll() is None:
        children = children_of(proc.pid)
        if len(children) == 1:
            files = open_files_in(children[0], os.path.realpath(directory))
            if files:
                return children[0], files
    return None, []


def signal_at_creation_check(bin_dir, signal_number):
    """None when strace, which holds the creation, is not installed."""
    strace = shutil.which("strace")
    if strace is None:
        return None
    tmp = tempfile.mkdtemp(prefix="dexar-creation-")
    try:
        home, out = long_run_directory(tmp)
        # The program's system calls on the first member's path and on its
        # directory (where a file without a name is made) are traced, and
        # the one that creates the member's file returns only after the
        # hold.
        first = os.path.join("out", LONG_MEMBERS[0].name)
        # strace follows the main thread alone, which is where files are
        # made; the members are decoded there too (--threads=1), so that no
        # worker is left running while a call of the main thread is held.
        command = [strace, "-o", os.devnull, "-P", first, "-P", os.path.realpath(out), "-e", "trace=openat",
                   "-e", "inject=openat:delay_exit=%d" % CREATION_HOLD_MICROSECONDS,
                   os.path.join(bin_dir, "dexar"), "--threads=1"] + LONG_EXTRACTION
        proc = start_run(command, tmp, base_environment(home))
        problems = []
        try:
            program, _ = traced_program_writing(proc, out)
            if program is None:
                problems.append("the first member's file was not seen being created")
            else:
                os.kill(program, signal_number)
            _, err = collect(proc, problems)
        finally:
            reap(proc)
        # strace ends as the program ended: with its status, or by its signal.
        check_silent_ending(proc, signal_number, err, problems)
        left = sorted(os.listdir(out))
        if left:
            problems.append("files left: %s" % left)
        return problems
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def killed_while_writing_check(bin_dir):
    """A run killed outright (SIGKILL: no handler runs) while it writes a
    member where no file had that name leaves only whole members: the one
    being written has no name yet."""
    tmp = tempfile.mkdtemp(prefix="dexar-killed-")
    try:
        home, out = long_run_directory(tmp)
        proc = start_run([os.path.join(bin_dir, "dexar")] + LONG_EXTRACTION, tmp, base_environment(home))
        problems = []
        try:
            deadline = time.monotonic() + TIMEOUT_SECONDS
            while time.monotonic() < deadline and proc.poll() is None:
                unnamed = [t for t in open_files_in(proc.pid, os.path.realpath(out)) if t.endswith(" (deleted)")]
                if unnamed:
                    break
            else:
                problems.append("no member was seen being written without a name")
            signal_and_collect(proc, signal.SIGKILL, problems)
        finally:
            reap(proc)
        whole = {m.name: m.data for m in LONG_MEMBERS}
        left = sorted(os.listdir(out))
        if len(left) == len(LONG_MEMBERS):
            problems.append("the run was not killed before its end")
        for name in left:
            with open(os.path.join(out, name), "rb") as f:
                if f.read() != whole.get(name):
                    problems.append("%s is not a whole member" % name)
        return problems
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


# How long the first write of a member's data is held (strace): far longer
# than the check needs to see the file and kill the run, which never waits
# for it.
WRITE_HOLD_MICROSECONDS = 20000000


def makes_unnamed_files(directory):
    """Whether the file system of directory makes files without a name."""
    try:
        os.close(os.open(directory, os.O_TMPFILE | os.O_WRONLY, 0o600))
        return True
    except OSError:
        return False


def killed_while_replacing_check(bin_dir):
    """A run killed outright (SIGKILL) while it writes a member over a file
    of that name leaves that file byte for byte and no other name: the
    replacement has no name while it is written.  The run's writes are held
    by strace, so the kill comes while the first member is being written,
    before it could be named.  None where strace is not installed or the
    file system makes no files without a name (where a killed replacement
    leaves its temporary name)."""
    strace = shutil.which("strace")
    if strace is None:
        return None
    tmp = tempfile.mkdtemp(prefix="dexar-killed-over-")
    try:
        home, out = long_run_directory(tmp)
        if not makes_unnamed_files(out):
            return None
        for m in LONG_MEMBERS:
            with open(os.path.join(out, m.name), "wb") as f:
                f.write(OLD)
        # The write held must be the member's: strace follows the main
        # thread alone, so the members are decoded there (--threads=1).  A
        # worker's writes are killed the same way in the check above.
        command = [strace, "-o", os.devnull, "-e", "trace=write",
                   "-e", "inject=write:delay_exit=%d" % WRITE_HOLD_MICROSECONDS,
                   os.path.join(bin_dir, "dexar"), "--threads=1"] + LONG_EXTRACTION
        proc = start_run(command, tmp, base_environment(home))
        problems = []
        try:
            program, being_written = traced_program_writing(proc, out)
            if program is None:
                problems.append("no member was seen being written")
            else:
                if not all(t.endswith(" (deleted)") for t in being_written):
                    problems.append("the replacement is written under a name: %s" % being_written)
                os.kill(program, signal.SIGKILL)
            collect(proc, problems)
        finally:
            reap(proc)
        left = sorted(os.listdir(out))
        if left != sorted(m.name for m in LONG_MEMBERS):
            problems.append("the directory holds %s" % left)
        for name in left:
            with open(os.path.join(out, name), "rb") as f:
                if f.read() != OLD:
                    problems.append("%s is no longer the file that was there" % name)
        return problems
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


# A member larger than the small file system, and a small one after it.
FULL_DISK_BYTES = 1 << 20
FULL_DISK_MEMBERS = [Member("keep.txt", bytes(range(256)) * (2 << 12), method=8, level=0),
                     Member("small.txt", b"a small member\n")]
FULL_DISK_PROMPT = b"\ndisk/keep.txt:  write error (disk full?).  Continue? (y/n/^C) "


def mounted(point, command):
    """Runs a mount command; False when it cannot mount here."""
    done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return done.returncode == 0 and os.path.ismount(point)


def full_disk_check(bin_dir, answer):
    """None when this machine cannot make the small file system."""
    if os.geteuid() != 0:
        return None
    tmp = tempfile.mkdtemp(prefix="dexar-full-")
    disk = os.path.join(tmp, "disk")
    os.mkdir(disk)
    try:
        if not mounted(disk, ["mount", "-t", "tmpfs", "-o", "size=%d" % FULL_DISK_BYTES, "tmpfs", disk]):
            return None
        home = os.path.join(tmp, "home")
        os.mkdir(home)
        with open(os.path.join(tmp, "big.zip"), "wb") as f:
            f.write(zipwriter.build(Archive(FULL_DISK_MEMBERS)))
        with open(os.path.join(disk, "keep.txt"), "wb") as f:
            f.write(OLD)
        finished = run_capped(["dexar", "-qo", "big.zip", "-d", "disk"], executable=os.path.join(bin_dir, "dexar"),
                              cwd=tmp, env=base_environment(home), stdin_bytes=answer, timeout=TIMEOUT_SECONDS)
        problems = [finished.problem] if finished.problem else []
        going_on = answer.startswith(b"y")
        expected = (1 if going_on else 50, FULL_DISK_PROMPT)
        if (finished.returncode, finished.stderr) != expected:
            problems.append("status %d, standard error %r; expected %r" % (finished.returncode, finished.stderr,
                                                                           expected))
        with open(os.path.join(disk, "keep.txt"), "rb") as f:
            if f.read() != OLD:
                problems.append("keep.txt was changed")
        names = sorted(os.listdir(disk))
        if names != (["keep.txt", "small.txt"] if going_on else ["keep.txt"]):
            problems.append("the file system holds %s" % names)
        return problems
    finally:
        if os.path.ismount(disk):
            subprocess.run(["umount", disk])
        shutil.rmtree(tmp, ignore_errors=True)


FAT_MEMBERS = [Member("readme.txt", b"replaced\n"), Member("docs/", external_attributes=DIRECTORY,
                                                            mod_date=zipwriter.dos_date(2001, 2, 3)),
               Member("docs/long file name.text", bytes(range(256)) * 64, method=8),
               Member("docs/notes.txt", b"notes\n", external_attributes=0x21),
               Member("docs/link", b"notes.txt", host_made_by=zipwriter.HOST_UNIX,
                      external_attributes=(0o120777 << 16) | 0x20)]
# FAT holds no symbolic links: the link's member is the file holding its text.
FAT_STDERR = b"warning:  symbolic link fat/docs/link cannot be made here--written as a file\n"


def fat_mount_check(bin_dir):
    """None when there is no fusefat, no mkfs.fat or no FUSE here."""
    if os.geteuid() != 0 or not shutil.which("fusefat") or not shutil.which("mkfs.fat") or \
            not os.path.exists("/dev/fuse"):
        return None
    tmp = tempfile.mkdtemp(prefix="dexar-fat-")
    image, point = os.path.join(tmp, "fat.img"), os.path.join(tmp, "fat")
    os.mkdir(point)
    try:
        if subprocess.run(["mkfs.fat", "-C", image, "4096"], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode != 0:
            return None
        if not mounted(point, ["fusefat", "-o", "rw+", image, point]):
            return None
        home = os.path.join(tmp, "home")
        os.mkdir(home)
        with open(os.path.join(tmp, "fat.zip"), "wb") as f:
            f.write(zipwriter.build(Archive(FAT_MEMBERS)))
        with open(os.path.join(point, "readme.txt"), "wb") as f:
            f.write(OLD)
        finished = run_capped(["dexar", "-o", "fat.zip", "-d", "fat"], executable=os.path.join(bin_dir, "dexar"),
                              cwd=tmp, env=base_environment(home), timeout=TIMEOUT_SECONDS)
        problems = [finished.problem] if finished.problem else []
        if (finished.returncode, finished.stderr) != (1, FAT_STDERR):
            problems.append("status %d, stderr %r" % (finished.returncode, finished.stderr))
        for m in FAT_MEMBERS:
            path = os.path.join(point, m.name)
            if m.name.endswith("/"):
                if not os.path.isdir(path):
                    problems.append("no directory %s" % m.name)
                    continue
            else:
                with open(path, "rb") as f:
                    if f.read() != m.data:
                        problems.append("%s does not hold the member" % m.name)
            want = dos_time_of(m.mod_date, m.mod_time)
            if int(os.stat(path).st_mtime) != want:
                problems.append("%s has the time %d, expected %d" % (m.name, os.stat(path).st_mtime, want))
        for directory in (point, os.path.join(point, "docs")):
            if temporary_files(directory):
                problems.append("temporary files left in %s: %s" % (directory, temporary_files(directory)))
        return problems
    finally:
        if os.path.ismount(point):
            subprocess.run(["fusermount", "-u", point])
        shutil.rmtree(tmp, ignore_errors=True)


def dos_time_of(date, time_):
    """The time a DOS date and time stand for in UTC (the runs' TZ)."""
    import calendar
    return calendar.timegm(((date >> 9) + 1980, (date >> 5) & 15, date & 31,
                            time_ >> 11, (time_ >> 5) & 63, (time_ & 31) * 2))


# A first member far larger than a pipe's buffer, so that the writes meet
# the closed pipe, then a member whose stored CRC is wrong.
PIPE_BIG = bytes(range(256)) * (8 << 12)
PIPE_BAD = b"a member after the reader has gone\n"
PIPE_STORED_CRC = 0x12345678
PIPE_MEMBERS = [Member("big.bin", PIPE_BIG, method=8, level=1), Member("bad.txt", PIPE_BAD, crc=PIPE_STORED_CRC)]
PIPE_STDERR = b"%-22s  bad CRC %08x  (should be %08x)\n" % (b"bad.txt", zlib.crc32(PIPE_BAD), PIPE_STORED_CRC)


def closed_pipe_check(bin_dir):
    tmp, home = open_scratch("dexar-pipe-", "home")
    try:
        with open(os.path.join(tmp, "pipe.zip"), "wb") as f:
            f.write(zipwriter.build(Archive(PIPE_MEMBERS)))
        proc = start_run([os.path.join(bin_dir, "dexar"), "-p", "pipe.zip"], tmp, base_environment(home))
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


# ---------------------------------------------------------------- a tree shared with another user

# The other user: the one with no rights of its own.
OTHER_USER = "nobody"
MEMBER_TIME_2001 = zipwriter.dos_date(2001, 2, 3)
EA_VALUE = b"\xfd\xff\x04\x00blue"
EA_LIST = (struct.pack("<I", 4 + 4 + 4 + 6 + len(EA_VALUE)) + struct.pack("<IBBH", 0, 0, 5, len(EA_VALUE)) +
           b"COLOR\0" + EA_VALUE)
UNIX_DIRECTORY_0700 = (0o040700 << 16) | DIRECTORY


# The interpreter the other user runs (this one may lie in root's home).
OTHER_USERS_PYTHON = "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else sys.executable


def other_user():
    """(uid, gid) of OTHER_USER; None where this run cannot act as another
    user (it is not root) or there is no such user."""
    if os.geteuid() != 0:
        return None
    try:
        import pwd
        entry = pwd.getpwnam(OTHER_USER)
    except (ImportError, KeyError):
        return None
    return entry.pw_uid, entry.pw_gid


def open_scratch(prefix, *names):
    """A scratch directory that another user may pass through (0755), with
    the directories names in it; returns its path and theirs."""
    tmp = tempfile.mkdtemp(prefix=prefix)
    os.chmod(tmp, 0o755)
    made = [os.path.join(tmp, name) for name in names]
    for path in made:
        os.mkdir(path)
    return [tmp] + made


def as_user(ids):
    """A preexec_fn that makes the child that user, with no groups beside."""
    def drop():
        os.setgroups([])
        os.setgid(ids[1])
        os.setuid(ids[0])
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    return drop


def state_of(root):
    """Everything under root that a run could change: per path, the kind,
    mode, modification time, contents and user extended attributes."""
    found = {}
    for directory, dirs, files in os.walk(root):
        for name in [""] + dirs + files:
            path = os.path.join(directory, name) if name else directory
            st = os.lstat(path)
            data = None
            if stat.S_ISREG(st.st_mode):
                with open(path, "rb") as f:
                    data = f.read()
            try:
                xattrs = sorted((n, os.getxattr(path, n, follow_symlinks=False))
                                for n in os.listxattr(path, follow_symlinks=False) if n.startswith("user."))
            except OSError:
                xattrs = []
            found[os.path.relpath(path, root)] = (stat.S_IFMT(st.st_mode), st.st_mode & 0o7777, st.st_mtime_ns,
                                                  data, xattrs)
    return found


# The members of the race: a directory made with 0700, a symbolic link and
# a file in it, a file elsewhere (so that the directory is walked again), a
# later file in the directory, and a file at the top with extended
# attributes.
RACE_MEMBERS = [
    Member("sub/", external_attributes=UNIX_DIRECTORY_0700, host_made_by=zipwriter.HOST_UNIX,
           mod_date=MEMBER_TIME_2001),
    # A link kept before the swap, made when the pass ends: not in the
    # outside directory that then stands at sub.
    Member("sub/link", b"a.txt", external_attributes=(0o120777 << 16) | 0x20, host_made_by=zipwriter.HOST_UNIX),
    Member("sub/a.txt", b"first\n"),
    Member("e.txt", b"with attributes\n", host_made_by=zipwriter.HOST_HPFS, extra=zipwriter.os2_ea_block(EA_LIST)),
    Member("other/x.txt", b"elsewhere in the tree\n"),
    Member("sub/b.txt", b"second\n"),
]
# How long each linkat is held: the other user makes its swap meanwhile.
LINK_HOLD_MICROSECONDS = 400000


def swapped_directory_check(bin_dir):
    """Another user, in the extraction tree it owns, swaps the directory
    sub/ that the run made (and in which a link waits to be made at the
    pass's end) for a link to a directory outside, and the file e.txt for a
    link to a file outside, the moment each has been made (the run is held
    there by strace).  Nothing outside the tree may change:
    no entry, content, mode, time or extended attribute.  None when this
    machine cannot act as another user or has no strace."""
    ids = other_user()
    strace = shutil.which("strace")
    if ids is None or strace is None:
        return None
    tmp, home, outside, tree = open_scratch("dexar-swap-", "home", "outside", "tree")
    try:
        with open(os.path.join(outside, "target.txt"), "wb") as f:
            f.write(b"not the run's\n")
        os.utime(os.path.join(outside, "target.txt"), (1000000000, 1000000000))
        os.utime(outside, (1000000000, 1000000000))
        os.chown(tree, ids[0], ids[1])
        with open(os.path.join(tmp, "race.zip"), "wb") as f:
            f.write(zipwriter.build(Archive(RACE_MEMBERS)))
        before = state_of(outside)
        # The other user waits for each name to appear and puts a link in
        # its place, keeping what was there beside it.
        swapper = subprocess.Popen(
            [OTHER_USERS_PYTHON, "-c", SWAPPER, tree, outside], preexec_fn=as_user(ids), stdout=subprocess.PIPE,
            stderr=subprocess.PIPE)
        command = [strace, "-f", "-o", os.devnull, "-e", "trace=linkat,renameat,renameat2", "-e",
                   "inject=linkat,renameat,renameat2:delay_exit=%d" % LINK_HOLD_MICROSECONDS,
                   os.path.join(bin_dir, "dexar"), "-qo", "race.zip", "-d", "tree"]
        env = base_environment(home)
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"   # no leak check under ptrace
        run = run_capped(command, cwd=tmp, env=env, timeout=TIMEOUT_SECONDS)
        try:
            swapped, _ = swapper.communicate(timeout=TIMEOUT_SECONDS)
        except subprocess.TimeoutExpired:
            swapper.kill()
            swapped, _ = swapper.communicate()
        problems = [run.problem] if run.problem else []
        if swapped.split() != [b"sub", b"e.txt"]:
            problems.append("the other user did not make both swaps: %r" % swapped)
        if any(mark in run.stderr for mark in CRASH_MARKS):
            problems.append("crash report: %r" % run.stderr[-2000:])
        after = state_of(outside)
        if after != before:
            changed = sorted(k for k in set(before) | set(after) if before.get(k) != after.get(k))
            problems.append("outside the tree changed: %s" % changed)
        return problems
    finally:
        subprocess.run(["rm", "-rf", tmp])


# The other user's part: as soon as tree/sub/a.txt exists, sub is renamed
# and a link to the outside directory put in its place; as soon as
# tree/e.txt exists, the same for e.txt and the outside file.  It prints the
# names it swapped.
SWAPPER = """
import os, sys, time
tree, outside = sys.argv[1], sys.argv[2]
done = []
deadline = time.monotonic() + 30
while len(done) < 2 and time.monotonic() < deadline:
    if "sub" not in done and os.path.exists(os.path.join(tree, "sub", "a.txt")):
        os.rename(os.path.join(tree, "sub"), os.path.join(tree, "sub.kept"))
        os.symlink(outside, os.path.join(tree, "sub"))
        done.append("sub")
    if "e.txt" not in done and os.path.lexists(os.path.join(tree, "e.txt")):
        os.rename(os.path.join(tree, "e.txt"), os.path.join(tree, "e.kept"))
        os.symlink(os.path.join(outside, "target.txt"), os.path.join(tree, "e.txt"))
        done.append("e.txt")
print(" ".join(done))
"""


# 300 directories recorded read-only (0555), each followed by its file.
READ_ONLY_COUNT = 300
READ_ONLY_MEMBERS = (
    [Member("d%03d/" % i, external_attributes=((0o040555 << 16) | DIRECTORY), host_made_by=zipwriter.HOST_UNIX,
            mod_date=MEMBER_TIME_2001) for i in range(READ_ONLY_COUNT)] +
    [Member("d%03d/f.txt" % i, b"file %d\n" % i) for i in range(READ_ONLY_COUNT)])


def read_only_directories_check(bin_dir, quiet):
    """As a user without root's rights (the other user, when this run is
    root), 300 read-only directories and then their files: every file is
    written, and every directory ends with its recorded mode and time --
    with -q too."""
    ids = other_user() if os.geteuid() == 0 else (os.getuid(), os.getgid())
    if ids is None:
        return None
    tmp, work = open_scratch("dexar-readonly-", "work")
    try:
        with open(os.path.join(work, "ro.zip"), "wb") as f:
            f.write(zipwriter.build(Archive(READ_ONLY_MEMBERS)))
        os.chown(work, ids[0], ids[1])
        options = ["-qo"] if quiet else ["-o"]
        run = run_capped([os.path.join(bin_dir, "dexar")] + options + ["ro.zip", "-d", "out"], cwd=work,
                         env=base_environment(work), timeout=TIMEOUT_SECONDS,
                         preexec_fn=as_user(ids) if os.geteuid() == 0 else None)
        problems = [run.problem] if run.problem else []
        if run.returncode != 0:
            problems.append("exit status %d: %r" % (run.returncode, run.stderr[-500:]))
        expected_time = dos_time_of(MEMBER_TIME_2001, zipwriter.DEFAULT_TIME)
        for i in range(READ_ONLY_COUNT):
            d = os.path.join(work, "out", "d%03d" % i)
            try:
                with open(os.path.join(d, "f.txt"), "rb") as f:
                    if f.read() != b"file %d\n" % i:
                        problems.append("d%03d/f.txt holds something else" % i)
                st = os.stat(d)
            except OSError as e:
                problems.append("d%03d: %s" % (i, e))
                continue
            if st.st_mode & 0o777 != 0o555 or int(st.st_mtime) != expected_time:
                problems.append("d%03d has mode %o and time %d" % (i, st.st_mode & 0o777, st.st_mtime))
        return problems[:10]
    finally:
        subprocess.run(["chmod", "-R", "u+w", tmp])
        shutil.rmtree(tmp, ignore_errors=True)


CONCURRENT_MEMBERS = [Member("c%03d.bin" % i, bytes([i % 256]) * (1 << 20), method=8, level=1) for i in range(40)]


def concurrent_replacing_runs_check(bin_dir):
    """Two -o runs into one directory at once: each decided to replace what
    is there, so a name the other run has just made is replaced too -- both
    end with status 0, and every file is a whole member."""
    tmp, home = open_scratch("dexar-concurrent-", "home")
    try:
        with open(os.path.join(tmp, "c.zip"), "wb") as f:
            f.write(zipwriter.build(Archive(CONCURRENT_MEMBERS)))
        command = [os.path.join(bin_dir, "dexar"), "-qo", "c.zip", "-d", "out"]
        runs = [subprocess.Popen(command, cwd=tmp, env=base_environment(home), stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE) for _ in range(2)]
        problems = []
        for proc in runs:
            try:
                out, err = proc.communicate(timeout=TIMEOUT_SECONDS)
            except subprocess.TimeoutExpired:
                proc.kill()
                out, err = proc.communicate()
            if proc.returncode != 0 or err:
                problems.append("status %d, standard error %r" % (proc.returncode, err[:500]))
        for m in CONCURRENT_MEMBERS:
            with open(os.path.join(tmp, "out", m.name), "rb") as f:
                if f.read() != m.data:
                    problems.append("%s is not the whole member" % m.name)
        left = temporary_files(os.path.join(tmp, "out"))
        if left:
            problems.append("temporary files left: %s" % left)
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
    for after in ([], ["-d", "out"]):
        result.append(("link members that try to lead out of the root with %s" % (" ".join(after) or "no -d"),
                       lambda a=after: hostile_links_check(bin_dir, a)))
    for options, after, marker in ((["-t"], [], b"testing: m00"), (["-o"], ["-d", "out"], b"out/m00")):
        for signal_number in SIGNAL_ENDINGS:
            label = "%s during dexar %s" % (signal.Signals(signal_number).name, " ".join(options + after))
            result.append((label, lambda o=options, a=after, m=marker, s=signal_number:
                           signal_check(bin_dir, o, a, m, s)))
    # SIGSEGV has an ending of its own (above).
    for signal_number in ending_signals(program_ignores=(signal.SIGPIPE, signal.SIGSEGV)):
        for over_existing in (True, False):
            result.append(("%s while a member is written %s" % (signal_name(signal_number), "over an existing file"
                                                                 if over_existing else "where no file had its name"),
                           lambda s=signal_number, o=over_existing: interrupted_while_writing_check(bin_dir, s, o)))
    for signal_number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        result.append(("%s the moment a member's new file is created" % signal.Signals(signal_number).name,
                       lambda s=signal_number: signal_at_creation_check(bin_dir, s)))
    result.append(("SIGKILL while a member is written where no file had its name",
                   lambda: killed_while_writing_check(bin_dir)))
    result.append(("SIGKILL while a member is written over an existing file",
                   lambda: killed_while_replacing_check(bin_dir)))
    for answer in (b"n\n", b"y\n"):
        result.append(("full file system, disk-full question answered %r" % answer[:1].decode(),
                       lambda a=answer: full_disk_check(bin_dir, a)))
    result.append(("members extracted onto a FAT mount", lambda: fat_mount_check(bin_dir)))
    result.append(("closed pipe under dexar -p", lambda: closed_pipe_check(bin_dir)))
    result.append(("another user swaps a directory and a file of the tree for links mid-run",
                   lambda: swapped_directory_check(bin_dir)))
    for quiet in (False, True):
        result.append(("%d read-only directories and their files as a user without root's rights%s"
                       % (READ_ONLY_COUNT, " with -q" if quiet else ""),
                       lambda q=quiet: read_only_directories_check(bin_dir, q)))
    result.append(("two -o runs into one directory at once", lambda: concurrent_replacing_runs_check(bin_dir)))
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", required=True, help="build directory holding dexar")
    parser.add_argument("-v", dest="verbose", action="store_true")
    options = parser.parse_args()
    bin_dir = os.path.abspath(options.bin)
    passed = failed = skipped = 0
    for label, run in checks(bin_dir):
        problems = run()
        if problems is None:
            skipped += 1
            print("skip %s: this machine lacks what it needs (a file system it cannot make, strace, or root's "
                  "right to act as another user)" % label)
        elif problems:
            failed += 1
            print("FAIL %s\n     %s" % (label, "\n     ".join(problems)))
        else:
            passed += 1
            if options.verbose:
                print("ok   %s" % label)
    print("%d passed, %d failed%s" % (passed, failed, ", %d skipped" % skipped if skipped else ""))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
