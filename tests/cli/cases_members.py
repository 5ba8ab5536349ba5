"""Testing (-t) and writing members to standard output (-c, -p) for stored
and deflated members: action lines, summaries, CRC checks, decoder errors,
members that are skipped, text conversion (-a, -aa), data descriptors, and
archives with more members than one block of the extraction pass holds."""

import io
import zipfile
import zlib

from run_cli import (Case, fmt, archive_line, action_line, tested_ok, all_ok, files_ok,
                     some_error, sample_archive, sample_tested, A_TXT, B_TXT)
import zipwriter
from zipwriter import Archive, Member


def noise(n, seed=1):
    """Deterministic incompressible bytes (a linear congruential sequence)."""
    out, x = bytearray(n), seed
    for i in range(n):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        out[i] = x >> 16 & 0xFF
    return bytes(out)


def text(n):
    words = [b"zip ", b"member ", b"data ", b"window ", b"inflate\n", b"block ", b"code "]
    out = bytearray()
    i = 0
    while len(out) < n:
        out += words[(i * i + 3 * i) % len(words)]
        i += 1
    return bytes(out[:n])


def stdout_run(archive, members, words=None):
    """-c output: archive line, then per member its action line, data, "\\n"."""
    out = archive_line(archive)
    for m in members:
        word = "extract" if m.method == 0 else "inflat"
        out += action_line(word, m.name, "", "\r\n") + m.data + b"\n"
    return out


def bad_crc(computed, stored):
    return fmt(" bad CRC %08lx  (should be %08lx)\n", computed, stored)


SAMPLE = {"a.zip": sample_archive()}
SAMPLE_DATA = A_TXT + B_TXT

# Deflate data of every kind the archivers write: dynamic and fixed codes,
# stored blocks, several blocks, long matches, incompressible data.
DEFLATE_KINDS = [
    Member("dynamic.txt", text(100000), method=8, level=9),
    Member("fast.txt", text(50000) + noise(5000), method=8, level=1),
    Member("fixed.txt", text(20000), method=8,
           raw=zipwriter.deflate(text(20000), 6, zlib.Z_FIXED)),
    Member("huffman.bin", noise(40000, 7), method=8,
           raw=zipwriter.deflate(noise(40000, 7), 6, zlib.Z_HUFFMAN_ONLY)),
    Member("stored-blocks.bin", noise(70000, 3), method=8, level=0),
    Member("runs.bin", b"\0" * 100000 + b"\xff" * 777, method=8),
    Member("empty-deflated", b"", method=8),
    Member("empty-stored-block", b"", method=8, raw=b"\x01\x00\x00\xff\xff"),
    Member("trailing-bytes.txt", text(3000), method=8,
           raw=zipwriter.deflate(text(3000)) + b"bytes after the last block"),
]
STORED_KINDS = [
    Member("big-stored.bin", noise(70000, 5)),
    Member("all-bytes.bin", bytes(range(256)) * 300),
    Member("empty", b""),
    Member("dir/", b""),
    Member("a_rather_long_member_name.txt", b"long name\n"),
]

# Stored members of the sizes where the copy's runs of 32768 bytes and the
# input's blocks of 2048 and loads of 128 KiB begin and end, one after the
# other, so that their data start at ever other places in a block.
RUN_AND_LOAD_SIZES = [1, 2047, 2048, 2049, 32767, 32768, 32769, 65537, 131071, 131072, 131073, 300001]
RUNS_AND_LOADS = Archive([Member("s%d.bin" % n, noise(n, n)) for n in RUN_AND_LOAD_SIZES])


def line_ends(n, seed):
    """Bytes thick with CR, LF and CR LF, so that line ends fall on every
    boundary of runs, blocks and loads."""
    out, x = bytearray(n), seed
    for i in range(n):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        out[i] = b"a\r\n\r"[x >> 16 & 3]
    return bytes(out)


LINE_END_MEMBERS = [Member("e%d.txt" % n, line_ends(n, n)) for n in (5, 32769, 140000, 300000)]


def converted(data):
    """Text conversion: LF, CR and CR LF all become CR LF."""
    return data.replace(b"\r\n", b"\n").replace(b"\r", b"\n").replace(b"\n", b"\r\n")


