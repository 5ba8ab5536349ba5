#!/usr/bin/env python3
"""Benchmark of dexar, lorvane and tralex against the tools people would
pick instead.

What it does, in order:

  1. Installs the missing tools it needs with apt-get, as root: the peers
     (bsdtar from libarchive-tools, 7zz from 7zip, gzip, pigz,
     libdeflate-gunzip from libdeflate-tools and igzip from isal), GNU time
     (time) and, when it has to build dexar, cmake, make and g++.
  2. Builds dexar and tralex optimised into bench/work/build (Release, no
     sanitizers), unless --bin DIR names a directory that already holds
     them.
  3. Gathers a corpus of --size MiB (default 200) from files on this machine:
     half from binaries (/usr/bin, /usr/lib), half from text (/usr/share/doc,
     /usr/share/man, /usr/include; gzip-compressed pages are stored
     decompressed so that the text half really is text).  Directories are
     walked in sorted order and the walk stops when the budget is full, so
     the same machine always gives the same corpus.  Archives and other
     archivers' files are left out.  From the corpus it builds, with
     Python's zipfile and gzip (deflate level 6, fixed times):
       one-<size>M.zip     the whole corpus as one deflated member,
       many-<size>M.zip    the corpus cut into --members (default 20000)
                           deflated members,
       stored-<size>M.zip  the whole corpus as one stored member,
       corpus-<size>M.gz   the whole corpus as a gzip file,
       tiny.zip            65535 tiny deflated members (pieces of the
                           corpus's text, 16 to 255 bytes each);
     and with the test encoders of tests/fixtures/legacy_encoders.py, from
     the first 4 MiB of the corpus:
       shrunk-<size>M.zip  one shrunk member,
       imploded-<size>M.zip one imploded member (8 KB dictionary, three
                           trees).
     All of it is cached in bench/work with a stamp; --rebuild-corpus forces
     a new build.
  4. Checks once, untimed, that every command works (every decoder must
     reproduce the corpus byte for byte, every extraction the corpus's
     files), which also warms the page cache; then runs every job and its
     peers side by side, --reps times (default 5), each repetition in the
     opposite order of the one before, measuring the wall time of each
     command and its peak resident set size (ru_maxrss, which GNU time takes
     from wait4 of the command).
  5. Prints a table of medians, ratios and peak memory, writes it to
     bench/work/results.md (and into bench/README.md with --write-readme),
     and flags the targets.

Exit status: 0 when every job ran and every target was met, 1 when a target
was missed, 2 when dexar or tralex could not be built or one of their jobs
failed its check (the peers are still measured and shown), 3 for a setup
failure.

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
import shlex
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

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures"))
import legacy_encoders  # noqa: E402
import zipwriter  # noqa: E402

BENCH_DIR = Path(__file__).resolve().parent
REPO_DIR = BENCH_DIR.parent
WORK_DIR = BENCH_DIR / "work"
README = BENCH_DIR / "README.md"

MIB = 1024 * 1024

# Bumped whenever the selection rules below change, so that a cached corpus
# built under the old rules is rebuilt rather than silently reused.
CORPUS_RULES_VERSION = 2
# Bumped whenever the archives built from the corpus change.
INPUTS_VERSION = 2

BINARY_ROOTS = ["/usr/bin", "/usr/lib"]
TEXT_ROOTS = ["/usr/share/doc", "/usr/share/man", "/usr/include"]

# No file contributes more than this, so that one huge library cannot make
# up the whole binary half.
MAX_BYTES_PER_FILE = 8 * MIB

# Other archivers, their documentation and archives of any kind stay out of
# the corpus: the corpus is plain data to be compressed, and a ZIP archive
# stored inside the benchmark archive would only muddy what is measured.
EXCLUDED_PATH = re.compile(
    r"zip|archive|bsd(tar|cpio|cat)|(^|/)tar($|[./])|7z|pigz|deflate|"
    r"\.(jar|jmod|whl|egg|apk|war|ear|xpi|tgz|txz|tbz2|7z|rar|cab|lzh|arj)$",
    re.IGNORECASE)
ZIP_SIGNATURES = (b"PK\x03\x04", b"PK\x05\x06", b"PK\x07\x08")

# A fixed modification time keeps the archives identical from build to build.
MEMBER_DATE_TIME = (2020, 1, 1, 12, 0, 0)
DEFLATE_LEVEL = 6

# The archive of tiny files: as many members as the end record of an archive
# can count, each a piece of the corpus's text half.
TINY_MEMBERS = 65535
TINY_MIN_BYTES = 16
TINY_MAX_BYTES = 255

# The members of the older methods: the first LEGACY_BYTES of the corpus,
# shrunk, and imploded with the 8 KB dictionary and the literal tree.  The
# encoders are plain Python; 4 MiB take a few seconds each.
LEGACY_BYTES = 4 * MIB
IMPLODE_FLAGS = legacy_encoders.FLAG_8K | legacy_encoders.FLAG_THREE_TREES
METHOD_SHRUNK = 1
METHOD_IMPLODED = 6
# Bumped whenever the way the legacy members are written changes; a change
# of the encoders' source rebuilds them too.
LEGACY_INPUTS_VERSION = 1

# The members of the methods decoded through their libraries, of AES and of
# Deflate64: the first LATER_BYTES of the corpus, as bzip2 and LZMA by
# Python's zipfile, Zstandard by the zstd tool (put into a member by our
# fixture writer), deflated inside AES-256 by 7zz, and as Deflate64 by 7zz
# (its default level), the writer of such members in real life.
LATER_BYTES = 50 * MIB
LATER_INPUTS_VERSION = 1
ZSTD_LEVEL = 3
AES_PASSWORD = "bench secret"
METHOD_ZSTD = 93

# Peak memory target of every dexar, lorvane and tralex job of the methods
# of version 2.0.  The jobs of the library methods and AES are not held to
# it: they take what their library needs for the member, which the report
# prints beside them.
RSS_TARGET_KIB = 4 * 1024
# The jobs of many members decode them on every processor the benchmark may
# use (at most 8 threads, the main thread one of them): 1 MiB more for each
# worker.
WORKERS = max(min(len(os.sched_getaffinity(0)), 8) - 1, 0)
THREADED_RSS_TARGET_KIB = RSS_TARGET_KIB + 1024 * WORKERS
# The ratio below which two commands that run the same path count as equally
# fast: the spread of the medians of one path against itself on this bench.
SAME_PATH_NOISE = 0.02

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

# Commands the script needs and the Debian packages that provide them.
PEER_PACKAGES = {
    "bsdtar": "libarchive-tools",
    "7zz": "7zip",
    "gzip": "gzip",
    "pigz": "pigz",
    "libdeflate-gunzip": "libdeflate-tools",
    "igzip": "isal",
    "zstd": "zstd",
}
TIME_COMMAND = "/usr/bin/time"
BUILD_PACKAGES = {"cmake": "cmake", "make": "make", "g++": "g++"}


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


def build_programs():
    """Builds optimised dexar and tralex; returns their directory, or None."""
    build_dir = WORK_DIR / "build"
    configure = ["cmake", "-S", str(REPO_DIR), "-B", str(build_dir),
                 "-DCMAKE_BUILD_TYPE=Release", "-DDEXAR_SANITIZE=OFF", "-DDEXAR_TESTS=OFF",
                 "-DDEXAR_FUZZ=OFF"]
    build = ["cmake", "--build", str(build_dir), "--target", "dexar", "tralex",
             "--parallel", str(os.cpu_count() or 1)]
    for step in (configure, build):
        say("$ " + " ".join(step))
        result = subprocess.run(step, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if result.returncode != 0:
            tail = "\n".join(result.stdout.splitlines()[-30:])
            say(tail)
            say("dexar and tralex could not be built (status %d); only the peers will be measured"
                % result.returncode)
            return None
    return build_dir


# ---------------------------------------------------------------------------
# Corpus and inputs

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


def member_info(name, method):
    info = zipwriter.python_entry(name, MEMBER_DATE_TIME)
    info.compress_type = method
    info.external_attr = 0o644 << 16
    return info


def member_name(index, count):
    width = len(str(count - 1))
    return "corpus/%02d/part%0*d.bin" % (index // 1000, width, index)


def write_one(data, path, method):
    with zipfile.ZipFile(path, "w") as archive:
        archive.writestr(member_info("corpus.bin", method), data,
                         compress_type=method, compresslevel=DEFLATE_LEVEL)


def write_many(data, path, members):
    # Member i holds bytes [i*S/N, (i+1)*S/N) of the corpus: equal parts,
    # the remainder spread one byte at a time.
    with zipfile.ZipFile(path, "w") as archive:
        for i in range(members):
            part = data[i * len(data) // members:(i + 1) * len(data) // members]
            archive.writestr(member_info(member_name(i, members), zipfile.ZIP_DEFLATED), part,
                             compress_type=zipfile.ZIP_DEFLATED, compresslevel=DEFLATE_LEVEL)


def write_gzip(data, path):
    with open(path, "wb") as raw:
        with gzip.GzipFile(filename="corpus.bin", mode="wb", compresslevel=DEFLATE_LEVEL,
                           fileobj=raw, mtime=0) as out:
            out.write(data)


def write_tiny(data, path):
    # Pieces of the text half, one after the other, of lengths that cycle
    # through 16..255 bytes.  zipfile adds its Zip64 end records once an
    # archive has 65535 members; the classic end record after them still
    # counts every member.
    text = data[len(data) // 2:]
    span = TINY_MAX_BYTES - TINY_MIN_BYTES + 1
    offset = 0
    with zipfile.ZipFile(path, "w") as archive:
        for i in range(TINY_MEMBERS):
            length = TINY_MIN_BYTES + (i * 37) % span
            if offset + length > len(text):
                offset = 0
            piece = text[offset:offset + length]
            offset += length
            name = "tiny/%02d/file%05d.txt" % (i // 1000, i)
            archive.writestr(member_info(name, zipfile.ZIP_DEFLATED), piece,
                             compress_type=zipfile.ZIP_DEFLATED, compresslevel=DEFLATE_LEVEL)


def legacy_piece(data):
    """The part of the corpus that the members of the older methods hold."""
    return data[:LEGACY_BYTES]


def write_legacy(data, path, method, flags, encode):
    piece = legacy_piece(data)
    member = zipwriter.Member("corpus.bin", piece, method=method, flags=flags, raw=encode(piece),
                              version_needed=10)
    path.write_bytes(zipwriter.build(zipwriter.Archive(members=[member])))


def later_piece(data):
    """The part of the corpus that the members of the later methods hold."""
    return data[:LATER_BYTES]


def write_later_zipfile(data, path, method):
    write_one(later_piece(data), path, method)


def write_zstd(data, path, stream_path):
    stream = subprocess.run(["zstd", "-%d" % ZSTD_LEVEL, "-q", "-c"], input=later_piece(data),
                            stdout=subprocess.PIPE, check=True).stdout
    stream_path.write_bytes(stream)
    member = zipwriter.Member("corpus.bin", later_piece(data), method=METHOD_ZSTD, raw=stream,
                              version_needed=63)
    path.write_bytes(zipwriter.build(zipwriter.Archive(members=[member])))


def write_by_7zz(data, path, options):
    """7zz's member of the piece, written with options, with a fixed file time."""
    with tempfile.TemporaryDirectory(prefix="dexar-bench-") as scratch:
        piece = Path(scratch) / "corpus.bin"
        piece.write_bytes(later_piece(data))
        os.utime(piece, (1577880000, 1577880000))
        subprocess.run(["7zz", "a", "-tzip", "-bd", "-bso0", "-bsp0"] + options + [str(path), "corpus.bin"],
                       cwd=scratch, check=True, env=dict(os.environ, TZ="UTC"))


