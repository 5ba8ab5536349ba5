// archive_loop.cpp -- program entry of dexar, the loop over archive names
// with its ".zip" retry and run totals, and the end of a run.

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "archive/archive.h"
#include "charset/charset.h"
#include "codecs/codecs.h"
#include "crypt/crypt.h"
#include "extract/extract.h"
#include "front/front_internal.h"
#include "list/list.h"
#include "match/match.h"
#include "platform/services.h"

const char* program_display_name(const Options& options) { return options.detail_mode ? "lorvane" : "dexar"; }

namespace {

// The program-wide records of a run, as the start of the program has them.
void start_program_records() {
    g_options.reset();
    g_args.reset();
    forget_case_tables();
}

}  // namespace

// The record of the passes starts cleared; the output sink's decoders are
// made by the first pass, with a window of zeros as the program starts it.
DexarRun::DexarRun() : extraction_(g_options, g_args) {
    start_program_records();
    extraction_.reset();
}

// The record of the passes goes with the run, after giving back what it
// holds besides memory.
DexarRun::~DexarRun() {
    extraction_.give_back();
    start_program_records();
}

// ---- signals ----

// Every signal whose default action ends the program (ending_signals: the
// interrupt, termination and hangup, the faults, the timers, the resource
// limits, the real-time signals) still ends it, by that signal, so that a
// shell or a script sees the run fail (status 128 + N, 130 for Ctrl-C)
// instead of taking an interrupted extraction for a finished one.  Before it
// does, the temporary file of a member being written is removed (a file of
// the member's name stays as it was) and the terminal gets its settings
// back.  A segmentation fault, which only a corrupt archive should be able
// to cause, ends the run with its one message and status 3 instead.  Only
// async-signal-safe calls are made here.  A signal the program was started
// with ignored (a hangup under nohup) stays ignored.
//
// A broken pipe is no signal here: a write to a pipe whose reader has gone
// away fails with EPIPE, and a failed write to standard output is ignored by
// the output sink, so that the pass goes on to check and report every
// member and the run ends with its own result.
//
// An ending signal that comes while a member's file is being created is
// held until the creation has ended (hold_ending_signal), so that the file
// is removed if it was made.  A segmentation fault is never held: the
// instruction that caused it would only run again.
extern "C" void on_signal(int signal_number) {
    if (signal_number != SIGSEGV && hold_ending_signal(signal_number)) return;
    discard_temporary_on_signal();
    console_restore_on_signal();
    if (signal_number == SIGSEGV) {
        static const char message[] = "error:  zipfile probably corrupt (segmentation violation)\n";
        ssize_t ignored = ::write(2, message, sizeof message - 1);
        (void)ignored;
        _exit(RC_BADERR);
    }
    end_by_signal(signal_number);
}

void install_signal_handlers() {
    install_ending_signal_handler(on_signal);
    std::signal(SIGPIPE, SIG_IGN);
}

// ---- the archive loop ----

namespace {

struct LoopCounts {
    int succeeded, warned, failed, no_directory, directories;
    int worst, last;

    void count(int result) {
        if (result == RC_WARN) ++warned;
        else if (result == RC_IS_DIR) ++directories;
        else if (result == RC_NOZIP) ++no_directory;
        else if (result != RC_OK) ++failed;
        else ++succeeded;
    }
    void raise(int result) {
        if (result > worst) worst = result;
    }
};

void print_totals(const LoopCounts& c) {
    // A directory does not count against the blank line, but it does make a
    // single success worth a line of its own.
    bool troubled = c.warned || c.failed || c.no_directory;
    bool others = troubled || c.directories;
    if (troubled || c.succeeded != 1) std::fprintf(stderr, "\n");
    if (c.succeeded > 1 || (c.succeeded == 1 && others))
        std::fprintf(stderr, "%d archive%s successfully processed.\n", c.succeeded,
                     c.succeeded == 1 ? " was" : "s were");
    if (c.warned > 0)
        std::fprintf(stderr, "%d archive%s had warnings but no fatal errors.\n", c.warned, c.warned == 1 ? "" : "s");
    if (c.failed > 0)
        std::fprintf(stderr, "%d archive%s had fatal errors.\n", c.failed, c.failed == 1 ? "" : "s");
    if (c.no_directory > 0)
        std::fprintf(stderr, "%d file%s had no zipfile directory.\n", c.no_directory, c.no_directory == 1 ? "" : "s");
    if (c.directories == 1) std::fprintf(stderr, "1 \"zipfile\" was a directory.\n");
    else if (c.directories > 1) std::fprintf(stderr, "%d \"zipfiles\" were directories.\n", c.directories);
    if (c.succeeded + c.warned + c.failed == 0) std::fprintf(stderr, "No zipfiles found.\n");
}

}  // namespace

