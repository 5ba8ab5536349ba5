"""AES members (method 99) and the passwords of scripts (--password-file,
--password-fd).

Members written by 7zz with each key length and inner method it writes, and
by our own AES writer (zipaes: AE-1 and AE-2, any inner method, and every
damaged form: a password that fails the verifier, one that passes the
verifier and fails the authentication code, a changed byte of the data or
of the code, a wrong CRC of AE-1, blocks that cannot be read).  Each is
tested, printed, extracted and listed.  The password comes from a file or
a descriptor: no prompt is shown, and a password that does not fit skips
the member as the dialogue does when it ends."""

import hashlib
import hmac

from run_cli import (Case, Dir, Made, Regex, fmt, archive_line, action_line, tested_ok, all_ok, some_error,
                     regex_text)
import method_writers as mw
import zipaes
import zipcrypt
import zipwriter
from zipwriter import Archive, Member

PASSWORD = "secret"
PASSWORD_FILE = {"pw": b"secret\n"}
NAME = "data.txt"
DATA = b"".join(b"line %05d of an encrypted member\n" % i for i in range(2000))
FILES = {NAME: DATA}
WITH_PASSWORD = "--password-file=pw"


def incorrect(name=NAME):
    return fmt("   skipping: %-22s  incorrect password\n", name)


def skipped_for_password(archive="a.zip"):
    return fmt("Caution:  zero files tested in %s.\n1 file skipped because of incorrect password.\n", archive)


MAY_BE_PASSWORD = b"    (may instead be incorrect password)\n"


def bad_code(computed: bytes, stored: bytes):
    return fmt(" bad authentication code %s  (should be %s)\n", computed.hex(), stored.hex()) + MAY_BE_PASSWORD


def code_of(password, raw: bytes, strength=3):
    """The authentication code a decoder computes over the encrypted data
    of raw with the keys of password."""
    salt = raw[:zipaes.salt_bytes(strength)]
    encrypted = raw[zipaes.salt_bytes(strength) + 2:-10]
    mac_key = zipaes.derive(password.encode(), salt, strength)[1]
    return hmac.new(mac_key, encrypted, hashlib.sha1).digest()[:10]


# (row name, archive, action word, -v name, Lorvane code)
WRITTEN = [
    ("aes256_deflated_by_7zz", Made(mw.made_by_7zz, FILES, ["-mem=AES256"], PASSWORD), "inflat", "Defl:N", "defN"),
    ("aes128_deflated_by_7zz", Made(mw.made_by_7zz, FILES, ["-mem=AES128"], PASSWORD), "inflat", "Defl:N", "defN"),
    ("aes192_deflated_by_7zz", Made(mw.made_by_7zz, FILES, ["-mem=AES192"], PASSWORD), "inflat", "Defl:N", "defN"),
    ("aes256_stored_by_7zz", Made(mw.made_by_7zz, FILES, ["-mx0", "-mem=AES256"], PASSWORD), "extract", "Stored",
     "stor"),
    ("aes256_bzip2_by_7zz", Made(mw.made_by_7zz, FILES, ["-mm=BZip2", "-mem=AES256"], PASSWORD), "bunzipp", "BZip2",
     "bzp2"),
    ("aes256_lzma_by_7zz", Made(mw.made_by_7zz, FILES, ["-mm=LZMA", "-mem=AES256"], PASSWORD), "expand", "LZMA",
     "lzma"),
    ("ae1_aes128_deflated", Archive([zipaes.aes_member(NAME, DATA, PASSWORD, method=8, strength=1,
                                                       version=zipaes.AE_1)]), "inflat", "Defl:N", "defN"),
    ("ae2_aes192_zstd", Made(lambda: Archive([zipaes.aes_member(NAME, DATA, PASSWORD, method=mw.METHOD_ZSTD,
                                                                strength=2, stored=mw.zstd_data(DATA))])),
     "expand", "Zstd", "zstd"),
]

