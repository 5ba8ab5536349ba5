"""Bad input: archives cut short, garbage, wrong signatures, counts and
offsets that point past the data, fields that run past the end of the file.
Each must end with the program's own messages and status -- no crash, no
hang (the runner's timeout), nothing written."""

import struct

from run_cli import (Case, Regex, NO_SANITIZER_REPORT, RESULT_CODES, fmt, archive_line,
                     tested_ok, some_error, sample_archive, no_directory_after_retry,
                     BINARY_ADVICE, END_NOT_FOUND, MISSING_END_NOTE, A_TXT, B_TXT)
from cases_listing import SHORT_HEADER, short_line, short_totals
import zipwriter
from zipwriter import Archive, Delta, Member

SAMPLE_BYTES, SAMPLE_LAYOUT = zipwriter.build_layout(sample_archive())

# Places to cut the sample archive, each leaving no complete end record.
CUTS = {
    "nothing_left": 0,
    "in_signature": 3,
    "in_first_local_header": 20,
    "in_first_member_data": SAMPLE_LAYOUT.data_offsets[0] + 5,
    "in_deflated_data": SAMPLE_LAYOUT.data_offsets[1] + 100,
    "at_central_directory": SAMPLE_LAYOUT.central_offset,
    "in_central_directory": SAMPLE_LAYOUT.central_offsets[1] + 10,
    "at_end_record": SAMPLE_LAYOUT.end_offset,
    "in_end_record": SAMPLE_LAYOUT.end_offset + 21,
}

GARBAGE = bytes((i * 7 + 3) % 251 for i in range(5000))

# Garbage ending in an end record that claims 5 entries in 50 bytes at 10.
FAKE_END = b"\xaa" * 100 + zipwriter.END_SIGNATURE + bytes.fromhex("0000 0000 0500 0500") \
    + (50).to_bytes(4, "little") + (10).to_bytes(4, "little") + b"\0\0"

SEEK_BEFORE = fmt("error [%s]:  attempt to seek before beginning of zipfile\n%s", "a.zip",
                  BINARY_ADVICE)
RECOMPENSATE = b"  (attempting to re-compensate)\n"


def bad_offset(number, what, offset):
    return fmt("file #%d:  bad zipfile offset (%s):  %ld\n", number, what, offset)


def wrong_central_signature(number):
    return (fmt("error:  expected central file header signature not found (file #%u).\n", number)
            + BINARY_ADVICE)


def members_with(**changes):
    """The sample members with header overrides for the first (a.txt)."""
    a, b = sample_archive().members
    for key, value in changes.items():
        setattr(a, key, value)
    return [a, b]


# The first 10 bytes of the archive are missing: the directory is found
# 10 bytes early, the first member's header neither with nor without the
# correction, and the pass gives up.
FRONT_CUT = SAMPLE_BYTES[10:]

# A member whose stored size runs past the end of the file: the copy takes
# everything up to the end, and the CRC tells.
LONG_STORED = Archive([Member("a.txt", A_TXT, compressed_size=1000000)])
LONG_STORED_BYTES, LONG_STORED_LAYOUT = zipwriter.build_layout(LONG_STORED)
LONG_STORED_DATA = LONG_STORED_BYTES[LONG_STORED_LAYOUT.data_offsets[0]:]

# A local header offset that names the last 4 bytes of the file, which hold
# a local signature and nothing after it.
_TAIL = sample_archive(suffix=zipwriter.LOCAL_SIGNATURE)
_TAIL_BYTES, _TAIL_LAYOUT = zipwriter.build_layout(_TAIL)
SIGNATURE_AT_END = sample_archive(suffix=zipwriter.LOCAL_SIGNATURE)
SIGNATURE_AT_END.members[0].central["local_offset"] = _TAIL_LAYOUT.length - 4

# The first member's local header is the last thing in the file: only its
# fixed part is there (its name is not), or its fixed part and name (its
# extra field is not).  The central entries have been read, so the message
# names the last of them.
def _local_header_at_end(tail):
    archive = sample_archive(suffix=zipwriter.LOCAL_SIGNATURE + tail)
    archive.members[0].central["local_offset"] = SAMPLE_LAYOUT.length
    return archive


