"""Extraction to disk: files, directories and their times and attributes,
the extraction root (-d), names that must stay inside it, -j, -s, -V and the
8.3 form of a name the file system refuses, the overwrite decision (-n, -o,
-u, -f) and the replace dialogue, the disk-full question, volume labels,
OS/2 extended attributes, and members that were symbolic links.

Besides bytes, these cases look at what the runner does not: the
modification time, the write permission and the extended attributes of the
files a run leaves, the targets of the links it makes, and fixtures with a
given time or permission or that are symbolic links.  `Stamped` (a fixture
or an expected file), `Link` (a fixture) and `LinkTo` (an expected link)
carry that; this module hooks them into the runner's fixture writing and
file check, and leaves every other case as it was.
"""

import calendar
import errno
import os
import stat
import struct
import tempfile
import zlib

import run_cli
from run_cli import Case, Dir, OneOf, fmt, archive_line, action_line, tested_ok, all_ok
import zipaes
import zipwriter
from zipwriter import Archive, Member

# ------------------------------------------- times, permissions, attributes


def dos_epoch(date, time):
    """The time a DOS date and time stand for in UTC (the runner's TZ)."""
    return calendar.timegm(((date >> 9) + 1980, (date >> 5) & 15, date & 31,
                            time >> 11, (time >> 5) & 63, (time & 31) * 2))


MEMBER_TIME = dos_epoch(zipwriter.DEFAULT_DATE, zipwriter.DEFAULT_TIME)
OLDER_TIME = MEMBER_TIME - 86400          # a file older than the members
NEWER_TIME = MEMBER_TIME + 86400


# Dates whose year - 1980 needs the top bit of the DOS date.
DATE_2050 = zipwriter.dos_date(2050, 6, 1)
YEAR_2000_TIME = calendar.timegm((2000, 1, 1, 0, 0, 0))
YEAR_2050_TIME = calendar.timegm((2050, 1, 1, 0, 0, 0))


class Stamped(bytes):
    """File contents with what else there is to set or check: the
    modification time, whether the file may be written (read_only), its
    permission bits (mode, checked only), whether it is a regular file
    (regular, checked only: not a symbolic link), and extended attributes
    (name -> value, or None for one that must not be there)."""

    def __new__(cls, data, mtime=None, read_only=None, xattrs=None, mode=None, regular=None):
        made = bytes.__new__(cls, run_cli.as_bytes(data))
        made.mtime, made.read_only, made.xattrs = mtime, read_only, xattrs or {}
        made.mode, made.regular = mode, regular
        return made

    def apply(self, path):
        if self.mtime is not None:
            os.utime(path, (self.mtime, self.mtime))
        if self.read_only:
            os.chmod(path, stat.S_IMODE(os.stat(path).st_mode) & ~0o222)

    def problems(self, path, rel):
        if not os.path.lexists(path):
            return []   # the runner reports the missing file
        found = []
        if self.regular is not None and stat.S_ISREG(os.lstat(path).st_mode) != self.regular:
            found.append("%s: %s, expected %s" % (rel, "a regular file" if not self.regular else "not a regular file",
                                                 "a regular file" if self.regular else "none"))
        st = os.stat(path)
        if self.mode is not None and stat.S_IMODE(st.st_mode) != self.mode:
            found.append("%s: mode %04o, expected %04o" % (rel, stat.S_IMODE(st.st_mode), self.mode))
        if self.mtime is not None and int(st.st_mtime) != self.mtime:
            found.append("%s: modification time %d, expected %d" % (rel, st.st_mtime, self.mtime))
        if self.read_only is not None:
            writable = st.st_mode & 0o222 != 0
            if writable == self.read_only:
                found.append("%s: %s, expected %s" % (rel, "writable" if writable else "read-only",
                                                     "read-only" if self.read_only else "writable"))
        if self.xattrs and user_xattrs_supported(os.path.dirname(path)):
            for name, value in self.xattrs.items():
                try:
                    got = os.getxattr(path, name)
                except OSError as e:
                    got = None if value is None else "missing (%s)" % e.strerror
                if got != value:
                    found.append("%s: extended attribute %s is %r, expected %r" % (rel, name, got, value))
        return found


class StampedDir(run_cli.Dir):
    """An expected directory with its modification time and permission bits
    to check (either may be None)."""

    def __init__(self, mtime=None, mode=None):
        self.mtime, self.mode = mtime, mode

    def problems(self, path, rel):
        if not os.path.isdir(path):
            return []   # the runner reports the missing directory
        found = []
        st = os.stat(path)
        if self.mtime is not None and int(st.st_mtime) != self.mtime:
            found.append("%s/: modification time %d, expected %d" % (rel, st.st_mtime, self.mtime))
        if self.mode is not None and stat.S_IMODE(st.st_mode) != self.mode:
            found.append("%s/: mode %04o, expected %04o" % (rel, stat.S_IMODE(st.st_mode), self.mode))
        return found


class Link:
    """A fixture that is a symbolic link to target."""

    def __init__(self, target):
        self.target = target


class LinkTo(bytes):
    """An expected symbolic link: its target, and its modification time
    (of the link itself) to check unless None."""

    def __new__(cls, target, mtime=None):
        made = bytes.__new__(cls, SYMLINK_SHOWN)
        made.target, made.mtime = target, mtime
        return made

    def problems(self, path, rel):
        if not os.path.islink(path):
            return ["%s: not a symbolic link" % rel] if os.path.lexists(path) else []
        found = []
        target = os.readlink(os.fsencode(path))
        if target != run_cli.as_bytes(self.target):
            found.append("%s: a link to %r, expected %r" % (rel, target, self.target))
        if self.mtime is not None and int(os.lstat(path).st_mtime) != self.mtime:
            found.append("%s: the link's modification time %d, expected %d" % (rel, os.lstat(path).st_mtime,
                                                                              self.mtime))
        return found


SYMLINK_SHOWN = b"<symlink>"   # what the runner's tree shows for a link


def user_xattrs_supported(directory):
    probe = tempfile.NamedTemporaryFile(dir=directory)
    try:
        os.setxattr(probe.name, "user.dexar-probe", b"1")
        return True
    except OSError as e:
        if e.errno in (errno.ENOTSUP, errno.EOPNOTSUPP, errno.EPERM):
            return False
        raise
    finally:
        probe.close()


_plain_write_fixtures = run_cli.write_fixtures
_plain_check_files = run_cli.check_files


def write_fixtures(work, fixtures):
    links = {rel: v for rel, v in fixtures.items() if isinstance(v, Link)}
    written = _plain_write_fixtures(work, {r: v for r, v in fixtures.items() if r not in links})
    for rel, value in fixtures.items():
        path = os.path.join(work, rel)
        if isinstance(value, Link):
            os.makedirs(os.path.dirname(path), exist_ok=True)
            os.symlink(value.target, path)
            written[rel] = SYMLINK_SHOWN
        elif isinstance(value, Stamped):
            value.apply(path)
    return written


