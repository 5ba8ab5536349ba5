"""cases_lorvane -- the detail-listing personality: options, archive header,
member selection and totals, the verbose report and the one-line layouts.

Fixtures set every field that shows (host, version, attributes, flags,
method, date, extra field, comments) explicitly, and the expected lines are
written out whole.  Where a case checks a few lines of a long report, the
lines must appear whole and in order (`containing`); everything else is
compared byte for byte.
"""

import io
import re
import zipfile

import zipwriter
from run_cli import Case, END_NOT_FOUND, MISSING_END_NOTE, Regex, fmt, no_directory_after_retry
from zipwriter import Archive, Member, dos_date, dos_time, extra_block

HOST_UNIX, HOST_FAT, HOST_VMS, HOST_AMIGA, HOST_HPFS = 3, 0, 2, 1, 6


def text(*lines) -> str:
    return "".join(line + "\n" for line in lines)


def containing(*blocks) -> Regex:
    """Output holding each block (one or more whole lines) in this order."""
    whole = [b if b.endswith("\n") else b + "\n" for b in blocks]
    pattern = "(?:.*\n)?" + "(?:.*\n)?".join(re.escape(b) for b in whole) + ".*"
    return Regex(pattern)


def size_of(archive: Archive) -> int:
    return len(zipwriter.build(archive))


def lorvane(*args):
    return ["lorvane"] + list(args)


# ------------------------------------------------------------ fixtures

# The example member of the one-line layouts: 1234 bytes of text made on
# Unix with mode 0100644, deflated at normal speed to 531 bytes.
README = Member(
    "docs/readme.txt", data=bytes(1234), method=8, raw=bytes(531), host_made_by=HOST_UNIX,
    external_attributes=0o100644 << 16, internal_attributes=1, crc=0x12345678,
    extra=extra_block(0x5455, b"\x01\x02\x03\x04\x05"),
    mod_date=dos_date(1994, 8, 28), mod_time=dos_time(13, 5, 42))

# A stored FAT member, read-only and archived, with a file comment.
B_BIN = Member("b.bin", data=b"hello", version_needed=10, external_attributes=0x21,
               comment=b"file note", crc=0x0BADCAFE)

TWO = Archive(members=[README, B_BIN], comment=b"two members\r\nsecond line")
TWO_SIZE = size_of(TWO)
TWO_DATA, TWO_LAYOUT = zipwriter.build_layout(TWO)

README_LINE = "-rw-r--r--  2.0 unx    1234 tx defN 28-Aug-94 13:05 docs/readme.txt"
B_BIN_LINE = "-r--a--     2.0 fat       5 b- stor 28-Aug-94 12:34 b.bin"
TWO_ARCHIVE_LINE = "Archive:  two.zip   %d bytes   2 files" % TWO_SIZE
TWO_TOTALS = "2 files, 1239 bytes uncompressed, 536 bytes compressed:  56.7%"

FIX_TWO = {"two.zip": TWO}


def one(member: Member, **archive) -> dict:
    return {"x.zip": Archive(members=[member], **archive)}


def member(name="a.txt", **fields) -> Member:
    return Member(name, **fields)


# The verbose report of TWO, in full.
TWO_VERBOSE = (
    text(TWO_ARCHIVE_LINE, "", "End-of-central-directory record:", "-------------------------------", "")
    + fmt("  Actual offset of end-of-central-dir record:   %9ld (%.8lXh)\n"
          "  Expected offset of end-of-central-dir record: %9ld (%.8lXh)\n"
          "  (based on the length of the central directory and its expected offset)\n\n",
          TWO_LAYOUT.end_offset, TWO_LAYOUT.end_offset, TWO_LAYOUT.end_offset, TWO_LAYOUT.end_offset).decode()
    + fmt("  This zipfile constitutes the sole disk of a single-part archive; its\n"
          "  central directory contains 2 entries.  The central directory is %lu\n"
          "  (%.8lXh) bytes long, and its (expected) offset in bytes from the\n"
          "  beginning of the zipfile is %lu (%.8lXh).\n\n",
          TWO_LAYOUT.central_size, TWO_LAYOUT.central_size,
          TWO_LAYOUT.central_offset, TWO_LAYOUT.central_offset).decode()
    + text("  The zipfile comment is 24 bytes long and contains the following text:", "",
           "======================== zipfile comment begins ==========================",
           "two members",
           "second line",
           "========================= zipfile comment ends ===========================",
           "\f",
           "Central directory entry #0:",
           "---------------------------",
           "",
           "  docs/readme.txt",
           "",
           "  host operating system (created on):               Unix",
           "  version of encoding software:                     2.0",
           "  minimum operating system compatibility required:  MS-DOS, OS/2 or NT FAT",
           "  minimum software version required to extract:     2.0",
           "  compression method:                               deflated",
           "  compression sub-type (deflation):                 normal",
           "  file security status:                             not encrypted",
           "  extended local header:                            no",
           "  file last modified on:                            1994 Aug 28 13:05:42",
           "  32-bit CRC value (hex):                           12345678",
           "  compressed size:                                  531 bytes",
           "  uncompressed size:                                1234 bytes",
           "  length of filename:                               15 characters",
           "  length of extra field:                            9 bytes",
           "  length of file comment:                           0 characters",
           "  disk number on which file begins:                 disk 0",
           "  apparent file type:                               text",
           "  Unix file attributes (100644 octal):              -rw-r--r--",
           "  MS-DOS file attributes (00 hex):                  none",
           "  offset of local header from start of archive:     0 (00000000h) bytes",
           "",
           # An extended timestamp of flags 1 and time 0x05040302.
           "  The central-directory extra field has ID 0x5455 (timestamp) and has 5",
           "  data bytes.  The modification time it gives is",
           "  1972 Aug 31 22:43:14 UTC.",
           "",
           "  There is no file comment.",
           "\f",
           "Central directory entry #1:",
           "---------------------------",
           "",
           "  b.bin",
           "",
           "  host operating system (created on):               MS-DOS, OS/2 or NT FAT",
           "  version of encoding software:                     2.0",
           "  minimum operating system compatibility required:  MS-DOS, OS/2 or NT FAT",
           "  minimum software version required to extract:     1.0",
           "  compression method:                               none (stored)",
           "  file security status:                             not encrypted",
           "  extended local header:                            no",
           "  file last modified on:                            1994 Aug 28 12:34:56",
           "  32-bit CRC value (hex):                           0badcafe",
           "  compressed size:                                  5 bytes",
           "  uncompressed size:                                5 bytes",
           "  length of filename:                               5 characters",
           "  length of extra field:                            0 bytes",
           "  length of file comment:                           9 characters",
           "  disk number on which file begins:                 disk 0",
           "  apparent file type:                               binary",
           "  non-MSDOS external file attributes:               000000 hex",
           "  MS-DOS file attributes (21 hex):                  rdo arc",
           "  offset of local header from start of archive:     585 (00000249h) bytes",
           "",
           "------------------------- file comment begins ----------------------------",
           "file note",
           "-------------------------- file comment ends -----------------------------",
           ""))

