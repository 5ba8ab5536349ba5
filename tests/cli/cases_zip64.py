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
from cases_listing import short_listing, verbose_listing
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


# ---- a directory beyond 4 GiB: a member at the start, a member of 4.5 GiB
# (kept as a hole in the file) that needs zip64 to say its size, then the
# directory and the end records.  The big member is skipped, as a zip64
# member is; the first is found at its offset though the file passes 4 GiB.
GIB = 1 << 30
HOLE = 4 * GIB + GIB // 2
EXTRA_ZIP64 = 0x0001
_ZIP64_SIZES = extra_block(EXTRA_ZIP64, HOLE.to_bytes(8, "little") * 2)
_BEYOND = Archive(
    [Member("a.txt", b"first member\n"),
     Member("hole.bin", version_needed=45, compressed_size=0xFFFFFFFF, uncompressed_size=0xFFFFFFFF,
            crc=0, extra=_ZIP64_SIZES)],
    zip64={"directory_offset": Delta(HOLE)}, zip64_locator={"record_offset": Delta(HOLE)},
    zip64_deferred=True)
_BEYOND_BYTES, _BEYOND_LAYOUT = zipwriter.build_layout(_BEYOND)
_SPLIT = _BEYOND_LAYOUT.data_offsets[1]
BEYOND_4G = Sparse(HOLE, _BEYOND_BYTES[_SPLIT:], head=_BEYOND_BYTES[:_SPLIT])
BEYOND_SKIP = fmt("   skipping: %-22s  need %s compat. v%u.%u (can do v%u.%u)\n", "hole.bin", "PK", 4, 5, 2, 0)

# ---- zip64 records that do not hold together: the classic record stands
# alone, as it always has, and with it the classic messages: the 76 bytes of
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
    Case("zip64_directory_beyond_4_gib_is_read", ["dexar", "-t", "big.zip"], fixtures={"big.zip": BEYOND_4G},
         stdout=archive_line("big.zip") + tested_ok("a.txt") + files_ok("big.zip", 1)
                + b"1 file skipped because of unsupported compression or encoding.\n",
         stderr=BEYOND_SKIP, status=1),
    Case("zip64_directory_beyond_4_gib_is_listed", ["lorvane", "big.zip"], fixtures={"big.zip": BEYOND_4G},
         stdout=Regex(r"Archive:  big\.zip   %d bytes   2 files\n"
                      r"-rw-a--     2\.0 fat      13 b- stor 28-Aug-94 12:34 a\.txt\n"
                      r"-rw-a--     2\.0 fat 4294967295 bx stor 28-Aug-94 12:34 hole\.bin\n"
                      r"2 files, .*\n" % (_SPLIT + HOLE + len(_BEYOND_BYTES) - _SPLIT)),
         status=0),

    # ---- zip64 records that do not hold together
    *[Case("zip64_%s_leaves_the_classic_record" % label, ["dexar", "-t", "a.zip"], fixtures={"a.zip": archive},
           stdout=classic_alone(),
           stderr=extra_bytes("a.zip", extra) + reported_length("a.zip", -extra) + NO_END_SIGNATURE,
           status=2)
      for label, archive, extra in NOT_HOLDING_TOGETHER],

    # ---- values that disagree with the directory: the classic messages
    # The classic count is no all-ones value: it stands, and the walk stops
    # after one entry, where the zip64 record should follow.
    Case("zip64_classic_count_that_is_not_all_ones_stands", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": sample64(end={"entries_total": 1, "entries_this_disk": 1})},
         stdout=archive_line("a.zip") + action_line("test", "a.txt") + b" OK\n" + some_error("a.zip", True),
         stderr=NO_END_SIGNATURE, status=1),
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
]
