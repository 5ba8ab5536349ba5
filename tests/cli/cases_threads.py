"""Members decoded on several threads: the runs where the order of the
output, the window carried from member to member and the questions could
come apart when later members are decoded while earlier ones are not yet
settled.  Each row asks for four threads on the command line (the whole
table also runs with --threads=1 and --threads=4 from the environment);
its output is the one-thread run's, byte for byte, standard error and
standard output in one log where the order matters."""

from run_cli import Case, fmt, archive_line, action_line, tested_ok, all_ok, some_error
import zipwriter
from method_writers import noise
from zipwriter import Archive, Member

FOUR = "--threads=4"


def tested_all(archive, names):
    return archive_line(archive) + b"".join(tested_ok(n) for n in names) + all_ok(archive)


def extracted(name, ending=b"\n"):
    return action_line("extract", name) + ending


def inflated(name, ending=b"\n"):
    return action_line("inflat", name) + ending


def done_line(member, shown):
    return (inflated if member.method == 8 else extracted)(shown)


# Small members, stored and deflated in turn, many more than the workers
# hold at once.
SMALL = [Member("m%03d.txt" % i, (b"member %d\n" % i) * (1 + i % 7), method=8 if i % 2 else 0)
         for i in range(150)]
SMALL_NAMES = [m.name for m in SMALL]


# A deflated member whose first match reaches 100 bytes before its own
# start, into what the stored member before it left in the window; many
# members before and after it are decoded meanwhile.
def window_after(stored, distance):
    window = bytearray(32768)
    for position, byte in enumerate(stored):
        window[position & 32767] = byte
    return bytes(window[(k - distance) & 32767] for k in range(3))


STORED_BEFORE = noise(40000, 6)
REACHING = ([Member("a%02d.bin" % i, noise(3000, i)) for i in range(30)]
            + [Member("s.bin", STORED_BEFORE),
               Member("d.bin", window_after(STORED_BEFORE, 100), method=8, raw=zipwriter.deflate_fixed([(3, 100)]))]
            + [Member("z%02d.bin" % i, noise(3000, 40 + i), method=8) for i in range(30)])

# A stored member in the middle whose CRC field is wrong.
BAD_AT = 40
BAD_CRC = 0x12345678
WITH_BAD_CRC = [Member(m.name, m.data, method=m.method, crc=BAD_CRC if i == BAD_AT else None)
                for i, m in enumerate(SMALL[:80])]

# The file of a member in the middle is there already: the question about it
# comes after every earlier member's line, however many later members are
# waiting.
ASKED_AT = 30
OLD = b"the file that was there\n"

