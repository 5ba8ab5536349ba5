"""cases_national -- national names: members of every host and flag, made
on the platforms that store names in an OEM code page and on the others,
extracted and listed in locales of every kind; matching with "?", "*",
sets and -C in the code page; prompts and comments; the Unicode path field;
and the control characters of stored names wherever they reach the console.

The locales: C, which every other table runs in and where every byte stays
as it is stored; C.UTF-8, which every machine has (code page 437); and
locales made for the run with localedef (GeneratedLocale, see run_cli):
fr_FR.UTF-8 (850), ru_RU.UTF-8 (866), and fr_FR.ISO-8859-1, a locale whose
character set is not UTF-8.  Where localedef cannot make them, their rows
are skipped with the reason.

The names a row expects are written with Python's codecs (cp437, cp850,
cp866): the program's tables come from the same codecs, its conversion
does not.  Names are padded to their columns by the columns a terminal
shows them in: two for a wide character, none for a combining mark.
"""

import os
import struct
import unicodedata

import zipwriter
from run_cli import Case, Dir, GeneratedLocale, archive_line, fmt, not_matched
from cases_listing import SHORT_HEADER, SHORT_HEADER_LOWERCASE, short_line, short_totals
from cases_lorvane import containing
from zipwriter import Archive, Member, extra_block

HOST_FAT, HOST_UNIX, HOST_HPFS, HOST_NTFS, HOST_VFAT, HOST_OS_X = 0, 3, 6, 11, 14, 19
FLAG_UTF8 = 0x0800
UNICODE_PATH = 0x7075


class Locale:
    """A locale of the rows.  A locale made for the run sets only LC_CTYPE,
    the category of the character set, so that its dates are C's."""

    def __init__(self, key, value, code_page):
        self.key = key                  # as the case names put it
        made = isinstance(value, GeneratedLocale)
        self.env = {"LC_ALL": None, "LC_CTYPE": value} if made else {"LC_ALL": value}
        self.code_page = code_page      # None: not UTF-8, every byte as stored

    @property
    def utf8(self):
        return self.code_page is not None


C = Locale("c", "C", None)
C_UTF8 = Locale("c_utf8", "C.UTF-8", 437)
FR_UTF8 = Locale("fr_utf8", GeneratedLocale("fr_FR", "UTF-8"), 850)
RU_UTF8 = Locale("ru_utf8", GeneratedLocale("ru_RU", "UTF-8"), 866)
FR_LATIN1 = Locale("fr_latin1", GeneratedLocale("fr_FR", "ISO-8859-1"), None)
LOCALES = [C, C_UTF8, FR_UTF8, RU_UTF8, FR_LATIN1]


def columns(shown: bytes, locale: Locale) -> int:
    """The columns a terminal shows a console form in: in a UTF-8 locale a
    wide character (East Asian width W or F) takes two, a combining mark
    none (Python's unicodedata tells)."""
    if not locale.utf8:
        return len(shown)
    text = shown.decode("utf-8")
    return sum(0 if unicodedata.combining(c) else 2 if unicodedata.east_asian_width(c) in "WF" else 1
               for c in text)


def padded(shown: bytes, width: int, locale: Locale) -> bytes:
    return shown + b" " * max(0, width - columns(shown, locale))


def action(word, shown, locale, tag=b"", end=b"") -> bytes:
    """The action line ("%8sing: %-22s  %s%s"), padded by characters."""
    return fmt("%8sing: ", word) + padded(shown, 22, locale) + b"  " + tag + end


def extracted(shown, locale) -> bytes:
    return action("extract", shown, locale) + b"\n"


def tested(shown, locale) -> bytes:
    return action("test", shown, locale) + b" OK\n"


def unicode_path(name: bytes, stored: bytes, version=1, crc=None) -> bytes:
    """A Unicode path block (ID 0x7075) made for the stored name."""
    check = zipwriter.crc32(stored) if crc is None else crc
    return extra_block(UNICODE_PATH, struct.pack("<BI", version, check) + name)


def in_locale(stored: bytes, locale: Locale) -> bytes:
    """A name of the code page as the locale's file system and console get it."""
    return stored.decode("cp%d" % locale.code_page).encode("utf-8") if locale.utf8 else stored