# A comment that claims 50 bytes while the file ends after 10.
CUT_COMMENT = {"x.zip": Archive(members=[member()], comment=b"0123456789", end={"comment_length": 50})}
A_TXT_LINE = "-rw-a--     2.0 fat       0 b- stor 28-Aug-94 12:34 a.txt"

# 1000-byte members for the totals and the ratio column.
K1 = dict(data=bytes(1000), method=8)


def names(count):
    return Archive(members=[Member("%05d" % i) for i in range(count)])


# An archive written by Python's zipfile, as archivers write them.
def python_zipfile_archive() -> bytes:
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as z:
        stamp = (2001, 2, 3, 4, 5, 6)
        info = zipwriter.python_entry("dir/", stamp)
        info.external_attr = (0o40755 << 16) | 0x10
        z.writestr(info, b"")
        info = zipwriter.python_entry("dir/text.txt", stamp)
        info.external_attr = 0o100644 << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        info.comment = b"a file comment"
        z.writestr(info, b"line of text\n" * 200)
        info = zipwriter.python_entry("stored.bin", stamp)
        info.external_attr = 0o100755 << 16
        z.writestr(info, bytes(range(256)))
        z.comment = b"made by zipfile"
    return buffer.getvalue()


PYTHON_ZIP = {"py.zip": python_zipfile_archive()}

# ------------------------------------------------------------ cases

OPTION_CASES = [
    Case("lorvane_default_layout_has_archive_line_short_lines_and_totals", lorvane("two.zip"),
         fixtures=FIX_TWO, stdout=text(TWO_ARCHIVE_LINE, README_LINE, B_BIN_LINE, TWO_TOTALS), status=0),
    Case("lorvane_names_only_layout_forces_header_totals_and_comment_off",
         lorvane("-1", "-z", "-t", "two.zip"), fixtures=FIX_TWO, stdout=text("docs/readme.txt", "b.bin"),
         status=0),
    Case("lorvane_layout_2_keeps_explicit_totals_with_member_names", lorvane("-2", "-t", "two.zip", "*.bin"),
         fixtures=FIX_TWO, stdout=text("b.bin", "1 file, 5 bytes uncompressed, 5 bytes compressed:  0.0%"),
         status=0),
    Case("lorvane_member_names_drop_archive_line_and_totals", lorvane("two.zip", "docs/*"), fixtures=FIX_TWO,
         stdout=text(README_LINE), status=0),
    Case("lorvane_member_names_with_h_bring_back_the_archive_line", lorvane("-h", "two.zip", "docs/*"),
         fixtures=FIX_TWO, stdout=text(TWO_ARCHIVE_LINE, README_LINE), status=0),
    Case("lorvane_h_alone_prints_only_the_archive_line", lorvane("-h", "two.zip"), fixtures=FIX_TWO,
         stdout=text(TWO_ARCHIVE_LINE), status=0),
    Case("lorvane_t_alone_prints_only_the_totals_line", lorvane("-t", "two.zip"), fixtures=FIX_TWO,
         stdout=text(TWO_TOTALS), status=0),
    Case("lorvane_double_dash_h_suppresses_the_archive_line", lorvane("--h", "two.zip"), fixtures=FIX_TWO,
         stdout=text(README_LINE, B_BIN_LINE, TWO_TOTALS), status=0),
    Case("lorvane_negation_carries_over_to_the_next_argument", lorvane("-s-", "-t", "two.zip"),
         fixtures=FIX_TWO, stdout=text(TWO_ARCHIVE_LINE, README_LINE, B_BIN_LINE), status=0),
    Case("lorvane_negated_layout_brings_back_the_short_layout", lorvane("-l", "--l", "two.zip", "b.bin"),
         fixtures=FIX_TWO, stdout=text(B_BIN_LINE), status=0),
    Case("lorvane_environment_options_come_before_the_command_line", lorvane("two.zip"),
         env={"LORVANE": "-1"}, fixtures=FIX_TWO, stdout=text("docs/readme.txt", "b.bin"), status=0),
    Case("dexar_with_Z_first_runs_the_detail_listing", ["dexar", "-Z", "-2", "two.zip"], fixtures=FIX_TWO,
         stdout=text("docs/readme.txt", "b.bin"), status=0),
    Case("lorvane_unknown_option_letter_shows_usage_with_status_10", lorvane("-q", "two.zip"),
         fixtures=FIX_TWO, stderr=Regex(r"Lorvane .*   usage:  lorvane \[-12smlvhtTz\] .*"), status=10),
    Case("lorvane_without_archive_name_shows_usage_and_succeeds", lorvane("-1"),
         stdout=Regex(r"Lorvane .*   usage:  lorvane \[-12smlvhtTz\] .*"), status=0),
    Case("lorvane_z_shows_the_comment_after_the_archive_line", lorvane("-z", "two.zip"), fixtures=FIX_TWO,
         stdout=text(TWO_ARCHIVE_LINE, "two members", "second line", README_LINE, B_BIN_LINE, TWO_TOTALS),
         status=0),
]

