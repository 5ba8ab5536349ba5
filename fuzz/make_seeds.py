#!/usr/bin/env python3
"""make_seeds -- the seed corpora of the fuzz targets.

    python3 fuzz/make_seeds.py --out DIR

Writes DIR/<target>/<seed> for every target, built with the fixture
writers of tests/fixtures (and Python's zipfile, zlib and gzip).  Each seed
begins with the byte the target reads first to pick its mode (see the
target's source), so every input is offered in every mode.  The seeds are
small, so that a short run gets through all of them quickly, and the same
on every run.
"""

import argparse
import gzip
import io
import lzma
import os
import random
import struct
import sys
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "fixtures"))

import gzipwriter  # noqa: E402
import legacy_encoders  # noqa: E402
import method_writers  # noqa: E402
import zipaes  # noqa: E402
import zipcrypt  # noqa: E402
import zipwriter  # noqa: E402
from zipwriter import Archive, Member  # noqa: E402

# Modes of each target: how many values of the first byte mean something
# different (the tables in the targets' sources).
ARCHIVE_COMMAND_LINES = 15
EXTRACT_COMMAND_LINES = 6
INFLATE_SPAN_MODES = 4
TRALEX_SOURCES = 3

PASSWORD = b"secret"   # what the tralex target gives with its password mode


def text(n, seed=1):
    words = [b"alpha", b"beta", b"gamma", b"delta", b"dexar", b"zip", b"\n", b"  "]
    rng = random.Random(seed)
    out = bytearray()
    while len(out) < n:
        out += rng.choice(words) + b" "
    return bytes(out[:n])


def noise(n, seed=2):
    rng = random.Random(seed)
    return bytes(rng.randrange(256) for _ in range(n))


def deflate(data, level=6, strategy=zlib.Z_DEFAULT_STRATEGY):
    return zipwriter.deflate(data, level, strategy)


def ea2_list(entries, pad=False):
    """An attribute list in the OS/2 2.x form: total length, then entries of
    next-entry offset, flags, name length, value length, name, 0, value (and
    with pad, filler up to a multiple of 4)."""
    body = b""
    for i, (name, value) in enumerate(entries):
        entry = struct.pack("<BBH", 0, len(name), len(value)) + name + b"\0" + value
        if pad:
            entry += b"\0" * (-(4 + len(entry)) % 4)
        last = i == len(entries) - 1
        body += struct.pack("<I", 0 if last else 4 + len(entry)) + entry
    return struct.pack("<I", 4 + len(body)) + body


EA_LISTS = [
    ea2_list([(b"COLOR", b"\xfe\xff\x03\x00red")]),
    ea2_list([(b".TYPE", b"\xdf\xff\x01\x00\xfd\xff\x04\x00Text"), (b".SUBJECT", b"x" * 40)], pad=True),
    ea2_list([(b"A", b""), (b"B", b"1"), (b"C", b"22")]),
    ea2_list([]),
]


def zipfile_archive(members, comment=b"", seekable=True):
    """An archive as Python's zipfile writes it (with data descriptors when
    the output cannot seek)."""
    class Unseekable(io.RawIOBase):
        def __init__(self):
            self.data = bytearray()

        def writable(self):
            return True

        def write(self, b):
            self.data += b
            return len(b)

    out = io.BytesIO() if seekable else Unseekable()
    with zipfile.ZipFile(out, "w") as zf:
        for name, data, method in members:
            info = zipwriter.python_entry(name, (1994, 8, 28, 12, 34, 56))
            info.compress_type = method
            zf.writestr(info, data)
        zf.comment = comment
    return bytes(out.getvalue() if seekable else out.data)


def later_method_members(data):
    """Members of the methods decoded through their libraries: bzip2, LZMA
    with and without its end marker, XZ and, where the zstd tool is there,
    Zstandard."""
    members = [Member("bzip2.txt", data, method=12, raw=method_writers.bzip2_data(data)),
               Member("lzma_eos.txt", data, method=14, raw=method_writers.lzma_data(data),
                      flags=method_writers.FLAG_LZMA_END_MARKER),
               Member("lzma_size.txt", data, method=14, raw=method_writers.lzma_data(data)),
               Member("xz.txt", data, method=95, raw=lzma.compress(data, format=lzma.FORMAT_XZ))]
    try:
        members.append(Member("zstd.txt", data, method=93, raw=method_writers.zstd_data(data)))
    except method_writers.Unavailable:
        pass
    return members