def path(name: bytes) -> str:
    """A file name as the file check names what it finds."""
    return os.fsdecode(name)


# ---------------------------------------------------- the members table
#
# "søren.txt": 0x9B is "ø" in 850, "¢" in 437 and "Ы" in 866; "Привет.txt"
# in 866.  Each member says how its name stands in a UTF-8 locale: in the
# code page, as stored, or as its Unicode path.

SOREN_OEM = b"s\x9bren.txt"
SOREN = "søren.txt".encode()
PRIVET_OEM = b"\x8f\xe0\xa8\xa2\xa5\xe2.txt"
PRIVET = "Привет.txt".encode()
DATA = b"national\n"


class Named:
    def __init__(self, label, stored, host, flags=0, extra=b"", stands=None, shown_utf8=None, local_extra=None):
        self.label = label
        self.member = Member(stored, DATA, host_made_by=host, flags=flags, extra=extra, local_extra=local_extra)
        self.stored = stored
        self.stands = stands          # None: in the code page; bytes: the name that stands in UTF-8
        self.shown_utf8 = shown_utf8  # its console form in a UTF-8 locale, when it differs

    def file_name(self, locale):
        if not locale.utf8:
            return self.stored
        return in_locale(self.stored, locale) if self.stands is None else self.stands

    def shown(self, locale):
        if locale.utf8 and self.shown_utf8 is not None:
            return self.shown_utf8
        return self.file_name(locale)


NAMED = [
    Named("fat", SOREN_OEM, HOST_FAT),
    Named("hpfs", SOREN_OEM, HOST_HPFS),
    Named("ntfs", SOREN_OEM, HOST_NTFS),
    Named("vfat", SOREN_OEM, HOST_VFAT),
    Named("fat_cyrillic", PRIVET_OEM, HOST_FAT),
    Named("fat_flagged_utf8", SOREN, HOST_FAT, flags=FLAG_UTF8, stands=SOREN),
    Named("unix", SOREN, HOST_UNIX, stands=SOREN),
    Named("os_x", PRIVET, HOST_OS_X, stands=PRIVET),
    # A Unix name that is no UTF-8 is created as stored, and shown safely.
    Named("unix_code_page_bytes", SOREN_OEM, HOST_UNIX, stands=SOREN_OEM, shown_utf8=b"sM-^[ren.txt"),
    # The Unicode path stands for the member when it was made for its name.
    Named("unicode_path", SOREN_OEM, HOST_FAT, extra=unicode_path(PRIVET, SOREN_OEM), stands=PRIVET),
    Named("unicode_path_of_another_name", SOREN_OEM, HOST_NTFS, extra=unicode_path(PRIVET, b"other.txt")),
    # The central entry's Unicode path stands for the local header's name
    # of the same CRC, when the local extra field has none.
    Named("unicode_path_of_the_central_entry_only", SOREN_OEM, HOST_FAT, extra=unicode_path(PRIVET, SOREN_OEM),
          local_extra=b"", stands=PRIVET),
    Named("unicode_path_of_version_2", SOREN_OEM, HOST_FAT, extra=unicode_path(PRIVET, SOREN_OEM, version=2)),
    Named("unicode_path_not_utf8", SOREN_OEM, HOST_FAT, extra=unicode_path(SOREN_OEM, SOREN_OEM)),
]


def named(label) -> Member:
    return next(n.member for n in NAMED if n.label == label)


def member_rows():
    rows = []
    for n in NAMED:
        for locale in LOCALES:
            fixture = {"a.zip": Archive([n.member])}
            rows.append(Case("national_%s_member_extracted_in_%s" % (n.label, locale.key), ["dexar", "a.zip"],
                             env=locale.env, fixtures=fixture,
                             stdout=archive_line("a.zip") + extracted(n.shown(locale), locale),
                             status=0, files={path(n.file_name(locale)): DATA}))
            rows.append(Case("national_%s_member_listed_in_%s" % (n.label, locale.key), ["dexar", "-l", "a.zip"],
                             env=locale.env, fixtures=fixture,
                             stdout=archive_line("a.zip") + SHORT_HEADER + short_line(n.member, name=n.shown(locale))
                             + short_totals([n.member]), status=0))
    return rows


