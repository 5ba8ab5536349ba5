"""Command line: usage and version screens, personalities, option letters,
default options from the environment, and the arguments after the archive
name (include list, -x exclude list, -d directory)."""

import platform

from run_cli import (Case, Regex, OneOf, fmt, regex_text, archive_line, tested_ok, all_ok,
                     files_ok, not_matched, sample_archive, sample_tested)
import zipwriter
from zipwriter import Member

# ---------------------------------------------------------------- screens

# The banner's first line is fixed up to the maker group; the rest of it and
# the report address of the second line are the program's own (the second
# line points to the README file).  An empty line follows.
BANNER = rb"Dexar 5\.12 of 28 August 1994, by Quennet\.[^\n]*\n[^\n]*(?i:readme)[^\n]*\n\n"

# The options that give a script's run its password, on both usage screens.
PASSWORD_OPTIONS = (b"passwords (never on the command line; no prompt with these):\n"
                    b"  --password-file=FILE  the first line of FILE (\"-\": standard input)\n"
                    b"  --password-fd=N       the first line read from open descriptor N\n")

USAGE_TEXT = (
    fmt("Usage: dexar %s[-opts[modifiers]] file[.zip] [list] [-x xlist] [-d exdir]\n"
        "  Default action is to extract files in list, except those in xlist, to exdir;\n"
        "  file[.zip] may be a wildcard.  %s\n\n",
        "[-Z] ", "-Z => Lorvane mode (\"dexar -Z\" for usage).")
    + b"  -p  extract files to pipe, no messages     -l  list files (short format)\n"
      b"  -f  freshen existing files, create none    -t  test compressed archive data\n"
      b"  -u  update files, create if necessary      -z  display archive comment\n"
      b"  -x  exclude files which follow (in xlist)  -d  extract files into exdir\n\n"
    + fmt("modifiers:                                   -q  quiet mode (-qq => quieter)\n"
          "  -n  never overwrite existing files         -a  auto-convert any text files\n"
          "  -o  overwrite files WITHOUT prompting      -aa treat ALL files as text\n"
          "  -j  junk paths (don't make directories)    -v  be verbose/print version info\n"
          " %c-C%c match filenames case-insensitively    %c-L%c make (some) names lowercase\n"
          " %-42s %c-V%c retain VMS version numbers\n%s",
          " ", " ", " ", " ", " -$  label removables (-$$ => fixed disks)", " ", " ",
          "                                             -s  spaces in filenames => '_'\n")
    + PASSWORD_OPTIONS
    + b"  --threads=N  test or extract N members at once (default: one per processor, at most 8)\n"
    + fmt("Examples (see dexar.doc for more info):\n"
          "  dexar data1 -x joe   => extract all files except joe from zipfile data1.zip\n"
          "  %s\n"
          "  dexar -fo foo %-6s => quietly replace existing %s if archive file newer\n",
          "dexar -p foo | more  => send contents of foo.zip via pipe into program more",
          "ReadMe", "ReadMe"))

USAGE_PATTERN = BANNER + regex_text(USAGE_TEXT)
DEXAR_USAGE = Regex(USAGE_PATTERN)

LORVANE_USAGE = (
    fmt("Lorvane %s, by Fennork and the fine folks at Quennet.\n\n"
        "List name, date/time, attribute, size, compression method, etc., about files\n"
        "in list (excluding those in xlist) contained in the specified .zip archive(s).\n"
        "\"file[.zip]\" may be a wildcard name containing %s.\n\n"
        "   usage:  lorvane [-12smlvhtTz] file[.zip] [list...] [-x xlist...]\n"
        "      or:  dexar %s-Z%s [-12smlvhtTz] file[.zip] [list...] [-x xlist...]\n",
        "2.02 of 28 August 1994", "*, ?, [] (e.g., \"[a-j]*.zip\")", "", "")
    + b"\nmain listing-format options:             -s  short Unix \"ls -l\" format (def.)\n"
      b"  -1  filenames ONLY, one per line       -m  medium Unix \"ls -l\" format\n"
      b"  -2  just filenames but allow -h/-t/-z  -l  long Unix \"ls -l\" format\n"
      b"                                         -v  verbose, multi-page format\n"
    + fmt("miscellaneous options:\n"
          "  -h  print header line       -t  print totals for listed files or for all\n"
          "  -z  print zipfile comment  %c-T%c print file times in sortable decimal format\n"
          "  -x  exclude filenames that follow from listing\n", " ", " ")
    + PASSWORD_OPTIONS)


