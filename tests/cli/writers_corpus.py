#!/usr/bin/env python3
"""writers_corpus -- archives of the archivers of today, read as their
writers' own readers read them.

    python3 tests/cli/writers_corpus.py --bin BUILD_DIR [-k FILTER] [-v] [--peers]

The corpus is the table CORPUS below: one row per writer and each of its
methods and options -- 7zz (-mm=Copy, Deflate at three levels, Deflate64,
BZip2, LZMA with and without its end marker, XZ, PPMd; ZipCrypto and AES of
128, 192 and 256 bits around several methods), bsdtar (store, deflate,
zip64, ZipCrypto, AES-128, AES-256) and Python's zipfile (stored, deflated
at two levels, bzip2, LZMA, force_zip64, streamed with data descriptors).
Every archive is made when the check runs, from the same files with a
fixed time (method_writers).  For each row:

  - dexar -t tests every member OK, status 0;
  - dexar -p of each member gives what the writer's own reader gives
    (7zz x -so, bsdtar -xOf, zipfile's read);
  - dexar -d extracts every file with those bytes, nothing else;
  - dexar -v and lorvane -v list every member, status 0.

A member of a method dexar does not decode is skipped with "compression
method N" by -t, and nothing else is asked of it: PPMd (98), and Deflate64
(9) for as long as it is not decoded (the row says which).  Encrypted rows
give dexar the password with --password-file.

--peers prints, instead of checking, what each peer's reader does with
every archive of the corpus: how many of its files it gives back byte for
byte (with --bin, dexar's -p beside them).

Ends with "N passed, N failed" (", N skipped" where the machine lacks a
writer, with the reason)."""

import argparse
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile
from dataclasses import dataclass, field

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "fixtures"))
import method_writers as mw  # noqa: E402

PASSWORD = "corpus secret"
TIMEOUT = 120


FILES = {
    "text.txt": mw.text(150000),
    "binary.bin": mw.noise(60000, 9),
    "empty": b"",
    "sub/nested.txt": b"a file in a directory\n" * 40,
}


@dataclass
class Row:
    name: str
    writer: str              # "7zz", "bsdtar", "zipfile"
    options: list = field(default_factory=list)
    encrypted: bool = False
    # Methods whose members dexar skips, by number: only their skip
    # message is asked of it.
    skipped: frozenset = frozenset()
    zipfile_kwargs: dict = field(default_factory=dict)

    def build(self) -> bytes:
        if self.writer == "7zz":
            return mw.made_by_7zz(FILES, self.options, PASSWORD if self.encrypted else None)
        if self.writer == "bsdtar":
            options = list(self.options) + (["--passphrase", PASSWORD] if self.encrypted else [])
            return mw.made_by_bsdtar(FILES, options)
        return mw.made_by_zipfile(FILES, **self.zipfile_kwargs)


def seven(*options, encrypted=False, skipped=()):
    name = "7zz" + "".join("_" + o.lstrip("-").replace("=", "_").replace(":", "_") for o in options)
    return Row(name, "7zz", list(options), encrypted, frozenset(skipped))


def bsdtar(option, encrypted=False):
    return Row("bsdtar_" + option.replace("zip:", "").replace("=", "_"), "bsdtar", ["--options", option], encrypted)


def python(name, **kwargs):
    return Row("zipfile_" + name, "zipfile", zipfile_kwargs=kwargs)


CORPUS = [
    seven("-mm=Copy"),
    seven("-mm=Deflate", "-mx1"),
    seven("-mm=Deflate", "-mx5"),
    seven("-mm=Deflate", "-mx9"),
    # Deflate64 is skipped until dexar decodes it; the row then checks it
    # like any other (see METHODS_PENDING).
    seven("-mm=Deflate64"),
    seven("-mm=BZip2", "-mx1"),
    seven("-mm=BZip2", "-mx9", "-mmt=4"),
    seven("-mm=LZMA", "-mx1"),
    seven("-mm=LZMA", "-mx9"),
    seven("-mm=LZMA:eos"),
    seven("-mm=XZ"),
    seven("-mm=PPMd", skipped=[mw.METHOD_PPMD]),
    seven("-mm=Deflate", "-mem=ZipCrypto", encrypted=True),
    seven("-mm=BZip2", "-mem=ZipCrypto", encrypted=True),
    seven("-mm=Deflate", "-mem=AES128", encrypted=True),
    seven("-mm=Deflate", "-mem=AES192", encrypted=True),
    seven("-mm=Deflate", "-mem=AES256", encrypted=True),
    seven("-mm=Copy", "-mem=AES256", encrypted=True),
    seven("-mm=BZip2", "-mem=AES256", encrypted=True),
    seven("-mm=LZMA", "-mem=AES256", encrypted=True),
    seven("-mm=XZ", "-mem=AES128", encrypted=True),
    seven("-mm=Deflate", "-mcu=on"),
    seven("-mm=Deflate", "-mtc=on"),
    bsdtar("zip:compression=store"),
    bsdtar("zip:compression=deflate"),
    bsdtar("zip:compression-level=9"),
    bsdtar("zip:zip64"),
    bsdtar("zip:encryption=zipcrypt", encrypted=True),
    bsdtar("zip:encryption=aes128", encrypted=True),
    bsdtar("zip:encryption=aes256", encrypted=True),
    python("stored", compression=zipfile.ZIP_STORED),
    python("deflated_1", compression=zipfile.ZIP_DEFLATED, level=1),
    python("deflated_9", compression=zipfile.ZIP_DEFLATED, level=9),
    python("bzip2", compression=zipfile.ZIP_BZIP2),
    python("lzma", compression=zipfile.ZIP_LZMA),
    python("force_zip64", compression=zipfile.ZIP_DEFLATED, force_zip64=True),
    python("streamed_descriptors", compression=zipfile.ZIP_DEFLATED, streamed=True),
    python("streamed_bzip2_zip64", compression=zipfile.ZIP_BZIP2, force_zip64=True, streamed=True),
]

