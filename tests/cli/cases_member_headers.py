"""A member's two headers and what is taken from them: the central
directory's name, method, CRC and sizes when the local header says
otherwise (a warning for the name, an error for the values), a data
descriptor counted only where one is written, and the member's time from
its extended-timestamp or NTFS block, else its DOS time -- for the file,
for -u and -f, and in Lorvane's report -- with archives of 7zz and bsdtar
where they write those blocks or Zip64 ones."""

import calendar

from run_cli import (Case, PeerArchive, fmt, archive_line, action_line, tested_ok, all_ok, some_error,
                     sample_archive)
from cases_extract import Stamped, StampedDir, MEMBER_TIME, extracted, inflated, replace_prompt
from cases_listing import short_listing
from cases_lorvane import containing
import zipwriter
from zipwriter import Archive, Member, timestamp_block, ntfs_block, ntfs_time

A = b"member a\n"
B = b"member b, the second\n"


def disagreement(name, fields):
    return fmt("error:  local header of %s differs from the central directory (%s); central values used\n",
               name, fields)


def other_name(local, central):
    return fmt("warning:  local name %s differs from central name %s; central name used\n", local, central)


# ---- the local header disagrees with the central directory (bit 3 clear):
# the member is decoded by the central values, which every listing shows.
FIVE = b"five!"
DISAGREEING = [
    # The local CRC and sizes left 0: the 5 bytes are read all the same.
    ("zero_crc_and_sizes", dict(local={"crc": 0, "compressed_size": 0, "uncompressed_size": 0}),
     "CRC, compressed size, uncompressed size"),
    ("crc", dict(local={"crc": 0x12345678}), "CRC"),
    ("uncompressed_size", dict(local={"uncompressed_size": 4}), "uncompressed size"),
    # The local Zip64 block says other sizes than the central header.
    ("zip64_sizes", dict(zip64={"uncompressed_size": 0, "compressed_size": 0},
                         central={"compressed_size": 5, "uncompressed_size": 5, "extra": b""}),
     "compressed size, uncompressed size"),
]


def five(**fields):
    return Archive([Member("five.txt", FIVE, **fields), Member("b.txt", B)])


# ---- names: the central directory's name is the one written
NAMED = [
    ("readme.txt", ".profile__"),
    ("a.txt", "C:/xt"),
    ("a.txt", "../xt"),
]

# ---- a data-descriptor flag without a descriptor, the next header right
# behind the data; and descriptors with and without their signature.
NO_DESCRIPTOR = Archive([Member("a.txt", A, flags=zipwriter.FLAG_DATA_DESCRIPTOR), Member("b.txt", B)])
NO_DESCRIPTOR_DEFLATED = Archive([Member("a.txt", A * 20, method=8, flags=zipwriter.FLAG_DATA_DESCRIPTOR),
                                  Member("b.txt", B)])
WITH_DESCRIPTORS = Archive([Member("a.txt", A, descriptor=True), Member("s.txt", B, descriptor=True,
                                                                       descriptor_signature=False),
                            Member("b.txt", B)])

# ---- times
UT_TIME = 1700000001               # 2023-11-14 22:13:21 UTC, an odd second
NT_TIME = 1600000003               # 2020-09-13 12:26:43 UTC
CENTRAL_DATE, CENTRAL_TIME = zipwriter.dos_date(2001, 2, 3), zipwriter.dos_time(4, 5, 6)
CENTRAL_DOS = calendar.timegm((2001, 2, 3, 4, 5, 6))


def timed(name, **fields):
    return Archive([Member(name, A, **fields)])


TIMES = [
    ("timestamp_in_both_headers", dict(extra=timestamp_block(UT_TIME)), UT_TIME),
    ("timestamp_in_the_central_header", dict(extra=timestamp_block(UT_TIME), local_extra=b""), UT_TIME),
    ("timestamp_in_the_local_header", dict(extra=b"", local_extra=timestamp_block(UT_TIME)), UT_TIME),
    ("ntfs_times", dict(extra=ntfs_block(ntfs_time(NT_TIME, 1234567))), NT_TIME),
    ("timestamp_before_ntfs", dict(extra=ntfs_block(ntfs_time(NT_TIME)) + timestamp_block(UT_TIME)), UT_TIME),
    ("timestamp_without_its_time_leaves_ntfs",
     dict(extra=timestamp_block(None, flags=0) + ntfs_block(ntfs_time(NT_TIME))), NT_TIME),
    ("ntfs_block_of_another_tag_leaves_the_dos_time",
     dict(extra=ntfs_block(ntfs_time(NT_TIME), tag=2)), MEMBER_TIME),
    ("timestamp_cut_short_leaves_the_dos_time", dict(extra=zipwriter.extra_block(0x5455, b"\x01\x02")), MEMBER_TIME),
    ("local_date_0_takes_the_central_date",
     dict(mod_date=CENTRAL_DATE, mod_time=CENTRAL_TIME, local={"mod_date": 0, "mod_time": 0}), CENTRAL_DOS),
]