# The platform the programs were built for, as the build line names it: the
# machine the suite runs on, which is the one it built them for.
PROCESSOR_WORDS = {"x86_64": "x86-64", "amd64": "x86-64", "i386": "x86", "i686": "x86",
                   "aarch64": "aarch64", "arm64": "aarch64", "armv7l": "arm",
                   "riscv64": "riscv64", "ppc64le": "ppc64le", "ppc64": "ppc64", "s390x": "s390x"}
BUILD_PLATFORM = "%s (%s)" % (platform.system(),
                              PROCESSOR_WORDS.get(platform.machine(), platform.machine()))


def version_screen(env=None):
    """The version screen.  The distribution note (two lines naming a place
    and the file "Where"), the compiler and the build date are the build's
    own; everything else is fixed."""
    env = env or {}
    values = b"".join(fmt("%16s:  %s\n", name, env.get(name) or "[none]")
                      for name in ("DEXAR", "DEXAROPT", "LORVANE", "LORVANEOPT"))
    return Regex(
        BANNER
        + rb"(?:[^\n]*Where[^\n]*\n[^\n]*\n|[^\n]*\n[^\n]*Where[^\n]*\n)\n"
        + rb"Compiled with [^\n]+ \d+\.\d\d for " + regex_text(BUILD_PLATFORM) + rb" on "
          rb"[A-Z][a-z][a-z] [ 0-9]?[0-9] [0-9]{4}\.\n\n"
        + regex_text(b"Dexar special compilation options:\n\tCHECK_EOF\n\t[decryption]\n"
                     b"\nDexar and Lorvane environment options:\n" + values))


COMBINATION_ERROR = b"error:  -fn or any combination of -c, -l, -p, -t, -u and -v options invalid\n"
NOT_EXTRACTING = b"caution:  not extracting; -d ignored\n"
NEED_DIRECTORY = b"error:  must specify directory to which to extract with -d option\n"

SAMPLE = {"a.zip": sample_archive()}

# An archive of three stored members, for the argument lists.
ABC = {"a.zip": zipwriter.Archive([Member("a.txt", b"a\n"), Member("b.txt", b"b\n"),
                                   Member("c.txt", b"c\n")])}

# A member marked as text and one that is not, for -a.
TEXT_AND_BINARY = {"t.zip": zipwriter.Archive([
    Member("t.txt", b"one\ntwo\n", internal_attributes=1),
    Member("bin.dat", b"x\ny"),
])}


def tested(archive, names, count=None):
    """-t output when member patterns were given."""
    return (archive_line(archive) + b"".join(tested_ok(n) for n in names)
            + files_ok(archive, len(names) if count is None else count))


