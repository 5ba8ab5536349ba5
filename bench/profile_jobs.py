#!/usr/bin/env python3
"""Where the time goes in the benchmark's jobs that miss their targets.

    python3 bench/profile_jobs.py [--size MB] [--members N] [--jobs A,B,..]
                             [--reps N] [--write-readme]

Runs, for each profiled job of run_bench.py (the same command lines, on the
same cached inputs in bench/work), our command and its peer:

  1. CPU time: --reps (default 5) alternating runs of both, the medians of
     wall, user and system time from wait4.  On a busy machine the wall
     times move; the CPU times much less.
  2. Instructions (valgrind's callgrind, exact and repeatable): the total
     of ours and of the peer, and ours split by the function the
     instructions belong to *after inlining is undone*: every executed
     address of our program is looked up with addr2line -i, and its count
     goes to the innermost function it was inlined from (copy_run, the
     refill lambda, the CRC's braid step, ...), so the split still works
     where the compiler folded the whole decoder into one symbol.  The
     hottest source lines come with it.
  3. Time (perf record with the software cpu-clock event, which works where
     the hardware counters are not offered): the share of samples per
     inlined function, kernel and library symbols included, so that the
     time per instruction of each part shows.
  4. System calls (strace -f -c): count and kind for ours and the peer;
     for the extractions a full trace, cut at each file created, gives the
     calls made per extracted file.

Our programs are a Release build with debug information (-g, otherwise the
same flags) in bench/work/build-prof.  The report goes to
bench/work/profile/profile.md, and with --write-readme into bench/README.md
between its profile markers.  Installs what it needs (valgrind, strace,
linux-perf, binutils) with apt-get when run as root.

A measurement, not a test: nothing in the build or the test suite runs it.
Standard library only.
"""

import argparse
import collections
import os
import re
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import run_bench  # noqa: E402

WORK = run_bench.WORK_DIR
OUT = WORK / "profile"
BUILD = WORK / "build-prof"
README = run_bench.README

TOOLS = {"valgrind": "valgrind", "strace": "strace",
         "perf": "linux-perf", "addr2line": "binutils", "nm": "binutils"}

# (our command, its peer): the jobs of the table, by their labels in
# run_bench.define_jobs.  The short name keys the output files.
JOBS = [
    ("t_one", "dexar -t one.zip", "igzip -dc < corpus.gz > /dev/null"),
    ("tralex_gz", "tralex < corpus.gz > /dev/null", "igzip -dc < corpus.gz > /dev/null"),
    ("t_stored", "dexar -t stored.zip", "7zz t stored.zip"),
    ("p_stored", "dexar -p stored.zip > /dev/null", "bsdtar -xOf stored.zip > /dev/null"),
    ("x_many", "dexar -qo many.zip -d out", "7zz x -oout many.zip"),
    ("t_many", "dexar -t many.zip", "7zz t many.zip"),
    ("t_shrunk", "dexar -t shrunk.zip", "7zz t shrunk.zip"),
    ("t_imploded", "dexar -t imploded.zip", "7zz t imploded.zip"),
    ("t_deflate64", "dexar -t deflate64.zip", "7zz t deflate64.zip"),
]

TOP_FUNCTIONS = 14
TOP_LINES = 12
TOP_SYSCALLS = 8
PER_FILE_SHOWN = 0.1


def say(text):
    print(text, flush=True)


# ---------------------------------------------------------------------------
# Running

def build_profiling_programs():
    configure = ["cmake", "-S", str(run_bench.REPO_DIR), "-B", str(BUILD), "-DCMAKE_BUILD_TYPE=Release",
                 "-DCMAKE_CXX_FLAGS=-g", "-DDEXAR_SANITIZE=OFF", "-DDEXAR_TESTS=OFF", "-DDEXAR_FUZZ=OFF"]
    build = ["cmake", "--build", str(BUILD), "--target", "dexar", "tralex", "--parallel",
             str(os.cpu_count() or 1)]
    for step in (configure, build):
        say("$ " + " ".join(step))
        subprocess.run(step, check=True, stdout=subprocess.DEVNULL)


