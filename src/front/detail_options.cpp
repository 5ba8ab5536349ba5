// detail_options.cpp -- the options of Lorvane, the detail-listing
// personality.
//
// Options choose a layout (detail_format) and three switches: the archive
// line (detail_header), the totals line (test_only) and the archive comment
// (comment_level).  The layout letters are -1 (bare names), -2 (names, with
// the archive line, totals and comment on request), -s, -m and -l (one
// "ls -l" line per member: short, medium, long) and -v (the verbose
// report); -h and -t alone ask for the archive line and the totals only
// (layout 0).
//
// A "-" before an option letter, also carried over from the end of the
// previous option argument, turns it off; a negated layout letter brings
// back the default layout.  Naming members drops the archive line and the
// totals unless -h or -t asks for them.

#include "front/front_internal.h"

namespace {

// Working state of the option parser.
struct DetailOptionState {
    int negation, error;
    int header_asked, totals_asked;
    int header_default = 1, totals_default = 1;
    int header_forced, totals_forced;
};

void set_layout(DetailOptionState& s, int16_t layout) {
    if (s.negation > 0) {
        g_options.detail_format = -2;
        s.negation = 0;
    } else {
        g_options.detail_format = layout;
    }
}

void apply_detail_letter(DetailOptionState& s, char letter) {
    Options& o = g_options;
    bool negated = s.negation > 0;
    switch (letter) {
    case '-': ++s.negation; break;
    case '1': set_layout(s, 1); break;
    case '2': set_layout(s, 2); break;
    case 's': set_layout(s, 3); break;
    case 'm': set_layout(s, 4); break;
    case 'l': set_layout(s, 5); break;
    case 'v': set_layout(s, 10); break;
    case 'h':
        if (negated) {
            s.header_default = s.header_forced = 0;
            s.negation = 0;
        } else {
            s.header_asked = s.header_default = s.header_forced = 1;
            if (o.detail_format == -1) o.detail_format = 0;
        }
        break;
    case 't':
        if (negated) {
            s.totals_default = s.totals_forced = 0;
            s.negation = 0;
        } else {
            s.totals_asked = s.totals_default = s.totals_forced = 1;
            if (o.detail_format == -1) o.detail_format = 0;
        }
        break;
    case 'T': o.detail_decimal_times = !negated; s.negation = 0; break;
    case 'z': o.comment_level = !negated; s.negation = 0; break;
    case 'Z': break;
    default: s.error = 1; break;
    }
}

}  // namespace

int parse_detail_options(ExtractionPass& extraction, int* argc, char*** argv) {
    DetailOptionState s{};
    char** arg = *argv + 1;
    int left = *argc - 1;
    for (; left > 0 && (*arg)[0] == '-'; ++arg, --left) {
        if (take_password_option(extraction, *arg)) continue;
        for (const char* p = *arg + 1; *p != '\0'; ++p) apply_detail_letter(s, *p);
    }
    if (left <= 0 || s.error) {
        *argv = arg;
        *argc = left - 1;
        return show_usage(s.error);
    }
    Options& o = g_options;
    bool names_given = left > 1;
    if (o.detail_format < 0 || (names_given && o.detail_format == 0)) o.detail_format = 3;
    switch (o.detail_format) {
    case 0: case 2:
        o.detail_header = static_cast<int16_t>(s.header_forced);
        o.test_only = static_cast<int16_t>(s.totals_forced);
        break;
    case 1:
        o.detail_header = o.test_only = o.comment_level = 0;
        break;
    case 3: case 4: case 5:
        o.detail_header = static_cast<int16_t>(names_given && !s.header_asked ? 0 : s.header_default);
        o.test_only = static_cast<int16_t>(names_given && !s.totals_asked ? 0 : s.totals_default);
        break;
    default:   // 10, the verbose report
        o.detail_header = static_cast<int16_t>(s.header_default);
        o.test_only = static_cast<int16_t>(s.totals_forced);
        break;
    }
    *argv = arg;
    *argc = left - 1;
    return RC_OK;
}

