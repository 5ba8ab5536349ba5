"""tralex, the stream extractor: the first member of a ZIP stream or the
member of a gzip file written to standard output, from a named file or from
standard input; every header field it reads, encryption on both paths, the
stored copy and its length rule, the trailer and data-descriptor checks, the
warning about a second ZIP member, and every message and exit code.

The last part runs tralex over the gzip files under /usr/share/doc, a corpus
nobody here wrote: each must come out as Python's gzip module decompresses
it, and damaged copies of a few of them must end with tralex's messages and
codes.  Without such files that part has no rows.

Encrypted fixtures are checked against Python's zipfile, which decrypts the
traditional encryption on its own, before any row uses them (see
`zipfile_reads`), so that the fixture writer and tralex cannot share a
mistake unnoticed."""

import glob
import gzip
import io
import os
import random
import struct
import zipfile
import zlib

from run_cli import Case, Regex, OneOf, fmt
import gzipwriter
import zipcrypt
import zipwriter
from gzipwriter import Gzip
from zipwriter import Archive, Member

WINDOW = 32768


def err(message) -> bytes:
    return fmt("tralex error: %s\n", message)


MORE_THAN_ONE = b"tralex warning: zip file has more than one entry--rest ignored\n"
FORMAT_VIOLATED = err("invalid compressed data--format violated")
CRC_ERROR = err("invalid compressed data--crc error")
LENGTH_ERROR = err("invalid compressed data--length error")
WRONG_PASSWORD = err("incorrect password for first entry")


def length_mismatch(uncompressed, compressed) -> bytes:
    return fmt("len %ld, siz %ld\n", uncompressed, compressed) + err(
        "invalid compressed data--length mismatch")


def text(n) -> bytes:
    words = [b"stream ", b"member ", b"window ", b"trailer\n", b"deflate ", b"gzip ", b"zip "]
    out, i = bytearray(), 0
    while len(out) < n:
        out += words[(i * i + 5 * i) % len(words)]
        i += 1
    return bytes(out[:n])


def noise(n, seed=1) -> bytes:
    """Deterministic incompressible bytes."""
    return random.Random(seed).randbytes(n)


class PrefixOf(Regex):
    """Output cut short by an error: what was written is a prefix of the
    whole output, in full windows of 32768 bytes."""

    def __init__(self, whole: bytes):
        self.whole = whole
        self.pattern = b"a prefix of the %d-byte output, a multiple of 32768 bytes" % len(whole)

    def matches(self, actual: bytes) -> bool:
        return len(actual) % WINDOW == 0 and self.whole.startswith(actual)

    def describe(self) -> str:
        return self.pattern.decode()


ANY_OUTPUT = Regex(rb".*")


def zipfile_reads(archive_bytes: bytes, name, data: bytes, password) -> bytes:
    """Checks that Python's zipfile decrypts the member to its data (it
    takes an empty password for none, so that one is not checked)."""
    if not password:
        return archive_bytes
    with zipfile.ZipFile(io.BytesIO(archive_bytes)) as z:
        if z.read(name, pwd=zipcrypt.as_password(password)) != data:
            raise AssertionError("zipfile does not read the fixture member %s" % name)
    return archive_bytes


def gzip_reads(member: bytes, data: bytes) -> bytes:
    """Checks that Python's gzip module reads an unencrypted member."""
    if gzip.decompress(member) != data:
        raise AssertionError("gzip does not read the fixture")
    return member


SMALL = b"tralex writes the first member to standard output.\n"
SMALL_CRC_HIGH_BYTE = (zlib.crc32(SMALL) & 0xFFFFFFFF) >> 24
assert SMALL_CRC_HIGH_BYTE != 0x12   # the check byte below must tell time from CRC
TEXT = text(300000)            # several windows and input buffer loads
MIXED = text(50000) + noise(30000) + text(40000)
PASSWORD = "s3cret pass"
LONG_PASSWORD = "p" * 120      # no length limit on the command line


def zip_of(*members, **kwargs) -> bytes:
    return zipwriter.build(Archive(list(members), **kwargs))


def encrypted_zip(data, method, descriptor=False, password=PASSWORD, second=False, damaged=False,
                  **fields) -> bytes:
    """An archive whose first member, e.txt, is encrypted; with `second` a
    plain member follows.  Unless the fields given are meant to damage it,
    zipfile must read the member back."""
    members = [zipcrypt.encrypted_member("e.txt", data, password, method=method, descriptor=descriptor,
                                         **fields)]
    if second:
        members.append(Member("next.txt", SMALL))
    whole = zip_of(*members)
    return whole if damaged else zipfile_reads(whole, "e.txt", data, password)