def library_streams():
    """The library target's seeds: its mode byte (method, spans, end
    marker), the 4-byte size LZMA without its end marker stops at, then
    the stream."""
    data = text(5000)
    streams = [(0, method_writers.bzip2_data(data)), (1, method_writers.lzma_data(data)),
               (2, lzma.compress(data, format=lzma.FORMAT_XZ))]
    try:
        streams.append((3, method_writers.zstd_data(data)))
    except method_writers.Unavailable:
        pass
    out = {}
    for method, stream in streams:
        for spans in range(4):
            for marker in ((0, 1) if method == 1 else (0,)):
                mode = method | spans << 2 | marker << 4
                out["m%d_spans%d_marker%d" % (method, spans, marker)] = (bytes([mode]) + len(data).to_bytes(4, "little")
                                                                         + stream)
    return out


def archives():
    """name -> archive bytes: the shapes the reader, the pass, the decoders
    and the listings take different ways through."""
    a_txt, b_txt = b"Dexar test member a.txt\n", text(3000)
    sample = [Member("a.txt", a_txt), Member("b.txt", b_txt, method=8)]
    out = {
        "sample": Archive(sample),
        "empty": Archive([]),
        "comments": Archive([Member("a.txt", a_txt, comment=b"file comment"),
                             Member("b.txt", b_txt, method=8)], comment=b"archive comment\n"),
        "stub_in_front": Archive(sample, prefix=b"MZ" + b"\0" * 62),
        "stub_counted": Archive(sample, prefix=b"#!/bin/sh\n", prefix_in_offsets=True),
        "descriptors": Archive([Member("a.txt", a_txt, descriptor=True),
                                Member("b.txt", b_txt, method=8, descriptor=True,
                                       descriptor_signature=False)]),
        "directories": Archive([Member("dir/", b"", external_attributes=0x10),
                                Member("dir/sub/c.txt", b"c\n"), Member("../up.txt", b"up\n"),
                                Member("/abs.txt", b"abs\n"), Member("d:x.txt", b"drive\n"),
                                Member("n" * 300, b"long name\n")]),
        "deflate_kinds": Archive([Member("stored_block", noise(700), method=8, level=0),
                                  Member("fixed", text(900), method=8,
                                         raw=deflate(text(900), 6, zlib.Z_FIXED)),
                                  Member("huffman", text(900), method=8,
                                         raw=deflate(text(900), 6, zlib.Z_HUFFMAN_ONLY)),
                                  Member("rle", b"a" * 2000 + b"b" * 2000, method=8,
                                         raw=deflate(b"a" * 2000 + b"b" * 2000, 6, zlib.Z_RLE)),
                                  Member("empty", b"", method=8)]),
        "text_lines": Archive([Member("crlf.txt", b"one\r\ntwo\r\n\x1a", internal_attributes=1),
                               Member("lf.txt", b"one\ntwo\n", method=8, internal_attributes=1)]),
        "hosts": Archive([Member("unix.sh", b"#!/bin/sh\n", host_made_by=zipwriter.HOST_UNIX,
                                 external_attributes=0o100755 << 16),
                          Member("vms.txt;3", b"from VMS\n", host_made_by=zipwriter.HOST_VMS,
                                 host_needed=zipwriter.HOST_VMS),
                          Member("hpfs long name.txt", b"x", host_made_by=zipwriter.HOST_HPFS),
                          Member("ntfs.txt", b"y", host_made_by=zipwriter.HOST_NTFS,
                                 version_made_by=63)]),
        "unsupported": Archive([Member("bzip2", b"z", method=12, raw=b"BZh9"),
                                Member("new", b"n", version_needed=45),
                                Member("shrunk_claimed", b"s", method=1, raw=b"\x00\x01")]),
        "eas": Archive([Member("ea%d" % i, b"with EAs\n", extra=zipwriter.os2_ea_block(lst, method=m))
                        for i, (lst, m) in enumerate((l, m) for l in EA_LISTS[:2] for m in (0, 8))]),
        "extra_blocks": Archive([Member("a.txt", a_txt,
                                        extra=zipwriter.extra_block(0x5455, b"\x03" + b"\0" * 8)
                                        + zipwriter.extra_block(0x7875, b"\x01\x04\0\0\0\0\x04\0\0\0\0"))]),
        "encrypted": Archive([zipcrypt.encrypted_member("s.txt", a_txt, PASSWORD),
                              zipcrypt.encrypted_member("d.txt", b_txt, PASSWORD, method=8),
                              zipcrypt.encrypted_member("dd.txt", a_txt, PASSWORD, descriptor=True)]),
        "counts_off": Archive(sample, end={"entries_total": 3, "entries_this_disk": 3}),
        "sizes_off": Archive([Member("a.txt", a_txt, compressed_size=10, uncompressed_size=5),
                              Member("b.txt", b_txt, method=8, crc=0x12345678)]),
        "many_members": Archive([Member("m%03d.txt" % i, b"%d\n" % i, method=8 if i % 2 else 0)
                                 for i in range(70)]),
        "zip64_end_records": Archive(sample, zip64={}, zip64_deferred=True),
        "later_methods": Archive(later_method_members(b_txt)),
        "aes": Archive([zipaes.aes_member("aes128.txt", b_txt, PASSWORD, method=8, strength=1,
                                          version=zipaes.AE_1),
                        zipaes.aes_member("aes256.txt", a_txt, PASSWORD, method=0, strength=3),
                        zipaes.aes_member("aes_bzip2.txt", b_txt, PASSWORD, method=12,
                                          stored=method_writers.bzip2_data(b_txt)),
                        zipaes.aes_member("wrong_verifier", a_txt, PASSWORD, verifier_of=b"other")]),
        "zip64_behind_stub": Archive(sample, zip64={"extensible_data": b"x" * 8}, prefix=b"MZ" + b"\0" * 30),
        # Zip64 blocks in both headers (sizes, offset, disk), an 8-byte
        # descriptor, and a central block cut short.
        "zip64_members": Archive([
            Member("s.txt", a_txt, zip64={"uncompressed_size": zipwriter.Delta(0), "compressed_size": zipwriter.Delta(0)}),
            Member("o.txt", b_txt, method=8, zip64={"local_offset": zipwriter.Delta(0), "disk_start": 0}),
            Member("d.txt", a_txt, method=8, descriptor=True,
                   zip64={"uncompressed_size": zipwriter.Delta(0), "compressed_size": zipwriter.Delta(0)})],
            zip64={}),
        "zip64_cut_short": Archive([Member("c.txt", a_txt, zip64={"uncompressed_size": zipwriter.Delta(0)},
                                          central={"extra": zipwriter.extra_block(0x0001, b"\1\2\3")})]),
        # Times: an extended timestamp, an NTFS block, a local date of 0.
        "times": Archive([Member("t.txt", a_txt, extra=zipwriter.timestamp_block(1700000001)),
                          Member("n.txt", a_txt, extra=zipwriter.ntfs_block(zipwriter.ntfs_time(1600000003, 7))),
                          Member("z.txt", a_txt, local={"mod_date": 0})]),
        # A local header that disagrees: another name, zero sizes.
        "local_disagrees": Archive([Member("c.txt", a_txt, local={"name": b"l.txt", "crc": 0,
                                                                  "compressed_size": 0, "uncompressed_size": 0}),
                                    Member("f.txt", a_txt, flags=zipwriter.FLAG_DATA_DESCRIPTOR)]),
    }
    # b.txt's entry points at a.txt's local header.
    shared = Archive([Member("a.txt", a_txt), Member("b.txt", b_txt, method=8)])
    shared.members[1].central["local_offset"] = zipwriter.build_layout(shared)[1].local_offsets[0]
    out["shared_header"] = shared
    result = {name: zipwriter.build(a) for name, a in out.items()}
    result["overlap_bomb"] = zipwriter.quoted_overlap_bomb(6, 4096).data
    zf_members = [("text.txt", text(2000), zipfile.ZIP_DEFLATED), ("raw.bin", noise(300), zipfile.ZIP_STORED),
                  ("dir/", b"", zipfile.ZIP_STORED)]
    result["zipfile"] = zipfile_archive(zf_members, b"written by zipfile")
    result["zipfile_streamed"] = zipfile_archive(zf_members, seekable=False)
    return result