# An archive of no members: the end record alone, at offset 0.
EMPTY = {"e.zip": Archive()}
EMPTY_VERBOSE = text(
    "Archive:  e.zip   22 bytes   0 files", "", "End-of-central-directory record:",
    "-------------------------------", "",
    "  Actual offset of end-of-central-dir record:           0 (00000000h)",
    "  Expected offset of end-of-central-dir record:         0 (00000000h)",
    "  (based on the length of the central directory and its expected offset)", "",
    "  This zipfile constitutes the sole disk of a single-part archive; its",
    "  central directory contains 0 entries.  The central directory is 0",
    "  (00000000h) bytes long, and its (expected) offset in bytes from the",
    "  beginning of the zipfile is 0 (00000000h).", "",
    "  There is no zipfile comment.", "",
    "  Empty zipfile.")

MULTI_DISK = ("\n     Zipfile is part of a multi-disk archive, and this is not the disk on\n"
              "     which the central zipfile directory begins.\n")
LAST_DISK = one(member(), end={"this_disk": 1})

HEADER_CASES = [
    # What the reader says about the archive as a whole, in the detail
    # listing's own forms.
    Case("lorvane_empty_archive_follows_the_archive_line", lorvane("e.zip"), fixtures=EMPTY,
         stdout=text("Archive:  e.zip   22 bytes   0 files", "Empty zipfile."), status=1),
    Case("lorvane_empty_archive_without_archive_line", lorvane("-1", "e.zip"), fixtures=EMPTY,
         stdout=text("Empty zipfile."), status=1),
    Case("lorvane_verbose_empty_archive_is_indented", lorvane("-v", "e.zip"), fixtures=EMPTY,
         stdout=EMPTY_VERBOSE, status=1),
    Case("lorvane_disk_without_the_directory_start_is_refused", lorvane("x.zip"), fixtures=LAST_DISK,
         stdout=text("Archive:  x.zip   %d bytes   1 file" % size_of(LAST_DISK["x.zip"])), stderr=MULTI_DISK,
         status=11),
    Case("lorvane_without_archive_line_names_the_archive_without_end_record", lorvane("-1", "g.zip"),
         fixtures={"g.zip": bytes(range(256)) * 4},
         stderr="[g.zip]\n" + END_NOT_FOUND.decode() + no_directory_after_retry("lorvane", "g.zip").decode(),
         status=9),
    Case("lorvane_archive_name_of_38_characters_keeps_the_words", lorvane("a" * 34 + ".zip"),
         fixtures={"a" * 34 + ".zip": Archive(members=[member()])},
         stdout=text("Archive:  %s   %d bytes   1 file" % ("a" * 34 + ".zip",
                                                          size_of(Archive(members=[member()]))),
                     A_TXT_LINE, "1 file, 0 bytes uncompressed, 0 bytes compressed:  0.0%"), status=0),
    Case("lorvane_archive_name_of_39_characters_drops_the_words", lorvane("-h", "a" * 35 + ".zip"),
         fixtures={"a" * 35 + ".zip": Archive(members=[member()])},
         stdout=text("Archive:  %s   %d   1" % ("a" * 35 + ".zip", size_of(Archive(members=[member()])))),
         status=0),
    Case("lorvane_verbose_reports_end_record_members_and_comments_in_full", lorvane("-v", "two.zip"),
         fixtures=FIX_TWO, stdout=TWO_VERBOSE, status=0),
    Case("lorvane_verbose_end_record_of_a_multi_part_archive", lorvane("-v", "x.zip"),
         fixtures=one(member(), end={"this_disk": 1, "directory_disk": 1, "entries_this_disk": 1}),
         stdout=containing("  This zipfile constitutes disk 1 of a multi-part archive.  The central\n"
                           "  directory starts on disk 1; 1 of its entries is contained within\n"
                           "  this zipfile, out of a total of 1 entry.  The entire central\n"
                           "  directory is 51 (00000033h) bytes long, and its offset in bytes from\n"
                           "  the beginning of the zipfile in which it begins is 35 (00000023h).\n",
                           "  There is no zipfile comment.",
                           "Central directory entry #0:"), status=0),
    Case("lorvane_verbose_end_record_of_a_multi_part_archive_counts_in_plural", lorvane("-v", "x.zip"),
         fixtures={"x.zip": Archive(members=[member("a"), member("b")],
                                    end={"this_disk": 1, "directory_disk": 1, "entries_this_disk": 2})},
         stdout=containing("  This zipfile constitutes disk 1 of a multi-part archive.  The central\n"
                           "  directory starts on disk 1; 2 of its entries are contained within\n"
                           "  this zipfile, out of a total of 2 entries.  The entire central\n"
                           "  directory is 94 (0000005Eh) bytes long, and its offset in bytes from\n"
                           "  the beginning of the zipfile in which it begins is 62 (0000003Eh).\n"),
         status=0),
    Case("lorvane_verbose_end_record_of_one_entry_in_singular", lorvane("-v", "x.zip"),
         fixtures=one(member()),
         stdout=containing("  This zipfile constitutes the sole disk of a single-part archive; its\n"
                           "  central directory contains 1 entry.  The central directory is 51\n"
                           "  (00000033h) bytes long, and its (expected) offset in bytes from the\n"
                           "  beginning of the zipfile is 35 (00000023h).\n",
                           "  There is no zipfile comment."), status=0),
    Case("lorvane_verbose_cut_comment_is_framed_and_reported_truncated", lorvane("-v", "x.zip"),
         fixtures=CUT_COMMENT,
         stdout=containing("  The zipfile comment is 50 bytes long and contains the following text:\n\n"
                           "======================== zipfile comment begins ==========================\n"
                           "0123456789"
                           "========================= zipfile comment ends ===========================\n"
                           "\n"
                           "  The zipfile comment is truncated.\n"
                           "\f\nCentral directory entry #0:"), status=1),
    Case("lorvane_z_cut_comment_gives_a_caution", lorvane("-z", "x.zip"), fixtures=CUT_COMMENT,
         stdout="Archive:  x.zip   %d bytes   1 file\n0123456789%s\n"
                "1 file, 0 bytes uncompressed, 0 bytes compressed:  0.0%%\n"
                % (size_of(CUT_COMMENT["x.zip"]), A_TXT_LINE),
         stderr="\ncaution:  zipfile comment truncated\n", status=1),
]

