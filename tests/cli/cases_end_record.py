"""Finding the end-of-central-directory record, checking it against the
file (bytes in front, bytes missing, a zero directory offset, a directory
length that is wrong, several disks, an empty archive) and showing the
archive comment."""

from run_cli import (Case, Executable, fmt, archive_line, tested_ok, all_ok, some_error,
                     sample_archive, sample_tested, no_directory_after_retry, BINARY_ADVICE,
                     END_NOT_FOUND, A_TXT, B_TXT)
import zipwriter
from zipwriter import Archive, Delta, Member

GARBAGE = bytes((i * 7 + 3) % 251 for i in range(5000))
ANYWAY = b"  (attempting to process anyway)\n"


def extra_bytes(archive, count):
    return fmt(b"warning [%s]:  extra %ld bytes at beginning or within zipfile\n" + ANYWAY,
               archive, count)


def missing_bytes(archive, count):
    return fmt(b"error [%s]:  missing %ld bytes in zipfile\n" + ANYWAY, archive, count)


def reported_length(archive, count):
    return fmt("error [%s]:  reported length of central directory is\n"
               "  %d bytes too long (Atari STZip zipfile?  Orvendahl ZIPSPLIT 1.1\n"
               "  zipfile?).  Compensating...\n", archive, count)


def seek_before_start(archive):
    return fmt("error [%s]:  attempt to seek before beginning of zipfile\n%s", archive,
               BINARY_ADVICE)


def archive_with_end_at(position, comment=b""):
    """One stored member padded so that the end record starts at `position`."""
    name = "a.txt"
    overhead = 30 + len(name) + 46 + len(name)
    archive = Archive([Member(name, b"z" * (position - overhead))], comment=comment)
    assert zipwriter.build_layout(archive)[1].end_offset == position
    return archive


def tested_a(archive="a.zip", comment=None):
    shown = b"" if comment is None else comment + b"\n"
    return archive_line(archive) + shown + tested_ok("a.txt") + all_ok(archive)


# A comment with line ends to drop and escape characters to make visible.
COMMENT = b"Comment line 1\r\nline 2 \x1b[1mbold\x1b[0m\r\n"
COMMENT_SHOWN = b"Comment line 1\nline 2 ^[[1mbold^[[0m\n"


def shown(text):
    return text.replace(b"\r", b"").replace(b"\x1b", b"^[")


# The longest comment, shown in two chunks of 65408 and 127 bytes; a NUL in
# the first chunk ends that chunk's text.
LONG_COMMENT = bytearray((b"comment \x1b text\r\n" * 4000)[:65535])
LONG_COMMENT[100] = 0
LONG_COMMENT = bytes(LONG_COMMENT)
LONG_COMMENT_SHOWN = shown(LONG_COMMENT[:100]) + shown(LONG_COMMENT[65408:]) + b"\n"

_, SAMPLE_LAYOUT = zipwriter.build_layout(sample_archive())

# A later end record inside the comment of the real one wins: it describes an
# empty archive.
_FAKE_END = zipwriter.END_SIGNATURE + bytes(18)
FAKE_END_POSITION = SAMPLE_LAYOUT.end_offset + 22