def spawn(command, prefix=(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL):
    """Runs the command (after its untimed preparation) under prefix; returns
    (status, wall seconds, user seconds, system seconds)."""
    command.prepare()
    stdin = open(command.stdin_path, "rb") if command.stdin_path else subprocess.DEVNULL
    try:
        start = time.perf_counter()
        proc = subprocess.Popen(list(prefix) + command.argv, stdin=stdin, stdout=stdout, stderr=stderr)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
    finally:
        if command.stdin_path:
            stdin.close()
    command.clean()
    return proc.returncode, wall, usage.ru_utime, usage.ru_stime


def cpu_times(ours, peer, reps):
    """Medians of (wall, user, sys) for both commands, alternating."""
    runs = {ours.label: [], peer.label: []}
    for rep in range(reps):
        for c in (ours, peer) if rep % 2 == 0 else (peer, ours):
            status, wall, user, system = spawn(c)
            if status != 0:
                raise RuntimeError("'%s' failed with status %d" % (c.label, status))
            runs[c.label].append((wall, user, system))
    return {label: tuple(statistics.median(r[i] for r in rs) for i in range(3)) for label, rs in runs.items()}


# ---------------------------------------------------------------------------
# Addresses to inlined functions

class Symbolizer:
    """Maps addresses of one program file to the chain of functions inlined
    there (innermost first) and the innermost source line."""

    def __init__(self, exe):
        self.exe = str(exe)
        self.symbols = {}
        out = subprocess.run(["nm", "--defined-only", self.exe], stdout=subprocess.PIPE, text=True,
                             check=True).stdout
        for line in out.splitlines():
            parts = line.split()
            if len(parts) == 3 and parts[1] in "tTwW":
                self.symbols[parts[2]] = int(parts[0], 16)
        self.cache = {}

    def resolve(self, addresses):
        todo = sorted(set(a for a in addresses if a not in self.cache))
        for i in range(0, len(todo), 20000):
            chunk = todo[i:i + 20000]
            out = subprocess.run(["addr2line", "-e", self.exe, "-a", "-f", "-i", "-C"],
                                 input="\n".join("%x" % a for a in chunk), stdout=subprocess.PIPE,
                                 text=True, check=True).stdout
            current, frames, pending = None, [], None
            for line in out.splitlines():
                if line.startswith("0x") and pending is None and re.fullmatch(r"0x[0-9a-f]+", line):
                    if current is not None:
                        self.cache[current] = frames
                    current, frames = int(line, 16), []
                elif pending is None:
                    pending = line
                else:
                    frames.append((simplify(pending), source_line(line)))
                    pending = None
            if current is not None:
                self.cache[current] = frames
        for a in todo:
            self.cache[a] = label_frames(self.cache.get(a, []))
        return {a: self.cache.get(a, []) for a in addresses}


NAMESPACES = ("(anonymous namespace)::", "inflate_detail::", "legacy_detail::")


def simplify(name):
    """A function name without return type, namespaces of the decoders,
    parameter lists and template arguments."""
    for space in NAMESPACES:
        name = name.replace(space, "")
    out, depth = [], 0
    for ch in name:
        if ch in "<(":
            depth += 1
        elif ch in ">)":
            depth -= 1
        elif depth == 0:
            out.append(ch)
    name = "".join(out).replace(" const", "").strip()
    return name.split(" ")[-1] if name else "?"


def label_frames(frames):
    """The chain of (function, line) of an address, innermost first (the
    line of an outer function is where the inner one was inlined), with
    every function named as the report shows it: "name (file)", a lambda
    by the function that holds it."""
    labelled = []
    for i, (name, line) in enumerate(frames):
        if "{lambda" in name:
            name = "lambda in %s" % name.split("::{lambda")[0]
        elif name == "operator" and i + 1 < len(frames):
            name = "lambda in %s" % frames[i + 1][0].split("::{lambda")[0]
        labelled.append(("%s (%s)" % (name, line.split(":")[0]), line))
    return labelled


def source_line(location):
    """'file.cpp:123' from addr2line's '/path/file.cpp:123 (discriminator 2)'."""
    location = location.split(" ")[0]
    path, _, line = location.rpartition(":")
    return "%s:%s" % (os.path.basename(path), line) if path else location


# ---------------------------------------------------------------------------
# callgrind

NAME_REF = re.compile(r"^(ob|fl|fi|fe|fn|cob|cfi|cfl|cfn)=\((\d+)\)(?: (.*))?$")


def parse_callgrind(path):
    """Self instruction counts: {(object, function, address): Ir}."""
    names = collections.defaultdict(dict)
    costs = collections.Counter()
    ob = fn = None
    last_addr = 0
    skip_next = False
    positions = 1             # position columns before the costs
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line[0] == "#":
                continue
            if line.startswith("positions:"):
                positions = len(line.split()) - 1
                continue
            m = NAME_REF.match(line)
            if m:
                kind, ident, name = m.group(1), m.group(2), m.group(3)
                table = {"cob": "ob", "cfi": "fl", "cfl": "fl", "fi": "fl", "fe": "fl", "cfn": "fn"}.get(kind, kind)
                if name is not None:
                    names[table][ident] = name
                if kind == "ob":
                    ob = names["ob"].get(ident)
                elif kind == "fn":
                    fn = names["fn"].get(ident)
                continue
            if line.startswith("calls="):
                skip_next = True
                continue
            head = line[0]
            if head in "0123456789+-*":
                parts = line.split()
                if len(parts) <= positions:
                    continue
                if positions == 1:   # no addresses: only the totals count
                    if not skip_next:
                        costs[(ob, fn, 0)] += int(parts[1])
                    skip_next = False
                    continue
                a = parts[0]
                if a == "*":
                    addr = last_addr
                elif a[0] in "+-":
                    step = a[1:]
                    step = int(step, 16) if step.startswith("0x") else int(step)
                    addr = last_addr + step if a[0] == "+" else last_addr - step
                else:
                    addr = int(a, 16) if a.startswith("0x") else int(a)
                last_addr = addr
                if skip_next:
                    skip_next = False
                    continue
                costs[(ob, fn, addr)] += int(parts[positions])
    return costs


def callgrind(command, exe, name, symbolize=True):
    """Runs the command under callgrind; returns (total Ir, rows) where rows
    is the split by inlined function and by line (None without symbolize)."""
    out = OUT / ("%s.callgrind" % name)
    args = ["valgrind", "--tool=callgrind", "--demangle=no", "--callgrind-out-file=%s" % out]
    if symbolize:
        args.append("--dump-instr=yes")
    status = spawn(command, args)[0]
    if status != 0:
        raise RuntimeError("'%s' failed under callgrind (status %d)" % (command.label, status))
    costs = parse_callgrind(out)
    total = sum(costs.values())
    if not symbolize:
        return total, None
    ours = {k: v for k, v in costs.items() if k[0] and os.path.realpath(k[0]) == os.path.realpath(exe)}
    sym = Symbolizer(exe)
    # The load address: where callgrind saw main begin, less main's address.
    mains = [addr for (_, fn, addr) in ours if fn == "main"]
    base = min(mains) - sym.symbols["main"] if mains else 0
    frames = sym.resolve([addr - base for (_, _, addr) in ours])
    by_function, by_line, inclusive = collections.Counter(), collections.Counter(), collections.Counter()
    for (ob, fn, addr), ir in costs.items():
        chain = frames.get(addr - base) if (ob, fn, addr) in ours else None
        if chain:
            inner, line = chain[0]
            by_function[inner] += ir
            by_line["%s %s" % (line, inner.split(" (")[0])] += ir
            for name in {name for name, _ in chain}:
                inclusive[name] += ir
        else:
            name = "%s [%s]" % (demangle(fn), os.path.basename(ob or "?"))
            by_function[name] += ir
            inclusive[name] += ir
    return total, (by_function, by_line, inclusive)


def demangle(name):
    if not name:
        return "?"
    if name.startswith("_Z"):
        out = subprocess.run(["c++filt", name], stdout=subprocess.PIPE, text=True).stdout.strip()
        return simplify(out)
    return name


# ---------------------------------------------------------------------------
# perf

KERNEL_ENTRY = re.compile(r"^\s*([0-9.]+)%\s+[0-9.]+%\s+\[k\]\s+(?:__x64_sys_|__do_sys_|ksys_|__se_sys_)(\w+)\s*$")


# Sampling rate of perf record, and the least time sampled: a short job is
# run several times over under one recording (not an extraction, which
# must start from an empty directory each time).
PERF_RATE = 4999
PERF_SECONDS = 1.0
REPEAT_SCRIPT = 'n=$1; f=$2; shift 2; while [ "$n" -gt 0 ]; do "$@" < "$f" || exit; n=$((n - 1)); done'


def perf_profile(command, exe, name, seconds):
    """(samples, shares of cpu-clock samples per inlined function (ours) or
    symbol (libraries, kernel), shares per source line of ours, percentage
    of samples inside each system call); None when perf cannot sample.
    seconds is the job's CPU time, which sets how often it is repeated."""
    data = OUT / ("%s.perf" % name)
    record = ["perf", "record", "-q", "-g", "-e", "cpu-clock", "-F", str(PERF_RATE), "-o", str(data), "--"]
    repeat = 1 if command.out_dir is not None else max(1, min(50, round(PERF_SECONDS / max(seconds, 1e-3))))
    if repeat > 1:
        record += ["sh", "-c", REPEAT_SCRIPT, "sh", str(repeat), str(command.stdin_path or os.devnull)]
    status = spawn(command, record)[0]
    if status != 0 or not data.exists():
        return None
    # Time inside each system call: the kernel's entry functions with what
    # they call (the call chains of the samples).
    report = subprocess.run(["perf", "report", "-i", str(data), "--children", "--sort", "sym", "--stdio"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    in_calls = collections.Counter()
    for line in report.splitlines():
        m = KERNEL_ENTRY.match(line)
        if m:
            call = m.group(2)
            in_calls[call] = max(in_calls[call], float(m.group(1)))
    script = subprocess.run(["perf", "script", "-i", str(data), "-G", "-F", "ip,sym,symoff,dso", "--no-demangle"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    samples = []
    for line in script.splitlines():
        m = re.match(r"\s*([0-9a-f]+)\s+(\S+?)\+0x([0-9a-f]+)\s+\((.*)\)\s*$", line)
        if m:
            samples.append((m.group(2), int(m.group(3), 16), m.group(4)))
        else:
            m = re.match(r"\s*([0-9a-f]+)\s+(?:\[unknown\]\s+)?\((.*)\)\s*$", line)
            if m:
                samples.append(("?", 0, m.group(2)))
    if not samples:
        return None
    sym = Symbolizer(exe)
    real_exe = os.path.realpath(exe)
    ours = [(s, off) for s, off, dso in samples if os.path.realpath(dso) == real_exe and s in sym.symbols]
    frames = sym.resolve([sym.symbols[s] + off for s, off in ours])
    shares, lines, inclusive = collections.Counter(), collections.Counter(), collections.Counter()
    for s, off, dso in samples:
        if os.path.realpath(dso) == real_exe and s in sym.symbols:
            chain = frames.get(sym.symbols[s] + off)
            shares[chain[0][0] if chain else demangle(s)] += 1
            if chain:
                lines["%s %s" % (chain[0][1], chain[0][0].split(" (")[0])] += 1
                for name in {name for name, _ in chain}:
                    inclusive[name] += 1
        elif dso.startswith("[kernel"):
            shares["kernel: %s" % s] += 1
        else:
            shares["%s [%s]" % (demangle(s), os.path.basename(dso))] += 1
    return len(samples), shares, lines, in_calls, repeat, inclusive


# ---------------------------------------------------------------------------
# strace

def strace_summary(command, name):
    """{syscall: (calls, seconds)} from strace -f -c."""
    out = OUT / ("%s.strace-c" % name)
    spawn(command, ["strace", "-f", "-c", "-U", "name,calls,time-total", "-o", str(out)])
    calls = {}
    for line in out.read_text().splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1].isdigit() and parts[0] not in ("total", "syscall"):
            calls[parts[0]] = (int(parts[1]), float(parts[2]))
    return calls


# A file's creation: under its name or a temporary one (O_CREAT), or
# without a name in the directory that will hold it (O_TMPFILE).  The
# extraction's files are those under out/, or made relative to a
# directory's descriptor (ours walk the tree by descriptors, so their path
# is the bare name, or "." for a file without a name).
CREATE = re.compile(r'open(?:at)?\((\d+, )?.*"([^"]+)", [^)]*(?:O_CREAT|O_TMPFILE)')


def creates_extracted_file(line):
    created = CREATE.search(line)
    return created is not None and (created.group(1) is not None or re.search(r"/out(?:/|$)", created.group(2)))


def strace_per_file(command, name):
    """The system calls made for each file an extraction creates: (files,
    {call kind: calls per file}, the most common sequence for one file)."""
    out = OUT / ("%s.strace" % name)
    spawn(command, ["strace", "-f", "-qq", "-o", str(out)])
    files = 0
    groups = []           # the calls from one file's creation to the next
    current = None
    for line in out.read_text(errors="replace").splitlines():
        m = re.match(r"^\d+\s+(\w+)\((.*)$", line)
        if not m:
            continue
        call, rest = m.group(1), m.group(2)
        if creates_extracted_file(line):
            files += 1
            current = []
            groups.append(current)
        if current is None:
            continue
        current.append(describe_call(call, rest))
    if files == 0:
        return 0, {}, []
    # One file's share: the calls from its creation up to the next file's,
    # which include the lookups made for the next one.  The last group runs
    # on to the end of the program and is left out.  With several threads
    # (the peer) the groups mix the threads' calls; the counts per file stay
    # right.
    kinds = collections.Counter()
    for g in groups[:-1]:
        kinds.update(g)
    per_file = {k: v / max(1, files - 1) for k, v in kinds.items()}
    common = collections.Counter(tuple(g) for g in groups[1:-1]).most_common(1)
    return files, per_file, list(common[0][0]) if common else []


def describe_call(call, rest):
    """A call's kind: its name and, where it tells something, the shape of
    its arguments (a read's size, a stat of the file or of a directory)."""
    if call in ("read", "write", "pread64", "pwrite64"):
        m = re.search(r", (\d+)(?:, \d+)?\) += (-?\d+)", rest)
        if not m:
            return call
        size = int(m.group(1))
        if size < 64 or size & (size - 1) == 0:
            shown = str(size)
        elif size < 1024:
            shown = "< 1 KiB"
        else:
            shown = "~%d KiB" % round(size / 1024)
        return "%s(%s)" % (call, shown)
    if call in ("newfstatat", "stat", "lstat", "statx", "access", "faccessat2"):
        if "ENOENT" in rest:
            return "%s(new file: absent)" % call
        if "/etc/localtime" in rest:
            return "%s(/etc/localtime)" % call
        if "S_IFDIR" in rest:
            return "%s(directory)" % call
        return "%s(file)" % call
    if call in ("openat", "open"):
        if "O_TMPFILE" in rest:
            return "%s(create without a name)" % call
        return "%s(%s)" % (call, "create" if "O_CREAT" in rest else "read")
    return call


# ---------------------------------------------------------------------------
# Report

def pct(part, whole):
    return "%.1f %%" % (100.0 * part / whole) if whole else "–"


def job_report(short, ours, peer, exe, reps, with_perf):
    say("profiling '%s' against '%s'" % (ours.label, peer.label))
    lines = ["### `%s` (peer `%s`)" % (ours.label, peer.label), ""]
    times = cpu_times(ours, peer, reps)
    ow, ou, osys = times[ours.label]
    pw, pu, psys = times[peer.label]
    lines += ["| | wall s | user s | sys s | user+sys / peer's |",
              "|---|---:|---:|---:|---:|",
              "| ours | %.3f | %.3f | %.3f | %.2f |" % (ow, ou, osys, (ou + osys) / max(1e-9, pu + psys)),
              "| peer | %.3f | %.3f | %.3f | |" % (pw, pu, psys), ""]

    total, split = callgrind(ours, exe, short)
    peer_total, _ = callgrind(peer, exe, short + "-peer", symbolize=False)
    by_function, by_line, inclusive = split
    lines.append("Instructions (callgrind): ours %.0f M, peer %.0f M (ratio %.2f)."
                 % (total / 1e6, peer_total / 1e6, total / max(1, peer_total)))
    lines.append("")
    perf = perf_profile(ours, exe, short, ou + osys) if with_perf else None
    samples, shares, sampled_lines, in_calls, runs, sampled_inclusive = (
        perf if perf else (0, collections.Counter(), {}, {}, 0, {}))
    lines += ["| function (after inlining is undone) | instructions | share | with what is inlined into it "
              "| cpu-clock share | with what is inlined into it |",
              "|---|---:|---:|---:|---:|---:|"]
    shown = by_function.most_common(TOP_FUNCTIONS)
    for name, ir in shown:
        own = shares.get(name, 0)
        lines.append("| `%s` | %.1f M | %s | %s | %s | %s |" % (
            name, ir / 1e6, pct(ir, total), pct(inclusive.get(name, ir), total),
            pct(own, samples) if samples else "–",
            pct(sampled_inclusive.get(name, own), samples) if samples else "–"))
    rest = total - sum(ir for _, ir in shown)
    lines.append("| everything else | %.1f M | %s | | | |" % (rest / 1e6, pct(rest, total)))
    lines.append("")
    if samples:
        kernel = sum(n for k, n in shares.items() if k.startswith("kernel: "))
        top = [(k, n) for k, n in shares.most_common() if k not in dict(shown)][:6]
        lines.append("cpu-clock samples: %d%s; in the kernel %s; the largest shares not in the table above: %s."
                     % (samples, " (%d runs)" % runs if runs > 1 else "", pct(kernel, samples),
                        ", ".join("`%s` %s" % (k, pct(n, samples)) for k, n in top) or "none"))
        lines.append("")
        calls = [(k, v) for k, v in sorted(in_calls.items(), key=lambda kv: -kv[1]) if v >= 0.5]
        if calls:
            lines.append("Time inside system calls (share of all samples, with what the kernel does for "
                         "them): " + ", ".join("%s %.1f %%" % kv for kv in calls) + ".")
            lines.append("")
    lines.append("Hottest source lines (instructions): " + "; ".join(
        "`%s` %s" % (k, pct(ir, total)) for k, ir in by_line.most_common(TOP_LINES)) + ".")
    lines.append("")
    # Every line of ours, for grouping by hand: instructions and samples.
    with open(OUT / ("%s.lines.txt" % short), "w") as f:
        f.write("# %s: source line, function, instructions, share of instructions, share of "
                "cpu-clock samples\n" % ours.label)
        for key, ir in sorted(by_line.items(), key=lambda kv: kv[0]):
            f.write("%-60s %12d %6.2f %% %6.2f %%\n" % (key, ir, 100.0 * ir / total,
                                                        100.0 * sampled_lines.get(key, 0) / samples
                                                        if samples else 0.0))

    for who, c in (("ours", ours), ("peer", peer)):
        calls = strace_summary(c, "%s-%s" % (short, who))
        count = sum(n for n, _ in calls.values())
        lines.append("System calls, %s: %d in all; %s." % (who, count, ", ".join(
            "%s %d" % (k, n) for k, (n, _) in sorted(calls.items(), key=lambda kv: -kv[1][0])[:TOP_SYSCALLS])))
    lines.append("")

    if ours.out_dir is not None:
        for who, c in (("ours", ours), ("peer", peer)):
            files, per_file, common = strace_per_file(c, "%s-%s" % (short, who))
            if not files:
                lines.append("Per extracted file, %s: no file creation found in the trace." % who)
                continue
            total_per_file = sum(per_file.values())
            # Kinds of call rarer than one in PER_FILE_SHOWN files are
            # summed by call name (a peer reads in sizes of every kind).
            shown, rare = {}, collections.Counter()
            for kind, n in per_file.items():
                if n >= PER_FILE_SHOWN:
                    shown[kind] = n
                else:
                    rare[kind.split("(")[0] + " (other)"] += n
            for kind, n in rare.items():
                if n >= 0.005:
                    shown[kind] = n
            lines.append("Per extracted file, %s (%d files): %.1f system calls -- %s." % (
                who, files, total_per_file, ", ".join(
                    "%s %.2f" % (k, v) for k, v in sorted(shown.items(), key=lambda kv: -kv[1]))))
            if common:
                lines.append("")
                lines.append("  The most common sequence from one file's creation to the next's: "
                             + " → ".join(common) + ".")
            lines.append("")
    return lines


def write_readme_profile(text):
    begin, end = "<!-- profile begin -->", "<!-- profile end -->"
    readme = README.read_text()
    if begin not in readme or end not in readme:
        say("bench/README.md has no profile markers; not updated")
        return
    head, rest = readme.split(begin, 1)
    _, tail = rest.split(end, 1)
    README.write_text(head + begin + "\n" + text + "\n" + end + tail)
    say("updated the profile in bench/README.md")


def main():
    parser = argparse.ArgumentParser(description="Profile the benchmark's jobs that miss their targets.")
    parser.add_argument("--size", type=int, default=200, metavar="MB", help="corpus size in MiB (default 200)")
    parser.add_argument("--members", type=int, default=20000, metavar="N",
                        help="members of the many-member archive (default 20000)")
    parser.add_argument("--jobs", metavar="LIST",
                        help="comma-separated short names of the jobs (default all: %s)"
                             % ",".join(j[0] for j in JOBS))
    parser.add_argument("--reps", type=int, default=5, metavar="N",
                        help="alternating runs for the CPU times (default 5)")
    parser.add_argument("--no-perf", action="store_true", help="skip the perf sampling")
    parser.add_argument("--write-readme", action="store_true", help="put the report into bench/README.md")
    args = parser.parse_args()
    wanted = set(args.jobs.split(",")) if args.jobs else {j[0] for j in JOBS}
    unknown = wanted - {j[0] for j in JOBS}
    if unknown:
        parser.error("unknown jobs: " + ", ".join(sorted(unknown)))

    tools = dict(run_bench.PEER_PACKAGES)
    tools.update(TOOLS)
    tools.update(run_bench.BUILD_PACKAGES)
    run_bench.install_missing(tools)
    build_profiling_programs()
    inputs = run_bench.prepare_inputs(args.size, args.members, False)
    OUT.mkdir(parents=True, exist_ok=True)
    python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
    commands, _ = run_bench.define_jobs(BUILD, inputs, python)
    by_label = {c.label: c for c in commands}

    with_perf = not args.no_perf
    if with_perf:
        probe = subprocess.run(["perf", "record", "-q", "-e", "cpu-clock", "-o", str(OUT / "probe.perf"),
                                "--", "true"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with_perf = probe.returncode == 0
        if not with_perf:
            say("perf cannot sample here; the time shares are left out")

    commit = subprocess.run(["git", "-C", str(run_bench.REPO_DIR), "rev-parse", "--short", "HEAD"],
                            stdout=subprocess.PIPE, text=True).stdout.strip()
    lines = ["Produced by `python3 bench/profile_jobs.py%s`, programs built from the working tree at commit %s, %s, on the %d MiB corpus; "
             "load average %.1f at the start." % (" " + " ".join(sys.argv[1:]) if sys.argv[1:] else "", commit,
                                                  time.strftime("%Y-%m-%d"), args.size, os.getloadavg()[0]), ""]
    for short, ours_label, peer_label in JOBS:
        if short not in wanted:
            continue
        lines += job_report(short, by_label[ours_label], by_label[peer_label],
                            BUILD / ("tralex" if ours_label.startswith("tralex") else "dexar"), args.reps,
                            with_perf)
    text = "\n".join(lines).rstrip() + "\n"
    (OUT / "profile.md").write_text(text)
    say("")
    say(text)
    if args.write_readme:
        write_readme_profile(text.rstrip())
    return 0


if __name__ == "__main__":
    sys.exit(main())
