// options.cpp -- options from the environment and the command line.
//
// The words of DEXAR (or, when it is unset or empty, DEXAROPT) go in front
// of the command-line arguments.  Option letters may be combined after one
// dash; a "-" among the letters counts one negation, which carries over to
// the following letters (and arguments) until a letter that can be negated
// uses it.  The arguments after the archive name are split into the include
// list, the exclude list (after -x) and the extraction root (-d).

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "extract/extract.h"
#include "front/front_internal.h"

// ---- environment ----

// A word is a run of characters other than the blank; tabs are ordinary
// characters and there is no quoting.
int count_words(const char* s) {
    int words = 0;
    for (const char* p = s; *p != '\0';) {
        while (*p == ' ') ++p;
        if (*p == '\0') break;
        ++words;
        while (*p != '\0' && *p != ' ') ++p;
    }
    return words;
}

[[noreturn]] static void envargs_out_of_memory() {
    std::perror("envargs:  can't get memory for arguments");
    end_program(2);
}

void envargs(FrontState& front, int* argc, char*** argv, const char* first_name, const char* second_name) {
    const char* value = std::getenv(first_name);
    if (value == nullptr || *value == '\0') {
        value = std::getenv(second_name);
        if (value == nullptr || *value == '\0') return;
    }
    size_t length = std::strlen(value);
    if (!front.env_copy.obtain(length + 1)) envargs_out_of_memory();
    char* copy = front.env_copy.get();
    std::memcpy(copy, value, length + 1);

    int words = count_words(copy);
    if (!front.env_vector.obtain(static_cast<size_t>(words + *argc + 1))) envargs_out_of_memory();
    char** vector = front.env_vector.get();

    int n = 0;
    vector[n++] = (*argv)[0];
    for (char* p = copy; *p != '\0';) {
        if (*p == ' ') {
            *p++ = '\0';
            continue;
        }
        vector[n++] = p;
        while (*p != '\0' && *p != ' ') ++p;
    }
    for (int i = 1; i < *argc; ++i) vector[n++] = (*argv)[i];
    vector[n] = nullptr;
    *argv = vector;
    *argc = words + *argc;
}

// ---- the password for scripts ----

bool take_password_option(ExtractionPass& extraction, const char* arg) {
    constexpr char FILE_OPTION[] = "--password-file=";
    constexpr char FD_OPTION[] = "--password-fd=";
    const char* file = nullptr;
    const char* descriptor = nullptr;
    if (std::strncmp(arg, FILE_OPTION, sizeof FILE_OPTION - 1) == 0) file = arg + sizeof FILE_OPTION - 1;
    else if (std::strncmp(arg, FD_OPTION, sizeof FD_OPTION - 1) == 0) descriptor = arg + sizeof FD_OPTION - 1;
    else return false;
    int error = EINVAL;
    if (file != nullptr && *file != '\0') {
        error = take_given_password(extraction.password, file, -1);
    } else if (descriptor != nullptr) {
        char* end;
        errno = 0;
        const long fd = std::strtol(descriptor, &end, 10);
        error = *descriptor == '\0' || *end != '\0' || errno != 0 || fd < 0 || fd > INT32_MAX
                    ? EBADF
                    : take_given_password(extraction.password, nullptr, static_cast<int>(fd));
    }
    if (error == 0) return true;
    std::fprintf(stderr, "error:  can't read password from %s%s:  %s\n", file != nullptr ? "" : "descriptor ",
                 file != nullptr ? file : descriptor, std::strerror(error));
    end_program(RC_PARAM);
}

// ---- the number of threads ----

// --threads=N: at most N members of a test or an extraction are decoded at
// once (1: one after the other, on the one thread; see member_workers.h).
// Without it, as many as the processors the process may use, up to
// THREADS_AUTOMATIC_MAX.  A value that is no number from 1 to THREADS_MAX is
// a usage error.
bool take_threads_option(const char* arg) {
    constexpr char THREADS_OPTION[] = "--threads=";
    if (std::strncmp(arg, THREADS_OPTION, sizeof THREADS_OPTION - 1) != 0) return false;
    const char* value = arg + sizeof THREADS_OPTION - 1;
    char* end;
    errno = 0;
    const long count = std::strtol(value, &end, 10);
    if (*value < '0' || *value > '9' || *end != '\0' || errno != 0 || count < 1 || count > THREADS_MAX) {
        std::fprintf(stderr, "error:  --threads takes a number of threads from 1 to %d, not \"%s\"\n", THREADS_MAX,
                     value);
        end_program(RC_PARAM);
    }
    g_options.threads = static_cast<int16_t>(count);
    return true;
}

// ---- option letters ----

static int16_t floor_zero(int value) { return static_cast<int16_t>(value < 0 ? 0 : value); }

