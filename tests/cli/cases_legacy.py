"""Shrunk, reduced and imploded members: round trips through -t and -p at
the sizes around every window and buffer boundary of their decoders, the
action words, text conversion of a shrunk member (whose runs come from the
output buffer itself), explode's size messages and invalid-data errors,
corrupt data found by the CRC check, and random data in every method.

The members are encoded by tests/fixtures/legacy_encoders.py."""

import random
import re

from run_cli import (Case, Regex, fmt, archive_line, action_line, tested_ok, all_ok, some_error,
                     NO_SANITIZER_REPORT, RESULT_CODES)
import legacy_encoders as enc
from zipwriter import Archive, Member, crc32

WORDS = [b"shrunk ", b"reduced ", b"imploded ", b"member ", b"of ", b"the ", b"archive ",
         b"window\n", b"follower ", b"set ", b"\x90escape ", b"tree\r\n", b"code "]


def sample(n, seed):
    """n bytes of text, runs and noise in turns, the same for the same seed."""
    rng = random.Random(seed)
    out = bytearray()
    while len(out) < n:
        kind = rng.random()
        if kind < 0.6:
            out += b"".join(rng.choices(WORDS, k=rng.randrange(20, 400)))
        elif kind < 0.85:
            out += bytes([rng.randrange(256)]) * rng.randrange(1, 600)
        else:
            out += rng.randbytes(rng.randrange(1, 700))
    return bytes(out[:n])


# Around the window of unreduce (16384) and explode (32768), the output runs
# of unshrink (65408), and enough to fill and clear the LZW table and wrap
# the windows many times.  Where and how a window or run is handed on does
# not depend on the factor or the trees, so one variant of each method
# takes every size and the others a few.
BOUNDARY_SIZES = [0, 1, 16383, 16384, 16385, 32767, 32768, 32769, 65407, 65408, 65409]
FEW_SIZES = [0, 1, 40000]
LARGE = 300000


def sized_members(prefix, sizes, seed, make):
    return [make("%s-%d" % (prefix, n), sample(n, seed + n)) for n in sizes]


def shrunk(name, data, **kwargs):
    return Member(name, data, method=1, raw=enc.shrink(data, **kwargs))


def reduced(factor):
    return lambda name, data: Member(name, data, method=1 + factor, raw=enc.reduce(data, factor))


def imploded(flags):
    return lambda name, data: Member(name, data, method=6, flags=flags,
                                     raw=enc.implode(data, flags))


SHRUNK = (sized_members("s", BOUNDARY_SIZES + [LARGE], 100, shrunk)
          # partial clears long before the table is full; the closer ones
          # hold a code that a string defined after a clear names
          + [shrunk("s-clears", sample(40000, 7), clear_every=300),
             shrunk("s-held", sample(40000, 7), clear_every=60)])
REDUCED = [m for factor in (1, 2, 3, 4)
           for m in sized_members("r%d" % factor,
                                  BOUNDARY_SIZES + [LARGE] if factor == 1 else FEW_SIZES,
                                  200 + factor, reduced(factor))]
IMPLODED = [m for flags in (0, 2, 4, 6)
            for m in sized_members("i%d" % flags,
                                   BOUNDARY_SIZES + [LARGE] if flags == 6 else FEW_SIZES,
                                   300 + flags, imploded(flags))]

ROUND_TRIPS = {"shrunk": SHRUNK, "reduced": REDUCED, "imploded": IMPLODED}


def tested(archive, members) -> bytes:
    return archive_line(archive) + b"".join(tested_ok(m.name) for m in members) + all_ok(archive)


def converted(data) -> bytes:
    """Text conversion: LF, CR and CR LF all become CR LF."""
    return re.sub(rb"\r\n|\r|\n", b"\r\n", data)


# One member of each method, for the action words.
TEXT = sample(3000, 1)
ONE_EACH = [shrunk("s.txt", TEXT), reduced(3)("r.txt", TEXT), imploded(4)("i.txt", TEXT)]

# A shrunk text member whose CR LF is split between two runs of the output
# buffer: CR is the last byte of the first run, LF the first of the second.
SPLIT = bytearray(sample(70000, 3).replace(b"\r", b"."))
SPLIT[65407:65409] = b"\r\n"
SPLIT = bytes(SPLIT)

