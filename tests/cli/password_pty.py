#!/usr/bin/env python3
"""password_pty -- the password dialogue of dexar and tralex, driven through
a pseudo-terminal.

    python3 tests/cli/password_pty.py --bin BUILD_DIR [-k FILTER] [-v]

Both programs read passwords from their controlling terminal, never from
standard input, with echo off.  Each dialogue below runs the program in a
new session whose controlling terminal is the slave side of a fresh pty
(os.setsid, then TIOCSCTTY), with standard error on that terminal too, so
that the prompts appear on it as a user would see them.  The test plays the
user on the master side: it waits for each prompt, then types the answer.
Standard output goes to a pipe and is compared exactly; what the terminal
showed -- the prompts and whatever it echoed -- is compared exactly too
(with the terminal's CR LF read as LF), and none of the typed passwords may
appear in it.  Whenever a prompt is shown, echo must be off; after every run
the terminal must have its settings back exactly, also when a signal ended
the program at the prompt.

A step can send a signal instead of typing.  Stopping the program (Ctrl-Z)
needs a shell-like parent: a process group that no process of its session
outside it waits for is "orphaned", and the system discards stop signals
sent to it.  Such dialogues run the program under a small job-control
helper (JOB_CONTROL_HELPER), the session leader, which puts the program in
a process group of its own in the foreground and reports when it stops; the
test then looks at the terminal (echo must be back on while the program is
stopped) and continues the program, which must turn echo off again and show
its prompt again.

The terminal starts from fixed settings (canonical input, echo, CR read as
LF, LF written as CR LF, ^C as interrupt), so nothing depends on the
terminal the tests are started from.  Waiting for a prompt has a deadline
that fails the case; there are no sleeps.

A second, small table holds the other process setups that the case tables
of run_cli.py cannot make: no controlling terminal at all, standard input
that is a terminal, closed descriptors, a pipe whose reader has gone away,
a full device, a limit on the size of the files written, a look at the
command line of a running tralex, which must no longer show the password it
was given, and at what tralex leaves in a pipe after a gzip file's last
member.

The last line is "N passed, N failed"; the exit status is 0 only when no
case failed.
"""

import argparse
import errno
import fcntl
import os
import re
import resource
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time
import zlib
from dataclasses import dataclass, field
from typing import Optional

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "fixtures"))
sys.path.insert(0, HERE)

import gzipwriter  # noqa: E402
import zipaes  # noqa: E402
import zipcrypt  # noqa: E402
import zipwriter  # noqa: E402
from gzipwriter import Gzip  # noqa: E402
from run_cli import (Regex, OneOf, fmt, matches, archive_line, action_line, tested_ok, all_ok,  # noqa: E402
                     files_ok, some_error, base_environment, write_fixtures, stream_diff, check_files, tree,
                     ending_signals, signal_name)
from zipwriter import Archive, Member  # noqa: E402

DEADLINE_SECONDS = 30


# ------------------------------------------------------------- the dialogues

# The default of the fields every row must give: a row without one is refused.
_REQUIRED = object()


def refuse_missing(row):
    missing = [name for name, value in vars(row).items() if value is _REQUIRED]
    if missing:
        raise TypeError("%s %s gives no %s" % (type(row).__name__, row.name, ", ".join(missing)))


@dataclass
class Dialogue:
    """One run with a terminal.  Name and args are given by position, the
    rest by keyword.

    fixtures relative path -> contents, as in the case tables; left out, none
    steps    (prompt, answer): wait until the terminal shows the prompt (a
             regular expression, searched in what appeared since the last
             prompt; echo must be off then, unless it is Echoing), then type
             the answer; "\\r" ends a line as Enter does; left out, none
    stdout   bytes / Regex / OneOf, compared exactly; left out, it must stay
             empty
    screen   what the terminal showed, CR LF read as LF; left out, it must
             show nothing
    status   exit status (negative: killed by that signal); required
    icrnl    the terminal turns CR into LF (off: the program gets the CR)
    stdin_tty standard input is the terminal too (else /dev/null)
    vmin0    the terminal is left non-canonical with VMIN and VTIME 0, so
             that a read returns at once when no key is waiting
    job_control  run under the job-control helper (needed by STOP steps)
    files    when given, the files the run must leave besides the fixtures,
             which must stay as they were (as in the case tables; {}: none)
    file_size_limit  when given, RLIMIT_FSIZE in bytes, with SIGXFSZ
             ignored: writes beyond it fail with EFBIG, as on a full disk
    env      variables to add to the fixed environment (None removes one)

    An answer may also be STOP (stop the program, check that echo is on
    while it is stopped, continue it), a signal number (send it), a
    NotInMemory check, or a list of these and texts, done in order.
    """
    name: str
    args: list
    fixtures: dict = field(default_factory=dict)
    steps: list = field(default_factory=list)
    stdout: object = b""
    screen: object = b""
    status: int = _REQUIRED
    icrnl: bool = True
    stdin_tty: bool = False
    vmin0: bool = False
    job_control: bool = False
    files: Optional[dict] = None
    file_size_limit: Optional[int] = None
    env: dict = field(default_factory=dict)

    def __post_init__(self):
        refuse_missing(self)


STOP = "stop and continue"


class Echoing(str):
    """The prompt of a step (a regular expression) at which echo is on: an
    ordinary question, not a password."""


@dataclass
class NotInMemory:
    """A step that looks through the program's memory: the secret must not
    be anywhere in it (a released password buffer must have been cleared)."""
    secret: bytes


def prompt_re(archive, member) -> str:
    return re.escape(fmt("[%s] %s password: ", archive, member).decode())


def prompt(archive, member) -> bytes:
    return fmt("[%s] %s password: ", archive, member)


def skipped(member, why="incorrect password") -> bytes:
    return fmt("   skipping: %-22s  %s\n", member, why)


REENTER = b"password incorrect--reenter: "
REENTER_RE = re.escape(REENTER.decode())
TOO_LONG = b"(line too long--try again)\n"
TRALEX_PROMPT = b"Enter password: "
ZERO_TESTED = "Caution:  zero files tested in %s.\n"


def skipped_count(n) -> bytes:
    return fmt("%d file%s skipped because of incorrect password.\n", n, "" if n == 1 else "s")


def in_either_order(text):
    """The output of a run over x1.zip and x2.zip, which the directory may
    list in either order: text(first, second) for both orders."""
    return OneOf(*(text(a, b) for a, b in (("x1.zip", "x2.zip"), ("x2.zip", "x1.zip"))))


def both_tested_ok(first, second) -> bytes:
    """Standard output of two archives whose one member m.txt tests OK."""
    return (archive_line(first) + tested_ok("m.txt") + all_ok(first) + b"\n" +
            archive_line(second) + tested_ok("m.txt") + all_ok(second))