# ---------------------------------------------------- matching

BJORN = "bjørn.txt".encode()
MATCHED = Archive([Member(SOREN_OEM, DATA), Member(BJORN, DATA, flags=FLAG_UTF8)])
CAFE_UPPER_OEM = b"CAF\x90.TXT"          # "CAFÉ.TXT" in 437 and 850
PRIVET_UPPER_OEM = b"\x8f\x90\x88\x82\x85\x92.TXT"   # "ПРИВЕТ.TXT" in 866


def listed(names, members, header=SHORT_HEADER, marker=" "):
    """The short listing of members shown under names."""
    return (archive_line("a.zip") + header
            + b"".join(short_line(m, name=n, marker=marker) for m, n in zip(members, names))
            + short_totals(members))


def none_listed(header=SHORT_HEADER):
    return archive_line("a.zip") + header + short_totals([])


SOREN_850 = in_locale(SOREN_OEM, FR_UTF8)
MATCHING = [
    # "?" is one national character of a name in the code page, and one
    # byte of a name in UTF-8 ("ø" takes two).
    Case("national_question_mark_is_one_character_of_the_code_page", ["dexar", "-l", "a.zip", "s?ren.txt",
                                                                      "bj?rn.txt"],
         env=FR_UTF8.env, fixtures={"a.zip": MATCHED}, stdout=listed([SOREN_850], MATCHED.members[:1]), status=0),
    Case("national_question_marks_take_the_bytes_of_utf8", ["dexar", "-l", "a.zip", "bj??rn.txt"],
         env=FR_UTF8.env, fixtures={"a.zip": MATCHED}, stdout=listed([BJORN], MATCHED.members[1:]), status=0),
    Case("national_typed_letters_match_in_the_code_page", ["dexar", "-l", "a.zip", "sø*"],
         env=FR_UTF8.env, fixtures={"a.zip": MATCHED}, stdout=listed([SOREN_850], MATCHED.members[:1]), status=0),
    Case("national_sets_hold_national_letters", ["dexar", "-l", "a.zip", "*[öø]r*"],
         env=FR_UTF8.env, fixtures={"a.zip": MATCHED}, stdout=listed([SOREN_850, BJORN], MATCHED.members),
         status=0),
    # 437 has no "ø": the pattern matches no name of the code page.
    Case("national_letter_the_code_page_lacks_matches_none_of_its_names", ["dexar", "-l", "a.zip", "sø*"],
         env=C_UTF8.env, fixtures={"a.zip": MATCHED}, stdout=none_listed(), status=11),
    Case("national_exclusions_match_in_the_code_page_too", ["dexar", "-l", "a.zip", "-x", "sø*"],
         env=FR_UTF8.env, fixtures={"a.zip": MATCHED}, stdout=listed([BJORN], MATCHED.members[1:]), status=0),
    # A pattern that is no UTF-8 is taken in bytes of the code page.
    Case("national_pattern_in_code_page_bytes_matches_as_typed", ["dexar", "-l", "a.zip", os.fsdecode(b"s\x9b*")],
         env=FR_UTF8.env, fixtures={"a.zip": MATCHED}, stdout=listed([SOREN_850], MATCHED.members[:1]), status=0),
    # In C every name is matched as stored: "?" is a byte, the UTF-8 "ø"
    # of the pattern is no byte of the stored name.
    Case("national_c_locale_matches_stored_bytes", ["dexar", "-l", "a.zip", "s?ren.txt", "s\xf8*"],
         env=C.env, fixtures={"a.zip": MATCHED}, stdout=listed([SOREN_OEM], MATCHED.members[:1]), status=0),
    Case("national_c_locale_takes_no_utf8_letter_for_a_code_page_byte", ["dexar", "-l", "a.zip", "sø*"],
         env=C.env, fixtures={"a.zip": MATCHED}, stdout=none_listed(), status=11),
    # -C folds national letters with the code page's case tables.
    Case("national_C_folds_the_letters_of_the_code_page", ["dexar", "-lC", "a.zip", "café.txt"],
         env=C_UTF8.env, fixtures={"a.zip": Archive([Member(CAFE_UPPER_OEM, DATA)])},
         stdout=listed(["CAFÉ.TXT".encode()], [Member(CAFE_UPPER_OEM, DATA)]), status=0),
    Case("national_without_C_case_counts", ["dexar", "-l", "a.zip", "café.txt"],
         env=C_UTF8.env, fixtures={"a.zip": Archive([Member(CAFE_UPPER_OEM, DATA)])}, stdout=none_listed(),
         status=11),
    Case("national_C_folds_cyrillic_in_866", ["dexar", "-lC", "a.zip", "привет.txt"],
         env=RU_UTF8.env, fixtures={"a.zip": Archive([Member(PRIVET_UPPER_OEM, DATA)])},
         stdout=listed(["ПРИВЕТ.TXT".encode()], [Member(PRIVET_UPPER_OEM, DATA)]), status=0),
    # In UTF-8 only "A" to "Z" fold: the tables know no UTF-8.
    Case("national_C_folds_ascii_of_utf8_names", ["dexar", "-lC", "a.zip", "CAFÉ.txt", "café.TXT"],
         env=C_UTF8.env, fixtures={"a.zip": Archive([Member("CAFÉ.TXT".encode(), DATA, flags=FLAG_UTF8)])},
         stdout=listed(["CAFÉ.TXT".encode()], [Member("CAFÉ.TXT".encode(), DATA, flags=FLAG_UTF8)]), status=0),
    # -L lowers national letters of the code page, in C only "A" to "Z".
    Case("national_L_lowers_letters_of_the_code_page", ["dexar", "-lL", "a.zip"],
         env=C_UTF8.env, fixtures={"a.zip": Archive([Member(CAFE_UPPER_OEM, DATA)])},
         stdout=listed(["café.txt".encode()], [Member(CAFE_UPPER_OEM, DATA)], SHORT_HEADER_LOWERCASE, "^"),
         status=0),
    Case("national_L_lowers_ascii_in_c", ["dexar", "-lL", "a.zip"],
         env=C.env, fixtures={"a.zip": Archive([Member(CAFE_UPPER_OEM, DATA)])},
         stdout=listed([b"caf\x90.txt"], [Member(CAFE_UPPER_OEM, DATA)], SHORT_HEADER_LOWERCASE, "^"), status=0),
    # The Unicode path is the name matched.
    Case("national_unicode_path_is_matched", ["dexar", "-l", "a.zip", "Прив*.txt"],
         env=C_UTF8.env, fixtures={"a.zip": Archive([named("unicode_path")])},
         stdout=listed([PRIVET], [named("unicode_path")]), status=0),
    # The pass reports a pattern that matched nothing, as typed.
    Case("national_unmatched_pattern_is_reported_as_typed", ["dexar", "-t", "a.zip", "sø*", "ж*"],
         env=FR_UTF8.env, fixtures={"a.zip": MATCHED},
         stdout=archive_line("a.zip") + tested(SOREN_850, FR_UTF8)
         + fmt("No errors detected in %s for the %d file%s tested.\n", "a.zip", 1, ""),
         stderr=not_matched("ж*".encode()), status=0),
]