# -u against a file newer than the member's DOS time and older than its
# timestamp: the timestamp decides, and the file is replaced; one newer
# than the timestamp is kept.
UPDATED = Archive([Member("a.txt", A, extra=timestamp_block(UT_TIME)),
                   Member("b.txt", B, extra=timestamp_block(UT_TIME))])

# ---- archives of the peers
PEER_FILES = {"f.txt": (b"peer file\n" * 3, UT_TIME * 10 ** 9 + 500000000)}
SEVEN_ZIP = PeerArchive(["7zz", "a", "-tzip", "out.zip", "f.txt"], PEER_FILES)
BSDTAR = PeerArchive(["bsdtar", "--format", "zip", "-cf", "out.zip", "f.txt"], PEER_FILES)
# bsdtar streaming with Zip64: all-ones local sizes, a Zip64 block of zeros,
# a descriptor with 8-byte sizes, version 4.5.
BSDTAR_ZIP64 = PeerArchive(["bsdtar", "--format", "zip", "--options", "zip:zip64", "-cf", "out.zip", "f.txt"],
                           PEER_FILES)
PEERS = [("7zz", SEVEN_ZIP, "2023 Nov 14 22:13:21.5000000 UTC."),
         ("bsdtar", BSDTAR, "2023 Nov 14 22:13:21 UTC."),
         ("bsdtar_zip64", BSDTAR_ZIP64, "2023 Nov 14 22:13:21 UTC.")]