// Applies one option letter with negation count n; returns false for a
// letter without meaning (the caller sets the error flag).  n is cleared by
// every letter that can be negated.
static bool apply_option_letter(char letter, int& n) {
    Options& o = g_options;
    bool negated = n > 0;
    switch (letter) {
    case 'a': o.text_mode = negated ? floor_zero(o.text_mode - n) : static_cast<int16_t>(o.text_mode + 1); break;
    case 'b': if (!negated) o.text_mode = 0; break;
    case 'c': o.to_stdout = !negated; break;
    case 'C': o.fold_case = !negated; break;
    case 'd': case 'e': case 'x': return true;   // no negated form; n stays
    case 'f': o.freshen = o.update = !negated; break;
    case 'j': o.junk_paths = !negated; break;
    case 'l': o.list_level = negated ? floor_zero(o.list_level - n) : static_cast<int16_t>(o.list_level + 1); break;
    case 'L': o.lowercase_names = !negated; break;
    case 'n': o.never_overwrite = !negated; break;
    case 'o':
        if (negated) {
            o.replace_all = floor_zero(o.replace_all - n);
            o.answer_yes = floor_zero(o.answer_yes - n);
        } else {
            ++o.replace_all;
            ++o.answer_yes;
        }
        break;
    case 'p':
        if (negated) {
            o.quiet = floor_zero(o.quiet - 999);
            o.to_stdout = 0;
        } else {
            o.to_stdout = 1;
            o.quiet = static_cast<int16_t>(o.quiet + 999);
        }
        break;
    case 'q': o.quiet = negated ? floor_zero(o.quiet - n) : static_cast<int16_t>(o.quiet + 1); break;
    case 's': o.blanks_to_underscores = !negated; break;
    case 't': o.test_only = !negated; break;
    case 'u': o.update = !negated; break;
    case 'U': o.lowercase_names = negated; break;
    case 'v':
        if (negated) o.list_level = floor_zero(o.list_level - n);
        else o.list_level = static_cast<int16_t>(o.list_level == 0 ? 2 : o.list_level + 1);
        break;
    case 'V': o.keep_versions = !negated; break;
    case 'z': o.comment_level = static_cast<int16_t>(negated ? o.comment_level - n : o.comment_level + 1); break;
    case '$': o.label_volumes = negated ? floor_zero(o.label_volumes - n) : static_cast<int16_t>(o.label_volumes + 1); break;
    default: return false;
    }
    n = 0;
    return true;
}

int parse_extract_options(ExtractionPass& extraction, int* argc, char*** argv) {
    char** arg = *argv + 1;
    int left = *argc - 1;   // arguments from arg on
    bool error = false;
    int n = 0;
    for (; left > 0 && (*arg)[0] == '-'; ++arg, --left) {
        if (take_password_option(extraction, *arg) || take_threads_option(*arg)) continue;
        for (const char* p = *arg + 1; *p != '\0'; ++p) {
            if (*p == '-') ++n;
            else if (!apply_option_letter(*p, n)) error = true;
        }
    }
    Options& o = g_options;
    if ((o.to_stdout && o.test_only) || (o.to_stdout && o.update) || (o.test_only && o.update) ||
        (o.freshen && o.never_overwrite)) {
        std::fprintf(stderr, "error:  -fn or any combination of -c, -l, -p, -t, -u and -v options invalid\n");
        error = true;
    }
    if (o.text_mode > 2) o.text_mode = 2;
    if (o.replace_all != 0 && o.never_overwrite) {
        std::fprintf(stderr, "caution:  both -n and -o specified; ignoring -o\n");
        o.replace_all = 0;
    }
    bool have_archive = left > 0;
    if (have_archive && !error) {
        o.extract_to_disk = !o.to_stdout && !o.test_only && !o.list_level;
        *argv = arg;
        *argc = left - 1;
        return RC_OK;
    }
    *argv = arg;
    *argc = left - 1;
    if (o.list_level >= 2 && !have_archive) {
        if (o.quiet > 3) {
            std::printf("512\n");
            return RC_OK;
        }
        return show_version();
    }
    return show_usage(error);
}

// ---- the arguments after the archive name ----

// Ends the list that starts at list with a null entry at end and returns the
// number of patterns in it.
static int32_t end_list_at(char** list, char** end) {
    *end = nullptr;
    return static_cast<int32_t>(end - list);
}

void scan_member_arguments(ExtractionPass& extraction, char** rest, int count) {
    ArgumentLists& a = g_args;
    a.include_patterns = rest;
    a.include_count = count;
    bool in_include = false, in_exclude = false, d_seen = false;
    for (int i = 0; i < count; ++i) {
        char* arg = rest[i];
        if (!d_seen && std::strncmp(arg, "-d", 2) == 0) {
            bool first = i == 0;
            d_seen = true;
            if (in_include) {
                a.include_count = end_list_at(a.include_patterns, rest + i);
                in_include = false;
            } else if (in_exclude) {
                a.exclude_count = end_list_at(a.exclude_patterns, rest + i);
            }
            const char* directory = arg + 2;
            if (*directory == '\0') {
                if (i + 1 >= count) {
                    std::fprintf(stderr, "error:  must specify directory to which to extract with -d option\n");
                    end_program(RC_PARAM);
                }
                directory = rest[++i];
            }
            if (g_options.extract_to_disk) {
                extraction.name_mapping.may_create_dirs = !g_options.freshen;
                const int status = root_failure_status(checkdir(extraction, directory, CHECKDIR_ROOT));
                if (status != RC_OK) end_program(status);
            } else {
                std::fprintf(stderr, "caution:  not extracting; -d ignored\n");
            }
            if (first) {
                if (i + 1 >= count) {
                    g_options.match_all = 1;
                    a.include_patterns = default_include_list();
                    a.include_count = 0;
                    return;
                }
                a.include_patterns = rest + i + 1;
                a.include_count = count - (i + 1);
            }
        } else if (in_exclude) {
            continue;
        } else if (std::strcmp(arg, "-x") == 0) {
            in_exclude = true;
            if (a.include_patterns == rest + i) {
                a.include_patterns = default_include_list();
                a.include_count = 0;
            } else if (in_include) {
                a.include_count = end_list_at(a.include_patterns, rest + i);
                in_include = false;
            }
            a.exclude_patterns = rest + i + 1;
            a.exclude_count = count - (i + 1);
        } else {
            in_include = true;
        }
    }
}