def both_prompted(first, second) -> bytes:
    """The screen of two archives whose m.txt is asked for once each."""
    return prompt(first, "m.txt") + b"\n" + prompt(second, "m.txt") + b"\n" + \
        b"\n2 archives were successfully processed.\n"


def text(n, seed=0) -> bytes:
    words = [b"password ", b"terminal ", b"echo ", b"prompt\n", b"dialogue ", b"member "]
    out, i = bytearray(), seed
    while len(out) < n:
        out += words[(i * i + 3 * i) % len(words)]
        i += 1
    return bytes(out[:n])


A_DATA = b"first encrypted member\n"
B_DATA = text(40000)
C_DATA = b"third\n"
PW = "Open sesame"
BIG_DATA = text(400000, 1)
OLD_DATA = b"the file that was there\n"
DISK_FULL = b"a.txt:  write error (disk full?).  Continue? (y/n/^C) "
PW2 = "another one"
PW_LONG = "a rather long passphrase to look for in memory"
PW80 = "".join(chr(0x21 + (i * 7) % 90) for i in range(80))

# A stored CRC that differs from the data's in its low 24 bits only: the
# check byte of the encryption header is its top byte, so the password
# passes, and only the CRC of the decrypted data tells.
A_CRC = zlib.crc32(A_DATA) & 0xFFFFFFFF
WRONG_LOW_CRC = A_CRC ^ 0x00FFFFFF


def enc(name, data, password, method=0, **fields):
    return zipcrypt.encrypted_member(name, data, password, method=method, **fields)


def archive(*members, **kwargs):
    return Archive(list(members), **kwargs)


def cut_header_member(name, data, password, kept):
    """An encrypted member whose data end after `kept` bytes of its 12-byte
    encryption header: the missing bytes read as 0xFF."""
    m = enc(name, data, password)
    m.raw = m.raw[:kept]
    return m


def boundary_archive(data_offset):
    """One encrypted stored member whose data start at data_offset, padded
    with the local extra field: 2036 puts the end of the encryption header
    exactly at the end of dexar's first 2048-byte buffer, 2040 makes it
    straddle the end."""
    extra_len = data_offset - 30 - len("a.txt")
    extra = zipwriter.extra_block(0x6C6C, b"\0" * (extra_len - 4))
    m = enc("a.txt", text(10000, 3), PW, local_extra=extra)
    return archive(m)


# Encrypted members longer than the input's loads, one stored and one
# deflated, whose encryption headers straddle the end of the first block (a
# load of several blocks comes in before the password is checked), with a
# plain member between and after them.
LONG_STORED = text(300000, 7)
LONG_DEFLATED = text(200000, 11)


def long_encrypted_archive():
    pad = zipwriter.extra_block(0x6C6C, b"\0" * (2040 - 30 - len("s.txt") - 4))
    return archive(enc("s.txt", LONG_STORED, PW, local_extra=pad), Member("p.txt", C_DATA),
                   enc("d.txt", LONG_DEFLATED, PW, 8), Member("q.txt", A_DATA))


ANY_OUTPUT = Regex(rb"(.|\n)*")

# A dialogue of each program at its first prompt: program, arguments,
# fixtures, the prompt (a regular expression), stdout once the password PW
# is given, and the prompt as the terminal shows it.
PROGRAM_AT_PROMPT = [
    ("dexar", ["dexar", "-t", "a.zip"], {"a.zip": archive(enc("a.txt", A_DATA, PW))}, prompt_re("a.zip", "a.txt"),
     archive_line("a.zip") + tested_ok("a.txt") + all_ok("a.zip"), prompt("a.zip", "a.txt")),
    ("tralex", ["tralex", "e.zip"], {"e.zip": archive(enc("e.txt", A_DATA, PW))}, re.escape(TRALEX_PROMPT.decode()),
     A_DATA, TRALEX_PROMPT),
]

# Archive paths and member names that do not both fit the 276 bytes of the
# prompt, which leave 261 characters for them: a member name of 120 keeps
# them and the path the other 141; a long path next to a short name keeps
# all but the name's 5.
LONG_PATH = "d" * 100 + "/" + "e" * 100 + "/a.zip"
LONGER_PATH = "d" * 200 + "/" + "e" * 200 + "/b.zip"
LONG_PROMPTS = [
    ("both_long", LONG_PATH, "m" * 116 + ".txt", fmt("[%.*s] %s password: ", 141, LONG_PATH, "m" * 116 + ".txt")),
    ("long_path", LONGER_PATH, "b.txt", fmt("[%.*s] b.txt password: ", 256, LONGER_PATH)),
]
assert all(len(shown) == 275 for _, _, _, shown in LONG_PROMPTS)


def shared_header_archive(member, count, *others):
    """`count` central entries that all describe `member`'s one local
    header, then the entries of the other members."""
    data, layout = zipwriter.build_layout(archive(member, *others))
    first, second = layout.central_offsets[0], layout.central_offsets[1]
    rest = data[second:layout.central_offset + layout.central_size]
    directory = data[first:second] * count + rest
    entries = count + len(others)
    return (data[:first] + directory + zipwriter.END_SIGNATURE + bytes(4)
            + entries.to_bytes(2, "little") * 2 + len(directory).to_bytes(4, "little")
            + first.to_bytes(4, "little") + bytes(2))


# More encrypted members than a signed 16-bit count holds, skipped after an
# empty answer; the empty password must fail their check byte, as it does.
MANY_ENCRYPTED = enc("e.txt", A_DATA, PW)
assert (zipcrypt.decrypt("", MANY_ENCRYPTED.raw)[11]
        != zipcrypt.check_byte(zipwriter.crc32(A_DATA), MANY_ENCRYPTED.mod_time, False))
MANY_ENCRYPTED_ARCHIVE = shared_header_archive(MANY_ENCRYPTED, 40000, Member("c.txt", C_DATA))

# A member's name in the first prompt is shown as every other name is: a
# name of the code page converted in a UTF-8 locale, control characters in
# caret form.  (The patterns of steps are texts of latin-1 bytes.)
NATIONAL_PROMPT = b"[a.zip] caf\xc3\xa9.txt password: "
ESCAPE_PROMPT = b"[a.zip] a^[[2Jb.txt password: "


def bytes_re(b) -> str:
    return re.escape(b.decode("latin-1"))


