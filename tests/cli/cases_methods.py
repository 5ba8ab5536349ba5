"""The methods decoded through their libraries -- bzip2 (12), LZMA (14), XZ
(95) and Zstandard (93, and 20) -- in members written by the writers that
write them: Python's zipfile (bzip2, LZMA with its end marker), 7zz
(bzip2, LZMA ended by its size), the xz and zstd tools (their streams put
into members by our fixture writer).  Each is tested, printed byte for byte,
extracted and listed; and the damaged forms: streams cut short, and
dictionaries or windows that ask for more than 1 GiB."""

import zipfile

from run_cli import (Case, Made, Regex, NO_SANITIZER_REPORT, RESULT_CODES, fmt, archive_line, action_line,
                     tested_ok, all_ok, some_error, regex_text)
import method_writers as mw
import zipaes
from zipwriter import Archive, Member, build


text, noise = mw.text, mw.noise


# More than three runs of the output window, text and data.
DATA = text(90000) + noise(20000)
NAME = "data.txt"
FILES = {NAME: DATA}


def own(method, make, version=20, flags=0, data=DATA, **member):
    """A member of our fixture writer whose stream make() writes (the xz
    and zstd tools, Python's lzma), made when the case runs."""
    return Made(lambda: Archive([Member(NAME, data, method=method, raw=make(), version_needed=version,
                                        flags=flags, **member)]))


# (row name, archive, action word, decoder word, -v name, Lorvane code)
WRITTEN = [
    ("bzip2_by_zipfile", Made(mw.made_by_zipfile, FILES, zipfile.ZIP_BZIP2), "bunzipp", "BZip2", "bzp2"),
    ("lzma_by_zipfile", Made(mw.made_by_zipfile, FILES, zipfile.ZIP_LZMA), "expand", "LZMA", "lzma"),
    ("bzip2_by_7zz", Made(mw.made_by_7zz, FILES, ["-mm=BZip2"]), "bunzipp", "BZip2", "bzp2"),
    ("lzma_by_7zz", Made(mw.made_by_7zz, FILES, ["-mm=LZMA"]), "expand", "LZMA", "lzma"),
    ("lzma_with_end_marker_by_7zz", Made(mw.made_by_7zz, FILES, ["-mm=LZMA:eos"]), "expand", "LZMA", "lzma"),
    ("xz_by_xz", own(mw.METHOD_XZ, lambda: mw.xz_data(DATA), 63), "expand", "XZ", "xz  "),
    ("zstd_by_zstd", own(mw.METHOD_ZSTD, lambda: mw.zstd_data(DATA, "-19"), 63), "expand", "Zstd", "zstd"),
    ("zstd_old_number_by_zstd", own(mw.METHOD_ZSTD_OLD, lambda: mw.zstd_data(DATA), 20), "expand", "Zstd", "zstd"),
    ("bzip2_with_data_descriptor", own(mw.METHOD_BZIP2, lambda: mw.bzip2_data(DATA), 46, descriptor=True),
     "bunzipp", "BZip2", "bzp2"),
    ("lzma_ended_by_its_size", own(mw.METHOD_LZMA, lambda: mw.lzma_data(DATA), 63), "expand", "LZMA", "lzma"),
]


def verbose_row(method_name):
    return Regex(regex_text(archive_line("a.zip")) + rb".*\n *%d  %s +\d+ +-?\d+%%  08-28-94  12:34  %08x   %s\n.*"
                 % (len(DATA), method_name.encode(), mw.zlib.crc32(DATA), NAME.encode()))


CASES = []
for name, archive, word, column, code in WRITTEN:
    fixtures = {"a.zip": archive}
    CASES += [
        Case("methods_%s_tests" % name, ["dexar", "-t", "a.zip"], fixtures=fixtures,
             stdout=archive_line("a.zip") + tested_ok(NAME) + all_ok("a.zip"), status=0),
        Case("methods_%s_prints" % name, ["dexar", "-p", "a.zip"], fixtures=fixtures, stdout=DATA, status=0),
        Case("methods_%s_extracts" % name, ["dexar", "a.zip"], fixtures=fixtures,
             stdout=archive_line("a.zip") + action_line(word, NAME) + b"\n", files={NAME: DATA}, status=0),
        Case("methods_%s_lists" % name, ["dexar", "-v", "a.zip"], fixtures=fixtures,
             stdout=verbose_row(column), status=0),
        Case("methods_%s_lorvane_line" % name, ["lorvane", "-s", "a.zip"], fixtures=fixtures,
             stdout=Regex(rb"Archive:  a\.zip .*\n.* %d .. %s 28-Aug-94 12:34 %s\n.*"
                          % (len(DATA), code.encode(), NAME.encode())), status=0),
    ]