def write_aes(data, path):
    """7zz's AES-256 of the piece, deflated inside."""
    write_by_7zz(data, path, ["-mm=Deflate", "-mx5", "-mem=AES256", "-p" + AES_PASSWORD])


def later_key():
    return {"later": LATER_INPUTS_VERSION, "later_bytes": LATER_BYTES, "zstd_level": ZSTD_LEVEL}


def stream_window(path, method):
    """What the member's stream asks of its library, for the report: the
    bzip2 block size, the LZMA dictionary, the Zstandard window."""
    with zipfile.ZipFile(path) as archive:
        info = archive.infolist()[0]
    with open(path, "rb") as raw:
        raw.seek(info.header_offset + 26)
        name_length, extra_length = int.from_bytes(raw.read(2), "little"), int.from_bytes(raw.read(2), "little")
        raw.seek(name_length + extra_length, 1)
        head = raw.read(18)
    if method == zipfile.ZIP_BZIP2:
        return "bzip2 blocks of %d kB" % (100 * (head[3] - ord("0")))
    if method == zipfile.ZIP_LZMA:
        return "LZMA dictionary of %.0f MiB" % (int.from_bytes(head[5:9], "little") / MIB)
    descriptor = head[4]
    if descriptor & 0x20:
        return "Zstandard window of the content size"
    exponent, mantissa = head[5] >> 3, head[5] & 7
    window = (1 << (10 + exponent)) * (8 + mantissa) // 8
    return "Zstandard window of %.0f MiB" % (window / MIB)


