#!/usr/bin/env python3
"""Speed of the older methods' decoders beside inflate's, on the same data.

    python3 bench/legacy/run_legacy_bench.py [--size MB] [--rounds N] [--rebuild]

What it does:

  1. Builds legacy_bench.cpp with the codec sources, optimised (g++ -O2),
     into bench/work/legacy/.
  2. Takes two corpora of --size MiB each (default 2) from this machine, by
     the selection rules of the main benchmark (run_bench.py): binaries from
     /usr/bin and /usr/lib, text from /usr/share/doc, /usr/share/man and
     /usr/include, in sorted order, other archivers and archives left out.
  3. Compresses each corpus with every method: deflate with zlib (level 6,
     raw), and shrink, reduce (factors 1 to 4) and implode (all four
     variants) with the test encoders of tests/fixtures/legacy_encoders.py.
     The encoders are plain Python, so this takes a while the first time;
     the streams are cached in bench/work/legacy/ under a stamp of the
     corpus and the encoder source (--rebuild makes them again).
  4. Decodes each stream --rounds times (default 5) with legacy_bench, which
     checks size and CRC-32, and prints the best round in MB/s of output,
     beside inflate's on the same corpus.

This is a measurement, not a test: nothing in the build or the test suite
runs it.  Standard library only.
"""

import argparse
import hashlib
import json
import os
import subprocess
import sys
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parent.parent
WORK = REPO / "bench" / "work" / "legacy"
sys.path.insert(0, str(REPO / "bench"))
sys.path.insert(0, str(REPO / "tests" / "fixtures"))

import legacy_encoders as enc  # noqa: E402
import run_bench  # noqa: E402  (the corpus selection of the main benchmark)

CODEC_SOURCES = ["crc32.cpp", "crc32_clmul.cpp", "cpu.cpp", "huffman.cpp", "inflate.cpp", "explode.cpp", "unshrink.cpp",
                 "unreduce.cpp"]


def deflate(data):
    """Raw deflate (RFC 1951) at level 6, as ZIP stores it."""
    c = zlib.compressobj(6, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


# (label, ZIP method, general purpose flags, encoder)
METHODS = [
    ("inflate", 8, 0, deflate),
    ("unshrink", 1, 0, enc.shrink),
    *[("unreduce f%d" % f, 1 + f, 0, (lambda f: lambda d: enc.reduce(d, f))(f)) for f in (1, 2, 3, 4)],
    *[("explode %s/%s" % ("8K" if fl & enc.FLAG_8K else "4K", "3t" if fl & enc.FLAG_THREE_TREES else "2t"),
       6, fl, (lambda fl: lambda d: enc.implode(d, fl))(fl)) for fl in (0, 2, 4, 6)],
]


def build_bench():
    exe = WORK / "legacy_bench"
    sources = [HERE / "legacy_bench.cpp"] + [REPO / "src" / "codecs" / s for s in CODEC_SOURCES]
    headers = list((REPO / "src" / "codecs").glob("*.h")) + list((REPO / "src" / "format").glob("*.h"))
    newest = max(p.stat().st_mtime for p in sources + headers)
    if not exe.exists() or exe.stat().st_mtime < newest:
        cmd = ["g++", "-std=c++20", "-O2", "-DNDEBUG", "-I", str(REPO / "src")] + [str(s) for s in sources] \
              + ["-o", str(exe)]
        subprocess.run(cmd, check=True)
    return exe


def corpus(kind, size):
    """size bytes of binaries or text, by the main benchmark's rules."""
    roots = run_bench.BINARY_ROOTS if kind == "binary" else run_bench.TEXT_ROOTS
    out = bytearray()
    for _, data in run_bench.pieces(roots, text=kind == "text"):
        out += data[:size - len(out)]
        if len(out) >= size:
            break
    return bytes(out)


def stream_path(kind, label):
    return WORK / ("%s.%s.bin" % (kind, label.replace(" ", "-").replace("/", "-")))


def prepare_streams(kind, data, rebuild):
    stamp_path = WORK / ("%s.stamp" % kind)
    stamp = {"corpus": hashlib.sha256(data).hexdigest(),
             "encoders": hashlib.sha256((REPO / "tests" / "fixtures" / "legacy_encoders.py")
                                        .read_bytes()).hexdigest()}
    fresh = rebuild or not stamp_path.exists() or json.loads(stamp_path.read_text()) != stamp
    for label, _, _, encode in METHODS:
        path = stream_path(kind, label)
        if fresh or not path.exists():
            print("  encoding %s with %s ..." % (kind, label), flush=True)
            path.write_bytes(encode(data))
    stamp_path.write_text(json.dumps(stamp))


def measure(exe, method, flags, data, path, rounds):
    crc = "%08x" % (zlib.crc32(data) & 0xFFFFFFFF)
    run = subprocess.run([str(exe), str(method), str(flags), str(len(data)), crc, str(path), str(rounds)],
                         capture_output=True, text=True)
    if run.returncode != 0:
        return None, run.stderr.strip()
    return float(run.stdout.split()[0]), ""


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--size", type=float, default=2, help="MiB of each corpus (default 2)")
    parser.add_argument("--rounds", type=int, default=5, help="decoding rounds per stream (default 5)")
    parser.add_argument("--rebuild", action="store_true", help="encode the streams again")
    options = parser.parse_args()
    WORK.mkdir(parents=True, exist_ok=True)
    exe = build_bench()
    size = int(options.size * 1024 * 1024)

    rows = []
    for kind in ("text", "binary"):
        data = corpus(kind, size)
        prepare_streams(kind, data, options.rebuild)
        inflate_speed = None
        for label, method, flags, _ in METHODS:
            path = stream_path(kind, label)
            speed, error = measure(exe, method, flags, data, path, options.rounds)
            if label == "inflate":
                inflate_speed = speed
            rows.append((kind, label, len(data), path.stat().st_size, speed, inflate_speed, error))

    print("\n%-7s %-16s %10s %8s %10s %12s" % ("corpus", "decoder", "bytes", "ratio", "MB/s",
                                                "vs inflate"))
    failed = False
    for kind, label, n, packed, speed, inflate_speed, error in rows:
        if speed is None:
            failed = True
            print("%-7s %-16s %10d %7.1f%%  failed: %s" % (kind, label, n, 100.0 * packed / n, error))
            continue
        versus = "%11.2fx" % (speed / inflate_speed) if inflate_speed else "%12s" % "-"
        print("%-7s %-16s %10d %7.1f%% %10.1f %s" % (kind, label, n, 100.0 * packed / n, speed, versus))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