CASES = []
for name, archive, word, column, code in WRITTEN:
    fixtures = {"a.zip": archive, **PASSWORD_FILE}
    CASES += [
        Case("aes_%s_tests" % name, ["dexar", WITH_PASSWORD, "-t", "a.zip"], fixtures=fixtures,
             stdout=archive_line("a.zip") + tested_ok(NAME) + all_ok("a.zip"), status=0),
        Case("aes_%s_prints" % name, ["dexar", WITH_PASSWORD, "-p", "a.zip"], fixtures=fixtures, stdout=DATA,
             status=0),
        Case("aes_%s_extracts" % name, ["dexar", WITH_PASSWORD, "a.zip"], fixtures=fixtures,
             stdout=archive_line("a.zip") + action_line(word, NAME) + b"\n", files={NAME: DATA}, status=0),
        # The method inside, and the size without salt, verifier and code.
        Case("aes_%s_lists_the_method_inside" % name, ["dexar", "-v", "a.zip"], fixtures=fixtures,
             stdout=Regex(regex_text(archive_line("a.zip")) + rb".*\n *%d  %s +\d+ +-?\d+%%  [-0-9]+  [:0-9]+  "
                          rb"[0-9a-f]{8}   %s\n.*" % (len(DATA), column.encode(), NAME.encode())), status=0),
        Case("aes_%s_lorvane_line" % name, ["lorvane", "-s", "a.zip"], fixtures=fixtures,
             stdout=Regex(rb"Archive:  a\.zip .*\n.* %d B. %s .*%s\n.*" % (len(DATA), code.encode(), NAME.encode())),
             status=0),
    ]

# The listed size is the data's: the salt (16), the verifier (2) and the
# authentication code (10) of an AES-256 member are left out.
STORED_256 = Archive([zipaes.aes_member(NAME, DATA, PASSWORD, method=0, strength=3)])
CASES += [
    Case("aes_listed_size_leaves_out_salt_verifier_and_code", ["dexar", "-vqq", "a.zip"],
         fixtures={"a.zip": STORED_256},
         stdout=fmt("%7d  Stored %7d   0%%  08-28-94  12:34  00000000   %s\n", len(DATA), len(DATA), NAME), status=0),
    Case("aes_lorvane_names_the_aes_block", ["lorvane", "-v", "a.zip"], fixtures={"a.zip": STORED_256},
         stdout=Regex(rb".*  compression method:  +none \(stored\)\n.*"
                      rb"The central-directory extra field has ID 0x9901 \(AES encryption\) and has 7\n.*"),
         status=0),
]

# ---- passwords that do not fit, and damaged members

RAW = zipaes.encrypt(PASSWORD, DATA, 3)


def own(raw=RAW, version=zipaes.AE_2, strength=3, method=0, **fields):
    return Archive([Member(NAME, DATA, method=zipaes.METHOD_AES, raw=raw, flags=zipwriter.FLAG_ENCRYPTED,
                           crc=fields.pop("crc", 0 if version == zipaes.AE_2 else zipwriter.crc32(DATA)),
                           version_needed=fields.pop("version_needed", 51),
                           extra=fields.pop("extra", zipaes.aes_block(version, strength, method)), **fields)])


def flipped(raw: bytes, at: int) -> bytes:
    return raw[:at] + bytes([raw[at] ^ 0x20]) + raw[at + 1:]


# A member whose verifier is that of another password: that password
# passes the verifier, and its keys fail the authentication code.
OTHER_VERIFIER = zipaes.encrypt(PASSWORD, DATA, 3, verifier_of="other")
DATA_BYTE_FLIPPED = flipped(RAW, 16 + 2 + 100)
CODE_BYTE_FLIPPED = flipped(RAW, len(RAW) - 3)

