#!/usr/bin/env python3
"""run_cli -- runs the dexar command-line cases and compares every byte.

    python3 tests/cli/run_cli.py --bin BUILD_DIR [--table AREA] [-k FILTER] [-v] [-j N]
                                 [--extra-args WORDS] [--extra-env NAME=VALUE] [--dexar-options WORDS]

The cases live in the tables tests/cli/cases_*.py, each a module with a list
CASES of rows (see Case below); --table AREA runs those of cases_AREA.py
only, as each of CTest's entries cli.AREA does (tests/cli/README.md).  For
every case the runner makes a fresh temporary directory with two
subdirectories, work/ (the current directory of the run, where the fixtures
are built) and home/ (HOME), writes the fixtures there with the fixture
writer, runs the program with a fixed environment (TZ=UTC, LC_ALL=C, none of
DEXAR, DEXAROPT, LORVANE, LORVANEOPT unless the case sets them), the case's
standard input (/dev/null when it gives none) and a timeout, and then
compares standard output, standard error and the exit status exactly.  It
also checks the work directory afterwards: it must hold the fixtures,
unchanged, and exactly the files the case expects to be created -- nothing
else.

The program is chosen by the case's first argument, which is also what the
program sees as its name: "dexar", "lorvane" (the symlink in the build
directory) or "tralex" run those files; any other name runs dexar under that
name, which is how the personality choice by program name is tested.

--extra-args WORDS, --extra-env NAME=VALUE and --dexar-options WORDS add
words to the command line, variables to the environment and default options
to every dexar and lorvane run (Additions): the same table run twice with
two settings that must not change any output gives the same bytes.

Cases run in parallel.  Failures are reported with a readable diff; the last
line is always "N passed, N failed" (with ", N skipped" when a case needs a
fixture the machine cannot make, such as a sparse file of gigabytes, and is
skipped with its reason) and the exit status is 0 only when no case failed.

This module also holds what the tables share: the Case row, the matchers for
outputs that are not fixed byte for byte (Regex, OneOf), `fmt` for writing
the program's printf-style messages with their arguments, and the fixed
texts that several tables expect.
"""

import argparse
import atexit
import concurrent.futures
import difflib
import glob
import importlib
import os
import re
import shlex
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import threading
from dataclasses import dataclass
from typing import Optional

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "fixtures"))
sys.path.insert(0, HERE)

import zipwriter  # noqa: E402
import method_writers  # noqa: E402

TIMEOUT_SECONDS = 20
OUTPUT_CAP = 64 * 1024 * 1024   # more output than this is a runaway program
SANITIZER_VARIABLES = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")
# Options every run gets on top of the caller's.  AddressSanitizer keeps a
# segmentation fault to itself and reports it, instead of leaving it to the
# program's own handler, which would end a crash with a result code and one
# message that a sweep over damaged input could take for a normal end.
SANITIZER_OPTIONS = {"ASAN_OPTIONS": "allow_user_segv_handler=0"}


# ---------------------------------------------------------------- matchers

def as_bytes(text) -> bytes:
    """Case texts may be written as str (latin-1) or bytes."""
    return text.encode("latin-1") if isinstance(text, str) else text


def fmt(c_format, *args) -> bytes:
    """A printf-style message filled in, as the program writes it.

    Python's bytes formatting follows C's for the conversions the messages
    use (%s %d %u %c %x %X with flags, width and precision) and ignores the
    l length modifier, so the program's formats are written here verbatim.
    """
    return as_bytes(c_format) % tuple(as_bytes(a) if isinstance(a, str) else a for a in args)


class Regex:
    """Output that must match a regular expression as a whole."""

    def __init__(self, pattern):
        self.pattern = as_bytes(pattern)
        self.compiled = re.compile(self.pattern, re.DOTALL)

    def matches(self, actual: bytes) -> bool:
        return self.compiled.fullmatch(actual) is not None

    def describe(self) -> str:
        return "regex " + self.pattern.decode("latin-1")


class OneOf:
    """Output that must equal (or match) one of several alternatives, e.g.
    when the order in which the file system lists a directory shows."""

    def __init__(self, *alternatives):
        self.alternatives = []
        for a in alternatives:
            a = a if isinstance(a, (Regex, OneOf)) else as_bytes(a)
            if a not in self.alternatives:
                self.alternatives.append(a)

    def matches(self, actual: bytes) -> bool:
        return any(matches(a, actual) for a in self.alternatives)

    def describe(self) -> str:
        return "one of %d alternatives" % len(self.alternatives)