DIALOGUES = [
    # A password from a file: no prompt, even with a terminal there, and a
    # member it does not fit is skipped as when the questions have ended.
    Dialogue("dexar_password_file_shows_no_prompt", ["dexar", "--password-file=pw", "-t", "a.zip"],
             fixtures={"a.zip": archive(enc("a.txt", A_DATA, PW)), "pw": b"wrong\n"},
             stdout=archive_line("a.zip") + fmt(ZERO_TESTED, "a.zip") + skipped_count(1),
             screen=skipped("a.txt"), status=1),
    # An AES member has the same dialogue: the same prompts and retries.
    Dialogue("dexar_aes_member_asks_and_retries_as_the_traditional_one", ["dexar", "-t", "a.zip"],
             fixtures={"a.zip": archive(zipaes.aes_member("a.txt", A_DATA, PW, method=8))},
             steps=[(prompt_re("a.zip", "a.txt"), "wrong\r"), (REENTER_RE, PW + "\r")],
             stdout=archive_line("a.zip") + tested_ok("a.txt") + all_ok("a.zip"),
             screen=prompt("a.zip", "a.txt") + b"\n" + REENTER + b"\n", status=0),
    Dialogue("dexar_prompt_shows_a_name_of_the_code_page_converted", ["dexar", "-t", "a.zip"],
             env={"LC_ALL": "C.UTF-8"}, fixtures={"a.zip": archive(enc(b"caf\x82.txt", A_DATA, PW))},
             steps=[(bytes_re(NATIONAL_PROMPT), PW + "\r")],
             stdout=archive_line("a.zip") + b"    testing: caf\xc3\xa9.txt" + b" " * 14 + b"   OK\n"
             + all_ok("a.zip"),
             screen=NATIONAL_PROMPT + b"\n", status=0),
    Dialogue("dexar_prompt_shows_control_characters_of_the_name", ["dexar", "-t", "a.zip"],
             fixtures={"a.zip": archive(enc(b"a\x1b[2Jb.txt", A_DATA, PW))},
             steps=[(bytes_re(ESCAPE_PROMPT), PW + "\r")],
             stdout=archive_line("a.zip") + tested_ok("a^[[2Jb.txt") + all_ok("a.zip"),
             screen=ESCAPE_PROMPT + b"\n", status=0),
    Dialogue("dexar_same_password_for_two_members_asks_once", ["dexar", "-t", "a.zip"],
             fixtures={"a.zip": archive(enc("a.txt", A_DATA, PW), enc("b.txt", B_DATA, PW, 8))},
             steps=[(prompt_re("a.zip", "a.txt"), PW + "\r")],
             stdout=archive_line("a.zip") + tested_ok("a.txt") + tested_ok("b.txt") + all_ok("a.zip"),
             screen=prompt("a.zip", "a.txt") + b"\n", status=0),
    Dialogue("dexar_different_password_asks_again_for_second_member", ["dexar", "-t", "a.zip"],
             fixtures={"a.zip": archive(enc("a.txt", A_DATA, PW), enc("b.txt", B_DATA, PW2, 8))},
             steps=[(prompt_re("a.zip", "a.txt"), PW + "\r"), (prompt_re("a.zip", "b.txt"), PW2 + "\r")],
             stdout=archive_line("a.zip") + tested_ok("a.txt") + tested_ok("b.txt") + all_ok("a.zip"),
             screen=prompt("a.zip", "a.txt") + b"\n" + prompt("a.zip", "b.txt") + b"\n", status=0),
    Dialogue("dexar_empty_answer_skips_rest_of_archive_without_asking", ["dexar", "-t", "a.zip"],
             fixtures={"a.zip": archive(enc("a.txt", A_DATA, PW), enc("b.txt", B_DATA, PW, 8),
                                        enc("c.txt", C_DATA, PW2))},
             steps=[(prompt_re("a.zip", "a.txt"), "\r")],
             stdout=archive_line("a.zip") + fmt(ZERO_TESTED, "a.zip") + skipped_count(3),
             screen=prompt("a.zip", "a.txt") + b"\n" + skipped("a.txt") + skipped("b.txt") + skipped("c.txt"),
             status=1),
    Dialogue("dexar_more_than_32767_members_skipped_after_empty_answer_are_counted",
             ["dexar", "-tq", "a.zip"], fixtures={"a.zip": MANY_ENCRYPTED_ARCHIVE},
             steps=[(prompt_re("a.zip", "e.txt"), "\r")], stdout=files_ok("a.zip", 1) + skipped_count(40000),
             screen=prompt("a.zip", "e.txt") + b"\n", status=1),
    Dialogue("dexar_three_wrong_tries_skip_and_last_try_stays_held", ["dexar", "-t", "a.zip"],
             # b.txt's password is the third wrong answer for a.txt: it is
             # tried first for b.txt, which is then tested without a prompt.
             fixtures={"a.zip": archive(enc("a.txt", A_DATA, PW), enc("b.txt", B_DATA, "third try", 8))},
             steps=[(prompt_re("a.zip", "a.txt"), "first try\r"), (REENTER_RE, "second try\r"),
                    (REENTER_RE, "third try\r")],
             stdout=archive_line("a.zip") + tested_ok("b.txt") + files_ok("a.zip", 1) + skipped_count(1),
             screen=prompt("a.zip", "a.txt") + b"\n" + REENTER + b"\n" + REENTER + b"\n" + skipped("a.txt"),
             status=1),
    Dialogue("dexar_80_character_password_after_81_character_line_refused", ["dexar", "-t", "a.zip"],
             fixtures={"a.zip": archive(enc("a.txt", A_DATA, PW80))},
             steps=[(prompt_re("a.zip", "a.txt"), PW80 + "x\r"),
                    (re.escape(TOO_LONG.decode()) + prompt_re("a.zip", "a.txt"), PW80 + "\r")],
             stdout=archive_line("a.zip") + tested_ok("a.txt") + all_ok("a.zip"),
             screen=prompt("a.zip", "a.txt") + b"\n" + TOO_LONG + prompt("a.zip", "a.txt") + b"\n",
             status=0),
    Dialogue("dexar_carriage_return_ends_the_password_line", ["dexar", "-t", "a.zip"],
             fixtures={"a.zip": archive(enc("a.txt", A_DATA, PW))},
             steps=[(prompt_re("a.zip", "a.txt"), PW + "\r")],
             stdout=archive_line("a.zip") + tested_ok("a.txt") + all_ok("a.zip"),
             screen=prompt("a.zip", "a.txt") + b"\n", status=0, icrnl=False),
    Dialogue("dexar_member_data_ending_inside_encryption_header_refuse_the_right_password",
             ["dexar", "-t", "a.zip"],
             fixtures={"a.zip": archive(cut_header_member("a.txt", A_DATA, PW, 6))},
             steps=[(prompt_re("a.zip", "a.txt"), PW + "\r"), (REENTER_RE, PW + "\r"),
                    (REENTER_RE, PW + "\r")],
             stdout=archive_line("a.zip") + fmt(ZERO_TESTED, "a.zip") + skipped_count(1),
             screen=prompt("a.zip", "a.txt") + b"\n" + REENTER + b"\n" + REENTER + b"\n" + skipped("a.txt"),
             status=1),
    Dialogue("dexar_bad_crc_after_accepted_password_may_mean_a_wrong_password", ["dexar", "-t", "a.zip"],
             fixtures={"a.zip": archive(enc("a.txt", A_DATA, PW, crc=WRONG_LOW_CRC))},
             steps=[(prompt_re("a.zip", "a.txt"), PW + "\r")],
             stdout=archive_line("a.zip") + action_line("test", "a.txt") + some_error("a.zip"),
             screen=prompt("a.zip", "a.txt") + b"\n"
                    + fmt(" bad CRC %08lx  (should be %08lx)\n", A_CRC, WRONG_LOW_CRC)
                    + b"    (may instead be incorrect password)\n", status=2),
    Dialogue("dexar_data_descriptor_member_checked_against_time", ["dexar", "-t", "a.zip"],
             fixtures={"a.zip": archive(enc("d.txt", B_DATA, PW, 8, descriptor=True, mod_time=0x7B21))},
             steps=[(prompt_re("a.zip", "d.txt"), PW + "\r")],
             stdout=archive_line("a.zip") + tested_ok("d.txt") + all_ok("a.zip"),
             screen=prompt("a.zip", "d.txt") + b"\n", status=0),
    Dialogue("dexar_extracted_member_is_decrypted_into_its_file", ["dexar", "-p", "a.zip"],
             fixtures={"a.zip": archive(enc("b.txt", B_DATA, PW, 8), enc("a.txt", A_DATA, PW))},
             steps=[(prompt_re("a.zip", "b.txt"), PW + "\r")], stdout=B_DATA + A_DATA,
             screen=prompt("a.zip", "b.txt") + b"\n", status=0),
    Dialogue("dexar_encrypted_members_longer_than_a_load_are_decrypted_once", ["dexar", "-p", "a.zip"],
             fixtures={"a.zip": long_encrypted_archive()}, steps=[(prompt_re("a.zip", "s.txt"), PW + "\r")],
             stdout=LONG_STORED + C_DATA + LONG_DEFLATED + A_DATA, screen=prompt("a.zip", "s.txt") + b"\n",
             status=0),
] + [
    Dialogue("dexar_encryption_header_ending_at_offset_%d" % (offset + 12), ["dexar", "-t", "a.zip"],
             fixtures={"a.zip": boundary_archive(offset)}, steps=[(prompt_re("a.zip", "a.txt"), PW + "\r")],
             stdout=archive_line("a.zip") + tested_ok("a.txt") + all_ok("a.zip"),
             screen=prompt("a.zip", "a.txt") + b"\n", status=0)
    for offset in (2036, 2040)
] + [
    # Names that fill the prompt are cut short; the question never is.
    Dialogue("dexar_long_names_are_cut_short_in_prompt_not_the_question_" + case, ["dexar", "-t", path],
             fixtures={path: archive(enc(member, A_DATA, PW))},
             steps=[(re.escape(shown.decode()), PW + "\r")],
             stdout=archive_line(path) + tested_ok(member) + all_ok(path), screen=shown + b"\n", status=0)
    for case, path, member, shown in LONG_PROMPTS
] + [
    # Two archives: x1.zip and x2.zip, in the order the directory lists them.
    Dialogue("dexar_next_archive_asks_again_for_same_password", ["dexar", "-t", "x?.zip"],
             fixtures={"x1.zip": archive(enc("m.txt", A_DATA, PW)),
                       "x2.zip": archive(enc("m.txt", A_DATA, PW))},
             steps=[(r"\[x[12]\.zip\] m\.txt password: ", PW + "\r")] * 2,
             stdout=in_either_order(both_tested_ok), screen=in_either_order(both_prompted), status=0),
    # An empty answer in the first archive stops the asking there; the next
    # archive asks again, but after three wrong tries its second member is
    # skipped without a prompt, since the empty answer stands for the run.
    # The first archive's password buffer is released when the second one
    # starts: by the time its prompt shows, no copy of the password is left.
    # (What is looked for is the password after its first 16 characters: a
    # memory checker may keep its own notes of a freed block at its start.)
    Dialogue("dexar_released_password_is_cleared_from_memory", ["dexar", "-t", "x?.zip"],
             fixtures={"x1.zip": archive(enc("m.txt", A_DATA, PW_LONG)),
                       "x2.zip": archive(enc("m.txt", A_DATA, PW_LONG))},
             steps=[(r"\[x[12]\.zip\] m\.txt password: ", PW_LONG + "\r"),
                    (r"\[x[12]\.zip\] m\.txt password: ",
                     [NotInMemory(PW_LONG[16:].encode()), PW_LONG + "\r"])],
             stdout=in_either_order(both_tested_ok), screen=in_either_order(both_prompted), status=0),
    Dialogue("dexar_empty_answer_then_next_archive_asks_once_more", ["dexar", "-t", "x?.zip"],
             fixtures={"x1.zip": archive(enc("m1.txt", A_DATA, PW), enc("m2.txt", C_DATA, PW)),
                       "x2.zip": archive(enc("m1.txt", A_DATA, PW), enc("m2.txt", C_DATA, PW))},
             steps=[(r"\[x[12]\.zip\] m1\.txt password: ", "\r"),
                    (r"\[x[12]\.zip\] m1\.txt password: ", "wrong 1\r"), (REENTER_RE, "wrong 2\r"),
                    (REENTER_RE, "wrong 3\r")],
             stdout=in_either_order(lambda a, b: archive_line(a) + fmt(ZERO_TESTED, a) + skipped_count(2) +
                                    b"\n" + archive_line(b) + fmt(ZERO_TESTED, b) + skipped_count(2)),
             screen=in_either_order(lambda a, b: prompt(a, "m1.txt") + b"\n" + skipped("m1.txt") +
                                    skipped("m2.txt") + prompt(b, "m1.txt") + b"\n" + REENTER + b"\n" +
                                    REENTER + b"\n" + skipped("m1.txt") + skipped("m2.txt") +
                                    b"\n2 archives had warnings but no fatal errors.\n"), status=1),
    Dialogue("dexar_interrupt_at_prompt_leaves_echo_on", ["dexar", "-t", "a.zip"],
             fixtures={"a.zip": archive(enc("a.txt", A_DATA, PW))},
             steps=[(prompt_re("a.zip", "a.txt"), "half a pass\x03")],
             stdout=Regex(rb"(Archive:  a\.zip\n)?"), screen=prompt("a.zip", "a.txt"), status=-signal.SIGINT),

] + [
    # Stopped at the prompt: echo is back on for the shell while the program
    # is stopped; continued, echo is off again, the prompt is shown again
    # and the password taken.
    Dialogue(program + "_stop_and_continue_at_prompt_turns_echo_off_again", args, fixtures=fixtures,
             steps=[(prompt_text, STOP), (prompt_text, PW + "\r")], stdout=stdout, screen=shown * 2 + b"\n",
             status=0, job_control=True)
    for program, args, fixtures, prompt_text, stdout, shown in PROGRAM_AT_PROMPT
] + [
    # Every signal that ends the program (the system's table) at the prompt
    # gives the terminal its settings back; the program still ends by that
    # signal.  (dexar's SIGSEGV has an ending of its own, status 3.)
    Dialogue("%s_%s_at_prompt_restores_terminal" % (program, signal_name(number).lower()), args,
             fixtures=fixtures, steps=[(prompt_text, number)], stdout=ANY_OUTPUT, screen=shown,
             status=-number)
    for program, args, fixtures, prompt_text, stdout, shown in PROGRAM_AT_PROMPT
    for number in ending_signals(program_ignores=(signal.SIGPIPE,) + ((signal.SIGSEGV,) if program == "dexar" else ()))
] + [
    # A terminal left non-canonical with VMIN 0: the read waits for keys
    # all the same, and the terminal gets those settings back.
    Dialogue(program + "_terminal_left_with_vmin_0_still_waits_for_password", args, fixtures=fixtures,
             steps=[(prompt_text, PW + "\r")], stdout=stdout, screen=shown + b"\n", status=0, vmin0=True)
    for program, args, fixtures, prompt_text, stdout, shown in PROGRAM_AT_PROMPT
] + [
    Dialogue("tralex_asks_for_password_of_encrypted_zip_member", ["tralex", "e.zip"],
             fixtures={"e.zip": archive(enc("e.txt", B_DATA, PW, 8), Member("n.txt", b"n"))},
             steps=[(re.escape(TRALEX_PROMPT.decode()), PW + "\r")], stdout=B_DATA,
             screen=TRALEX_PROMPT + b"\ntralex warning: zip file has more than one entry--rest ignored\n",
             status=0),
    Dialogue("tralex_asks_for_password_of_encrypted_gzip", ["tralex", "e.gz"],
             fixtures={"e.gz": gzipwriter.build(Gzip(B_DATA, password=PW.encode(), mtime=0x5A5A5A5A))},
             steps=[(re.escape(TRALEX_PROMPT.decode()), PW + "\r")], stdout=B_DATA,
             screen=TRALEX_PROMPT + b"\n", status=0),
    Dialogue("tralex_wrong_password_at_prompt_has_no_second_try", ["tralex", "e.zip"],
             fixtures={"e.zip": archive(enc("e.txt", B_DATA, PW, 8))},
             steps=[(re.escape(TRALEX_PROMPT.decode()), "not it\r")],
             screen=TRALEX_PROMPT + b"\ntralex error: incorrect password for first entry\n", status=3),
    Dialogue("tralex_line_too_long_asks_again", ["tralex", "e.zip"],
             fixtures={"e.zip": archive(enc("e.txt", A_DATA, PW80))},
             steps=[(re.escape(TRALEX_PROMPT.decode()), PW80 + "!!\r"),
                    (re.escape((TOO_LONG + TRALEX_PROMPT).decode()), PW80 + "\r")],
             stdout=A_DATA, screen=TRALEX_PROMPT + b"\n" + TOO_LONG + TRALEX_PROMPT + b"\n", status=0),
    Dialogue("tralex_interrupt_at_prompt_leaves_echo_on", ["tralex", "e.zip"],
             fixtures={"e.zip": archive(enc("e.txt", A_DATA, PW))},
             steps=[(re.escape(TRALEX_PROMPT.decode()), "half\x03")], screen=TRALEX_PROMPT, status=-2),
    Dialogue("tralex_usage_when_stdin_is_a_terminal", ["tralex", "-pw"],
             screen=b"Tralex (filter Dexar), version 3.83 of 28 August 1994\n"
                    b"usage: ... | tralex [-password] | ...\n"
                    b"       ... | tralex [-password] > outfile\n"
                    b"       tralex [-password] infile.zip > outfile\n"
                    b"       tralex [-password] infile.gz > outfile\n"
                    b"Extracts to stdout the gzip file or first zip entry of stdin or the given file.\n",
             status=3, stdin_tty=True),
    # Ended by a signal at the disk-full question, in the middle of a large
    # member written over an existing file: the file keeps its content, no
    # temporary file is left, the terminal is as it was, and the program
    # ends by that signal.  (The file-size limit that fills the "disk" has
    # its SIGXFSZ ignored.)
    *[Dialogue("dexar_%s_at_the_disk_full_question_leaves_the_existing_file" % signal_name(number),
               ["dexar", "-o", "big.zip"],
               fixtures={"big.zip": archive(enc("a.txt", BIG_DATA, PW, method=8), Member("c.txt", C_DATA)),
                         "a.txt": OLD_DATA},
               steps=[(prompt_re("big.zip", "a.txt"), PW + "\r"), (Echoing(re.escape(DISK_FULL.decode())), number)],
               stdout=archive_line("big.zip") + action_line("inflat", "a.txt"),
               screen=prompt("big.zip", "a.txt") + b"\n\n" + DISK_FULL, status=-number, stdin_tty=True, files={},
               file_size_limit=64 * 1024)
      for number in ending_signals(program_ignores=(signal.SIGPIPE, signal.SIGSEGV, signal.SIGXFSZ))],
]


