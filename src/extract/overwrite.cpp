// overwrite.cpp -- whether a member is written to disk: the name mapped to
// its path, the age of a file already there, the options -n, -o, -f and -u,
// and the replace question.
//
// The decision, for the first condition that holds in each group:
//
//   no file there        -f (for a stored name)        skip
//                        otherwise                     extract
//   file is older        -n                            skip
//                        -o (or an earlier "A")        extract
//                        otherwise                     ask
//   same age or newer    -n                            skip
//                        -u or -f (for a stored name)  skip
//                        -o (or an earlier "A")        extract
//                        otherwise                     ask
//
// The question offers yes, no, All, None and rename.  "A" and "N" change the
// run's answers (RunAnswers) for the rest of the run; rename reads a new name, which is mapped
// by the rules of typed names (it may start at "/", it may create
// directories even with -f) and to which -f and -u no longer apply.  Nothing
// that is on disk is replaced unless the options or the answer say so; the
// end of the input answers "N".

#include <cstdio>
#include <cstring>

#include "charset/charset.h"
#include "extract/extract.h"
#include "extract/member_workers.h"
#include "platform/services.h"

namespace {

int raise_to(int result, int code) { return code > result ? code : result; }

// The end of standard input at a question answers it with "N".
void assume_none(ExtractionPass& extraction) {
    std::fprintf(stderr, " NULL\n(assuming [N]one)\n");
    std::fflush(stderr);
    extraction.pass.result = raise_to(extraction.pass.result, RC_WARN);
}

// A name the user types after "rename": the member's stored name stays as
// it was read.
using TypedName = char[NAME_BUFFER_SIZE];

// Reads a new name for the member, asking again on an empty line; false at
// the end of the input.
bool read_new_name(TypedName& typed) {
    do {
        std::fprintf(stderr, "new name: ");
        std::fflush(stderr);
        if (std::fgets(typed, sizeof typed, stdin) == nullptr) return false;
        const size_t length = std::strlen(typed);
        if (length > 0 && typed[length - 1] == '\n') {
            typed[length - 1] = '\0';
        } else {
            // The rest of a longer line is not the answer to a later question.
            int ch;
            while ((ch = std::getchar()) != EOF && ch != '\n') {
            }
        }
    } while (typed[0] == '\0');
    return true;
}

enum Answer { ANSWER_EXTRACT, ANSWER_SKIP, ANSWER_RENAME };

// "N": no file is replaced from now on, and none is asked about.
Answer replace_none(ExtractionPass& extraction) {
    RunAnswers& a = *extraction.pass.answers;
    a.never_overwrite = 1;
    a.replace_all = 0;
    a.answer_yes = 0;
    return ANSWER_SKIP;
}

Answer ask_replace(ExtractionPass& extraction, TypedName& typed) {
    AnswerBuffer answer_buf;
    // The earlier members' output comes before the question; a run the user
    // stopped at one of them asks nothing more.
    if (extraction.pass.order != nullptr) {
        extraction.pass.order->before_question();
        if (extraction.pass.order->stopped()) return ANSWER_SKIP;
    }
    for (;;) {
        std::fprintf(stderr, "replace %s? [y]es, [n]o, [A]ll, [N]one, [r]ename: ", shown_name(extraction));
        std::fflush(stderr);
        if (!read_answer_line(answer_buf)) {
            assume_none(extraction);
            answer_buf[0] = 'N';
            answer_buf[1] = '\0';
        }
        switch (answer_buf[0]) {
        case 'y': case 'Y':
            return ANSWER_EXTRACT;
        case 'A':
            extraction.pass.answers->replace_all = 1;
            extraction.pass.answers->never_overwrite = 0;
            return ANSWER_EXTRACT;
        case 'N':
            return replace_none(extraction);
        case 'n':
            return ANSWER_SKIP;
        case 'r': case 'R':
            if (read_new_name(typed)) return ANSWER_RENAME;
            // No name can be read: as at the end of the input above.
            assume_none(extraction);
            return replace_none(extraction);
        default:
            std::fprintf(stderr, "error:  invalid response [%c]\n", answer_buf[0]);
            break;
        }
    }
}

}  // namespace

int overwrite_action(ExtractionPass& extraction, int existing_state, int typed_name) {
    const Options& o = extraction.options;
    const RunAnswers& a = *extraction.pass.answers;
    if (existing_state < 0) return o.freshen && !typed_name ? OVERWRITE_SKIP : OVERWRITE_EXTRACT;
    if (a.never_overwrite) return OVERWRITE_SKIP;
    if (existing_state > 0 && o.update && !typed_name) return OVERWRITE_SKIP;
    if (a.replace_all || a.answer_yes) return OVERWRITE_EXTRACT;
    return OVERWRITE_ASK;
}

namespace {

// What the pass makes of mapname's answer: true when the member goes on to
// the overwrite decision; otherwise it is skipped, with RC_ERR for the pass
// when the name could not be mapped.  name is the name mapname was given,
// typed or the member's own.
bool path_ready(ExtractionPass& extraction, MapnameResult r, const char* name, int typed_name) {
    switch (r) {
    case MapnameResult::PATH_READY: case MapnameResult::PATH_CUT: return true;
    case MapnameResult::NOTHING_TO_DO: case MapnameResult::CREATED_DIR: return false;
    case MapnameResult::SKIP_LABEL: {
        NationalName shown;
        if (typed_name) national_name(name, LOCALE_TEXT, NameUse::CONSOLE, shown);
        else extraction.pass.reader->console_member_name(shown);
        std::fprintf(stderr, "   skipping: %-*s  %svolume label\n", console_width(shown.text, 22), shown.text,
                     extraction.options.label_volumes ? "hard disk " : "");
        return false;
    }
    case MapnameResult::FAILED: case MapnameResult::PATH_TOO_LONG: case MapnameResult::NO_MEMORY: break;
    }
    extraction.pass.result = raise_to(extraction.pass.result, RC_ERR);
    return false;
}

}  // namespace

bool decide_overwrite(ExtractionPass& extraction) {
    TypedName typed;
    char* name = extraction.pass.reader->name_buffer;
    int typed_name = 0;
    for (;;) {
        if (!path_ready(extraction, mapname(extraction, name, typed_name), name, typed_name)) return false;
        // The name check looked the name up already: its answer is the one.
        const EntryFacts& there = extraction.target_path.facts;
        const int16_t existing = existing_file_state(extraction, there);
        extraction.target_path.directory_there = there.leads_somewhere && there.status.is_directory;
        extraction.target_path.nothing_there = !there.exists;
        switch (overwrite_action(extraction, existing, typed_name)) {
        case OVERWRITE_EXTRACT: return true;
        case OVERWRITE_SKIP: return false;
        default: break;
        }
        switch (ask_replace(extraction, typed)) {
        case ANSWER_EXTRACT: return true;
        case ANSWER_SKIP: return false;
        case ANSWER_RENAME:
            name = typed;
            typed_name = 1;
            break;
        }
    }
}