DRIVER_CASES = [
    Case("lorvane_verbose_heads_every_entry_after_a_form_feed", lorvane("-v", "x.zip"),
         fixtures={"x.zip": Archive(members=[member("a"), member("b"), member("c")])},
         stdout=containing("\f", "Central directory entry #0:", "  a",
                           "\f", "Central directory entry #1:", "  b",
                           "\f", "Central directory entry #2:", "  c"), status=0),
    Case("lorvane_patterns_are_always_case_sensitive", lorvane("-t", "x.zip", "READ*"),
         fixtures=one(member("readme.txt")),
         stdout=text("0 files, 0 bytes uncompressed, 0 bytes compressed:  0.0%"),
         stderr="caution: filename not matched:  READ*\n", status=11),
    Case("lorvane_unmatched_pattern_is_cautioned_after_the_totals",
         lorvane("-2t", "two.zip", "b.*", "nothing"), fixtures=FIX_TWO,
         stdout=text("b.bin", "1 file, 5 bytes uncompressed, 5 bytes compressed:  0.0%"),
         stderr="caution: filename not matched:  nothing\n", status=0),
    Case("lorvane_exclusions_deselect_and_unmatched_ones_are_cautioned",
         lorvane("-1", "two.zip", "*", "-x", "*.bin", "zz"), fixtures=FIX_TWO,
         stdout=text("docs/readme.txt"), stderr="caution: excluded filename not matched:  zz\n", status=0),
    Case("lorvane_totals_show_tenths_of_a_percent", lorvane("-t", "x.zip"),
         fixtures={"x.zip": Archive(members=[Member("a", raw=bytes(200), **K1),
                                             Member("b", raw=bytes(227), **K1)])},
         stdout=text("2 files, 2000 bytes uncompressed, 427 bytes compressed:  78.7%"), status=0),
    Case("lorvane_totals_of_growth_are_negative_and_discount_encryption_headers", lorvane("-t", "x.zip"),
         fixtures=one(Member("a", raw=bytes(1057), flags=1, **K1)),
         stdout=text("1 file, 1000 bytes uncompressed, 1045 bytes compressed:  -4.5%"), status=0),
    Case("lorvane_volume_label_name_loses_the_dot_after_eight_characters", lorvane("-s", "x.zip", "*"),
         fixtures=one(member("DISK1234.567", external_attributes=0x08)),
         stdout=text("Vrw----     2.0 fat       0 b- stor 28-Aug-94 12:34 DISK1234567"), status=0),
    Case("lorvane_dot_in_a_unix_name_with_label_bit_is_kept", lorvane("-1", "x.zip"),
         fixtures=one(member("DISK1234.567", host_made_by=HOST_UNIX, external_attributes=0x08)),
         stdout=text("DISK1234.567"), status=0),
    Case("lorvane_control_characters_in_names_show_in_caret_form", lorvane("-1", "x.zip"),
         fixtures=one(member(b"a\x01b\tc")), stdout=text("a^Ab^Ic"), status=0),
    Case("lorvane_fewer_entries_than_recorded_is_a_severe_error", lorvane("x.zip"),
         fixtures={"x.zip": Archive(members=[member()], end={"entries_total": 2, "entries_this_disk": 2})},
         stdout=text("Archive:  x.zip   %d bytes   2 files" % size_of(Archive(members=[member()])),
                     A_TXT_LINE),
         stderr="error:  expected central file header signature not found (file #1).\n", status=3),
    Case("lorvane_entries_beyond_the_recorded_count_give_a_note", lorvane("-1", "x.zip"),
         fixtures={"x.zip": Archive(members=[member("a"), member("b")],
                                    end={"entries_total": 1, "entries_this_disk": 1})},
         stdout=text("a"), stderr=MISSING_END_NOTE, status=1),
    Case("lorvane_walks_65535_entries", lorvane("-t", "x.zip"), fixtures={"x.zip": names(65535)},
         stdout=text("65535 files, 0 bytes uncompressed, 0 bytes compressed:  0.0%"), status=0),
    Case("lorvane_lists_python_zipfile_archives_cleanly", lorvane("-v", "py.zip"), fixtures=PYTHON_ZIP,
         stdout=containing("  dir/", "  Unix file attributes (040755 octal):              drwxr-xr-x",
                           "  MS-DOS file attributes (10 hex):                  dir ",
                           "  dir/text.txt",
                           "  file last modified on:                            2001 Feb 3 04:05:06",
                           "a file comment", "  stored.bin",
                           "  Unix file attributes (100755 octal):              -rwxr-xr-x"), status=0),
    Case("lorvane_medium_layout_of_python_zipfile_archive", lorvane("-m", "py.zip"), fixtures=PYTHON_ZIP,
         stdout=Regex(r"Archive:  py\.zip   \d+ bytes   3 files\n"
                      r"drwxr-xr-x  2\.0 unx       0 b-  0% stor  3-Feb-01 04:05 dir/\n"
                      r"-rw-r--r--  2\.0 unx    2600 b- 9\d% defN  3-Feb-01 04:05 dir/text\.txt\n"
                      r"-rwxr-xr-x  2\.0 unx     256 b-  0% stor  3-Feb-01 04:05 stored\.bin\n"
                      r"3 files, 2856 bytes uncompressed, \d+ bytes compressed:  \d+\.\d%\n"), status=0),
]