def fixed_terminal_settings(fd, icrnl, vmin0):
    """Sets the terminal's settings; returns them as tcgetattr reports them."""
    attrs = termios.tcgetattr(fd)
    iflag, oflag, cflag, lflag = attrs[0], attrs[1], attrs[2], attrs[3]
    iflag &= ~(termios.INLCR | termios.IGNCR | termios.ICRNL | termios.IXON)
    if icrnl:
        iflag |= termios.ICRNL
    oflag |= termios.OPOST | termios.ONLCR
    lflag |= termios.ECHO | termios.ECHOE | termios.ECHOK | termios.ICANON | termios.ISIG
    lflag &= ~termios.ECHONL
    attrs[6][termios.VINTR] = b"\x03"
    if vmin0:
        lflag &= ~termios.ICANON
        attrs[6][termios.VMIN] = 0
        attrs[6][termios.VTIME] = 0
    attrs[0], attrs[1], attrs[2], attrs[3] = iflag, oflag, cflag, lflag
    termios.tcsetattr(fd, termios.TCSANOW, attrs)
    return termios.tcgetattr(fd)


def echo_is_on(master) -> bool:
    return bool(termios.tcgetattr(master)[3] & termios.ECHO)


# The job-control helper, run as the session leader with the terminal on
# descriptor 2: it starts the program (sys.argv[2:]) in a process group of
# its own, made the terminal's foreground group before the program starts,
# writes "pid N" to the descriptor sys.argv[1], then "stopped" each time
# the program stops, and ends as the program ended.
JOB_CONTROL_HELPER = r"""
import os, signal, sys
report = int(sys.argv[1])
child = os.fork()
if child == 0:
    os.close(report)
    os.setpgid(0, 0)
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    os.tcsetpgrp(2, os.getpid())
    signal.signal(signal.SIGTTOU, signal.SIG_DFL)
    os.execv(sys.argv[2], sys.argv[3:])
os.write(report, b"pid %d\n" % child)
while True:
    _, status = os.waitpid(child, os.WUNTRACED)
    if os.WIFSTOPPED(status):
        os.write(report, b"stopped\n")
        continue
    if os.WIFSIGNALED(status):
        signal.signal(os.WTERMSIG(status), signal.SIG_DFL)
        os.kill(os.getpid(), os.WTERMSIG(status))
    os._exit(os.waitstatus_to_exitcode(status))
"""