# Explode's size messages: literals only, two trees, so that every literal
# takes 9 bits whether it is real or read past the end of the data.
LITERALS = bytes(range(97, 123)) * 40
LITERALS_RAW = enc.implode_tokens(list(LITERALS), 0)
LONGER = Member("longer.txt", LITERALS, method=6, raw=LITERALS_RAW + b"\0")
SHORTER = Member("shorter.txt", LITERALS, method=6, raw=LITERALS_RAW[:-30])
# Decoding stops at the first byte it needs past the end of the cut data,
# so one byte more than given was required.
CUT_USED = len(LITERALS_RAW) - 30 + 1


def size_message(kind, used, usize, csize, name=None) -> bytes:
    quiet = name is not None
    return fmt("%s  %s:  %ld bytes required to uncompress to %lu bytes;\n"
               "    %s      supposed to require %lu bytes%s%s%s\n",
               "" if quiet else "\n", kind, used, usize, "  " if kind == "warning" else "",
               csize, " [" if quiet else "", name if quiet else "", "]" if quiet else ".")


# A tree description that gives 4 lengths where 64 are needed.
BAD_TREE = Member("bad.tree", b"never decoded", method=6, raw=b"\x00\x3f" + bytes(40))

# Shrunk data that decode to less than what the CRC was computed over: code
# 301 would expand for ever, which ends decoding after "AAA".
ENDLESS = Member("endless", b"AAAB", method=1, raw=enc.shrink_codes([65, 300, 301, 66]))

# Matches that reach back before the member's first byte give zeros.
BEFORE_START = [
    Member("before.imp", b"\0" * 5 + b"A", method=6, raw=enc.implode_tokens([(5, 1), 65], 0)),
    Member("before.red", b"\0" * 4 + b"A", method=2,
           raw=enc.reduce_followers(enc.reduce_escapes([(4, 7), 65], 1))),
]


# A reduced stream whose writer left off its trailing zero bytes: the zero
# bits read past the end of the data decode to what they stood for.
ZERO_TAILED = b"reduced " * 20 + bytes(3)
ZERO_TAILED_RAW = enc.reduce(ZERO_TAILED, 2)
TRIMMED = Member("trimmed.txt", ZERO_TAILED, method=3, raw=ZERO_TAILED_RAW.rstrip(b"\0"))
assert len(TRIMMED.raw) < len(ZERO_TAILED_RAW)

# Imploded members that claim far more compressed bytes than the archive
# holds: the end of the file ends their data, and decoding stops a few bytes
# past it with the size check's verdict, the bytes used counted on from the
# claimed size (modulo 2^32, the width of the field).  The data are
# literals; after them the central directory and end record are read as
# data too, so what -p writes behind the literals is some garbage, up to
# the file's end.
CLAIMING_RAW = enc.implode_tokens(list(b"abcdefghij"), 0)
CLAIMS = [(16 << 20, 16 << 20), (16 << 20, 0xFFFFFFFF), (0x7FFFFFFF, 16 << 20), (0xFFFFFFFF, 0xFFFFFFFF)]


def claiming(csize, usize):
    return Archive([Member("a", b"abcdefghij", method=6, raw=CLAIMING_RAW, compressed_size=csize,
                           uncompressed_size=usize)])


def claim_messages(csize, usize):
    """What -tq and -p say: the size message, and after a warning the CRC
    check of bytes made up from the directory (whose CRC shows as any)."""
    used = (csize + 1) & 0xFFFFFFFF
    kind = "error" if used > csize else "warning"
    message = size_message(kind, used - (1 << 32) if used >= 1 << 31 else used, usize, csize, "a")
    if kind == "error":
        return message
    return Regex(re.escape(message + fmt("%-22s ", "a")) + b" bad CRC [0-9a-f]{8}  "
                 + re.escape(fmt("(should be %08lx)\n", crc32(b"abcdefghij"))))


def random_members(seed):
    rng = random.Random(seed)
    return [Member("m%d-%d" % (method, k), b"", method=method, flags=rng.choice((0, 2, 4, 6)),
                   raw=rng.randbytes(rng.randrange(1, 3000)),
                   uncompressed_size=rng.randrange(0, 100000))
            for method in range(1, 7) for k in range(4)]