# ---------------------------------------------------- prompts, directories, comments

SOREN_FIXTURE = {"a.zip": Archive([Member(SOREN_OEM, DATA)])}
EXISTING = {**SOREN_FIXTURE, path(SOREN_850): b"old\n"}
REPLACE = "replace %s? [y]es, [n]o, [A]ll, [N]one, [r]ename: "

PROMPTS_AND_TEXTS = [
    Case("national_replace_prompt_shows_the_converted_name", ["dexar", "a.zip"], env=FR_UTF8.env,
         fixtures=EXISTING, stdin=b"n\n", stdout=archive_line("a.zip"), stderr=fmt(REPLACE, SOREN_850), status=0),
    Case("national_renamed_member_takes_the_typed_name", ["dexar", "a.zip"], env=FR_UTF8.env,
         fixtures=EXISTING, stdin=b"r\n" + BJORN + b"\n",
         stdout=archive_line("a.zip") + extracted(BJORN, FR_UTF8),
         stderr=fmt(REPLACE, SOREN_850) + b"new name: ", status=0, files={path(BJORN): DATA}),
    Case("national_directory_entry_is_created_converted", ["dexar", "a.zip"], env=C_UTF8.env,
         fixtures={"a.zip": Archive([Member(b"r\x82sum\x82/", b""), Member(b"r\x82sum\x82/caf\x82", DATA)])},
         stdout=archive_line("a.zip") + b"   creating: " + padded("résumé/".encode(), 22, C_UTF8) + b"\n"
         + extracted("résumé/café".encode(), C_UTF8),
         status=0, files={path("résumé".encode()): Dir(), path("résumé/café".encode()): DATA}),
    Case("national_file_comment_is_converted", ["dexar", "-l", "a.zip"], env=C_UTF8.env,
         fixtures={"a.zip": Archive([Member(b"a.txt", DATA, comment=b"r\x82sum\x82\x1b[2J")])},
         stdout=archive_line("a.zip") + SHORT_HEADER + short_line(Member(b"a.txt", DATA))
         + "résumé^[[2J\n".encode() + short_totals([Member(b"a.txt", DATA)]), status=0),
    # A comment leaves in slices of about a kilobyte: no character is cut.
    Case("national_long_utf8_comment_keeps_every_character", ["dexar", "-l", "a.zip"], env=C_UTF8.env,
         fixtures={"a.zip": Archive([Member(b"a.txt", DATA, flags=FLAG_UTF8, comment=b"x" + "é€𝄞".encode() * 700)])},
         stdout=archive_line("a.zip") + SHORT_HEADER + short_line(Member(b"a.txt", DATA))
         + b"x" + "é€𝄞".encode() * 700 + b"\n" + short_totals([Member(b"a.txt", DATA)]), status=0),
    Case("national_long_code_page_comment_is_converted_whole", ["dexar", "-l", "a.zip"], env=C_UTF8.env,
         fixtures={"a.zip": Archive([Member(b"a.txt", DATA, comment=b"\x82\xc9" * 2000)])},
         stdout=archive_line("a.zip") + SHORT_HEADER + short_line(Member(b"a.txt", DATA))
         + "é╔".encode() * 2000 + b"\n" + short_totals([Member(b"a.txt", DATA)]), status=0),
    Case("national_archive_comment_in_the_code_page_is_converted", ["dexar", "-z", "a.zip"], env=C_UTF8.env,
         fixtures={"a.zip": Archive([Member(b"a.txt", DATA)], comment=b"R\x82sum\x82\r\nline 2")},
         stdout=archive_line("a.zip") + "Résumé\nline 2\n".encode(), status=0),
    Case("national_archive_comment_in_utf8_is_taken_as_it_is", ["dexar", "-z", "a.zip"], env=C_UTF8.env,
         fixtures={"a.zip": Archive([Member(b"a.txt", DATA)], comment="Résumé".encode() + b"\xc2\x9b2J")},
         stdout=archive_line("a.zip") + "Résumé".encode() + b"M-^[2J\n", status=0),
    Case("national_archive_comment_stays_as_stored_in_c", ["dexar", "-z", "a.zip"], env=C.env,
         fixtures={"a.zip": Archive([Member(b"a.txt", DATA)], comment=b"R\x82sum\x82\x1b[2J\xc2\x9b")},
         stdout=archive_line("a.zip") + b"R\x82sum\x82^[[2J\xc2\x9b\n", status=0),
]


