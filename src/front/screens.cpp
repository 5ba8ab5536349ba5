// screens.cpp -- the usage screens of both personalities and the version
// screen with its build line, compile options and environment options.

#include <cstdio>
#include <cstdlib>

#include "front/front.h"

namespace {

// Writes the help and version text to the C standard streams and hands back a return code for the
// program. show_usage picks one of two usage screens by g_options.detail_mode, so that option must
// be set before the call; both screens end their option lists with the same password text.
// show_version puts together the banner, the build line and the current values of four environment
// variables. The compiler, system and processor names are fixed by the preprocessor when this file
// is compiled, and only the environment values are looked up at run time.
const char* const DEXAR_VERSION = "5.12 of 28 August 1994";
const char* const LORVANE_VERSION = "2.02 of 28 August 1994";

// Shared by the extractor's usage screen and the version screen. The caller passes the stream, so
// that the banner lands on the same one as the text after it; the detail screen prints its own
// heading with LORVANE_VERSION instead.
void print_banner(FILE* out) {
    std::fprintf(out,
                 "Dexar %s, by Quennet.  Console extractor for ZIP archives.\n"
                 "Send bug reports to https://dexar.example.org/issues; see README for details.\n\n",
                 DEXAR_VERSION);
}

// The options that give a password to a script's run; the password itself
// is never an argument (every user of the machine could read it there).
void print_password_options(FILE* out) {
    // The text is itself the format string and has no arguments, so a percent sign added to it
    // would have to be doubled.
    std::fprintf(out,
                 "passwords (never on the command line; no prompt with these):\n"
                 "  --password-file=FILE  the first line of FILE (\"-\": standard input)\n"
                 "  --password-fd=N       the first line read from open descriptor N\n");
}

void extractor_usage(FILE* out) {
    print_banner(out);
    std::fprintf(out,
                 "Usage: dexar %s[-opts[modifiers]] file[.zip] [list] [-x xlist] [-d exdir]\n"
                 "  Default action is to extract files in list, except those in xlist, to exdir;\n"
                 "  file[.zip] may be a wildcard.  %s\n\n",
                 "[-Z] ", "-Z => Lorvane mode (\"dexar -Z\" for usage).");
    std::fprintf(out,
                 "  -p  extract files to pipe, no messages     -l  list files (short format)\n"
                 "  -f  freshen existing files, create none    -t  test compressed archive data\n"
                 "  -u  update files, create if necessary      -z  display archive comment\n"
                 "  -x  exclude files which follow (in xlist)  -d  extract files into exdir\n\n");
    // The single-character arguments fill the columns around -C, -L and -V. The -$ text is exactly
    // 42 characters, the width of its field, so -V stays in line with the right-hand column; a
    // longer text would push it out.
    std::fprintf(out,
                 "modifiers:                                   -q  quiet mode (-qq => quieter)\n"
                 "  -n  never overwrite existing files         -a  auto-convert any text files\n"
                 "  -o  overwrite files WITHOUT prompting      -aa treat ALL files as text\n"
                 "  -j  junk paths (don't make directories)    -v  be verbose/print version info\n"
                 " %c-C%c match filenames case-insensitively    %c-L%c make (some) names lowercase\n"
                 " %-42s %c-V%c retain VMS version numbers\n%s",
                 ' ', ' ', ' ', ' ', " -$  label removables (-$$ => fixed disks)", ' ', ' ',
                 "                                             -s  spaces in filenames => '_'\n");
    print_password_options(out);
    // The limit is printed from the constant, so the screen follows a change to it. It bounds the
    // default thread count, not the N a user gives.
    std::fprintf(out, "  --threads=N  test or extract N members at once (default: one per processor, at most %u)\n",
                 THREADS_AUTOMATIC_MAX);
    std::fprintf(out,
                 "Examples (see dexar.doc for more info):\n"
                 "  dexar data1 -x joe   => extract all files except joe from zipfile data1.zip\n"
                 "  %s\n"
                 "  dexar -fo foo %-6s => quietly replace existing %s if archive file newer\n",
                 "dexar -p foo | more  => send contents of foo.zip via pipe into program more", "ReadMe",
                 "ReadMe");
}

void detail_usage(FILE* out) {
    std::fprintf(out,
                 "Lorvane %s, by Fennork and the fine folks at Quennet.\n\n"
                 "List name, date/time, attribute, size, compression method, etc., about files\n"
                 "in list (excluding those in xlist) contained in the specified .zip archive(s).\n"
                 "\"file[.zip]\" may be a wildcard name containing %s.\n\n"
                 "   usage:  lorvane [-12smlvhtTz] file[.zip] [list...] [-x xlist...]\n"
                 "      or:  dexar %s-Z%s [-12smlvhtTz] file[.zip] [list...] [-x xlist...]\n",
                 LORVANE_VERSION, "*, ?, [] (e.g., \"[a-j]*.zip\")", "", "");
    std::fprintf(out,
                 "\nmain listing-format options:             -s  short Unix \"ls -l\" format (def.)\n"
                 "  -1  filenames ONLY, one per line       -m  medium Unix \"ls -l\" format\n"
                 "  -2  just filenames but allow -h/-t/-z  -l  long Unix \"ls -l\" format\n"
                 "                                         -v  verbose, multi-page format\n");
    // The letters are those of the detail listing: -t prints totals here, while on the extractor's
    // screen it tests archive data.
    std::fprintf(out,
                 "miscellaneous options:\n"
                 "  -h  print header line       -t  print totals for listed files or for all\n"
                 "  -z  print zipfile comment  %c-T%c print file times in sortable decimal format\n"
                 "  -x  exclude filenames that follow from listing\n",
                 ' ', ' ');
    print_password_options(out);
}

// Compiler name and version as the build line shows them.
#if defined(__clang__)
constexpr const char* COMPILER_NAME = "clang ";
// Clang defines __GNUC__ as well, so it has to be tested before the gcc branch or it would be
// reported as gcc.
constexpr int COMPILER_MAJOR = __clang_major__, COMPILER_MINOR = __clang_minor__;
#elif defined(__GNUC__)
constexpr const char* COMPILER_NAME = "gcc ";
constexpr int COMPILER_MAJOR = __GNUC__, COMPILER_MINOR = __GNUC_MINOR__;
#else
constexpr const char* COMPILER_NAME = "C++ compiler ";
// With neither macro defined, the build line reads "C++ compiler 0.00".
constexpr int COMPILER_MAJOR = 0, COMPILER_MINOR = 0;
#endif

// The system and processor the program was built for, from the compiler's
// predefined macros.
#if defined(__linux__)
constexpr const char* TARGET_SYSTEM = "Linux";
#elif defined(__APPLE__)
constexpr const char* TARGET_SYSTEM = "macOS";
#elif defined(__FreeBSD__)
constexpr const char* TARGET_SYSTEM = "FreeBSD";
#elif defined(__NetBSD__)
constexpr const char* TARGET_SYSTEM = "NetBSD";
#elif defined(__OpenBSD__)
constexpr const char* TARGET_SYSTEM = "OpenBSD";
#elif defined(__unix__)
// The BSDs and Linux define __unix__ too, so this general test must stay below theirs.
constexpr const char* TARGET_SYSTEM = "Unix";
#else
constexpr const char* TARGET_SYSTEM = "an unknown system";
#endif

#if defined(__x86_64__)
// The leading space and the parentheses belong to the string, because the build line prints it
// directly after the system name, as in "Linux (x86-64)".
constexpr const char* TARGET_PROCESSOR = " (x86-64)";
#elif defined(__i386__)
constexpr const char* TARGET_PROCESSOR = " (x86)";
#elif defined(__aarch64__)
constexpr const char* TARGET_PROCESSOR = " (aarch64)";
#elif defined(__arm__)
constexpr const char* TARGET_PROCESSOR = " (arm)";
#elif defined(__riscv) && __riscv_xlen == 64
// The width test lets a 32-bit RISC-V target fall through to the last branch.
constexpr const char* TARGET_PROCESSOR = " (riscv64)";
#elif defined(__powerpc64__) && defined(__LITTLE_ENDIAN__)
// __powerpc64__ is defined for both byte orders, so the little-endian case must come before the
// plain one.
constexpr const char* TARGET_PROCESSOR = " (ppc64le)";
#elif defined(__powerpc64__)
constexpr const char* TARGET_PROCESSOR = " (ppc64)";
#elif defined(__s390x__)
constexpr const char* TARGET_PROCESSOR = " (s390x)";
#else
constexpr const char* TARGET_PROCESSOR = "";
#endif

#ifndef DEXAR_BUILD_DATE
// The build may define this macro itself; it must then expand to a string, since show_build_line
// prints it with %s. Otherwise it is the day this file was compiled, which need not be the day the
// program was linked.
#define DEXAR_BUILD_DATE __DATE__
#endif

void show_environment_option(const char* name) {
    const char* value = std::getenv(name);
    // A variable that is set but empty is shown as "[none]", just like an unset one. The null test
    // must come first, as getenv returns null for an unset name. Names are right-aligned in 16
    // columns, so LORVANEOPT gets six spaces in front.
    std::printf("%16s:  %s\n", name, value != nullptr && *value != '\0' ? value : "[none]");
}

}  // namespace