# Methods another change of dexar is to decode: a member of one is either
# decoded (and checked like any other) or skipped with "compression method
# N" -- the check reports which.
METHODS_PENDING = {9: "Deflate64"}


def run(argv, cwd=None, stdin=None):
    env = dict(os.environ, TZ="UTC", LC_ALL="C")
    for name in ("DEXAR", "DEXAROPT", "LORVANE", "LORVANEOPT"):
        env.pop(name, None)
    env["ASAN_OPTIONS"] = "allow_user_segv_handler=0:" + env.get("ASAN_OPTIONS", "")
    return subprocess.run(argv, cwd=cwd, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                          timeout=TIMEOUT)


# ---- the writers' own readers


def read_with(reader, archive, name):
    """What reader ("7zz", "bsdtar", "zipfile") gives for the member, or
    None when it cannot read it."""
    if reader == "7zz":
        r = run(["7zz", "x", "-so", "-p" + PASSWORD, archive, name])
        return r.stdout if r.returncode == 0 else None
    if reader == "bsdtar":
        r = run(["bsdtar", "-xOf", archive, "--passphrase", PASSWORD, name])
        return r.stdout if r.returncode == 0 else None
    try:
        with zipfile.ZipFile(archive) as z:
            return z.read(name, pwd=PASSWORD.encode())
    except Exception:
        return None


def member_methods(archive):
    """Name -> the method of each file member (that inside AES for AES)."""
    methods = {}
    with zipfile.ZipFile(archive) as z:
        for info in z.infolist():
            if info.is_dir():
                continue
            method = info.compress_type
            if method == mw.METHOD_AES:
                extra = info.extra
                at = 0
                while at + 4 <= len(extra):
                    block, size = int.from_bytes(extra[at:at + 2], "little"), int.from_bytes(extra[at + 2:at + 4],
                                                                                              "little")
                    if block == 0x9901 and size >= 7:
                        method = int.from_bytes(extra[at + 9:at + 11], "little")
                    at += 4 + size
            methods[info.filename] = method
    return methods


def lay_out(work, data):
    """Writes the archive and the password file into work: the archive's
    path and dexar's option for the password."""
    archive = os.path.join(work, "a.zip")
    with open(archive, "wb") as f:
        f.write(data)
    with open(os.path.join(work, "pw"), "w") as f:
        f.write(PASSWORD + "\n")
    return archive, "--password-file=" + os.path.join(work, "pw")


@dataclass
class Outcome:
    row: Row
    problems: list
    skipped: str = ""
    notes: list = field(default_factory=list)