# Mappings larger than this are the sanitizers' shadow and reserved
# address space, not data of the program's own.
LARGEST_SEARCHED_MAPPING = 256 << 20


def memory_holds(pid, secret: bytes) -> bool:
    """Whether the writable memory of process pid holds secret anywhere."""
    with open("/proc/%d/maps" % pid) as maps, open("/proc/%d/mem" % pid, "rb", 0) as mem:
        for line in maps:
            fields = line.split()
            start, end = (int(x, 16) for x in fields[0].split("-"))
            if not fields[1].startswith("rw") or end - start > LARGEST_SEARCHED_MAPPING:
                continue
            try:
                mem.seek(start)
                if secret in mem.read(end - start):
                    return True
            except OSError:
                continue
    return False


def read_report_line(fd, deadline) -> Optional[bytes]:
    """One line from the helper's report pipe, None at its end or the deadline."""
    line = b""
    while not line.endswith(b"\n"):
        ready, _, _ = select.select([fd], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            return None
        byte = os.read(fd, 1)
        if not byte:
            return None
        line += byte
    return line


def read_available(master, timeout) -> Optional[bytes]:
    """Bytes from the master side, b"" when none came in time, None at the
    end (every slave descriptor closed)."""
    ready, _, _ = select.select([master], [], [], timeout)
    if not ready:
        return b""
    try:
        data = os.read(master, 65536)
    except OSError as e:
        if e.errno == errno.EIO:
            return None
        raise
    return data if data else None


def normalise(screen: bytes) -> bytes:
    return screen.replace(b"\r\n", b"\n")


def program_path(bin_dir, argv0):
    return os.path.join(bin_dir, "tralex" if argv0.startswith("tralex") else "dexar")


class Terminal:
    """The master side of the pty: what the terminal has shown so far."""

    def __init__(self, master, deadline):
        self.master = master
        self.deadline = deadline
        self.screen = bytearray()
        self.seen = 0        # the part of the screen that earlier prompts matched
        self.ended = False   # every slave descriptor is closed

    def shown(self) -> bytes:
        return normalise(bytes(self.screen))

    def read_some(self) -> bool:
        """False when nothing more came before the deadline or can come."""
        if self.ended:
            return False
        chunk = read_available(self.master, max(0.0, self.deadline - time.monotonic()))
        if chunk is None:
            self.ended = True
            return False
        self.screen += chunk
        return bool(chunk)

    def wait_for(self, pattern) -> bool:
        while True:
            found = pattern.search(self.shown(), self.seen)
            if found:
                self.seen = found.end()
                return True
            if not self.read_some():
                return False

    def read_to_end(self) -> bool:
        while self.read_some():
            pass
        return self.ended


def run_dialogue(d: Dialogue, bin_dir: str) -> list:
    tmp = tempfile.mkdtemp(prefix="dexar-pty-")
    problems = []
    try:
        work = os.path.join(tmp, "work")
        home = os.path.join(tmp, "home")
        os.mkdir(work)
        os.mkdir(home)
        written = write_fixtures(work, d.fixtures)
        master, slave = os.openpty()
        settings = fixed_terminal_settings(slave, d.icrnl, d.vmin0)
        deadline = time.monotonic() + DEADLINE_SECONDS

        def become_session_leader_with_terminal():
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))   # SIGQUIT leaves no core
            if d.file_size_limit is not None:
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                resource.setrlimit(resource.RLIMIT_FSIZE, (d.file_size_limit, d.file_size_limit))

        program = program_path(bin_dir, d.args[0])
        args, pass_fds, report = d.args, (), None
        if d.job_control:
            report, report_w = os.pipe()
            args, pass_fds = [sys.executable, "-c", JOB_CONTROL_HELPER, str(report_w), program] + d.args, (report_w,)
            program = sys.executable
        environment = base_environment(home)
        if "ASAN_OPTIONS" in environment and any(
                step[1] in (signal.SIGSEGV, signal.SIGBUS, signal.SIGFPE) for step in d.steps):
            # The fault signals sent from outside reach the program's own
            # handler, which the sanitizer otherwise keeps for its reports.
            environment["ASAN_OPTIONS"] += ":allow_user_segv_handler=1"
        for key, value in d.env.items():
            if value is None:
                environment.pop(key, None)
            else:
                environment[key] = value
        proc = subprocess.Popen(args, executable=program, cwd=work,
                                env=environment,
                                stdin=slave if d.stdin_tty else subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=slave, pass_fds=pass_fds,
                                preexec_fn=become_session_leader_with_terminal)
        os.close(slave)
        program_pid = proc.pid
        if report is not None:
            os.close(report_w)
            line = read_report_line(report, deadline)
            if line is None or not line.startswith(b"pid "):
                problems.append("the job-control helper did not start the program: %r" % line)
            else:
                program_pid = int(line.split()[1])
        collector = StreamCollector(proc.stdout)
        terminal = Terminal(master, deadline)
        for expected, answer in d.steps if not problems else []:
            if not terminal.wait_for(re.compile(expected.encode("latin-1"))):
                problems.append("the terminal never showed %r" % expected)
                break
            if echo_is_on(master) and not isinstance(expected, Echoing):
                problems.append("echo was on while the terminal showed %r" % expected)
            for action in answer if isinstance(answer, list) else [answer]:
                if action == STOP:
                    os.kill(program_pid, signal.SIGTSTP)
                    if read_report_line(report, deadline) != b"stopped\n":
                        problems.append("the program did not stop")
                        break
                    if not echo_is_on(master):
                        problems.append("echo was off while the program was stopped")
                    os.kill(program_pid, signal.SIGCONT)
                elif isinstance(action, NotInMemory):
                    if memory_holds(program_pid, action.secret):
                        problems.append("the program's memory still holds %r" % action.secret)
                elif isinstance(action, int):
                    os.kill(program_pid, action)
                else:
                    os.write(master, action.encode("latin-1"))
        if not problems and not terminal.read_to_end():
            problems.append("the program did not end in time")
        if problems:
            proc.kill()
            if program_pid != proc.pid:
                os.kill(program_pid, signal.SIGKILL)
        proc.wait()
        if report is not None:
            os.close(report)
        stdout = collector.result()
        left = termios.tcgetattr(master)
        os.close(master)

        if proc.returncode != d.status:
            problems.append("exit status %d, expected %d" % (proc.returncode, d.status))
        if not matches(d.stdout, stdout):
            problems.append(stream_diff("stdout", d.stdout, stdout))
        shown = terminal.shown()
        if not matches(d.screen, shown):
            problems.append(stream_diff("terminal", d.screen, shown))
        for _, answer in d.steps:
            for action in answer if isinstance(answer, list) else [answer]:
                if not isinstance(action, str) or action == STOP:
                    continue
                typed = action.rstrip("\r\x03").encode("latin-1")
                if typed and typed in shown:
                    problems.append("the terminal echoed what was typed: %r" % typed)
        if not left[3] & termios.ECHO:
            problems.append("the terminal was left with echo off")
        elif left != settings:
            problems.append("the terminal was left with other settings: %r, was %r" % (left, settings))
        if d.files is not None:
            problems += check_files(work, written, d.files, tree(work))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return problems