def matches(expected, actual: bytes) -> bool:
    if isinstance(expected, (Regex, OneOf)):
        return expected.matches(actual)
    return as_bytes(expected) == actual


# What a crash leaves in the output: a sanitizer's report, or the message of
# the program's own SIGSEGV handler (a build without the sanitizers).
CRASH_MARKS = (b"Sanitizer", b"runtime error:", b"zipfile probably corrupt (segmentation violation)")

# Any output that holds no report of a sanitizer or of a crash: what a sweep
# over damaged input checks besides the status.
NO_SANITIZER_REPORT = Regex(b"(?:(?!" + b"|".join(re.escape(m) for m in CRASH_MARKS) + b").)*")

# Every result code the program ends with.
RESULT_CODES = frozenset({0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 50, 51, 76})


def regex_text(text) -> bytes:
    """A fixed text as a piece of a Regex."""
    return re.escape(as_bytes(text))


class Dir:
    """A fixture (or an expected file) that is a directory."""

    def __repr__(self):
        return "Dir()"


# ---------------------------------------------------------------- case rows

# The default of Case.status: there is none, every row states its status.
_NO_STATUS = object()


@dataclass
class Case:
    """One row of a table.  Name and args are given by position, the rest by
    keyword; leaving a field out means "none" -- and for the outputs, that
    nothing at all may be written there.

    name      unique, says what behaviour is checked
    args      the command line, program name first (list, or a string split
              like a shell would, without any globbing)
    env       variables to add to the fixed environment (None removes one;
              a GeneratedLocale names a locale made for the run)
    stdin     bytes for standard input; left out, /dev/null
    fixtures  relative path -> bytes / str / zipwriter.Archive / Dir() /
              Executable / Socket
    stdout, stderr   bytes / str / Regex / OneOf; left out, the stream must
              stay empty
    status    the exit status (or a set of them, for sweeps over damaged
              input); required
    files     files the run must create: relative path -> bytes or Dir();
              left out, none; every other file in the work directory must be
              a fixture
    file_size_limit  when given, the program runs with RLIMIT_FSIZE at this
              many bytes and SIGXFSZ ignored: a write beyond it fails with
              EFBIG, as on a full disk
    umask     when given, the program runs with this umask (else the
              runner's)
    merged    standard error goes where standard output goes, one pipe for
              both as in "2>&1 | cat": stdout then holds the combined log in
              the order it was written, and stderr stays empty
    shows_environment  the run prints the values of the option variables
              (the version screen): the options the runner adds to every
              run (--dexar-options) would show there, so it adds none
    """
    name: str
    args: object
    env: Optional[dict] = None
    stdin: Optional[bytes] = None
    fixtures: Optional[dict] = None
    stdout: object = b""
    stderr: object = b""
    status: object = _NO_STATUS
    files: Optional[dict] = None
    file_size_limit: Optional[int] = None
    umask: Optional[int] = None
    merged: bool = False
    shows_environment: bool = False

    def __post_init__(self):
        if self.status is _NO_STATUS:
            raise TypeError("case %s gives no exit status" % self.name)


# ------------------------------------------------- texts the tables share

# The advice that follows several messages about the archive's layout.
BINARY_ADVICE = (b"  (please check that you have transferred or created the zipfile in the\n"
                 b"  appropriate BINARY mode and that you have compiled dexar properly)\n")

# No end-of-central-directory record in the searched tail.
END_NOT_FOUND = (b"  End-of-central-directory signature not found.  Either this file is not\n"
                 b"  a zipfile, or it constitutes one disk of a multi-part archive.  In the\n"
                 b"  latter case the central directory and zipfile comment will be found on\n"
                 b"  the last disk(s) of this archive.\n")

MISSING_END_NOTE = b"\nnote:  didn't find end-of-central-dir signature at end of central dir.\n"


def archive_line(name) -> bytes:
    return fmt("Archive:  %s\n", name)


def action_line(word, name, tag="", ending="") -> bytes:
    """The member action line, e.g. action_line("test", "a.txt")."""
    return fmt("%8sing: %-22s  %s%s", word, name, tag, ending)


def tested_ok(name) -> bytes:
    return action_line("test", name) + b" OK\n"


def all_ok(archive) -> bytes:
    return fmt("No errors detected in compressed data of %s.\n", archive)


def files_ok(archive, count) -> bytes:
    return fmt("No errors detected in %s for the %d file%s tested.\n", archive, count,
               "" if count == 1 else "s")


