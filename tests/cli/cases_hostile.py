"""Hostile archives: the resource edges of what the reader, the pass and the
listings take in.  The most entries a directory can count, entries that all
point at one member or into the directory itself, members whose data
overlap (a quoted-overlap bomb), fields and comments as long as their
16-bit lengths allow, sizes near 2^32, offsets whose sum with the
correction leaves 32 bits, a tiny member whose deflate data expand far, and
every header of a small archive cut short at every byte.  Each ends with
the program's own messages and status, in bounded time and output, with
nothing written but what the case says."""

import random

from run_cli import (Case, Regex, NO_SANITIZER_REPORT, RESULT_CODES, Sparse, fmt, archive_line,
                     action_line, tested_ok, all_ok, files_ok, some_error, sample_archive,
                     sample_tested, BINARY_ADVICE, A_TXT, B_TXT)
from cases_tralex import LOOKS_SIGNED
from cases_listing import SHORT_HEADER, short_line, short_listing, verbose_listing, MASK32
from cases_lorvane import containing
import zipwriter
from zipwriter import Archive, Delta, Member, extra_block

SEEK_BEFORE = fmt("error [%s]:  attempt to seek before beginning of zipfile\n%s", "a.zip",
                  BINARY_ADVICE)


def missing_bytes(count):
    return fmt("error [%s]:  missing %ld bytes in zipfile\n  (attempting to process anyway)\n",
               "a.zip", count)


def bad_offset(number, what, offset):
    return fmt("file #%d:  bad zipfile offset (%s):  %ld\n", number, what, offset)


# ---- the most entries the end record can count
MOST_ENTRIES = [Member("%05d" % i, b"") for i in range(65535)]
MOST_ENTRIES_BYTES = zipwriter.build(Archive(MOST_ENTRIES))

# ---- entries that all describe one local header: a deflated member of
# 1 MB of zeros, listed 300 times under the same name.  Every test decodes
# it once more; the work is bounded by the directory.
ZEROS = b"\0" * (1 << 20)
_ONE = Archive([Member("z.bin", ZEROS, method=8)])
_ONE_BYTES, _ONE_LAYOUT = zipwriter.build_layout(_ONE)
_ONE_CENTRAL = _ONE_BYTES[_ONE_LAYOUT.central_offset:_ONE_LAYOUT.central_offset
                          + _ONE_LAYOUT.central_size]
OVERLAPPING_COUNT = 300
OVERLAPPING = (_ONE_BYTES[:_ONE_LAYOUT.central_offset] + _ONE_CENTRAL * OVERLAPPING_COUNT
               + zipwriter.END_SIGNATURE
               + (0).to_bytes(4, "little")
               + OVERLAPPING_COUNT.to_bytes(2, "little") * 2
               + (_ONE_LAYOUT.central_size * OVERLAPPING_COUNT).to_bytes(4, "little")
               + _ONE_LAYOUT.central_offset.to_bytes(4, "little") + b"\0\0")


def overlapping(name):
    """The error of a member whose bytes overlap those of one decoded before."""
    return fmt("error:  %s overlaps the data of an earlier member; not decoded\n", name)


def overlapping_skipped(count):
    return fmt("%d file%s skipped because of overlapping member data.\n", count, "" if count == 1 else "s")


# ---- two entries, one member: b.txt's entry points at a.txt's local header
_TWO_ENTRIES = sample_archive()
_, _TWO_LAYOUT = zipwriter.build_layout(_TWO_ENTRIES)
_TWO_ENTRIES.members[1].central["local_offset"] = _TWO_LAYOUT.local_offsets[0]
# b.txt's entry describes a.txt's member in all but the name: decoded, it is
# that member under the central name b.txt.
_SECOND_AS_FIRST = dict(method=0, crc=zipwriter.crc32(A_TXT), compressed_size=len(A_TXT),
                        uncompressed_size=len(A_TXT))