class StreamCollector:
    """Reads a pipe to its end on a thread of its own, so that a program
    writing much to standard output never blocks the dialogue."""

    def __init__(self, stream):
        import threading
        self.data = bytearray()
        self.stream = stream
        self.thread = threading.Thread(target=self._drain)
        self.thread.start()

    def _drain(self):
        while True:
            chunk = self.stream.read1(65536)
            if not chunk:
                break
            self.data += chunk

    def result(self) -> bytes:
        self.thread.join()
        self.stream.close()
        return bytes(self.data)


# ------------------------------------------- other process setups, by hand

@dataclass
class Setup:
    """One run in a session of its own without a terminal.  Name and args
    are given by position, the rest by keyword.

    fixtures relative path -> contents; left out, none
    stdin    "null" (/dev/null), "closed", or the bytes to read; required
    stdout   "pipe" (compared), "closed", "full" (/dev/full) or "gone" (a
             pipe whose reading end is closed before the program starts);
             required
    expected_stdout  what the pipe must receive: given exactly when stdout
             is "pipe"
    stderr   compared exactly; left out, it must stay empty
    status   exit status; required
    file_size_limit  the most bytes a file may be written to (RLIMIT_FSIZE,
             with SIGXFSZ ignored, so that a write past it fails); left
             out, none
    files    relative path -> the contents a file the run writes must have
    """
    name: str
    args: list
    fixtures: dict = field(default_factory=dict)
    stdin: object = _REQUIRED
    stdout: str = _REQUIRED
    expected_stdout: object = None
    stderr: object = b""
    status: int = _REQUIRED
    file_size_limit: Optional[int] = None
    files: dict = field(default_factory=dict)
    absent: tuple = ()   # files the run must not leave behind

    def __post_init__(self):
        refuse_missing(self)
        if (self.expected_stdout is None) != (self.stdout != "pipe"):
            raise TypeError("Setup %s: expected_stdout goes with stdout \"pipe\" and only with it"
                            % self.name)