LOCAL_NAME_AT_END = _local_header_at_end(struct.pack("<BBHHHHIIIHH", 20, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0))
LOCAL_EXTRA_AT_END = _local_header_at_end(struct.pack("<BBHHHHIIIHH", 20, 0, 0, 0, 0, 0, 0, 0, 0, 5, 10)
                                          + b"a.txt")

# A local header offset that names the end of the file.
OFFSET_AT_END = sample_archive(suffix=b"tail")
OFFSET_AT_END.members[0].central["local_offset"] = SAMPLE_LAYOUT.length + 4


def _recompensated_block_past_end():
    """Local offsets that count a 1000-byte stub, a directory offset that
    does not: the first member is found only without the correction.  The
    second member's offset names zeros 500 bytes before the end of the file,
    so the correction is tried again, and puts it in a block past the end."""
    def archive(suffix):
        return Archive([Member("a.txt", b"a" * 5000), Member("b.txt", B_TXT, method=8)],
                       prefix=b"\0" * 1000, prefix_in_offsets=True, end={"directory_offset": Delta(-1000)},
                       suffix=suffix)
    length = zipwriter.build_layout(archive(b""))[1].length
    padding = 504 + (1800 - length - 504) % 2048   # the file ends 1800 bytes into a block
    made = archive(b"\0" * padding)
    made.members[1].central["local_offset"] = length + padding - 500
    return made, length + padding - 500


RECOMPENSATED_PAST_END, ZEROS_AT = _recompensated_block_past_end()


# Local header offsets that name the last 1 to 3 bytes of the file: the
# signature cannot be read whole.
def signature_cut_to(left):
    archive = sample_archive()
    archive.members[0].central["local_offset"] = SAMPLE_LAYOUT.length - left
    return archive


# Two members whose offsets both name a block past the end of the file:
# the read for the first brings nothing, and the second must not be served
# the block that was in the buffer before (which holds a.txt's header).
PAST_THE_END = Archive([Member("a.txt", A_TXT),
                        Member("b.txt", b"b", central={"local_offset": 4096}),
                        Member("c.txt", b"c", central={"local_offset": 4096})])

# Records cut short by the end of the file, with everything in front of them
# whole.  The one member's file comment is declared to run over the bytes
# that follow its central header, so that what comes after the comment is
# the end of the file: after the end record whole (a second central header
# cut after 14 of its 42 bytes), or inside the end record (0 to 3 bytes of
# it left for the signature that must follow the last entry).
_ONE = Member("a.txt", A_TXT)
_HEADER_PIECE = zipwriter.build(Archive([_ONE]))[:4 + 14]   # "PK\3\4" and 14 bytes
# "PK\1\2" and 14 bytes: versions, flags, method 0, time, date.
_CENTRAL_PIECE = zipwriter.CENTRAL_SIGNATURE + b"\x14\x00\x14\x00" + bytes(10)


def directory_ending_in(piece):
    """The one member's entry, then `piece`, the start of a second entry that
    the end record counts, as the last bytes of the file."""
    return Archive([Member("a.txt", A_TXT, central={"comment_length": 22})],
                   end={"entries_this_disk": 2, "entries_total": 2}, suffix=piece)


def central_entry_start(member, kept):
    """The first `kept` bytes of `member`'s central entry."""
    data, layout = zipwriter.build_layout(Archive([member]))
    return data[layout.central_offset:layout.central_offset + kept]


CENTRAL_CUT_AFTER_14 = directory_ending_in(_CENTRAL_PIECE)
# The second entry's fixed part is whole; its name (or, after the name, its
# extra field) would begin where the file ends.
CENTRAL_NAME_AT_END = directory_ending_in(central_entry_start(Member("b.txt", B_TXT), 46))
CENTRAL_EXTRA_AT_END = directory_ending_in(
    central_entry_start(Member("b.txt", B_TXT, extra=zipwriter.extra_block(0x5455, b"\1\0\0\0\0")), 46 + 5))


def central_signature_cut_to(left):
    """The file ends `left` bytes into the second entry's signature.  The
    bytes left are not the start of any signature, so that a read cut short
    but compared as if whole would show as a wrong signature."""
    return directory_ending_in(b"\xaa\xbb\xcc"[:left])