def legacy_key():
    """What the legacy members depend on besides the corpus."""
    fixtures = REPO_DIR / "tests" / "fixtures"
    source = hashlib.sha256()
    for name in ("legacy_encoders.py", "zipwriter.py"):
        source.update((fixtures / name).read_bytes())
    return {"legacy": LEGACY_INPUTS_VERSION, "legacy_bytes": LEGACY_BYTES,
            "encoders": source.hexdigest()[:16]}


class Inputs:
    """The paths of the benchmark's inputs and the stamp they were built under."""

    def __init__(self, size_mib, members):
        tag = "%dM" % size_mib
        self.corpus = WORK_DIR / ("corpus-%s.bin" % tag)
        self.listing = WORK_DIR / ("corpus-%s.list" % tag)
        self.stamp_path = WORK_DIR / ("corpus-%s.json" % tag)
        self.one = WORK_DIR / ("one-%s.zip" % tag)
        self.many = WORK_DIR / ("many-%s.zip" % tag)
        self.stored = WORK_DIR / ("stored-%s.zip" % tag)
        self.gz = WORK_DIR / ("corpus-%s.gz" % tag)
        self.tiny = WORK_DIR / ("tiny-%s.zip" % tag)
        self.shrunk = WORK_DIR / ("shrunk-%s.zip" % tag)
        self.imploded = WORK_DIR / ("imploded-%s.zip" % tag)
        self.bzip2 = WORK_DIR / ("bzip2-%s.zip" % tag)
        self.lzma = WORK_DIR / ("lzma-%s.zip" % tag)
        self.zstd = WORK_DIR / ("zstd-%s.zip" % tag)
        self.zstd_stream = WORK_DIR / ("corpus-%s.zst" % tag)
        self.aes = WORK_DIR / ("aes256-%s.zip" % tag)
        self.deflate64 = WORK_DIR / ("deflate64-%s.zip" % tag)
        self.size = size_mib * MIB
        self.members = members
        self.stamp = None

    def builders(self):
        """(path, what, group, function of the corpus bytes that writes it).

        The group says which part of the stamp the file depends on:
        "deflate" (zipfile and gzip), "legacy" (the test encoders) or
        "later" (the methods of the libraries and AES)."""
        legacy_size = "%.0f MiB" % (min(LEGACY_BYTES, self.size) / MIB)
        later_size = "%.0f MiB" % (min(LATER_BYTES, self.size) / MIB)
        return [
            (self.one, "one deflated member", "deflate",
             lambda d: write_one(d, self.one, zipfile.ZIP_DEFLATED)),
            (self.many, "%d deflated members" % self.members, "deflate",
             lambda d: write_many(d, self.many, self.members)),
            (self.stored, "one stored member", "deflate",
             lambda d: write_one(d, self.stored, zipfile.ZIP_STORED)),
            (self.gz, "gzip", "deflate", lambda d: write_gzip(d, self.gz)),
            (self.tiny, "%d tiny members" % TINY_MEMBERS, "deflate", lambda d: write_tiny(d, self.tiny)),
            (self.shrunk, "%s shrunk" % legacy_size, "legacy",
             lambda d: write_legacy(d, self.shrunk, METHOD_SHRUNK, 0, legacy_encoders.shrink)),
            (self.imploded, "%s imploded, 8K, 3 trees" % legacy_size, "legacy",
             lambda d: write_legacy(d, self.imploded, METHOD_IMPLODED, IMPLODE_FLAGS,
                                    lambda piece: legacy_encoders.implode(piece, IMPLODE_FLAGS))),
            (self.bzip2, "%s bzip2" % later_size, "later",
             lambda d: write_later_zipfile(d, self.bzip2, zipfile.ZIP_BZIP2)),
            (self.lzma, "%s LZMA" % later_size, "later",
             lambda d: write_later_zipfile(d, self.lzma, zipfile.ZIP_LZMA)),
            (self.zstd, "%s Zstandard" % later_size, "later", lambda d: write_zstd(d, self.zstd, self.zstd_stream)),
            (self.aes, "%s AES-256, deflated" % later_size, "later", lambda d: write_aes(d, self.aes)),
            (self.deflate64, "%s Deflate64" % later_size, "later",
             lambda d: write_by_7zz(d, self.deflate64, ["-mm=Deflate64"])),
        ]