# Text conversion (line ends to CR LF) and the output sink apply to the
# library methods too.
UNIX_TEXT = b"".join(b"line %05d of a Unix text\n" % i for i in range(3000))
CASES += [
    Case("methods_bzip2_text_is_converted", ["dexar", "-aa", "a.zip"],
         fixtures={"a.zip": own(mw.METHOD_BZIP2, lambda: mw.bzip2_data(UNIX_TEXT), 46, data=UNIX_TEXT)},
         stdout=archive_line("a.zip") + action_line("bunzipp", NAME) + b"\n",
         files={NAME: UNIX_TEXT.replace(b"\n", b"\r\n")}, status=0),
    Case("methods_xz_member_among_deflated_ones", ["dexar", "-p", "a.zip"],
         fixtures={"a.zip": Made(lambda: Archive([Member("a", b"first\n", method=8),
                                                  Member("b", DATA, method=mw.METHOD_XZ, raw=mw.xz_data(DATA)),
                                                  Member("c", b"last\n", method=8)]))},
         stdout=b"first\n" + DATA + b"last\n", status=0),
]

# ---- damaged streams

SHORT = text(5000)
CUT = [
    ("bzip2", mw.METHOD_BZIP2, lambda: mw.cut(mw.bzip2_data(DATA)), "bunzipp", "bunzip2"),
    ("lzma", mw.METHOD_LZMA, lambda: mw.cut(mw.lzma_data(DATA)), "expand", "unlzma"),
    ("xz", mw.METHOD_XZ, lambda: mw.cut(mw.xz_data(DATA)), "expand", "unxz"),
    ("zstd", mw.METHOD_ZSTD, lambda: mw.cut(mw.zstd_data(DATA)), "expand", "unzstd"),
    ("lzma_header", mw.METHOD_LZMA, lambda: mw.lzma_data(DATA)[:7], "expand", "unlzma"),
]
for name, method, make, word, decoder in CUT:
    fixtures = {"a.zip": own(method, make, 63)}
    CASES += [
        Case("methods_%s_cut_short_is_invalid_data" % name, ["dexar", "-t", "a.zip"], fixtures=fixtures,
             stdout=archive_line("a.zip") + action_line("test", NAME) + some_error("a.zip"),
             stderr=fmt("\n  error:  invalid compressed data to %s\n", decoder), status=2),
        Case("methods_%s_cut_short_quietly_names_the_member" % name, ["dexar", "-tq", "a.zip"],
             fixtures=fixtures, stdout=some_error("a.zip"),
             stderr=fmt("  error:  invalid compressed data to %s %s\n", decoder, NAME), status=2),
    ]
CASES += [
    Case("methods_damaged_bzip2_block_is_invalid_data", ["dexar", "-p", "a.zip"],
         fixtures={"a.zip": own(mw.METHOD_BZIP2, lambda: (lambda s: s[:40] + bytes([s[40] ^ 0x55]) + s[41:])(
             mw.bzip2_data(DATA)), 46)},
         stderr=b"  error:  invalid compressed data to bunzip2 data.txt\n", status=2),
    Case("methods_wrong_lzma_properties_size_is_invalid_data", ["dexar", "-p", "a.zip"],
         fixtures={"a.zip": own(mw.METHOD_LZMA, lambda: (lambda s: s[:2] + b"\x06\x00" + s[4:])(mw.lzma_data(DATA)),
                                63)},
         stderr=b"  error:  invalid compressed data to unlzma data.txt\n", status=2),
]

# ---- dictionaries and windows beyond 1 GiB: skipped before anything is made


def skipped_for_window(mib):
    return fmt("   skipping: %-22s  need %d MiB dictionary (can do 1024 MiB)\n", NAME, mib)


