// directory_walk.cpp -- the central directory entry by entry, and the
// choice of the members a walk takes.
//
// A central file header is a 4-byte signature, a 42-byte fixed part (see
// format.h) and three variable fields: the name, the extra field and the
// file comment.  The end record says how many entries there are; after the
// last one its own signature must follow (or, in an archive with zip64 end
// records, the zip64 end record's), or the directory is not what the end
// record says it is.  The cursor reads an entry's pieces in the order
// they lie in the file and leaves the input right behind what it read, so
// that a caller who leaves the directory for a while (the extraction pass
// visits the members of a block) only needs to come back to the same spot.
//
// Selection is by wildcard patterns: the include list (every member, when
// no names were given), then the exclude list, each tried in order with the
// first match counting.  A pattern that matched no member at all is
// reported after the walk.  Matching works on the name as it is stored, as
// on the original platform: in a UTF-8 locale a name stored in the
// country's code page is matched with each pattern converted once to the
// code page (so that "?" is one national character and -C folds national
// letters with the code page's tables), any other name with the pattern as
// typed.

#include <cstdio>
#include <cstring>

#include "archive/archive.h"
#include "charset/charset.h"
#include "match/match.h"

// ---- messages ----

void print_binary_mode_advice() { std::fprintf(stderr, "%s", BINARY_MODE_ADVICE); }

void print_no_central_signature(uint64_t number) {
    std::fprintf(stderr, "error:  expected central file header signature not found (file #%llu).\n",
                 static_cast<unsigned long long>(number));
}

void ArchiveReader::print_bad_extra_length(const char* where) const {
    NationalName shown;
    std::fprintf(stderr, "%s:  bad extra field length (%s)\n", console_member_name(shown), where);
}

void print_no_end_signature() {
    std::fprintf(stderr, "\nnote:  didn't find end-of-central-dir signature at end of central dir.\n");
}

// ---- the cursor ----

CentralCursor::Started CentralCursor::start_entry() {
    if (started_) ++index_;
    started_ = true;
    --left_;
    switch (reader_.read_signature(reader_.signatures.central)) {
    case SignatureRead::ARCHIVE_ENDS: return {EntryStart::ARCHIVE_ENDS, nullptr};
    case SignatureRead::DIFFERS: return {EntryStart::NOT_CENTRAL, nullptr};
    case SignatureRead::MATCHES: break;
    }
    if (reader_.load_central_entry() != RC_OK) return {EntryStart::ARCHIVE_ENDS, nullptr};
    CentralEntry& e = reader_.central_entry;
    if (names_ == NameCase::AS_STORED) e.name_flags &= static_cast<uint16_t>(~MEMBER_LOWERCASE_NAME);
    return {EntryStart::READ, &e};
}

int CentralCursor::skip_name() {
    extra_read_ = false;
    return reader_.read_field(reader_.central_entry.name_length, FIELD_SKIP);
}

int CentralCursor::read_name() {
    extra_read_ = false;
    const CentralEntry& e = reader_.central_entry;
    return reader_.read_name(e.name_length, e.name_facts());
}

bool CentralCursor::needs_zip64() const {
    const CentralEntry& e = reader_.central_entry;
    return e.compressed_size == HEADER_FIELD_IN_ZIP64 || e.uncompressed_size == HEADER_FIELD_IN_ZIP64 ||
           e.local_offset == HEADER_FIELD_IN_ZIP64 || e.disk_start == DISK_FIELD_IN_ZIP64;
}

int CentralCursor::read_extra() {
    if (extra_read_) return RC_OK;
    extra_read_ = true;
    zip64_cut_short_ = false;
    reader_.release_extra_field();
    const int rc = reader_.read_field(reader_.central_entry.extra_length, FIELD_EXTRA);
    if (rc > RC_WARN) return rc;
    if (take_zip64_fields(reader_.central_entry, reader_.extra_field.get(), reader_.extra_field_length()) ==
        Zip64Fields::CUT_SHORT) {
        zip64_cut_short_ = true;
        return RC_BADERR;
    }
    return rc;
}