def prepare_inputs(size_mib, members, rebuild):
    """Returns the Inputs, gathering the corpus and building what is not cached."""
    WORK_DIR.mkdir(parents=True, exist_ok=True)
    inputs = Inputs(size_mib, members)
    corpus_key = {"rules": CORPUS_RULES_VERSION, "size": inputs.size}
    group_keys = {"deflate": {"inputs": INPUTS_VERSION, "members": members, "level": DEFLATE_LEVEL},
                  "legacy": legacy_key(), "later": later_key()}

    stamp = None
    if not rebuild and inputs.stamp_path.exists() and inputs.corpus.exists():
        stamp = json.loads(inputs.stamp_path.read_text())
        if not all(stamp.get(key) == value for key, value in corpus_key.items()):
            stamp = None
    if stamp is None:
        inputs.stamp_path.unlink(missing_ok=True)
        say("gathering a %d MiB corpus" % size_mib)
        sha = gather_corpus(inputs.size, inputs.corpus, inputs.listing)
        stamp = dict(corpus_key, sha256=sha)
    else:
        say("using the cached corpus (%s...)" % stamp["sha256"][:16])

    same = {group: all(stamp.get(key) == value for key, value in keys.items())
            for group, keys in group_keys.items()}
    todo = [(path, what, write) for path, what, group, write in inputs.builders()
            if rebuild or not same[group] or not path.exists()]
    data = inputs.corpus.read_bytes() if todo else None
    # A file is written only under a stamp that does not yet claim it, so
    # that a run stopped half-way rebuilds it next time.
    for group, keys in group_keys.items():
        if not same[group]:
            for key in keys:
                stamp.pop(key, None)
    inputs.stamp_path.write_text(json.dumps(stamp, indent=1) + "\n")
    for path, what, write in todo:
        say("writing %s (%s)" % (path.name, what))
        start = time.perf_counter()
        path.unlink(missing_ok=True)
        write(data)
        if time.perf_counter() - start > 10:
            say("  (%.0f s)" % (time.perf_counter() - start))
    for keys in group_keys.values():
        stamp.update(keys)
    with open(inputs.corpus, "rb") as corpus:
        stamp["legacy_sha256"] = hashlib.sha256(legacy_piece(corpus.read(LEGACY_BYTES))).hexdigest()
    with open(inputs.corpus, "rb") as corpus:
        stamp["later_sha256"] = hashlib.sha256(later_piece(corpus.read(LATER_BYTES))).hexdigest()
    inputs.stamp_path.write_text(json.dumps(stamp, indent=1) + "\n")
    inputs.stamp = stamp
    return inputs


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
RSS_FORMAT = "maxrss_kib=%M"


def run_measured(argv, timeout, stdin_path=None, on_output=None, stderr=subprocess.DEVNULL):
    """Runs argv, returning its status, wall time and peak resident set size.

    Standard input is stdin_path, or /dev/null.  stdout goes to /dev/null,
    or, with on_output, to a pipe whose every chunk is handed to on_output
    (used by the untimed checks).  The wall time is taken here, around the
    whole subprocess.
    """
    stdout = subprocess.PIPE if on_output is not None else subprocess.DEVNULL
    stdin = open(stdin_path, "rb") if stdin_path is not None else subprocess.DEVNULL
    try:
        with tempfile.NamedTemporaryFile("r", dir=WORK_DIR, suffix=".rss") as report:
            command = [TIME_COMMAND, "-f", RSS_FORMAT, "-o", report.name, "--"] + argv
            killed = threading.Event()
            start = time.perf_counter()
            # A session of its own lets a timeout kill the command together
            # with GNU time, rather than leaving the command running as an
            # orphan.
            proc = subprocess.Popen(command, stdin=stdin, stdout=stdout, stderr=stderr,
                                    start_new_session=True)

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
    finally:
        if stdin_path is not None:
            stdin.close()
    return Run(status, seconds, max_rss_kib, killed.is_set())


def rss_floor_kib():
    """The peak memory GNU time reports for a command that does nothing."""
    return run_measured(["/bin/true"], 60).max_rss_kib


def tree_digest(root):
    """(files, bytes, SHA-256 of their contents in name order) under root."""
    digest = hashlib.sha256()
    files = size = 0
    paths = sorted(p for p in Path(root).rglob("*") if p.is_file())
    for path in paths:
        data = path.read_bytes()
        digest.update(data)
        files += 1
        size += len(data)
    return files, size, digest.hexdigest()


class Command:
    """One command line, how its untimed run is checked, and its runs.

    check is "test" (dexar -t: every member " OK" and the summary),
    "7z-test" (7zz t: "Everything is Ok"), "corpus" (standard output is the
    corpus), "count" (the Python reader's byte count), "listing" (a line or
    more per member) or "tree" (out_dir holds the corpus's members).
    content names the stamp entry of the SHA-256 that "corpus" output must
    have: "sha256" for the whole corpus, "legacy_sha256" for the part the
    members of the older methods hold.  also_writes lists command lines run
    once with the check, untimed, each of which must write that content to
    standard output: a test that only reports "OK" is thereby backed by a
    decoding of the same member that is compared byte for byte.
    """

    def __init__(self, label, argv, check, members, stdin_path=None, out_dir=None, ours=False,
                 create_out_dir=False, content="sha256", also_writes=(), memory_note=None,
                 rss_target_kib=None):
        self.label = label
        # What the member asks of its library, for a job that is not held to
        # the memory target (None: it is held to it).
        self.memory_note = memory_note
        self.rss_target_kib = rss_target_kib or RSS_TARGET_KIB
        self.content = content
        self.also_writes = [[str(a) for a in argv] for argv in also_writes]
        self.create_out_dir = create_out_dir   # the command needs out_dir to exist
        self.argv = [str(a) for a in argv]
        self.check = check
        self.members = members
        self.stdin_path = stdin_path
        self.out_dir = out_dir
        self.ours = ours              # dexar, lorvane or tralex: under the memory target
        self.runs = []
        self.failure = None           # why the command is not measured

    def prepare(self):
        """Untimed, before every run: an extraction starts from nothing,
        with the previous one's writes on disk."""
        if self.out_dir is not None:
            shutil.rmtree(self.out_dir, ignore_errors=True)
            self.out_dir.parent.mkdir(parents=True, exist_ok=True)
            if self.create_out_dir:
                self.out_dir.mkdir()
            os.sync()

    def clean(self):
        if self.out_dir is not None:
            shutil.rmtree(self.out_dir, ignore_errors=True)

    def median(self):
        return statistics.median(run.seconds for run in self.runs)

    def peak_kib(self):
        return max(run.max_rss_kib for run in self.runs)


def run_failure(run):
    """Why a run counts as failed, or None when it ended normally."""
    if run.timed_out:
        return "timed out"
    if run.status != 0:
        return "exit status %d" % run.status
    return None


def judge_output(command, output, digest, size, stamp):
    """Returns None when a checked command's output is right, else the reason."""
    kind, members = command.check, command.members
    if kind == "test":
        good = output.count(b" OK\n")
        if good != members:
            return "%d members reported OK, %d expected" % (good, members)
        if b"No errors detected in compressed data of " not in output:
            return "no \"No errors detected\" summary"
    elif kind == "7z-test":
        if b"Everything is Ok" not in output:
            return "no \"Everything is Ok\""
    elif kind == "corpus":
        if digest != stamp[command.content]:
            return "output (%d bytes) differs from the corpus" % size
    elif kind == "count":
        text = output.decode("ascii", "replace").strip()
        if text != str(stamp["size"]):
            return "read %s bytes, %d expected" % (text, stamp["size"])
    elif kind == "listing":
        lines = output.count(b"\n")
        if lines < members:
            return "listing has %d lines for %d members" % (lines, members)
    elif kind == "tree":
        files, tree_size, tree_sha = tree_digest(command.out_dir)
        if files != members or tree_sha != stamp["sha256"]:
            return "extracted %d files of %d bytes, not the corpus's %d members" % (
                files, tree_size, members)
    return None