def check_row(row: Row, bin_dir: str) -> Outcome:
    dexar = os.path.join(bin_dir, "dexar")
    lorvane = os.path.join(bin_dir, "lorvane")
    try:
        data = row.build()
    except mw.Unavailable as e:
        return Outcome(row, [], skipped=str(e))
    problems, notes = [], []
    with tempfile.TemporaryDirectory(prefix="dexar-corpus-") as work:
        archive, password_option = lay_out(work, data)
        password = [password_option]
        methods = member_methods(archive)
        pending = {n for n, m in methods.items() if m in METHODS_PENDING}
        skipped = {n for n, m in methods.items() if m in row.skipped}

        tested = run([dexar] + password + ["-t", archive])
        out = tested.stdout.decode("latin-1")
        err = tested.stderr.decode("latin-1")
        for n in list(pending):
            if "compression method %d" % methods[n] in err:
                skipped.add(n)
                notes.append("%s: %s not decoded yet (skipped)" % (n, METHODS_PENDING[methods[n]]))
        decoded = [n for n in methods if n not in skipped]
        expected_status = 0 if not skipped else (11 if not decoded else 1)
        if tested.returncode != expected_status:
            problems.append("dexar -t: status %d, expected %d\n%s%s" % (tested.returncode, expected_status, out,
                                                                         err))
        for n in decoded:
            if ("testing: %-22s   OK" % n) not in out:
                problems.append("dexar -t did not test %s OK:\n%s%s" % (n, out, err))
        for n in skipped:
            if "compression method %d" % methods[n] not in err:
                problems.append("dexar -t did not skip %s (method %d):\n%s" % (n, methods[n], err))
        if "Sanitizer" in err or "runtime error" in err:
            problems.append("sanitizer report in dexar -t:\n" + err)

        for n in decoded:
            expected = read_with(row.writer, archive, n)
            if expected is None:
                problems.append("%s's own reader cannot read %s" % (row.writer, n))
                continue
            printed = run([dexar] + password + ["-p", archive, n])
            if printed.returncode != 0 or printed.stdout != expected:
                problems.append("dexar -p %s: status %d, %d bytes, expected %d bytes as %s reads it\n%s" % (
                    n, printed.returncode, len(printed.stdout), len(expected), row.writer,
                    printed.stderr.decode("latin-1")))

        out_dir = os.path.join(work, "out")
        extracted = run([dexar] + password + ["-q", archive, "-d", out_dir])
        if extracted.returncode != expected_status:
            problems.append("dexar -d: status %d\n%s" % (extracted.returncode, extracted.stderr.decode("latin-1")))
        found = set()
        for top, _, names in os.walk(out_dir):
            for name in names:
                found.add(os.path.relpath(os.path.join(top, name), out_dir))
        if found != set(decoded):
            problems.append("dexar -d made %s, expected %s" % (sorted(found), sorted(decoded)))
        for n in decoded:
            path = os.path.join(out_dir, n)
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    if f.read() != FILES[n]:
                        problems.append("extracted %s differs from the original file" % n)

        for argv in ([dexar, "-v", archive], [lorvane, "-v", archive]):
            listed = run(argv)
            text = listed.stdout.decode("latin-1")
            if listed.returncode != 0 or any(n not in text for n in methods):
                problems.append("%s: status %d, not every member listed\n%s" % (
                    " ".join(os.path.basename(a) for a in argv[:2]), listed.returncode, text[:2000]))
    return Outcome(row, problems, notes=notes)


# ---- what each peer does with the corpus


def peer_table(rows, bin_dir=None):
    """With bin_dir, dexar's column too (its -p of each member, with the
    password file)."""
    readers = ["7zz", "bsdtar", "zipfile"] + (["dexar"] if bin_dir else [])
    print("| archive | %s |" % " | ".join(readers))
    print("|---|%s|" % "|".join("---" for _ in readers))
    for row in rows:
        try:
            data = row.build()
        except mw.Unavailable as e:
            print("| %s | %s |" % (row.name, "unavailable: %s" % e))
            continue
        with tempfile.TemporaryDirectory(prefix="dexar-peers-") as work:
            archive, password_option = lay_out(work, data)
            cells = []
            for reader in readers:
                if reader == "dexar":
                    dexar = [os.path.join(bin_dir, "dexar"), password_option, "-p"]
                    good = sum(run(dexar + [archive, n]).stdout == FILES[n] for n in FILES)
                else:
                    good = sum(read_with(reader, archive, n) == FILES[n] for n in FILES)
                cells.append("all" if good == len(FILES) else "%d of %d" % (good, len(FILES)))
            print("| %s | %s |" % (row.name, " | ".join(cells)))


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", help="build directory holding dexar")
    parser.add_argument("-k", dest="filter", help="only rows whose name contains this")
    parser.add_argument("-v", dest="verbose", action="store_true")
    parser.add_argument("--peers", action="store_true", help="print what each peer's reader does, check nothing")
    parser.add_argument("-j", dest="jobs", type=int, default=min(8, os.cpu_count() or 2))
    options = parser.parse_args()
    rows = [r for r in CORPUS if not options.filter or options.filter in r.name]
    if options.peers:
        peer_table(rows, os.path.abspath(options.bin) if options.bin else None)
        return 0
    if not options.bin:
        parser.error("--bin is needed to check dexar")
    bin_dir = os.path.abspath(options.bin)
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, options.jobs)) as pool:
        outcomes = list(pool.map(lambda r: check_row(r, bin_dir), rows))
    failed = [o for o in outcomes if o.problems]
    skipped = [o for o in outcomes if o.skipped]
    for o in outcomes:
        if options.verbose:
            print("%s  %s" % ("skip" if o.skipped else "FAIL" if o.problems else "ok  ", o.row.name))
        for note in o.notes:
            print("note %s: %s" % (o.row.name, note))
    for o in skipped:
        print("skipped %s: %s" % (o.row.name, o.skipped))
    for o in failed:
        print("\n==== FAIL %s\n%s" % (o.row.name, "\n".join(o.problems)))
    print("%d passed, %d failed%s" % (len(outcomes) - len(failed) - len(skipped), len(failed),
                                      ", %d skipped" % len(skipped) if skipped else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
