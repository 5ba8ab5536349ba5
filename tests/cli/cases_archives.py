"""The archive loop: wildcard archive names, the ".zip" retry, the line
between archives, the run totals of wildcard arguments, and the exit status
as the worst result over all archives."""

import itertools

from run_cli import (Case, Dir, OneOf, Socket, fmt, archive_line, action_line, tested_ok,
                     some_error, all_ok, sample_archive, sample_tested, not_found_after_retry,
                     no_directory_after_retry, END_NOT_FOUND, A_TXT)
import zipwriter

# Bytes that hold no record signature.
GARBAGE = bytes((i * 7 + 3) % 251 for i in range(3000))

EMPTY_ARCHIVE = zipwriter.Archive([])

BAD_CRC = zipwriter.Archive([zipwriter.Member("a.txt", A_TXT, crc=0x12345678),
                             *sample_archive().members[1:]])
REAL_CRC = zipwriter.crc32(A_TXT)

RC_WARN, RC_NOZIP, RC_IS_DIR = 1, 9, 76

LONG_PATH = "/".join(c * 100 for c in "def") + "/a.zip"

# An argument of 272 characters, and the name its first 264 characters with
# ".zip" would make: another file.
LONG_ARGUMENT = "d" * 100 + "/" + "e" * 100 + "/" + "f" * 70
CUT_RETRY_NAME = LONG_ARGUMENT[:264] + ".zip"
# A match of 259 characters: beyond the 257 that leave room for ".zip" in
# the expansion's 262-byte buffer, within the buffer itself.
MATCH_259 = "d" * 100 + "/" + "e" * 100 + "/" + "a" * 53 + ".zip"

DATA_TWIN_MEMBER = zipwriter.Archive([zipwriter.Member("twin.txt", A_TXT)])
DATA_OWN_MEMBER = zipwriter.Archive([zipwriter.Member("own.txt", A_TXT)])


def loop_run(runs):
    """Standard output and error of a wildcard argument whose archives the
    file system may list in any order.

    runs: (stdout block, stderr block, result) per archive.  Before every
    archive but the first, the loop writes an empty line, unless the
    previous archive had no directory or was a directory.
    """
    outs, errs = [], []
    for order in itertools.permutations(runs):
        out, err, counted, last = b"", b"", 0, None
        for block, err_block, result in order:
            if counted and last not in (RC_NOZIP, RC_IS_DIR):
                out += b"\n"
            out += block
            err += err_block
            if result != RC_IS_DIR:
                counted += 1
            last = result
        outs.append(out)
        errs.append(err)
    return OneOf(*outs), OneOf(*errs)


THREE_GOOD_OUT, _ = loop_run([(sample_tested(n), b"", 0) for n in ("a.zip", "B.Zip", "c.ZIP")])

GOOD_AND_GARBAGE_OUT, _ = loop_run([(sample_tested("good.zip"), b"", 0),
                                    (archive_line("bad.zip"), END_NOT_FOUND, RC_NOZIP)])

GOOD_AND_DIRECTORY_OUT, _ = loop_run([(sample_tested("good.zip"), b"", 0), (b"", b"", RC_IS_DIR)])

GOOD_AND_TWO_DIRECTORIES_OUT, _ = loop_run([(sample_tested("good.zip"), b"", 0),
                                            (b"", b"", RC_IS_DIR), (b"", b"", RC_IS_DIR)])

DOT_ENTRIES_OUT, _ = loop_run([(sample_tested("a.zip"), b"", 0), (b"", b"", RC_IS_DIR),
                               (b"", b"", RC_IS_DIR)])