def long_case(name, fields, *blocks, options=()):
    """A verbose report of one member holding the given lines."""
    return Case("lorvane_verbose_" + name, lorvane("-v", *options, "x.zip"), fixtures=one(member(**fields)),
                stdout=containing(*blocks), status=0)


LONG_CASES = [
    long_case("unix_mode_directory_with_sticky_bit",
              dict(host_made_by=HOST_UNIX, external_attributes=0o41777 << 16),
              "  Unix file attributes (041777 octal):              drwxrwxrwt"),
    long_case("unix_set_id_bits",
              dict(host_made_by=HOST_UNIX, external_attributes=0o106755 << 16),
              "  Unix file attributes (106755 octal):              -rwsr-sr-x"),
    long_case("unix_set_id_bits_without_execute",
              dict(host_made_by=HOST_UNIX, external_attributes=0o107644 << 16),
              "  Unix file attributes (107644 octal):              -rwSr-lr-T"),
    long_case("fat_attributes",
              dict(external_attributes=0x21),
              "  non-MSDOS external file attributes:               000000 hex",
              "  MS-DOS file attributes (21 hex):                  rdo arc"),
    long_case("fat_read_only_alone",
              dict(external_attributes=0x00ABCD01),
              "  non-MSDOS external file attributes:               00ABCD hex",
              "  MS-DOS file attributes (01 hex):                  read-only"),
    long_case("all_ms_dos_attribute_words",
              dict(host_made_by=HOST_UNIX, external_attributes=0x3E),
              "  Unix file attributes (000000 octal):              ?---------",
              "  MS-DOS file attributes (3E hex):                  hid sys lab dir arc"),
    long_case("vms_protection_repeats_the_owner_as_system",
              dict(host_made_by=HOST_VMS, external_attributes=0o755 << 16),
              "  VMS file attributes (000755 octal):               (RWED,RWED,RE,RE)"),
    long_case("amiga_protection",
              dict(host_made_by=HOST_AMIGA, external_attributes=((1 << 10) | 0x9F) << 16),
              "  Amiga file attributes (002237 octal):             -h--arwed"),
    long_case("unknown_hosts_and_method",
              dict(host_made_by=30, host_needed=20, method=97, raw=b""),
              "  host operating system (created on):               unknown (30)",
              "  minimum operating system compatibility required:  unknown (20)",
              "  compression method:                               unknown (97)",
              "  Unix file attributes (000000 octal):              ?---------"),
    long_case("implode_options",
              dict(method=6, raw=b"", flags=0x02),
              "  compression method:                               imploded\n"
              "  size of sliding dictionary (implosion):           8K\n"
              "  number of Shannon-Fano trees (implosion):         2\n"
              "  file security status:                             not encrypted"),
    long_case("deflate_superfast_encrypted_with_descriptor",
              dict(method=8, raw=b"", flags=0x07, descriptor=True),
              "  compression sub-type (deflation):                 superfast\n"
              "  file security status:                             encrypted\n"
              "  extended local header:                            yes"),
    long_case("invalid_month_shows_its_number",
              dict(mod_date=dos_date(1994, 13, 28)),
              "  file last modified on:                            1994 013 28 12:34:56"),
    long_case("extra_block_of_another_owner_shows_its_first_16_bytes",
              dict(extra=extra_block(0x4D49, bytes(range(20)))),
              "  The central-directory extra field has ID 0x4d49 (Quennet VMS) and has 20\n"
              "  data bytes.  The first 16 are:\n"
              "      00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f\n"
              "\n"
              "  There is no file comment."),
    long_case("os2_block_announces_its_extended_attribute_size",
              dict(extra=zipwriter.os2_ea_block(bytes(10), uncompressed_size=2048)),
              "  The central-directory extra field has ID 0x0009 (OS/2) and has 20\n"
              "  data bytes.  The local extra field has 2048 bytes of OS/2 extended\n"
              "  attributes (may not match OS/2 \"dir\" amount due to storage method).\n"),
    long_case("only_the_first_extra_block_is_described",
              dict(extra=extra_block(0x000C, b"\xaa") + extra_block(0x0009, bytes(8))),
              "  The central-directory extra field has ID 0x000c (PKWARE VMS) and has 1\n"
              "  data bytes:\n"
              "      aa\n"
              "\n"),
    # Shapes the block header cannot describe show what the field holds.
    long_case("extra_field_shorter_than_a_block_header",
              dict(extra=b"\x09\x00\x07"),
              "  length of extra field:                            3 bytes",
              "  The central-directory extra field has only 3 bytes, too few for a block\n"
              "  header:\n"
              "      09 00 07\n"
              "\n"
              "  There is no file comment."),
    long_case("extra_block_claiming_more_than_the_field_holds",
              dict(extra=extra_block(0x0007, b"\x01\x02", data_size=20)),
              "  The central-directory extra field has ID 0x0007 (PKWARE AV) and has 20\n"
              "  data bytes.  The first 2 are:\n"
              "      01 02\n"
              "\n"),
    long_case("os2_block_too_short_for_its_size_is_dumped",
              dict(extra=extra_block(0x0009, b"\x00\x08")),
              "  The central-directory extra field has ID 0x0009 (OS/2) and has 2\n"
              "  data bytes:\n"
              "      00 08\n"
              "\n"),
    long_case("file_comment_is_framed",
              dict(comment=b"note\r\nwith \x1b escape"),
              "------------------------- file comment begins ----------------------------\n"
              "note\n"
              "with ^[ escape\n"
              "-------------------------- file comment ends -----------------------------\n"),
    # The first member claims 0x7FFFFFF0 compressed bytes, so the second
    # should start at 0x8000000F; it starts at 32, that is 2147483631 bytes
    # earlier.  Offsets and the gap are 32-bit numbers.
    Case("lorvane_verbose_gap_is_counted_modulo_2_to_the_32", lorvane("-v", "x.zip"),
         fixtures={"x.zip": Archive(members=[member("a", data=b"x", central={"compressed_size": 0x7FFFFFF0}),
                                             member("b", data=b"y")])},
         stdout=containing("---------------------------\n\n  a\n",
                           "---------------------------\n\n"
                           "  There are an extra -2147483631 bytes preceding this file.\n\n"
                           "  b\n",
                           "  offset of local header from start of archive:     32 (00000020h) bytes"),
         status=0),
    Case("lorvane_verbose_first_member_at_offset_4_has_no_gap", lorvane("-v", "x.zip"),
         fixtures={"x.zip": Archive(members=[member("a"), member("b")], prefix=b"PK00",
                                    prefix_in_offsets=True)},
         stdout=containing("---------------------------\n\n  a\n",
                           "  offset of local header from start of archive:     4 (00000004h) bytes",
                           "---------------------------\n\n  b\n"), status=0),
    Case("lorvane_verbose_reports_bytes_between_members", lorvane("-v", "x.zip"),
         fixtures={"x.zip": Archive(members=[member("a", data=b"xyz", after_data=bytes(10)), member("b")],
                                    prefix=bytes(8), prefix_in_offsets=True)},
         stdout=containing("---------------------------\n\n"
                           "  There are an extra 8 bytes preceding this file.\n\n"
                           "  a\n",
                           "---------------------------\n\n"
                           "  There are an extra 10 bytes preceding this file.\n\n"
                           "  b\n"), status=0),
]