def check_files(work, written, expected_files, found):
    # A link to a directory is a link too, not the directory it leads to.
    for rel in found:
        if os.path.islink(os.path.join(work, rel)):
            found[rel] = SYMLINK_SHOWN
    problems = _plain_check_files(work, written, expected_files, found)
    for rel, value in (expected_files or {}).items():
        if isinstance(value, (Stamped, StampedDir, LinkTo)):
            problems += value.problems(os.path.join(work, rel), rel)
    return problems


run_cli.write_fixtures = write_fixtures
run_cli.check_files = check_files

# ---------------------------------------------------------------- texts


def extracted(name, ending=b"\n"):
    return action_line("extract", name) + ending


def inflated(name, ending=b"\n"):
    return action_line("inflat", name) + ending


def creating(name):
    return fmt("   creating: %-22s\n", name)


def replace_prompt(name):
    return fmt("replace %s? [y]es, [n]o, [A]ll, [N]one, [r]ename: ", name)


NEW_NAME = b"new name: "
ASSUMING_NONE = b" NULL\n(assuming [N]one)\n"


def not_a_directory(path, name):
    return fmt("checkdir error:  %s exists but is not directory\n"
               "                 unable to process %s.\n", path, name)


def ea_text(size):
    return fmt(" (%ld bytes EA's)", size)


# ---------------------------------------------------------------- fixtures

A = b"member a\n"
B = b"".join(b"deflated line %03d\n" % i for i in range(100))
C = b"member c\n"
OLD = b"what was there before\n"


def archive(*members):
    return Archive(list(members))


def member(name, data=b"", **kwargs):
    return Member(name, data, **kwargs)


ABC = archive(member("a.txt", A), member("b.txt", B, method=8), member("c.txt", C))

# An OS/2 2.x attribute list: a total length, then entries with the offset
# of the next one (0 for the last), flags, name and value lengths, the name
# with its zero, the value.  Its 1.x form drops the offsets.
COLOR_VALUE = b"\xfd\xff\x04\x00blue"


def ea2_list(entries):
    body = b""
    for i, (name, value) in enumerate(entries):
        entry = struct.pack("<BBH", 0, len(name), len(value)) + name + b"\0" + value
        last = i == len(entries) - 1
        body += struct.pack("<I", 0 if last else 4 + len(entry)) + entry
    return struct.pack("<I", 4 + len(body)) + body


def ea1_size(entries):
    return 4 + sum(4 + len(name) + 1 + len(value) for name, value in entries)


COLOR = [(b"COLOR", COLOR_VALUE)]
SIZE_VALUE = b"\xfd\xff\x05\x00large"
SIZE = [(b"SIZE", SIZE_VALUE)]
COLOR_LIST = ea2_list(COLOR)


def with_eas(name, data, block, **kwargs):
    return member(name, data, host_made_by=zipwriter.HOST_HPFS, extra=block, **kwargs)


# Under the root "out/", a directory path of 259 characters (one more than a
# directory path may have) and a member path of 264 (four more than a path
# may have).
DEEP_DIRECTORY = "a" * 200 + "/" + "b" * 54
LONG_PATH = "a" * 200 + "/" + "b" * 59
LONG_COMPONENT = "L" * 256   # beyond the 255 bytes a Linux name may have
LONGNAME_VALUE = struct.pack("<HH", 0xFFFD, len(LONG_COMPONENT)) + LONG_COMPONENT.encode()


def medium_is_removable(path):
    """The rule of the services: the "removable" flag of the block device
    in sysfs.  A run that could label a real removable medium is not made."""
    st = os.stat(path)
    device = "/sys/dev/block/%d:%d" % (os.major(st.st_dev), os.minor(st.st_dev))
    for flag in (device + "/removable", device + "/../removable"):
        try:
            with open(flag) as f:
                return f.readline().strip() == "1"
        except OSError:
            pass
    return False


LABEL = archive(member("DISK1234567", b"", external_attributes=0x08))

# Members made on Unix: the mode in the upper half of the external
# attributes, the MS-DOS attributes in the low byte.
S_IFREG, S_IFDIR, S_IFLNK = 0o100000, 0o040000, 0o120000


def unix_member(name, data=b"", mode=S_IFREG | 0o644, **kwargs):
    dos = 0x10 if mode & 0o170000 == S_IFDIR else 0x20 | (0x01 if mode and not mode & 0o200 else 0)
    return member(name, data, host_made_by=zipwriter.HOST_UNIX, external_attributes=(mode << 16) | dos, **kwargs)


PERMISSIONS = archive(unix_member("p600", A, S_IFREG | 0o600), unix_member("p750", A, S_IFREG | 0o750),
                      unix_member("p644", A, S_IFREG | 0o644), unix_member("set_ids", A, S_IFREG | 0o7777),
                      unix_member("link", b"p644", S_IFLNK | 0o777), unix_member("no_mode", A, 0),
                      member("read_only", A, external_attributes=0x21))


def permissions_files(umask):
    def m(bits):
        return bits & ~umask
    return {"p600": Stamped(A, mode=m(0o600)), "p750": Stamped(A, mode=m(0o750)), "p644": Stamped(A, mode=m(0o644)),
            "set_ids": Stamped(A, mode=m(0o777)), "link": LinkTo("p644", mtime=MEMBER_TIME),
            "no_mode": Stamped(A, mode=m(0o666)), "read_only": Stamped(A, mode=m(0o444))}


def link_member(name, target, **kwargs):
    """A member made on Unix whose mode says symbolic link to target."""
    return unix_member(name, run_cli.as_bytes(target), S_IFLNK | 0o777, **kwargs)


def written_as_file(name, why):
    """The warning of a link's member that stays the file holding its text."""
    return fmt("warning:  symbolic link %s %s--written as a file\n", name, why)


LEADS_OUTSIDE = "leads outside the extraction root"
NO_USABLE_TARGET = "has no usable target"

# Targets inside the root, from links at every depth: each becomes a link.
LINKS_INSIDE = [("l1", "dir/f.txt"), ("dir/l2", "../dir/f.txt"), ("dir/l3", "."), ("dir/deep/l4", "../../l1"),
                ("l5", "dir/./f.txt//"), ("l6", "missing"), ("dir/deep/l7", "..")]