MIXED_OUT, MIXED_ERR = loop_run([
    (sample_tested("good.zip"), b"", 0),
    (archive_line("empty.zip"), b"warning [empty.zip]:  zipfile is empty\n", RC_WARN),
    (archive_line("crc.zip") + action_line("test", "a.txt") + tested_ok("b.txt")
     + some_error("crc.zip"),
     fmt(" bad CRC %08lx  (should be %08lx)\n", REAL_CRC, 0x12345678), 2),
])
MIXED_TOTALS = (b"\n1 archive was successfully processed.\n"
                b"1 archive had warnings but no fatal errors.\n"
                b"1 archive had fatal errors.\n")


def crc_error_run(name):
    return (archive_line(name) + action_line("test", "a.txt") + tested_ok("b.txt") + some_error(name),
            fmt(" bad CRC %08lx  (should be %08lx)\n", REAL_CRC, 0x12345678), 2)


# Two archives of each kind that the totals count apart from successes,
# for the plural forms.
PLURAL_OUT, PLURAL_ERR = loop_run(
    [(archive_line(n), fmt("warning [%s]:  zipfile is empty\n", n), RC_WARN) for n in ("e1.zip", "e2.zip")]
    + [crc_error_run(n) for n in ("c1.zip", "c2.zip")]
    + [(archive_line(n), END_NOT_FOUND, RC_NOZIP) for n in ("g1.zip", "g2.zip")])
PLURAL_TOTALS = (b"\n2 archives had warnings but no fatal errors.\n"
                 b"2 archives had fatal errors.\n"
                 b"2 files had no zipfile directory.\n")

