#!/usr/bin/env python3
"""Benchmark of dexar's read-only jobs against two peers.

What it does, in order:

  1. Installs the missing tools it needs (bsdtar from libarchive-tools, GNU
     time from time and, when it has to build dexar, cmake, make and g++)
     with apt-get, as root.
  2. Builds dexar optimised into bench/work/build (Release, no sanitizers),
     unless --bin DIR names a directory that already holds a dexar binary.
  3. Gathers a corpus of --size MiB (default 200) from files on this machine:
     half from binaries (/usr/bin, /usr/lib), half from text (/usr/share/doc,
     /usr/share/man, /usr/include; gzip-compressed pages are stored
     decompressed so that the text half really is text).  Directories are
     walked in sorted order and the walk stops when the budget is full, so
     the same machine always gives the same corpus.  Archives and other
     archivers' files are left out.  The corpus is stored,
     deflated at level 6 by Python's zipfile, as
       one-<size>M.zip   the whole corpus as one member, and
       many-<size>M.zip  the corpus cut into --members (default 20000) parts.
     Both are cached in bench/work together with a stamp; --rebuild-corpus
     forces a new build.
  4. Checks once, untimed, that every command works (dexar -p must reproduce
     the corpus byte for byte), which also warms the page cache; then runs
     every dexar job and its peer side by side, --reps times (default 5),
     measuring the wall time of the subprocess and its peak resident set
     size (ru_maxrss, which GNU time takes from wait4 of the command).
  5. Prints a table of medians, ratios and peak memory, writes it to
     bench/work/results.md (and into bench/README.md with --write-readme),
     and flags the targets.

Exit status: 0 when every job ran and every target was met, 1 when a target
was missed, 2 when dexar could not be built or one of its jobs failed its
check (the peers are still measured and shown), 3 for a setup failure.

Standard library only; the only network use is apt-get.  This script is not
part of the test suite and must not be: it measures speed.
"""

import argparse
import gzip
import hashlib
import json
import os
import platform
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import zipfile
from pathlib import Path

BENCH_DIR = Path(__file__).resolve().parent
REPO_DIR = BENCH_DIR.parent
WORK_DIR = BENCH_DIR / "work"
README = BENCH_DIR / "README.md"

MIB = 1024 * 1024

# Bumped whenever the selection rules below change, so that a cached corpus
# built under the old rules is rebuilt rather than silently reused.
CORPUS_RULES_VERSION = 1

BINARY_ROOTS = ["/usr/bin", "/usr/lib"]
TEXT_ROOTS = ["/usr/share/doc", "/usr/share/man", "/usr/include"]

# No file contributes more than this, so that one huge library cannot make
# up the whole binary half.
MAX_BYTES_PER_FILE = 8 * MIB

# Other archivers, their documentation and archives of any kind stay out of
# the corpus: the corpus is plain data to be compressed, and a ZIP archive
# stored inside the benchmark archive would only muddy what is measured.
EXCLUDED_PATH = re.compile(
    r"zip|archive|bsd(tar|cpio|cat)|(^|/)tar($|[./])|"
    r"\.(jar|jmod|whl|egg|apk|war|ear|xpi|tgz|txz|tbz2|7z|rar|cab|lzh|arj)$",
    re.IGNORECASE)
ZIP_SIGNATURES = (b"PK\x03\x04", b"PK\x05\x06", b"PK\x07\x08")

# A fixed modification time keeps the archives identical from build to build.
MEMBER_DATE_TIME = (2020, 1, 1, 12, 0, 0)
DEFLATE_LEVEL = 6

# Peak memory target for dexar, and the speed target of dexar -t on the
# one-member archive against Python's zipfile.
RSS_TARGET_KIB = 4 * 1024
TEST_SPEED_TARGET = 1.25

# The Python peer: opens the archive with zipfile and reads every member to
# its end, which makes zipfile decompress it and check its CRC-32.  It prints
# the number of bytes read so that the untimed check can compare it with the
# corpus size.
PYTHON_READER = """\
import sys, zipfile
total = 0
with zipfile.ZipFile(sys.argv[1]) as archive:
    for info in archive.infolist():
        with archive.open(info) as member:
            while True:
                chunk = member.read(1 << 20)
                if not chunk:
                    break
                total += len(chunk)
print(total)
"""


class SetupError(Exception):
    """A failure that stops the benchmark before anything is measured."""