CASES = [
    # ---- usage screens: which personality, which stream, which status
    Case("usage_without_arguments_goes_to_stdout", ["dexar"], stdout=DEXAR_USAGE, status=0),
    Case("usage_after_unknown_letter_goes_to_stderr", ["dexar", "-k"], stderr=DEXAR_USAGE,
         status=10),
    Case("unknown_letter_with_archive_stops_before_it", ["dexar", "-tk", "a.zip"], fixtures=SAMPLE,
         stderr=DEXAR_USAGE, status=10),
    Case("x_letter_before_archive_name_is_no_error", ["dexar", "-x"], stdout=DEXAR_USAGE,
         status=0),
    Case("minus_Z_first_selects_lorvane_usage", ["dexar", "-Z"], stdout=LORVANE_USAGE, status=0),
    Case("minus_Z_then_bad_letter_is_lorvane_usage_on_stderr", ["dexar", "-Z", "-k"],
         stderr=LORVANE_USAGE, status=10),
    Case("minus_Z_not_first_is_an_unknown_extractor_letter", ["dexar", "-t", "-Z"],
         stderr=DEXAR_USAGE, status=10),
    Case("lorvane_without_arguments_shows_its_usage", ["lorvane"], stdout=LORVANE_USAGE, status=0),
    Case("lorvane_unknown_letter_goes_to_stderr", ["lorvane", "-k"], stderr=LORVANE_USAGE,
         status=10),
    Case("lorvane_has_no_x_letter", ["lorvane", "-x"], stderr=LORVANE_USAGE, status=10),
    Case("lorvane_layout_letters_without_archive_show_usage", ["lorvane", "-12smlvhtTzZ"],
         stdout=LORVANE_USAGE, status=0),
    Case("lorvane_negated_letters_are_accepted", ["lorvane", "--h", "-", "-t"],
         stdout=LORVANE_USAGE, status=0),
    # The personality comes from the program name, compared case-blind as a
    # prefix, after the last path separator.
    Case("program_name_LORVANE_EXE_is_lorvane", ["LORVANE.EXE"], stdout=LORVANE_USAGE, status=0),
    Case("program_name_with_lorvane_prefix_is_lorvane", ["Lorvanex"], stdout=LORVANE_USAGE,
         status=0),
    Case("program_name_starting_qx_is_lorvane", ["QXdump"], stdout=LORVANE_USAGE, status=0),
    Case("program_name_after_backslash_path_is_lorvane", ["c:\\bin\\lorvane.exe"],
         stdout=LORVANE_USAGE, status=0),
    Case("program_name_after_slash_path_is_lorvane", ["/usr/local/bin/lorvane"],
         stdout=LORVANE_USAGE, status=0),
    Case("program_name_lorvan_is_the_extractor", ["lorvan"], stdout=DEXAR_USAGE, status=0),
    Case("program_name_xq_is_the_extractor", ["xqdump"], stdout=DEXAR_USAGE, status=0),

    # ---- version screen
    Case("version_screen_without_environment", ["dexar", "-v"], stdout=version_screen(), status=0,
         shows_environment=True),
    Case("version_screen_shows_environment_values", ["dexar", "-v"],
         env={"DEXAR": "-a", "LORVANEOPT": "-1 -t"},
         stdout=version_screen({"DEXAR": "-a", "LORVANEOPT": "-1 -t"}), status=0, shows_environment=True),
    Case("version_screen_shows_empty_variable_as_none", ["dexar", "-v"],
         env={"DEXAR": "", "DEXAROPT": "-q", "LORVANE": "-v"},
         stdout=version_screen({"DEXAROPT": "-q", "LORVANE": "-v"}), status=0, shows_environment=True),
    Case("version_screen_with_list_level_three", ["dexar", "-vv"], stdout=version_screen(),
         status=0, shows_environment=True),
    Case("version_screen_up_to_three_q", ["dexar", "-qqqv"], stdout=version_screen(), status=0,
         shows_environment=True),
    Case("four_q_and_v_print_only_512", ["dexar", "-qqqqv"], stdout=b"512\n", status=0),

    # ---- --help and --version: alone on the command line, they show the
    # usage screen of the personality or the version screen; anywhere else
    # they are option letters, and the environment neither gives
    # them nor adds to them.
    *[Case("%s_alone_shows_%s" % (program, label), [program, argument], stdout=screen, status=0,
           shows_environment=argument == "--version")
      for program, argument, label, screen in (
          ("dexar", "--help", "usage", DEXAR_USAGE),
          ("dexar", "--version", "version_screen", version_screen()),
          ("lorvane", "--help", "its_usage", LORVANE_USAGE),
          ("lorvane", "--version", "version_screen", version_screen()))],
    Case("help_alone_ignores_environment_options", ["dexar", "--help"], env={"DEXAR": "-k"},
         stdout=DEXAR_USAGE, status=0),
    Case("version_alone_shows_environment_values", ["dexar", "--version"], env={"DEXAR": "-t"},
         stdout=version_screen({"DEXAR": "-t"}), status=0, shows_environment=True),
    Case("help_from_environment_is_option_letters", ["dexar"], env={"DEXAR": "--help"},
         stderr=DEXAR_USAGE, status=10),
    # Option letters, h an unknown one: the usage screen for the error.
    Case("help_before_archive_is_option_letters", ["dexar", "--help", "a.zip"], fixtures=SAMPLE,
         stderr=DEXAR_USAGE, status=10),
    # r and i are unknown letters; o and n together draw their caution first.
    Case("version_with_archive_is_option_letters", ["dexar", "--version", "a.zip"],
         fixtures=SAMPLE, stderr=Regex(regex_text(b"caution:  both -n and -o specified; ignoring -o\n")
                                       + USAGE_PATTERN), status=10),
    Case("help_after_minus_Z_is_lorvane_option_letters", ["dexar", "-Z", "--help"],
         stderr=LORVANE_USAGE, status=10),
    Case("help_with_extra_dash_is_option_letters", ["dexar", "---help"], stderr=DEXAR_USAGE,
         status=10),

    # ---- option combinations
    *[Case("combination_%s_is_rejected" % letters[1:], ["dexar", letters, "a.zip"],
           fixtures=SAMPLE, stderr=Regex(regex_text(COMBINATION_ERROR) + USAGE_PATTERN), status=10)
      for letters in ("-ct", "-pt", "-cu", "-tu", "-fn", "-cf", "-tf", "-c-qt")],
    Case("combination_without_archive_name_is_rejected", ["dexar", "-ct"],
         stderr=Regex(regex_text(COMBINATION_ERROR) + USAGE_PATTERN), status=10),
    Case("test_wins_over_list", ["dexar", "-lt", "a.zip"], fixtures=SAMPLE, stdout=sample_tested(),
         status=0),
    Case("n_and_o_together_ignore_o", ["dexar", "-ton", "a.zip"], fixtures=SAMPLE,
         stdout=sample_tested(), stderr=b"caution:  both -n and -o specified; ignoring -o\n",
         status=0),
    Case("negated_c_allows_test", ["dexar", "-c", "--c", "-t", "a.zip"], fixtures=SAMPLE,
         stdout=sample_tested(), status=0),

    # ---- negation counts: "-qq--q" counts q up to 2, then down by 2
    Case("double_dash_takes_back_two_q", ["dexar", "-qq--q", "-t", "a.zip"], fixtures=SAMPLE,
         stdout=sample_tested(), status=0),
    Case("single_q_hides_archive_line", ["dexar", "-qt", "a.zip"], fixtures=SAMPLE,
         stdout=all_ok("a.zip"), status=0),
    Case("two_q_hide_the_summary", ["dexar", "-qqt", "a.zip"], fixtures=SAMPLE, status=0),
    Case("q_floor_is_zero", ["dexar", "---q", "-qt", "a.zip"], fixtures=SAMPLE,
         stdout=all_ok("a.zip"), status=0),
    # A trailing dash carries over to the next argument: -a- -qc leaves quiet
    # at 0, so the archive line and the action lines with their tag show.
    Case("trailing_dash_negates_first_letter_of_next_argument", ["dexar", "-a-", "-qc", "t.zip"],
         fixtures=TEXT_AND_BINARY,
         stdout=archive_line("t.zip")
                + fmt("%8sing: %-22s  %s%s", "extract", "t.txt", "[text]  ", "\r\n")
                + b"one\r\ntwo\r\n\n"
                + fmt("%8sing: %-22s  %s%s", "extract", "bin.dat", "[binary]", "\r\n") + b"x\ny\n",
         status=0),
    Case("without_trailing_dash_q_counts", ["dexar", "-a", "-qc", "t.zip"],
         fixtures=TEXT_AND_BINARY, stdout=b"one\r\ntwo\r\nx\ny", status=0),

    # ---- default options from the environment
    Case("environment_words_split_at_blanks", ["dexar", "-c", "t.zip"], env={"DEXAR": " -a  -q"},
         fixtures=TEXT_AND_BINARY, stdout=b"one\r\ntwo\r\nx\ny", status=0),
    Case("environment_tab_is_not_a_separator", ["dexar", "-t", "a.zip"], env={"DEXAR": "-q\t-t"},
         fixtures=SAMPLE, stderr=DEXAR_USAGE, status=10),
    Case("environment_blanks_only_add_nothing_and_block_second_variable", ["dexar", "-t", "a.zip"],
         env={"DEXAR": "   ", "DEXAROPT": "-q"}, fixtures=SAMPLE, stdout=sample_tested(),
         status=0),
    Case("environment_empty_first_variable_uses_second", ["dexar", "-t", "a.zip"],
         env={"DEXAR": "", "DEXAROPT": "-q"}, fixtures=SAMPLE, stdout=all_ok("a.zip"), status=0),
    Case("environment_first_variable_wins", ["dexar", "-t", "a.zip"],
         env={"DEXAR": "-q", "DEXAROPT": "-k"}, fixtures=SAMPLE, stdout=all_ok("a.zip"), status=0),
    Case("environment_options_come_before_command_line", ["dexar", "--q", "-t", "a.zip"],
         env={"DEXAR": "-q"}, fixtures=SAMPLE, stdout=sample_tested(), status=0),
    Case("environment_bad_letter_shows_usage", ["dexar"], env={"DEXAROPT": "-k"},
         stderr=DEXAR_USAGE, status=10),
    Case("lorvane_reads_its_own_variable", ["lorvane"], env={"LORVANE": "-k", "DEXAR": "-q"},
         stderr=LORVANE_USAGE, status=10),
    Case("lorvane_second_variable", ["lorvane"], env={"LORVANE": "", "LORVANEOPT": "-k"},
         stderr=LORVANE_USAGE, status=10),
    Case("lorvane_ignores_dexar_variables", ["lorvane"], env={"DEXAR": "-k", "DEXAROPT": "-k"},
         stdout=LORVANE_USAGE, status=0),
    Case("dexar_ignores_lorvane_variables", ["dexar"], env={"LORVANE": "-k"}, stdout=DEXAR_USAGE,
         status=0),

    # ---- the number of threads: 1 to 64, from the command line or the
    # environment; anything else is a usage error that names the value
] + [
    Case("threads_%s_is_a_usage_error" % label, ["dexar", "--threads=" + value, "-t", "a.zip"], fixtures=SAMPLE,
         stderr=b'error:  --threads takes a number of threads from 1 to 64, not "%s"\n' % value.encode(),
         status=10)
    for label, value in [("zero", "0"), ("empty", ""), ("word", "four"), ("sign", "+4"), ("trailing", "4x"),
                         ("above_the_most", "65"), ("huge", "99999999999999999999"), ("negative", "-1")]
] + [
    Case("threads_from_environment_is_checked_too", ["dexar", "-t", "a.zip"], env={"DEXAR": "--threads=0"},
         fixtures=SAMPLE, stderr=b'error:  --threads takes a number of threads from 1 to 64, not "0"\n',
         status=10),
    Case("threads_one_tests_as_without", ["dexar", "--threads=1", "-t", "a.zip"], fixtures=SAMPLE,
         stdout=sample_tested(), status=0),
    Case("threads_most_with_letters_after", ["dexar", "--threads=64", "-qt", "a.zip"], fixtures=SAMPLE,
         stdout=all_ok("a.zip"), status=0),

    # ---- arguments after the archive name
    Case("exclude_list_alone_keeps_all_others", ["dexar", "-t", "a.zip", "-x", "b.txt"],
         fixtures=ABC, stdout=tested("a.zip", ["a.txt", "c.txt"]), status=0),
    Case("lone_x_excludes_nothing_but_counts_as_patterns", ["dexar", "-t", "a.zip", "-x"],
         fixtures=ABC, stdout=tested("a.zip", ["a.txt", "b.txt", "c.txt"]), status=0),
    Case("d_group_before_exclude_list", ["dexar", "-t", "a.zip", "-d", "out", "-x", "b.txt"],
         fixtures=ABC, stdout=tested("a.zip", ["a.txt", "c.txt"]), stderr=NOT_EXTRACTING,
         status=0),
    Case("d_joined_with_directory", ["dexar", "-t", "a.zip", "-dout", "-x", "b.txt"], fixtures=ABC,
         stdout=tested("a.zip", ["a.txt", "c.txt"]), stderr=NOT_EXTRACTING, status=0),
    Case("d_group_first_then_include_list", ["dexar", "-t", "a.zip", "-d", "out", "c.txt"],
         fixtures=ABC, stdout=tested("a.zip", ["c.txt"]), stderr=NOT_EXTRACTING, status=0),
    Case("d_group_alone_means_all_members", ["dexar", "-t", "a.zip", "-d", "out"], fixtures=ABC,
         stdout=archive_line("a.zip") + tested_ok("a.txt") + tested_ok("b.txt") + tested_ok("c.txt")
                + all_ok("a.zip"),
         stderr=NOT_EXTRACTING, status=0),
    Case("patterns_after_later_d_group_are_ignored",
         ["dexar", "-t", "a.zip", "a.txt", "b.txt", "-d", "out", "c.txt"], fixtures=ABC,
         stdout=tested("a.zip", ["a.txt", "b.txt"]), stderr=NOT_EXTRACTING, status=0),
    Case("exclude_list_ends_at_d_group",
         ["dexar", "-t", "a.zip", "-x", "a.txt", "-d", "out", "b.txt"], fixtures=ABC,
         stdout=tested("a.zip", ["b.txt", "c.txt"]), stderr=NOT_EXTRACTING, status=0),
    Case("second_d_is_an_ordinary_pattern", ["dexar", "-t", "a.zip", "-d", "out", "-d"],
         fixtures=ABC,
         stdout=archive_line("a.zip") + fmt("Caution:  zero files tested in %s.\n", "a.zip"),
         stderr=NOT_EXTRACTING + not_matched("-d"), status=11),
    Case("x_with_suffix_is_an_ordinary_pattern", ["dexar", "-t", "a.zip", "-xb.txt"], fixtures=ABC,
         stdout=archive_line("a.zip") + fmt("Caution:  zero files tested in %s.\n", "a.zip"),
         stderr=not_matched("-xb.txt"), status=11),
    Case("d_without_directory_is_an_error", ["dexar", "-t", "a.zip", "-d"], fixtures=ABC,
         stderr=NEED_DIRECTORY, status=10),
    Case("d_without_directory_when_extracting", ["dexar", "a.zip", "-d"], fixtures=ABC,
         stderr=NEED_DIRECTORY, status=10),
    Case("fold_case_matches_upper_case_pattern", ["dexar", "-tC", "a.zip", "B.TXT"], fixtures=ABC,
         stdout=tested("a.zip", ["b.txt"]), status=0),
    Case("patterns_are_case_sensitive_without_C", ["dexar", "-t", "a.zip", "B.TXT"], fixtures=ABC,
         stdout=archive_line("a.zip") + fmt("Caution:  zero files tested in %s.\n", "a.zip"),
         stderr=not_matched("B.TXT"), status=11),
    Case("wildcard_patterns_select_members", ["dexar", "-t", "a.zip", "[ac]*", "?.none"],
         fixtures=ABC, stdout=tested("a.zip", ["a.txt", "c.txt"]), stderr=not_matched("?.none"),
         status=0),
    Case("excluded_pattern_not_matched_is_reported", ["dexar", "-t", "a.zip", "-x", "zzz"],
         fixtures=ABC, stdout=tested("a.zip", ["a.txt", "b.txt", "c.txt"]),
         stderr=b"caution: excluded filename not matched:  zzz\n", status=0),
    Case("second_pattern_for_same_member_is_not_matched", ["dexar", "-t", "a.zip", "a.txt", "a*"],
         fixtures=ABC, stdout=tested("a.zip", ["a.txt"]), stderr=not_matched("a*"), status=0),
    Case("pattern_matching_only_excluded_member_is_not_reported",
         ["dexar", "-t", "a.zip", "a*", "b.txt", "-x", "a.txt"], fixtures=ABC,
         stdout=tested("a.zip", ["b.txt"]), status=0),

]
