// process_archive.cpp -- one archive name of the loop: the archive opened,
// its end record found and its comment or Lorvane header shown, the
// directory positioned by the reader, and then the one pass or listing the
// options choose.
//
// The reader (archive/) reads, locates, validates and positions; what is
// done with the entries is decided here.  An archive whose end record
// cannot be found is "no zipfile directory": the loop then tries the name
// with ".zip" appended once, and the messages of that retry name both
// names.

#include <cstdio>

#include "archive/archive.h"
#include "extract/extract.h"
#include "front/front_internal.h"
#include "list/list.h"
#include "platform/services.h"

namespace {

// The end-record search of the extractor covers the record (22 bytes) and
// the longest comment it may carry (65535 bytes) with some room to spare;
// Lorvane searches the whole file.
constexpr int64_t END_RECORD_SEARCH_SPAN = 66000;

// The work on the positioned central directory.
int dispatch_archive(ArchiveReader& reader, RunAnswers& answers, Listing& listing) {
    if (g_options.detail_mode) {
        int rc = detail_list_members(listing);
        if (g_options.detail_format > 9) std::fputs("\n", stdout);
        return rc;
    }
    if (g_options.list_level != 0 && !g_options.test_only && !g_options.to_stdout) return list_members(listing);
    return extraction_pass(reader, answers);
}

int not_a_file(const ArchiveVisit& visit, bool retry, bool is_directory) {
    if (retry) {
        const char* program = program_display_name();
        if (visit.no_directory_seen)
            std::fprintf(stderr, "%s:  can't find zipfile directory in %s,\n        %sand can't find %s, period.\n",
                         program, g_args.archive_argument, g_options.detail_mode ? "  " : "", g_args.archive_name);
        else
            std::fprintf(stderr, "%s:  can't find either %s or %s, so there.\n", program, g_args.archive_argument,
                         g_args.archive_name);
    }
    return is_directory ? RC_IS_DIR : RC_NOZIP;
}

// Everything after the archive is open; the caller closes it.
int process_open_archive(ArchiveVisit& visit, bool retry, bool executable) {
    ArchiveReader& reader = visit.reader;
    if (g_options.quiet == 0 && !g_options.detail_mode) std::printf("Archive:  %s\n", g_args.archive_name);

    Listing listing{reader, g_options, g_args};
    const int64_t length = reader.archive_input.length;
    int result;
    if (g_options.detail_mode) {
        result = reader.locate_end_record(length);
        if (result == RC_OK) result = detail_archive_header(listing);
    } else {
        result = reader.locate_end_record(length < END_RECORD_SEARCH_SPAN ? length : END_RECORD_SEARCH_SPAN);
        if (result == RC_OK) result = reader.show_archive_comment();
    }
    if (result > RC_WARN) {
        if (executable)
            std::fprintf(stderr, "note:  %s may be a plain executable, not an archive\n", g_args.archive_name);
        if (retry) return result;
        visit.no_directory_seen = true;
        return RC_NOZIP;
    }
    if (!g_options.detail_mode && g_options.comment_level > 0) return result;

    if (!reader.position_at_central_directory(result)) return result;
    const int rc = dispatch_archive(reader, visit.answers, listing);
    return rc > result ? rc : result;
}

}  // namespace

int process_archive(ArchiveVisit& visit, bool retry) {
    FileStatus st{};
    bool exists = services().query_path_info(g_args.archive_name, st) == 0;
    if (!exists || st.is_directory) return not_a_file(visit, retry, exists && st.is_directory);
    if (visit.reader.open(g_args.archive_name, st.size) != ArchiveOpen::OPENED) return RC_NOZIP;
    int result = process_open_archive(visit, retry, st.executable);
    visit.reader.close();
    return result;
}