int CentralCursor::skip_extra() {
    if (extra_read_) return RC_OK;
    // The values of all-ones fields are in the extra field.
    if (needs_zip64()) return read_extra();
    extra_read_ = true;
    return reader_.read_field(reader_.central_entry.extra_length, FIELD_SKIP);
}

int CentralCursor::read_comment(int mode) { return reader_.read_field(reader_.central_entry.comment_length, mode); }

SignatureRead ArchiveReader::read_directory_end() {
    return read_signature(end_record.has_zip64 ? signatures.zip64_end : signatures.end);
}

// ---- the selector ----

namespace {

// A flag per pattern of a list with count patterns, when there are any and
// the heap has room.
HeapBlock<int16_t> matched_flags(int32_t count) {
    HeapBlock<int16_t> flags;
    if (count >= 1) (void)flags.obtain(static_cast<size_t>(count), true);
    return flags;
}

}  // namespace

MemberSelector::MemberSelector(const ArgumentLists& lists, bool match_all, int fold_case, const CaseTables& tables)
    : match_all_(match_all), fold_case_(fold_case), tables_(tables) {
    include_.patterns = lists.include_patterns;
    include_.matched = matched_flags(lists.include_count);
    include_.make_code_page_forms();
    exclude_.patterns = lists.exclude_patterns;
    exclude_.matched = matched_flags(lists.exclude_count);
    exclude_.make_code_page_forms();
}

void MemberSelector::PatternList::make_code_page_forms() {
    if (patterns == nullptr || patterns[0] == nullptr || !services().national_locale().utf8) return;
    size_t count = 0, bytes = 0;
    for (; patterns[count] != nullptr; ++count) bytes += std::strlen(patterns[count]) + 1;
    // A character of the code page is never longer than its UTF-8 form.
    if (!forms.obtain(count, true) || !form_text.obtain(bytes)) {
        forms.release();
        return;
    }
    char* next = form_text.get();
    for (size_t i = 0; i < count; ++i) {
        // A pattern that is no UTF-8 was typed in bytes of the code page
        // (as a script written for the stored names would type it).
        if (!is_utf8(patterns[i], std::strlen(patterns[i]), false)) {
            forms[i] = patterns[i];
            continue;
        }
        const size_t room = static_cast<size_t>(form_text.get() + bytes - next);
        if (!code_page_form(patterns[i], next, room)) continue;
        forms[i] = next;
        next += std::strlen(next) + 1;
    }
}

int MemberSelector::PatternList::first_match(const char* name, bool in_code_page, int fold_case,
                                             const CaseTables& tables) {
    if (patterns == nullptr) return -1;
    const bool converted = in_code_page && !forms.empty();
    for (size_t i = 0; patterns[i] != nullptr; ++i) {
        const char* pattern = converted ? forms[i] : patterns[i];
        if (pattern != nullptr && wildmatch(name, pattern, fold_case, tables)) {
            if (i < matched.count()) matched[i] = 1;
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool MemberSelector::selects(const ArchiveReader& reader) {
    if (match_all_) return true;
    const char* name = reader.standing_name();
    const bool in_code_page = name_charset(reader.standing_origin()) == NameCharset::CODE_PAGE;
    const int fold = reader.member_fold_case(fold_case_);
    return include_.first_match(name, in_code_page, fold, tables_) >= 0 &&
           exclude_.first_match(name, in_code_page, fold, tables_) < 0;
}

void MemberSelector::report_unmatched() const {
    for (size_t i = 0; i < include_.matched.count() && include_.patterns[i] != nullptr; ++i)
        if (include_.matched[i] == 0) std::fprintf(stderr, "caution: filename not matched:  %s\n", include_.patterns[i]);
    for (size_t i = 0; i < exclude_.matched.count() && exclude_.patterns[i] != nullptr; ++i)
        if (exclude_.matched[i] == 0)
            std::fprintf(stderr, "caution: excluded filename not matched:  %s\n", exclude_.patterns[i]);
}