def some_error(archive, warning=False) -> bytes:
    return fmt("At least one %serror was detected in %s.\n", "warning-" if warning else "", archive)


def not_matched(pattern) -> bytes:
    return fmt("caution: filename not matched:  %s\n", pattern)


def not_found_after_retry(program, argument) -> bytes:
    """Neither the name nor the name with ".zip" exists."""
    return fmt("%s:  can't find either %s or %s, so there.\n", program, argument,
               as_bytes(argument) + b".zip")


def no_directory_after_retry(program, argument) -> bytes:
    """The name held no archive and the name with ".zip" does not exist."""
    filler = "  " if program == "lorvane" else ""
    return fmt("%s:  can't find zipfile directory in %s,\n        %sand can't find %s, period.\n",
               program, argument, filler, as_bytes(argument) + b".zip")


# ------------------------------------------------ fixtures the tables share

# The sample archive: a stored text member and a deflated one.
A_TXT = b"Dexar test member a.txt\n"
B_TXT = b"".join(b"line %04d of the deflated member b.txt\n" % i for i in range(200))


def sample_members() -> list:
    return [zipwriter.Member("a.txt", A_TXT), zipwriter.Member("b.txt", B_TXT, method=8)]


def sample_archive(**kwargs) -> "zipwriter.Archive":
    return zipwriter.Archive(sample_members(), **kwargs)


def sample_tested(archive="a.zip") -> bytes:
    """What -t prints on standard output for the sample archive."""
    return archive_line(archive) + tested_ok("a.txt") + tested_ok("b.txt") + all_ok(archive)


class Executable:
    """A fixture file with execute permission."""

    def __init__(self, data):
        self.data = as_bytes(data)


class Socket:
    """A fixture that is a local socket: a name that is there and is no
    directory, but that cannot be opened as a file."""

    def __repr__(self):
        return "Socket()"


# What the file check sees of a socket (it holds no bytes to read).
SOCKET_CONTENTS = b"<socket>"


# Files larger than this are compared by their length and their last
# TAIL_BYTES bytes (where a Sparse fixture keeps its data), not read whole.
LARGE_FILE = 64 * 1024 * 1024
TAIL_BYTES = 64 * 1024


@dataclass(frozen=True)
class LargeFile:
    """What the file check keeps of a large file."""
    size: int
    tail: bytes

    def __len__(self):
        return self.size


class Sparse:
    """A fixture file of gigabytes: `head` (bytes, none by default), then
    `hole` zero bytes that are never written (a hole in the file, which
    takes no room and no time to make), then `data` (bytes or a
    zipwriter.Archive).  Where the file system cannot hold such a file, the
    case is skipped."""

    def __init__(self, hole, data, head=b""):
        self.hole = hole
        self.data = data
        self.head = head

    def summary(self, data: bytes) -> LargeFile:
        tail = (bytes(max(0, TAIL_BYTES - len(data))) + data)[-TAIL_BYTES:]
        return LargeFile(len(self.head) + self.hole + len(data), tail)


class Unavailable(Exception):
    """A fixture this machine cannot make; the case is skipped."""


class Made:
    """A fixture that another writer makes when the case runs: build(*args)
    returns its bytes (method_writers: an archive of 7zz, bsdtar or Python's
    zipfile, member data of the xz or zstd tools).  Where the machine lacks
    the writer the case is skipped with the reason."""

    def __init__(self, build, *args, **kwargs):
        self.build, self.args, self.kwargs = build, args, kwargs

    def bytes(self) -> bytes:
        try:
            value = self.build(*self.args, **self.kwargs)
        except method_writers.Unavailable as e:
            raise Unavailable(str(e))
        return zipwriter.build(value) if isinstance(value, zipwriter.Archive) else value


class PeerArchive:
    """A fixture archive written at run time by another archiver (7zz,
    bsdtar): `command` runs in a scratch directory that holds `files` (name
    -> bytes, or (bytes, mtime) for a file of that modification time), and
    the archive it leaves as out.zip is the fixture.  It is made once per
    run; where the program is missing or fails, the case is skipped."""

    def __init__(self, command, files):
        self.command = list(command)
        self.files = files
        self._made = None

    def bytes(self) -> bytes:
        if self._made is None:
            if shutil.which(self.command[0]) is None:
                raise Unavailable("%s is not installed" % self.command[0])
            with tempfile.TemporaryDirectory() as scratch:
                for name, value in self.files.items():
                    data, mtime = value if isinstance(value, tuple) else (value, None)
                    path = os.path.join(scratch, name)
                    with open(path, "wb") as f:
                        f.write(data)
                    if mtime is not None:
                        os.utime(path, ns=(mtime, mtime))
                done = subprocess.run(self.command, cwd=scratch, capture_output=True,
                                      env=dict(os.environ, TZ="UTC", LC_ALL="C"))
                if done.returncode != 0:
                    raise Unavailable("%s failed: %s" % (self.command[0], done.stderr.decode(errors="replace")))
                with open(os.path.join(scratch, "out.zip"), "rb") as f:
                    self._made = f.read()
        return self._made