CASES += [
    Case("aes_wrong_password_fails_the_verifier_and_skips", ["dexar", "--password-file=pw", "-t", "a.zip"],
         fixtures={"a.zip": own(), "pw": b"wrong\n"},
         stdout=archive_line("a.zip") + skipped_for_password(), stderr=incorrect(), status=1),
    Case("aes_password_passing_the_verifier_fails_the_code_without_retry",
         ["dexar", "--password-file=pw", "-t", "a.zip"], fixtures={"a.zip": own(OTHER_VERIFIER), "pw": b"other\n"},
         stdout=archive_line("a.zip") + action_line("test", NAME) + some_error("a.zip"),
         stderr=bad_code(code_of("other", OTHER_VERIFIER), OTHER_VERIFIER[-10:]), status=2),
    Case("aes_changed_data_fail_the_code", ["dexar", WITH_PASSWORD, "-t", "a.zip"],
         fixtures={"a.zip": own(DATA_BYTE_FLIPPED), **PASSWORD_FILE},
         stdout=archive_line("a.zip") + action_line("test", NAME) + some_error("a.zip"),
         stderr=bad_code(code_of(PASSWORD, DATA_BYTE_FLIPPED), RAW[-10:]), status=2),
    Case("aes_changed_code_fails_quietly_naming_the_member", ["dexar", WITH_PASSWORD, "-tq", "a.zip"],
         fixtures={"a.zip": own(CODE_BYTE_FLIPPED), **PASSWORD_FILE}, stdout=some_error("a.zip"),
         stderr=fmt("%-22s ", NAME) + bad_code(RAW[-10:], CODE_BYTE_FLIPPED[-10:]), status=2),
    # As a member whose CRC fails: the file is kept as written.
    Case("aes_member_failing_the_code_is_extracted_as_a_bad_crc_member_is", ["dexar", WITH_PASSWORD, "a.zip"],
         fixtures={"a.zip": own(DATA_BYTE_FLIPPED), **PASSWORD_FILE},
         stdout=archive_line("a.zip") + action_line("extract", NAME),
         stderr=bad_code(code_of(PASSWORD, DATA_BYTE_FLIPPED), RAW[-10:]), files={NAME: flipped(DATA, 100)},
         status=2),
    Case("aes_ae1_checks_the_crc_too", ["dexar", WITH_PASSWORD, "-t", "a.zip"],
         fixtures={"a.zip": own(version=zipaes.AE_1, crc=0x12345678), **PASSWORD_FILE},
         stdout=archive_line("a.zip") + action_line("test", NAME) + some_error("a.zip"),
         stderr=fmt(" bad CRC %08lx  (should be %08lx)\n", zipwriter.crc32(DATA), 0x12345678) + MAY_BE_PASSWORD,
         status=2),
    Case("aes_ae2_carries_no_crc", ["dexar", WITH_PASSWORD, "-t", "a.zip"],
         fixtures={"a.zip": own(crc=0x12345678), **PASSWORD_FILE},
         stdout=archive_line("a.zip") + tested_ok(NAME) + all_ok("a.zip"), status=0),
    Case("aes_member_cut_before_its_code_fails_the_code", ["dexar", WITH_PASSWORD, "-t", "a.zip"],
         fixtures={"a.zip": own(RAW[:30], method=0), **PASSWORD_FILE},
         stdout=archive_line("a.zip") + action_line("test", NAME) + some_error("a.zip"),
         stderr=Regex(rb" bad authentication code [0-9a-f]{20}  \(should be [0-9a-f]{20}\)\n"
                      + regex_text(MAY_BE_PASSWORD)), status=2),
    Case("aes_unknown_inner_method_is_skipped_by_its_number", ["dexar", WITH_PASSWORD, "-t", "a.zip"],
         fixtures={"a.zip": own(method=97), **PASSWORD_FILE},
         stdout=archive_line("a.zip") + b"Caution:  zero files tested in a.zip.\n"
                b"1 file skipped because of unsupported compression or encoding.\n",
         stderr=fmt("   skipping: %-22s  compression method 97\n", NAME), status=11),
]
for label, extra in [("missing", b""), ("of_strength_4", zipaes.aes_block(2, 4, 0)),
                     ("of_another_vendor", zipwriter.extra_block(0x9901, b"\x02\x00XY\x03\x00\x00")),
                     ("cut_short", zipwriter.extra_block(0x9901, b"\x02\x00AE"))]:
    CASES.append(Case("aes_block_%s_is_an_unknown_method" % label, ["dexar", WITH_PASSWORD, "-t", "a.zip"],
                      fixtures={"a.zip": own(extra=extra, version_needed=20), **PASSWORD_FILE},
                      stdout=archive_line("a.zip") + b"Caution:  zero files tested in a.zip.\n"
                             b"1 file skipped because of unsupported compression or encoding.\n",
                      stderr=fmt("   skipping: %-22s  compression method 99\n", NAME), status=11))

# ---- the password of a script's run

TRADITIONAL = Archive([zipcrypt.encrypted_member("t.txt", b"traditional\n", PASSWORD, method=8)])
MIXED = Archive([zipcrypt.encrypted_member("t.txt", b"traditional\n", PASSWORD, method=8),
                 zipaes.aes_member(NAME, DATA, PASSWORD, method=8)])