_TWO_ENTRIES.members[1].central.update(_SECOND_AS_FIRST)
# The same with a.txt's entry naming a method that is not decoded: it is
# skipped, and b.txt's entry is the one that decodes the member.
LOCAL_NAME_A_FOR_B = b"warning:  local name a.txt differs from central name b.txt; central name used\n"
_FIRST_SKIPPED = sample_archive()
_FIRST_SKIPPED.members[0].central["method"] = 97
_FIRST_SKIPPED.members[1].central["local_offset"] = _TWO_LAYOUT.local_offsets[0]
_FIRST_SKIPPED.members[1].central.update(_SECOND_AS_FIRST)
# a.txt claims one byte more than it holds: the first byte of b.txt's local
# header, which b.txt then shares with it.
_ONE_BYTE_MORE = sample_archive()
_ONE_BYTE_MORE.members[0].compressed_size = len(A_TXT) + 1
A_AND_P_CRC = zipwriter.crc32(A_TXT + b"P")

# ---- the quoted-overlap bomb: 60 members sharing a 20 MB kernel, each one's
# data quoting the local header of the next (see zipwriter)
BOMB_COUNT = 60
OVERLAP_BOMB = zipwriter.quoted_overlap_bomb(BOMB_COUNT, 20 << 20)
OVERLAP_BOMB_BEHIND_STUB = zipwriter.quoted_overlap_bomb(BOMB_COUNT, 20 << 20, prefix=b"\0" * 1000)
BOMB_REFUSED = b"".join(overlapping(name) for name in OVERLAP_BOMB.names[1:])

# ---- members laid out one after the other with data descriptors of both
# kinds, one without a signature whose CRC reads as the signature: none of
# them overlaps the next
DESCRIPTORS = Archive([Member("signed.txt", B_TXT, method=8, descriptor=True),
                       Member("bare.txt", LOOKS_SIGNED, method=8, descriptor=True, descriptor_signature=False),
                       Member("stored.txt", A_TXT, descriptor=True),
                       Member("last.txt", A_TXT)])

# ---- 40000 members laid out one after the other whose entries come in a
# scattered order: every member is decoded, none overlaps another, however
# the runs of members decoded so far lie about the file
SCATTERED_COUNT = 40000
_SCATTERED = [Member("s%05d" % i, b"%d\n" % i) for i in range(SCATTERED_COUNT)]
_SCATTERED_BYTES, _SCATTERED_LAYOUT = zipwriter.build_layout(Archive(_SCATTERED))
_ENTRY_ENDS = _SCATTERED_LAYOUT.central_offsets[1:] + [_SCATTERED_LAYOUT.central_offset
                                                       + _SCATTERED_LAYOUT.central_size]
_ENTRIES = [_SCATTERED_BYTES[a:b] for a, b in zip(_SCATTERED_LAYOUT.central_offsets, _ENTRY_ENDS)]
SCATTERED_ORDER = list(range(SCATTERED_COUNT))
random.Random(1994).shuffle(SCATTERED_ORDER)
SCATTERED = (_SCATTERED_BYTES[:_SCATTERED_LAYOUT.central_offset] + b"".join(_ENTRIES[i] for i in SCATTERED_ORDER)
             + _SCATTERED_BYTES[_SCATTERED_LAYOUT.end_offset:])

# ---- local offsets that point back into the central directory: each
# member's "local header" is a central header, so the directory is never
# read twice over; every member gets the bad-offset message.
_BACK = sample_archive()
_, _BACK_LAYOUT = zipwriter.build_layout(_BACK)
for _m, _at in zip(_BACK.members, _BACK_LAYOUT.central_offsets):
    _m.central["local_offset"] = _at

# ---- a directory offset that names the end record itself
_END_AT_ITSELF = sample_archive()
_, _END_LAYOUT = zipwriter.build_layout(_END_AT_ITSELF)
_END_AT_ITSELF.end.update({"directory_offset": _END_LAYOUT.end_offset, "directory_size": 0})

# ---- fields as long as their lengths allow
LONGEST_EXTRA = extra_block(0xCAFE, b"e" * (65535 - 4))
LONGEST_FIELDS = Archive([Member("a.txt", A_TXT, extra=LONGEST_EXTRA),
                          Member("b.txt", b"b\n", method=8, comment=b"c" * 65535,
                                 extra=LONGEST_EXTRA, local_extra=b"")])