# A member in the middle is larger than a file may grow: its write fails.
WRITE_LIMIT = 64 * 1024
BIG = noise(200000, 9)
# The stored copy hands on runs of 32768 bytes and stops after the run whose
# write failed: its CRC covers the runs up to that one.
BIG_COPIED = (WRITE_LIMIT // 32768 + 1) * 32768
WITH_BIG = SMALL[:20] + [Member("big.bin", BIG)] + SMALL[20:40]
# ...and members in directories of their own after it: a run stopped there
# makes none of their directories.
WITH_BIG_THEN_DIRECTORIES = WITH_BIG[:21] + [Member("later%d/%s" % (i % 3, m.name), m.data, method=m.method)
                                             for i, m in enumerate(SMALL[40:60])]


def replace_prompt(name):
    return fmt("replace %s? [y]es, [n]o, [A]ll, [N]one, [r]ename: ", name)


CASES = [
    Case("threads_many_small_members_tested_in_order", ["dexar", FOUR, "-t", "a.zip"],
         fixtures={"a.zip": Archive(SMALL)}, stdout=tested_all("a.zip", SMALL_NAMES), status=0),
    Case("threads_many_small_members_extracted_in_order", ["dexar", FOUR, "a.zip", "-d", "out"],
         fixtures={"a.zip": Archive(SMALL)},
         stdout=archive_line("a.zip") + b"".join(done_line(m, "out/" + m.name) for m in SMALL), status=0,
         files={"out/" + m.name: m.data for m in SMALL}),
    Case("threads_quiet_extraction_makes_every_file", ["dexar", FOUR, "-qo", "a.zip", "-d", "out"],
         fixtures={"a.zip": Archive(SMALL)}, status=0, files={"out/" + m.name: m.data for m in SMALL}),
    Case("threads_member_reaching_into_the_window_of_the_one_before", ["dexar", FOUR, "-t", "a.zip"],
         fixtures={"a.zip": Archive(REACHING)}, stdout=tested_all("a.zip", [m.name for m in REACHING]), status=0),
    Case("threads_member_reaching_into_the_window_extracted", ["dexar", FOUR, "-q", "a.zip"],
         fixtures={"a.zip": Archive(REACHING)}, status=0, files={m.name: m.data for m in REACHING}),
    Case("threads_bad_crc_in_the_middle_in_one_log", ["dexar", FOUR, "-t", "a.zip"],
         fixtures={"a.zip": Archive(WITH_BAD_CRC)}, merged=True,
         stdout=archive_line("a.zip")
         + b"".join(tested_ok(m.name) for m in WITH_BAD_CRC[:BAD_AT])
         + action_line("test", WITH_BAD_CRC[BAD_AT].name)
         + fmt(" bad CRC %08x  (should be %08x)\n", zipwriter.crc32(WITH_BAD_CRC[BAD_AT].data), BAD_CRC)
         + b"".join(tested_ok(m.name) for m in WITH_BAD_CRC[BAD_AT + 1:])
         + some_error("a.zip"), status=2),
    Case("threads_bad_crc_in_the_middle_quietly", ["dexar", FOUR, "-qt", "a.zip"],
         fixtures={"a.zip": Archive(WITH_BAD_CRC)},
         stderr=fmt("%-22s  bad CRC %08x  (should be %08x)\n", WITH_BAD_CRC[BAD_AT].name,
                    zipwriter.crc32(WITH_BAD_CRC[BAD_AT].data), BAD_CRC),
         stdout=some_error("a.zip"), status=2),
    Case("threads_overwrite_question_in_the_middle_comes_in_its_place", ["dexar", FOUR, "a.zip"], stdin=b"y\n",
         fixtures={"a.zip": Archive(SMALL[:60]), SMALL[ASKED_AT].name: OLD}, merged=True,
         stdout=archive_line("a.zip")
         + b"".join(done_line(m, m.name) for m in SMALL[:ASKED_AT])
         + replace_prompt(SMALL[ASKED_AT].name)
         + b"".join(done_line(m, m.name) for m in SMALL[ASKED_AT:60]), status=0,
         files={m.name: m.data for m in SMALL[:60]}),
    Case("threads_overwrite_refused_in_the_middle_keeps_the_file", ["dexar", FOUR, "a.zip"], stdin=b"n\n",
         fixtures={"a.zip": Archive(SMALL[:60]), SMALL[ASKED_AT].name: OLD}, merged=True,
         stdout=archive_line("a.zip")
         + b"".join(done_line(m, m.name) for m in SMALL[:ASKED_AT])
         + replace_prompt(SMALL[ASKED_AT].name)
         + b"".join(done_line(m, m.name) for m in SMALL[ASKED_AT + 1:60]), status=0,
         files={m.name: m.data for i, m in enumerate(SMALL[:60]) if i != ASKED_AT}),
    Case("threads_write_failure_in_the_middle_stops_after_the_files_before", ["dexar", FOUR, "a.zip"],
         stdin=b"n\n", fixtures={"a.zip": Archive(WITH_BIG)}, merged=True,
         stdout=archive_line("a.zip") + b"".join(done_line(m, m.name) for m in WITH_BIG[:20])
         + extracted("big.bin", b"") + fmt("\n%s:  write error (disk full?).  Continue? (y/n/^C) ", "big.bin"),
         status=50, files={m.name: m.data for m in WITH_BIG[:20]}, file_size_limit=WRITE_LIMIT),
    Case("threads_write_failure_stopped_makes_no_directory_of_a_later_member", ["dexar", FOUR, "-q", "a.zip"],
         stdin=b"n\n", fixtures={"a.zip": Archive(WITH_BIG_THEN_DIRECTORIES)},
         stderr=fmt("\n%s:  write error (disk full?).  Continue? (y/n/^C) ", "big.bin"),
         status=50, files={m.name: m.data for m in WITH_BIG[:20]}, file_size_limit=WRITE_LIMIT),
    Case("threads_write_failure_in_the_middle_goes_on_after_yes", ["dexar", FOUR, "a.zip"],
         stdin=b"y\n", fixtures={"a.zip": Archive(WITH_BIG)}, merged=True,
         stdout=archive_line("a.zip") + b"".join(done_line(m, m.name) for m in WITH_BIG[:20])
         + extracted("big.bin", b"") + fmt("\n%s:  write error (disk full?).  Continue? (y/n/^C) ", "big.bin")
         + fmt(" bad CRC %08x  (should be %08x)\n", zipwriter.crc32(BIG[:BIG_COPIED]), zipwriter.crc32(BIG))
         + b"".join(done_line(m, m.name) for m in WITH_BIG[21:]),
         status=2, files={m.name: m.data for i, m in enumerate(WITH_BIG) if m.name != "big.bin"},
         file_size_limit=WRITE_LIMIT),
]