CASES = [
    # ---- round trips at every boundary size
    *[Case("test_%s_members_of_boundary_sizes" % kind, ["dexar", "-t", "%s.zip" % kind],
           fixtures={"%s.zip" % kind: Archive(members)}, stdout=tested("%s.zip" % kind, members), status=0)
      for kind, members in ROUND_TRIPS.items()],
    *[Case("pipe_%s_members_of_boundary_sizes" % kind, ["dexar", "-p", "%s.zip" % kind],
           fixtures={"%s.zip" % kind: Archive(members)}, stdout=b"".join(m.data for m in members), status=0)
      for kind, members in ROUND_TRIPS.items()],

    # ---- action words, and the files written
    Case("stdout_shows_legacy_action_words", ["dexar", "-c", "l.zip"], fixtures={"l.zip": Archive(ONE_EACH)},
         stdout=archive_line("l.zip")
                + action_line("unshrink", "s.txt", "", "\r\n") + TEXT + b"\n"
                + action_line("unreduc", "r.txt", "", "\r\n") + TEXT + b"\n"
                + action_line("explod", "i.txt", "", "\r\n") + TEXT + b"\n", status=0),
    Case("extract_legacy_members_to_disk", ["dexar", "l.zip"], fixtures={"l.zip": Archive(ONE_EACH)},
         stdout=archive_line("l.zip")
                + action_line("unshrink", "s.txt") + b"\n" + action_line("unreduc", "r.txt") + b"\n"
                + action_line("explod", "i.txt") + b"\n", status=0,
         files={"s.txt": TEXT, "r.txt": TEXT, "i.txt": TEXT}),
    Case("shrunk_text_member_is_converted_across_output_runs", ["dexar", "-aa", "t.zip"],
         fixtures={"t.zip": Archive([shrunk("split.txt", SPLIT)])},
         stdout=archive_line("t.zip") + action_line("unshrink", "split.txt") + b"\n", status=0,
         files={"split.txt": converted(SPLIT)}),
    Case("shrunk_text_member_is_converted_in_pipe", ["dexar", "-paa", "t.zip"],
         fixtures={"t.zip": Archive([shrunk("split.txt", SPLIT)])}, stdout=converted(SPLIT), status=0),

    # ---- explode's size messages
    Case("explode_using_fewer_bytes_warns", ["dexar", "-t", "e.zip"], fixtures={"e.zip": Archive([LONGER])},
         stdout=archive_line("e.zip") + action_line("test", "longer.txt") + b" OK\n"
                + some_error("e.zip", warning=True),
         stderr=size_message("warning", len(LITERALS_RAW), len(LITERALS), len(LITERALS_RAW) + 1), status=1),
    Case("explode_using_fewer_bytes_warns_quietly_with_name", ["dexar", "-tq", "e.zip"],
         fixtures={"e.zip": Archive([LONGER])}, stdout=some_error("e.zip", warning=True),
         stderr=size_message("warning", len(LITERALS_RAW), len(LITERALS), len(LITERALS_RAW) + 1,
                             "longer.txt"), status=1),
    Case("explode_needing_more_bytes_is_an_error", ["dexar", "-t", "e.zip"],
         fixtures={"e.zip": Archive([SHORTER])},
         stdout=archive_line("e.zip") + action_line("test", "shorter.txt") + some_error("e.zip"),
         stderr=size_message("error", CUT_USED, len(LITERALS), len(LITERALS_RAW) - 30), status=2),
    Case("explode_needing_more_bytes_is_an_error_quietly_with_name", ["dexar", "-tq", "e.zip"],
         fixtures={"e.zip": Archive([SHORTER])}, stdout=some_error("e.zip"),
         stderr=size_message("error", CUT_USED, len(LITERALS), len(LITERALS_RAW) - 30,
                             "shorter.txt"), status=2),
    Case("explode_size_warning_on_extraction_leaves_line_open", ["dexar", "e.zip"],
         fixtures={"e.zip": Archive([LONGER])},
         stdout=archive_line("e.zip") + action_line("explod", "longer.txt"),
         stderr=size_message("warning", len(LITERALS_RAW), len(LITERALS), len(LITERALS_RAW) + 1), status=1,
         files={"longer.txt": LITERALS}),

    # ---- invalid and corrupt data
    Case("bad_tree_description_is_invalid_data", ["dexar", "-t", "b.zip"],
         fixtures={"b.zip": Archive([BAD_TREE])},
         stdout=archive_line("b.zip") + action_line("test", "bad.tree") + some_error("b.zip"),
         stderr=b"\n  error:  invalid compressed data to explode\n", status=2),
    Case("bad_tree_description_quietly_names_member", ["dexar", "-tq", "b.zip"],
         fixtures={"b.zip": Archive([BAD_TREE])}, stdout=some_error("b.zip"),
         stderr=b"  error:  invalid compressed data to explode bad.tree\n", status=2),
    Case("endless_shrunk_expansion_is_found_by_the_crc", ["dexar", "-t", "c.zip"],
         fixtures={"c.zip": Archive([ENDLESS])},
         stdout=archive_line("c.zip") + action_line("test", "endless") + some_error("c.zip"),
         stderr=fmt(" bad CRC %08lx  (should be %08lx)\n", crc32(b"AAA"), crc32(b"AAAB")), status=2),
    Case("matches_before_the_first_byte_give_zeros", ["dexar", "-p", "z.zip"],
         fixtures={"z.zip": Archive(BEFORE_START)}, stdout=b"".join(m.data for m in BEFORE_START), status=0),
    Case("reduced_member_stored_without_its_trailing_zero_bytes_tests_clean", ["dexar", "-t", "r.zip"],
         fixtures={"r.zip": Archive([TRIMMED])}, stdout=tested("r.zip", [TRIMMED]), status=0),
    *[Case("explode_claiming_%x_of_%x_bytes_ends_at_the_file_end" % (csize, usize), ["dexar", "-tq", "c.zip"],
           fixtures={"c.zip": claiming(csize, usize)}, stdout=some_error("c.zip"),
           stderr=claim_messages(csize, usize), status=2)
      for csize, usize in CLAIMS],
    *[Case("explode_claiming_%x_of_%x_bytes_prints_no_more_than_the_file_holds" % (csize, usize),
           ["dexar", "-p", "c.zip"], fixtures={"c.zip": claiming(csize, usize)},
           stdout=Regex(b"abcdefghij.{0,4000}"), stderr=claim_messages(csize, usize), status=2)
      for csize, usize in (CLAIMS[0], CLAIMS[-1])],
    *[Case("random_data_in_every_legacy_method_%d" % seed, ["dexar", "-t", "g.zip"],
           fixtures={"g.zip": Archive(random_members(seed))}, stdout=NO_SANITIZER_REPORT,
           stderr=NO_SANITIZER_REPORT, status=RESULT_CODES)
      for seed in range(4)],
]