# Every slot of the name tables of the verbose report, each member showing
# one: hosts 0 to 13 and two beyond (the made-by and the needed host), the
# methods 0 to 9, the later ones that have names and two beyond, deflate's four sub-types, the owners of the
# extra-field blocks, the Unix file types.
HOST_NAMES = ["MS-DOS, OS/2 or NT FAT", "Amiga", "VAX VMS", "Unix", "VM/CMS", "Atari ST",
              "OS/2 or NT HPFS", "Macintosh", "Z-System", "CP/M", "TOPS-20", "NT NTFS",
              "QDOS (maybe)", "Acorn RISCOS", "unknown (14)", "unknown (255)"]
METHOD_NAMES = ["none (stored)", "shrunk", "reduced (factor 1)", "reduced (factor 2)",
                "reduced (factor 3)", "reduced (factor 4)", "imploded", "tokenized", "deflated",
                "deflated (Deflate64)", "bzip2", "LZMA", "Zstandard", "Zstandard", "XZ", "unknown (97)",
                "unknown (65535)"]
DEFLATE_SUBTYPES = ["normal", "maximum", "fast", "superfast"]
EXTRA_OWNERS = [(0x0007, "PKWARE AV"), (0x000C, "PKWARE VMS"), (0x4341, "Acorn SparkFS"),
                (0x4D49, "Quennet VMS"), (0x756E, "ASi Unix"), (0x0008, "unknown")]
UNIX_TYPES = [(0o010644, "prw-r--r--"), (0o020644, "crw-r--r--"), (0o060644, "brw-r--r--"),
              (0o140644, "srw-r--r--"), (0o160644, "?rw-r--r--")]


def long_table_case(name, members, *blocks):
    return Case("lorvane_verbose_" + name, lorvane("-v", "x.zip"),
                fixtures={"x.zip": Archive(members=members)}, stdout=containing(*blocks), status=0)


LONG_CASES += [
    long_table_case("every_host_name",
                    [member("h%02d" % h, host_made_by=h, host_needed=h) for h in list(range(15)) + [255]],
                    *["  host operating system (created on):               %s\n"
                      "  version of encoding software:                     2.0\n"
                      "  minimum operating system compatibility required:  %s" % (n, n)
                      for n in HOST_NAMES]),
    long_table_case("every_method_name",
                    [member("m%d" % m, method=m, raw=b"") for m in list(range(10)) + [12, 14, 20, 93, 95, 97, 65535]],
                    *["  compression method:                               " + n for n in METHOD_NAMES]),
    long_table_case("every_deflate_sub_type",
                    [member("d%d" % f, method=8, raw=b"", flags=f << 1) for f in range(4)],
                    *["  compression sub-type (deflation):                 " + n for n in DEFLATE_SUBTYPES]),
    long_table_case("every_extra_block_owner",
                    [member("e%d" % i, extra=extra_block(block_id, b"\x5a")) for i, (block_id, _) in
                     enumerate(EXTRA_OWNERS)],
                    *["  The central-directory extra field has ID 0x%04x (%s) and has 1\n"
                      "  data bytes:\n"
                      "      5a" % (block_id, owner) for block_id, owner in EXTRA_OWNERS]),
    long_table_case("every_unix_file_type",
                    [member("u%d" % i, host_made_by=HOST_UNIX, external_attributes=mode << 16)
                     for i, (mode, _) in enumerate(UNIX_TYPES)],
                    *["  Unix file attributes (%06o octal):              %s" % (mode, text)
                      for mode, text in UNIX_TYPES]),
]