# ---- extended-attribute blocks that declare 4 GB: the listing counts them
# (the sum of the sizes is signed 32-bit), extraction gives the files no
# attributes and their data as usual.
_EA_LIST = b"\x11\0\0\0" + b"\0\0\0\0" + b"\0\x01\x01\0A\0x" + b"\0\0"
HUGE_EAS = Archive([Member("a.txt", A_TXT, extra=zipwriter.os2_ea_block(_EA_LIST, uncompressed_size=MASK32)),
                    Member("b.txt", b"b\n", method=8,
                           extra=zipwriter.os2_ea_block(_EA_LIST, method=8, uncompressed_size=MASK32))])

# ---- sizes near 2^32
NEAR_4G = [Member("a.txt", A_TXT, uncompressed_size=0xFFFFFFFF),
           Member("b.txt", b"b\n" * 100, method=8, uncompressed_size=0xFFFFFFF0)]
# A stored member that claims almost 4 GB of data, or exactly 2^31 bytes:
# a size of 2^31 and more is a size like any other, so the copy takes
# everything up to the end of the file, and the CRC tells.
_CLAIMS_4G = Archive([Member("a.txt", A_TXT, compressed_size=0xFFFFFFF0,
                             uncompressed_size=0xFFFFFFF0)])
_CLAIMS_2G = Archive([Member("a.txt", A_TXT, compressed_size=0x80000000)])


def rest_of_file(archive):
    """What a stored member that claims more than the file holds delivers:
    every byte from its data on."""
    data, layout = zipwriter.build_layout(archive)
    return data[layout.data_offsets[0]:]

# ---- offsets whose sum with the correction leaves 32 bits.  A directory
# offset of 2^31 makes the expected end record position wrap negative and
# the correction wrap with it, and offset plus correction wraps back to the
# directory's true place; a local offset of 2^31 - 16 behind a stub would
# reach past 2^31 with the correction added.
WRAPPED_END = sample_archive(end={"directory_offset": 0x80000000})
_, _WRAPPED_LAYOUT = zipwriter.build_layout(WRAPPED_END)
WRAPPED_LOCAL = sample_archive(prefix=b"x" * 100)
WRAPPED_LOCAL.members[0].central["local_offset"] = 0x7FFFFFF0
_, _WRAPPED_LOCAL_LAYOUT = zipwriter.build_layout(WRAPPED_LOCAL)
RECOMPENSATE = b"  (attempting to re-compensate)\n"
# A directory offset just below 2^31 behind a 512-byte correction: the sum
# leaves 31 bits, as the sum for a local header does, and is a seek before
# the start.  The record's size is chosen so that the correction comes out
# as 512 (offset plus size wrap round to 512 bytes before the end record).
_, _SAMPLE_LAYOUT = zipwriter.build_layout(sample_archive())
OFFSET_NEAR_2G = sample_archive(end={
    "directory_offset": 0x7FFFFF00,
    "directory_size": (_SAMPLE_LAYOUT.end_offset - 512 - 0x7FFFFF00) & MASK32})

# ---- archives past 2 GiB, in files whose first gigabytes are a hole: the
# sample archive behind 2.25 GiB (and 5 GiB) of leading bytes, found through
# the correction; and classic archives whose own offsets pass 2^31, up to
# nearly 4 GiB, read without one.
GIB = 1 << 30
LEADING = 2 * GIB + GIB // 4
SAMPLE_BYTES = zipwriter.build(sample_archive())


def classic_archive(start):
    """The sample archive placed at file position `start`, its offsets
    counted from the start of the file."""
    members = sample_archive().members
    for m in members:
        m.central["local_offset"] = Delta(start)
    return zipwriter.build(Archive(members, end={"directory_offset": Delta(start)}))


def extra_at_start(count):
    return fmt("warning [%s]:  extra %ld bytes at beginning or within zipfile\n"
               "  (attempting to process anyway)\n", "big.zip", count)