# ---------------------------------------------------- Lorvane

UNICODE_MEMBER = named("unicode_path")
UNICODE_CRC = zipwriter.crc32(SOREN_OEM)


def lorvane_block(crc_line: bytes, name: bytes) -> bytes:
    return (fmt("  The central-directory extra field has ID 0x7075 (Unicode path) and has %u\n", 5 + len(name))
            + b"  data bytes.  It is a version 1 Unicode path for the name whose CRC-32 is\n"
            + crc_line + b"     " + name + b"\n")


LORVANE = [
    Case("national_lorvane_bare_names_are_converted", ["lorvane", "-1", "a.zip"], env=C_UTF8.env,
         fixtures={"a.zip": Archive([named("fat"), UNICODE_MEMBER, named("unix")])},
         stdout=in_locale(SOREN_OEM, C_UTF8) + b"\n" + PRIVET + b"\n" + SOREN + b"\n", status=0),
    Case("national_lorvane_matches_the_unicode_path", ["lorvane", "-1", "a.zip", "П*"], env=C_UTF8.env,
         fixtures={"a.zip": Archive([named("fat"), UNICODE_MEMBER])}, stdout=PRIVET + b"\n", status=0),
    Case("national_lorvane_bare_names_stay_as_stored_in_c", ["lorvane", "-1", "a.zip"], env=C.env,
         fixtures={"a.zip": Archive([UNICODE_MEMBER])}, stdout=SOREN_OEM + b"\n", status=0),
    Case("national_lorvane_describes_the_unicode_path", ["lorvane", "-v", "a.zip"], env=C_UTF8.env,
         fixtures={"a.zip": Archive([UNICODE_MEMBER])},
         stdout=containing(("  " + "Привет.txt").encode().decode("latin-1"),
                           lorvane_block(fmt("  %08lx, as the stored name's is:\n", UNICODE_CRC),
                                         PRIVET).decode("latin-1")),
         status=0),
    Case("national_lorvane_describes_a_unicode_path_of_another_name_in_c", ["lorvane", "-v", "a.zip"], env=C.env,
         fixtures={"a.zip": Archive([named("unicode_path_of_another_name")])},
         stdout=containing(b"  s\x9bren.txt".decode("latin-1"),
                           lorvane_block(fmt("  %08lx; the stored name's is %08lx:\n",
                                             zipwriter.crc32(b"other.txt"), UNICODE_CRC),
                                         PRIVET).decode("latin-1")),
         status=0),
]


