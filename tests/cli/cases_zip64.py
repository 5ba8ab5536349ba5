"""The zip64 end records: an archive of more entries than 65535 as Python's
zipfile writes it, tested, listed, reported and extracted whole; archives of
the fixture writer whose end record leaves its counts, size and offset to
the zip64 record, with bytes in front, extensible data, a directory beyond
4 GiB; and zip64 records that do not hold together -- a locator that points
at other bytes, a record cut short or of another length -- which leave the
classic record to stand alone, and values that disagree with the directory,
which get the messages the classic values would get."""

import io
import zipfile

from run_cli import (Case, Regex, NO_SANITIZER_REPORT, RESULT_CODES, Sparse, BINARY_ADVICE,
                     MISSING_END_NOTE, fmt, archive_line, action_line, tested_ok, all_ok, files_ok,
                     some_error, sample_archive, sample_tested)
from cases_listing import SHORT_HEADER, short_listing, verbose_listing
from cases_lorvane import containing, text
import zipwriter
from zipwriter import Archive, Delta, Member, extra_block

# ---- 70000 members, written by Python's zipfile
BIG_COUNT = 70000
STAMP = (1994, 8, 28, 12, 34, 56)     # the fixture writer's default stamp too
BIG_MEMBERS = [Member("m%05d.txt" % i, b"member %05d\n" % i, host_made_by=zipwriter.HOST_UNIX)
               for i in range(BIG_COUNT)]


def python_archive(members, directory_order=lambda entries: entries) -> bytes:
    """The members written by zipfile in their order; the central directory
    lists them in the order directory_order gives the written entries."""
    entry_class = type(zipwriter.python_entry("entry", STAMP))
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as z:
        for m in members:
            entry = entry_class(m.name, date_time=STAMP)
            entry.external_attr = 0o100644 << 16
            z.writestr(entry, m.data)
        z.filelist = directory_order(z.filelist)
    return buffer.getvalue()


BIG = python_archive(BIG_MEMBERS)
# The same members, the directory listing every even one first, then every
# odd one: 35000 separate runs decoded before the first odd member.
EVEN_THEN_ODD = lambda entries: entries[0::2] + entries[1::2]
BIG_SCATTERED = python_archive(BIG_MEMBERS, EVEN_THEN_ODD)
BIG_FIXTURE = {"big.zip": BIG}
BIG_TOTAL = sum(len(m.data) for m in BIG_MEMBERS)
BIG_DIRECTORY = sum(46 + len(m.name) for m in BIG_MEMBERS)


def big_short_line(m):
    return "-rw-r--r--  2.0 unx %7d b- stor 28-Aug-94 12:34 %s" % (len(m.data), m.name)


def big_totals(count, total):
    return "%d files, %d bytes uncompressed, %d bytes compressed:  0.0%%" % (count, total, total)


# ---- small archives of the fixture writer with zip64 end records
def sample64(**kwargs):
    return sample_archive(zip64=kwargs.pop("zip64", {}), **kwargs)


DEFERRED = sample64(zip64_deferred=True)          # every count, size, offset from zip64
_DEFERRED_BYTES, DEFERRED_LAYOUT = zipwriter.build_layout(DEFERRED)
NOT_DEFERRED = sample64()                          # zip64 records, classic values in use


def extra_bytes(archive, count):
    return fmt("warning [%s]:  extra %ld bytes at beginning or within zipfile\n"
               "  (attempting to process anyway)\n", archive, count)


def missing_bytes(archive, count):
    return fmt("error [%s]:  missing %ld bytes in zipfile\n  (attempting to process anyway)\n",
               archive, count)


def reported_length(archive, count):
    return fmt("error [%s]:  reported length of central directory is\n"
               "  %d bytes too long (Atari STZip zipfile?  Orvendahl ZIPSPLIT 1.1\n"
               "  zipfile?).  Compensating...\n", archive, count)


MULTI_PART_WARNING = fmt(
    "warning [%s]:  zipfile claims to be last disk of a multi-part archive;\n"
    "  attempting to process anyway, assuming all parts have been concatenated\n"
    "  together in order.  Expect \"errors\" and warnings...true multi-part support\n"
    "  doesn't exist yet (coming soon).\n", "a.zip")
SEEK_BEFORE = fmt("error [%s]:  attempt to seek before beginning of zipfile\n%s", "a.zip",
                  BINARY_ADVICE)
RECOMPENSATE = b"  (attempting to re-compensate)\n"
NO_END_SIGNATURE = MISSING_END_NOTE + BINARY_ADVICE

DEFERRED_NAMES = ["number of entries on this disk", "total number of entries",
                  "size of the central directory", "offset of the central directory"]


