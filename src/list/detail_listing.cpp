// detail_listing.cpp -- Lorvane, the detail-listing personality: its
// options and its per-archive driver.

#include <cstdio>
#include <cstring>

#include "list/list.h"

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
        options.detail_format = -2;
        s.negation = 0;
    } else {
        options.detail_format = layout;
    }
}

void apply_detail_letter(DetailOptionState& s, char letter) {
    Options& o = options;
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

int parse_detail_options(int* argc, char*** argv) {
    DetailOptionState s{};
    char** arg = *argv + 1;
    int left = *argc - 1;
    for (; left > 0 && (*arg)[0] == '-'; ++arg, --left)
        for (const char* p = *arg + 1; *p != '\0'; ++p) apply_detail_letter(s, *p);
    if (left <= 0 || s.error) {
        *argv = arg;
        *argc = left - 1;
        return show_usage(s.error);
    }
    Options& o = options;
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

// The archive header and the member layouts arrive with the detail listing
// itself; until then an archive is refused with a clear message.
int detail_archive_header() {
    std::fprintf(stderr, "error:  the detail listing is not available yet\n");
    return RC_BADERR;
}

int detail_list_members() { return RC_BADERR; }