class GeneratedLocale:
    """An environment value that names a locale made for the run: the case
    sets e.g. env={"LC_ALL": GeneratedLocale("fr_FR", "UTF-8")}.  The locale
    is compiled once per run with localedef (the sources come with the
    `locales` package) into a temporary directory that LOCPATH then names;
    no root is needed and the machine's locales stay as they are.  Where
    localedef cannot make it, the case is skipped with the reason.
    C.UTF-8, which every machine has, needs none of this: a case names it
    as a plain string."""

    def __init__(self, source, charmap):
        self.source = source
        self.charmap = charmap

    @property
    def name(self):
        return "%s.%s" % (self.source, self.charmap)

    def __repr__(self):
        return "GeneratedLocale(%r, %r)" % (self.source, self.charmap)


_LOCALES = {"directory": None, "made": {}, "lock": threading.Lock()}


def _remove_generated_locales():
    if _LOCALES["directory"] is not None:
        shutil.rmtree(_LOCALES["directory"], ignore_errors=True)


def generated_locale_path(locale: GeneratedLocale) -> str:
    """The LOCPATH directory that holds the locale, made on first use."""
    with _LOCALES["lock"]:
        if locale.name in _LOCALES["made"]:
            problem = _LOCALES["made"][locale.name]
            if problem:
                raise Unavailable(problem)
            return _LOCALES["directory"]
        localedef = shutil.which("localedef")
        problem = None
        if localedef is None:
            problem = "no localedef to make the locale %s" % locale.name
        else:
            if _LOCALES["directory"] is None:
                _LOCALES["directory"] = tempfile.mkdtemp(prefix="dexar-locales-")
                atexit.register(_remove_generated_locales)
            made = subprocess.run([localedef, "-i", locale.source, "-f", locale.charmap,
                                   os.path.join(_LOCALES["directory"], locale.name)],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  env={"PATH": "/usr/bin:/bin", "LC_ALL": "C"})
            # localedef also answers 1 for warnings it made the locale despite.
            if not os.path.isdir(os.path.join(_LOCALES["directory"], locale.name)):
                said = made.stdout.decode("latin-1").strip().splitlines()
                problem = "localedef cannot make the locale %s (is the locales package installed?): %s" % (
                    locale.name, said[-1] if said else "status %d" % made.returncode)
        _LOCALES["made"][locale.name] = problem
        if problem:
            raise Unavailable(problem)
        return _LOCALES["directory"]


def write_sparse(path, value: Sparse) -> LargeFile:
    data = fixture_bytes(value.data)
    try:
        with open(path, "wb") as f:
            f.write(value.head)
            f.seek(len(value.head) + value.hole)
            f.write(data)
    except OSError as e:
        raise Unavailable("no sparse file of %d bytes here: %s"
                          % (len(value.head) + value.hole + len(data), e))
    if os.stat(path).st_blocks * 512 >= value.hole:
        raise Unavailable("the file system keeps no holes")
    return value.summary(data)


# ---------------------------------------------------------------- running

@dataclass
class Finished:
    returncode: int
    stdout: bytes
    stderr: bytes
    problem: Optional[str]   # timed out, or too much output