def end_signature_cut_to(left):
    return Archive([Member("a.txt", A_TXT, central={"comment_length": 22 - left})])


# A local header of which the file holds the signature and 14 bytes.
LOCAL_CUT_AFTER_14 = sample_archive(suffix=_HEADER_PIECE)
LOCAL_CUT_AFTER_14.members[0].central["local_offset"] = \
    zipwriter.build_layout(LOCAL_CUT_AFTER_14)[1].length - len(_HEADER_PIECE)

# An end-record signature so near the end that the record's 22 bytes do
# not fit: in the last full block, with 10 bytes after it.
END_RECORD_CUT = b"\xaa" * (4096 - 4) + zipwriter.END_SIGNATURE + bytes(10)

# Every byte of every header of the sample archive, in turn set to 0xFF:
# whatever the program makes of it, it ends with one of its result codes and
# its own messages.
HEADER_BYTES = (
    [("local%d" % i, SAMPLE_LAYOUT.local_offsets[i] + k)
     for i in range(2) for k in range(30 + 5)]
    + [("central%d" % i, SAMPLE_LAYOUT.central_offsets[i] + k)
       for i in range(2) for k in range(46 + 5)]
    + [("end", SAMPLE_LAYOUT.end_offset + k) for k in range(22)])


# The archive opens, so its name comes first, whatever follows.
OPENED = Regex(rb"Archive:  a\.zip\n.*")


def damaged(position, value=0xFF):
    data = bytearray(SAMPLE_BYTES)
    data[position] = value
    return bytes(data)