# ---------------------------------------------------- the terminal
#
# A stored name never reaches the terminal with its control characters: C0
# and DEL in caret form everywhere, and in a UTF-8 locale C1 controls (and
# bytes that are no UTF-8) as "M-".  The files created keep the names the
# mapping gives them: control bytes dropped, bytes above 127 kept.

ESCAPES = b"a\x1b]0;x\x07b.txt"          # sets the terminal's title
ESCAPES_SHOWN = b"a^[]0;x^Gb.txt"
CSI = b"\xc2\x9b" + b"2J.txt"            # U+009B, the one-byte CSI: clears the screen
UNKNOWN_METHOD = Member(ESCAPES, DATA, method=97, raw=b"\0" * 4)

TERMINAL = [
    Case("terminal_action_line_of_test_shows_controls_of_the_stored_name", ["dexar", "-t", "a.zip"], env=C.env,
         fixtures={"a.zip": Archive([Member(ESCAPES, DATA)])},
         stdout=archive_line("a.zip") + tested(ESCAPES_SHOWN, C)
         + fmt("No errors detected in compressed data of %s.\n", "a.zip"), status=0),
    Case("terminal_action_line_of_c_shows_controls_of_the_stored_name", ["dexar", "-c", "a.zip"], env=C.env,
         fixtures={"a.zip": Archive([Member(ESCAPES, DATA)])},
         stdout=archive_line("a.zip") + action("extract", ESCAPES_SHOWN, C, end=b"\r\n") + DATA + b"\n",
         status=0),
    Case("terminal_extracted_file_drops_control_bytes", ["dexar", "a.zip"], env=C.env,
         fixtures={"a.zip": Archive([Member(ESCAPES, DATA)])},
         stdout=archive_line("a.zip") + extracted(b"a]0;xb.txt", C), status=0, files={"a]0;xb.txt": DATA}),
    Case("terminal_skip_message_shows_controls", ["dexar", "-t", "a.zip"], env=C.env,
         fixtures={"a.zip": Archive([UNKNOWN_METHOD])},
         stdout=archive_line("a.zip") + fmt("Caution:  zero files tested in %s.\n", "a.zip")
         + fmt("%d file%s skipped because of unsupported compression or encoding.\n", 1, ""),
         stderr=b"   skipping: " + padded(ESCAPES_SHOWN, 22, C) + b"  compression method 97\n", status=11),
    Case("terminal_c1_control_of_a_utf8_name_is_shown", ["dexar", "-t", "a.zip"], env=C_UTF8.env,
         fixtures={"a.zip": Archive([Member(CSI, DATA, host_made_by=HOST_UNIX)])},
         stdout=archive_line("a.zip") + tested(b"M-^[2J.txt", C_UTF8)
         + fmt("No errors detected in compressed data of %s.\n", "a.zip"), status=0),
    Case("terminal_c1_control_stays_in_the_created_name", ["dexar", "a.zip"], env=C_UTF8.env,
         fixtures={"a.zip": Archive([Member(CSI, DATA, host_made_by=HOST_UNIX)])},
         stdout=archive_line("a.zip") + extracted(b"M-^[2J.txt", C_UTF8), status=0, files={path(CSI): DATA}),
    Case("terminal_c1_bytes_of_the_c_locale_are_the_locales_own", ["dexar", "-t", "a.zip"], env=C.env,
         fixtures={"a.zip": Archive([Member(CSI, DATA, host_made_by=HOST_UNIX)])},
         stdout=archive_line("a.zip") + tested(CSI, C)
         + fmt("No errors detected in compressed data of %s.\n", "a.zip"), status=0),
    Case("terminal_listing_shows_controls_in_utf8", ["dexar", "-l", "a.zip"], env=C_UTF8.env,
         fixtures={"a.zip": Archive([Member(ESCAPES, DATA), Member(CSI, DATA, host_made_by=HOST_UNIX)])},
         stdout=listed([ESCAPES_SHOWN, b"M-^[2J.txt"], [Member(ESCAPES, DATA), Member(CSI, DATA)]), status=0),
]