CASES = [
    # ---- the ".zip" retry
    Case("retry_appends_zip", ["dexar", "-t", "data"], fixtures={"data.zip": sample_archive()},
         stdout=sample_tested("data.zip"), status=0),
    Case("retry_neither_name_exists", ["dexar", "-t", "nothing"],
         stderr=not_found_after_retry("dexar", "nothing"), status=9),
    Case("retry_after_file_without_directory", ["dexar", "-t", "junk"], fixtures={"junk": GARBAGE},
         stdout=archive_line("junk"), stderr=END_NOT_FOUND + no_directory_after_retry("dexar", "junk"),
         status=9),
    # The ".zip" name holds no archive either: the retry's own result counts.
    Case("retry_after_file_without_directory_finds_no_directory_again", ["dexar", "-t", "junk"],
         fixtures={"junk": GARBAGE, "junk.zip": GARBAGE[1:]},
         stdout=archive_line("junk") + archive_line("junk.zip"), stderr=END_NOT_FOUND * 2, status=2),
    # A name that is there and no directory, but cannot be opened.
    Case("archive_that_cannot_be_opened_then_retry", ["dexar", "-t", "s.zip"], fixtures={"s.zip": Socket()},
         stderr=b"error:  can't open zipfile [ s.zip ]\n" + not_found_after_retry("dexar", "s.zip"),
         status=9),
    Case("retry_after_file_without_directory_finds_archive", ["dexar", "-t", "junk"],
         fixtures={"junk": GARBAGE, "junk.zip": sample_archive()},
         stdout=archive_line("junk") + sample_tested("junk.zip"), stderr=END_NOT_FOUND, status=0),
    Case("directory_is_silent_then_retry_fails", ["dexar", "-t", "sub"], fixtures={"sub": Dir()},
         stderr=not_found_after_retry("dexar", "sub"), status=9),
    Case("directory_then_retry_finds_archive", ["dexar", "-t", "sub"],
         fixtures={"sub": Dir(), "sub.zip": sample_archive()}, stdout=sample_tested("sub.zip"), status=0),
    Case("retry_that_finds_a_directory_ends_with_76", ["dexar", "-t", "d"],
         fixtures={"d": Dir(), "d.zip": Dir()}, stderr=not_found_after_retry("dexar", "d"), status=76),
    # The retry appends ".zip" to the whole name, never to a cut one that
    # names another file.
    Case("retry_appends_zip_to_the_whole_long_name", ["dexar", "-t", LONG_ARGUMENT],
         fixtures={LONG_ARGUMENT + ".zip": sample_archive(), CUT_RETRY_NAME: BAD_CRC},
         stdout=sample_tested(LONG_ARGUMENT + ".zip"), status=0),
    Case("retry_of_a_long_name_takes_no_cut_name", ["dexar", "-t", LONG_ARGUMENT],
         fixtures={CUT_RETRY_NAME: sample_archive()}, stderr=not_found_after_retry("dexar", LONG_ARGUMENT),
         status=9),
    Case("lorvane_retry_neither_name_exists", ["lorvane", "nothing"],
         stderr=not_found_after_retry("lorvane", "nothing"), status=9),
    Case("lorvane_retry_after_file_without_directory", ["lorvane", "junk"], fixtures={"junk": GARBAGE},
         stderr=END_NOT_FOUND + no_directory_after_retry("lorvane", "junk"), status=9),

    # ---- names as the file system reports them
    Case("plain_argument_matched_case_blind_takes_listed_name", ["dexar", "-t", "DATA.ZIP"],
         fixtures={"data.zip": sample_archive()}, stdout=sample_tested("data.zip"), status=0),
    # A name without wildcards is one archive: the one spelt exactly so,
    # else one of those that differ from it in case alone.
    Case("plain_argument_takes_its_exact_spelling_not_its_case_twin", ["dexar", "-t", "data.zip"],
         fixtures={"data.zip": sample_archive(), "DATA.ZIP": BAD_CRC}, stdout=sample_tested("data.zip"),
         status=0),
    Case("plain_argument_extracts_only_its_own_archive", ["dexar", "-o", "DATA.ZIP", "-d", "out"],
         fixtures={"data.zip": DATA_TWIN_MEMBER, "DATA.ZIP": DATA_OWN_MEMBER},
         stdout=archive_line("DATA.ZIP") + action_line("extract", "out/own.txt") + b"\n", status=0,
         files={"out/own.txt": A_TXT}),
    Case("plain_argument_matched_case_blind_takes_one_twin", ["dexar", "-t", "Data.Zip"],
         fixtures={"data.zip": sample_archive(), "DATA.ZIP": sample_archive()},
         stdout=OneOf(sample_tested("data.zip"), sample_tested("DATA.ZIP")), status=0),
    Case("argument_with_directory_part", ["dexar", "-t", "sub/a.zip"],
         fixtures={"sub/a.zip": sample_archive()}, stdout=sample_tested("sub/a.zip"), status=0),
    Case("argument_with_backslash_directory_part", ["dexar", "-t", "sub\\a.zip"],
         fixtures={"sub/a.zip": sample_archive()}, stdout=sample_tested("sub/a.zip"), status=0),

    # A name longer than the expansion's 262-byte result still reaches the
    # archive, whole.
    Case("long_archive_path_is_processed_whole", ["dexar", "-t", LONG_PATH],
         fixtures={LONG_PATH: sample_archive()}, stdout=sample_tested(LONG_PATH), status=0),

    # ---- wildcard arguments and their totals
    Case("wildcard_three_archives_case_blind", ["dexar", "-t", "*.zip"],
         fixtures={"a.zip": sample_archive(), "B.Zip": sample_archive(), "c.ZIP": sample_archive(),
                   "d.txt": sample_archive()},
         stdout=THREE_GOOD_OUT, stderr=b"\n3 archives were successfully processed.\n", status=0),
    Case("wildcard_single_match_prints_no_totals", ["dexar", "-t", "a*.zip"],
         fixtures={"a.zip": sample_archive(), "b.zip": sample_archive()}, stdout=sample_tested("a.zip"),
         status=0),
    Case("wildcard_match_of_259_characters_is_processed_whole",
         ["dexar", "-t", "d" * 100 + "/" + "e" * 100 + "/a*.zip"], fixtures={MATCH_259: sample_archive()},
         stdout=sample_tested(MATCH_259), status=0),
    Case("wildcard_in_directory", ["dexar", "-t", "sub/*.zip"],
         fixtures={"sub/a.zip": sample_archive(), "a.zip": sample_archive()},
         stdout=sample_tested("sub/a.zip"), status=0),
    Case("wildcard_quiet_archives_without_blank_lines", ["dexar", "-tq", "*.zip"],
         fixtures={"a.zip": sample_archive(), "b.zip": sample_archive()},
         stdout=OneOf(all_ok("a.zip") + all_ok("b.zip"), all_ok("b.zip") + all_ok("a.zip")),
         stderr=b"\n2 archives were successfully processed.\n", status=0),
    Case("wildcard_good_and_garbage", ["dexar", "-t", "*.zip"],
         fixtures={"good.zip": sample_archive(), "bad.zip": GARBAGE}, stdout=GOOD_AND_GARBAGE_OUT,
         stderr=END_NOT_FOUND + b"\n1 archive was successfully processed.\n"
                b"1 file had no zipfile directory.\n", status=9),
    Case("wildcard_directory_is_counted_not_failed", ["dexar", "-t", "*.zip"],
         fixtures={"good.zip": sample_archive(), "dir.zip": Dir()}, stdout=GOOD_AND_DIRECTORY_OUT,
         stderr=b"1 archive was successfully processed.\n1 \"zipfile\" was a directory.\n", status=0),
    Case("wildcard_two_directories", ["dexar", "-t", "*.zip"],
         fixtures={"good.zip": sample_archive(), "d1.zip": Dir(), "d2.zip": Dir()},
         stdout=GOOD_AND_TWO_DIRECTORIES_OUT,
         stderr=b"1 archive was successfully processed.\n2 \"zipfiles\" were directories.\n", status=0),
    Case("wildcard_worst_result_and_all_totals", ["dexar", "-t", "*.zip"],
         fixtures={"good.zip": sample_archive(), "empty.zip": EMPTY_ARCHIVE, "crc.zip": BAD_CRC},
         stdout=MIXED_OUT, stderr=OneOf(*[e + MIXED_TOTALS for e in MIXED_ERR.alternatives]), status=2),
    Case("wildcard_totals_in_the_plural", ["dexar", "-t", "*.zip"],
         fixtures={"e1.zip": EMPTY_ARCHIVE, "e2.zip": EMPTY_ARCHIVE, "c1.zip": BAD_CRC, "c2.zip": BAD_CRC,
                   "g1.zip": GARBAGE, "g2.zip": GARBAGE[1:]},
         stdout=PLURAL_OUT, stderr=OneOf(*[e + PLURAL_TOTALS for e in PLURAL_ERR.alternatives]), status=9),
    # "." and ".." are listed too, and "*" matches them: two directories.
    Case("wildcard_star_matches_dot_entries", ["dexar", "-t", "*"], fixtures={"a.zip": sample_archive()},
         stdout=DOT_ENTRIES_OUT,
         stderr=b"1 archive was successfully processed.\n2 \"zipfiles\" were directories.\n", status=0),
    Case("wildcard_in_missing_directory_is_used_unchanged", ["dexar", "-t", "none/*.zip"],
         fixtures={"a.zip": sample_archive()},
         stderr=not_found_after_retry("dexar", "none/*.zip") + b"\nNo zipfiles found.\n", status=9),
    Case("wildcard_matching_nothing", ["dexar", "-t", "*.zip"],
         stderr=not_found_after_retry("dexar", "*.zip") + b"\nNo zipfiles found.\n", status=9),
    Case("wildcard_matching_only_garbage_retries_last_name", ["dexar", "-t", "ba?"],
         fixtures={"bad": GARBAGE}, stdout=archive_line("bad"),
         stderr=END_NOT_FOUND
                + b"dexar:  can't find zipfile directory in ba?,\n        and can't find bad.zip, period.\n"
                + b"\nNo zipfiles found.\n", status=9),
]