def zip64_report(position, locator_offset, entries, size, offset, deferred, extensible=0):
    """The zip64 section of Lorvane's end-record report."""
    lines = [
        "Zip64 end-of-central-directory record:",
        "-------------------------------------",
        "",
        "  Actual offset of zip64 end-of-central-dir record:     %9d (%08Xh)" % (position, position),
        "  Offset given by the zip64 end-of-central-dir locator: %9d (%08Xh)"
        % (locator_offset, locator_offset),
        "",
        "  The zip64 record is %d bytes long, %d of them extensible data.  It" % (56 + extensible,
                                                                                  extensible),
        "  was written by software version 4.5 and needs version 4.5 to extract.",
        "  It counts this disk as disk 0 and the central directory's first as",
        "  disk 0; the locator puts it on disk 0 of 1.",
        "",
        "  Its central directory contains %d %s (%d on this disk) and is"
        % (entries, "entry" if entries == 1 else "entries", entries),
        "  %d (%08Xh) bytes long; its offset in bytes from the beginning of" % (size, size),
        "  the zipfile is %d (%08Xh)." % (offset, offset),
        "",
    ]
    if deferred:
        lines += ["  Taken from it where the end-of-central-dir record holds all ones:"]
        lines += ["    " + name for name in deferred] + [""]
    else:
        lines += ["  No field of the end-of-central-dir record holds all ones; its values", "  stand.", ""]
    return text(*lines)


def end_record_report(end, expected, entries, size, offset):
    return text(
        "End-of-central-directory record:",
        "-------------------------------",
        "",
        "  Actual offset of end-of-central-dir record:   %9d (%08Xh)" % (end, end),
        "  Expected offset of end-of-central-dir record: %9d (%08Xh)" % (expected, expected),
        "  (based on the length of the central directory and its expected offset)",
        "",
        "  This zipfile constitutes the sole disk of a single-part archive; its",
        "  central directory contains %d entries.  The central directory is %d" % (entries, size),
        "  (%08Xh) bytes long, and its (expected) offset in bytes from the" % size,
        "  beginning of the zipfile is %d (%08Xh)." % (offset, offset),
        "")


def small_report(archive, deferred, **z):
    """Lorvane's archive line and whole end-record report for one of the
    small archives."""
    data, layout = zipwriter.build_layout(archive)
    entries = len(archive.members)
    report = end_record_report(layout.end_offset, layout.end_offset, entries, layout.central_size,
                               layout.central_offset)
    return (text("Archive:  a.zip   %d bytes   %d files" % (len(data), entries), "") + report + zip64_report(layout.zip64_offset, layout.zip64_offset, entries,
                                  layout.central_size, layout.central_offset, deferred, **z)
            + text("  There is no zipfile comment."))


# ---- past 4 GiB: a member at the start, a stored member of 4.5 GiB (kept
# as a hole in the file) whose sizes only a Zip64 block can hold, then
# members that start past the 4 GiB mark (their offsets in Zip64 blocks),
# one stored and one deflated, the directory and the end records.
GIB = 1 << 30
HOLE = 4 * GIB + GIB // 2
EXTRA_ZIP64 = zipwriter.EXTRA_ZIP64
AFTER_TXT = b"past the 4 GiB mark\n"
AFTER_DEFLATED = b"deflated past the mark\n" * 20
_BEYOND = Archive(
    [Member("a.txt", b"first member\n"),
     Member("hole.bin", raw=b"", crc=zipwriter.crc32_of_zeros(HOLE), version_needed=45,
            zip64={"uncompressed_size": HOLE, "compressed_size": HOLE}),
     Member("after.txt", AFTER_TXT, version_needed=45, zip64={"local_offset": Delta(HOLE)}),
     Member("after.z", AFTER_DEFLATED, method=8, version_needed=45, zip64={"local_offset": Delta(HOLE)})],
    zip64={"directory_offset": Delta(HOLE)}, zip64_locator={"record_offset": Delta(HOLE)},
    zip64_deferred=True)
_BEYOND_BYTES, _BEYOND_LAYOUT = zipwriter.build_layout(_BEYOND)
_SPLIT = _BEYOND_LAYOUT.data_offsets[1]
BEYOND_4G = Sparse(HOLE, _BEYOND_BYTES[_SPLIT:], head=_BEYOND_BYTES[:_SPLIT])
BEYOND_LENGTH = len(_BEYOND_BYTES) + HOLE
BEYOND_FIXTURE = {"big.zip": BEYOND_4G}
# Where after.txt's local header is: the offset its Zip64 block gives.
AFTER_OFFSET = _BEYOND_LAYOUT.local_offsets[2] + HOLE