def checked_run(command, stamp, timeout):
    """Runs a command once, untimed, and checks what it did.

    Returns None when all is well, otherwise the reason followed by the
    first line the command wrote to stderr.
    """
    digest = hashlib.sha256()
    kept = []                         # the output, unless it is the corpus itself
    size = 0

    def consume(chunk):
        nonlocal size
        digest.update(chunk)
        size += len(chunk)
        if command.check != "corpus":
            kept.append(chunk)

    command.prepare()
    with tempfile.TemporaryFile() as errors:
        run = run_measured(command.argv, timeout, command.stdin_path, on_output=consume,
                           stderr=errors)
        reason = run_failure(run) or judge_output(command, b"".join(kept), digest.hexdigest(),
                                                  size, stamp)
        command.clean()
        for argv in command.also_writes if reason is None else ():
            written = hashlib.sha256()
            errors.seek(0)
            errors.truncate()
            run = run_measured(argv, timeout, on_output=written.update, stderr=errors)
            reason = run_failure(run)
            if reason is None and written.hexdigest() != stamp[command.content]:
                reason = "output differs from the corpus"
            if reason is not None:
                reason = "'%s': %s" % (" ".join(Path(argv[0]).name if i == 0 else a
                                                 for i, a in enumerate(argv)), reason)
                break
        if reason is None:
            return None
        errors.seek(0)
        first = errors.readline().decode("utf-8", "replace").strip()
        return reason + (" (stderr: %s)" % first if first else "")


def measure(commands, reps, stamp, timeout):
    """Checks every command once, then times the good ones side by side.

    Every repetition runs all commands, the odd ones in the listed order
    and the even ones backwards, so that no command always follows the same
    neighbour (page cache, disk writeback, CPU clock).
    """
    for command in commands:
        if command.failure is None:
            command.failure = checked_run(command, stamp, timeout)
            if command.failure:
                say("'%s' failed its check: %s" % (command.label, command.failure))

    for rep in range(1, reps + 1):
        say("repetition %d of %d" % (rep, reps))
        order = commands if rep % 2 == 1 else list(reversed(commands))
        for command in order:
            if command.failure is not None:
                continue
            command.prepare()
            run = run_measured(command.argv, timeout, command.stdin_path)
            command.clean()
            command.failure = run_failure(run)
            command.runs.append(run)


# ---------------------------------------------------------------------------
# Jobs and targets

class Comparison:
    """Our command against one peer, with the target ratio (ours/peer) if any."""

    def __init__(self, ours, peer, target=None):
        self.ours = ours
        self.peer = peer
        self.target = target

    def ratio(self):
        if self.ours.failure or self.peer.failure:
            return None
        return self.ours.median() / self.peer.median()