BAD_CRC_A = Archive([Member("a.txt", A_TXT, crc=0x12345678), sample_archive().members[1]])
BAD_CRC_B = Archive([sample_archive().members[0], Member("b.txt", B_TXT, method=8, crc=0xDEADBEEF)])
A_CRC, B_CRC = zipwriter.crc32(A_TXT), zipwriter.crc32(B_TXT)

INFLATE_ERROR = b"\n  error:  invalid compressed data to inflate\n"
QUIET_INFLATE_ERROR = b"  error:  invalid compressed data to inflate b.txt\n"


# Dynamic blocks whose codes leave patterns unused: an incomplete distance
# code is accepted (and noted), an incomplete literal/length code is not.
COMPLETE_DIST_LITERALS = [0] * 257
for _sym, _length in zip(b"dist", (2, 2, 2, 3)):
    COMPLETE_DIST_LITERALS[_sym] = _length
COMPLETE_DIST_LITERALS[256] = 3
INCOMPLETE_LITERALS = [0] * 257
INCOMPLETE_LITERALS[ord("l")] = INCOMPLETE_LITERALS[256] = 2   # two of four 2-bit patterns
INCOMPLETE_CODES = {"i.zip": Archive([
    Member("d.txt", b"dist", method=8,
           raw=zipwriter.deflate_with_code_lengths(b"dist", COMPLETE_DIST_LITERALS, [2, 2])),
    Member("l.txt", b"l", method=8, raw=zipwriter.deflate_with_code_lengths(b"l", INCOMPLETE_LITERALS, [1])),
])}


def with_bad_b(raw):
    return {"a.zip": Archive([Member("a.txt", A_TXT), Member("b.txt", B_TXT, method=8, raw=raw)])}


TEXT_MEMBERS = {"t.zip": Archive([
    Member("conv.txt", b"a\nb\r\nc\rd\x1ae", internal_attributes=1),
    Member("plain.bin", b"1\n2\r\n", internal_attributes=0),
    Member("deflated.txt", b"x\ny\n" * 3, method=8, internal_attributes=1),
])}

EMPTY_MEMBERS = {"e.zip": Archive([Member("e.txt", b""), Member("z.txt", b"", method=8)])}

# A CR LF pair split between two 32768-byte output windows, and a CR at the
# end of a window followed by another byte.
SPLIT = b"x" * 32767 + b"\r\ny" + b"q" * 100
SPLIT_OTHER = b"x" * 32767 + b"\rz"
BOUNDARIES = {"w.zip": Archive([
    Member("split-stored", SPLIT, internal_attributes=1),
    Member("split-deflated", SPLIT, method=8, internal_attributes=1),
    Member("cr-then-other", SPLIT_OTHER, internal_attributes=1),
    # A CR at the end of one member does not swallow the next member's LF.
    Member("ends-in-cr", b"a\r", internal_attributes=1),
    Member("starts-with-lf", b"\nb", internal_attributes=1),
])}
BOUNDARIES_CONVERTED = (b"x" * 32767 + b"\r\ny" + b"q" * 100) * 2 + b"x" * 32767 + b"\r\nz" \
    + b"a\r\n" + b"\r\nb"

LINE_FEEDS = {"l.zip": Archive([Member("lf.bin", b"\n" * 40000)])}

SKIPPED = [Member("t.tok", b"", method=7, raw=b"\0" * 4),
           Member("n.nine", b"", method=9, raw=b"\0" * 4),
           Member("n.97", b"", method=97, raw=b"\0" * 4)]


def skip_method(name, method):
    return fmt("   skipping: %-22s  compression method %d\n", name, method)


# The highest version ("version needed" times 10) whose features dexar
# reads; a member that needs more is skipped with "(can do v6.3)".
HIGHEST_VERSION_READ = 63