def classic_offsets_report(start):
    """Lines of the detail report on the classic archive at `start`."""
    length = start + len(SAMPLE_BYTES)
    end = length - 22
    return containing(
        "Archive:  big.zip   %ld bytes   2 files" % length,
        "  Actual offset of end-of-central-dir record:   %9ld (%.8lXh)\n"
        "  Expected offset of end-of-central-dir record: %9ld (%.8lXh)" % (end, end, end, end),
        "  There are an extra %ld bytes preceding this file." % start,
        "  offset of local header from start of archive:     %lu (%.8lXh) bytes" % (start, start))

# ---- a member of 40 bytes claimed that holds a deflate stream of 24 MB of
# zeros: the output is what the stream holds, in the time it takes.
BOMB_DATA = b"\0" * (24 << 20)
BOMB = Archive([Member("bomb.bin", BOMB_DATA, method=8, level=9, uncompressed_size=40)])

# ---- every header of a one-member archive cut short at every byte: the
# bytes of the header from the cut on are gone, everything after it stays.
TINY = Archive([Member("a", b"x")])
TINY_BYTES, TINY_LAYOUT = zipwriter.build_layout(TINY)
_HEADERS = [("local", TINY_LAYOUT.local_offsets[0], 30 + 1),
            ("central", TINY_LAYOUT.central_offsets[0], 46 + 1),
            ("end", TINY_LAYOUT.end_offset, 22)]
# Whatever the program makes of the archive, it has opened it and says so
# first; only the detail listing, which names the archive in its header,
# says nothing on standard output when no end record is found.
OPENED = Regex(rb"Archive:  a\.zip.*")
OPENED_OR_NOTHING = Regex(rb"(?:Archive:  a\.zip.*)?")


def cut_header(start, length, keep):
    return TINY_BYTES[:start + keep] + TINY_BYTES[start + length:]