# ---- a member of more than 4 GiB, decoded: 1 + 258 * n zero bytes,
# deflated in a few megabytes, its sizes in Zip64 blocks of both headers.
ZERO_MATCHES = (4 * GIB + GIB // 8) // 258
ZERO_SIZE = 1 + 258 * ZERO_MATCHES
_ZEROS_RAW = zipwriter.deflate_zero_run(ZERO_MATCHES)
BIG_MEMBER = Archive([Member("zeros.bin", raw=_ZEROS_RAW, method=8, crc=zipwriter.crc32_of_zeros(ZERO_SIZE),
                            version_needed=45,
                            zip64={"uncompressed_size": ZERO_SIZE, "compressed_size": len(_ZEROS_RAW)})])

# ---- small members with Zip64 blocks, as streaming and 64-bit writers
# leave them: sizes in both headers, an offset in the central one, a data
# descriptor with 8-byte sizes; in a classic archive and in one with zip64
# end records.
Z64_MEMBERS = [
    Member("sizes.txt", b"sizes in zip64 blocks\n", zip64={"uncompressed_size": Delta(0), "compressed_size": Delta(0)}),
    Member("offset.txt", b"offset in a zip64 block\n", method=8, zip64={"local_offset": Delta(0)}),
    Member("stream.txt", b"written as a stream\n" * 3, method=8, descriptor=True,
           zip64={"uncompressed_size": Delta(0), "compressed_size": Delta(0)}),
    Member("all.txt", b"every field\n", zip64={"uncompressed_size": Delta(0), "compressed_size": Delta(0),
                                                 "local_offset": Delta(0), "disk_start": 0}),
]
Z64_DATA = b"".join(m.data for m in Z64_MEMBERS)


def z64_archive(**kwargs):
    return Archive(Z64_MEMBERS, **kwargs)


def z64_tested(archive="a.zip"):
    return archive_line(archive) + b"".join(tested_ok(m.name) for m in Z64_MEMBERS) + all_ok(archive)


# The central entry of sizes.txt with a Zip64 block too short for the two
# sizes its fields leave to it; the local header of offset.txt likewise.
_CUT_CENTRAL = z64_archive()
_CUT_CENTRAL.members = [Member(m.name, m.data, method=m.method, descriptor=m.descriptor, zip64=m.zip64)
                        for m in Z64_MEMBERS]
_CUT_CENTRAL.members[0].central["extra"] = extra_block(EXTRA_ZIP64, bytes(8))
_CUT_LOCAL = Archive([Member("a.txt", b"local block cut short\n",
                             zip64={"uncompressed_size": Delta(0), "compressed_size": Delta(0)},
                             local={"extra": extra_block(EXTRA_ZIP64, bytes(12))}),
                      Member("b.txt", b"whole\n")])
BAD_CENTRAL_EXTRA = b"sizes.txt:  bad extra field length (central)\n"


def python_zip64(members, stream=False):
    """An archive of Python's zipfile, every member written with
    force_zip64 (Zip64 blocks in the local headers, 8-byte descriptor sizes
    when written as a stream)."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as z:
        for m in members:
            entry = zipwriter.python_entry(m.name, STAMP)
            entry.compress_type = zipfile.ZIP_DEFLATED if m.method == 8 else zipfile.ZIP_STORED
            with z.open(entry, "w", force_zip64=True) as out:
                out.write(m.data)
    return buffer.getvalue()


PY64 = python_zip64([Member("p.txt", b"python, zip64\n"), Member("q.txt", b"deflated\n" * 50, method=8)])

# ---- zip64 records that do not hold together: the classic record stands
# alone, and with it the classic messages: the 76 bytes of
# the records count as bytes inside the archive, the directory's length is
# compensated, and the records stand where the end record's signature
# should follow the directory.
_SAMPLE_BYTES, _SAMPLE64_LAYOUT = zipwriter.build_layout(NOT_DEFERRED)
_Z = _SAMPLE64_LAYOUT.zip64_offset
# The record's last field cut out: 48 bytes of it before the locator.
CUT_RECORD = _SAMPLE_BYTES[:_Z + 48] + _SAMPLE_BYTES[_Z + 56:]
NOT_HOLDING_TOGETHER = [
    ("record_signature_wrong", sample64(zip64={"signature": b"PK\x06\x05"}), 76),
    ("record_size_field_too_large", sample64(zip64={"record_size": 100}), 76),
    ("record_size_field_too_small", sample64(zip64={"record_size": 40}), 76),
    ("record_cut_short", CUT_RECORD, 68),
    ("locator_signature_wrong", sample64(zip64_locator={"signature": b"PK\x06\x08"}), 76),
]


def classic_alone():
    """-t of the sample archive with records that the classic path takes for
    bytes of no record: the end signature is missed after b.txt's line."""
    return (archive_line("a.zip") + tested_ok("a.txt") + action_line("test", "b.txt") + b" OK\n"
            + some_error("a.zip", warning=True))


# ---- a quiet sweep: wild values in the zip64 record
_WILD = [0, 1, 0x7FFFFFFFFFFFFFFF, 0x8000000000000000, 0xFFFFFFFFFFFFFFFF]
WILD_RECORDS = [("%s_%x" % (field, value), sample64(zip64={field: value}, zip64_deferred=True))
                for field in ("entries_total", "directory_size", "directory_offset")
                for value in _WILD]

# ---- a quiet sweep: wild values in members' Zip64 blocks
WILD_MEMBERS = [("%s_%x" % (name, value),
                 Archive([Member("a.txt", b"wild zip64 values\n", zip64={name: value}), Member("b.txt", b"b\n")]))
                for name in ("uncompressed_size", "compressed_size", "local_offset")
                for value in _WILD]

CASES = [
    # ---- 70000 members as Python's zipfile writes them
    Case("zip64_70000_members_test_clean", ["dexar", "-t", "big.zip"], fixtures=BIG_FIXTURE,
         stdout=archive_line("big.zip") + b"".join(tested_ok(m.name) for m in BIG_MEMBERS)
                + all_ok("big.zip"), status=0),
    Case("zip64_70000_members_listed_even_then_odd_test_clean", ["dexar", "-t", "big.zip"],
         fixtures={"big.zip": BIG_SCATTERED},
         stdout=archive_line("big.zip") + b"".join(tested_ok(m.name) for m in EVEN_THEN_ODD(BIG_MEMBERS))
                + all_ok("big.zip"), status=0),
    Case("zip64_70000_members_listed_with_true_total", ["dexar", "-l", "big.zip"], fixtures=BIG_FIXTURE,
         stdout=short_listing("big.zip", BIG_MEMBERS), status=0),
    Case("zip64_70000_members_verbose_listing", ["dexar", "-v", "big.zip"], fixtures=BIG_FIXTURE,
         stdout=verbose_listing("big.zip", BIG_MEMBERS), status=0),
    Case("zip64_70000_members_lorvane_default_layout", ["lorvane", "big.zip"], fixtures=BIG_FIXTURE,
         stdout=text("Archive:  big.zip   %d bytes   %d files" % (len(BIG), BIG_COUNT),
                     *[big_short_line(m) for m in BIG_MEMBERS], big_totals(BIG_COUNT, BIG_TOTAL)),
         status=0),
    Case("zip64_70000_members_lorvane_totals", ["lorvane", "-t", "big.zip"], fixtures=BIG_FIXTURE,
         stdout=text(big_totals(BIG_COUNT, BIG_TOTAL)), status=0),
    Case("zip64_70000_members_lorvane_report_of_the_last", ["lorvane", "-v", "big.zip", "m69999.txt"],
         fixtures=BIG_FIXTURE,
         stdout=containing(
             "  central directory contains 70000 entries.  The central directory is %d" % BIG_DIRECTORY,
             "  Its central directory contains 70000 entries (70000 on this disk) and is",
             "  Taken from it where the end-of-central-dir record holds all ones:\n"
             "    number of entries on this disk\n"
             "    total number of entries\n\n"
             "  There is no zipfile comment.",
             "\f\nCentral directory entry #69999:",
             "  m69999.txt"),
         status=0),
    Case("zip64_70000_members_extracted_whole", ["dexar", "-q", "big.zip", "-d", "out"],
         fixtures=BIG_FIXTURE, files={"out/" + m.name: m.data for m in BIG_MEMBERS}, status=0),

    # ---- every field left to the zip64 record
    Case("zip64_fields_taken_for_all_ones_test", ["dexar", "-t", "a.zip"], fixtures={"a.zip": DEFERRED},
         stdout=sample_tested(), status=0),
    Case("zip64_fields_taken_for_all_ones_print", ["dexar", "-p", "a.zip"], fixtures={"a.zip": DEFERRED},
         stdout=b"".join(m.data for m in DEFERRED.members), status=0),
    Case("zip64_fields_taken_for_all_ones_listing", ["dexar", "-l", "a.zip"], fixtures={"a.zip": DEFERRED},
         stdout=short_listing("a.zip", DEFERRED.members), status=0),
    Case("zip64_fields_taken_for_all_ones_lorvane_report", ["lorvane", "-v", "a.zip", "none"],
         fixtures={"a.zip": DEFERRED},
         stdout=small_report(DEFERRED, DEFERRED_NAMES) + "\n",
         stderr=b"caution: filename not matched:  none\n", status=11),
    # Records of a writer that always writes them: the classic values stand,
    # and the records still count as part of the archive.
    Case("zip64_records_with_classic_values_test", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": NOT_DEFERRED}, stdout=sample_tested(), status=0),
    Case("zip64_records_with_classic_values_lorvane_report", ["lorvane", "-v", "a.zip", "none"],
         fixtures={"a.zip": NOT_DEFERRED},
         stdout=small_report(NOT_DEFERRED, None) + "\n",
         stderr=b"caution: filename not matched:  none\n", status=11),
    Case("zip64_record_with_extensible_data_test", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": sample64(zip64={"extensible_data": b"x" * 10}, zip64_deferred=True)},
         stdout=sample_tested(), status=0),
    Case("zip64_record_with_extensible_data_lorvane_report", ["lorvane", "-v", "a.zip", "none"],
         fixtures={"a.zip": sample64(zip64={"extensible_data": b"x" * 10}, zip64_deferred=True)},
         stdout=containing("  The zip64 record is 66 bytes long, 10 of them extensible data.  It"),
         stderr=b"caution: filename not matched:  none\n", status=11),
    # Bytes put in front after the archive was written: the locator's offset
    # falls short by as many, and the record is found right before it.
    Case("zip64_archive_behind_a_stub_is_corrected", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": sample64(zip64_deferred=True, prefix=b"MZ" + bytes(14998))},
         stdout=sample_tested(), stderr=extra_bytes("a.zip", 15000), status=1),
    Case("zip64_archive_behind_a_stub_lorvane_report", ["lorvane", "-v", "a.zip", "none"],
         fixtures={"a.zip": sample64(zip64_deferred=True, prefix=b"MZ" + bytes(14998))},
         stdout=containing(
             "  Actual offset of zip64 end-of-central-dir record:     %9d (%08Xh)"
             % (15000 + DEFERRED_LAYOUT.zip64_offset, 15000 + DEFERRED_LAYOUT.zip64_offset),
             "  Offset given by the zip64 end-of-central-dir locator: %9d (%08Xh)"
             % (DEFERRED_LAYOUT.zip64_offset, DEFERRED_LAYOUT.zip64_offset)),
         stderr=extra_bytes("a.zip", 15000) + b"caution: filename not matched:  none\n", status=11),
    Case("zip64_stub_counted_in_the_offsets_needs_no_correction", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": sample64(zip64_deferred=True, prefix=b"MZ" + bytes(14998),
                                     prefix_in_offsets=True)},
         stdout=sample_tested(), status=0),
    # A locator that points elsewhere, with the record right before it.
    Case("zip64_record_right_before_the_locator_is_found", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": sample64(zip64_deferred=True, zip64_locator={"record_offset": 0})},
         stdout=sample_tested(), status=0),
    Case("zip64_archive_behind_5_gib_of_leading_bytes_is_tested", ["dexar", "-t", "big.zip"],
         fixtures={"big.zip": Sparse(5 * GIB, _DEFERRED_BYTES)}, stdout=sample_tested("big.zip"),
         stderr=extra_bytes("big.zip", 5 * GIB), status=1),
    # ---- members past the 4 GiB mark: found, tested, printed and extracted
    # by their 64-bit offsets; the listings show the member of 4.5 GiB with
    # its true size and every total in 64 bits.
    Case("zip64_members_past_4_gib_are_tested", ["dexar", "-t", "big.zip", "a.txt", "after.*"],
         fixtures=BEYOND_FIXTURE,
         stdout=archive_line("big.zip") + tested_ok("a.txt") + tested_ok("after.txt") + tested_ok("after.z")
                + files_ok("big.zip", 3), status=0),
    Case("zip64_members_past_4_gib_are_printed", ["dexar", "-p", "big.zip", "after.*"], fixtures=BEYOND_FIXTURE,
         stdout=AFTER_TXT + AFTER_DEFLATED, status=0),
    Case("zip64_members_past_4_gib_are_extracted", ["dexar", "-q", "big.zip", "after.*", "-d", "out"],
         fixtures=BEYOND_FIXTURE, files={"out/after.txt": AFTER_TXT, "out/after.z": AFTER_DEFLATED}, status=0),
    Case("zip64_member_of_4_5_gib_is_listed_with_its_size", ["dexar", "-l", "big.zip"], fixtures=BEYOND_FIXTURE,
         stdout=short_listing("big.zip", [_BEYOND.members[0], Member("hole.bin", uncompressed_size=HOLE),
                                          *_BEYOND.members[2:]]), status=0),
    Case("zip64_member_of_4_5_gib_verbose_listing", ["dexar", "-v", "big.zip"], fixtures=BEYOND_FIXTURE,
         stdout=verbose_listing("big.zip", [_BEYOND.members[0],
                                            Member("hole.bin", uncompressed_size=HOLE, compressed_size=HOLE,
                                                   crc=_BEYOND.members[1].crc),
                                            *_BEYOND.members[2:]]), status=0),
    Case("zip64_directory_beyond_4_gib_is_listed", ["lorvane", "big.zip"], fixtures=BEYOND_FIXTURE,
         stdout=text("Archive:  big.zip   %d bytes   4 files" % BEYOND_LENGTH,
                     "-rw-a--     2.0 fat         13 b- stor 28-Aug-94 12:34 a.txt",
                     "-rw-a--     2.0 fat %d bx stor 28-Aug-94 12:34 hole.bin" % HOLE,
                     "-rw-a--     2.0 fat         20 bx stor 28-Aug-94 12:34 after.txt",
                     "-rw-a--     2.0 fat        460 bx defN 28-Aug-94 12:34 after.z",
                     "4 files, %d bytes uncompressed, %d bytes compressed:  %s"
                     % (HOLE + 13 + 20 + 460, HOLE + 13 + 20 + len(zipwriter.deflate(AFTER_DEFLATED)), "0.0%")),
         status=0),
    # The long layout's compressed sizes widen as well.
    Case("zip64_directory_beyond_4_gib_long_layout", ["lorvane", "-l", "big.zip", "*"], fixtures=BEYOND_FIXTURE,
         stdout=text("-rw-a--     2.0 fat         13 b-         13 stor 28-Aug-94 12:34 a.txt",
                     "-rw-a--     2.0 fat %d bx %d stor 28-Aug-94 12:34 hole.bin" % (HOLE, HOLE),
                     "-rw-a--     2.0 fat         20 bx         20 stor 28-Aug-94 12:34 after.txt",
                     "-rw-a--     2.0 fat        460 bx %10d defN 28-Aug-94 12:34 after.z"
                     % len(zipwriter.deflate(AFTER_DEFLATED))),
         status=0),
    Case("zip64_member_past_4_gib_lorvane_report", ["lorvane", "-v", "big.zip", "after.txt"],
         fixtures=BEYOND_FIXTURE,
         stdout=containing(
             "  offset of local header from start of archive:     %d (%08Xh) bytes" % (AFTER_OFFSET, AFTER_OFFSET),
             "  The central-directory extra field has ID 0x0001 (Zip64) and has 8\n"
             "  data bytes.  It gives the fields that hold all ones:\n"
             "     offset of local header  %d\n" % AFTER_OFFSET),
         status=0),
    Case("zip64_member_of_4_5_gib_lorvane_report", ["lorvane", "-v", "big.zip", "hole.bin"],
         fixtures=BEYOND_FIXTURE,
         stdout=containing(
             "  compressed size:                                  %d bytes\n"
             "  uncompressed size:                                %d bytes\n" % (HOLE, HOLE),
             "  data bytes.  It gives the fields that hold all ones:\n"
             "     uncompressed size       %d\n"
             "     compressed size         %d\n" % (HOLE, HOLE)),
         status=0),
    # A member of more than 4 GiB decoded whole (its CRC over all of it).
    Case("zip64_member_of_more_than_4_gib_is_tested", ["dexar", "-t", "a.zip"], fixtures={"a.zip": BIG_MEMBER},
         stdout=archive_line("a.zip") + tested_ok("zeros.bin") + all_ok("a.zip"), status=0),
    Case("zip64_member_of_more_than_4_gib_is_listed", ["dexar", "-v", "a.zip"], fixtures={"a.zip": BIG_MEMBER},
         stdout=verbose_listing("a.zip", [Member("zeros.bin", method=8, raw=_ZEROS_RAW,
                                                 crc=BIG_MEMBER.members[0].crc, uncompressed_size=ZERO_SIZE)]),
         status=0),

    # ---- members with Zip64 blocks, in a classic archive and in one with
    # zip64 end records
    *[Case("zip64_blocks_%s_%s" % (label, what), ["dexar"] + options + ["a.zip"], fixtures={"a.zip": archive},
           stdout=expected, status=0)
      for label, archive in (("classic", z64_archive()), ("with_end_records", z64_archive(zip64={})))
      for what, options, expected in (
          ("tested", ["-t"], z64_tested()),
          ("printed", ["-p"], Z64_DATA),
          ("listed", ["-l"], short_listing("a.zip", Z64_MEMBERS)),
          ("verbose_listing", ["-v"], verbose_listing("a.zip", Z64_MEMBERS)))],
    Case("zip64_blocks_extracted", ["dexar", "-q", "a.zip", "-d", "out"], fixtures={"a.zip": z64_archive()},
         files={"out/" + m.name: m.data for m in Z64_MEMBERS}, status=0),
    Case("zip64_blocks_lorvane_report", ["lorvane", "-v", "a.zip", "all.txt"], fixtures={"a.zip": z64_archive()},
         stdout=containing(
             "  The central-directory extra field has ID 0x0001 (Zip64) and has 28\n"
             "  data bytes.  It gives the fields that hold all ones:\n"
             "     uncompressed size       12\n"
             "     compressed size         12\n"
             "     offset of local header  %d\n"
             "     disk number             0\n" % zipwriter.build_layout(z64_archive())[1].local_offsets[3]),
         status=0),
    # A Zip64 block beside fields that hold their values: it goes unused.
    Case("zip64_block_without_all_ones_fields_goes_unused", ["lorvane", "-v", "a.zip"],
         fixtures={"a.zip": Archive([Member("a.txt", b"a\n", extra=zipwriter.zip64_block({"uncompressed_size": 99}))])},
         stdout=containing("  uncompressed size:                                2 bytes",
                           "  The central-directory extra field has ID 0x0001 (Zip64) and has 8\n"
                           "  data bytes.  No field of the entry holds all ones, and it goes\n"
                           "  unused:\n"
                           "      63 00 00 00 00 00 00 00\n"),
         status=0),
    # Python's zipfile with force_zip64: Zip64 blocks in the local headers
    # only, the central ones classic; as a stream, 8-byte descriptor sizes.
    Case("zip64_python_force_zip64_tested", ["dexar", "-t", "a.zip"], fixtures={"a.zip": PY64},
         stdout=archive_line("a.zip") + tested_ok("p.txt") + tested_ok("q.txt") + all_ok("a.zip"), status=0),
    Case("zip64_python_force_zip64_printed", ["dexar", "-p", "a.zip"], fixtures={"a.zip": PY64},
         stdout=b"python, zip64\n" + b"deflated\n" * 50, status=0),

    # ---- Zip64 blocks cut short: the messages of a bad extra field
    Case("zip64_central_block_cut_short_stops_the_directory", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": _CUT_CENTRAL}, stdout=archive_line("a.zip") + some_error("a.zip"),
         stderr=BAD_CENTRAL_EXTRA + NO_END_SIGNATURE, status=3),
    Case("zip64_central_block_cut_short_ends_the_listing", ["dexar", "-l", "a.zip"],
         fixtures={"a.zip": _CUT_CENTRAL}, stdout=archive_line("a.zip") + SHORT_HEADER,
         stderr=BAD_CENTRAL_EXTRA, status=3),
    Case("zip64_central_block_cut_short_ends_lorvane", ["lorvane", "a.zip"],
         fixtures={"a.zip": _CUT_CENTRAL}, stdout=text("Archive:  a.zip   %d bytes   4 files" % len(zipwriter.build(_CUT_CENTRAL))),
         stderr=BAD_CENTRAL_EXTRA, status=3),
    Case("zip64_local_block_cut_short_skips_the_member", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": _CUT_LOCAL}, stdout=archive_line("a.zip") + tested_ok("b.txt") + some_error("a.zip"),
         stderr=b"a.txt:  bad extra field length (local)\n", status=3),

    # ---- zip64 records that do not hold together
    *[Case("zip64_%s_leaves_the_classic_record" % label, ["dexar", "-t", "a.zip"], fixtures={"a.zip": archive},
           stdout=classic_alone(),
           stderr=extra_bytes("a.zip", extra) + reported_length("a.zip", -extra) + NO_END_SIGNATURE,
           status=2)
      for label, archive, extra in NOT_HOLDING_TOGETHER],

    # ---- the rest of the zip64 record's fields: where it holds together,
    # its values stand for every field it carries, all ones or not; the
    # locator's count of disks says whether there are several parts.
    Case("zip64_count_stands_for_a_classic_count_that_is_not_all_ones", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": sample64(end={"entries_total": 1, "entries_this_disk": 1})},
         stdout=sample_tested(), status=0),
    # The classic record's offset and size are 8 more than the zip64
    # record's true ones (like 114/127 beside 106/119): the zip64 values are
    # checked against the file, and they agree with it.
    Case("zip64_offset_and_size_stand_for_wrong_classic_ones", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": sample64(end={"directory_offset": Delta(8), "directory_size": Delta(8)})},
         stdout=sample_tested(), status=0),
    Case("zip64_offset_and_size_standing_are_reported", ["lorvane", "-v", "a.zip", "none"],
         fixtures={"a.zip": sample64(end={"directory_offset": Delta(8), "directory_size": Delta(8)})},
         stdout=containing("  Taken from it where the end-of-central-dir record says otherwise:\n"
                           "    size of the central directory\n"
                           "    offset of the central directory\n"),
         stderr=b"caution: filename not matched:  none\n", status=11),
    # Classic disk fields of all ones beside a zip64 record of one disk are
    # no multi-part archive; they are reported as taken from the record.
    Case("zip64_disk_fields_of_all_ones_are_no_multi_part_archive", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": sample64(end={"this_disk": 0xFFFF, "directory_disk": 0xFFFF})},
         stdout=sample_tested(), status=0),
    Case("zip64_disk_fields_of_all_ones_lorvane", ["lorvane", "-v", "a.zip", "none"],
         fixtures={"a.zip": sample64(end={"this_disk": 0xFFFF, "directory_disk": 0xFFFF})},
         stdout=containing("  This zipfile constitutes the sole disk of a single-part archive; its\n",
                           "  Taken from it where the end-of-central-dir record holds all ones:\n"
                           "    number of this disk\n"
                           "    disk where the central directory starts\n"),
         stderr=b"caution: filename not matched:  none\n", status=11),
    # A locator that counts two disks: the multi-part warning.
    Case("zip64_locator_of_two_disks_warns_of_several_parts", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": sample64(zip64_locator={"total_disks": 2})},
         stdout=sample_tested(), stderr=MULTI_PART_WARNING, status=1),
    # The zip64 record's own disk number, not 0: the same warning.
    Case("zip64_record_on_another_disk_warns_of_several_parts", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": sample64(zip64={"this_disk": 1, "directory_disk": 1})},
         stdout=sample_tested(), stderr=MULTI_PART_WARNING, status=1),
    Case("zip64_count_too_small_misses_the_record_after_the_directory", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": sample64(zip64={"entries_total": 1}, zip64_deferred=True)},
         stdout=archive_line("a.zip") + action_line("test", "a.txt") + b" OK\n" + some_error("a.zip", True),
         stderr=NO_END_SIGNATURE, status=1),
    Case("zip64_count_too_large_meets_the_record", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": sample64(zip64={"entries_total": 5}, zip64_deferred=True)},
         stdout=archive_line("a.zip") + tested_ok("a.txt") + action_line("test", "b.txt") + b" OK\n"
                + some_error("a.zip"),
         stderr=fmt("error:  expected central file header signature not found (file #%u).\n", 2)
                + BINARY_ADVICE + NO_END_SIGNATURE, status=3),
    Case("zip64_directory_size_too_large_is_compensated", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": sample64(zip64={"directory_size": Delta(100)}, zip64_deferred=True)},
         stdout=sample_tested(), stderr=missing_bytes("a.zip", 100) + reported_length("a.zip", 100),
         status=2),
    # An offset beyond the file: the end record stands that much too early,
    # the correction finds the directory, and the first member is found
    # again without it.
    Case("zip64_directory_offset_beyond_the_file", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": sample64(zip64={"directory_offset": 1 << 40}, zip64_deferred=True)},
         stdout=archive_line("a.zip") + tested_ok("a.txt") + tested_ok("b.txt") + some_error("a.zip"),
         stderr=missing_bytes("a.zip", (1 << 40) - DEFERRED_LAYOUT.central_offset) + SEEK_BEFORE + RECOMPENSATE,
         status=2),
    Case("zip64_zero_directory_offset_behind_a_stub", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": sample64(zip64={"directory_offset": 0}, zip64_deferred=True,
                                     prefix=b"#!stub\n" * 100, prefix_in_offsets=True)},
         stdout=sample_tested(),
         stderr=b"error [a.zip]:  NULL central directory offset\n  (attempting to process anyway)\n", status=2),
    *[Case("zip64_wild_%s_%s_%s" % (label, program, option.strip("-")), [program, option, "a.zip"],
           fixtures={"a.zip": archive}, stdout=Regex(rb"(?:Archive:  a\.zip.*)?"), stderr=NO_SANITIZER_REPORT,
           status=RESULT_CODES)
      for label, archive in WILD_RECORDS
      for program, option in (("dexar", "-t"), ("dexar", "-v"), ("lorvane", "-v"))],
    *[Case("zip64_wild_member_%s_%s_%s" % (label, program, option.strip("-")), [program, option, "a.zip"],
           fixtures={"a.zip": archive}, stdout=Regex(rb"(?s).*"), stderr=NO_SANITIZER_REPORT,
           status=RESULT_CODES)
      for label, archive in WILD_MEMBERS
      for program, option in (("dexar", "-t"), ("dexar", "-p"), ("dexar", "-v"), ("lorvane", "-v"), ("lorvane", "-l"))],
]