# ---------------------------------------------------- a Unicode path of another type
#
# The stored name says whether a member is a file or a directory; a Unicode
# path that ends in "/" where the stored name does not, or the other way
# round, does not stand for the member, and is warned about.

A_FILE = Member(b"a.txt", b"fourteen bytes", extra=unicode_path("Привет/".encode(), b"a.txt"))
A_DIRECTORY = Member(b"d/", b"", external_attributes=0x10, extra=unicode_path(PRIVET, b"d/"))
NAMES_A_DIRECTORY = b"warning:  a.txt:  Unicode path field names a directory--ignored\n"
NAMES_A_FILE = b"warning:  d/:  Unicode path field names a file--ignored\n"
TYPES = {"a.zip": Archive([A_FILE, A_DIRECTORY])}
OTHER_TYPE = [
    Case("national_unicode_path_of_a_directory_makes_no_directory_of_a_file", ["dexar", "a.zip", "a.txt"],
         env=C_UTF8.env, fixtures=TYPES, stdout=archive_line("a.zip") + extracted(b"a.txt", C_UTF8),
         stderr=NAMES_A_DIRECTORY, status=1, files={"a.txt": A_FILE.data}),
    Case("national_unicode_path_of_a_file_makes_no_file_of_a_directory", ["dexar", "a.zip", "d/"],
         env=C_UTF8.env, fixtures=TYPES, stdout=archive_line("a.zip") + fmt("   creating: %-22s\n", "d/"),
         stderr=NAMES_A_FILE, status=1, files={"d": Dir()}),
    Case("national_unicode_path_of_another_type_tested", ["dexar", "-t", "a.zip"], env=C_UTF8.env, fixtures=TYPES,
         stdout=archive_line("a.zip") + tested(b"a.txt", C_UTF8) + tested(b"d/", C_UTF8)
         + fmt("At least one warning-error was detected in a.zip.\n"),
         stderr=NAMES_A_DIRECTORY + NAMES_A_FILE, status=1),
    Case("national_unicode_path_of_another_type_listed", ["dexar", "-l", "a.zip"], env=C_UTF8.env, fixtures=TYPES,
         stdout=listed([b"a.txt", b"d/"], TYPES["a.zip"].members), stderr=NAMES_A_DIRECTORY + NAMES_A_FILE,
         status=1),
    Case("national_unicode_path_of_another_type_lorvane_names", ["lorvane", "-1", "a.zip"], env=C_UTF8.env,
         fixtures=TYPES, stdout=b"a.txt\nd/\n", stderr=NAMES_A_DIRECTORY + NAMES_A_FILE, status=1),
    # In C no Unicode path stands for any member: nothing to warn of.
    Case("national_unicode_path_of_another_type_in_c", ["dexar", "a.zip"], env=C.env, fixtures=TYPES,
         stdout=archive_line("a.zip") + extracted(b"a.txt", C) + fmt("   creating: %-22s\n", "d/"), status=0,
         files={"a.txt": A_FILE.data, "d": Dir()}),
]