CASES = [
    # ---- the search
    Case("empty_archive_is_only_an_end_record", ["dexar", "-t", "e.zip"], fixtures={"e.zip": Archive([])},
         stdout=archive_line("e.zip"), stderr=b"warning [e.zip]:  zipfile is empty\n", status=1),
    Case("empty_archive_listing", ["dexar", "-l", "e.zip"], fixtures={"e.zip": Archive([])},
         stdout=archive_line("e.zip"), stderr=b"warning [e.zip]:  zipfile is empty\n", status=1),
    Case("file_shorter_than_end_record", ["dexar", "-t", "s.zip"],
         fixtures={"s.zip": zipwriter.END_SIGNATURE + bytes(17)}, stdout=archive_line("s.zip"),
         stderr=END_NOT_FOUND + no_directory_after_retry("dexar", "s.zip"), status=9),
    Case("empty_file", ["dexar", "-t", "s.zip"], fixtures={"s.zip": b""}, stdout=archive_line("s.zip"),
         stderr=END_NOT_FOUND + no_directory_after_retry("dexar", "s.zip"), status=9),
    Case("quiet_names_archive_before_end_record_text", ["dexar", "-tq", "g.zip"],
         fixtures={"g.zip": GARBAGE},
         stderr=b"[g.zip]\n" + END_NOT_FOUND + no_directory_after_retry("dexar", "g.zip"), status=9),
    Case("executable_without_archive_gets_note", ["dexar", "-t", "x.exe"],
         fixtures={"x.exe": Executable(GARBAGE)}, stdout=archive_line("x.exe"),
         stderr=END_NOT_FOUND + b"note:  x.exe may be a plain executable, not an archive\n"
                + no_directory_after_retry("dexar", "x.exe"), status=9),
    *[Case("end_record_straddling_block_boundary_at_%d" % position, ["dexar", "-t", "a.zip"],
           fixtures={"a.zip": archive_with_end_at(position)}, stdout=tested_a(), status=0)
      for position in (2045, 2046, 2047, 4095)],
    # A tail of 18 bytes or less is not read on its own; the record straddles
    # the two blocks before it.
    Case("end_record_straddling_before_short_tail", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": archive_with_end_at(6143, comment=b"c" * 2045)},
         stdout=tested_a(comment=b"c" * 2045), status=0),
    Case("junk_after_archive_within_search_is_ignored", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": sample_archive(suffix=b"\0" * 1000)}, stdout=sample_tested(), status=0),
    Case("end_record_beyond_search_length_is_not_found", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": sample_archive(suffix=b"\0" * 70000)}, stdout=archive_line("a.zip"),
         stderr=END_NOT_FOUND + no_directory_after_retry("dexar", "a.zip"), status=9),
    Case("end_record_nearest_the_end_wins", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": sample_archive(comment=_FAKE_END + b"tail")}, stdout=archive_line("a.zip"),
         stderr=extra_bytes("a.zip", FAKE_END_POSITION) + b"warning [a.zip]:  zipfile is empty\n", status=1),

    # ---- checking the record against the file
    Case("stub_in_front_is_corrected", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": sample_archive(prefix=b"MZ" + bytes(14998))}, stdout=sample_tested(),
         stderr=extra_bytes("a.zip", 15000), status=1),
    Case("stub_in_front_print_members", ["dexar", "-p", "a.zip"],
         fixtures={"a.zip": sample_archive(prefix=b"MZ" + bytes(14998))},
         stdout=A_TXT + sample_archive().members[1].data, stderr=extra_bytes("a.zip", 15000), status=1),
    Case("zero_directory_offset_behind_stub", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": sample_archive(prefix=b"#!stub\n" * 100, prefix_in_offsets=True,
                                           end={"directory_offset": 0})},
         stdout=sample_tested(), stderr=b"error [a.zip]:  NULL central directory offset\n" + ANYWAY,
         status=2),
    Case("missing_bytes_recompensate_first_member", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": sample_archive(end={"directory_offset": Delta(100)})},
         stdout=archive_line("a.zip") + tested_ok("a.txt") + tested_ok("b.txt") + some_error("a.zip"),
         stderr=missing_bytes("a.zip", 100) + seek_before_start("a.zip")
                + b"  (attempting to re-compensate)\n", status=2),
    # Local offsets that count the stub while the directory offset does not:
    # the first member is found only without the correction, which then
    # stays off for the rest of the archive.
    Case("first_member_found_only_without_correction", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": Archive([Member("a.txt", b"a" * 5000), Member("b.txt", B_TXT, method=8)],
                                    prefix=b"\0" * 1000, prefix_in_offsets=True,
                                    end={"directory_offset": Delta(-1000)})},
         stdout=archive_line("a.zip") + tested_ok("a.txt") + tested_ok("b.txt") + some_error("a.zip"),
         stderr=extra_bytes("a.zip", 1000)
                + fmt("file #%d:  bad zipfile offset (%s):  %ld\n", 0, "local header sig", 2000)
                + b"  (attempting to re-compensate)\n", status=2),
    Case("directory_length_too_long", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": sample_archive(end={"directory_size": Delta(100)})}, stdout=sample_tested(),
         stderr=missing_bytes("a.zip", 100) + reported_length("a.zip", 100), status=2),
    Case("directory_length_too_short", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": sample_archive(end={"directory_size": Delta(-10)})}, stdout=sample_tested(),
         stderr=extra_bytes("a.zip", 10) + reported_length("a.zip", -10), status=2),
    Case("start_of_directory_not_found", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": sample_archive(end={"directory_offset": Delta(-10),
                                                "directory_size": Delta(10)})},
         stdout=archive_line("a.zip"),
         stderr=b"error [a.zip]:  start of central directory not found;\n  zipfile corrupt.\n"
                + BINARY_ADVICE, status=3),
    Case("last_disk_of_multi_part_archive_is_processed", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": sample_archive(end={"this_disk": 1, "directory_disk": 1})},
         stdout=sample_tested(),
         stderr=b"warning [a.zip]:  zipfile claims to be last disk of a multi-part archive;\n"
                b"  attempting to process anyway, assuming all parts have been concatenated\n"
                b"  together in order.  Expect \"errors\" and warnings...true multi-part support\n"
                b"  doesn't exist yet (coming soon).\n", status=1),

    # ---- the archive comment
    Case("comment_shown_before_members", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": sample_archive(comment=COMMENT)},
         stdout=archive_line("a.zip") + COMMENT_SHOWN + b"\n" + sample_tested()[len(archive_line("a.zip")):],
         status=0),
    Case("comment_hidden_when_quiet", ["dexar", "-tq", "a.zip"],
         fixtures={"a.zip": sample_archive(comment=COMMENT)}, stdout=all_ok("a.zip"), status=0),
    Case("comment_hidden_by_negated_z", ["dexar", "--z", "-t", "a.zip"],
         fixtures={"a.zip": sample_archive(comment=COMMENT)}, stdout=sample_tested(), status=0),
    Case("z_shows_only_the_comment", ["dexar", "-z", "a.zip"],
         fixtures={"a.zip": sample_archive(comment=COMMENT)},
         stdout=archive_line("a.zip") + COMMENT_SHOWN + b"\n", status=0),
    Case("z_shows_the_comment_even_when_quiet", ["dexar", "-zq", "a.zip"],
         fixtures={"a.zip": sample_archive(comment=COMMENT)}, stdout=COMMENT_SHOWN + b"\n", status=0),
    Case("z_without_comment_shows_nothing_more", ["dexar", "-z", "a.zip"],
         fixtures={"a.zip": sample_archive()}, stdout=archive_line("a.zip"), status=0),
    Case("z_on_empty_archive_with_comment", ["dexar", "-z", "e.zip"],
         fixtures={"e.zip": Archive([], comment=b"only a comment")},
         stdout=archive_line("e.zip") + b"only a comment\n", status=0),
    Case("longest_comment_in_two_chunks", ["dexar", "-zq", "a.zip"],
         fixtures={"a.zip": sample_archive(comment=LONG_COMMENT)}, stdout=LONG_COMMENT_SHOWN, status=0),
    Case("comment_running_past_end_of_file", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": sample_archive(end={"comment_length": 100})}, stdout=sample_tested(),
         stderr=b"\ncaution:  zipfile comment truncated\n", status=1),
    Case("comment_running_past_end_of_file_with_z", ["dexar", "-z", "a.zip"],
         fixtures={"a.zip": sample_archive(end={"comment_length": 100})}, stdout=archive_line("a.zip"),
         stderr=b"\ncaution:  zipfile comment truncated\n", status=1),
]