def run_capped(argv, executable=None, cwd=None, env=None, stdin_bytes=None,
               timeout=TIMEOUT_SECONDS, cap=OUTPUT_CAP, merged=False, preexec_fn=None) -> Finished:
    """Runs a program with a time limit and a limit on its output, so that
    a hang or an endless writer fails the case instead of the machine.  With
    merged, standard error shares standard output's pipe."""
    # The program runs in a process group of its own, so that ending it ends
    # anything it started too.
    proc = subprocess.Popen(argv, executable=executable, cwd=cwd, env=env,
                            stdin=subprocess.DEVNULL if stdin_bytes is None else subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT if merged else subprocess.PIPE,
                            start_new_session=True, preexec_fn=preexec_fn)
    outputs = {"stdout": bytearray(), "stderr": bytearray()}
    overflow = threading.Event()

    def stop():
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    def drain(stream, buffer):
        while True:
            chunk = stream.read1(65536)
            if not chunk:
                break
            if len(buffer) < cap:
                buffer += chunk
            elif not overflow.is_set():
                overflow.set()
                stop()

    readers = [threading.Thread(target=drain, args=(proc.stdout, outputs["stdout"]))]
    if not merged:
        readers.append(threading.Thread(target=drain, args=(proc.stderr, outputs["stderr"])))
    for r in readers:
        r.start()
    if stdin_bytes is not None:
        try:
            proc.stdin.write(stdin_bytes)
        except BrokenPipeError:
            pass
        proc.stdin.close()
    problem = None
    try:
        proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        stop()
        proc.wait()
        problem = "timed out after %d s (a hang)" % timeout
    # Whatever the program left behind in its group goes with it.
    stop()
    for r in readers:
        r.join()
    proc.stdout.close()
    if not merged:
        proc.stderr.close()
    if overflow.is_set():
        problem = "more than %d bytes of output (a runaway)" % cap
    return Finished(proc.returncode, bytes(outputs["stdout"]), bytes(outputs["stderr"]), problem)


@dataclass
class Outcome:
    case: Case
    passed: bool
    report: str
    skipped: bool = False


# Runs a program (argv[3], named argv[4:]) under a file-size limit of
# argv[1] bytes and with the umask argv[2] (octal), either "-" for none.
# They are set in a process of its own that then becomes the program, so
# that the runner's threads never fork with them.  Python starts with
# SIGXFSZ ignored, and the program keeps that.
WITH_PROCESS_SETTINGS = (
    "import os, resource, signal, sys\n"
    "signal.signal(signal.SIGXFSZ, signal.SIG_IGN)\n"
    "if sys.argv[1] != '-':\n"
    "    limit = int(sys.argv[1])\n"
    "    resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))\n"
    "if sys.argv[2] != '-':\n"
    "    os.umask(int(sys.argv[2], 8))\n"
    "os.execv(sys.argv[3], sys.argv[4:])\n")


def program_path(bin_dir: str, argv0: str) -> str:
    if "/" not in argv0 and os.path.exists(os.path.join(bin_dir, argv0)):
        return os.path.join(bin_dir, argv0)
    base = os.path.basename(argv0).lower()
    if base.startswith("tralex"):
        return os.path.join(bin_dir, "tralex")
    return os.path.join(bin_dir, "dexar")


def fixture_bytes(value) -> Optional[bytes]:
    if isinstance(value, Made):
        return value.bytes()
    if isinstance(value, Executable):
        return value.data
    if isinstance(value, zipwriter.Archive):
        return zipwriter.build(value)
    if isinstance(value, PeerArchive):
        return value.bytes()
    if isinstance(value, Dir):
        return None
    if isinstance(value, Socket):
        return SOCKET_CONTENTS
    return as_bytes(value)