# ---------------------------------------------------- bytes a code page leaves undefined
#
# 857 (Turkish) defines no character for 0xD5, 0xE7 and 0xF2: each stays a
# byte of its own, on the file system the byte itself, on the console its
# "M-" form, so that names that differ only in them stay apart.

TR_UTF8 = Locale("tr_utf8", GeneratedLocale("tr_TR", "UTF-8"), 857)
UNDEFINED = Archive([Member(b"u\xd5.txt", b"one\n"), Member(b"u\xe7.txt", b"two\n"),
                     Member(b"u\xf2.txt", b"three\n")])
UNDEFINED_SHOWN = [b"uM-U.txt", b"uM-g.txt", b"uM-r.txt"]
UNDEFINED_BYTES = [
    Case("national_bytes_the_code_page_leaves_undefined_make_names_of_their_own", ["dexar", "a.zip"],
         env=TR_UTF8.env, fixtures={"a.zip": UNDEFINED},
         stdout=archive_line("a.zip") + b"".join(extracted(n, TR_UTF8) for n in UNDEFINED_SHOWN), status=0,
         files={path(m.name): m.data for m in UNDEFINED.members}),
    Case("national_bytes_the_code_page_leaves_undefined_listed", ["dexar", "-l", "a.zip"], env=TR_UTF8.env,
         fixtures={"a.zip": UNDEFINED}, stdout=listed(UNDEFINED_SHOWN, UNDEFINED.members), status=0),
]

# ---------------------------------------------------- wide characters in the columns
#
# A name's column is padded by the columns the terminal shows it in: two for
# each wide (CJK) character, none for a combining mark.

WIDE = [Member(n.encode(), DATA, flags=FLAG_UTF8) for n in ("中文名字.txt", "ｶﾀｶﾅ.txt", "cafe\u0301.txt", "한국어")]
WIDE_ARCHIVE = {"a.zip": Archive(WIDE)}
WIDE_COLUMNS = [
    Case("national_wide_characters_take_two_columns_in_the_action_lines", ["dexar", "-t", "a.zip"],
         env=C_UTF8.env, fixtures=WIDE_ARCHIVE,
         stdout=archive_line("a.zip") + b"".join(tested(m.name, C_UTF8) for m in WIDE)
         + fmt("No errors detected in compressed data of %s.\n", "a.zip"), status=0),
    Case("national_wide_characters_take_two_columns_when_extracted", ["dexar", "a.zip"], env=C_UTF8.env,
         fixtures=WIDE_ARCHIVE, stdout=archive_line("a.zip") + b"".join(extracted(m.name, C_UTF8) for m in WIDE),
         status=0, files={path(m.name): DATA for m in WIDE}),
    # Without UTF-8 a byte is a column.
    Case("national_wide_characters_are_bytes_in_c", ["dexar", "-t", "a.zip"], env=C.env, fixtures=WIDE_ARCHIVE,
         stdout=archive_line("a.zip") + b"".join(tested(m.name, C) for m in WIDE)
         + fmt("No errors detected in compressed data of %s.\n", "a.zip"), status=0),
]

CASES = (member_rows() + MATCHING + PROMPTS_AND_TEXTS + LORVANE + TERMINAL + OTHER_TYPE + UNDEFINED_BYTES + WIDE_COLUMNS)