def skip_version(name, system, v, can=HIGHEST_VERSION_READ):
    return fmt("   skipping: %-22s  need %s compat. v%u.%u (can do v%u.%u)\n",
               name, system, v // 10, v % 10, can // 10, can % 10)


def disagreement(name, fields):
    return fmt("error:  local header of %s differs from the central directory (%s); central values used\n",
               name, fields)


def skipped_line(count):
    return fmt("%d file%s skipped because of unsupported compression or encoding.\n", count,
               "" if count == 1 else "s")


VMS = Member("vms.txt", b"from VMS\n", host_needed=zipwriter.HOST_VMS, version_needed=20)
VMS_QUESTION = b"\nvms.txt:  stored in VMS format.  Extract anyway? (y/n) "

MANY = [Member("f%03d" % i, b"member %d\n" % i,
               local={"signature": b"PK\x03\x05"} if i in (64, 129) else {})
        for i in range(130)]
_, MANY_LAYOUT = zipwriter.build_layout(Archive(MANY))

# More members than a signed 16-bit count holds.
HUGE = Archive([Member("%05d" % i, b"") for i in range(32768)])
# More skipped members than a signed 16-bit count holds, and one good one.
MANY_SKIPPED = Archive([Member("%05d" % i, b"", method=7, raw=b"") for i in range(40000)]
                       + [Member("a.txt", A_TXT)])

class _Unseekable(io.RawIOBase):
    """A write-only stream; zipfile then writes data descriptors."""

    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        return len(b)


def made_by_zipfile(seekable=True):
    """An archive written by Python's zipfile, members in a fixed order."""
    out = io.BytesIO() if seekable else _Unseekable()
    with zipfile.ZipFile(out, "w") as zf:
        for m in ZIPFILE_MEMBERS:
            info = zipwriter.python_entry(m.name, (1994, 8, 28, 12, 34, 56))
            info.compress_type = zipfile.ZIP_DEFLATED if m.method == 8 else zipfile.ZIP_STORED
            zf.writestr(info, m.data)
        zf.comment = b"written by zipfile"
    return bytes(out.getvalue() if seekable else out.data)


ZIPFILE_MEMBERS = [Member("text.txt", text(5000), method=8), Member("raw.bin", noise(3000)),
                   Member("dir/", b""), Member("dir/empty", b"", method=8)]
ZIPFILE_DATA = b"".join(m.data for m in ZIPFILE_MEMBERS)

LONG_NAME = "n" * 300
LONG_NAME_WARNING = (b"warning:  filename too long--truncating.\n[ " + LONG_NAME[:260].encode()
                     + b" ]\n")

CASES = [
    # ---- the sample archive in every mode
    Case("test_all_members", ["dexar", "-t", "a.zip"], fixtures=SAMPLE, stdout=sample_tested(), status=0),
    Case("test_quiet", ["dexar", "-tq", "a.zip"], fixtures=SAMPLE, stdout=all_ok("a.zip"), status=0),
    Case("test_quieter_prints_nothing", ["dexar", "-tqq", "a.zip"], fixtures=SAMPLE, status=0),
    Case("test_selected_member", ["dexar", "-t", "a.zip", "b.txt"], fixtures=SAMPLE,
         stdout=archive_line("a.zip") + tested_ok("b.txt") + files_ok("a.zip", 1), status=0),
    Case("test_pattern_matching_nothing", ["dexar", "-t", "a.zip", "*.c"], fixtures=SAMPLE,
         stdout=archive_line("a.zip") + fmt("Caution:  zero files tested in %s.\n", "a.zip"),
         stderr=b"caution: filename not matched:  *.c\n", status=11),
    Case("stdout_with_action_lines", ["dexar", "-c", "a.zip"], fixtures=SAMPLE,
         stdout=stdout_run("a.zip", sample_archive().members), status=0),
    Case("stdout_quiet_is_only_data", ["dexar", "-cq", "a.zip"], fixtures=SAMPLE, stdout=SAMPLE_DATA,
         status=0),
    Case("pipe_is_only_data", ["dexar", "-p", "a.zip"], fixtures=SAMPLE, stdout=SAMPLE_DATA, status=0),
    Case("pipe_selected_member", ["dexar", "-p", "a.zip", "b.txt"], fixtures=SAMPLE, stdout=B_TXT, status=0),
    Case("pipe_excluded_member", ["dexar", "-p", "a.zip", "-x", "b.txt"], fixtures=SAMPLE, stdout=A_TXT,
         status=0),

    # ---- deflate and stored data of every kind
    Case("pipe_deflate_kinds", ["dexar", "-p", "d.zip"], fixtures={"d.zip": Archive(DEFLATE_KINDS)},
         stdout=b"".join(m.data for m in DEFLATE_KINDS), status=0),
    Case("test_deflate_kinds", ["dexar", "-t", "d.zip"], fixtures={"d.zip": Archive(DEFLATE_KINDS)},
         stdout=archive_line("d.zip") + b"".join(tested_ok(m.name) for m in DEFLATE_KINDS)
                + all_ok("d.zip"), status=0),
    Case("pipe_stored_kinds", ["dexar", "-p", "s.zip"], fixtures={"s.zip": Archive(STORED_KINDS)},
         stdout=b"".join(m.data for m in STORED_KINDS), status=0),
    Case("test_stored_kinds", ["dexar", "-t", "s.zip"], fixtures={"s.zip": Archive(STORED_KINDS)},
         stdout=archive_line("s.zip") + b"".join(tested_ok(m.name) for m in STORED_KINDS)
                + all_ok("s.zip"), status=0),
    Case("pipe_stored_members_at_every_run_and_load_boundary", ["dexar", "-p", "r.zip"],
         fixtures={"r.zip": RUNS_AND_LOADS}, stdout=b"".join(m.data for m in RUNS_AND_LOADS.members), status=0),
    Case("test_stored_members_at_every_run_and_load_boundary", ["dexar", "-t", "r.zip"],
         fixtures={"r.zip": RUNS_AND_LOADS},
         stdout=archive_line("r.zip") + b"".join(tested_ok(m.name) for m in RUNS_AND_LOADS.members)
                + all_ok("r.zip"), status=0),
    Case("data_descriptors_take_central_values", ["dexar", "-t", "dd.zip"],
         fixtures={"dd.zip": Archive([Member("dd.txt", B_TXT, method=8, descriptor=True),
                                      Member("dd-stored.txt", A_TXT, descriptor=True),
                                      Member("dd-bare.txt", A_TXT, method=8, descriptor=True,
                                             descriptor_signature=False)])},
         stdout=archive_line("dd.zip") + tested_ok("dd.txt") + tested_ok("dd-stored.txt")
                + tested_ok("dd-bare.txt") + all_ok("dd.zip"), status=0),
    Case("pipe_archive_written_by_zipfile", ["dexar", "-p", "z.zip"], fixtures={"z.zip": made_by_zipfile()},
         stdout=ZIPFILE_DATA, status=0),
    Case("pipe_archive_streamed_by_zipfile_with_descriptors", ["dexar", "-p", "z.zip"],
         fixtures={"z.zip": made_by_zipfile(seekable=False)}, stdout=ZIPFILE_DATA, status=0),
    Case("test_archive_streamed_by_zipfile", ["dexar", "-t", "z.zip"],
         fixtures={"z.zip": made_by_zipfile(seekable=False)},
         stdout=archive_line("z.zip") + b"written by zipfile\n"
                + b"".join(tested_ok(m.name) for m in ZIPFILE_MEMBERS) + all_ok("z.zip"), status=0),
    Case("pipe_many_members_across_blocks", ["dexar", "-p", "m.zip"],
         fixtures={"m.zip": Archive([Member("f%03d" % i, b"member %d\n" % i) for i in range(130)])},
         stdout=b"".join(b"member %d\n" % i for i in range(130)), status=0),
    Case("more_than_32767_members_are_all_tested", ["dexar", "-tq", "big.zip"], fixtures={"big.zip": HUGE},
         stdout=all_ok("big.zip"), status=0),
    Case("member_numbers_run_across_blocks", ["dexar", "-t", "m.zip"], fixtures={"m.zip": Archive(MANY)},
         stdout=archive_line("m.zip")
                + b"".join(tested_ok(m.name) for i, m in enumerate(MANY) if i not in (64, 129))
                + some_error("m.zip"),
         stderr=fmt("file #%d:  bad zipfile offset (%s):  %ld\n", 64, "local header sig",
                    MANY_LAYOUT.local_offsets[64])
                + fmt("file #%d:  bad zipfile offset (%s):  %ld\n", 129, "local header sig",
                      MANY_LAYOUT.local_offsets[129]), status=2),

    # ---- CRC and decoder errors
    Case("bad_crc_when_testing", ["dexar", "-t", "a.zip"], fixtures={"a.zip": BAD_CRC_A},
         stdout=archive_line("a.zip") + action_line("test", "a.txt") + tested_ok("b.txt")
                + some_error("a.zip"),
         stderr=bad_crc(A_CRC, 0x12345678), status=2),
    Case("bad_crc_when_testing_quietly_names_member", ["dexar", "-tq", "a.zip"],
         fixtures={"a.zip": BAD_CRC_A}, stdout=some_error("a.zip"),
         stderr=fmt("%-22s ", "a.txt") + bad_crc(A_CRC, 0x12345678), status=2),
    Case("bad_crc_of_deflated_member", ["dexar", "-t", "a.zip"], fixtures={"a.zip": BAD_CRC_B},
         stdout=archive_line("a.zip") + tested_ok("a.txt") + action_line("test", "b.txt")
                + some_error("a.zip"),
         stderr=bad_crc(B_CRC, 0xDEADBEEF), status=2),
    Case("bad_crc_on_stdout_keeps_data", ["dexar", "-c", "a.zip"], fixtures={"a.zip": BAD_CRC_A},
         stdout=archive_line("a.zip") + action_line("extract", "a.txt", "", "\r\n") + A_TXT
                + action_line("inflat", "b.txt", "", "\r\n") + B_TXT + b"\n",
         stderr=bad_crc(A_CRC, 0x12345678), status=2),
    Case("bad_crc_in_pipe", ["dexar", "-p", "a.zip"], fixtures={"a.zip": BAD_CRC_B}, stdout=SAMPLE_DATA,
         stderr=fmt("%-22s ", "b.txt") + bad_crc(B_CRC, 0xDEADBEEF), status=2),
    Case("invalid_block_type", ["dexar", "-t", "a.zip"], fixtures=with_bad_b(b"\xff\xff\xff"),
         stdout=archive_line("a.zip") + tested_ok("a.txt") + action_line("test", "b.txt")
                + some_error("a.zip"),
         stderr=INFLATE_ERROR, status=2),
    Case("invalid_block_type_quietly_names_member", ["dexar", "-tq", "a.zip"],
         fixtures=with_bad_b(b"\xff\xff\xff"), stdout=some_error("a.zip"), stderr=QUIET_INFLATE_ERROR,
         status=2),
    Case("incomplete_codes_are_noted_and_only_the_literal_code_fails", ["dexar", "-t", "i.zip"],
         fixtures=INCOMPLETE_CODES,
         stdout=archive_line("i.zip") + tested_ok("d.txt") + action_line("test", "l.txt")
                + some_error("i.zip"),
         stderr=b"(incomplete d-tree)  (incomplete l-tree)  " + INFLATE_ERROR, status=2),
    Case("incomplete_codes_are_not_noted_quietly", ["dexar", "-tq", "i.zip"], fixtures=INCOMPLETE_CODES,
         stdout=some_error("i.zip"), stderr=b"  error:  invalid compressed data to inflate l.txt\n",
         status=2),
    Case("stored_block_length_mismatch", ["dexar", "-t", "a.zip"],
         fixtures=with_bad_b(b"\x01\x05\x00\x00\x00hello"),
         stdout=archive_line("a.zip") + tested_ok("a.txt") + action_line("test", "b.txt")
                + some_error("a.zip"),
         stderr=INFLATE_ERROR, status=2),
    Case("deflate_data_cut_short", ["dexar", "-t", "a.zip"],
         fixtures=with_bad_b(zipwriter.deflate(B_TXT)[:-20]),
         stdout=archive_line("a.zip") + tested_ok("a.txt") + action_line("test", "b.txt")
                + some_error("a.zip"),
         stderr=INFLATE_ERROR, status=2),
    Case("deflate_data_cut_short_in_pipe_drops_unfinished_window", ["dexar", "-p", "a.zip"],
         fixtures=with_bad_b(zipwriter.deflate(B_TXT)[:-20]), stdout=A_TXT, stderr=QUIET_INFLATE_ERROR,
         status=2),
    # The local header names another method than the central directory: the
    # member is decoded by the central one, and the disagreement is an error.
    Case("local_method_disagreeing_with_central_is_decoded_by_central", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": Archive([Member("a.txt", A_TXT, local={"method": 7}),
                                     sample_archive().members[1]])},
         stdout=archive_line("a.zip") + tested_ok("a.txt") + tested_ok("b.txt") + some_error("a.zip"),
         stderr=disagreement("a.txt", "method"), status=2),

    # ---- members the pass cannot decode are skipped
    Case("unsupported_methods_are_skipped", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": Archive(SKIPPED + sample_archive().members)},
         stdout=archive_line("a.zip") + tested_ok("a.txt") + tested_ok("b.txt") + files_ok("a.zip", 2)
                + skipped_line(3),
         stderr=skip_method("t.tok", 7) + skip_method("n.nine", 9) + skip_method("n.97", 97), status=1),
    Case("unsupported_method_quietly", ["dexar", "-tq", "a.zip"],
         fixtures={"a.zip": Archive(SKIPPED[:1] + sample_archive().members)},
         stdout=files_ok("a.zip", 2) + skipped_line(1), status=1),
    Case("skipped_members_above_32767_are_counted_and_warned_about", ["dexar", "-tq", "a.zip"],
         fixtures={"a.zip": MANY_SKIPPED}, stdout=files_ok("a.zip", 1) + skipped_line(40000), status=1),
    Case("only_unsupported_members", ["dexar", "-t", "a.zip"], fixtures={"a.zip": Archive(SKIPPED[:1])},
         stdout=archive_line("a.zip") + fmt("Caution:  zero files tested in %s.\n", "a.zip")
                + skipped_line(1),
         stderr=skip_method("t.tok", 7), status=11),
    Case("unsupported_method_in_pipe", ["dexar", "-p", "a.zip"],
         fixtures={"a.zip": Archive(SKIPPED[:1] + sample_archive().members)}, stdout=SAMPLE_DATA, status=1),
    # A version above the highest read is skipped; one up to it is read,
    # whatever it says (a VMS member after the question, which -t leaves).
    Case("newer_version_needed_is_skipped", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": Archive([Member("new.txt", b"n", version_needed=HIGHEST_VERSION_READ + 1),
                                     Member("vms.new", b"v", version_needed=HIGHEST_VERSION_READ + 1,
                                            host_needed=zipwriter.HOST_VMS),
                                     Member("vms.ok", b"v", version_needed=HIGHEST_VERSION_READ,
                                            host_needed=zipwriter.HOST_VMS),
                                     Member("pk.ok", b"p", version_needed=HIGHEST_VERSION_READ)])},
         stdout=archive_line("a.zip") + tested_ok("vms.ok") + tested_ok("pk.ok") + files_ok("a.zip", 2)
                + skipped_line(2),
         stderr=skip_version("new.txt", "PK", HIGHEST_VERSION_READ + 1)
                + skip_version("vms.new", "VMS", HIGHEST_VERSION_READ + 1), status=1),
    # Features that are not read, whatever the version says: each its own
    # reason; an unknown method is named before a version above the highest.
    *[Case("member_with_%s_is_skipped" % label, ["dexar", "-t", "a.zip"],
           fixtures={"a.zip": Archive([Member("x.bin", b"x", **fields)] + sample_archive().members)},
           stdout=archive_line("a.zip") + tested_ok("a.txt") + tested_ok("b.txt") + files_ok("a.zip", 2)
                  + skipped_line(1),
           stderr=fmt("   skipping: %-22s  %s\n", "x.bin", reason), status=1)
      for label, fields, reason in [
          ("strong_encryption", dict(flags=0x41), "strong encryption"),
          ("encrypted_central_directory", dict(flags=0x2000), "encrypted central directory"),
          ("patched_data", dict(flags=0x20), "patched data"),
          ("unknown_method_and_new_version", dict(method=97, raw=b"\0", version_needed=HIGHEST_VERSION_READ + 1),
           "compression method 97"),
          # The older methods' decoders count in 32 bits.
          ("shrunk_member_over_4_gib", dict(method=1, raw=b"\0", zip64={"uncompressed_size": 5 << 30}),
           "compression method 1 over 4 GiB"),
      ]],
    # Bit 6 without bit 0 is no encryption at all.
    Case("strong_encryption_bit_alone_is_read", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": Archive([Member("x.bin", b"x", flags=0x40)])},
         stdout=archive_line("a.zip") + tested_ok("x.bin") + all_ok("a.zip"), status=0),
    Case("vms_member_question_answered_yes", ["dexar", "-c", "v.zip"], stdin=b"y\n",
         fixtures={"v.zip": Archive([VMS])}, stdout=stdout_run("v.zip", [VMS]), stderr=VMS_QUESTION,
         status=0),
    Case("vms_member_question_answered_upper_case_yes", ["dexar", "-c", "v.zip"], stdin=b"Yes\n",
         fixtures={"v.zip": Archive([VMS])}, stdout=stdout_run("v.zip", [VMS]), stderr=VMS_QUESTION,
         status=0),
    Case("vms_member_question_answered_no", ["dexar", "-c", "v.zip"], stdin=b"n\n",
         fixtures={"v.zip": Archive([VMS])}, stdout=archive_line("v.zip"), stderr=VMS_QUESTION, status=11),
    Case("vms_member_not_asked_with_o", ["dexar", "-co", "v.zip"], fixtures={"v.zip": Archive([VMS])},
         stdout=stdout_run("v.zip", [VMS]), status=0),
    Case("vms_member_asked_even_in_pipe", ["dexar", "-p", "v.zip"], stdin=b"y\n",
         fixtures={"v.zip": Archive([VMS])}, stdout=VMS.data, stderr=VMS_QUESTION, status=0),

    # ---- text conversion
    Case("single_a_converts_text_members_and_tags_lines", ["dexar", "-ca", "t.zip"], fixtures=TEXT_MEMBERS,
         stdout=archive_line("t.zip")
                + action_line("extract", "conv.txt", "[text]  ", "\r\n") + b"a\r\nb\r\nc\r\nd\x1ae\n"
                + action_line("extract", "plain.bin", "[binary]", "\r\n") + b"1\n2\r\n\n"
                + action_line("inflat", "deflated.txt", "[text]  ", "\r\n") + b"x\r\ny\r\n" * 3 + b"\n",
         status=0),
    Case("double_a_converts_all_without_tags", ["dexar", "-caa", "t.zip"], fixtures=TEXT_MEMBERS,
         stdout=archive_line("t.zip")
                + action_line("extract", "conv.txt", "", "\r\n") + b"a\r\nb\r\nc\r\nd\x1ae\n"
                + action_line("extract", "plain.bin", "", "\r\n") + b"1\r\n2\r\n\n"
                + action_line("inflat", "deflated.txt", "", "\r\n") + b"x\r\ny\r\n" * 3 + b"\n", status=0),
    Case("b_cancels_a", ["dexar", "-cqab", "t.zip"], fixtures=TEXT_MEMBERS,
         stdout=b"a\nb\r\nc\rd\x1ae" + b"1\n2\r\n" + b"x\ny\n" * 3, status=0),
    Case("empty_stored_member_is_tagged_empty", ["dexar", "-ca", "e.zip"], fixtures=EMPTY_MEMBERS,
         stdout=archive_line("e.zip") + action_line("extract", "e.txt", "[empty] ", "\r\n") + b"\n"
                + action_line("inflat", "z.txt", "[binary]", "\r\n") + b"\n", status=0),
    Case("test_ignores_text_mode", ["dexar", "-ta", "t.zip"], fixtures=TEXT_MEMBERS,
         stdout=archive_line("t.zip") + tested_ok("conv.txt") + tested_ok("plain.bin")
                + tested_ok("deflated.txt") + all_ok("t.zip"), status=0),
    Case("line_ends_split_between_windows", ["dexar", "-pa", "w.zip"], fixtures=BOUNDARIES,
         stdout=BOUNDARIES_CONVERTED, status=0),
    Case("line_ends_of_stored_members_across_runs_blocks_and_loads", ["dexar", "-paa", "e.zip"],
         fixtures={"e.zip": Archive(LINE_END_MEMBERS)},
         stdout=b"".join(converted(m.data) for m in LINE_END_MEMBERS), status=0),
    Case("converted_output_larger_than_buffer", ["dexar", "-paa", "l.zip"], fixtures=LINE_FEEDS,
         stdout=b"\r\n" * 40000, status=0),
    Case("long_member_name_is_cut_when_testing", ["dexar", "-t", "n.zip"],
         fixtures={"n.zip": Archive([Member(LONG_NAME, b"long\n")])},
         stdout=archive_line("n.zip") + action_line("test", LONG_NAME[:260]) + b" OK\n"
                + some_error("n.zip", warning=True),
         stderr=LONG_NAME_WARNING * 2, status=1),
]