def write_fixtures(work: str, fixtures: dict) -> dict:
    """Creates the fixtures; returns relative path -> bytes (None: directory)."""
    written = {}
    for rel, value in fixtures.items():
        path = os.path.join(work, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if isinstance(value, Sparse):
            written[rel] = write_sparse(path, value)
            continue
        data = fixture_bytes(value)
        if data is None:
            os.makedirs(path, exist_ok=True)
        elif isinstance(value, Socket):
            with socket.socket(socket.AF_UNIX) as bound:
                bound.bind(path)
        else:
            with open(path, "wb") as f:
                f.write(data)
            if isinstance(value, Executable):
                os.chmod(path, 0o755)
        written[rel] = data
    return written


def with_parents(paths) -> set:
    result = set()
    for p in paths:
        p = os.path.normpath(p)
        while p and p != ".":
            result.add(p)
            p = os.path.dirname(p)
    return result


def tree(work: str) -> dict:
    """Relative path -> bytes (None: directory) of everything under work."""
    found = {}
    for root, dirs, files in os.walk(work):
        for d in dirs:
            found[os.path.relpath(os.path.join(root, d), work)] = None
        for f in files:
            path = os.path.join(root, f)
            rel = os.path.relpath(path, work)
            if os.path.islink(path):
                found[rel] = b"<symlink>"
                continue
            if stat.S_ISSOCK(os.lstat(path).st_mode):
                found[rel] = SOCKET_CONTENTS
                continue
            size = os.path.getsize(path)
            with open(path, "rb") as fh:
                if size > LARGE_FILE:
                    fh.seek(size - TAIL_BYTES)
                    found[rel] = LargeFile(size, fh.read())
                else:
                    found[rel] = fh.read()
    return found


_ENDING_SIGNALS = []


def ending_signals(program_ignores=(signal.SIGPIPE,)) -> list:
    """The signals whose default action ends a process, as the system's own
    table has them: every valid signal number is raised in a child that left
    it at its default, and those the child dies of are taken.  SIGKILL,
    which no program can handle, is left out, and so are the signals in
    program_ignores (the programs ignore SIGPIPE on purpose: a closed pipe is
    a failed write to them)."""
    if not _ENDING_SIGNALS:
        for number in sorted(signal.valid_signals()):
            if number == signal.SIGKILL:
                continue
            pid = os.fork()
            if pid == 0:
                try:
                    signal.signal(number, signal.SIG_DFL)
                    signal.pthread_sigmask(signal.SIG_UNBLOCK, [number])
                    os.kill(os.getpid(), number)
                finally:
                    os._exit(0)
            _, status = os.waitpid(pid, os.WUNTRACED)
            if os.WIFSTOPPED(status):
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
            elif os.WIFSIGNALED(status) and os.WTERMSIG(status) == number:
                _ENDING_SIGNALS.append(number)
    return [number for number in _ENDING_SIGNALS if number not in program_ignores]


def signal_name(number) -> str:
    """SIGINT, SIGRTMIN+3, ... for a signal number."""
    try:
        return signal.Signals(number).name
    except ValueError:
        return "SIGRTMIN+%d" % (number - signal.SIGRTMIN)


@dataclass(frozen=True)
class Additions:
    """What the runner adds to every dexar and lorvane run (tralex gets
    nothing), so that a whole table can run again with a setting that must
    not change any output:
      args           words put on the command line right after the program
                     name (--extra-args)
      env            (NAME, VALUE) pairs set in the environment, over the
                     row's own (--extra-env)
      dexar_options  options given by DEXAR or DEXAROPT, in front of the
                     row's own words there (--dexar-options, see
                     add_dexar_options); left out of rows that show those
                     variables (shows_environment)"""
    args: tuple = ()
    env: tuple = ()
    dexar_options: str = ""


def add_dexar_options(env: dict, words: str) -> None:
    """Gives dexar `words` as options by the environment, the way its users
    give default options: in front of the variable's value that the program
    reads -- DEXAR, or DEXAROPT when DEXAR is unset or empty -- or as DEXAR
    when both are.  In front, so that the row's own words still come last
    and a negation they end with still reaches the command line; lorvane and
    tralex read neither variable."""
    name = "DEXAR" if env.get("DEXAR") or not env.get("DEXAROPT") else "DEXAROPT"
    env[name] = words + " " + env[name] if env.get(name) else words


def base_environment(home: str) -> dict:
    env = {"PATH": "/usr/bin:/bin", "TZ": "UTC", "LC_ALL": "C", "HOME": home}
    for name in SANITIZER_VARIABLES:
        value = ":".join(v for v in (os.environ.get(name), SANITIZER_OPTIONS.get(name)) if v)
        if value:
            env[name] = value
    return env


def show_bytes(data: bytes, limit: int = 4000) -> str:
    text = data.decode("latin-1")
    if len(text) > limit:
        text = text[:limit] + "... (%d bytes in all)" % len(data)
    return text


def stream_diff(label: str, expected, actual: bytes) -> str:
    if isinstance(expected, (Regex, OneOf)):
        lines = ["--- %s: expected %s" % (label, expected.describe())]
        if isinstance(expected, Regex):
            lines.append(show_bytes(expected.pattern))
        else:
            for i, alt in enumerate(expected.alternatives):
                shown = alt.describe() if isinstance(alt, (Regex, OneOf)) else repr(show_bytes(alt))
                lines.append("  [%d] %s" % (i, shown))
        lines.append("+++ %s: actual (%d bytes)" % (label, len(actual)))
        lines += [repr(l) for l in show_bytes(actual).splitlines(keepends=True)][:80]
        return "\n".join(lines)
    expected = as_bytes(expected)
    if max(len(expected), len(actual)) > 20000:
        first = next((i for i, (x, y) in enumerate(zip(expected, actual)) if x != y),
                     min(len(expected), len(actual)))
        return ("--- %s: expected %d bytes, actual %d bytes; first difference at offset %d\n"
                "    expected ...%r\n    actual   ...%r" %
                (label, len(expected), len(actual), first,
                 expected[max(0, first - 16):first + 32], actual[max(0, first - 16):first + 32]))
    exp_lines = [repr(l) for l in expected.decode("latin-1").splitlines(keepends=True)]
    act_lines = [repr(l) for l in actual.decode("latin-1").splitlines(keepends=True)]
    diff = difflib.unified_diff(exp_lines, act_lines, label + " expected", label + " actual",
                                lineterm="", n=3)
    return "\n".join(list(diff)[:120])


def check_files(work: str, written: dict, expected_files: Optional[dict], found: dict) -> list:
    problems = []
    expected = {}
    for rel, data in written.items():
        expected[os.path.normpath(rel)] = data
    for rel, value in (expected_files or {}).items():
        expected[os.path.normpath(rel)] = None if isinstance(value, Dir) else as_bytes(value)
    allowed = with_parents(expected)
    for rel in sorted(found):
        if rel not in allowed:
            problems.append("unexpected file left behind: %s" % rel)
    for rel, data in sorted(expected.items()):
        if rel not in found:
            what = "fixture" if rel in written else "expected file"
            problems.append("%s missing after the run: %s" % (what, rel))
        elif data is not None and found[rel] != data:
            what = "fixture changed" if rel in written else "wrong contents of"
            problems.append("%s: %s (%d bytes, expected %d)" % (what, rel, len(found[rel] or b""),
                                                               len(data)))
    return problems


def run_case(case: Case, bin_dir: str, additions: Additions = Additions()) -> Outcome:
    tmp = tempfile.mkdtemp(prefix="dexar-cli-")
    try:
        work = os.path.join(tmp, "work")
        home = os.path.join(tmp, "home")
        os.mkdir(work)
        os.mkdir(home)
        try:
            written = write_fixtures(work, case.fixtures or {})
        except Unavailable as e:
            return Outcome(case, True, str(e), skipped=True)
        argv = shlex.split(case.args) if isinstance(case.args, str) else list(case.args)
        env = base_environment(home)
        for key, value in (case.env or {}).items():
            if value is None:
                env.pop(key, None)
            elif isinstance(value, GeneratedLocale):
                try:
                    env["LOCPATH"] = generated_locale_path(value)
                except Unavailable as e:
                    return Outcome(case, True, str(e), skipped=True)
                env[key] = value.name
            else:
                env[key] = value
        executable = program_path(bin_dir, argv[0])
        if executable != os.path.join(bin_dir, "tralex"):
            env.update(additions.env)
            if additions.dexar_options and not case.shows_environment:
                add_dexar_options(env, additions.dexar_options)
            argv[1:1] = additions.args
        if case.file_size_limit is not None or case.umask is not None:
            argv = [sys.executable, "-c", WITH_PROCESS_SETTINGS,
                    "-" if case.file_size_limit is None else str(case.file_size_limit),
                    "-" if case.umask is None else "%o" % case.umask, executable] + argv
            executable = sys.executable
        try:
            proc = run_capped(argv, executable=executable, cwd=work, env=env,
                              stdin_bytes=None if case.stdin is None else as_bytes(case.stdin), merged=case.merged)
        except OSError as e:
            return Outcome(case, False, "cannot run %s: %s" % (argv[0], e))
        if proc.problem:
            return Outcome(case, False, proc.problem)
        problems = []
        if isinstance(case.status, int):
            if proc.returncode != case.status:
                problems.append("exit status %d, expected %d" % (proc.returncode, case.status))
        elif proc.returncode not in case.status:
            problems.append("exit status %d, expected one of %s" % (proc.returncode,
                                                                  sorted(case.status)))
        if not matches(case.stdout, proc.stdout):
            problems.append(stream_diff("stdout", case.stdout, proc.stdout))
        if not matches(case.stderr, proc.stderr):
            problems.append(stream_diff("stderr", case.stderr, proc.stderr))
        problems += check_files(work, written, case.files, tree(work))
        return Outcome(case, not problems, "\n".join(problems))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def table_names() -> list:
    """The areas of the case tables, `extract` for cases_extract.py, in the
    order of their file names."""
    return [os.path.basename(path)[len("cases_"):-len(".py")]
            for path in sorted(glob.glob(os.path.join(HERE, "cases_*.py")))]


def load_cases(tables=None) -> list:
    """The rows of the tables named (areas, as table_names gives them), or
    of every table."""
    cases, seen = [], set()
    for table in tables or table_names():
        module = importlib.import_module("cases_" + table)
        for row in module.CASES:
            case = row if isinstance(row, Case) else Case(*row)
            if case.name in seen:
                raise SystemExit("duplicate case name: %s" % case.name)
            seen.add(case.name)
            cases.append(case)
    return cases


# Under CTest every table runs in a process of its own, which sees only its
# own rows: each of them writes the names of its rows to a directory
# (--names-to), and a last step (--unique-names) checks that no two tables
# use one name.
def record_names(directory: str, tables, cases) -> None:
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, "+".join(tables or ["all"]) + ".names"), "w", encoding="utf-8") as f:
        f.writelines(case.name + "\n" for case in cases)