CASES = [
    *[Case("archive_cut_%s" % label, ["dexar", "-t", "a.zip"], fixtures={"a.zip": SAMPLE_BYTES[:cut]},
           stdout=archive_line("a.zip"), stderr=END_NOT_FOUND + no_directory_after_retry("dexar", "a.zip"),
           status=9)
      for label, cut in CUTS.items()],
    *[Case("archive_cut_%s_listing" % label, ["dexar", "-l", "a.zip"],
           fixtures={"a.zip": SAMPLE_BYTES[:cut]}, stdout=archive_line("a.zip"),
           stderr=END_NOT_FOUND + no_directory_after_retry("dexar", "a.zip"), status=9)
      for label, cut in CUTS.items() if label.startswith("in_")],
    Case("garbage_file", ["dexar", "-t", "g.zip"], fixtures={"g.zip": GARBAGE}, stdout=archive_line("g.zip"),
         stderr=END_NOT_FOUND + no_directory_after_retry("dexar", "g.zip"), status=9),
    Case("garbage_with_end_record_pointing_nowhere", ["dexar", "-t", "g.zip"], fixtures={"g.zip": FAKE_END},
         stdout=archive_line("g.zip"),
         stderr=b"warning [g.zip]:  extra 40 bytes at beginning or within zipfile\n"
                b"  (attempting to process anyway)\n"
                b"error [g.zip]:  start of central directory not found;\n  zipfile corrupt.\n"
                + BINARY_ADVICE, status=3),
    Case("archive_missing_its_first_bytes", ["dexar", "-t", "a.zip"], fixtures={"a.zip": FRONT_CUT},
         stdout=archive_line("a.zip"),
         stderr=b"error [a.zip]:  missing 10 bytes in zipfile\n  (attempting to process anyway)\n"
                + SEEK_BEFORE + RECOMPENSATE + bad_offset(0, "local header sig", 0) + RECOMPENSATE
                + SEEK_BEFORE, status=3),

    # ---- signatures
    Case("wrong_local_signature", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": Archive(members_with(local={"signature": b"PK\x03\x05"}))},
         stdout=archive_line("a.zip") + tested_ok("b.txt") + some_error("a.zip"),
         stderr=bad_offset(0, "local header sig", 0), status=2),
    Case("wrong_central_signature_stops_reading", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": Archive([Member("a.txt", A_TXT),
                                     Member("b.txt", B_TXT, method=8, central={"signature": b"PK\x01\x03"}),
                                     Member("c.txt", b"c")])},
         stdout=archive_line("a.zip") + tested_ok("a.txt") + some_error("a.zip"),
         stderr=wrong_central_signature(1) + MISSING_END_NOTE + BINARY_ADVICE, status=3),

    # ---- counts
    Case("more_entries_claimed_than_present", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": sample_archive(end={"entries_total": 3})},
         stdout=archive_line("a.zip") + tested_ok("a.txt") + tested_ok("b.txt") + some_error("a.zip"),
         stderr=wrong_central_signature(2) + MISSING_END_NOTE + BINARY_ADVICE, status=3),
    Case("all_entries_claimed_in_tiny_directory", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": sample_archive(end={"entries_total": 65535})},
         stdout=archive_line("a.zip") + tested_ok("a.txt") + tested_ok("b.txt") + some_error("a.zip"),
         stderr=wrong_central_signature(2) + MISSING_END_NOTE + BINARY_ADVICE, status=3),
    Case("fewer_entries_claimed_than_present", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": sample_archive(end={"entries_total": 1})},
         stdout=archive_line("a.zip") + tested_ok("a.txt") + some_error("a.zip", warning=True),
         stderr=MISSING_END_NOTE + BINARY_ADVICE, status=1),
    Case("no_entries_claimed_in_full_directory", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": sample_archive(end={"entries_total": 0})},
         stdout=archive_line("a.zip") + some_error("a.zip", warning=True),
         stderr=MISSING_END_NOTE + BINARY_ADVICE, status=11),

    # ---- offsets
    Case("local_offset_past_end_of_file", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": Archive(members_with(central={"local_offset": 1000000}))},
         stdout=archive_line("a.zip") + tested_ok("b.txt") + some_error("a.zip"),
         stderr=bad_offset(0, "lseek", 1000000 - 1000000 % 2048), status=3),
    Case("local_offset_negative", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": Archive(members_with(central={"local_offset": 0xFFFFFFF0}))},
         stdout=archive_line("a.zip") + tested_ok("b.txt") + some_error("a.zip"), stderr=SEEK_BEFORE,
         status=3),
    Case("local_offset_into_member_data", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": Archive(members_with(central={"local_offset": 5}))},
         stdout=archive_line("a.zip") + tested_ok("b.txt") + some_error("a.zip"),
         stderr=bad_offset(0, "local header sig", 5), status=2),
    Case("local_header_cut_after_signature", ["dexar", "-t", "a.zip"], fixtures={"a.zip": SIGNATURE_AT_END},
         stdout=archive_line("a.zip") + tested_ok("b.txt") + some_error("a.zip"),
         stderr=b"\nfile #0:  bad local header\n", status=51),
    Case("local_name_past_end_of_file", ["dexar", "-t", "a.zip"], fixtures={"a.zip": LOCAL_NAME_AT_END},
         stdout=archive_line("a.zip") + tested_ok("b.txt") + some_error("a.zip"),
         stderr=b"b.txt:  bad filename length (local)\n", status=51),
    Case("local_extra_field_past_end_of_file", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": LOCAL_EXTRA_AT_END},
         stdout=archive_line("a.zip") + tested_ok("b.txt") + some_error("a.zip"),
         stderr=b"a.txt:  bad extra field length (local)\n", status=51),
    Case("local_offset_at_end_of_file", ["dexar", "-t", "a.zip"], fixtures={"a.zip": OFFSET_AT_END},
         stdout=archive_line("a.zip") + tested_ok("b.txt") + some_error("a.zip"),
         stderr=bad_offset(0, "EOF", SAMPLE_LAYOUT.length + 4), status=3),
    # Nothing to read where the second try points: the pass ends there, with
    # no summary.
    Case("recompensated_local_header_past_end_of_file_ends_the_pass", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": RECOMPENSATED_PAST_END}, stdout=archive_line("a.zip") + tested_ok("a.txt"),
         stderr=b"warning [a.zip]:  extra 1000 bytes at beginning or within zipfile\n"
                b"  (attempting to process anyway)\n"
                + bad_offset(0, "local header sig", 2000) + RECOMPENSATE
                + bad_offset(1, "local header sig", ZEROS_AT) + RECOMPENSATE, status=51),
    *[Case("local_signature_cut_to_%d_bytes" % left, ["dexar", "-t", "a.zip"],
           fixtures={"a.zip": signature_cut_to(left)},
           stdout=archive_line("a.zip") + tested_ok("b.txt") + some_error("a.zip"),
           stderr=bad_offset(0, "EOF", SAMPLE_LAYOUT.length - left), status=3)
      for left in (1, 2, 3)],
    Case("positioning_that_reads_nothing_leaves_no_block_for_the_next", ["dexar", "-p", "a.zip"],
         fixtures={"a.zip": PAST_THE_END}, stdout=A_TXT,
         stderr=bad_offset(1, "lseek", 4096) + bad_offset(2, "lseek", 4096), status=3),
    # Offset and size moved together, so that they still end at the end
    # record: the directory's position lies past the end of the file.
    Case("directory_offset_past_end_of_file", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": sample_archive(end={"directory_offset": 1000000,
                                                "directory_size": Delta(SAMPLE_LAYOUT.central_offset
                                                                        - 1000000)})},
         stdout=archive_line("a.zip"), status=51),

    # ---- sizes and lengths running past the end of the file
    Case("stored_size_past_end_of_file", ["dexar", "-t", "a.zip"], fixtures={"a.zip": LONG_STORED},
         stdout=archive_line("a.zip") + fmt("%8sing: %-22s  %s%s", "test", "a.txt", "", "")
                + some_error("a.zip"),
         stderr=fmt(" bad CRC %08lx  (should be %08lx)\n", zipwriter.crc32(LONG_STORED_DATA),
                    zipwriter.crc32(A_TXT)), status=2),
    Case("stored_size_past_end_of_file_in_pipe", ["dexar", "-p", "a.zip"], fixtures={"a.zip": LONG_STORED},
         stdout=LONG_STORED_DATA,
         stderr=fmt("%-22s ", "a.txt")
                + fmt(" bad CRC %08lx  (should be %08lx)\n", zipwriter.crc32(LONG_STORED_DATA),
                      zipwriter.crc32(A_TXT)), status=2),
    # Skipping the comment needs a block past the end of the file, which holds
    # nothing; so does the end signature after it.
    Case("file_comment_past_end_of_file", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": Archive([Member("a.txt", A_TXT, central={"comment_length": 5000})])},
         stdout=archive_line("a.zip") + some_error("a.zip"),
         stderr=b"\na.txt:  bad file comment length\n" + MISSING_END_NOTE + BINARY_ADVICE, status=51),
    Case("file_comment_past_end_of_file_quiet_listing", ["dexar", "-lq", "a.zip"],
         fixtures={"a.zip": Archive([Member("a.txt", A_TXT, central={"comment_length": 5000})])},
         stdout=b" Length    Date    Time    Name\n ------    ----    ----    ----\n"
                b"     24  08-28-94  12:34   a.txt\n", status=51),
    # ---- records cut short: a failed read, never a record made up of what
    # the buffer held
    Case("local_header_cut_after_14_bytes", ["dexar", "-t", "a.zip"], fixtures={"a.zip": LOCAL_CUT_AFTER_14},
         stdout=archive_line("a.zip") + tested_ok("b.txt") + some_error("a.zip"),
         stderr=b"\nfile #0:  bad local header\n", status=51),
    Case("central_header_cut_after_14_bytes_ends_the_directory", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": CENTRAL_CUT_AFTER_14},
         stdout=archive_line("a.zip") + tested_ok("a.txt") + some_error("a.zip"),
         stderr=MISSING_END_NOTE + BINARY_ADVICE, status=51),
    Case("central_header_cut_after_14_bytes_ends_the_listing", ["dexar", "-lq", "a.zip"],
         fixtures={"a.zip": CENTRAL_CUT_AFTER_14}, stdout=SHORT_HEADER + short_line(_ONE), status=51),
    Case("central_header_cut_after_14_bytes_ends_the_detail_listing", ["lorvane", "-1", "a.zip"],
         fixtures={"a.zip": CENTRAL_CUT_AFTER_14}, stdout=b"a.txt\n", status=51),
    # The next entry's signature cannot be read (nothing of it, or not whole):
    # reading stops with RC_EOF, and the members read so far are still
    # processed; the listings end there, without their totals.
    *[Case("central_signature_cut_to_%d_bytes_ends_the_directory" % left, ["dexar", "-t", "a.zip"],
           fixtures={"a.zip": central_signature_cut_to(left)},
           stdout=archive_line("a.zip") + tested_ok("a.txt") + some_error("a.zip"),
           stderr=MISSING_END_NOTE + BINARY_ADVICE, status=51)
      for left in (0, 1, 2, 3)],
    *[Case("central_signature_cut_to_%d_bytes_ends_the_%s" % (left, label), args,
           fixtures={"a.zip": central_signature_cut_to(left)}, stdout=stdout, status=51)
      for left in (0, 1, 2, 3)
      for label, args, stdout in (
          ("listing", ["dexar", "-lq", "a.zip"], SHORT_HEADER + short_line(_ONE)),
          ("detail_listing", ["lorvane", "-1", "a.zip"], b"a.txt\n"))],
    # The next entry's name or extra field cannot be read at all: the
    # message names what name_buffer holds (the name before, when the name
    # itself is missing), reading stops, and the result is RC_EOF.
    Case("central_name_past_end_of_file_ends_the_directory", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": CENTRAL_NAME_AT_END},
         stdout=archive_line("a.zip") + tested_ok("a.txt") + some_error("a.zip"),
         stderr=b"a.txt:  bad filename length (central)\n" + MISSING_END_NOTE + BINARY_ADVICE, status=51),
    Case("central_name_past_end_of_file_ends_the_listing", ["dexar", "-lq", "a.zip"],
         fixtures={"a.zip": CENTRAL_NAME_AT_END}, stdout=SHORT_HEADER + short_line(_ONE), status=51),
    Case("central_name_past_end_of_file_ends_the_detail_listing", ["lorvane", "-1", "a.zip"],
         fixtures={"a.zip": CENTRAL_NAME_AT_END}, stdout=b"a.txt\n", status=51),
    Case("central_extra_field_wholly_past_end_of_file_ends_the_directory", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": CENTRAL_EXTRA_AT_END},
         stdout=archive_line("a.zip") + tested_ok("a.txt") + some_error("a.zip"),
         stderr=b"b.txt:  bad extra field length (central)\n" + MISSING_END_NOTE + BINARY_ADVICE, status=51),
    Case("central_extra_field_wholly_past_end_of_file_ends_the_listing", ["dexar", "-lq", "a.zip"],
         fixtures={"a.zip": CENTRAL_EXTRA_AT_END}, stdout=SHORT_HEADER + short_line(_ONE), status=51),
    # The signature that must follow the last entry cannot be read: RC_EOF,
    # and the note says what was not found.
    *[Case("end_signature_cut_to_%d_bytes_after_last_entry" % left, ["dexar", "-t", "a.zip"],
           fixtures={"a.zip": end_signature_cut_to(left)},
           stdout=archive_line("a.zip") + tested_ok("a.txt") + some_error("a.zip"),
           stderr=MISSING_END_NOTE + BINARY_ADVICE, status=51)
      for left in (0, 1, 2, 3)],
    *[Case("end_signature_cut_to_%d_bytes_after_last_entry_%s" % (left, label), args,
           fixtures={"a.zip": end_signature_cut_to(left)}, stdout=stdout, status=51)
      for left in (0, 1, 2, 3)
      for label, args, stdout in (
          ("listing", ["dexar", "-lq", "a.zip"], SHORT_HEADER + short_line(_ONE) + short_totals([_ONE])),
          ("detail", ["lorvane", "-1", "a.zip"], b"a.txt\n"))],
    Case("end_record_cut_by_end_of_file_is_no_record", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": END_RECORD_CUT}, stdout=archive_line("a.zip"),
         stderr=no_directory_after_retry("dexar", "a.zip"), status=9),
    Case("central_extra_field_past_end_of_file", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": Archive([Member("a.txt", A_TXT, central={"extra_length": 60000})])},
         stdout=archive_line("a.zip") + tested_ok("a.txt") + some_error("a.zip"),
         stderr=MISSING_END_NOTE + BINARY_ADVICE, status=51),

    *[Case("damaged_%s_byte_%d_%s" % (record, position, mode), ["dexar", mode, "a.zip"],
           fixtures={"a.zip": damaged(position)}, stdout=OPENED, stderr=NO_SANITIZER_REPORT,
           status=RESULT_CODES)
      for record, position in HEADER_BYTES for mode in ("-t", "-l")],
]