GZ_TEXT = gzipwriter.build(Gzip(text(300000)))
ENCRYPTED_ZIP = archive(enc("a.txt", A_DATA, PW))

# A stored member longer than four runs of 32768 bytes, and a small one.
# With files limited to `limit` bytes, a write of big.bin fails in the run
# that crosses the limit; after the answer "y" the member ends there, and
# its CRC, reported as bad, covers exactly the runs handed to the sink up to
# and including that one.  Its partial file is not installed (nor is its
# temporary file left); the next member is written as usual.
BIG_DATA = text(140000, 5)
SMALL_DATA = b"small member\n"


def disk_full_answered_yes(limit):
    runs = (limit // 32768 + 1) * 32768
    return Setup("dexar_write_failure_answered_yes_ends_the_stored_member_after_run_%d" % (runs // 32768),
                 ["dexar", "a.zip"], fixtures={"a.zip": archive(Member("big.bin", BIG_DATA),
                                                                Member("small.txt", SMALL_DATA))},
                 stdin=b"y\n", stdout="pipe",
                 expected_stdout=archive_line("a.zip") + action_line("extract", "big.bin")
                 + action_line("extract", "small.txt") + b"\n",
                 stderr=fmt("\n%s:  write error (disk full?).  Continue? (y/n/^C) ", "big.bin")
                 + fmt(" bad CRC %08lx  (should be %08lx)\n", zlib.crc32(BIG_DATA[:runs]), zlib.crc32(BIG_DATA)),
                 status=2, file_size_limit=limit, files={"small.txt": SMALL_DATA}, absent=("big.bin",))

SETUPS = [
    Setup("dexar_without_terminal_cannot_get_password", ["dexar", "-t", "a.zip"],
          fixtures={"a.zip": ENCRYPTED_ZIP}, stdin="null", stdout="pipe",
          expected_stdout=archive_line("a.zip") + some_error("a.zip"),
          stderr=prompt("a.zip", "a.txt") + skipped("a.txt", "unable to get password"), status=5),
    # Member data that cannot be written to standard output do not stop the
    # run and are no error.
    Setup("dexar_full_output_device_is_not_an_error", ["dexar", "-p", "a.zip"],
          fixtures={"a.zip": archive(Member("a.txt", A_DATA), Member("b.txt", B_DATA, method=8))},
          stdin="null", stdout="full", status=0),
    *[disk_full_answered_yes(limit) for limit in (40000, 32768 * 3 + 5)],
    Setup("tralex_without_terminal_cannot_prompt", ["tralex", "a.zip"], fixtures={"a.zip": ENCRYPTED_ZIP},
          stdin="null", stdout="pipe", expected_stdout=b"",
          stderr=TRALEX_PROMPT + b"tralex error: no tty to prompt for password\n", status=1),
    Setup("tralex_closed_stdin", ["tralex"], stdin="closed", stdout="pipe", expected_stdout=b"",
          stderr=b"tralex error: cannot find stdin\n", status=2),
    # The input file must not be opened as descriptor 1 and written to (the
    # runner checks that the fixture is unchanged).
    Setup("tralex_closed_stdout_with_input_file", ["tralex", "s.gz"], fixtures={"s.gz": GZ_TEXT},
          stdin="null", stdout="closed", stderr=b"tralex error: cannot write to stdout\n", status=2),
    Setup("tralex_full_output_device", ["tralex", "s.gz"], fixtures={"s.gz": GZ_TEXT}, stdin="null",
          stdout="full", stderr=b"tralex error: out of space on stdout\n", status=9),
    # Every write meets a broken pipe; the run still goes through its checks.
    Setup("tralex_reader_of_output_gone_is_not_an_error", ["tralex", "s.gz"], fixtures={"s.gz": GZ_TEXT},
          stdin="null", stdout="gone", status=0),
]


def run_setup(c: Setup, bin_dir: str) -> list:
    tmp = tempfile.mkdtemp(prefix="dexar-setup-")
    problems = []
    try:
        written = write_fixtures(tmp, c.fixtures)
        closing = [fd for fd, how in ((0, c.stdin), (1, c.stdout)) if how == "closed"]
        stdout, opened = subprocess.PIPE, None
        if c.stdout == "full":
            stdout = opened = os.open("/dev/full", os.O_WRONLY)
        elif c.stdout == "gone":
            read_end, stdout = os.pipe()
            os.close(read_end)
            opened = stdout
        elif c.stdout == "closed":
            stdout = None

        def session_without_terminal():
            os.setsid()
            for fd in closing:
                os.close(fd)
            if c.file_size_limit is not None:
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                resource.setrlimit(resource.RLIMIT_FSIZE, (c.file_size_limit, c.file_size_limit))

        typed = c.stdin if isinstance(c.stdin, bytes) else None
        try:
            proc = subprocess.run(c.args, executable=program_path(bin_dir, c.args[0]), cwd=tmp,
                                  env=base_environment(tmp), input=typed,
                                  stdin=None if typed is not None or c.stdin == "closed" else subprocess.DEVNULL,
                                  stdout=stdout, stderr=subprocess.PIPE,
                                  preexec_fn=session_without_terminal, timeout=DEADLINE_SECONDS)
        except subprocess.TimeoutExpired:
            return ["the program did not end in time"]
        finally:
            if opened is not None:
                os.close(opened)
        if proc.returncode != c.status:
            problems.append("exit status %d, expected %d" % (proc.returncode, c.status))
        if c.expected_stdout is not None and not matches(c.expected_stdout, proc.stdout):
            problems.append(stream_diff("stdout", c.expected_stdout, proc.stdout))
        if not matches(c.stderr, proc.stderr):
            problems.append(stream_diff("stderr", c.stderr, proc.stderr))
        for rel, data in written.items():
            with open(os.path.join(tmp, rel), "rb") as f:
                if f.read() != data:
                    problems.append("fixture changed: %s" % rel)
        for rel, data in c.files.items():
            try:
                with open(os.path.join(tmp, rel), "rb") as f:
                    if f.read() != data:
                        problems.append("written file differs: %s" % rel)
            except OSError:
                problems.append("file not written: %s" % rel)
        for rel in c.absent:
            if os.path.lexists(os.path.join(tmp, rel)):
                problems.append("file left behind: %s" % rel)
        # A member's temporary file: "dx", six hex digits, ".", three digits.
        left = [n for n in os.listdir(tmp) if re.fullmatch(r"dx[0-9a-f]{6}\.[0-9]{3}", n)]
        if left:
            problems.append("temporary files left: %s" % left)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return problems


def password_not_left_in_command_line(bin_dir: str) -> list:
    """tralex takes the password before it opens its input; the input is a
    FIFO, so once our end of it is open, tralex has taken the password and
    waits for data, and its command line can be read."""
    secret = "Sw0rdfish-on-the-command-line"
    tmp = tempfile.mkdtemp(prefix="dexar-setup-")
    problems = []
    try:
        os.mkfifo(os.path.join(tmp, "in.zip"))
        proc = subprocess.Popen(["tralex", "-" + secret, "in.zip"], executable=program_path(bin_dir, "tralex"),
                                cwd=tmp, env=base_environment(tmp), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
        try:
            with open(os.path.join(tmp, "in.zip"), "wb") as feed:
                with open("/proc/%d/cmdline" % proc.pid, "rb") as f:
                    cmdline = f.read()
                if secret.encode() in cmdline:
                    problems.append("the password is still in the command line: %r" % cmdline)
                feed.write(zipwriter.build(archive(enc("a.txt", A_DATA, secret))))
            out, errors = proc.communicate(timeout=DEADLINE_SECONDS)
        except subprocess.TimeoutExpired:
            proc.kill()
            out, errors = proc.communicate()
            problems.append("tralex did not end in time")
        if (proc.returncode, out, errors) != (0, A_DATA, b""):
            problems.append("status %d, stdout %r, stderr %r" % (proc.returncode, out[:80], errors))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return problems


# Loads of tralex's input buffer: a pipe hands over at most this much per
# read.
TRALEX_LOAD = 65536
GZ_SMALL = gzipwriter.build(Gzip(b"a member of a gzip file\n"))


def tralex_takes_no_more_of_a_pipe_than_its_members_need(bin_dir: str) -> list:
    """tralex reads its input in loads of 64 KiB; after the last member of a
    gzip file it reads on only as far as the next two bytes need: to the end
    of the input, or, where other bytes follow, no further than the load
    that holds them.  The pipe is made large enough to hold all of its input
    at once, so that every load is a whole one, and what tralex left in it
    is read back afterwards."""
    problems = []
    members = GZ_TEXT + GZ_SMALL
    for what, stream, status, error in (
            ("members", members, 0, b""),
            ("garbage", members + bytes(range(256)) * 800,
             5, b"tralex warning: gzip file has trailing garbage--rest ignored\n")):
        read_end, write_end = os.pipe()
        try:
            fcntl.fcntl(write_end, fcntl.F_SETPIPE_SZ, 1 << 20)
            os.write(write_end, stream)
            os.close(write_end)
            write_end = -1
            proc = subprocess.run(["tralex"], executable=program_path(bin_dir, "tralex"), stdin=read_end,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=base_environment(HERE),
                                  timeout=DEADLINE_SECONDS)
            left = b""
            os.set_blocking(read_end, False)
            try:
                while True:
                    chunk = os.read(read_end, 1 << 16)
                    if not chunk:
                        break
                    left += chunk
            except BlockingIOError:
                pass
        except (OSError, subprocess.TimeoutExpired) as e:
            problems.append("%s: %s" % (what, e))
            continue
        finally:
            os.close(read_end)
            if write_end >= 0:
                os.close(write_end)
        needed = min(len(stream), -(-(len(members) + 2) // TRALEX_LOAD) * TRALEX_LOAD)
        if (proc.returncode, proc.stderr) != (status, error):
            problems.append("%s: status %d, stderr %r" % (what, proc.returncode, proc.stderr))
        if len(stream) - len(left) != needed:
            problems.append("%s: %d bytes taken from the pipe, %d needed" % (what, len(stream) - len(left), needed))
    return problems


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", required=True, help="build directory holding dexar and tralex")
    parser.add_argument("-k", dest="filter", help="run only cases whose name contains this")
    parser.add_argument("-v", dest="verbose", action="store_true", help="list every case")
    options = parser.parse_args()
    bin_dir = os.path.abspath(options.bin)

    runs = [(d.name, lambda d=d: run_dialogue(d, bin_dir)) for d in DIALOGUES]
    runs += [(c.name, lambda c=c: run_setup(c, bin_dir)) for c in SETUPS]
    runs.append(("tralex_password_not_left_in_command_line",
                 lambda: password_not_left_in_command_line(bin_dir)))
    runs.append(("tralex_takes_no_more_of_a_pipe_than_its_members_need",
                 lambda: tralex_takes_no_more_of_a_pipe_than_its_members_need(bin_dir)))
    if options.filter:
        runs = [(n, r) for n, r in runs if options.filter in n]
    passed = failed = 0
    for name, run in runs:
        problems = run()
        if problems:
            failed += 1
            print("\n==== FAIL %s\n%s" % (name, "\n".join(problems)))
        else:
            passed += 1
            if options.verbose:
                print("ok    %s" % name)
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