int archive_loop(ExtractionPass& extraction, const Options& options, ArgumentLists& args, ArchiveReader& reader,
                 RunAnswers& answers) {
    LoopCounts c{};
    ArchiveVisit visit{extraction, options, args, reader, answers, false};
    // The expansion of the archive argument, whose storage holds the name
    // being read.  The last name tried outlives the end of the iteration
    // and has room for the ".zip" of the retry, which is appended to the
    // whole name in place.
    ArchiveNames names;
    char* last_name = nullptr;
    while (char* name = next_archive_name(names, args.archive_argument)) {
        args.archive_name = name;
        last_name = name;
        if (options.quiet == 0 && c.last != RC_NOZIP && c.last != RC_IS_DIR &&
            c.succeeded + c.warned + c.failed + c.no_directory > 0)
            std::printf("\n");
        std::fflush(stdout);
        c.last = process_archive(visit, false);
        c.count(c.last);
        if (c.last != RC_IS_DIR) c.raise(c.last);
    }
    if (c.succeeded + c.warned + c.failed == 0 && c.no_directory + c.directories == 1 && last_name != nullptr) {
        c.no_directory = c.directories = 0;
        if (c.worst == RC_NOZIP) c.worst = RC_OK;
        std::strcat(last_name, ".zip");
        args.archive_name = last_name;
        int result = process_archive(visit, true);
        if (result == RC_IS_DIR) c.directories = 1;
        else if (result != RC_NOZIP) c.count(result);
        c.raise(result);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    if (has_wildcards(args.archive_argument)) print_totals(c);
    // The name was the expansion's, which ends here.
    args.archive_name = nullptr;
    return c.worst;
}

// ---- program entry ----

namespace {

// The program name is what follows the last "/" or "\" of the first
// argument.  Lorvane is chosen by a name that begins with "lorvane" or "qx"
// (case-blind) or by -Z as the first argument.
bool detail_personality(int argc, char** argv) {
    const char* name = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    for (const char* p = name; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    return compare_prefix_nocase(name, "lorvane", 7) == 0 || compare_prefix_nocase(name, "qx", 2) == 0 ||
           (argc > 1 && std::strncmp(argv[1], "-Z", 2) == 0);
}

// "--help" or "--version" as the one argument, as a Linux user types them
// first: the usage screen of the personality, or the version screen.  Only
// the command line itself counts -- not the words of the environment --
// and nothing else is parsed differently.
enum class HelpRequest { NONE, USAGE, VERSION };

HelpRequest help_request(int argc, char** argv) {
    if (argc != 2) return HelpRequest::NONE;
    if (std::strcmp(argv[1], "--help") == 0) return HelpRequest::USAGE;
    if (std::strcmp(argv[1], "--version") == 0) return HelpRequest::VERSION;
    return HelpRequest::NONE;
}

void report_no_buffer_memory() { std::fprintf(stderr, "error:  can't allocate dexar buffers\n"); }

// What a run holds for its whole length -- the extraction root, the output
// buffers and the decoders (the output sink's) -- is given back when the
// run ends, by its return or by end_program alike (the words of the
// environment and the reader, with the input buffer, are locals of the
// run).
class RunStorage {
public:
    explicit RunStorage(ExtractionPass& extraction) : extraction_(extraction) {}
    ~RunStorage() {
        (void)checkdir(extraction_, nullptr, CHECKDIR_END);
        extraction_.output.reset();
    }
    RunStorage(const RunStorage&) = delete;
    RunStorage& operator=(const RunStorage&) = delete;

private:
    ExtractionPass& extraction_;
};

int dexar_program(ExtractionPass& extraction, int argc, char** argv) {
    static char empty_name[] = "dexar";
    static char* no_arguments[] = {empty_name, nullptr};
    if (argc < 1 || argv == nullptr || argv[0] == nullptr) {
        argc = 1;
        argv = no_arguments;
    }
    g_options.detail_mode = detail_personality(argc, argv);
    if (const HelpRequest help = help_request(argc, argv); help != HelpRequest::NONE)
        return help == HelpRequest::USAGE ? show_usage(0) : show_version();
    int rc;
    // The words of the environment, which the arguments point into from
    // here to the end of the run.
    FrontState front;
    if (g_options.detail_mode) {
        envargs(front, &argc, &argv, "LORVANE", "LORVANEOPT");
        rc = parse_detail_options(extraction, &argc, &argv);
    } else {
        envargs(front, &argc, &argv, "DEXAR", "DEXAROPT");
        rc = parse_extract_options(extraction, &argc, &argv);
    }
    if (argc < 0 || rc != RC_OK) return rc;

    for (int i = 0; i <= argc; ++i)
        for (char* p = argv[i]; *p != '\0'; ++p)
            if (*p == '\\') *p = '/';

    g_args.archive_argument = argv[0];
    if (argc == 0) g_options.match_all = 1;
    else scan_member_arguments(extraction, argv + 1, argc);

    ArchiveReader reader(g_options, g_options.detail_mode ? Personality::DETAIL_LISTING : Personality::EXTRACTOR);
    const bool have_input_buffer = reader.obtain_buffer(INPUT_BUFFER_ALLOCATION);
    const bool have_output_buffer = extraction.output.out_buffer.obtain(OUT_BUFFER_SIZE);
    if (!have_input_buffer || !have_output_buffer) {
        report_no_buffer_memory();
        return RC_MEM;
    }
    RunAnswers answers = RunAnswers::of_command_line(g_options);
    return archive_loop(extraction, g_options, g_args, reader, answers);
}

}  // namespace

int run_dexar(int argc, char** argv) {
    DexarRun run;
    return run.run(argc, argv);
}

int DexarRun::run(int argc, char** argv) {
    // Without memory for even the end of the run, the run cannot start: the
    // same as no memory for its buffers.
    if (!prepare_program_end()) {
        report_no_buffer_memory();
        return RC_MEM;
    }
    int status;
    try {
        // The case of national names is a constant of the run.
        build_case_tables();
        const RunStorage storage(extraction_);
        status = dexar_program(extraction_, argc, argv);
    } catch (const ProgramEnd& end) {
        status = end.status;
    } catch (const std::bad_alloc&) {
        // Only the services layer works with std::string, which reports a
        // failed allocation this way; the rest of the program takes memory
        // through HeapBlock, which answers a failed request instead.  What
        // the services needed was working storage of the run.
        status = RC_MEM_PASS;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    return status;
}