def with_crc(data: bytes, crc: int) -> bytes:
    """data and 4 bytes more, chosen so that the whole has the given CRC-32.
    The CRC of data + x is affine in the 32 bits of x over GF(2), so x is
    found by solving for the bits that flip the CRC from that of
    data + 0000 to the one wanted."""
    base = zlib.crc32(data)
    value_of = lambda x: zlib.crc32(struct.pack("<I", x), base)
    zero = value_of(0)
    rows = [(value_of(1 << bit) ^ zero, 1 << bit) for bit in range(32)]   # (effect, bits of x)
    want, x = crc ^ zero, 0
    for bit in range(32):
        pivot = next((r for r in rows if r[0] >> bit & 1), None)
        if pivot is None:
            continue
        rows = [(e ^ pivot[0], b ^ pivot[1]) if e >> bit & 1 and (e, b) != pivot else (e, b) for e, b in rows]
        rows.remove(pivot)
        if want >> bit & 1:
            want ^= pivot[0]
            x ^= pivot[1]
    assert want == 0
    whole = data + struct.pack("<I", x)
    assert zlib.crc32(whole) == crc
    return whole


# ---------------------------------------------------------------- fixtures

STORED_ZIP = zip_of(Member("a.txt", SMALL))
DEFLATED_ZIP = zip_of(Member("t.txt", TEXT, method=8, level=9))
TWO_MEMBER_ZIP = zip_of(Member("first.txt", TEXT, method=8), Member("second.txt", SMALL))
DESCRIPTOR_ZIP = zip_of(Member("d.txt", MIXED, method=8, descriptor=True), Member("z.txt", SMALL))
# Data whose CRC-32 is the bytes "PK\7\8": a descriptor without its
# signature then starts like one with it.
SIGNATURE_CRC = struct.unpack("<I", zipwriter.DESCRIPTOR_SIGNATURE)[0]
LOOKS_SIGNED = with_crc(MIXED, SIGNATURE_CRC)


def unsigned_descriptor(data, **fields) -> Member:
    return Member("d.txt", data, method=8, descriptor=True, descriptor_signature=False, **fields)

NAME_AND_EXTRA_ZIP = zip_of(Member("n" * 300 + ".txt", SMALL, method=8,
                                   extra=zipwriter.extra_block(0x5455, b"\1" + b"\0" * 4) * 40))
DEFLATE_KINDS = {
    "fixed_codes": zipwriter.deflate(MIXED, 6, zlib.Z_FIXED),
    "huffman_only": zipwriter.deflate(MIXED, 6, zlib.Z_HUFFMAN_ONLY),
    "stored_blocks": zipwriter.deflate(MIXED, 0),
    "fast": zipwriter.deflate(MIXED, 1),
}
BLOCK_TYPE_3 = bytes([0x07, 0x00])   # last block, type 3

# Dynamic blocks with unused code patterns: an incomplete distance code is
# accepted, an incomplete literal/length code is bad data; tralex notes
# neither.
_COMPLETE_LITERALS = [0] * 257
for _sym, _length in zip(b"word", (2, 2, 2, 3)):
    _COMPLETE_LITERALS[_sym] = _length
_COMPLETE_LITERALS[256] = 3
_INCOMPLETE_LITERALS = [0] * 257
_INCOMPLETE_LITERALS[ord("t")] = _INCOMPLETE_LITERALS[256] = 2
INCOMPLETE_DISTANCE_CODE = zipwriter.deflate_with_code_lengths(b"word", _COMPLETE_LITERALS, [2, 2])
INCOMPLETE_LITERAL_CODE = zipwriter.deflate_with_code_lengths(b"t", _INCOMPLETE_LITERALS, [1])