def say(text):
    print(text, flush=True)


# ---------------------------------------------------------------------------
# Tools

def install_missing(commands):
    """Installs the Debian packages of the commands that are not on PATH.

    commands maps a command name to the package that provides it.
    """
    missing = sorted({pkg for cmd, pkg in commands.items() if shutil.which(cmd) is None})
    if not missing:
        return
    if os.geteuid() != 0 or shutil.which("apt-get") is None:
        raise SetupError("missing tools; install these Debian packages first: "
                         + " ".join(missing))
    say("installing " + " ".join(missing) + " with apt-get")
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(["apt-get", "update"], check=True, env=env)
    subprocess.run(["apt-get", "install", "-y"] + missing, check=True, env=env)


def build_dexar():
    """Builds an optimised dexar; returns its path, or None with a message."""
    build_dir = WORK_DIR / "build"
    configure = ["cmake", "-S", str(REPO_DIR), "-B", str(build_dir),
                 "-DCMAKE_BUILD_TYPE=Release", "-DDEXAR_SANITIZE=OFF", "-DDEXAR_TESTS=OFF"]
    build = ["cmake", "--build", str(build_dir), "--target", "dexar",
             "--parallel", str(os.cpu_count() or 1)]
    for step in (configure, build):
        say("$ " + " ".join(step))
        result = subprocess.run(step, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if result.returncode != 0:
            tail = "\n".join(result.stdout.splitlines()[-30:])
            say(tail)
            say("dexar could not be built (status %d); only the peers will be measured"
                % result.returncode)
            return None
    return build_dir / "dexar"


# ---------------------------------------------------------------------------
# Corpus

def walk_sorted(root):
    """Yields the regular files under root in sorted order, without following links."""
    for dirpath, dirnames, filenames in os.walk(root, followlinks=False):
        dirnames.sort()
        for name in sorted(filenames):
            path = os.path.join(dirpath, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            yield path


def read_piece(path, text):
    """Returns the bytes a file contributes to the corpus, or None to skip it."""
    if EXCLUDED_PATH.search(path):
        return None
    try:
        with open(path, "rb") as f:
            data = f.read(MAX_BYTES_PER_FILE + 1)
    except OSError:
        return None
    if data[:4] in ZIP_SIGNATURES:
        return None
    if text:
        if path.endswith(".gz"):
            try:
                data = gzip.decompress(data)
            except (OSError, EOFError, ValueError):
                return None
        if b"\0" in data[:8192]:
            return None
    data = data[:MAX_BYTES_PER_FILE]
    return data or None


def pieces(roots, text):
    for root in roots:
        if os.path.isdir(root):
            for path in walk_sorted(root):
                data = read_piece(path, text)
                if data is not None:
                    yield path, data


def gather_corpus(size, corpus_path, list_path):
    """Writes the corpus of exactly size bytes; returns its SHA-256.

    Binaries fill the first half, text the rest; whichever kind runs out
    first leaves its share to the other.
    """
    binaries = pieces(BINARY_ROOTS, text=False)
    texts = pieces(TEXT_ROOTS, text=True)
    digest = hashlib.sha256()
    written = 0
    with open(corpus_path, "wb") as out, open(list_path, "w") as listing:
        def take(source, budget):
            nonlocal written
            for path, data in source:
                if written >= budget:
                    return
                data = data[:budget - written]
                out.write(data)
                digest.update(data)
                listing.write("%d\t%s\n" % (len(data), path))
                written += len(data)
                if written >= budget:
                    return

        take(binaries, size // 2)
        take(texts, size)
        take(binaries, size)
    if written < size:
        raise SetupError("only %d bytes of corpus material found, %d wanted"
                         % (written, size))
    return digest.hexdigest()


def member_info(name):
    info = zipfile.ZipInfo(name, date_time=MEMBER_DATE_TIME)
    info.compress_type = zipfile.ZIP_DEFLATED
    info.external_attr = 0o644 << 16
    return info


def member_name(index, count):
    width = len(str(count - 1))
    return "corpus/%02d/part%0*d.bin" % (index // 1000, width, index)


def write_archives(corpus_path, one_path, many_path, members):
    data = corpus_path.read_bytes()
    with zipfile.ZipFile(one_path, "w") as archive:
        archive.writestr(member_info("corpus.bin"), data,
                         compress_type=zipfile.ZIP_DEFLATED, compresslevel=DEFLATE_LEVEL)
    # Member i holds bytes [i*S/N, (i+1)*S/N) of the corpus: equal parts,
    # the remainder spread one byte at a time.
    with zipfile.ZipFile(many_path, "w") as archive:
        for i in range(members):
            part = data[i * len(data) // members:(i + 1) * len(data) // members]
            archive.writestr(member_info(member_name(i, members)), part,
                             compress_type=zipfile.ZIP_DEFLATED, compresslevel=DEFLATE_LEVEL)


def prepare_corpus(size_mib, members, rebuild):
    """Returns (one.zip, many.zip, stamp), building them unless cached."""
    WORK_DIR.mkdir(parents=True, exist_ok=True)
    tag = "%dM" % size_mib
    corpus_path = WORK_DIR / ("corpus-%s.bin" % tag)
    list_path = WORK_DIR / ("corpus-%s.list" % tag)
    one_path = WORK_DIR / ("one-%s.zip" % tag)
    many_path = WORK_DIR / ("many-%s.zip" % tag)
    stamp_path = WORK_DIR / ("corpus-%s.json" % tag)
    wanted = {"rules": CORPUS_RULES_VERSION, "size": size_mib * MIB, "members": members,
              "level": DEFLATE_LEVEL}

    if not rebuild and stamp_path.exists() and one_path.exists() and many_path.exists():
        stamp = json.loads(stamp_path.read_text())
        if all(stamp.get(key) == value for key, value in wanted.items()):
            say("using the cached corpus %s (%s)" % (tag, stamp["sha256"][:16]))
            return one_path, many_path, stamp

    stamp_path.unlink(missing_ok=True)
    say("gathering a %d MiB corpus" % size_mib)
    sha = gather_corpus(size_mib * MIB, corpus_path, list_path)
    say("writing %s and %s" % (one_path.name, many_path.name))
    write_archives(corpus_path, one_path, many_path, members)
    stamp = dict(wanted, sha256=sha)
    stamp_path.write_text(json.dumps(stamp, indent=1) + "\n")
    return one_path, many_path, stamp


# ---------------------------------------------------------------------------
# Running and measuring

class Run:
    def __init__(self, status, seconds, max_rss_kib, timed_out):
        self.status = status
        self.seconds = seconds
        self.max_rss_kib = max_rss_kib
        self.timed_out = timed_out


# Peak memory comes from GNU time rather than from this process's own wait4:
# Linux carries the high-water mark of the address space a process had
# before exec into its ru_maxrss, and a child spawned from this script
# starts as a copy of (or shares) the script's tens of MiB.  GNU time is a
# small C program, so the copy its child starts from is under 1 MiB (the
# floor is shown in the report), well below what any real command uses.
TIME_COMMAND = "/usr/bin/time"
RSS_FORMAT = "maxrss_kib=%M"


def run_measured(argv, timeout, on_output=None, stderr=subprocess.DEVNULL):
    """Runs argv, returning its status, wall time and peak resident set size.

    stdout goes to /dev/null, or, with on_output, to a pipe whose every chunk
    is handed to on_output (used by the untimed checks).  The wall time is
    taken here, around the whole subprocess.
    """
    stdout = subprocess.PIPE if on_output is not None else subprocess.DEVNULL
    with tempfile.NamedTemporaryFile("r", dir=WORK_DIR, suffix=".rss") as report:
        command = [TIME_COMMAND, "-f", RSS_FORMAT, "-o", report.name, "--"] + argv
        killed = threading.Event()
        start = time.perf_counter()
        # A session of its own lets a timeout kill the command together with
        # GNU time, rather than leaving the command running as an orphan.
        proc = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=stdout,
                                stderr=stderr, start_new_session=True)

        def kill():
            killed.set()
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

        timer = threading.Timer(timeout, kill)
        timer.start()
        try:
            if on_output is not None:
                while True:
                    chunk = proc.stdout.read(MIB)
                    if not chunk:
                        break
                    on_output(chunk)
                proc.stdout.close()
            status = proc.wait()
        finally:
            timer.cancel()
        seconds = time.perf_counter() - start
        max_rss_kib = 0
        for line in report.read().splitlines():
            if line.startswith("maxrss_kib="):
                max_rss_kib = int(line.split("=", 1)[1])
    return Run(status, seconds, max_rss_kib, killed.is_set())


def rss_floor_kib():
    """The peak memory GNU time reports for a command that does nothing."""
    return run_measured(["/bin/true"], 60).max_rss_kib


class Job:
    """One dexar command and the peer command it is compared with."""

    def __init__(self, name, dexar_args, peer_name, peer_argv, checks, members):
        self.name = name
        self.dexar_args = dexar_args
        self.peer_name = peer_name
        self.peer_argv = peer_argv
        self.checks = checks          # (dexar's, peer's) untimed check, see judge_output
        self.members = members        # members in the job's archive
        self.dexar_runs = []
        self.peer_runs = []
        self.dexar_failure = None     # why dexar's job is not measured
        self.peer_failure = None


def run_failure(run):
    """Why a run counts as failed, or None when it ended normally."""
    if run.timed_out:
        return "timed out"
    if run.status != 0:
        return "exit status %d" % run.status
    return None


def judge_output(kind, output, digest, size, stamp, members):
    """Returns None when a checked command's output is right, else the reason.

    kind is "test" (dexar -t), "corpus" (the output is the corpus itself),
    "count" (the Python reader's byte count) or "listing" (a line or more
    per member).
    """
    if kind == "test":
        # dexar -t ends each good member's line with " OK" and, when every
        # member was tested and good, prints a "No errors detected" summary.
        good = output.count(b" OK\n")
        if good != members:
            return "%d members reported OK, %d expected" % (good, members)
        if b"No errors detected in compressed data of " not in output:
            return "no \"No errors detected\" summary"
    elif kind == "corpus":
        if digest != stamp["sha256"]:
            return "output (%d bytes) differs from the corpus" % size
    elif kind == "count":
        text = output.decode("ascii", "replace").strip()
        if text != str(stamp["size"]):
            return "read %s bytes, %d expected" % (text, stamp["size"])
    elif kind == "listing":
        lines = output.count(b"\n")
        if lines < members:
            return "listing has %d lines for %d members" % (lines, members)
    return None


def checked_run(argv, kind, stamp, members, timeout):
    """Runs argv once, untimed, and checks what it did.

    Returns None when all is well, otherwise the reason followed by the
    first line the command wrote to stderr.
    """
    digest = hashlib.sha256()
    kept = []                         # the output, except the corpus-sized one
    size = 0

    def consume(chunk):
        nonlocal size
        digest.update(chunk)
        size += len(chunk)
        if kind != "corpus":
            kept.append(chunk)

    with tempfile.TemporaryFile() as errors:
        run = run_measured(argv, timeout, on_output=consume, stderr=errors)
        reason = run_failure(run) or judge_output(kind, b"".join(kept), digest.hexdigest(),
                                                  size, stamp, members)
        if reason is None:
            return None
        errors.seek(0)
        first = errors.readline().decode("utf-8", "replace").strip()
        return reason + (" (stderr: %s)" % first if first else "")


def measure(jobs, dexar, reps, stamp, timeout):
    """Checks every command once, then times the good ones side by side."""
    for job in jobs:
        if dexar is None:
            job.dexar_failure = "not built"
        else:
            job.dexar_failure = checked_run([str(dexar)] + job.dexar_args, job.checks[0],
                                            stamp, job.members, timeout)
            if job.dexar_failure:
                say("dexar job '%s' failed its check: %s" % (job.name, job.dexar_failure))
        job.peer_failure = checked_run(job.peer_argv, job.checks[1], stamp, job.members, timeout)
        if job.peer_failure:
            say("peer '%s' failed its check: %s" % (job.peer_name, job.peer_failure))

    for rep in range(1, reps + 1):
        say("repetition %d of %d" % (rep, reps))
        for job in jobs:
            if job.dexar_failure is None:
                run = run_measured([str(dexar)] + job.dexar_args, timeout)
                job.dexar_failure = run_failure(run)
                job.dexar_runs.append(run)
            if job.peer_failure is None:
                run = run_measured(job.peer_argv, timeout)
                job.peer_failure = run_failure(run)
                job.peer_runs.append(run)


def median_seconds(runs):
    return statistics.median(run.seconds for run in runs)


def peak_mib(runs):
    return max(run.max_rss_kib for run in runs) / 1024


# ---------------------------------------------------------------------------
# Report

def describe_dexar(dexar, built):
    if dexar is None:
        return "- dexar: not available"
    if not built:
        return "- dexar: %s" % dexar
    commit = subprocess.run(["git", "-C", str(REPO_DIR), "rev-parse", "--short", "HEAD"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return "- dexar: Release build of the working tree at commit %s, %s" % (
        commit.stdout.strip() or "unknown", time.strftime("%Y-%m-%d"))


def describe_machine(python, stamp, one_path, many_path):
    cpu = platform.processor() or platform.machine()
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    bsdtar = subprocess.run(["bsdtar", "--version"], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True).stdout.strip()
    py = subprocess.run([python, "--version"], stdout=subprocess.PIPE,
                        stderr=subprocess.STDOUT, text=True).stdout.strip()
    return [
        "- machine: %s, %d CPUs, Linux %s" % (cpu, os.cpu_count() or 1, platform.release()),
        "- corpus: %d MiB (sha256 %s...), deflated at level %d by Python's zipfile"
        % (stamp["size"] // MIB, stamp["sha256"][:16], stamp["level"]),
        "- one.zip: 1 member, %.1f MiB; many.zip: %d members, %.1f MiB"
        % (one_path.stat().st_size / MIB, stamp["members"], many_path.stat().st_size / MIB),
        "- peers: %s (%s); %s" % (py, python, bsdtar.splitlines()[0] if bsdtar else "bsdtar"),
        "- peak RSS floor (GNU time running /bin/true): %.2f MiB" % (rss_floor_kib() / 1024),
    ]


def format_table(jobs, reps):
    rows = ["| job | dexar median s | peer | peer median s | peer/dexar (× faster) "
            "| dexar/peer | dexar peak RSS MiB | peer peak RSS MiB |",
            "|---|---:|---|---:|---:|---:|---:|---:|"]
    failures = []
    for job in jobs:
        if job.dexar_failure is None:
            dexar_s = "%.3f" % median_seconds(job.dexar_runs)
            dexar_rss = "%.2f" % peak_mib(job.dexar_runs)
        else:
            dexar_s, dexar_rss = "failed", "–"
            failures.append("- `%s`: %s" % (job.name, job.dexar_failure))
        if job.peer_failure is None:
            peer_s = "%.3f" % median_seconds(job.peer_runs)
            peer_rss = "%.1f" % peak_mib(job.peer_runs)
        else:
            peer_s, peer_rss = "failed", "–"
            failures.append("- `%s`: %s" % (job.peer_name, job.peer_failure))
        if job.dexar_failure is None and job.peer_failure is None:
            d, p = median_seconds(job.dexar_runs), median_seconds(job.peer_runs)
            faster = "%.2f×" % (p / d)
            slower = "%.2f" % (d / p)
        else:
            faster = slower = "–"
        rows.append("| `%s` | %s | `%s` | %s | %s | %s | %s | %s |"
                    % (job.name, dexar_s, job.peer_name, peer_s, faster, slower,
                       dexar_rss, peer_rss))
    rows.append("")
    rows.append("Medians of %d repetitions of wall time; peak RSS is the largest "
                "ru_maxrss over the repetitions." % reps)
    rows.append("Every command's standard output goes to /dev/null while it is timed.")
    if failures:
        rows += ["", "Failed:", ""] + failures
    return rows


def judge_targets(jobs):
    """Returns (lines, all_met) for the speed and memory targets."""
    lines = []
    met = True
    test_one = jobs[0]
    if test_one.dexar_failure or test_one.peer_failure:
        lines.append("- [NOT MEASURED] `%s` at least %.2f× faster than Python zipfile"
                     % (test_one.name, TEST_SPEED_TARGET))
        met = False
    else:
        ratio = median_seconds(test_one.peer_runs) / median_seconds(test_one.dexar_runs)
        ok = ratio >= TEST_SPEED_TARGET
        met = met and ok
        lines.append("- [%s] `%s` at least %.2f× faster than Python zipfile: %.2f×"
                     % ("MET" if ok else "MISSED", test_one.name, TEST_SPEED_TARGET, ratio))
    for job in jobs:
        if job.dexar_failure:
            lines.append("- [NOT MEASURED] `%s` peak memory under %d MiB"
                         % (job.name, RSS_TARGET_KIB // 1024))
            met = False
            continue
        peak = max(run.max_rss_kib for run in job.dexar_runs)
        ok = peak < RSS_TARGET_KIB
        met = met and ok
        lines.append("- [%s] `%s` peak memory under %d MiB: %.2f MiB"
                     % ("MET" if ok else "MISSED", job.name, RSS_TARGET_KIB // 1024, peak / 1024))
    return lines, met


def write_readme_results(text):
    """Replaces the results section of bench/README.md between its markers."""
    begin, end = "<!-- results begin -->", "<!-- results end -->"
    readme = README.read_text()
    if begin not in readme or end not in readme:
        say("bench/README.md has no results markers; not updated")
        return
    head, rest = readme.split(begin, 1)
    _, tail = rest.split(end, 1)
    README.write_text(head + begin + "\n" + text + "\n" + end + tail)
    say("updated the results in bench/README.md")


# ---------------------------------------------------------------------------

def parse_arguments():
    parser = argparse.ArgumentParser(description="Time dexar's read-only jobs against peers.")
    parser.add_argument("--size", type=int, default=200, metavar="MB",
                        help="corpus size in MiB (default 200)")
    parser.add_argument("--members", type=int, default=20000, metavar="N",
                        help="members of the many-member archive (default 20000)")
    parser.add_argument("--reps", type=int, default=5, metavar="N",
                        help="timed repetitions of every command (default 5)")
    parser.add_argument("--bin", metavar="DIR",
                        help="use DIR/dexar instead of building it")
    parser.add_argument("--python", metavar="PATH",
                        help="interpreter for the zipfile peer (default: /usr/bin/python3 "
                             "when present, else this interpreter)")
    parser.add_argument("--timeout", type=float, default=600, metavar="S",
                        help="seconds after which one command is killed (default 600)")
    parser.add_argument("--rebuild-corpus", action="store_true",
                        help="rebuild the corpus and archives even when cached")
    parser.add_argument("--write-readme", action="store_true",
                        help="put the results table into bench/README.md")
    args = parser.parse_args()
    if args.size < 1 or args.members < 1 or args.reps < 1 or args.timeout <= 0:
        parser.error("--size, --members, --reps and --timeout must be positive")
    if args.members > args.size * MIB:
        parser.error("--members cannot exceed the corpus size in bytes")
    return args


def main():
    args = parse_arguments()
    python = args.python or ("/usr/bin/python3" if os.path.exists("/usr/bin/python3")
                             else sys.executable)
    try:
        tools = {"bsdtar": "libarchive-tools", TIME_COMMAND: "time"}
        if args.bin is None:
            tools.update({"cmake": "cmake", "make": "make", "g++": "g++"})
        install_missing(tools)

        if args.bin is None:
            dexar = build_dexar()
        else:
            dexar = Path(args.bin).resolve() / "dexar"
            if not os.access(dexar, os.X_OK):
                say("%s is not an executable dexar; only the peers will be measured" % dexar)
                dexar = None

        one, many, stamp = prepare_corpus(args.size, args.members, args.rebuild_corpus)
    except (SetupError, subprocess.CalledProcessError, OSError) as error:
        say("setup failed: %s" % error)
        return 3

    one, many = str(one), str(many)
    python_peer = [python, "-c", PYTHON_READER]
    n = args.members
    jobs = [
        Job("dexar -t one.zip", ["-t", one],
            "python zipfile: read all of one.zip", python_peer + [one], ("test", "count"), 1),
        Job("dexar -p one.zip > /dev/null", ["-p", one],
            "bsdtar -xOf one.zip > /dev/null", ["bsdtar", "-xOf", one], ("corpus", "corpus"), 1),
        Job("dexar -l many.zip > /dev/null", ["-l", many],
            "bsdtar -tvf many.zip > /dev/null", ["bsdtar", "-tvf", many], ("listing", "listing"), n),
        Job("dexar -t many.zip", ["-t", many],
            "python zipfile: read all of many.zip", python_peer + [many], ("test", "count"), n),
    ]
    measure(jobs, dexar, args.reps, stamp, args.timeout)

    target_lines, all_met = judge_targets(jobs)
    report = ([describe_dexar(dexar, args.bin is None)]
              + describe_machine(python, stamp, Path(one), Path(many)) + [""]
              + format_table(jobs, args.reps) + ["", "Targets:", ""] + target_lines)
    text = "\n".join(report)
    say("")
    say(text)
    (WORK_DIR / "results.md").write_text(text + "\n")
    if args.write_readme:
        write_readme_results(text)

    if dexar is None or any(job.dexar_failure for job in jobs):
        return 2
    return 0 if all_met else 1


if __name__ == "__main__":
    sys.exit(main())