def inflate_streams():
    data = {
        "text": text(5000), "noise": noise(1000), "runs": b"abc" * 3000 + b"\0" * 5000,
        "bytes": bytes(range(256)) * 4, "empty": b"", "window": text(40000, seed=5),
    }
    out = {}
    for name, d in data.items():
        for level in (0, 1, 9):
            out["%s_level%d" % (name, level)] = deflate(d, level)
        out[name + "_fixed"] = deflate(d, 6, zlib.Z_FIXED)
        out[name + "_huffman"] = deflate(d, 6, zlib.Z_HUFFMAN_ONLY)
    # A stream in several blocks: a full flush and a sync flush end blocks
    # (the second with an empty stored block) between the data.
    z = zlib.compressobj(6, zlib.DEFLATED, -15)
    mixed = z.compress(text(3000)) + z.flush(zlib.Z_FULL_FLUSH)
    mixed += z.compress(noise(500)) + z.flush(zlib.Z_SYNC_FLUSH)
    mixed += z.compress(text(2000, seed=3)) + z.flush()
    out["mixed_blocks"] = mixed
    return out


def wildmatch_pairs():
    pairs = [
        (b"a.txt", b"*.txt"), (b"dir/sub/file.c", b"dir/*/[a-f]ile.?"), (b"ABC.TXT", b"abc.txt"),
        (b"x]", b"[!]]"), (b"a-b", b"[-a]-?"), (b"*", b"\\*"), (b"back\\slash", b"back\\\\slash"),
        (b"aaaaaaaaaaaaaaaaaaaaaaaaaaaab", b"*a*a*a*a*a*a*a*a*c"), (b"", b"**"), (b"", b"*"),
        (b"name", b"[^a-m]ame"), (b"\xe4rger.txt", b"[\xc0-\xff]*"), (b"z", b"[a-c-z]"),
        (b"[", b"["), (b"abc", b"a[]b]c"),
    ]
    return {"pair%02d_fold%d" % (i, fold): bytes([fold]) + name + b"\0" + pattern
            for i, (name, pattern) in enumerate(pairs) for fold in (0, 1)}


