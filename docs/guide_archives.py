#!/usr/bin/env python3
"""Builds the archives that the examples of dexar.doc are run on, so that
the examples can be run again and checked after a change:

    python3 docs/guide_archives.py DIR

writes into DIR

  project.zip    a directory entry, text and binary members made on Unix
                 (deflated and stored), and one member made on MS-DOS FAT
                 with the read-only and archive attributes;
  logs.zip       two deflated log files, for tralex;
  server.log.gz  the same log as a gzip file;
  locked.zip     one deflated member encrypted with the password
                 "swordfish";
  os2.zip        one member made on OS/2 HPFS that carries an extended
                 attribute ".SUBJECT";
  national.zip   members made on Windows (NTFS) whose names are stored in
                 code page 850, one that carries a Unicode path field
                 beside a name the code page could not hold, and one
                 whose name is flagged as UTF-8;
  damaged.zip    project.zip with one bit of the stored member
                 project/bin/run.sh flipped, so that its CRC check fails;
  links.zip      a library made on Unix with two symbolic links to it,
                 and one link whose target is absolute.

Fixed dates, modes and encryption headers make every file the same on every
run.  The encrypted and the OS/2 archive are written with the test suite's
fixture writers (tests/fixtures), which know those layouts.
"""
import gzip
import os
import struct
import sys
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures"))
import zipcrypt  # noqa: E402
import zipwriter  # noqa: E402

WHEN = (1994, 8, 28, 13, 5, 0)
REGULAR, DIRECTORY, SYMBOLIC_LINK = 0o100000, 0o040000, 0o120000
HOST_FAT, HOST_UNIX, HOST_HPFS, HOST_NTFS = 0, 3, 6, 11
FLAG_UTF8 = 0x0800

README = (b"Project notes.\n\nBuild with 'make', run with 'bin/run.sh'.\n"
          + b"".join(b"Step %d: check the output against the notes.\n" % i for i in range(1, 41)))
MAIN_C = (b"#include <stdio.h>\n\nint main(void) {\n"
          + b"".join(b'    puts("line %d");\n' % i for i in range(1, 31)) + b"    return 0;\n}\n")
RUN_SH = b"#!/bin/sh\nexec ./main \"$@\"\n"
LOGO = bytes(range(256)) * 4
LOG = b"".join(b"1994-08-28 13:%02d:00 %s job %d\n" % (i, b"ERROR" if i % 7 == 3 else b"info ", i)
               for i in range(1, 31))

# project.zip: name, method, Unix mode (None: made on FAT), FAT attribute
# byte, text flag, data
PROJECT = [
    ("project/", zipfile.ZIP_STORED, DIRECTORY | 0o755, 0x10, 0, b""),
    ("project/README", zipfile.ZIP_DEFLATED, REGULAR | 0o644, 0, 1, README),
    ("project/src/main.c", zipfile.ZIP_DEFLATED, REGULAR | 0o644, 0, 1, MAIN_C),
    ("project/bin/run.sh", zipfile.ZIP_STORED, REGULAR | 0o755, 0, 1, RUN_SH),
    ("project/logo.bin", zipfile.ZIP_DEFLATED, REGULAR | 0o644, 0, 0, LOGO),
    ("PROJECT/READ.ME", zipfile.ZIP_STORED, None, 0x21, 1, b"Read me first.\r\n"),
]


def write_project(path):
    with zipfile.ZipFile(path, "w") as z:
        z.comment = b"Project archive for the Dexar user guide"
        for name, method, mode, fat_attributes, text, data in PROJECT:
            info = zipwriter.python_entry(name, WHEN)
            info.compress_type = method
            info.internal_attr = text
            if mode is None:
                info.create_system = 0
                info.external_attr = fat_attributes
            else:
                info.external_attr = (mode << 16) | fat_attributes
            z.writestr(info, data)


def write_damaged(source, path):
    with open(source, "rb") as f:
        data = bytearray(f.read())
    data[data.index(RUN_SH[RUN_SH.index(b"exec"):])] ^= 0x20
    with open(path, "wb") as f:
        f.write(data)