CASES = [
    # ---- entries
    Case("most_entries_tested_quietly", ["dexar", "-tq", "a.zip"], fixtures={"a.zip": MOST_ENTRIES_BYTES},
         stdout=all_ok("a.zip"), status=0),
    Case("most_entries_listed", ["dexar", "-l", "a.zip"], fixtures={"a.zip": MOST_ENTRIES_BYTES},
         stdout=short_listing("a.zip", MOST_ENTRIES), status=0),
    Case("most_entries_detail_totals", ["lorvane", "-t", "a.zip"], fixtures={"a.zip": MOST_ENTRIES_BYTES},
         stdout=b"65535 files, 0 bytes uncompressed, 0 bytes compressed:  0.0%\n", status=0),
    # The member is decoded for the first entry; every other entry would
    # decode it again and is refused.
    Case("entries_sharing_one_local_header_decode_it_once", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": OVERLAPPING},
         stdout=archive_line("a.zip") + tested_ok("z.bin") + some_error("a.zip")
                + overlapping_skipped(OVERLAPPING_COUNT - 1),
         stderr=overlapping("z.bin") * (OVERLAPPING_COUNT - 1), status=2),

    # ---- overlapping members
    # The second entry is refused under its own (central) name.
    Case("two_entries_of_one_local_header_test_it_once", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": _TWO_ENTRIES},
         stdout=archive_line("a.zip") + tested_ok("a.txt") + some_error("a.zip") + overlapping_skipped(1),
         stderr=overlapping("b.txt"), status=2),
    Case("two_entries_of_one_local_header_print_it_once", ["dexar", "-p", "a.zip"],
         fixtures={"a.zip": _TWO_ENTRIES}, stdout=A_TXT, stderr=overlapping("b.txt"), status=2),
    Case("two_entries_of_one_local_header_extract_it_once", ["dexar", "a.zip"],
         fixtures={"a.zip": _TWO_ENTRIES}, stdout=archive_line("a.zip") + action_line("extract", "a.txt") + b"\n",
         stderr=overlapping("b.txt"), files={"a.txt": A_TXT}, status=2),
    # Only a member that is decoded covers its bytes: the second entry then
    # decodes them, under its name, with the warning that the local header
    # names them otherwise.
    Case("entry_not_selected_leaves_its_member_to_the_next", ["dexar", "-t", "a.zip", "-x", "a.txt"],
         fixtures={"a.zip": _TWO_ENTRIES},
         stdout=archive_line("a.zip") + tested_ok("b.txt") + some_error("a.zip", warning=True),
         stderr=LOCAL_NAME_A_FOR_B, status=1),
    Case("entry_not_supported_leaves_its_member_to_the_next", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": _FIRST_SKIPPED},
         stdout=archive_line("a.zip") + tested_ok("b.txt") + some_error("a.zip", warning=True)
                + b"1 file skipped because of unsupported compression or encoding.\n",
         stderr=fmt("   skipping: %-22s  compression method %d\n", "a.txt", 97) + LOCAL_NAME_A_FOR_B, status=1),
    Case("member_claiming_one_byte_of_the_next_header_overlaps_it", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": _ONE_BYTE_MORE},
         stdout=archive_line("a.zip") + action_line("test", "a.txt") + some_error("a.zip") + overlapping_skipped(1),
         stderr=fmt(" bad CRC %08lx  (should be %08lx)\n", A_AND_P_CRC, zipwriter.crc32(A_TXT))
                + overlapping("b.txt"), status=2),
    Case("members_with_data_descriptors_of_both_kinds_do_not_overlap", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": DESCRIPTORS},
         stdout=archive_line("a.zip") + b"".join(tested_ok(m.name) for m in DESCRIPTORS.members)
                + all_ok("a.zip"), status=0),
    Case("members_in_scattered_order_are_all_decoded", ["dexar", "-t", "a.zip"], fixtures={"a.zip": SCATTERED},
         stdout=archive_line("a.zip") + b"".join(tested_ok(_SCATTERED[i].name) for i in SCATTERED_ORDER)
                + all_ok("a.zip"), status=0),
    Case("overlap_bomb_is_tested_one_member_deep", ["dexar", "-t", "a.zip"], fixtures={"a.zip": OVERLAP_BOMB.data},
         stdout=archive_line("a.zip") + tested_ok("m00") + some_error("a.zip") + overlapping_skipped(BOMB_COUNT - 1),
         stderr=BOMB_REFUSED, status=2),
    Case("overlap_bomb_prints_only_its_first_member", ["dexar", "-p", "a.zip"],
         fixtures={"a.zip": OVERLAP_BOMB.data}, stdout=OVERLAP_BOMB.first_content, stderr=BOMB_REFUSED, status=2),
    Case("overlap_bomb_extracts_only_its_first_member", ["dexar", "-q", "a.zip", "-d", "out"],
         fixtures={"a.zip": OVERLAP_BOMB.data}, stderr=BOMB_REFUSED,
         files={"out/m00": OVERLAP_BOMB.first_content}, status=2),
    Case("overlap_bomb_behind_a_stub_is_tested_one_member_deep", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": OVERLAP_BOMB_BEHIND_STUB.data},
         stdout=archive_line("a.zip") + tested_ok("m00") + some_error("a.zip") + overlapping_skipped(BOMB_COUNT - 1),
         stderr=b"warning [a.zip]:  extra 1000 bytes at beginning or within zipfile\n"
                b"  (attempting to process anyway)\n" + BOMB_REFUSED, status=2),
    Case("overlap_bomb_lists_every_member", ["dexar", "-l", "a.zip"], fixtures={"a.zip": OVERLAP_BOMB.data},
         stdout=short_listing("a.zip", [Member(name, uncompressed_size=size)
                                            for name, size in zip(OVERLAP_BOMB.names, OVERLAP_BOMB.sizes)]),
         status=0),
    Case("local_offsets_into_the_directory_are_bad_offsets", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": _BACK}, stdout=archive_line("a.zip") + some_error("a.zip"),
         stderr=bad_offset(0, "local header sig", _BACK_LAYOUT.central_offsets[0])
                + bad_offset(1, "local header sig", _BACK_LAYOUT.central_offsets[1]), status=2),
    Case("directory_offset_at_the_end_record", ["dexar", "-t", "a.zip"], fixtures={"a.zip": _END_AT_ITSELF},
         stdout=OPENED, stderr=NO_SANITIZER_REPORT, status=RESULT_CODES),
    *[Case("directory_offset_at_the_end_record_%s" % label, [program, option, "a.zip"],
           fixtures={"a.zip": _END_AT_ITSELF}, stdout=OPENED, stderr=NO_SANITIZER_REPORT,
           status=RESULT_CODES)
      for label, program, option in (("listing", "dexar", "-v"), ("detail", "lorvane", "-v"))],

    # ---- the longest extra field and file comment
    Case("longest_extra_field_and_comment_tested", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": LONGEST_FIELDS},
         stdout=archive_line("a.zip") + tested_ok("a.txt") + tested_ok("b.txt") + all_ok("a.zip"), status=0),
    Case("longest_extra_field_and_comment_in_detail_report", ["lorvane", "-v", "a.zip"],
         fixtures={"a.zip": LONGEST_FIELDS}, stdout=Regex(rb"Archive:  a\.zip .*" + b"c" * 65535 + rb".*"),
         stderr=NO_SANITIZER_REPORT, status=0),

    # ---- extended attributes declaring 4 GB
    Case("extended_attributes_of_4g_each_are_summed_in_32_bits", ["dexar", "-l", "a.zip"],
         fixtures={"a.zip": HUGE_EAS},
         stdout=short_listing("a.zip", HUGE_EAS.members)
                + fmt("\n%ld file%s %ld bytes of EA's attached.\n", 2, "s have a total of", -2), status=0),
    Case("extended_attributes_of_4g_are_not_applied", ["dexar", "a.zip"], fixtures={"a.zip": HUGE_EAS},
         stdout=archive_line("a.zip") + action_line("extract", "a.txt") + b"\n"
                + action_line("inflat", "b.txt") + b"\n", status=0, files={"a.txt": A_TXT, "b.txt": b"b\n"}),

    # ---- sizes near 2^32
    # Totals are 64-bit: two sizes near 4 GiB sum to more than 32 bits hold.
    Case("sizes_near_4g_listed_with_64_bit_totals", ["dexar", "-l", "a.zip"],
         fixtures={"a.zip": Archive(NEAR_4G)}, stdout=short_listing("a.zip", NEAR_4G), status=0),
    Case("sizes_near_4g_verbose_listing", ["dexar", "-v", "a.zip"], fixtures={"a.zip": Archive(NEAR_4G)},
         stdout=verbose_listing("a.zip", NEAR_4G), status=0),
    Case("sizes_near_4g_tested_by_their_data", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": Archive(NEAR_4G)},
         stdout=archive_line("a.zip") + tested_ok("a.txt") + tested_ok("b.txt") + all_ok("a.zip"), status=0),
    *[Case("stored_member_claiming_%s_delivers_the_rest_of_the_file" % label, ["dexar", "-p", "a.zip"],
           fixtures={"a.zip": archive}, stdout=rest_of_file(archive),
           stderr=fmt("%-22s ", "a.txt")
                  + fmt(" bad CRC %08lx  (should be %08lx)\n", zipwriter.crc32(rest_of_file(archive)),
                        zipwriter.crc32(A_TXT)),
           status=2)
      for label, archive in (("4g", _CLAIMS_4G), ("2g", _CLAIMS_2G))],

    # ---- offsets that leave 32 bits
    # The first member's offset plus the wrapped correction lies before the
    # start; without the correction it is found, and so is the second.
    Case("directory_offset_of_2g_wraps_the_correction", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": WRAPPED_END},
         stdout=archive_line("a.zip") + tested_ok("a.txt") + tested_ok("b.txt") + some_error("a.zip"),
         stderr=missing_bytes((1 << 31) - _WRAPPED_LAYOUT.central_offset) + SEEK_BEFORE + RECOMPENSATE,
         status=2),
    # The first member's position wraps below 0: the seek before the start
    # makes the pass drop the correction, which leaves an offset past the
    # end of the file; the second member is found again with the correction.
    Case("local_offset_near_2g_behind_a_stub_wraps", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": WRAPPED_LOCAL},
         stdout=archive_line("a.zip") + tested_ok("b.txt") + some_error("a.zip"),
         stderr=b"warning [a.zip]:  extra 100 bytes at beginning or within zipfile\n"
                b"  (attempting to process anyway)\n" + SEEK_BEFORE + RECOMPENSATE
                + bad_offset(0, "lseek", 0x7FFFFFF0 - 0x7FFFFFF0 % 2048)
                + bad_offset(1, "local header sig", _WRAPPED_LOCAL_LAYOUT.local_offsets[1] - 100)
                + RECOMPENSATE, status=2),
    Case("directory_offset_near_2g_plus_correction_seeks_before_the_start", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": OFFSET_NEAR_2G}, stdout=archive_line("a.zip"),
         stderr=b"warning [a.zip]:  extra 512 bytes at beginning or within zipfile\n"
                b"  (attempting to process anyway)\n" + SEEK_BEFORE, status=3),
    *[Case("directory_offset_of_2g_%s" % label, [program, option, "a.zip"], fixtures={"a.zip": WRAPPED_END},
           stdout=OPENED, stderr=NO_SANITIZER_REPORT, status=RESULT_CODES)
      for label, program, option in (("listing", "dexar", "-v"), ("detail", "lorvane", "-v"),
                                     ("short_detail", "lorvane", "-s"))],

    # ---- archives past 2 GiB
    *[Case("archive_behind_%s_of_leading_bytes_is_tested" % label, ["dexar", "-t", "big.zip"],
           fixtures={"big.zip": Sparse(hole, SAMPLE_BYTES)}, stdout=sample_tested("big.zip"),
           stderr=extra_at_start(hole), status=1)
      for label, hole in (("2_25_gib", LEADING), ("5_gib", 5 * GIB))],
    *[Case("classic_archive_at_%s_is_tested" % label, ["dexar", "-t", "big.zip"],
           fixtures={"big.zip": Sparse(start, classic_archive(start))}, stdout=sample_tested("big.zip"),
           status=0)
      for label, start in (("2_25_gib", LEADING), ("nearly_4_gib", (4 * GIB) - (1 << 16)))],
    Case("classic_archive_past_2g_is_listed", ["dexar", "-l", "big.zip"],
         fixtures={"big.zip": Sparse(LEADING, classic_archive(LEADING))},
         stdout=short_listing("big.zip", sample_archive().members), status=0),
    Case("classic_archive_past_2g_detail_report_shows_its_offsets", ["lorvane", "-v", "big.zip"],
         fixtures={"big.zip": Sparse(LEADING, classic_archive(LEADING))},
         stdout=classic_offsets_report(LEADING), status=0),

    # ---- a tiny member that expands far
    Case("small_member_expanding_to_24_mb_tests_ok", ["dexar", "-t", "a.zip"], fixtures={"a.zip": BOMB},
         stdout=archive_line("a.zip") + tested_ok("bomb.bin") + all_ok("a.zip"), status=0),
    Case("small_member_expanding_to_24_mb_writes_what_it_holds", ["dexar", "-p", "a.zip"],
         fixtures={"a.zip": BOMB}, stdout=BOMB_DATA, status=0),

    # ---- headers cut short
    *[Case("tiny_%s_header_cut_to_%d_bytes_%s_%s" % (label, keep, program, mode.strip("-")),
           [program, mode, "a.zip"], fixtures={"a.zip": cut_header(start, length, keep)},
           stdout=OPENED if program == "dexar" else OPENED_OR_NOTHING, stderr=NO_SANITIZER_REPORT,
           status=RESULT_CODES)
      for label, start, length in _HEADERS for keep in range(length)
      for program, mode in (("dexar", "-t"), ("dexar", "-v"), ("lorvane", "-v"))],
]