// A nonzero error_flag sends the screen to stderr and returns RC_PARAM; zero means the user asked
// for help, which goes to stdout, where it can be piped, with RC_OK.
int show_usage(int error_flag) {
    FILE* out = error_flag ? stderr : stdout;
    if (g_options.detail_mode) detail_usage(out);
    else extractor_usage(out);
    return error_flag ? RC_PARAM : RC_OK;
}

void show_build_line() {
    char version[80];
    // The minor number is padded to two digits: gcc 13.2 gives "13.02". Two ints and a point fit
    // easily in the 80 bytes.
    std::snprintf(version, sizeof version, "%d.%02d", COMPILER_MAJOR, COMPILER_MINOR);
    std::printf("Compiled with %s%s for %s%s%s%s.\n\n", COMPILER_NAME, version, TARGET_SYSTEM, TARGET_PROCESSOR,
                " on ", DEXAR_BUILD_DATE);
}

int show_version() {
    print_banner(stdout);
    std::printf("Latest sources and executables are always in https://dexar.example.org/pub/,\n"
                "at least as of the date of this release; see the file \"Where\" for other sites.\n\n");
    show_build_line();
    std::printf("Dexar special compilation options:\n");
    // These two lines are fixed text, not derived from macros, so a change in the compile options
    // has to be made here by hand.
    std::printf("\t%s\n", "CHECK_EOF");
    std::printf("\t%s\n", "[decryption]");
    std::printf("\nDexar and Lorvane environment options:\n");
    show_environment_option("DEXAR");
    show_environment_option("DEXAROPT");
    show_environment_option("LORVANE");
    show_environment_option("LORVANEOPT");
    return RC_OK;
}