def line_case(name, fields, line, options=("-s",), member_name="a.txt"):
    """One member listed in a one-line layout; the line is compared whole."""
    return Case("lorvane_line_" + name, lorvane(*options, "x.zip", "*"),
                fixtures=one(member(member_name, **fields)), stdout=text(line), status=0)


README_FIELDS = dict(data=bytes(1234), method=8, raw=bytes(531), host_made_by=HOST_UNIX,
                     external_attributes=0o100644 << 16, internal_attributes=1,
                     extra=extra_block(0x5455, b"\x01"), mod_time=dos_time(13, 5, 42))

LINE_CASES = [
    line_case("short_example", README_FIELDS, README_LINE, member_name="docs/readme.txt"),
    line_case("medium_example", README_FIELDS,
              "-rw-r--r--  2.0 unx    1234 tx 57% defN 28-Aug-94 13:05 docs/readme.txt",
              options=("-m",), member_name="docs/readme.txt"),
    line_case("long_example", README_FIELDS,
              "-rw-r--r--  2.0 unx    1234 tx     531 defN 28-Aug-94 13:05 docs/readme.txt",
              options=("-l",), member_name="docs/readme.txt"),
    line_case("decimal_time", README_FIELDS,
              "-rw-r--r--  2.0 unx    1234 tx defN 940828.130542 docs/readme.txt",
              options=("-T",), member_name="docs/readme.txt"),
    line_case("fat_executable_extension_is_case_blind", dict(external_attributes=0x20),
              "-rwxa--     2.0 fat       0 b- stor 28-Aug-94 12:34 setup.EXE", member_name="setup.EXE"),
    line_case("fat_read_only", dict(external_attributes=0x01),
              "-r-----     2.0 fat       0 b- stor 28-Aug-94 12:34 readme.doc", member_name="readme.doc"),
    line_case("fat_directory", dict(external_attributes=0x10),
              "drwx---     2.0 fat       0 b- stor 28-Aug-94 12:34 sub/", member_name="sub/"),
    line_case("hpfs_hidden_system_command", dict(host_made_by=HOST_HPFS, external_attributes=0x27),
              "-r-xahs     2.0 hpf       0 b- stor 28-Aug-94 12:34 run.cmd", member_name="run.cmd"),
    line_case("acorn_uses_the_dos_column", dict(host_made_by=13, external_attributes=0x00),
              "-rw----     2.0 aco       0 b- stor 28-Aug-94 12:34 a.txt"),
    line_case("vms_version_follows_the_letters", dict(host_made_by=HOST_VMS, external_attributes=0o755 << 16),
              "RWED,RE,RE  2.0 vms       0 b- stor 28-Aug-94 12:34 a.txt"),
    line_case("vms_letters_ending_at_11_keep_the_version",
              dict(host_made_by=HOST_VMS, external_attributes=0o771 << 16),
              "RWED,RWED,E 2.0 vms       0 b- stor 28-Aug-94 12:34 a.txt"),
    line_case("vms_letters_reaching_12_leave_no_version",
              dict(host_made_by=HOST_VMS, external_attributes=0o775 << 16),
              "RWED,RWED,RE    vms       0 b- stor 28-Aug-94 12:34 a.txt"),
    line_case("vms_all_groups_fill_the_column", dict(host_made_by=HOST_VMS, external_attributes=0o777 << 16),
              "RWED,RWED,RWED  vms       0 b- stor 28-Aug-94 12:34 a.txt"),
    line_case("amiga", dict(host_made_by=HOST_AMIGA, external_attributes=((2 << 10) | 0x9F) << 16),
              "dh--arwed   2.0 ami       0 b- stor 28-Aug-94 12:34 a.txt"),
    line_case("amiga_unknown_type", dict(host_made_by=HOST_AMIGA, external_attributes=(3 << 10) << 16),
              "?--------   2.0 ami       0 b- stor 28-Aug-94 12:34 a.txt"),
    line_case("unix_group_set_id_without_execute_shows_S",
              dict(host_made_by=HOST_UNIX, external_attributes=0o102644 << 16),
              "-rw-r-Sr--  2.0 unx       0 b- stor 28-Aug-94 12:34 a.txt"),
    line_case("unknown_host_and_method", dict(host_made_by=20, method=97, raw=b""),
              "?---------  2.0 ???       0 b- u097 28-Aug-94 12:34 a.txt"),
    line_case("macintosh_takes_the_unix_column", dict(host_made_by=7, external_attributes=0o120777 << 16),
              "lrwxrwxrwx  2.0 mac       0 b- stor 28-Aug-94 12:34 a.txt"),
    line_case("four_character_version", dict(version_made_by=100),
              "-rw-a--     10.0 fat       0 b- stor 28-Aug-94 12:34 a.txt"),
    line_case("encrypted_binary_with_extra_field", dict(flags=1, extra=extra_block(1, b"")),
              "-rw-a--     2.0 fat       0 Bx stor 28-Aug-94 12:34 a.txt"),
    line_case("text_with_data_descriptor", dict(internal_attributes=1, descriptor=True),
              "-rw-a--     2.0 fat       0 tl stor 28-Aug-94 12:34 a.txt"),
    line_case("encrypted_text_with_descriptor_and_extra",
              dict(flags=1, internal_attributes=1, descriptor=True, extra=extra_block(1, b"")),
              "-rw-a--     2.0 fat       0 TX stor 28-Aug-94 12:34 a.txt"),
    line_case("medium_growth_rounds_toward_zero", dict(raw=bytes(1046), **K1),
              "-rw-a--     2.0 fat    1000 b- -4% defN 28-Aug-94 12:34 a.txt", options=("-m",)),
    line_case("medium_ratio_discounts_the_encryption_header", dict(raw=bytes(439), flags=1, **K1),
              "-rw-a--     2.0 fat    1000 B- 57% defN 28-Aug-94 12:34 a.txt", options=("-m",)),
    line_case("long_shows_the_stored_compressed_size", dict(raw=bytes(439), flags=1, **K1),
              "-rw-a--     2.0 fat    1000 B-     439 defN 28-Aug-94 12:34 a.txt", options=("-l",)),
    line_case("implode_codes", dict(method=6, raw=b"", flags=0x06),
              "-rw-a--     2.0 fat       0 b- i8:3 28-Aug-94 12:34 a.txt"),
    line_case("implode_default_code", dict(method=6, raw=b""),
              "-rw-a--     2.0 fat       0 b- i4:2 28-Aug-94 12:34 a.txt"),
    line_case("deflate_maximum", dict(method=8, raw=b"", flags=0x02),
              "-rw-a--     2.0 fat       0 b- defX 28-Aug-94 12:34 a.txt"),
    line_case("deflate_superfast", dict(method=8, raw=b"", flags=0x06),
              "-rw-a--     2.0 fat       0 b- defS 28-Aug-94 12:34 a.txt"),
    line_case("reduce_code", dict(method=4, raw=b""),
              "-rw-a--     2.0 fat       0 b- re:3 28-Aug-94 12:34 a.txt"),
    line_case("token_code", dict(method=7, raw=b""),
              "-rw-a--     2.0 fat       0 b- tokn 28-Aug-94 12:34 a.txt"),
    line_case("month_13", dict(mod_date=dos_date(1994, 13, 28)),
              "-rw-a--     2.0 fat       0 b- stor 28-013-94 12:34 a.txt"),
    line_case("month_0", dict(mod_date=dos_date(2000, 0, 1)),
              "-rw-a--     2.0 fat       0 b- stor  1-000-00 12:34 a.txt"),
    line_case("month_13_decimal", dict(mod_date=dos_date(1994, 13, 28)),
              "-rw-a--     2.0 fat       0 b- stor 940028.123456 a.txt", options=("-T",)),
]


