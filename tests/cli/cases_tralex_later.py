"""tralex and the first members of today's archives: Zip64 sizes in the
local header and 8-byte data descriptors, the methods decoded through their
libraries (bzip2, LZMA, XZ, Zstandard) and AES, wherever the stream gives
the member's end -- its compressed size in the local header, or the end
that the method's own stream marks."""

import zipfile

from run_cli import Case, Made, fmt
import method_writers as mw
import zipaes
import zipwriter
from zipwriter import Archive, Member

NAME = "data.txt"
DATA = b"".join(b"line %05d of the first member\n" % i for i in range(4000))
FILES = {NAME: DATA}
PASSWORD = "secret"


def err(message) -> bytes:
    return fmt("tralex error: %s\n", message)


def own(method, make, **member):
    return Made(lambda: Archive([Member(NAME, DATA, method=method, raw=make(), **member)]))


# Members tralex writes whole: (row name, archive, tralex arguments before the file)
WHOLE = [
    ("zip64_sizes_in_the_local_header", Made(mw.made_by_zipfile, FILES, zipfile.ZIP_DEFLATED, force_zip64=True), []),
    ("zip64_stored_member", Made(mw.made_by_zipfile, FILES, zipfile.ZIP_STORED, force_zip64=True), []),
    ("zip64_data_descriptor_of_8_byte_sizes",
     Made(mw.made_by_zipfile, FILES, zipfile.ZIP_DEFLATED, force_zip64=True, streamed=True), []),
    ("bzip2_by_zipfile", Made(mw.made_by_zipfile, FILES, zipfile.ZIP_BZIP2), []),
    ("bzip2_with_data_descriptor", Made(mw.made_by_zipfile, FILES, zipfile.ZIP_BZIP2, streamed=True), []),
    ("lzma_with_end_marker_by_zipfile", Made(mw.made_by_zipfile, FILES, zipfile.ZIP_LZMA), []),
    ("lzma_with_end_marker_and_data_descriptor", Made(mw.made_by_zipfile, FILES, zipfile.ZIP_LZMA, streamed=True),
     []),
    ("lzma_ended_by_its_size_by_7zz", Made(mw.made_by_7zz, FILES, ["-mm=LZMA"]), []),
    ("bzip2_by_7zz", Made(mw.made_by_7zz, FILES, ["-mm=BZip2"]), []),
    ("xz_by_xz", own(mw.METHOD_XZ, lambda: mw.xz_data(DATA)), []),
    ("xz_with_data_descriptor", own(mw.METHOD_XZ, lambda: mw.xz_data(DATA), descriptor=True), []),
    ("zstd_by_zstd", own(mw.METHOD_ZSTD, lambda: mw.zstd_data(DATA)), []),
    ("zstd_old_number_with_data_descriptor", own(mw.METHOD_ZSTD_OLD, lambda: mw.zstd_data(DATA), descriptor=True),
     []),
    ("aes256_deflated_by_7zz", Made(mw.made_by_7zz, FILES, ["-mem=AES256"], PASSWORD), ["-" + PASSWORD]),
    ("aes128_bzip2_by_7zz", Made(mw.made_by_7zz, FILES, ["-mm=BZip2", "-mem=AES128"], PASSWORD), ["-" + PASSWORD]),
    ("aes_stored", Archive([zipaes.aes_member(NAME, DATA, PASSWORD, method=0, strength=2)]), ["-" + PASSWORD]),
    ("aes_ae1_checks_the_crc_too", Archive([zipaes.aes_member(NAME, DATA, PASSWORD, method=8, strength=1,
                                                              version=zipaes.AE_1)]), ["-" + PASSWORD]),
    # No size in the header: the deflate stream ends itself, and the
    # authentication code follows it, then the descriptor.
    ("aes_deflated_with_data_descriptor",
     Archive([zipaes.aes_member(NAME, DATA, PASSWORD, method=8, descriptor=True)]), ["-" + PASSWORD]),
]

CASES = [Case("tralex_%s" % name, ["tralex"] + before + ["a.zip"], fixtures={"a.zip": archive}, stdout=DATA,
              status=0) for name, archive, before in WHOLE]

RAW = zipaes.encrypt(PASSWORD, zipwriter.deflate(DATA), 3)


def aes(raw, **fields):
    return Archive([Member(NAME, DATA, method=zipaes.METHOD_AES, raw=raw, flags=zipwriter.FLAG_ENCRYPTED, crc=0,
                           version_needed=51, extra=zipaes.aes_block(zipaes.AE_2, 3, 8), **fields)])


CODE_FLIPPED = RAW[:-1] + bytes([RAW[-1] ^ 1])
CASES += [
    Case("tralex_xz_cut_short_is_invalid_data", ["tralex", "a.zip"],
         fixtures={"a.zip": own(mw.METHOD_XZ, lambda: mw.xz_data(DATA)[:24])},   # headers only
         stderr=err("invalid compressed data--format violated"), status=4),
    Case("tralex_bzip2_cut_short_is_invalid_data", ["tralex", "a.zip"],
         fixtures={"a.zip": own(mw.METHOD_BZIP2, lambda: mw.bzip2_data(DATA)[:100])},
         stderr=err("invalid compressed data--format violated"), status=4),
    Case("tralex_dictionary_too_large_is_refused_before_any_output", ["tralex", "a.zip"],
         fixtures={"a.zip": own(mw.METHOD_XZ, lambda: mw.xz_with_dictionary(mw.xz_data(DATA), 40))},
         stderr=err("first entry needs 4096 MiB dictionary (can do 1024 MiB)--can't tralex"), status=3),
    Case("tralex_lzma_ended_by_a_size_only_its_descriptor_gives_is_refused", ["tralex", "a.zip"],
         fixtures={"a.zip": own(mw.METHOD_LZMA, lambda: mw.lzma_data(DATA), descriptor=True)},
         stderr=err("first entry's size in a data descriptor--can't tralex"), status=3),
    Case("tralex_unknown_method_is_refused", ["tralex", "a.zip"],
         fixtures={"a.zip": Archive([Member(NAME, DATA, method=97, raw=b"x")])},
         stderr=err("first entry not deflated or stored--can't tralex"), status=3),
    Case("tralex_aes_wrong_password_writes_nothing", ["tralex", "-wrong", "a.zip"], fixtures={"a.zip": aes(RAW)},
         stderr=err("incorrect password for first entry"), status=3),
    Case("tralex_aes_changed_code_is_invalid_data_after_the_output", ["tralex", "-" + PASSWORD, "a.zip"],
         fixtures={"a.zip": aes(CODE_FLIPPED)}, stdout=DATA,
         stderr=err("invalid compressed data--authentication code error"), status=4),
    Case("tralex_aes_unknown_inner_method_is_refused", ["tralex", "-" + PASSWORD, "a.zip"],
         fixtures={"a.zip": Archive([zipaes.aes_member(NAME, DATA, PASSWORD, method=97, stored=b"x")])},
         stderr=err("first entry not deflated or stored--can't tralex"), status=3),
]