CASES = [
    # ---- local values that disagree
    *[Case("local_%s_disagreeing_is_tested_by_the_central_values" % label, ["dexar", "-t", "a.zip"],
           fixtures={"a.zip": five(**fields)},
           stdout=archive_line("a.zip") + tested_ok("five.txt") + tested_ok("b.txt") + some_error("a.zip"),
           stderr=disagreement("five.txt", fields_text), status=2)
      for label, fields, fields_text in DISAGREEING],
    Case("local_zero_sizes_disagreeing_are_printed_by_the_central_values", ["dexar", "-p", "a.zip"],
         fixtures={"a.zip": five(**DISAGREEING[0][1])}, stdout=FIVE + B,
         stderr=disagreement("five.txt", DISAGREEING[0][2]), status=2),
    Case("local_zero_sizes_disagreeing_are_extracted_by_the_central_values", ["dexar", "a.zip"],
         fixtures={"a.zip": five(**DISAGREEING[0][1])},
         stdout=archive_line("a.zip") + extracted("five.txt") + extracted("b.txt"),
         stderr=disagreement("five.txt", DISAGREEING[0][2]), files={"five.txt": FIVE, "b.txt": B}, status=2),
    # With a data descriptor the local CRC and sizes are not there to agree.
    Case("local_zeros_with_a_descriptor_agree", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": Archive([Member("five.txt", FIVE, descriptor=True)])},
         stdout=archive_line("a.zip") + tested_ok("five.txt") + all_ok("a.zip"), status=0),

    # ---- names
    *[Case("local_name_%s_is_extracted_as_central_%s" % (local.strip("./:"), central.strip("./:")),
           ["dexar", "a.zip", "-d", "out"],
           fixtures={"a.zip": Archive([Member(central, A, local={"name": local.encode()})])},
           stdout=archive_line("a.zip") + extracted("out/" + central.replace(":", "_").replace("../", "")),
           stderr=other_name(local, central),
           files={"out/" + central.replace(":", "_").replace("../", ""): A}, status=1)
      for central, local in [("readme.txt", ".profile__")]],
    *[Case("local_name_%d_differing_is_reported_when_testing" % i, ["dexar", "-t", "a.zip"],
           fixtures={"a.zip": Archive([Member(central, A, local={"name": local.encode()})])},
           stdout=archive_line("a.zip") + tested_ok(central) + some_error("a.zip", warning=True),
           stderr=other_name(local, central), status=1)
      for i, (central, local) in enumerate(NAMED)],
    Case("local_name_differing_is_listed_by_its_central_name", ["dexar", "-l", "a.zip"],
         fixtures={"a.zip": Archive([Member("readme.txt", A, local={"name": b".profile__"})])},
         stdout=short_listing("a.zip", [Member("readme.txt", A)]), status=0),

    # ---- descriptors
    Case("descriptor_flag_without_a_descriptor_leaves_the_next_member_whole", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": NO_DESCRIPTOR},
         stdout=archive_line("a.zip") + tested_ok("a.txt") + tested_ok("b.txt") + all_ok("a.zip"), status=0),
    Case("descriptor_flag_without_a_descriptor_deflated", ["dexar", "-p", "a.zip"],
         fixtures={"a.zip": NO_DESCRIPTOR_DEFLATED}, stdout=A * 20 + B, status=0),
    Case("descriptors_with_and_without_signature_are_counted", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": WITH_DESCRIPTORS},
         stdout=archive_line("a.zip") + b"".join(tested_ok(m.name) for m in WITH_DESCRIPTORS.members)
                + all_ok("a.zip"), status=0),

    # ---- times
    *[Case("member_time_%s" % label, ["dexar", "-q", "a.zip"], fixtures={"a.zip": timed("a.txt", **fields)},
           files={"a.txt": Stamped(A, mtime=when)}, status=0)
      for label, fields, when in TIMES],
    Case("member_time_of_a_directory_entry_is_its_timestamp", ["dexar", "a.zip"],
         fixtures={"a.zip": Archive([Member("d/", external_attributes=0x10, extra=timestamp_block(UT_TIME))])},
         stdout=archive_line("a.zip") + fmt("   creating: %-22s\n", "d/"),
         files={"d": StampedDir(mtime=UT_TIME)}, status=0),
    Case("update_compares_with_the_timestamp", ["dexar", "-uo", "a.zip"],
         fixtures={"a.zip": UPDATED, "a.txt": Stamped(b"older\n", mtime=UT_TIME - 100),
                   "b.txt": Stamped(b"newer\n", mtime=UT_TIME + 100)},
         stdout=archive_line("a.zip") + extracted("a.txt"),
         files={"a.txt": Stamped(A, mtime=UT_TIME), "b.txt": Stamped(b"newer\n", mtime=UT_TIME + 100)},
         status=0),
    Case("freshen_asks_about_a_file_older_than_the_timestamp", ["dexar", "-f", "a.zip", "a.txt"], stdin=b"n\n",
         fixtures={"a.zip": UPDATED, "a.txt": Stamped(b"older\n", mtime=MEMBER_TIME + 100)},
         stdout=archive_line("a.zip"), stderr=replace_prompt("a.txt"),
         files={"a.txt": Stamped(b"older\n", mtime=MEMBER_TIME + 100)}, status=0),
    Case("lorvane_describes_an_ntfs_block", ["lorvane", "-v", "a.zip"],
         fixtures={"a.zip": timed("a.txt", extra=ntfs_block(ntfs_time(NT_TIME, 1234567)))},
         stdout=containing("  The central-directory extra field has ID 0x000a (NTFS) and has 32\n"
                           "  data bytes.  The modification time it gives is\n"
                           "  2020 Sep 13 12:26:43.1234567 UTC.\n"),
         status=0),
    # A Zip64 block first, the timestamp after it: described as well.
    Case("lorvane_describes_a_later_timestamp_block", ["lorvane", "-v", "a.zip"],
         fixtures={"a.zip": timed("a.txt", extra=timestamp_block(UT_TIME),
                                  zip64={"uncompressed_size": zipwriter.Delta(0)})},
         stdout=containing("  data bytes.  It gives the fields that hold all ones:\n"
                           "     uncompressed size       9\n"
                           "\n"
                           "  The central-directory extra field also has ID 0x5455 (timestamp) and has 5\n"
                           "  data bytes.  The modification time it gives is\n"
                           "  2023 Nov 14 22:13:21 UTC.\n"),
         status=0),

    # ---- archives of the peers: tested, printed, extracted with the time
    # their block gives, described by Lorvane
    *[Case("peer_%s_%s" % (label, what), ["dexar"] + options + ["a.zip"], fixtures={"a.zip": peer},
           stdout=expected, files=files, status=0)
      for label, peer, _ in PEERS
      for what, options, expected, files in (
          ("tested", ["-t"], archive_line("a.zip") + tested_ok("f.txt") + all_ok("a.zip"), None),
          ("printed", ["-p"], PEER_FILES["f.txt"][0], None),
          ("extracted_with_its_time", ["-q"], b"", {"f.txt": Stamped(PEER_FILES["f.txt"][0], mtime=UT_TIME)}))],
    *[Case("peer_%s_lorvane_describes_its_time" % label, ["lorvane", "-v", "a.zip"], fixtures={"a.zip": peer},
           stdout=containing("  data bytes.  The modification time it gives is\n  " + when),
           status=0)
      for label, peer, when in PEERS],
]