# Members written by a streaming writer: flag bit 3 set, the local header's
# CRC and sizes 0 and the real values in the central directory (and the
# descriptor after the data).  The older methods decode up to the member's
# size, which then comes from the central directory; a stored member with
# data is not tagged empty.
DESCRIBED = sample(20000, 77)
DESCRIPTOR_MEMBERS = [
    imploded(0x06)("implode.txt", DESCRIBED),
    reduced(3)("reduce.txt", DESCRIBED),
    shrunk("shrink.txt", DESCRIBED),
]
for _m in DESCRIPTOR_MEMBERS:
    _m.descriptor = True

CASES += [
    Case("descriptor_members_of_the_older_methods_decode_to_their_central_size", ["dexar", "-t", "d.zip"],
         fixtures={"d.zip": Archive(members=DESCRIPTOR_MEMBERS)},
         stdout=archive_line("d.zip") + b"".join(tested_ok(m.name) for m in DESCRIPTOR_MEMBERS)
                + all_ok("d.zip"), status=0),
    Case("descriptor_stored_member_with_data_is_not_tagged_empty", ["dexar", "-a", "-c", "d.zip"],
         fixtures={"d.zip": Archive(members=[Member("data.bin", b"abc", method=0, descriptor=True)])},
         stdout=archive_line("d.zip") + action_line("extract", "data.bin", "[binary]", "\r\n") + b"abc\n",
         status=0),
]