def define_jobs(bin_dir, inputs, python):
    """Returns (commands, comparisons)."""
    dexar = str(bin_dir / "dexar") if bin_dir else "dexar"
    lorvane = str(bin_dir / "lorvane") if bin_dir else "lorvane"
    tralex = str(bin_dir / "tralex") if bin_dir else "tralex"
    n = inputs.members
    out = WORK_DIR / "out"
    reader = [python, "-c", PYTHON_READER]
    commands = []

    def command(label, argv, check, members=1, stdin_path=None, out_dir=None, ours=False,
                create_out_dir=False, content="sha256", also_writes=(), memory_note=None, rss_target_kib=None):
        c = Command(label, argv, check, members, stdin_path, out_dir, ours, create_out_dir, content,
                    also_writes, memory_note, rss_target_kib)
        if ours and bin_dir is None:
            c.failure = "not built"
        commands.append(c)
        return c

    # One 200 MB deflated member.
    t_one = command("dexar -t one.zip", [dexar, "-t", inputs.one], "test", ours=True)
    # One member is decoded on the main thread whatever the threads: no
    # slower than with --threads=1.  An archive of one member starts no
    # worker, so the two commands run the same instructions (callgrind:
    # 1,712,913,401 against 1,712,912,075 on one.zip) and their ratio is the
    # timing noise between two runs of one path (single runs 8 % apart over
    # 12 alternating runs of each; the medians of two bench runs, with other
    # commands between the two, 0.4 % and 3 % apart).
    # SAME_PATH_NOISE lets that noise through and still catches a start-up
    # of threads, which costs far more.  The two run next to each other, so
    # that they have the same neighbours in every repetition.
    t_one_single = command("dexar --threads=1 -t one.zip", [dexar, "--threads=1", "-t", inputs.one], "test",
                           ours=True)

    py_one = command("python zipfile: read all of one.zip", reader + [inputs.one], "count")
    z_t_one = command("7zz t one.zip", ["7zz", "t", inputs.one], "7z-test")
    p_one = command("dexar -p one.zip > /dev/null", [dexar, "-p", inputs.one], "corpus", ours=True)
    b_p_one = command("bsdtar -xOf one.zip > /dev/null", ["bsdtar", "-xOf", inputs.one], "corpus")
    z_p_one = command("7zz x -so one.zip > /dev/null", ["7zz", "x", "-so", inputs.one], "corpus")

    # The same corpus in 20000 deflated members: quietly, overwriting, and
    # with the line per member that dexar prints by default; with the
    # threads of the processors (each worker may take 1 MiB more) and with
    # one thread.
    dq_many = command("dexar -qo many.zip -d out", [dexar, "-qo", inputs.many, "-d", out / "dexar-q"],
                      "tree", n, out_dir=out / "dexar-q", ours=True, rss_target_kib=THREADED_RSS_TARGET_KIB)
    dq_many_single = command("dexar --threads=1 -qo many.zip -d out",
                             [dexar, "--threads=1", "-qo", inputs.many, "-d", out / "dexar-q1"],
                             "tree", n, out_dir=out / "dexar-q1", ours=True)
    d_many = command("dexar many.zip -d out", [dexar, inputs.many, "-d", out / "dexar"], "tree", n,
                     out_dir=out / "dexar", ours=True, rss_target_kib=THREADED_RSS_TARGET_KIB)
    z_x_many = command("7zz x -oout many.zip", ["7zz", "x", "-o%s" % (out / "7zz"), inputs.many],
                       "tree", n, out_dir=out / "7zz")
    b_x_many = command("bsdtar -xf many.zip -C out", ["bsdtar", "-xf", inputs.many, "-C", out / "bsdtar"],
                       "tree", n, out_dir=out / "bsdtar", create_out_dir=True)
    t_many = command("dexar -t many.zip", [dexar, "-t", inputs.many], "test", n, ours=True,
                     rss_target_kib=THREADED_RSS_TARGET_KIB)
    t_many_single = command("dexar --threads=1 -t many.zip", [dexar, "--threads=1", "-t", inputs.many], "test", n,
                            ours=True)
    py_many = command("python zipfile: read all of many.zip", reader + [inputs.many], "count")
    z_t_many = command("7zz t many.zip", ["7zz", "t", inputs.many], "7z-test")

    # Listings of the 65535 tiny members.
    l_tiny = command("dexar -l tiny.zip > /dev/null", [dexar, "-l", inputs.tiny], "listing",
                     TINY_MEMBERS, ours=True)
    lv_tiny = command("lorvane tiny.zip > /dev/null", [lorvane, inputs.tiny], "listing",
                      TINY_MEMBERS, ours=True)
    b_l_tiny = command("bsdtar -tvf tiny.zip > /dev/null", ["bsdtar", "-tvf", inputs.tiny],
                       "listing", TINY_MEMBERS)

    # gzip.
    tr_gz = command("tralex < corpus.gz > /dev/null", [tralex], "corpus", stdin_path=inputs.gz,
                    ours=True)
    gz_gz = command("gzip -dc < corpus.gz > /dev/null", ["gzip", "-dc"], "corpus",
                    stdin_path=inputs.gz)
    pigz_gz = command("pigz -dc < corpus.gz > /dev/null", ["pigz", "-dc"], "corpus",
                      stdin_path=inputs.gz)
    ld_gz = command("libdeflate-gunzip -c < corpus.gz > /dev/null", ["libdeflate-gunzip", "-c"],
                    "corpus", stdin_path=inputs.gz)
    ig_gz = command("igzip -dc < corpus.gz > /dev/null", ["igzip", "-dc"], "corpus",
                    stdin_path=inputs.gz)

    # One stored member.
    t_stored = command("dexar -t stored.zip", [dexar, "-t", inputs.stored], "test", ours=True)
    py_stored = command("python zipfile: read all of stored.zip", reader + [inputs.stored], "count")
    z_t_stored = command("7zz t stored.zip", ["7zz", "t", inputs.stored], "7z-test")
    p_stored = command("dexar -p stored.zip > /dev/null", [dexar, "-p", inputs.stored], "corpus",
                       ours=True)
    b_p_stored = command("bsdtar -xOf stored.zip > /dev/null", ["bsdtar", "-xOf", inputs.stored],
                         "corpus")
    tr_one = command("tralex < one.zip > /dev/null", [tralex], "corpus", stdin_path=inputs.one,
                     ours=True)

    # The older methods: 4 MiB shrunk, and imploded (8K, 3 trees).  The test
    # reports are backed by a decoding of the member to standard output.
    t_shrunk = command("dexar -t shrunk.zip", [dexar, "-t", inputs.shrunk], "test", ours=True,
                       also_writes=[[dexar, "-p", inputs.shrunk]], content="legacy_sha256")
    z_t_shrunk = command("7zz t shrunk.zip", ["7zz", "t", inputs.shrunk], "7z-test",
                         also_writes=[["7zz", "x", "-so", inputs.shrunk]], content="legacy_sha256")
    t_imploded = command("dexar -t imploded.zip", [dexar, "-t", inputs.imploded], "test", ours=True,
                         also_writes=[[dexar, "-p", inputs.imploded]], content="legacy_sha256")
    z_t_imploded = command("7zz t imploded.zip", ["7zz", "t", inputs.imploded], "7z-test",
                           also_writes=[["7zz", "x", "-so", inputs.imploded]], content="legacy_sha256")

    # The methods of the libraries and AES: 50 MiB of the corpus each.  The
    # tests are backed by a decoding of the member to standard output.
    password_file = WORK_DIR / "aes-password"
    password_file.write_text(AES_PASSWORD + "\n")
    with_password = "--password-file=%s" % password_file
    later = dict(ours=True, content="later_sha256")
    bz_note = stream_window(inputs.bzip2, zipfile.ZIP_BZIP2)
    p_bzip2 = command("dexar -p bzip2.zip > /dev/null", [dexar, "-p", inputs.bzip2], "corpus",
                      memory_note=bz_note, **later)
    b_p_bzip2 = command("bsdtar -xOf bzip2.zip > /dev/null", ["bsdtar", "-xOf", inputs.bzip2], "corpus",
                        content="later_sha256")
    t_bzip2 = command("dexar -t bzip2.zip", [dexar, "-t", inputs.bzip2], "test", memory_note=bz_note,
                      also_writes=[[dexar, "-p", inputs.bzip2]], **later)
    z_t_bzip2 = command("7zz t bzip2.zip", ["7zz", "t", inputs.bzip2], "7z-test")
    lz_note = stream_window(inputs.lzma, zipfile.ZIP_LZMA)
    t_lzma = command("dexar -t lzma.zip", [dexar, "-t", inputs.lzma], "test", memory_note=lz_note,
                     also_writes=[[dexar, "-p", inputs.lzma]], **later)
    z_t_lzma = command("7zz t lzma.zip", ["7zz", "t", inputs.lzma], "7z-test")
    b_p_lzma = command("bsdtar -xOf lzma.zip > /dev/null", ["bsdtar", "-xOf", inputs.lzma], "corpus",
                       content="later_sha256")
    aes_note = "libcrypto for AES-256 and HMAC-SHA1, inflate's window"
    t_aes = command("dexar -t aes256.zip", [dexar, with_password, "-t", inputs.aes], "test", memory_note=aes_note,
                    also_writes=[[dexar, with_password, "-p", inputs.aes]], **later)
    z_t_aes = command("7zz t aes256.zip", ["7zz", "t", "-p" + AES_PASSWORD, inputs.aes], "7z-test")
    b_p_aes = command("bsdtar -xOf aes256.zip > /dev/null",
                      ["bsdtar", "-xOf", inputs.aes, "--passphrase", AES_PASSWORD], "corpus", content="later_sha256")
    zs_note = stream_window(inputs.zstd, METHOD_ZSTD)
    t_zstd = command("dexar -t zstd.zip", [dexar, "-t", inputs.zstd], "test", memory_note=zs_note,
                     also_writes=[[dexar, "-p", inputs.zstd]], **later)
    zstd_d = command("zstd -dc corpus.zst > /dev/null", ["zstd", "-dc", inputs.zstd_stream], "corpus",
                     content="later_sha256")
    tr_zstd = command("tralex < zstd.zip > /dev/null", [tralex], "corpus", stdin_path=inputs.zstd,
                      memory_note=zs_note, **later)

    # Deflate64 (inflate in its other format), held to the targets of the
    # methods of version 2.0.
    t_deflate64 = command("dexar -t deflate64.zip", [dexar, "-t", inputs.deflate64], "test",
                          also_writes=[[dexar, "-p", inputs.deflate64]], **later)
    z_t_deflate64 = command("7zz t deflate64.zip", ["7zz", "t", inputs.deflate64], "7z-test",
                            also_writes=[["7zz", "x", "-so", inputs.deflate64]], content="later_sha256")

    comparisons = [
        Comparison(t_one, py_one, 0.7),
        Comparison(t_one, z_t_one, 0.8),
        Comparison(t_one, ig_gz, 1.0),
        Comparison(p_one, b_p_one, 0.8),
        Comparison(p_one, z_p_one),
        Comparison(p_one, ig_gz),
        Comparison(tr_one, b_p_one),
        Comparison(t_one, t_one_single, 1.0 + SAME_PATH_NOISE),
        Comparison(dq_many, z_x_many, 0.5),
        Comparison(dq_many_single, z_x_many),
        Comparison(d_many, z_x_many),
        Comparison(d_many, b_x_many),
        Comparison(t_many, py_many),
        Comparison(t_many, z_t_many, 0.15),
        Comparison(t_many_single, z_t_many),
        Comparison(l_tiny, b_l_tiny, 1.0),
        Comparison(lv_tiny, b_l_tiny, 1.0),
        Comparison(tr_gz, gz_gz, 0.8),
        Comparison(tr_gz, pigz_gz, 1.0),
        Comparison(tr_gz, ld_gz),
        Comparison(tr_gz, ig_gz, 1.0),
        Comparison(t_stored, py_stored),
        Comparison(t_stored, z_t_stored, 0.8),
        Comparison(p_stored, b_p_stored, 0.8),
        Comparison(t_shrunk, z_t_shrunk, 0.5),
        Comparison(t_imploded, z_t_imploded, 0.5),
        Comparison(p_bzip2, b_p_bzip2, 1.0),
        Comparison(t_bzip2, z_t_bzip2),
        Comparison(t_lzma, z_t_lzma, 1.1),
        Comparison(t_lzma, b_p_lzma),
        Comparison(t_aes, z_t_aes, 1.0),
        Comparison(t_aes, b_p_aes),
        Comparison(t_zstd, zstd_d),
        Comparison(tr_zstd, zstd_d),
        Comparison(t_deflate64, z_t_deflate64, 0.8),
    ]
    return commands, comparisons