CASES += [
    Case("password_file_serves_the_traditional_cipher", ["dexar", WITH_PASSWORD, "-p", "a.zip"],
         fixtures={"a.zip": TRADITIONAL, **PASSWORD_FILE}, stdout=b"traditional\n", status=0),
    Case("password_file_serves_every_member_of_both_ciphers", ["dexar", WITH_PASSWORD, "-t", "a.zip"],
         fixtures={"a.zip": MIXED, **PASSWORD_FILE},
         stdout=archive_line("a.zip") + tested_ok("t.txt") + tested_ok(NAME) + all_ok("a.zip"), status=0),
    Case("password_file_line_may_end_in_cr_lf", ["dexar", WITH_PASSWORD, "-p", "a.zip"],
         fixtures={"a.zip": TRADITIONAL, "pw": b"secret\r\nnot this\n"}, stdout=b"traditional\n", status=0),
    Case("password_file_without_line_end", ["dexar", WITH_PASSWORD, "-p", "a.zip"],
         fixtures={"a.zip": TRADITIONAL, "pw": b"secret"}, stdout=b"traditional\n", status=0),
    Case("password_file_dash_is_standard_input", ["dexar", "--password-file=-", "-p", "a.zip"],
         fixtures={"a.zip": MIXED}, stdin=b"secret\n", stdout=b"traditional\n" + DATA, status=0),
    Case("password_descriptor_is_read", ["dexar", "--password-fd=0", "-p", "a.zip"],
         fixtures={"a.zip": MIXED}, stdin=b"secret\n", stdout=b"traditional\n" + DATA, status=0),
    Case("password_from_the_environment_options", ["dexar", "-p", "a.zip"], env={"DEXAR": WITH_PASSWORD},
         fixtures={"a.zip": TRADITIONAL, **PASSWORD_FILE}, stdout=b"traditional\n", status=0),
    # No prompt: a password that does not fit skips the member, as the
    # dialogue does when it ends, for every member.
    Case("password_file_that_does_not_fit_skips_without_prompt", ["dexar", "--password-file=pw", "-t", "a.zip"],
         fixtures={"a.zip": MIXED, "pw": b"wrong\n"},
         stdout=archive_line("a.zip") + b"Caution:  zero files tested in a.zip.\n"
                b"2 files skipped because of incorrect password.\n",
         stderr=incorrect("t.txt") + incorrect(), status=1),
    Case("password_file_that_does_not_fit_extracts_the_rest", ["dexar", "--password-file=pw", "a.zip"],
         fixtures={"a.zip": Archive(TRADITIONAL.members + [Member("plain.txt", b"plain\n")]), "pw": b"wrong\n"},
         stdout=archive_line("a.zip") + action_line("extract", "plain.txt") + b"\n", stderr=incorrect("t.txt"),
         files={"plain.txt": b"plain\n"}, status=1),
    Case("password_file_missing_is_an_error", ["dexar", "--password-file=nofile", "-t", "a.zip"],
         fixtures={"a.zip": TRADITIONAL},
         stderr=b"error:  can't read password from nofile:  No such file or directory\n", status=10),
    Case("password_file_that_is_a_directory_is_an_error", ["dexar", "--password-file=d", "-t", "a.zip"],
         fixtures={"a.zip": TRADITIONAL, "d": Dir()},
         stderr=b"error:  can't read password from d:  Is a directory\n", status=10),
    Case("password_file_empty_name_is_an_error", ["dexar", "--password-file=", "-t", "a.zip"],
         fixtures={"a.zip": TRADITIONAL}, stderr=b"error:  can't read password from :  Invalid argument\n",
         status=10),
    Case("password_descriptor_not_a_number_is_an_error", ["dexar", "--password-fd=x", "-t", "a.zip"],
         fixtures={"a.zip": TRADITIONAL},
         stderr=b"error:  can't read password from descriptor x:  Bad file descriptor\n", status=10),
    Case("password_descriptor_not_open_is_an_error", ["dexar", "--password-fd=9", "-t", "a.zip"],
         fixtures={"a.zip": TRADITIONAL},
         stderr=b"error:  can't read password from descriptor 9:  Bad file descriptor\n", status=10),
    Case("lorvane_takes_the_password_options", ["lorvane", WITH_PASSWORD, "-1", "a.zip"],
         fixtures={"a.zip": MIXED, **PASSWORD_FILE}, stdout=b"t.txt\n" + NAME.encode() + b"\n", status=0),
    Case("lorvane_password_file_missing_is_an_error", ["lorvane", "--password-file=nofile", "-1", "a.zip"],
         fixtures={"a.zip": MIXED}, stderr=b"error:  can't read password from nofile:  No such file or directory\n",
         status=10),
]