def unique_names(directory: str) -> int:
    """Reports every name that rows of two tables use; 0 when there is none."""
    tables_of = {}
    for path in sorted(glob.glob(os.path.join(directory, "*.names"))):
        table = os.path.basename(path)[:-len(".names")]
        with open(path, encoding="utf-8") as f:
            for name in f.read().splitlines():
                tables_of.setdefault(name, []).append(table)
    twice = sorted(name for name, tables in tables_of.items() if len(tables) > 1)
    for name in twice:
        print("duplicate case name: %s (%s)" % (name, ", ".join(tables_of[name])))
    print("%d passed, %d failed" % (len(tables_of) - len(twice), len(twice)))
    return 0 if not twice else 1


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", help="build directory holding dexar")
    parser.add_argument("-k", dest="filter", help="run only cases whose name contains this")
    parser.add_argument("-v", dest="verbose", action="store_true", help="list every case")
    parser.add_argument("--table", dest="tables", action="append", metavar="AREA", choices=table_names(),
                        help="run only the rows of cases_AREA.py (given again: of that table too)")
    parser.add_argument("-j", dest="jobs", type=int, default=len(os.sched_getaffinity(0)),
                        help="cases run at once (default: the processors this process may use)")
    parser.add_argument("--extra-args", default="", metavar="WORDS",
                        help="words every dexar and lorvane run gets right after the program name")
    parser.add_argument("--extra-env", action="append", default=[], metavar="NAME=VALUE",
                        help="a variable every dexar and lorvane run gets (given again: another)")
    parser.add_argument("--dexar-options", default="", metavar="WORDS",
                        help="options every dexar run gets by the environment, in front of the row's own")
    parser.add_argument("--names-to", metavar="DIR", help="also write the names of the rows run into DIR")
    parser.add_argument("--unique-names", metavar="DIR",
                        help="run nothing: check that no name in the files of --names-to DIR is used twice")
    options = parser.parse_args()
    if options.unique_names:
        return unique_names(options.unique_names)
    if not options.bin:
        parser.error("--bin is required")
    bin_dir = os.path.abspath(options.bin)
    if any("=" not in setting for setting in options.extra_env):
        parser.error("--extra-env takes NAME=VALUE")
    additions = Additions(args=tuple(shlex.split(options.extra_args)),
                          env=tuple(tuple(setting.split("=", 1)) for setting in options.extra_env),
                          dexar_options=options.dexar_options)

    cases = load_cases(options.tables)
    if options.filter:
        cases = [c for c in cases if options.filter in c.name]
    if options.names_to:
        record_names(options.names_to, options.tables, cases)
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, options.jobs)) as pool:
        outcomes = list(pool.map(lambda c: run_case(c, bin_dir, additions), cases))

    failed = [o for o in outcomes if not o.passed]
    skipped = [o for o in outcomes if o.skipped]
    for o in outcomes:
        if options.verbose:
            print("%s  %s" % ("skip" if o.skipped else "ok  " if o.passed else "FAIL", o.case.name))
    for o in skipped:
        print("skipped %s: %s" % (o.case.name, o.report))
    for o in failed:
        argv = o.case.args if isinstance(o.case.args, str) else " ".join(map(shlex.quote, o.case.args))
        print("\n==== FAIL %s\n     %s\n%s" % (o.case.name, argv, o.report))
    print("%d passed, %d failed%s" % (len(outcomes) - len(failed) - len(skipped), len(failed),
                                      ", %d skipped" % len(skipped) if skipped else ""))
    return 0 if not failed else 1


if __name__ == "__main__":
    sys.modules.setdefault("run_cli", sys.modules[__name__])
    sys.exit(main())