def judge_targets(commands, comparisons):
    """Returns (lines, all_met) for the speed and memory targets."""
    lines = []
    met = True
    for c in comparisons:
        if c.target is None:
            continue
        ratio = c.ratio()
        if ratio is None:
            lines.append("- [NOT MEASURED] `%s` ≤ %g × `%s`" % (c.ours.label, c.target, c.peer.label))
            met = False
            continue
        ok = ratio <= c.target
        met = met and ok
        lines.append("- [%s] `%s` ≤ %g × `%s`: %.2f" % ("MET" if ok else "MISSED", c.ours.label,
                                                        c.target, c.peer.label, ratio))
    for command in commands:
        if not command.ours:
            continue
        if command.memory_note is not None:
            if command.failure is None:
                lines.append("- [REPORTED] `%s` peak memory: %.2f MiB (what the member asks: %s)"
                             % (command.label, command.peak_kib() / 1024, command.memory_note))
            continue
        if command.failure:
            lines.append("- [NOT MEASURED] `%s` peak memory ≤ %d MiB"
                         % (command.label, command.rss_target_kib // 1024))
            met = False
            continue
        peak = command.peak_kib()
        ok = peak <= command.rss_target_kib
        met = met and ok
        lines.append("- [%s] `%s` peak memory ≤ %d MiB: %.2f MiB"
                     % ("MET" if ok else "MISSED", command.label, command.rss_target_kib // 1024,
                        peak / 1024))
    return lines, met


# ---------------------------------------------------------------------------
# Report

def package_version(package):
    result = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", package],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return result.stdout.strip() or "?"


def describe_programs(bin_dir, built):
    if bin_dir is None:
        return "- dexar, tralex: not available"
    if not built:
        return "- dexar, tralex: from %s" % bin_dir
    commit = subprocess.run(["git", "-C", str(REPO_DIR), "rev-parse", "--short", "HEAD"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return "- dexar, tralex: Release build of the working tree at commit %s, %s" % (
        commit.stdout.strip() or "unknown", time.strftime("%Y-%m-%d"))


def describe_machine(python, inputs):
    cpu = platform.processor() or platform.machine()
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    py = subprocess.run([python, "--version"], stdout=subprocess.PIPE,
                        stderr=subprocess.STDOUT, text=True).stdout.strip()
    peers = ", ".join("%s %s" % (package, package_version(package))
                      for package in sorted(set(PEER_PACKAGES.values())))
    stamp = inputs.stamp
    sizes = ", ".join("%s %.1f MiB" % (path.name, path.stat().st_size / MIB)
                      for path in (inputs.one, inputs.many, inputs.stored, inputs.gz, inputs.tiny,
                                   inputs.shrunk, inputs.imploded, inputs.bzip2, inputs.lzma, inputs.zstd,
                                   inputs.aes, inputs.deflate64))
    try:
        load = "%.1f" % os.getloadavg()[0]
    except OSError:
        load = "?"
    return [
        "- machine: %s, %d CPUs, Linux %s, load average %s at the end"
        % (cpu, os.cpu_count() or 1, platform.release(), load),
        "- corpus: %d MiB (sha256 %s...), deflated at level %d by Python's zipfile and gzip"
        % (stamp["size"] // MIB, stamp["sha256"][:16], stamp["level"]),
        "- inputs: %s; many.zip has %d members, tiny.zip %d; shrunk.zip and imploded.zip hold "
        "the first %.0f MiB of the corpus (imploded: 8K dictionary, 3 trees), written by the "
        "test encoders; bzip2.zip and lzma.zip hold its first %.0f MiB as written by zipfile, zstd.zip "
        "the same as the zstd tool's level %d, aes256.zip as 7zz's AES-256 around Deflate, "
        "deflate64.zip as 7zz's Deflate64"
        % (sizes, stamp["members"], TINY_MEMBERS, min(LEGACY_BYTES, stamp["size"]) / MIB,
           min(LATER_BYTES, stamp["size"]) / MIB, ZSTD_LEVEL),
        "- peers: %s (%s); Debian packages %s" % (py, python, peers),
        "- peak RSS floor (GNU time running /bin/true): %.2f MiB" % (rss_floor_kib() / 1024),
    ]


def format_table(commands, comparisons, reps):
    rows = ["| job | peer | ours median s | peer median s | ours/peer | target "
            "| ours peak RSS MiB | peer peak RSS MiB |",
            "|---|---|---:|---:|---:|---|---:|---:|"]
    for c in comparisons:
        ours_s = "failed" if c.ours.failure else "%.3f" % c.ours.median()
        peer_s = "failed" if c.peer.failure else "%.3f" % c.peer.median()
        ours_rss = "–" if c.ours.failure else "%.2f" % (c.ours.peak_kib() / 1024)
        peer_rss = "–" if c.peer.failure else "%.1f" % (c.peer.peak_kib() / 1024)
        ratio = c.ratio()
        ratio_s = "–" if ratio is None else "%.2f" % ratio
        if c.target is None:
            target = ""
        elif ratio is None:
            target = "≤ %g not measured" % c.target
        else:
            target = "≤ %g %s" % (c.target, "met" if ratio <= c.target else "**MISSED**")
        rows.append("| `%s` | `%s` | %s | %s | %s | %s | %s | %s |"
                    % (c.ours.label, c.peer.label, ours_s, peer_s, ratio_s, target, ours_rss,
                       peer_rss))
    rows.append("")
    rows.append("Medians of %d repetitions of wall time; peak RSS is the largest "
                "ru_maxrss over the repetitions." % reps)
    rows.append("Every command's standard output goes to /dev/null while it is timed; "
                "extractions start from an empty directory with the disk synced.")
    failures = ["- `%s`: %s" % (c.label, c.failure) for c in commands if c.failure]
    if failures:
        rows += ["", "Failed:", ""] + failures
    return rows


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
    parser = argparse.ArgumentParser(description="Time dexar, lorvane and tralex against peers.")
    parser.add_argument("--size", type=int, default=200, metavar="MB",
                        help="corpus size in MiB (default 200)")
    parser.add_argument("--members", type=int, default=20000, metavar="N",
                        help="members of the many-member archive (default 20000)")
    parser.add_argument("--reps", type=int, default=5, metavar="N",
                        help="timed repetitions of every command (default 5)")
    parser.add_argument("--bin", metavar="DIR",
                        help="use DIR/dexar, DIR/lorvane and DIR/tralex instead of building them")
    parser.add_argument("--python", metavar="PATH",
                        help="interpreter for the zipfile peer (default: /usr/bin/python3 "
                             "when present, else this interpreter)")
    parser.add_argument("--timeout", type=float, default=600, metavar="S",
                        help="seconds after which one command is killed (default 600)")
    parser.add_argument("--rebuild-corpus", action="store_true",
                        help="rebuild the corpus and the inputs even when cached")
    parser.add_argument("--write-readme", action="store_true",
                        help="put the results table into bench/README.md")
    args = parser.parse_args()
    if args.size < 1 or args.members < 1 or args.reps < 1 or args.timeout <= 0:
        parser.error("--size, --members, --reps and --timeout must be positive")
    if args.members > args.size * MIB:
        parser.error("--members cannot exceed the corpus size in bytes")
    return args


def command_line():
    """How this run was started, for the report."""
    script = os.path.relpath(Path(__file__).resolve(), Path.cwd())
    return " ".join(["python3", shlex.quote(script)] + [shlex.quote(a) for a in sys.argv[1:]])


def main():
    args = parse_arguments()
    python = args.python or ("/usr/bin/python3" if os.path.exists("/usr/bin/python3")
                             else sys.executable)
    try:
        tools = dict(PEER_PACKAGES)
        tools[TIME_COMMAND] = "time"
        if args.bin is None:
            tools.update(BUILD_PACKAGES)
        install_missing(tools)

        if args.bin is None:
            bin_dir = build_programs()
        else:
            bin_dir = Path(args.bin).resolve()
            missing = [name for name in ("dexar", "lorvane", "tralex")
                       if not os.access(bin_dir / name, os.X_OK)]
            if missing:
                say("%s lacks %s; only the peers will be measured" % (bin_dir, ", ".join(missing)))
                bin_dir = None

        inputs = prepare_inputs(args.size, args.members, args.rebuild_corpus)
    except (SetupError, subprocess.CalledProcessError, OSError) as error:
        say("setup failed: %s" % error)
        return 3

    commands, comparisons = define_jobs(bin_dir, inputs, python)
    measure(commands, args.reps, inputs.stamp, args.timeout)

    target_lines, all_met = judge_targets(commands, comparisons)
    report = (["Produced by `%s`:" % command_line(), ""]
              + [describe_programs(bin_dir, args.bin is None)]
              + describe_machine(python, inputs) + [""]
              + format_table(commands, comparisons, args.reps)
              + ["", "Targets:", ""] + target_lines)
    text = "\n".join(report)
    say("")
    say(text)
    (WORK_DIR / "results.md").write_text(text + "\n")
    if args.write_readme:
        write_readme_results(text)

    if bin_dir is None or any(c.failure for c in commands if c.ours):
        return 2
    return 0 if all_met else 1


if __name__ == "__main__":
    sys.exit(main())