# Targets that cannot be made, from links under out/ (or in its root with
# -j): each becomes the file holding its text.
LINKS_REFUSED = [("abs", "/etc/passwd", LEADS_OUTSIDE), ("up", "../x", LEADS_OUTSIDE),
                 ("deep/up2", "../../x", LEADS_OUTSIDE), ("./dot", "../x", LEADS_OUTSIDE),
                 ("after_name", "deep/../x", LEADS_OUTSIDE), ("empty", "", NO_USABLE_TARGET),
                 ("nul", "a\0b", NO_USABLE_TARGET), ("long", "a" * 4096, NO_USABLE_TARGET)]
# What links and a file of the members' names stand there: replaced by -o
# (the file a link led to stays as it was), kept by -n.
OVER_LINKS = {"l": Link("victim.txt"), "dangling": Link("/nonexistent/target"), "f": OLD, "victim.txt": OLD}
OVER_LINKS_ZIP = archive(member("a.txt", A), link_member("l", "a.txt"), link_member("dangling", "a.txt"),
                         link_member("f", "a.txt"))


def when(year, month, day, hour):
    return zipwriter.dos_date(year, month, day), zipwriter.dos_time(hour, 0, 0)


# Nested directory entries, each of its own time, with files inside them
# that come after them (each file moves its directory's time).
TOP_TIME, MID_TIME, PLAIN_TIME = when(2001, 2, 3, 4), when(2002, 3, 4, 5), when(2003, 4, 5, 6)


def dated(times):
    return {"mod_date": times[0], "mod_time": times[1]}


NESTED = archive(unix_member("top/", mode=S_IFDIR | 0o750, **dated(TOP_TIME)),
                 unix_member("top/mid/", mode=S_IFDIR | 0o700, **dated(MID_TIME)),
                 unix_member("top/mid/f.txt", A), unix_member("top/g.txt", C),
                 member("plain/", external_attributes=0x10, **dated(PLAIN_TIME)), member("plain/x.txt", A))
# More directory entries than the pass keeps at once, each followed by a file.
MANY_DIRECTORIES = 300
MANY = archive(*[m for i in range(MANY_DIRECTORIES)
                 for m in (member("d%03d/" % i, external_attributes=0x10,
                                  **dated(when(2000 + i % 20, 1 + i % 12, 1 + i % 28, i % 24))),
                           member("d%03d/f" % i, C))])