def write_logs(zip_path, gzip_path):
    with zipfile.ZipFile(zip_path, "w") as z:
        for name in ("server.log", "client.log"):
            info = zipwriter.python_entry(name, WHEN)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.internal_attr = 1
            info.external_attr = (REGULAR | 0o644) << 16
            z.writestr(info, LOG)
    with open(gzip_path, "wb") as f:
        f.write(gzip.compress(LOG, mtime=0))


def os2_ea_list(name, value):
    """An OS/2 2.x attribute list of one entry: the list's total length,
    then the entry: offset of the next entry (0: last), flags, name length,
    value length, the name with its zero byte, the value."""
    entry = struct.pack("<IBBH", 0, 0, len(name), len(value)) + name + b"\0" + value
    return struct.pack("<I", 4 + len(entry)) + entry


def write_locked(path):
    member = zipcrypt.encrypted_member(
        "private/plan.txt", b"Meet at noon.\n", "swordfish", method=8, host_made_by=HOST_UNIX,
        internal_attributes=1, external_attributes=(REGULAR | 0o644) << 16)
    with open(path, "wb") as f:
        f.write(zipwriter.build(zipwriter.Archive([member])))


def write_os2(path):
    # An ASCII value: the type word 0xFFFD, the length, the text.
    subject = struct.pack("<HH", 0xFFFD, 8) + b"Accounts"
    member = zipwriter.Member("REPORT.TXT", b"Quarterly report\r\n", host_made_by=HOST_HPFS,
                              external_attributes=0x20,
                              extra=zipwriter.os2_ea_block(os2_ea_list(b".SUBJECT", subject), method=8))
    with open(path, "wb") as f:
        f.write(zipwriter.build(zipwriter.Archive([member])))


# links.zip: name, Unix mode, data (a link's data is its target)
LINKS = [
    ("lib/libtool.so.1", REGULAR | 0o755, b"\x7fELF not really\n"),
    ("lib/libtool.so", SYMBOLIC_LINK | 0o777, b"libtool.so.1"),
    ("bin/tool", SYMBOLIC_LINK | 0o777, b"../lib/libtool.so.1"),
    ("etc/passwd", SYMBOLIC_LINK | 0o777, b"/etc/passwd"),
]


def write_links(path):
    with zipfile.ZipFile(path, "w") as z:
        for name, mode, data in LINKS:
            info = zipwriter.python_entry(name, WHEN)
            info.external_attr = mode << 16
            z.writestr(info, data)


def unicode_path(name, stored):
    """The Unicode path block (ID 0x7075): version 1, the CRC-32 of the
    stored name it was made for, the name in UTF-8."""
    return zipwriter.extra_block(0x7075, struct.pack("<BI", 1, zipwriter.crc32(stored)) + name)


def write_national(path):
    letter = b"Dear S\x9bren,\r\n"   # in code page 850, as its writer kept it
    members = [
        zipwriter.Member(b"r\x82sum\x82.txt", b"Curriculum vitae\r\n", host_made_by=HOST_NTFS, method=8),
        zipwriter.Member(b"Brev til S\x9bren.txt", letter, host_made_by=HOST_NTFS, method=8),
        zipwriter.Member(b"_____.txt", b"Athens\r\n", host_made_by=HOST_NTFS,
                         extra=unicode_path("\u0391\u03b8\u03ae\u03bd\u03b1.txt".encode(), b"_____.txt")),
        zipwriter.Member("na\u00efve.txt".encode(), b"naive\r\n", host_made_by=HOST_FAT, flags=FLAG_UTF8),
    ]
    for m in members:
        m.mod_date, m.mod_time = zipwriter.dos_date(*WHEN[:3]), zipwriter.dos_time(*WHEN[3:])
    with open(path, "wb") as f:
        f.write(zipwriter.build(zipwriter.Archive(members)))


def main():
    target = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(target, exist_ok=True)
    write_project(os.path.join(target, "project.zip"))
    write_damaged(os.path.join(target, "project.zip"), os.path.join(target, "damaged.zip"))
    write_logs(os.path.join(target, "logs.zip"), os.path.join(target, "server.log.gz"))
    write_locked(os.path.join(target, "locked.zip"))
    write_os2(os.path.join(target, "os2.zip"))
    write_national(os.path.join(target, "national.zip"))
    write_links(os.path.join(target, "links.zip"))


if __name__ == "__main__":
    main()