TOO_LARGE = [
    ("lzma", own(mw.METHOD_LZMA, lambda: mw.lzma_with_dictionary(mw.lzma_data(SHORT), 0x60000000), 63, data=SHORT),
     1536),
    ("lzma_by_one_byte", own(mw.METHOD_LZMA, lambda: mw.lzma_with_dictionary(mw.lzma_data(SHORT), (1 << 30) + 1), 63,
                             data=SHORT), 1025),
    ("xz", own(mw.METHOD_XZ, lambda: mw.xz_with_dictionary(mw.xz_data(SHORT), 40), 63, data=SHORT), 4096),
    ("zstd", own(mw.METHOD_ZSTD, lambda: mw.zstd_with_window_log(mw.zstd_data(SHORT, "--no-content-size"), 31), 63,
                 data=SHORT), 2048),
]
for name, archive, mib in TOO_LARGE:
    CASES += [
        Case("methods_%s_dictionary_too_large_is_skipped" % name, ["dexar", "-t", "a.zip"], fixtures={"a.zip": archive},
             stdout=archive_line("a.zip") + b"Caution:  zero files tested in a.zip.\n"
                    b"1 file skipped because of unsupported compression or encoding.\n",
             stderr=skipped_for_window(mib), status=11),
        Case("methods_%s_dictionary_too_large_makes_no_file" % name, ["dexar", "a.zip"], fixtures={"a.zip": archive},
             stdout=archive_line("a.zip"), stderr=skipped_for_window(mib), status=11),
    ]
CASES += [
    Case("methods_dictionary_too_large_beside_a_good_member", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": Made(lambda: Archive([
             Member("big", SHORT, method=mw.METHOD_XZ, raw=mw.xz_with_dictionary(mw.xz_data(SHORT), 40)),
             Member("a.txt", b"good\n")]))},
         stdout=archive_line("a.zip") + tested_ok("a.txt") + b"No errors detected in a.zip for the 1 file tested.\n"
                b"1 file skipped because of unsupported compression or encoding.\n",
         stderr=fmt("   skipping: %-22s  need %d MiB dictionary (can do 1024 MiB)\n", "big", 4096), status=1),
    Case("methods_dictionary_too_large_quietly_says_nothing", ["dexar", "-qq", "a.zip"],
         fixtures={"a.zip": TOO_LARGE[0][1]}, status=11),
]

# ---- a write that fails: the disk-full question, as for every method.  The
# decoder goes on to the end of the stream, so the CRC still covers every
# byte, and "y" goes on with the next member; the member's file is not made.
BIG = noise(200000, 11)
CASES += [
    Case("methods_write_failure_asks_and_goes_on_after_yes", ["dexar", "a.zip"], stdin=b"y\n",
         fixtures={"a.zip": Made(lambda: Archive([Member("big.bin", BIG, method=mw.METHOD_ZSTD,
                                                         raw=mw.zstd_data(BIG)),
                                                  Member("c.txt", b"after\n")]))},
         stdout=archive_line("a.zip") + action_line("expand", "big.bin") + action_line("extract", "c.txt") + b"\n",
         stderr=fmt("\n%s:  write error (disk full?).  Continue? (y/n/^C) ", "big.bin"), status=1,
         files={"c.txt": b"after\n"}, file_size_limit=64 * 1024),
]

# ---- damaged bytes everywhere: one archive of every library method and
# AES, a byte changed at points all through it; any result, but no crash
# and no sanitizer report.

SWEPT_DATA = text(6000)
SWEPT = Archive([
    Member("b.bz2", SWEPT_DATA, method=mw.METHOD_BZIP2, raw=mw.bzip2_data(SWEPT_DATA)),
    Member("l.lzma", SWEPT_DATA, method=mw.METHOD_LZMA, raw=mw.lzma_data(SWEPT_DATA), flags=mw.FLAG_LZMA_END_MARKER),
    Member("s.lzma", SWEPT_DATA, method=mw.METHOD_LZMA, raw=mw.lzma_data(SWEPT_DATA)),
    Member("x.xz", SWEPT_DATA, method=mw.METHOD_XZ, raw=mw.lzma.compress(SWEPT_DATA, format=mw.lzma.FORMAT_XZ)),
    zipaes.aes_member("a.aes", SWEPT_DATA, "secret", method=mw.METHOD_BZIP2, stored=mw.bzip2_data(SWEPT_DATA)),
])
SWEPT_BYTES = build(SWEPT)


def swept(position):
    return SWEPT_BYTES[:position] + bytes([SWEPT_BYTES[position] ^ 0x5A]) + SWEPT_BYTES[position + 1:]


CASES += [
    Case("methods_damaged_byte_%d" % position, ["dexar", "--password-file=pw", "-t", "a.zip"],
         fixtures={"a.zip": swept(position), "pw": b"secret\n"}, stdout=Regex(rb"(?s).*"), stderr=NO_SANITIZER_REPORT,
         status=RESULT_CODES)
    for position in range(0, len(SWEPT_BYTES), max(1, len(SWEPT_BYTES) // 60))
]