# A member larger than the file-size limit of the write-failure cases, and
# the part of it that the stored copy hands on before the failed write
# (whole 32768-byte windows up to the limit, then the one that fails).
WRITE_LIMIT = 64 * 1024
BIG = bytes(range(251)) * 1200
BIG_STORED_COPIED = (WRITE_LIMIT // 32768 + 1) * 32768
BIG_FIRST = archive(member("a.txt", BIG, method=8), member("c.txt", C))

# ---------------------------------------------------------------- cases

CASES = [
    # ---- files, directories, times and attributes
    Case("extracts_files_directories_times_and_read_only_attribute", ["dexar", "a.zip"],
         fixtures={"a.zip": archive(member("a.txt", A), member("d/", external_attributes=0x10),
                                    member("d/b.txt", B, method=8),
                                    member("ro.txt", C, external_attributes=0x21))},
         stdout=archive_line("a.zip") + extracted("a.txt") + creating("d/") + inflated("d/b.txt")
                + extracted("ro.txt"), status=0,
         files={"a.txt": Stamped(A, mtime=MEMBER_TIME, read_only=False), "d": Dir(),
                "d/b.txt": Stamped(B, mtime=MEMBER_TIME), "ro.txt": Stamped(C, read_only=True)}),
    Case("empty_directory_entry_gets_the_member_time", ["dexar", "a.zip"],
         fixtures={"a.zip": archive(member("d/e/", external_attributes=0x10))},
         stdout=archive_line("a.zip") + creating("d/e/"), status=0, files={"d/e": Dir()}),
    # The final "/" makes a directory entry, quoted with Ctrl-V or not.
    Case("directory_entry_ending_in_a_quoted_separator_makes_no_file", ["dexar", "a.zip"],
         fixtures={"a.zip": archive(member("d/e\x16/", external_attributes=0x10))},
         stdout=archive_line("a.zip") + creating("d/"), status=0, files={"d": Dir()}),
    Case("existing_directory_entry_is_passed_over_silently", ["dexar", "a.zip"],
         fixtures={"a.zip": archive(member("d/", external_attributes=0x10)), "d": Dir()},
         stdout=archive_line("a.zip"), status=0),
    Case("very_quiet_extraction_prints_nothing", ["dexar", "-qq", "a.zip"], fixtures={"a.zip": ABC},
         status=0, files={"a.txt": A, "b.txt": B, "c.txt": C}),

    # ---- the extraction root
    Case("d_directory_is_created_and_holds_the_members", ["dexar", "a.zip", "-d", "out"],
         fixtures={"a.zip": ABC},
         stdout=archive_line("a.zip") + extracted("out/a.txt") + inflated("out/b.txt")
                + extracted("out/c.txt"), status=0, files={"out/a.txt": A, "out/b.txt": B, "out/c.txt": C}),
    # The current drive C: is the current directory's file system: "c:"
    # (and "c:.") is its current directory.  Another drive is not here.
    *[Case("d_current_drive_%s_extracts_into_the_current_directory" % label, ["dexar", "a.zip", "-d", root],
           fixtures={"a.zip": ABC},
           stdout=archive_line("a.zip") + extracted("./a.txt") + inflated("./b.txt")
                  + extracted("./c.txt"), status=0, files={"a.txt": A, "b.txt": B, "c.txt": C})
      for label, root in (("bare", "c:"), ("dot_slash", "C:./"))],
    Case("d_other_drive_cannot_be_created", ["dexar", "a.zip", "-d", "a:"], fixtures={"a.zip": ABC},
         stderr=b"checkdir:  can't create extraction directory: a:\n", status=3),
    # Like mkdir -p: every missing directory of the root is made.
    Case("d_directory_whose_parents_are_missing_is_made_with_them", ["dexar", "a.zip", "-d", "no/such/root"],
         fixtures={"a.zip": ABC},
         stdout=archive_line("a.zip") + extracted("no/such/root/a.txt") + inflated("no/such/root/b.txt") +
         extracted("no/such/root/c.txt"), status=0,
         files={"no": Dir(), "no/such": Dir(), "no/such/root": Dir(), "no/such/root/a.txt": A,
                "no/such/root/b.txt": B, "no/such/root/c.txt": C}),
    Case("d_directory_under_a_file_ends_the_run", ["dexar", "a.zip", "-d", "f/new"],
         fixtures={"a.zip": ABC, "f": OLD}, stderr=b"checkdir:  can't create extraction directory: f/new\n",
         status=3),
    Case("d_directory_that_is_a_file_ends_the_run", ["dexar", "a.zip", "-dout"],
         fixtures={"a.zip": ABC, "out": OLD}, stderr=b"checkdir:  can't create extraction directory: out\n",
         status=3),
    Case("d_directory_longer_than_a_directory_path_ends_the_run", ["dexar", "a.zip", "-d", "r" * 259],
         fixtures={"a.zip": ABC}, stderr=fmt("checkdir error:  path too long: %s\n", "r" * 259), status=4),
    # -f creates nothing, not even the root; the files of the same names in
    # the current directory are not what -d named and stay as they are.
    Case("freshen_into_a_missing_d_directory_replaces_nothing_elsewhere",
         ["dexar", "-fo", "a.zip", "-d", "out"],
         fixtures={"a.zip": ABC, "a.txt": Stamped(OLD, mtime=OLDER_TIME)}, stdout=archive_line("a.zip"),
         status=0),

    # ---- stored names stay inside the extraction root
    Case("stored_names_never_leave_the_extraction_root", ["dexar", "a.zip", "-d", "x/y/z"],
         fixtures={"a.zip": archive(member("/abs.txt", A), member("../../../up.txt", A),
                                    member("a/../../../../b.txt", A), member("..\x16/..\x16/q.txt", A),
                                    member("///", external_attributes=0x10),
                                    member("/", external_attributes=0x10)),
                   "x/y": Dir()},
         stdout=archive_line("a.zip") + extracted("x/y/z/abs.txt") + extracted("x/y/z/up.txt")
                + extracted("x/y/z/a/b.txt") + extracted("x/y/z/.._.._q.txt"), status=0,
         files={"x/y/z/abs.txt": A, "x/y/z/up.txt": A, "x/y/z/a/b.txt": A, "x/y/z/.._.._q.txt": A}),
    Case("absolute_name_without_d_lands_in_the_current_directory", ["dexar", "a.zip"],
         fixtures={"a.zip": archive(member("/sub/abs.txt", A))},
         stdout=archive_line("a.zip") + extracted("sub/abs.txt"), status=0, files={"sub/abs.txt": A}),
    Case("member_whose_directory_part_is_a_file_is_not_extracted", ["dexar", "a.zip"],
         fixtures={"a.zip": archive(member("f.txt/x", A), member("c.txt", C)), "f.txt": OLD},
         stdout=archive_line("a.zip") + extracted("c.txt"), stderr=not_a_directory("f.txt", "f.txt/x"),
         status=2, files={"c.txt": C}),
    Case("directory_that_cannot_be_created_gives_up_on_the_member", ["dexar", "a.zip"],
         fixtures={"a.zip": archive(member("d/x.txt", A), member("c.txt", C)),
                   "d": Link("/nonexistent/target")},
         stdout=archive_line("a.zip") + extracted("c.txt"),
         stderr=b"checkdir error:  can't create d\n                 unable to process d/x.txt.\n", status=2,
         files={"c.txt": C}),
    Case("directory_path_longer_than_258_characters_is_refused", ["dexar", "a.zip", "-d", "out"],
         fixtures={"a.zip": archive(member(DEEP_DIRECTORY + "/f", A), member("c.txt", C))},
         stdout=archive_line("a.zip") + extracted("out/c.txt"),
         stderr=fmt("checkdir error:  path too long: out/%s\n", DEEP_DIRECTORY), status=2,
         files={"out/c.txt": C, "out/" + DEEP_DIRECTORY.split("/")[0]: Dir()}),
    Case("path_longer_than_260_characters_is_cut_with_a_warning", ["dexar", "a.zip", "-d", "out"],
         fixtures={"a.zip": archive(member(LONG_PATH, A))},
         stdout=archive_line("a.zip") + extracted(("out/" + LONG_PATH)[:260]),
         stderr=fmt("checkdir warning:  path too long; truncating\n"
                    "                   %s\n"
                    "                -> %s\n", LONG_PATH, ("out/" + LONG_PATH)[:260]), status=0,
         files={("out/" + LONG_PATH)[:260]: A}),
    Case("name_of_nothing_but_control_characters_cannot_be_converted", ["dexar", "a.zip"],
         fixtures={"a.zip": archive(member(b"\x01\x02", A), member("c.txt", C))},
         stdout=archive_line("a.zip") + extracted("c.txt"),
         stderr=b"mapname:  conversion of ^A^B failed\n", status=2, files={"c.txt": C}),
    Case("member_named_like_an_existing_directory_is_not_written", ["dexar", "-o", "a.zip"],
         fixtures={"a.zip": archive(member("d", A)), "d": Dir()}, stdout=archive_line("a.zip"),
         stderr=b"\nerror:  cannot create d\n", status=50),

    # The local header names a method that is not decoded: the member is
    # extracted by the central directory's method, with the error.
    Case("local_method_disagreeing_with_central_extracts_by_central", ["dexar", "a.zip"],
         fixtures={"a.zip": archive(member("a.txt", A, local={"method": 7}), member("b.txt", B, method=8))},
         stdout=archive_line("a.zip") + extracted("a.txt") + inflated("b.txt"),
         stderr=b"error:  local header of a.txt differs from the central directory (method); central values used\n",
         status=2, files={"a.txt": Stamped(A, mtime=MEMBER_TIME), "b.txt": B}),

    # ---- names
    Case("junk_paths_put_every_member_in_the_root", ["dexar", "-j", "a.zip", "-d", "out"],
         fixtures={"a.zip": archive(member("src/lib/x.c", A), member("src/", external_attributes=0x10))},
         stdout=archive_line("a.zip") + extracted("out/x.c"), status=0, files={"out/x.c": A}),
    *[Case("name_mapping_%s" % label, ["dexar"] + opts + ["a.zip"],
           fixtures={"a.zip": archive(member("a:b x;12", A), member("v;", C), member("w;3a", C),
                                         member("ctl\x07\x7f.txt", C))},
           stdout=archive_line("a.zip") + extracted(first) + extracted(second) + extracted("w;3a")
                  + extracted("ctl.txt"), status=0, files={first: A, second: C, "w;3a": C, "ctl.txt": C})
      for label, opts, first, second in (("colon_and_version", [], "a_b x", "v"),
                                         ("blanks", ["-s"], "a_b_x", "v"),
                                         ("kept_versions", ["-V"], "a_b x;12", "v;"))],
    Case("name_the_file_system_refuses_gets_its_short_form_and_longname", ["dexar", "a.zip"],
         fixtures={"a.zip": archive(member(LONG_COMPONENT, A))},
         stdout=archive_line("a.zip") + extracted("LLLLLLLL"), status=0,
         files={"LLLLLLLL": Stamped(A, mtime=MEMBER_TIME, xattrs={"user..LONGNAME": LONGNAME_VALUE})}),

    # ---- the overwrite decision
    Case("existing_file_is_asked_about_and_kept_on_no", ["dexar", "a.zip", "a.txt"], stdin=b"n\n",
         fixtures={"a.zip": ABC, "a.txt": OLD}, stdout=archive_line("a.zip"), stderr=replace_prompt("a.txt"),
         status=0),
    *[Case("existing_file_is_replaced_on_%s" % label, ["dexar", "a.zip", "a.txt"], stdin=answer,
           fixtures={"a.zip": ABC, "a.txt": OLD}, stdout=archive_line("a.zip") + extracted("a.txt"),
           stderr=replace_prompt("a.txt"), status=0, files={"a.txt": Stamped(A, mtime=MEMBER_TIME)})
      for label, answer in (("yes", b"y\n"), ("upper_case_yes", b"Y\n"))],
    # Only the first character counts, and the rest of a long line is no
    # answer to the next question.
    Case("long_answer_is_read_to_the_end_of_its_line", ["dexar", "a.zip"], stdin=b"no thanks, keep it\ny\n",
         fixtures={"a.zip": ABC, "a.txt": OLD, "b.txt": OLD},
         stdout=archive_line("a.zip") + inflated("b.txt") + extracted("c.txt"),
         stderr=replace_prompt("a.txt") + replace_prompt("b.txt"), status=0, files={"b.txt": B, "c.txt": C}),
    Case("all_replaces_the_rest_without_asking", ["dexar", "a.zip"], stdin=b"A\n",
         fixtures={"a.zip": ABC, "a.txt": OLD, "b.txt": OLD},
         stdout=archive_line("a.zip") + extracted("a.txt") + inflated("b.txt") + extracted("c.txt"),
         stderr=replace_prompt("a.txt"), status=0, files={"a.txt": A, "b.txt": B, "c.txt": C}),
    Case("none_keeps_the_rest_without_asking", ["dexar", "a.zip"], stdin=b"N\n",
         fixtures={"a.zip": ABC, "a.txt": OLD, "b.txt": OLD},
         stdout=archive_line("a.zip") + extracted("c.txt"), stderr=replace_prompt("a.txt"), status=0,
         files={"c.txt": C}),
    # An answer holds for the rest of the run: the archive that comes second
    # replaces its file without a question.
    Case("all_holds_for_the_archives_that_follow", ["dexar", "a*.zip"], stdin=b"A\n",
         fixtures={"a1.zip": archive(member("a.txt", A)), "a2.zip": archive(member("c.txt", C)),
                   "a.txt": OLD, "c.txt": OLD},
         stdout=OneOf(archive_line("a1.zip") + extracted("a.txt") + b"\n" + archive_line("a2.zip") + extracted("c.txt"),
                      archive_line("a2.zip") + extracted("c.txt") + b"\n" + archive_line("a1.zip") + extracted("a.txt")),
         stderr=OneOf(replace_prompt("a.txt") + b"\n2 archives were successfully processed.\n",
                      replace_prompt("c.txt") + b"\n2 archives were successfully processed.\n"),
         status=0, files={"a.txt": A, "c.txt": C}),
    *[Case("rename_%sasks_again_on_an_empty_line_and_may_make_directories" % label,
           ["dexar", "a.zip", "a.txt"], stdin=answer + b"\n\nnew/renamed.txt\n",
           fixtures={"a.zip": ABC, "a.txt": OLD},
           stdout=archive_line("a.zip") + extracted("new/renamed.txt"),
           stderr=replace_prompt("a.txt") + NEW_NAME + NEW_NAME, status=0, files={"new/renamed.txt": A})
      for label, answer in (("", b"r"), ("in_upper_case_", b"R"))],
    Case("renamed_file_that_exists_is_asked_about_again", ["dexar", "a.zip", "a.txt"],
         stdin=b"r\nc.txt\nn\n", fixtures={"a.zip": ABC, "a.txt": OLD, "c.txt": OLD},
         stdout=archive_line("a.zip"), stderr=replace_prompt("a.txt") + NEW_NAME + replace_prompt("c.txt"),
         status=0),
    Case("end_of_input_at_the_question_assumes_none", ["dexar", "a.zip"],
         fixtures={"a.zip": ABC, "a.txt": OLD, "b.txt": OLD},
         stdout=archive_line("a.zip") + extracted("c.txt"), stderr=replace_prompt("a.txt") + ASSUMING_NONE,
         status=1, files={"c.txt": C}),
    # A rename whose name cannot be read is the same end of input, not an
    # endless "new name: ".
    Case("end_of_input_at_new_name_assumes_none", ["dexar", "a.zip"], stdin=b"r\n",
         fixtures={"a.zip": ABC, "a.txt": OLD, "b.txt": OLD},
         stdout=archive_line("a.zip") + extracted("c.txt"),
         stderr=replace_prompt("a.txt") + NEW_NAME + ASSUMING_NONE, status=1, files={"c.txt": C}),
    Case("invalid_response_asks_again", ["dexar", "a.zip", "a.txt"], stdin=b"x\nn\n",
         fixtures={"a.zip": ABC, "a.txt": OLD}, stdout=archive_line("a.zip"),
         stderr=replace_prompt("a.txt") + b"error:  invalid response [x]\n" + replace_prompt("a.txt"),
         status=0),
    Case("never_overwrite_keeps_existing_files_without_asking", ["dexar", "-n", "a.zip"],
         fixtures={"a.zip": ABC, "a.txt": Stamped(OLD, mtime=OLDER_TIME), "b.txt": OLD},
         stdout=archive_line("a.zip") + extracted("c.txt"), status=0, files={"c.txt": C}),
    Case("overwrite_replaces_existing_files_without_asking", ["dexar", "-o", "a.zip"],
         fixtures={"a.zip": ABC, "a.txt": OLD, "b.txt": OLD},
         stdout=archive_line("a.zip") + extracted("a.txt") + inflated("b.txt") + extracted("c.txt"),
         status=0, files={"a.txt": A, "b.txt": B, "c.txt": C}),
    # The same stamp is not older: -u leaves it.
    Case("update_replaces_older_files_creates_missing_ones_and_keeps_the_rest", ["dexar", "-uo", "a.zip"],
         fixtures={"a.zip": ABC, "a.txt": Stamped(OLD, mtime=MEMBER_TIME),
                   "b.txt": Stamped(OLD, mtime=OLDER_TIME)},
         stdout=archive_line("a.zip") + inflated("b.txt") + extracted("c.txt"), status=0,
         files={"a.txt": OLD, "b.txt": B, "c.txt": C}),
    Case("freshen_replaces_only_older_files_and_creates_none", ["dexar", "-fo", "a.zip"],
         fixtures={"a.zip": ABC, "a.txt": Stamped(OLD, mtime=NEWER_TIME),
                   "b.txt": Stamped(OLD, mtime=OLDER_TIME)},
         stdout=archive_line("a.zip") + inflated("b.txt"), status=0, files={"a.txt": OLD, "b.txt": B}),
    # A member dated 2044 or later is newer than a file from 2000, and a
    # file dated 2050 is newer than the members of 1994.
    Case("update_replaces_with_members_dated_from_2044_on_and_keeps_such_files", ["dexar", "-uo", "a.zip"],
         fixtures={"a.zip": archive(member("a.txt", A, mod_date=DATE_2050), member("c.txt", C)),
                   "a.txt": Stamped(OLD, mtime=YEAR_2000_TIME), "c.txt": Stamped(OLD, mtime=YEAR_2050_TIME)},
         stdout=archive_line("a.zip") + extracted("a.txt"), status=0,
         files={"a.txt": Stamped(A, mtime=dos_epoch(DATE_2050, zipwriter.DEFAULT_TIME)),
                "c.txt": Stamped(OLD, mtime=YEAR_2050_TIME)}),
    Case("update_asks_about_an_older_file_without_o", ["dexar", "-u", "a.zip", "a.txt"], stdin=b"y\n",
         fixtures={"a.zip": ABC, "a.txt": Stamped(OLD, mtime=OLDER_TIME)},
         stdout=archive_line("a.zip") + extracted("a.txt"), stderr=replace_prompt("a.txt"), status=0,
         files={"a.txt": A}),
    Case("read_only_existing_file_is_replaced_by_the_member", ["dexar", "-o", "a.zip", "a.txt"],
         fixtures={"a.zip": ABC, "a.txt": Stamped(OLD, read_only=True)},
         stdout=archive_line("a.zip") + extracted("a.txt"), status=0,
         files={"a.txt": Stamped(A, mtime=MEMBER_TIME, read_only=False)}),
    # The new file takes the old one's place among the other files of its
    # directory, with the member's name, content, time and attributes.
    Case("member_over_a_read_only_file_among_others_ends_with_its_own_attributes",
         ["dexar", "-o", "a.zip"],
         fixtures={"a.zip": archive(member("d/a.txt", A, external_attributes=0x21), member("d/b.txt", B, method=8)),
                   "d/a.txt": Stamped(OLD, mtime=OLDER_TIME, read_only=True), "d/other.txt": OLD},
         stdout=archive_line("a.zip") + extracted("d/a.txt") + inflated("d/b.txt"), status=0,
         files={"d/a.txt": Stamped(A, mtime=MEMBER_TIME, read_only=True, mode=0o444 & ~0o022),
                "d/b.txt": Stamped(B, mtime=MEMBER_TIME)}, umask=0o022),
    # A symbolic link of the member's name is replaced, not written through.
    Case("symbolic_link_of_the_members_name_is_replaced_not_written_through", ["dexar", "-o", "a.zip", "a.txt"],
         fixtures={"a.zip": ABC, "a.txt": Link("/dev/full")},
         stdout=archive_line("a.zip") + extracted("a.txt"), status=0,
         files={"a.txt": Stamped(A, mtime=MEMBER_TIME, regular=True)}),

    # ---- members that were symbolic links
    Case("link_members_whose_targets_stay_inside_the_root_become_links", ["dexar", "a.zip"],
         fixtures={"a.zip": archive(member("dir/f.txt", A),
                                    *[link_member(n, t, method=8 if n == "dir/l2" else 0) for n, t in LINKS_INSIDE])},
         stdout=archive_line("a.zip") + extracted("dir/f.txt") +
         b"".join((inflated if n == "dir/l2" else extracted)(n) for n, _ in LINKS_INSIDE), status=0,
         files={"dir/f.txt": A, **{n: LinkTo(t, mtime=MEMBER_TIME) for n, t in LINKS_INSIDE}}),
    Case("link_members_that_would_lead_outside_the_root_are_files_holding_their_targets", ["dexar", "a.zip", "-d",
                                                                                          "out"],
         fixtures={"a.zip": archive(*[link_member(n, t) for n, t, _ in LINKS_REFUSED])},
         stdout=archive_line("a.zip") + b"".join(extracted("out/" + n) for n, _, _ in LINKS_REFUSED),
         stderr=b"".join(written_as_file("out/" + n, why) for n, _, why in LINKS_REFUSED), status=1,
         files={"out/" + n: Stamped(t, regular=True) for n, t, _ in LINKS_REFUSED}),
    # A target is judged from where the link lands: -j puts it in the root.
    Case("junk_paths_judge_a_links_target_from_the_root", ["dexar", "-j", "a.zip"],
         fixtures={"a.zip": archive(link_member("d/l", "../x"))}, stdout=archive_line("a.zip") + extracted("l"),
         stderr=written_as_file("l", LEADS_OUTSIDE), status=1, files={"l": Stamped(b"../x", regular=True)}),
    # No link exists before the pass's last file: a later member under a
    # link's name is written in a real directory, never through the link,
    # and the link cannot then be made there.
    Case("later_member_under_a_links_name_is_not_written_through_it", ["dexar", "a.zip"],
         fixtures={"a.zip": archive(link_member("sub", "elsewhere"), member("sub/x.txt", A)), "elsewhere": Dir()},
         stdout=archive_line("a.zip") + extracted("sub") + extracted("sub/x.txt"),
         stderr=b"\nerror:  cannot create sub\n", status=50, files={"sub/x.txt": A}),
    Case("link_member_with_a_bad_crc_stays_the_file_holding_its_data", ["dexar", "a.zip"],
         fixtures={"a.zip": archive(link_member("l", "a.txt", crc=0x12345678))},
         stdout=archive_line("a.zip") + extracted("l", b""),
         stderr=fmt(" bad CRC %08x  (should be %08x)\n", zlib.crc32(b"a.txt"), 0x12345678), status=2,
         files={"l": Stamped(b"a.txt", regular=True)}),
    Case("overwrite_replaces_links_and_files_with_link_members_never_following_them", ["dexar", "-o", "a.zip"],
         fixtures={"a.zip": OVER_LINKS_ZIP, **OVER_LINKS},
         stdout=archive_line("a.zip") + b"".join(extracted(n) for n in ("a.txt", "l", "dangling", "f")), status=0,
         files={"a.txt": A, "l": LinkTo("a.txt"), "dangling": LinkTo("a.txt"), "f": LinkTo("a.txt")}),
    Case("never_overwrite_keeps_links_and_files_in_place_of_link_members", ["dexar", "-n", "a.zip"],
         fixtures={"a.zip": OVER_LINKS_ZIP, **OVER_LINKS}, stdout=archive_line("a.zip") + extracted("a.txt"),
         status=0, files={"a.txt": A, "l": LinkTo("victim.txt"), "dangling": LinkTo("/nonexistent/target")}),
    Case("link_member_over_a_link_is_asked_about_like_a_file", ["dexar", "a.zip", "l", "dangling"],
         stdin=b"y\nn\n", fixtures={"a.zip": OVER_LINKS_ZIP, **OVER_LINKS},
         stdout=archive_line("a.zip") + extracted("l"), stderr=replace_prompt("l") + replace_prompt("dangling"),
         status=0, files={"l": LinkTo("a.txt"), "dangling": LinkTo("/nonexistent/target")}),
    # -f and -u go by the age of what an existing link leads to, as for a
    # file: -f replaces an older one and makes no new link, -u keeps a
    # newer one and makes the new link.
    Case("freshen_replaces_a_link_to_an_older_file_and_makes_no_new_one", ["dexar", "-fo", "a.zip"],
         fixtures={"a.zip": archive(link_member("l", "a.txt"), link_member("m", "a.txt")), "l": Link("victim.txt"),
                   "victim.txt": Stamped(OLD, mtime=OLDER_TIME)},
         stdout=archive_line("a.zip") + extracted("l"), status=0, files={"l": LinkTo("a.txt")}),
    Case("update_keeps_a_link_to_a_newer_file_and_makes_the_new_one", ["dexar", "-uo", "a.zip"],
         fixtures={"a.zip": archive(link_member("l", "a.txt"), link_member("m", "a.txt")), "l": Link("victim.txt"),
                   "victim.txt": Stamped(OLD, mtime=NEWER_TIME)},
         stdout=archive_line("a.zip") + extracted("m"), status=0,
         files={"l": LinkTo("victim.txt"), "m": LinkTo("a.txt")}),
    # An AES member of the second kind has no CRC: its authentication code
    # tells that its text is whole.
    Case("aes_link_member_becomes_a_link_once_its_code_matches", ["dexar", "--password-file=pw", "a.zip"],
         fixtures={"a.zip": archive(zipaes.aes_member("l", b"a.txt", "secret", host_made_by=zipwriter.HOST_UNIX,
                                                      external_attributes=(S_IFLNK | 0o777) << 16)),
                   "pw": b"secret\n"},
         stdout=archive_line("a.zip") + extracted("l"), status=0, files={"l": LinkTo("a.txt")}),
    # Tested and printed, a link's member is its text.
    Case("link_members_are_tested_as_their_text", ["dexar", "-t", "a.zip"],
         fixtures={"a.zip": archive(link_member("l", "/etc/passwd"), link_member("m", "a.txt", method=8))},
         stdout=archive_line("a.zip") + tested_ok("l") + tested_ok("m") + all_ok("a.zip"), status=0),
    Case("link_members_are_printed_as_their_text", ["dexar", "-p", "a.zip"],
         fixtures={"a.zip": archive(link_member("l", "/etc/passwd"), link_member("m", "a.txt", method=8))},
         stdout=b"/etc/passwda.txt", status=0),

    # ---- permission bits of members made on Unix, within the umask
    *[Case("unix_permission_bits_are_restored_within_umask_%03o" % umask, ["dexar", "a.zip"],
           fixtures={"a.zip": PERMISSIONS},
           stdout=archive_line("a.zip") + b"".join(extracted(n) for n in
                                                   ("p600", "p750", "p644", "set_ids", "link", "no_mode", "read_only")),
           status=0, files=permissions_files(umask), umask=umask)
      for umask in (0o022, 0o077)],

    # ---- directories end with their entries' times and bits
    Case("nested_directories_end_with_their_entries_times_and_bits", ["dexar", "a.zip"], fixtures={"a.zip": NESTED},
         stdout=archive_line("a.zip") + creating("top/") + creating("top/mid/") + extracted("top/mid/f.txt")
                + extracted("top/g.txt") + creating("plain/") + extracted("plain/x.txt"), status=0,
         files={"top": StampedDir(dos_epoch(*TOP_TIME), 0o750), "top/mid": StampedDir(dos_epoch(*MID_TIME), 0o700),
                "top/mid/f.txt": Stamped(A, mtime=MEMBER_TIME), "top/g.txt": C,
                "plain": StampedDir(dos_epoch(*PLAIN_TIME), 0o755), "plain/x.txt": A}, umask=0o022),
    Case("more_directory_entries_than_are_kept_at_once_all_end_with_their_times", ["dexar", "a.zip", "-d", "out"],
         fixtures={"a.zip": MANY},
         stdout=archive_line("a.zip") + b"".join(creating("out/d%03d/" % i) + extracted("out/d%03d/f" % i)
                                                 for i in range(MANY_DIRECTORIES)), status=0,
         files={**{"out/d%03d" % i: StampedDir(dos_epoch(*when(2000 + i % 20, 1 + i % 12, 1 + i % 28, i % 24)))
                   for i in range(MANY_DIRECTORIES)},
                **{"out/d%03d/f" % i: C for i in range(MANY_DIRECTORIES)}}),

    # ---- a write that fails
    # A file-size limit makes the writes of a large member fail part-way.
    # The member's file never takes its name: the file of that name stays
    # byte for byte as it was (the runner compares every fixture), and no
    # temporary file is left (nor any other file the case does not list).
    # Only a lower-case "y" goes on, with the next member.
    *[Case("write_failure_over_an_existing_file_asks_and_stops_on_%s" % label, ["dexar", "-o", "big.zip"],
           stdin=answer, fixtures={"big.zip": BIG_FIRST, "a.txt": Stamped(OLD, mtime=OLDER_TIME, read_only=True)},
           stdout=archive_line("big.zip") + inflated("a.txt", b""),
           stderr=fmt("\n%s:  write error (disk full?).  Continue? (y/n/^C) ", "a.txt"), status=50,
           file_size_limit=WRITE_LIMIT)
      for label, answer in (("no", b"n\n"), ("upper_case_yes", b"Yes\n"), ("end_of_input", None))],
    Case("write_failure_over_an_existing_file_goes_on_after_yes", ["dexar", "-o", "big.zip"], stdin=b"y\n",
         fixtures={"big.zip": BIG_FIRST, "a.txt": Stamped(OLD, mtime=OLDER_TIME, read_only=True)},
         stdout=archive_line("big.zip") + inflated("a.txt", b"") + extracted("c.txt"),
         stderr=fmt("\n%s:  write error (disk full?).  Continue? (y/n/^C) ", "a.txt"), status=1,
         files={"c.txt": C}, file_size_limit=WRITE_LIMIT),
    # A stored member's copy stops at the failed write, so its CRC cannot
    # match: the answer "y" goes on with that error.
    Case("write_failure_of_a_new_stored_file_leaves_nothing_after_yes", ["dexar", "big.zip"], stdin=b"y\n",
         fixtures={"big.zip": archive(member("s.bin", BIG), member("c.txt", C))},
         stdout=archive_line("big.zip") + extracted("s.bin", b"") + extracted("c.txt"),
         stderr=fmt("\n%s:  write error (disk full?).  Continue? (y/n/^C) ", "s.bin")
                + fmt(" bad CRC %08lx  (should be %08lx)\n", zipwriter.crc32(BIG[:BIG_STORED_COPIED]),
                      zipwriter.crc32(BIG)),
         status=2, files={"c.txt": C}, file_size_limit=WRITE_LIMIT),

    # ---- volume labels (never set here: that would label a real disk)
    Case("volume_label_is_skipped_without_dollar", ["dexar", "a.zip"], fixtures={"a.zip": LABEL},
         stdout=archive_line("a.zip"), stderr=fmt("   skipping: %-22s  %svolume label\n", "DISK1234567", ""),
         status=0),

    # ---- OS/2 extended attributes
    Case("extended_attributes_are_restored_and_reported", ["dexar", "a.zip"],
         fixtures={"a.zip": archive(with_eas("a.txt", A, zipwriter.os2_ea_block(COLOR_LIST)),
                                    with_eas("b.txt", B, zipwriter.os2_ea_block(COLOR_LIST, method=8),
                                             method=8))},
         stdout=archive_line("a.zip") + extracted("a.txt", ea_text(ea1_size(COLOR)) + b"\n")
                + inflated("b.txt", ea_text(ea1_size(COLOR)) + b"\n"), status=0,
         files={"a.txt": Stamped(A, mtime=MEMBER_TIME, xattrs={"user.COLOR": COLOR_VALUE}),
                "b.txt": Stamped(B, xattrs={"user.COLOR": COLOR_VALUE})}),
    # The entries are walked by their next-entry offsets; a list total of 0
    # loses none of them.
    Case("extended_attributes_of_a_list_whose_total_length_is_zero_are_restored", ["dexar", "a.zip"],
         fixtures={"a.zip": archive(with_eas("a.txt", A, zipwriter.os2_ea_block(
                      b"\0\0\0\0" + ea2_list(COLOR + SIZE)[4:])))},
         stdout=archive_line("a.zip") + extracted("a.txt", ea_text(ea1_size(COLOR + SIZE)) + b"\n"),
         status=0, files={"a.txt": Stamped(A, xattrs={"user.COLOR": COLOR_VALUE, "user.SIZE": SIZE_VALUE})}),
    Case("extended_attribute_size_is_shown_with_q_but_not_with_qq", ["dexar", "-q", "a.zip"],
         fixtures={"a.zip": archive(with_eas("a.txt", A, zipwriter.os2_ea_block(COLOR_LIST)))},
         stdout=ea_text(ea1_size(COLOR)), status=0, files={"a.txt": A}),
    Case("bad_extra_field_crc_leaves_the_file_without_attributes", ["dexar", "a.zip"],
         fixtures={"a.zip": archive(with_eas("a.txt", A,
                                             zipwriter.os2_ea_block(COLOR_LIST, crc=0x12345678)))},
         stdout=archive_line("a.zip") + extracted("a.txt"),
         stderr=fmt("error [%s]:  bad extra field CRC %08lx (should be %08lx)\n", "a.zip",
                    zipwriter.crc32(COLOR_LIST), 0x12345678), status=0,
         files={"a.txt": Stamped(A, mtime=MEMBER_TIME)}),
    Case("invalid_deflated_extra_field_is_reported_and_skipped", ["dexar", "a.zip"],
         fixtures={"a.zip": archive(with_eas("a.txt", A, zipwriter.os2_ea_block(COLOR_LIST, method=8,
                                                                                payload=b"\xff\xff\xff")))},
         stdout=archive_line("a.zip") + extracted("a.txt"),
         stderr=b"\n  error:  invalid compressed data to inflate\n", status=0,
         files={"a.txt": Stamped(A, mtime=MEMBER_TIME, xattrs={"user.COLOR": None})}),
    # A list larger than its block says does not fit and is dropped
    # without a word.
    *[Case("extra_field_list_larger_than_declared_is_dropped_%s" % label, ["dexar", "a.zip"],
           fixtures={"a.zip": archive(with_eas("a.txt", A, zipwriter.os2_ea_block(COLOR_LIST, method=method,
                                                                                  uncompressed_size=10)))},
           stdout=archive_line("a.zip") + extracted("a.txt"), status=0,
           files={"a.txt": Stamped(A, mtime=MEMBER_TIME, xattrs={"user.COLOR": None})})
      for label, method in (("stored", 0), ("deflated", 8))],
    # One pipe for both streams (2>&1 | cat): every line where it was
    # written, the skips and the bad CRC among the action lines.
    Case("combined_log_shows_lines_in_the_order_written", ["dexar", "a.zip", "-d", "out"],
         fixtures={"a.zip": archive(Member("a.txt", A), Member("u.bin", b"u" * 20, method=97, raw=b"\0" * 10),
                                    Member("c.txt", B, crc=0x12345678), Member("d.txt", B, method=8))},
         stdout=archive_line("a.zip") + fmt("   skipping: %-22s  compression method 97\n", "u.bin") +
         extracted("out/a.txt") + action_line("extract", "out/c.txt") +
         fmt(" bad CRC %08x  (should be %08x)\n", zlib.crc32(B), 0x12345678) + action_line("inflat", "out/d.txt") +
         b"\n", status=2, merged=True,
         files={"out": Dir(), "out/a.txt": A, "out/c.txt": B, "out/d.txt": B}),
    Case("unsupported_extra_field_method_is_skipped", ["dexar", "a.zip"],
         fixtures={"a.zip": archive(with_eas("a.txt", A, zipwriter.os2_ea_block(COLOR_LIST, method=1,
                                                                                payload=COLOR_LIST)))},
         stdout=archive_line("a.zip") + extracted("a.txt"),
         stderr=b"warning:  unsupported extra field compression type--skipping\n", status=0,
         files={"a.txt": A}),
]

# With a single -$ only a removable medium is labelled; where the work
# directory is on one, the case would label it and is left out.
if not medium_is_removable(tempfile.gettempdir()):
    CASES.append(
        Case("volume_label_on_a_fixed_disk_needs_two_dollars", ["dexar", "-$", "a.zip"],
             fixtures={"a.zip": LABEL}, stdout=archive_line("a.zip"),
             stderr=fmt("   skipping: %-22s  %svolume label\n", "DISK1234567", "hard disk "), status=0))