def tralex_streams():
    a, b = b"Dexar test member a.txt\n", text(3000)
    zips = {
        "zip_stored": Archive([Member("a.txt", a), Member("b.txt", b, method=8)]),
        "zip_deflated": Archive([Member("b.txt", b, method=8)]),
        "zip_descriptor": Archive([Member("b.txt", b, method=8, descriptor=True)]),
        "zip_encrypted_stored": Archive([zipcrypt.encrypted_member("a.txt", a, PASSWORD)]),
        "zip_encrypted_deflated": Archive([zipcrypt.encrypted_member("b.txt", b, PASSWORD, method=8,
                                                                     descriptor=True)]),
        "zip_bzip2": Archive([Member("b.txt", b, method=12, raw=method_writers.bzip2_data(b))]),
        "zip_xz_descriptor": Archive([Member("b.txt", b, method=95, raw=lzma.compress(b, format=lzma.FORMAT_XZ),
                                             descriptor=True)]),
        "zip_lzma_size": Archive([Member("b.txt", b, method=14, raw=method_writers.lzma_data(b))]),
        "zip_aes": Archive([zipaes.aes_member("b.txt", b, PASSWORD, method=8)]),
        "zip_aes_descriptor": Archive([zipaes.aes_member("b.txt", b, PASSWORD, method=8, descriptor=True)]),
        "zip_zip64_sizes": Archive([Member("b.txt", b, method=8, compressed_size=0xFFFFFFFF,
                                           uncompressed_size=0xFFFFFFFF,
                                           local={"extra": zipwriter.extra_block(
                                               1, len(b).to_bytes(8, "little")
                                               + len(zipwriter.deflate(b)).to_bytes(8, "little"))})]),
    }
    out = {name: zipwriter.build(z) for name, z in zips.items()}
    out["gzip_plain"] = gzip.compress(b, mtime=0)
    out["gzip_fields"] = gzipwriter.build(gzipwriter.Gzip(data=b, name=b"b.txt", comment=b"note",
                                                          extra=b"AB\x02\0xy", text=True))
    out["gzip_encrypted"] = gzipwriter.build(gzipwriter.Gzip(data=b, password=PASSWORD, mtime=0x5A000000))
    out["gzip_empty"] = gzipwriter.build(gzipwriter.Gzip(data=b""))
    return out