DEFLATED_TEXT_SIZE = len(zipwriter.deflate(TEXT, 9))
CUT_DEFLATED = DEFLATED_ZIP[:30 + 5 + DEFLATED_TEXT_SIZE // 2]     # header, name, half the data
CUT_STORED = zip_of(Member("a.txt", TEXT))[:30 + 5 + 100000]

ENCRYPTED_STORED = encrypted_zip(TEXT, 0)
ENCRYPTED_DEFLATED = encrypted_zip(MIXED, 8)
ENCRYPTED_DESCRIPTOR = encrypted_zip(MIXED, 8, descriptor=True, second=True, mod_time=0xA5C3)
ENCRYPTED_TWO = encrypted_zip(SMALL, 0, second=True)
ENCRYPTED_EMPTY_PASSWORD = encrypted_zip(MIXED, 8, password="")
ENCRYPTED_LONG_PASSWORD = encrypted_zip(SMALL, 8, password=LONG_PASSWORD)
# The CRC's high byte is right (the password check passes), its low bytes
# are not: a CRC error after the whole output.
ENCRYPTED_BAD_CRC = encrypted_zip(SMALL, 0, damaged=True, crc=(zlib.crc32(SMALL) & 0xFFFFFFFF) ^ 0x0000FFFF)

GZ_TEXT = gzip_reads(gzip.compress(TEXT, mtime=0), TEXT)
GZ_EVERY_FIELD = gzip_reads(gzipwriter.build(Gzip(MIXED, text=True, extra=b"AB\4\0data" * 30,
                                                  name=b"mixed.bin", comment=b"a comment " * 50,
                                                  mtime=0x5F5E1000, xfl=2)), MIXED)
GZ_ENCRYPTED = gzipwriter.build(Gzip(MIXED, password=b"gz pass", mtime=0x6A000000))
GZ_MULTI_MEMBER = gzip.compress(SMALL, mtime=0) + gzip.compress(TEXT, mtime=0)
TRAILING_GARBAGE = b"tralex warning: gzip file has trailing garbage--rest ignored\n"


def bgzf_block(data: bytes) -> bytes:
    """A block of a BGZF file (bgzip): a gzip member whose extra field holds
    the "BC" subfield with the block's size less one."""
    raw = zipwriter.deflate(data)
    size = 10 + 2 + 6 + len(raw) + 8   # header, XLEN, the subfield, data, trailer
    return gzipwriter.build(Gzip(data, raw=raw, extra=b"BC\2\0" + struct.pack("<H", size - 1), os=255))


BGZF = bgzf_block(TEXT[:65280]) + bgzf_block(TEXT[65280:130560]) + bgzf_block(b"")   # the last: its end mark
SECOND = gzip.compress(MIXED, mtime=0)
ONE_SMALL = gzip.compress(SMALL, mtime=0)

# Members one after the other, each decoded and checked on its own, and
# what may follow the last one.
GZIP_MEMBER_CASES = [
    # name, stdin, stdout, stderr, status
    ("two_members_as_cat_makes_them", GZ_MULTI_MEMBER, SMALL + TEXT, b"", 0),
    ("bgzf_blocks_and_their_empty_end_mark", BGZF, TEXT[:130560], b"", 0),
    ("empty_member_between_two", ONE_SMALL + gzip.compress(b"", mtime=0) + SECOND, SMALL + MIXED, b"", 0),
    ("second_member_with_every_skipped_field", ONE_SMALL + GZ_EVERY_FIELD, SMALL + MIXED, b"", 0),
    ("second_member_crc_differs", ONE_SMALL + gzipwriter.build(Gzip(MIXED, crc=1)),
     SMALL + MIXED, CRC_ERROR, 4),
    ("second_member_isize_differs", ONE_SMALL + gzipwriter.build(Gzip(MIXED, isize=len(MIXED) - 1)),
     SMALL + MIXED, LENGTH_ERROR, 4),
    ("isize_is_that_of_each_member", ONE_SMALL + gzipwriter.build(Gzip(MIXED, isize=len(SMALL + MIXED))),
     SMALL + MIXED, LENGTH_ERROR, 4),
    # (a first member of one window, so that what is written comes in whole windows)
    ("second_member_cut_in_data", gzip.compress(TEXT[:WINDOW], mtime=0) + SECOND[:len(SECOND) // 2],
     PrefixOf(TEXT[:WINDOW] + MIXED), FORMAT_VIOLATED, 4),
    ("second_member_without_trailer", ONE_SMALL + SECOND[:-8], SMALL + MIXED,
     err("gzip file ended prematurely"), 3),
    ("second_header_cut_short", ONE_SMALL + SECOND[:5], SMALL, err("invalid gzip file"), 3),
    ("second_member_not_deflated", ONE_SMALL + gzipwriter.build(Gzip(SMALL, cm=7)), SMALL,
     err("gzip file not deflated"), 3),
    ("second_member_multi_part", ONE_SMALL + gzipwriter.build(Gzip(SMALL, header_crc=True)), SMALL,
     err("cannot handle multi-part gzip files"), 3),
    ("garbage_after_the_last_member", GZ_MULTI_MEMBER + b"garbage", SMALL + TEXT, TRAILING_GARBAGE, 5),
    ("zip_after_the_member", ONE_SMALL + STORED_ZIP, SMALL, TRAILING_GARBAGE, 5),
    ("one_id_byte_after_the_member", ONE_SMALL + b"\x1f", SMALL, TRAILING_GARBAGE, 5),
    ("zero_bytes_after_the_member", ONE_SMALL + bytes(512), SMALL, TRAILING_GARBAGE, 5),
]

# Each optional header part on its own, and the bits tralex ignores.
GZIP_HEADER_VARIANTS = {
    "ftext": Gzip(SMALL, text=True),
    "fextra": Gzip(SMALL, extra=b"xy\3\0abc"),
    "fextra_empty": Gzip(SMALL, extra=b""),
    "fname": Gzip(SMALL, name=b"small.txt"),
    "fcomment": Gzip(SMALL, comment=b"said about it"),
    "fname_and_fcomment": Gzip(SMALL, name=b"", comment=b""),
    "reserved_bits": Gzip(SMALL, flg=0xC0),
    "unknown_os_and_xfl": Gzip(SMALL, os=gzipwriter.OS_UNKNOWN, xfl=4, mtime=0xFFFFFFFF),
}


def gz_stdin_case(name, g: Gzip, stdout, stderr, status):
    return Case(name, ["tralex"], stdin=gzipwriter.build(g), stdout=stdout, stderr=stderr, status=status)


CASES = [
    # ---- command line and input recognition
    Case("tralex_empty_input_is_not_zip_or_gzip", ["tralex"], stdin=b"",
         stderr=err("input not a zip or gzip file"), status=3),
    Case("tralex_one_byte_of_signature_is_not_zip_or_gzip", ["tralex", "p.zip"], fixtures={"p.zip": b"P"},
         stderr=err("input not a zip or gzip file"), status=3),
    Case("tralex_other_bytes_are_not_zip_or_gzip", ["tralex"], stdin=b"BZh91AY&SY",
         stderr=err("input not a zip or gzip file"), status=3),
    Case("tralex_missing_input_file", ["tralex", "none.zip"], stderr=err("cannot find input file"),
         status=2),
    Case("tralex_missing_input_file_after_password", ["tralex", "-pw", "none.zip"],
         stderr=err("cannot find input file"), status=2),
    Case("tralex_arguments_after_input_file_are_ignored", ["tralex", "a.zip", "b.zip", "-x"],
         fixtures={"a.zip": STORED_ZIP}, stdout=SMALL, status=0),
    Case("tralex_password_for_plain_member_is_not_used", ["tralex", "-unused", "a.zip"],
         fixtures={"a.zip": STORED_ZIP}, stdout=SMALL, status=0),

    # ---- ZIP path
    Case("tralex_stored_member_from_stdin", ["tralex"], stdin=STORED_ZIP, stdout=SMALL, status=0),
    Case("tralex_deflated_member_from_file", ["tralex", "t.zip"], fixtures={"t.zip": DEFLATED_ZIP},
         stdout=TEXT, status=0),
    Case("tralex_two_members_write_first_and_warn", ["tralex"], stdin=TWO_MEMBER_ZIP, stdout=TEXT,
         stderr=MORE_THAN_ONE, status=0),
    Case("tralex_long_name_and_extra_field_are_skipped", ["tralex"], stdin=NAME_AND_EXTRA_ZIP, stdout=SMALL,
         status=0),
    Case("tralex_data_descriptor_gives_crc_and_length", ["tralex"], stdin=DESCRIPTOR_ZIP, stdout=MIXED,
         stderr=MORE_THAN_ONE, status=0),
    Case("tralex_data_descriptor_with_wrong_crc", ["tralex"],
         stdin=zip_of(Member("d.txt", MIXED, method=8, descriptor=True, crc=0x12345678)), stdout=MIXED,
         stderr=CRC_ERROR, status=4),
    Case("tralex_data_descriptor_with_wrong_length", ["tralex"],
         stdin=zip_of(Member("d.txt", MIXED, method=8, descriptor=True, uncompressed_size=len(MIXED) + 1)),
         stdout=MIXED, stderr=LENGTH_ERROR, status=4),
    Case("tralex_data_descriptor_cut_short", ["tralex"],
         stdin=zip_of(Member("d.txt", SMALL, method=8, descriptor=True))
               [:30 + 5 + len(zipwriter.deflate(SMALL)) + 15],
         stdout=SMALL, stderr=err("zip file ended prematurely"), status=3),
] + [
    # A descriptor without its signature: 12 bytes, and the next header
    # follows them.  One that starts like the signature (its CRC is those
    # bytes) is read in the form whose values agree with the data.
    Case("tralex_descriptor_without_signature_" + name, ["tralex"], stdin=archive, stdout=data,
         stderr=stderr, status=status)
    for name, archive, data, stderr, status in [
        ("gives_crc_and_length", zip_of(unsigned_descriptor(MIXED), Member("z.txt", SMALL)), MIXED,
         MORE_THAN_ONE, 0),
        ("with_wrong_length", zip_of(unsigned_descriptor(MIXED, uncompressed_size=len(MIXED) - 1)), MIXED,
         LENGTH_ERROR, 4),
        ("cut_short", zip_of(unsigned_descriptor(SMALL))[:30 + 5 + len(zipwriter.deflate(SMALL)) + 11], SMALL,
         err("zip file ended prematurely"), 3),
        ("whose_crc_reads_as_signature", zip_of(unsigned_descriptor(LOOKS_SIGNED), Member("z.txt", SMALL)),
         LOOKS_SIGNED, MORE_THAN_ONE, 0),
        ("whose_crc_reads_as_signature_at_end_of_input",
         zip_of(unsigned_descriptor(LOOKS_SIGNED))[:30 + 5 + len(zipwriter.deflate(LOOKS_SIGNED)) + 12],
         LOOKS_SIGNED, b"", 0),
        ("whose_crc_reads_as_signature_with_wrong_crc",
         zip_of(unsigned_descriptor(LOOKS_SIGNED[:-1] + b"!", crc=SIGNATURE_CRC)), LOOKS_SIGNED[:-1] + b"!",
         CRC_ERROR, 4),
    ]
] + [
    Case("tralex_local_header_cut_short", ["tralex"], stdin=STORED_ZIP[:29], stderr=err("invalid zip file"),
         status=3),
    Case("tralex_pk_without_local_header_signature", ["tralex"], stdin=zipwriter.END_SIGNATURE + bytes(40),
         stderr=err("invalid zip file"), status=3),
    Case("tralex_method_other_than_stored_or_deflated", ["tralex"],
         stdin=zip_of(Member("s.txt", SMALL, method=1, raw=SMALL)),
         stderr=err("first entry not deflated or stored--can't tralex"), status=3),
    Case("tralex_stored_sizes_differ", ["tralex"],
         stdin=zip_of(Member("a.txt", SMALL, compressed_size=len(SMALL) + 1)),
         stderr=length_mismatch(len(SMALL), len(SMALL) + 1), status=4),
    Case("tralex_stored_sizes_print_as_signed_32_bit", ["tralex"],
         stdin=zip_of(Member("a.txt", SMALL, uncompressed_size=0xFFFFFFF0)),
         stderr=length_mismatch(-16, len(SMALL)), status=4),
    Case("tralex_stored_member_with_wrong_crc_is_written_then_refused", ["tralex"],
         stdin=zip_of(Member("a.txt", TEXT, crc=0)), stdout=TEXT, stderr=CRC_ERROR, status=4),
    Case("tralex_deflated_member_with_wrong_length", ["tralex"],
         stdin=zip_of(Member("t.txt", TEXT, method=8, uncompressed_size=len(TEXT) - 1)), stdout=TEXT,
         stderr=LENGTH_ERROR, status=4),
    Case("tralex_deflated_member_cut_short", ["tralex"], stdin=CUT_DEFLATED, stdout=PrefixOf(TEXT),
         stderr=FORMAT_VIOLATED, status=4),
    Case("tralex_stored_member_cut_short_fails_crc", ["tralex"], stdin=CUT_STORED, stdout=TEXT[:100000],
         stderr=CRC_ERROR, status=4),
    Case("tralex_block_type_3_is_bad_data", ["tralex"],
         stdin=zip_of(Member("b.txt", SMALL, method=8, raw=BLOCK_TYPE_3)), stderr=FORMAT_VIOLATED, status=4),
    Case("tralex_empty_stored_member", ["tralex"], stdin=zip_of(Member("e.txt", b"")), status=0),
    Case("tralex_incomplete_distance_code_is_accepted_without_note", ["tralex"],
         stdin=zip_of(Member("d.txt", b"word", method=8, raw=INCOMPLETE_DISTANCE_CODE)), stdout=b"word",
         status=0),
    Case("tralex_incomplete_literal_code_is_bad_data_without_note", ["tralex"],
         stdin=zip_of(Member("l.txt", b"t", method=8, raw=INCOMPLETE_LITERAL_CODE)), stderr=FORMAT_VIOLATED,
         status=4),
] + [
    Case("tralex_deflate_kind_" + kind, ["tralex"], stdin=zip_of(Member("k.bin", MIXED, method=8, raw=raw)),
         stdout=MIXED, status=0)
    for kind, raw in DEFLATE_KINDS.items()
] + [
    # ---- encrypted ZIP members
    Case("tralex_encrypted_stored_member", ["tralex", "-" + PASSWORD], stdin=ENCRYPTED_STORED, stdout=TEXT,
         status=0),
    Case("tralex_encrypted_deflated_member_from_file", ["tralex", "-" + PASSWORD, "e.zip"],
         fixtures={"e.zip": ENCRYPTED_DEFLATED}, stdout=MIXED, status=0),
    Case("tralex_encrypted_member_with_descriptor_checks_time_and_reads_rest_plain",
         ["tralex", "-" + PASSWORD], stdin=ENCRYPTED_DESCRIPTOR, stdout=MIXED, stderr=MORE_THAN_ONE,
         status=0),
    # The encryption header counts in the compressed size that tells the two
    # forms of the descriptor apart.
    Case("tralex_encrypted_member_with_descriptor_without_signature_reading_as_one",
         ["tralex", "-" + PASSWORD],
         stdin=encrypted_zip(LOOKS_SIGNED, 8, descriptor=True, descriptor_signature=False, second=True),
         stdout=LOOKS_SIGNED, stderr=MORE_THAN_ONE, status=0),
    Case("tralex_encrypted_member_leaves_next_header_plain", ["tralex", "-" + PASSWORD], stdin=ENCRYPTED_TWO,
         stdout=SMALL, stderr=MORE_THAN_ONE, status=0),
    Case("tralex_lone_dash_is_the_empty_password", ["tralex", "-"], stdin=ENCRYPTED_EMPTY_PASSWORD,
         stdout=MIXED, status=0),
    Case("tralex_long_command_line_password", ["tralex", "-" + LONG_PASSWORD], stdin=ENCRYPTED_LONG_PASSWORD,
         stdout=SMALL, status=0),
    # --help and --version are passwords like any other argument with a dash.
    *[Case("tralex_%s_is_a_password" % word, ["tralex", "--" + word],
           stdin=encrypted_zip(SMALL, 8, password="-" + word), stdout=SMALL, status=0)
      for word in ("help", "version")],
    Case("tralex_wrong_password_before_any_output", ["tralex", "-wrong"], stdin=ENCRYPTED_DEFLATED,
         stderr=WRONG_PASSWORD, status=3),
    # The local header carries the real CRC too, and the check byte is its
    # high byte: with bit 3 that is still the wrong check.
    Case("tralex_check_byte_of_descriptor_member_is_the_time", ["tralex", "-" + PASSWORD],
         stdin=encrypted_zip(SMALL, 8, descriptor=True, mod_time=0x1234, damaged=True,
                             check=SMALL_CRC_HIGH_BYTE, local={"crc": zlib.crc32(SMALL)}),
         stderr=WRONG_PASSWORD, status=3),
    Case("tralex_encrypted_stored_sizes_must_differ_by_12", ["tralex", "-" + PASSWORD],
         stdin=encrypted_zip(SMALL, 0, damaged=True, compressed_size=len(SMALL) + 11),
         stderr=length_mismatch(len(SMALL), len(SMALL) + 11), status=4),
    Case("tralex_encrypted_stored_sizes_equal_are_refused", ["tralex", "-" + PASSWORD],
         stdin=encrypted_zip(SMALL, 0, damaged=True, uncompressed_size=len(SMALL) + 12),
         stderr=length_mismatch(len(SMALL) + 12, len(SMALL) + 12), status=4),
    Case("tralex_encrypted_member_with_wrong_crc", ["tralex", "-" + PASSWORD], stdin=ENCRYPTED_BAD_CRC,
         stdout=SMALL, stderr=CRC_ERROR, status=4),
    Case("tralex_encrypted_deflated_member_cut_short", ["tralex", "-" + PASSWORD],
         stdin=ENCRYPTED_DEFLATED[:len(ENCRYPTED_DEFLATED) // 2], stdout=ANY_OUTPUT, stderr=FORMAT_VIOLATED,
         status=4),
    Case("tralex_encryption_header_cut_short", ["tralex", "-" + PASSWORD],
         stdin=ENCRYPTED_DEFLATED[:30 + 5 + 6], stderr=WRONG_PASSWORD, status=3),

    # ---- gzip path
    Case("tralex_gzip_from_python_gzip", ["tralex"], stdin=GZ_TEXT, stdout=TEXT, status=0),
    Case("tralex_gzip_from_file_with_every_skipped_field", ["tralex", "m.gz"],
         fixtures={"m.gz": GZ_EVERY_FIELD}, stdout=MIXED, status=0),
    Case("tralex_gzip_multi_part_flag_is_refused", ["tralex"],
         stdin=gzip_reads(gzipwriter.build(Gzip(SMALL, header_crc=True)), SMALL),
         stderr=err("cannot handle multi-part gzip files"), status=3),
    Case("tralex_gzip_method_other_than_deflate", ["tralex"], stdin=gzipwriter.build(Gzip(SMALL, cm=7)),
         stderr=err("gzip file not deflated"), status=3),
    Case("tralex_gzip_header_cut_short", ["tralex"], stdin=GZ_TEXT[:9], stderr=err("invalid gzip file"),
         status=3),
    Case("tralex_gzip_name_running_to_end_of_input", ["tralex"],
         stdin=gzipwriter.build(Gzip(SMALL, name=b"x" * 100))[:60], stderr=FORMAT_VIOLATED, status=4),
    Case("tralex_gzip_isize_differs_after_whole_output", ["tralex"],
         stdin=gzipwriter.build(Gzip(TEXT, isize=len(TEXT) + WINDOW)), stdout=TEXT, stderr=LENGTH_ERROR,
         status=4),
    Case("tralex_gzip_crc_differs", ["tralex"], stdin=gzipwriter.build(Gzip(TEXT, crc=1)), stdout=TEXT,
         stderr=CRC_ERROR, status=4),
    Case("tralex_gzip_trailer_cut_short", ["tralex"], stdin=GZ_TEXT[:-1], stdout=TEXT,
         stderr=err("gzip file ended prematurely"), status=3),
    Case("tralex_gzip_without_trailer", ["tralex"], stdin=gzipwriter.build(Gzip(SMALL, trailer=False)),
         stdout=SMALL, stderr=err("gzip file ended prematurely"), status=3),
    *[Case("tralex_gzip_" + name, ["tralex"], stdin=stdin, stdout=stdout, stderr=stderr, status=status)
      for name, stdin, stdout, stderr, status in GZIP_MEMBER_CASES],
    Case("tralex_gzip_members_from_a_file", ["tralex", "m.gz"], fixtures={"m.gz": GZ_MULTI_MEMBER + b"??"},
         stdout=SMALL + TEXT, stderr=TRAILING_GARBAGE, status=5),
    # Every encrypted member has its own header, checked with the one
    # password; a plain member between them needs none.
    Case("tralex_gzip_encrypted_members_with_one_password", ["tralex", "-gz pass"],
         stdin=GZ_ENCRYPTED + ONE_SMALL + gzipwriter.build(Gzip(TEXT, password=b"gz pass",
                                                                           mtime=0x11000000)),
         stdout=MIXED + SMALL + TEXT, status=0),
    Case("tralex_gzip_encrypted_second_member_checked_on_its_own", ["tralex", "-gz pass"],
         stdin=GZ_ENCRYPTED + gzipwriter.build(Gzip(TEXT, password=b"gz pass", mtime=0x11000000, check=0x6A)),
         stdout=MIXED, stderr=WRONG_PASSWORD, status=3),
    Case("tralex_gzip_encrypted_with_right_password", ["tralex", "-gz pass"], stdin=GZ_ENCRYPTED,
         stdout=MIXED, status=0),
    Case("tralex_gzip_encrypted_with_wrong_password", ["tralex", "-gz pasS"], stdin=GZ_ENCRYPTED,
         stderr=WRONG_PASSWORD, status=3),
    Case("tralex_gzip_encrypted_check_byte_is_high_byte_of_mtime", ["tralex", "-gz pass"],
         stdin=gzipwriter.build(Gzip(MIXED, password=b"gz pass", mtime=0x6A000000, check=0x00)),
         stderr=WRONG_PASSWORD, status=3),
] + [
    gz_stdin_case("tralex_gzip_header_" + variant, g, SMALL, b"", 0)
    for variant, g in GZIP_HEADER_VARIANTS.items()
]


# ------------------------------------------------ the corpus of real files

CORPUS_ROOT = "/usr/share/doc"


def gzip_members(data: bytes) -> bytes:
    """What tralex writes for a gzip file: the data of its members one after
    the other, up to the end of the input or to bytes that begin no member."""
    out = b""
    while data[:2] == b"\x1f\x8b":
        d = zlib.decompressobj(16 + 15)
        out += d.decompress(data) + d.flush()
        data = d.unused_data
    return out


class Decompressed(Regex):
    """The members of a corpus file, decompressed only when compared (the
    corpus is too large to hold in memory at once)."""

    def __init__(self, path: str):
        self.path = path
        self.pattern = path.encode()

    def matches(self, actual: bytes) -> bool:
        with open(self.path, "rb") as f:
            return actual == gzip_members(f.read())

    def describe(self) -> str:
        return "the decompressed contents of " + self.path


def corpus_files() -> list:
    """The gzip files of the corpus whose header tralex accepts (FLG bit 1
    clear), with their first bytes."""
    found = []
    for path in sorted(glob.glob(os.path.join(CORPUS_ROOT, "**", "*.gz"), recursive=True)):
        if os.path.islink(path) or not os.path.isfile(path):
            continue
        with open(path, "rb") as f:
            head = f.read(4)
        if len(head) == 4 and head[:3] == b"\x1f\x8b\x08" and not head[3] & 0x02:
            found.append(path)
    return found


def damaged_copies(path: str) -> list:
    """Cut and corrupted copies of a one-member corpus file, each with the
    message and code it must end with."""
    with open(path, "rb") as f:
        data = f.read()
    whole = gzip_members(data)
    d = zlib.decompressobj(16 + 15)
    d.decompress(data)
    if d.unused_data or len(data) < 200:
        return []
    flipped = bytearray(data)
    flipped[len(data) // 2] ^= 0x55
    crc_flipped = bytearray(data)
    crc_flipped[-8] ^= 0x01
    isize_changed = data[:-4] + struct.pack("<I", (len(whole) + 1) & 0xFFFFFFFF)
    return [
        ("cut_in_header", data[:7], b"", err("invalid gzip file"), 3),
        ("cut_in_data", data[:len(data) // 2], PrefixOf(whole), FORMAT_VIOLATED, 4),
        ("cut_in_trailer", data[:-3], whole, err("gzip file ended prematurely"), 3),
        ("crc_changed", bytes(crc_flipped), whole, CRC_ERROR, 4),
        ("isize_changed", isize_changed, whole, LENGTH_ERROR, 4),
        ("byte_flipped_in_data", bytes(flipped), ANY_OUTPUT,
         OneOf(FORMAT_VIOLATED, CRC_ERROR, LENGTH_ERROR), 4),
    ]


def corpus_cases() -> list:
    files = corpus_files()
    cases = [Case("tralex_corpus:" + os.path.relpath(p, CORPUS_ROOT), ["tralex", p], stdout=Decompressed(p),
                  status=0) for p in files]
    # A few files of moderate size for the damaged copies, spread over the corpus.
    moderate = [p for p in files if 2000 <= os.path.getsize(p) <= 400000]
    for p in moderate[::max(1, len(moderate) // 4)][:4]:
        for what, damaged, stdout, stderr, status in damaged_copies(p):
            cases.append(Case("tralex_corpus_damaged_%s:%s" % (what, os.path.relpath(p, CORPUS_ROOT)),
                              ["tralex"], stdin=damaged, stdout=stdout, stderr=stderr, status=status))
    return cases


CASES += corpus_cases()
