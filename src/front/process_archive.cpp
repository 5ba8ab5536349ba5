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
int dispatch_archive(ArchiveVisit& visit, Listing& listing) {
    const Options& o = visit.options;
    if (o.detail_mode) {
        int rc = detail_list_members(listing);
        if (o.detail_format > 9) std::fputs("\n", stdout);
        return rc;
    }
    if (o.list_level != 0 && !o.test_only && !o.to_stdout) return list_members(listing);
    return extraction_pass(visit.extraction, visit.reader, visit.answers);
}

int not_a_file(const ArchiveVisit& visit, bool retry, bool is_directory) {
    if (retry) {
        const char* program = program_display_name(visit.options);
        const ArgumentLists& a = visit.args;
        if (visit.no_directory_seen)
            std::fprintf(stderr, "%s:  can't find zipfile directory in %s,\n        %sand can't find %s, period.\n",
                         program, a.archive_argument, visit.options.detail_mode ? "  " : "", a.archive_name);
        else
            std::fprintf(stderr, "%s:  can't find either %s or %s, so there.\n", program, a.archive_argument,
                         a.archive_name);
    }
    return is_directory ? RC_IS_DIR : RC_NOZIP;
}

// Everything after the archive is open; the caller closes it.
int process_open_archive(ArchiveVisit& visit, bool retry, bool executable) {
    ArchiveReader& reader = visit.reader;
    const Options& o = visit.options;
    const char* name = visit.args.archive_name;
    if (o.quiet == 0 && !o.detail_mode) std::printf("Archive:  %s\n", name);

    Listing listing{reader, o, visit.args};
    const int64_t length = reader.archive_input.length;
    int result;
    if (o.detail_mode) {
        result = reader.locate_end_record(length);
        if (result == RC_OK) result = detail_archive_header(listing);
    } else {
        result = reader.locate_end_record(length < END_RECORD_SEARCH_SPAN ? length : END_RECORD_SEARCH_SPAN);
        if (result == RC_OK) result = reader.show_archive_comment();
    }
    if (result > RC_WARN) {
        if (executable)
            std::fprintf(stderr, "note:  %s may be a plain executable, not an archive\n", name);
        if (retry) return result;
        visit.no_directory_seen = true;
        return RC_NOZIP;
    }
    if (!o.detail_mode && o.comment_level > 0) return result;

    if (!reader.position_at_central_directory(result)) return result;
    const int rc = dispatch_archive(visit, listing);
    return rc > result ? rc : result;
}

}  // namespace

int process_archive(ArchiveVisit& visit, bool retry) {
    FileStatus st{};
    const char* name = visit.args.archive_name;
    bool exists = services().query_path_info(name, st) == 0;
    if (!exists || st.is_directory) return not_a_file(visit, retry, exists && st.is_directory);
    if (visit.reader.open(name, st.size) != ArchiveOpen::OPENED) return RC_NOZIP;
    int result = process_open_archive(visit, retry, st.executable);
    visit.reader.close();
    return result;
}