def ea_inputs():
    out = {}
    for i, lst in enumerate(EA_LISTS):
        for method in (0, 8):
            out["field%d_method%d" % (i, method)] = b"\0" + zipwriter.os2_ea_block(lst, method=method)
        out["list%d" % i] = b"\1" + lst
    out["field_bad_crc"] = b"\0" + zipwriter.os2_ea_block(EA_LISTS[0], crc=0x12345678)
    out["field_small_size"] = b"\0" + zipwriter.os2_ea_block(EA_LISTS[1], method=8, uncompressed_size=8)
    return out


def legacy_streams():
    """Seeds of the decoders of the older methods, from the test encoders:
    target -> name -> input.  The claimed sizes are in steps of 4 (see
    fuzz/legacy_io.h), so the data are multiples of 4 bytes long."""
    data = {"text": text(3000), "noise": noise(400), "runs": b"ab" * 1000 + b"\0" * 1000}

    def size_field(d):
        return (len(d) // 4).to_bytes(2, "little")

    explode = {"%s_flags%d" % (name, flags): bytes([flags]) + size_field(d) + legacy_encoders.implode(d, flags)
               for name, d in data.items() for flags in (0, 2, 4, 6)}
    unreduce = {"%s_factor%d" % (name, factor): bytes([factor - 1]) + size_field(d)
                + legacy_encoders.reduce(d, factor)
                for name, d in data.items() for factor in (1, 2, 3, 4)}
    unshrink = {"%s_text%d" % (name, t): bytes([t]) + legacy_encoders.shrink(d)
                for name, d in data.items() for t in (0, 1)}
    unshrink["text_cleared"] = b"\0" + legacy_encoders.shrink(data["text"], clear_every=50)
    return {"explode": explode, "unreduce": unreduce, "unshrink": unshrink}


def write_corpus(root, target, seeds):
    directory = os.path.join(root, target)
    os.makedirs(directory, exist_ok=True)
    for name, data in sorted(seeds.items()):
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)


def with_modes(inputs, modes):
    return {"%s_mode%02d" % (name, m): bytes([m]) + data for name, data in inputs.items() for m in range(modes)}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True, help="directory for the corpora")
    options = parser.parse_args()
    zips = archives()
    write_corpus(options.out, "archive", with_modes(zips, ARCHIVE_COMMAND_LINES))
    write_corpus(options.out, "extract", with_modes(zips, EXTRACT_COMMAND_LINES))
    write_corpus(options.out, "inflate", with_modes(inflate_streams(), INFLATE_SPAN_MODES))
    write_corpus(options.out, "wildmatch", wildmatch_pairs())
    write_corpus(options.out, "tralex", with_modes(tralex_streams(), TRALEX_SOURCES))
    write_corpus(options.out, "ea", ea_inputs())
    write_corpus(options.out, "library", library_streams())
    for target, seeds in legacy_streams().items():
        write_corpus(options.out, target, seeds)
    return 0


if __name__ == "__main__":
    sys.exit(main())