# Every host code of the one-line layouts, each host with no attribute bits
# set: the MS-DOS column for FAT, Atari, HPFS, NTFS and Acorn, the Amiga
# and VMS columns of their own, the Unix column for all others.
HOST_LINES = [
    "-rw----     2.0 fat", "?--------   2.0 ami", ",,          2.0 vms", "?---------  2.0 unx",
    "?---------  2.0 cms", "-rw----     2.0 atr", "-rw----     2.0 hpf", "?---------  2.0 mac",
    "?---------  2.0 zzz", "?---------  2.0 cpm", "?---------  2.0 t20", "-rw----     2.0 ntf",
    "?---------  2.0 qds", "-rw----     2.0 aco", "?---------  2.0 ???", "?---------  2.0 ???",
]
HOST_NUMBERS = list(range(15)) + [255]

# Every method code, each member in another month, so that every month name
# shows too.
METHOD_LINES = [
    (dict(method=0), "stor"), (dict(method=1), "shrk"), (dict(method=2), "re:1"),
    (dict(method=3), "re:2"), (dict(method=4), "re:3"), (dict(method=5), "re:4"),
    (dict(method=6, flags=0x02), "i8:2"), (dict(method=6, flags=0x04), "i4:3"),
    (dict(method=7), "tokn"), (dict(method=8, flags=0x04), "defF"), (dict(method=9), "df64"),
    (dict(method=12), "bzp2"), (dict(method=14), "lzma"), (dict(method=20), "zstd"), (dict(method=93), "zstd"),
    (dict(method=95), "xz  "), (dict(method=97), "u097"), (dict(method=65535), "u65535"),
]
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]

LINE_CASES += [
    Case("lorvane_line_every_host_code", lorvane("-s", "x.zip", "*"),
         fixtures={"x.zip": Archive(members=[member("h%02d" % h, host_made_by=h, external_attributes=0)
                                             for h in HOST_NUMBERS])},
         stdout=text(*["%s       0 b- stor 28-Aug-94 12:34 h%02d" % (column, h)
                       for column, h in zip(HOST_LINES, HOST_NUMBERS)]), status=0),
    Case("lorvane_line_every_method_code_and_month", lorvane("-s", "x.zip", "*"),
         fixtures={"x.zip": Archive(members=[member("m%02d" % i, raw=b"", mod_date=dos_date(1994, i % 12 + 1, 28),
                                                    **fields)
                                             for i, (fields, _) in enumerate(METHOD_LINES)])},
         stdout=text(*["-rw-a--     2.0 fat       0 b- %s 28-%s-94 12:34 m%02d" % (code, MONTHS[i % 12], i)
                       for i, (_, code) in enumerate(METHOD_LINES)]), status=0),
]

CASES = OPTION_CASES + HEADER_CASES + DRIVER_CASES + LONG_CASES + LINE_CASES
