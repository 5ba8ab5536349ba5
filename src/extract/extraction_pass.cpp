// extraction_pass.cpp -- the pass over the central directory that extracts,
// tests or prints the selected members of one archive.
//
// The central directory is read in blocks of up to 64 selected members.  For
// each block the pass remembers where it stands in the directory, visits
// each member's local header and data, and then returns to the directory.
// Members it cannot decode are rejected while the block is collected, so
// their messages come before the block's extraction messages.  A wrong local
// header offset is retried once with the offset correction removed (or put
// back): archives whose stub was counted into the offsets and those whose
// stub was not are both read.
//
// A member is selected by what it needs (check_member_support): a method
// of the table of decoded methods, an encryption decrypted here, and a
// version up to the highest whose features are read; the version matters
// only above that.  It is decoded by the central directory's name, method,
// CRC and sizes, which every listing shows: a local header that names it
// otherwise is warned about, one with other values is an error of the
// member, and either way the central values stand.
//
// Before a member is decoded, its bytes -- from its local header to the end
// of its data and data descriptor -- are checked against those of the
// members decoded before it in the archive (CoveredRanges): a member that
// shares a byte with them is reported and not decoded.  Only a member that
// is decoded (tested, printed or extracted) covers its bytes; one skipped
// before (not selected, not supported, its password not given) covers
// nothing, so that many entries may share the header of a member that none
// of them decodes.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "codecs/codecs.h"
#include "crypt/crypt.h"
#include "extract/extract.h"
#include "extract/member_workers.h"
#include "charset/charset.h"

void PassState::reset() { *this = PassState{}; }

void ExtractionPass::give_back() {
    output.reset();
    password.reset();
    name_mapping.reset();
}

void ExtractionPass::reset() {
    pass.reset();
    output.reset();
    password.reset();
    name_mapping.reset();
    target_path.reset();
    deferred_directories.reset();
}

namespace {

int raise_to(int result, int code) { return code > result ? code : result; }

// The CRC table of the pass, in force while it lives.
class PassCrcTable {
public:
    PassCrcTable() = default;
    ~PassCrcTable() {
        if (!storage_.empty()) crc32_forget_table();
    }
    PassCrcTable(const PassCrcTable&) = delete;
    PassCrcTable& operator=(const PassCrcTable&) = delete;
    // False when the heap has no room for it.
    [[nodiscard]] bool build() {
        if (!storage_.obtain(CRC_TABLE_ENTRIES)) return false;
        crc32_make_table(storage_.get());
        return true;
    }

private:
    HeapBlock<uint32_t> storage_;
};

// The messages about the member whose central entry is being read show its
// stored name (the path of an earlier member may still be in target_path).

// The length messages of a name or extra field that cannot be read; where
// is "central" or "local".
void print_bad_name_length(ExtractionPass& extraction, const char* where) {
    NationalName shown;
    std::fprintf(stderr, "%s:  bad filename length (%s)\n", extraction.pass.reader->console_member_name(shown), where);
}

// Reads the variable fields of a central entry; false stops the reading.
bool read_central_fields(ExtractionPass& extraction, CentralCursor& directory) {
    ArchiveReader& reader = *extraction.pass.reader;
    int rc = directory.read_name();
    extraction.pass.result = raise_to(extraction.pass.result, rc);
    if (rc > 1) {
        print_bad_name_length(extraction, "central");
        return false;
    }
    rc = directory.read_extra();
    extraction.pass.result = raise_to(extraction.pass.result, rc);
    if (rc > 1) {
        reader.print_bad_extra_length("central");
        return false;
    }
    rc = directory.read_comment(FIELD_SKIP);
    extraction.pass.result = raise_to(extraction.pass.result, rc);
    if (rc > 1) {
        NationalName shown;
        std::fprintf(stderr, "\n%s:  bad file comment length\n", reader.console_member_name(shown));
        return false;
    }
    return true;
}

// Fills member_block; returns the number of members selected.
int collect_block(ExtractionPass& extraction, CentralCursor& directory, MemberSelector& selector) {
    ArchiveReader& reader = *extraction.pass.reader;
    int s = 0;
    while (directory.more() && s < MEMBER_BLOCK_SIZE) {
        const EntryStart start = directory.start_entry().start;
        if (start == EntryStart::NOT_CENTRAL) {
            print_no_central_signature(static_cast<unsigned>(s));
            print_binary_mode_advice();
            extraction.pass.result = RC_BADERR;
        } else if (start == EntryStart::ARCHIVE_ENDS) {
            extraction.pass.result = RC_EOF;
        }
        if (start != EntryStart::READ || !read_central_fields(extraction, directory)) {
            directory.stop();
            break;
        }
        if (!selector.selects(reader)) continue;
        if (check_member_support(extraction)) {
            extraction.pass.central_unicode[s] = reader.unicode_name;
            CentralName& kept = extraction.pass.central_names[s];
            std::memcpy(kept.text, reader.name_buffer, sizeof kept.text);
            kept.length = reader.central_entry.name_length;
            MemberInfo& m = extraction.pass.member_block[s];
            m = reader.member;
            m.central_times = recorded_times(reader.extra_field.get(), reader.extra_field_length());
            m.central_date = reader.central_entry.mod_date;
            m.central_time = reader.central_entry.mod_time;
            ++s;
        } else {
            ++extraction.pass.skipped_unsupported;
        }
    }
    return s;
}

void print_bad_offset(ExtractionPass& extraction, const char* why, long where) {
    std::fprintf(stderr, "file #%lld:  bad zipfile offset (%s):  %ld\n",
                 static_cast<long long>(extraction.pass.member_number), why, where);
}

// The local header is not where its offset says: the file ends there
// (not readable), or other bytes stand there.
void print_no_local_header(ExtractionPass& extraction, bool readable, int64_t request) {
    print_bad_offset(extraction, readable ? "local header sig" : "EOF", static_cast<long>(request));
}

void print_recompensating() { std::fprintf(stderr, "  (attempting to re-compensate)\n"); }

bool at_local_signature(ExtractionPass& extraction, bool& readable) {
    ArchiveReader& reader = *extraction.pass.reader;
    const SignatureRead read = reader.read_signature(reader.signatures.local);
    readable = read != SignatureRead::ARCHIVE_ENDS;
    return read == SignatureRead::MATCHES;
}

// Outcome of seeking a local header.
enum SeekOutcome { SEEK_FOUND, SEEK_FAILED, SEEK_END_PASS };

// Where a member's local header should be: its stored offset with the
// offset correction.  A wild offset wraps, and a position below 0 is then
// reported as a seek before the start.
int64_t local_header_request(ExtractionPass& extraction, const MemberInfo& m) {
    return extraction.pass.reader->corrected_position(m.local_offset, (m.flags & MEMBER_ZIP64_OFFSET) != 0);
}

SeekOutcome seek_local_header(ExtractionPass& extraction, int& pass_return) {
    ArchiveReader& reader = *extraction.pass.reader;
    ArchiveInput& in = reader.archive_input;
    MemberInfo& m = reader.member;
    int64_t request = local_header_request(extraction, m);
    if (request < 0) {
        reader.print_seek_before_start();
        extraction.pass.result = RC_ERR;
        if (extraction.pass.member_number != 0 || in.offset_correction == 0) {
            extraction.pass.result = RC_BADERR;
            return SEEK_FAILED;
        }
        print_recompensating();
        extraction.pass.saved_correction = in.offset_correction;
        in.offset_correction = 0;
        request = local_header_request(extraction, m);
        if (request < 0) {
            reader.print_seek_before_start();
            extraction.pass.result = RC_BADERR;
            return SEEK_FAILED;
        }
    }
    if (reader.position_input(request) != RC_OK) {
        print_bad_offset(extraction, "lseek", static_cast<long>(request - (request % INPUT_BUFFER_SIZE)));
        extraction.pass.result = RC_BADERR;
        return SEEK_FAILED;
    }
    bool readable;
    if (at_local_signature(extraction, readable)) return SEEK_FOUND;
    print_no_local_header(extraction, readable, request);
    if (!readable) {
        extraction.pass.result = RC_BADERR;
        return SEEK_FAILED;
    }
    extraction.pass.result = RC_ERR;
    bool retry = (extraction.pass.member_number == 0 && in.offset_correction != 0) ||
                 (in.offset_correction == 0 && extraction.pass.saved_correction != 0);
    if (!retry) return SEEK_FAILED;

    print_recompensating();
    if (in.offset_correction != 0) {
        extraction.pass.saved_correction = in.offset_correction;
        in.offset_correction = 0;
    } else {
        in.offset_correction = extraction.pass.saved_correction;
    }
    request = local_header_request(extraction, m);
    if (request < 0) {
        reader.print_seek_before_start();
        pass_return = RC_BADERR;
        return SEEK_END_PASS;
    }
    if (reader.position_input(request) != RC_OK) {
        pass_return = RC_EOF;
        return SEEK_END_PASS;
    }
    if (at_local_signature(extraction, readable)) return SEEK_FOUND;
    print_no_local_header(extraction, readable, request);
    extraction.pass.result = RC_BADERR;
    return SEEK_FAILED;
}

// Reads the local header and its variable fields; false skips the member.
bool read_local_fields(ExtractionPass& extraction) {
    ArchiveReader& reader = *extraction.pass.reader;
    int rc = reader.load_local_header();
    if (rc != RC_OK) {
        std::fprintf(stderr, "\nfile #%lld:  bad local header\n",
                     static_cast<long long>(extraction.pass.member_number));
        extraction.pass.result = rc;
        return false;
    }
    rc = reader.read_name(reader.local_header.name_length, reader.member.name_facts());
    extraction.pass.result = raise_to(extraction.pass.result, rc);
    if (rc > 1) {
        print_bad_name_length(extraction, "local");
        return false;
    }
    reader.release_extra_field();
    rc = reader.read_field(reader.local_header.extra_length, FIELD_EXTRA);
    if (rc <= 1 && take_zip64_fields(reader.local_header, reader.extra_field.get(), reader.extra_field_length()) ==
                       Zip64Fields::CUT_SHORT)
        rc = RC_BADERR;
    extraction.pass.result = raise_to(extraction.pass.result, rc);
    if (rc > 1) {
        reader.print_bad_extra_length("local");
        return false;
    }
    return true;
}

// Where the local header disagrees with the central directory, whose
// values every listing shows and the member is decoded by.
struct LocalDisagreement {
    bool name;                 // the local header names the member otherwise...
    NationalName local_name;   // ...thus, in its console form
    char fields[64];           // the values that differ, "" when none do
};

// The name the local header gives (in name_buffer) is not the one the
// central directory gives: the member goes on under the central name.
void keep_central_name(ExtractionPass& extraction, const CentralName& central, const UnicodeName& central_unicode,
                       LocalDisagreement& d) {
    ArchiveReader& reader = *extraction.pass.reader;
    d.name = central.length != reader.local_header.name_length || std::strcmp(central.text, reader.name_buffer) != 0;
    if (!d.name) return;
    reader.console_member_name(d.local_name);
    std::memcpy(reader.name_buffer, central.text, sizeof central.text);
    reader.unicode_name = central_unicode;
}

// The local header's method, CRC and sizes (the sizes as its Zip64 block
// gives them) against the central directory's.  A data descriptor leaves
// the CRC and sizes out of the local header; the method is always there.
// The member is decoded by the central values either way.
void take_central_header_values(ExtractionPass& extraction, const MemberInfo& m, LocalDisagreement& d) {
    ArchiveReader& reader = *extraction.pass.reader;
    const LocalHeader& l = reader.local_header;
    const bool sized = (l.flags & FLAG_DATA_DESCRIPTOR) == 0;
    const char* differing[4];
    size_t count = 0;
    if (l.method != m.method) differing[count++] = "method";
    if (sized && l.crc != m.crc) differing[count++] = "CRC";
    if (sized && l.compressed_size != m.compressed_size) differing[count++] = "compressed size";
    if (sized && l.uncompressed_size != m.uncompressed_size) differing[count++] = "uncompressed size";
    reader.take_central_values(m);
    d.fields[0] = '\0';
    for (size_t i = 0; i < count; ++i) {
        std::strcat(d.fields, i == 0 ? "" : ", ");
        std::strcat(d.fields, differing[i]);
    }
}

// A name that differs is a warning; values that differ are an error of the
// member, which is decoded all the same.
void report_disagreement(ExtractionPass& extraction, const LocalDisagreement& d) {
    ArchiveReader& reader = *extraction.pass.reader;
    NationalName shown;
    if (d.name) {
        std::fprintf(stderr, "warning:  local name %s differs from central name %s; central name used\n",
                     d.local_name.text, reader.console_member_name(shown));
        extraction.pass.result = raise_to(extraction.pass.result, RC_WARN);
    }
    if (d.fields[0] != '\0') {
        std::fprintf(stderr, "error:  local header of %s differs from the central directory (%s); central values used\n",
                     reader.console_member_name(shown), d.fields);
        extraction.pass.result = raise_to(extraction.pass.result, RC_ERR);
    }
}

// The bytes of the member whose local header starts at header_position,
// with the input at the first byte of its data.
ByteRange member_bytes(ArchiveReader& reader, int64_t header_position) {
    return ByteRange{header_position, reader.member_end_position()};
}

// A member whose bytes overlap those of a member decoded before it.
void report_overlapping_member(ExtractionPass& extraction) {
    std::fprintf(stderr, "error:  %s overlaps the data of an earlier member; not decoded\n", shown_name(extraction));
    ++extraction.pass.skipped_overlapping;
    extraction.pass.result = raise_to(extraction.pass.result, RC_ERR);
}

// The directories created for directory entries get their times and
// permission bits when the pass ends, however it ends.
class PassDirectories {
public:
    explicit PassDirectories(DeferredDirectories& kept) : kept_(kept) {}
    ~PassDirectories() { finish_directories(kept_); }
    PassDirectories(const PassDirectories&) = delete;
    PassDirectories& operator=(const PassDirectories&) = delete;

private:
    DeferredDirectories& kept_;
};

// One member's turn on the main thread, with the pass's workers (or none):
// it begins before anything of the member is read and ends however the
// member's processing ends.
class MemberTurn {
public:
    explicit MemberTurn(MemberOrder* order) : order_(order) {
        if (order_ != nullptr) order_->begin_member();
    }
    ~MemberTurn() {
        if (order_ != nullptr) order_->end_member();
    }
    MemberTurn(const MemberTurn&) = delete;
    MemberTurn& operator=(const MemberTurn&) = delete;

private:
    MemberOrder* order_;
};

// Processes the collected members; returns false when the pass must end at
// once (with pass_return).  Every member handed to a worker is settled
// before it returns.
bool process_members(ExtractionPass& extraction, int count, PendingLinks& links, int& pass_return);

bool process_block(ExtractionPass& extraction, int count, PendingLinks& links, int& pass_return) {
    MemberOrder* const order = extraction.pass.order;
    const bool go_on = process_members(extraction, count, links, pass_return);
    if (order != nullptr) order->settle_all();
    return go_on;
}

bool process_members(ExtractionPass& extraction, int count, PendingLinks& links, int& pass_return) {
    MemberOrder* const order = extraction.pass.order;
    ArchiveReader& reader = *extraction.pass.reader;
    const InputMark directory = reader.mark_input();

    for (int j = 0; j < count; ++j) {
        const MemberTurn turn(order);
        if (order != nullptr && order->stopped()) {
            pass_return = extraction.pass.result;
            return false;
        }
        extraction.pass.member_number = extraction.pass.block_number * MEMBER_BLOCK_SIZE + j;
        reader.member = extraction.pass.member_block[j];
        extraction.target_path.mapped = false;
        SeekOutcome seek = seek_local_header(extraction, pass_return);
        if (seek == SEEK_END_PASS) return false;
        if (seek == SEEK_FAILED) continue;
        const int64_t header_position = reader.input_file_position() - SIGNATURE_BYTES;
        if (!read_local_fields(extraction)) continue;
        // The Unicode path of the central entry stands for the local name
        // too, when the local extra field has none of its own.
        reader.adopt_unicode_path(extraction.pass.central_unicode[j]);
        if (reader.unicode_name.type_differs || extraction.pass.central_unicode[j].type_differs)
            extraction.pass.result = raise_to(extraction.pass.result, reader.warn_ignored_unicode_path());
        LocalDisagreement disagreement;
        keep_central_name(extraction, extraction.pass.central_names[j], extraction.pass.central_unicode[j],
                          disagreement);
        take_central_header_values(extraction, reader.member, disagreement);
        MemberInfo& m = reader.member;
        const LocalHeader& l = reader.local_header;
        m.time = member_file_time(recorded_times(reader.extra_field.get(), reader.extra_field_length()), m.central_times,
                                  l.mod_date, l.mod_time, m.central_date, m.central_time);
        // A member whose bytes are another's is refused for that alone.
        const ByteRange bytes = member_bytes(reader, header_position);
        if (extraction.pass.covered.overlaps(bytes)) {
            report_overlapping_member(extraction);
            continue;
        }
        report_disagreement(extraction, disagreement);
        if (!extraction.options.test_only && !extraction.options.to_stdout) {
            if (order != nullptr) order->before_name_lookup();
            if (order != nullptr && order->stopped()) continue;
            if (!decide_overwrite(extraction)) continue;
        }
        if (reader.member.flags & MEMBER_ENCRYPTED) {
            // The password dialogue may ask: the earlier members come first.
            if (order != nullptr) order->before_question();
            if (order != nullptr && order->stopped()) continue;
            int rc = obtain_password(extraction);
            if (rc == RC_MEM_PASS) {
                extraction.pass.result = raise_to(extraction.pass.result, RC_MEM_PASS);
                const char* shown = shown_name(extraction);
                std::fprintf(stderr, "   skipping: %-*s  unable to get password\n", console_width(shown, 22), shown);
                continue;
            }
            if (rc != 0) {
                ++extraction.pass.skipped_password;
                if (!extraction.options.quiet) {
                    const char* shown = shown_name(extraction);
                    std::fprintf(stderr, "   skipping: %-*s  incorrect password\n", console_width(shown, 22), shown);
                }
                continue;
            }
        }
        if (!extraction.pass.covered.cover(bytes)) {
            // No room to remember another separate run: the pass ends as
            // when its working storage cannot be had at its start.
            pass_return = raise_to(extraction.pass.result, RC_MEM_PASS);
            return false;
        }
        extraction.output.disk_full_state = 0;
        int rc = decode_member(extraction, links);
        extraction.pass.result = raise_to(extraction.pass.result, rc);
        if (extraction.output.disk_full_state == 2) {
            pass_return = extraction.pass.result;
            return false;
        }
    }

    // Back to where the directory was left, once every member of the block
    // is settled (a member redone on this thread reads its data again).
    if (order != nullptr) order->settle_all();
    reader.return_to_mark(directory);
    ++extraction.pass.block_number;
    return true;
}

const char* plural(int64_t count) { return count == 1 ? "" : "s"; }

void print_test_summary(ExtractionPass& extraction, int64_t selected) {
    const char* archive = extraction.pass.reader->archive_name;
    const int64_t tested = selected - extraction.pass.skipped_password - extraction.pass.skipped_overlapping -
                           extraction.pass.skipped_after_selection;
    if (extraction.pass.result != RC_OK)
        std::printf("At least one %serror was detected in %s.\n", extraction.pass.result == RC_WARN ? "warning-" : "",
                    archive);
    else if (tested == 0)
        std::printf("Caution:  zero files tested in %s.\n", archive);
    else if (extraction.options.match_all && extraction.pass.skipped_unsupported == 0 &&
             extraction.pass.skipped_password == 0)
        std::printf("No errors detected in compressed data of %s.\n", archive);
    else
        std::printf("No errors detected in %s for the %lld file%s tested.\n", archive,
                    static_cast<long long>(tested), plural(tested));
    if (extraction.pass.skipped_unsupported > 0)
        std::printf("%lld file%s skipped because of unsupported compression or encoding.\n",
                    static_cast<long long>(extraction.pass.skipped_unsupported),
                    plural(extraction.pass.skipped_unsupported));
    if (extraction.pass.skipped_password > 0)
        std::printf("%lld file%s skipped because of incorrect password.\n",
                    static_cast<long long>(extraction.pass.skipped_password), plural(extraction.pass.skipped_password));
    if (extraction.pass.skipped_overlapping > 0)
        std::printf("%lld file%s skipped because of overlapping member data.\n",
                    static_cast<long long>(extraction.pass.skipped_overlapping),
                    plural(extraction.pass.skipped_overlapping));
}

}  // namespace

void set_member_attributes(ExtractionPass& extraction) {
    MemberInfo& m = extraction.pass.reader->member;
    const CentralEntry& c = extraction.pass.reader->central_entry;
    m.attributes = static_cast<uint16_t>((c.external_attributes & 0xFF) | DOS_ATTRIBUTE_ARCHIVE);
    // A Unix host keeps the file's mode in the upper half.
    m.unix_mode = c.made_by_host == HOST_UNIX ? static_cast<uint16_t>(c.external_attributes >> 16) : 0;
}

namespace {

// The skipping message of a member the pass does not decode: its name and
// what stands in the way.
void report_unsupported(ExtractionPass& extraction, const char* what) {
    if (extraction.options.quiet) return;
    NationalName shown;
    extraction.pass.reader->console_member_name(shown);
    std::fprintf(stderr, "   skipping: %-*s  %s\n", console_width(shown.text, 22), shown.text, what);
}

// A member that needs a later version than the highest read; system is
// "PK" or "VMS".
void report_version_skip(ExtractionPass& extraction, const char* system, unsigned v) {
    char what[64];
    std::snprintf(what, sizeof what, "need %s compat. v%u.%u (can do v%u.%u)", system, v / 10, v % 10,
                  HIGHEST_VERSION_READ / 10, HIGHEST_VERSION_READ % 10);
    report_unsupported(extraction, what);
}

// The features of the central entry that the pass does not read, if any:
// the compression method (for an AES member the one inside its
// encryption), strong encryption, an encrypted central
// directory, patched data, the sizes of an older method beyond 4 GiB.
// True when the member can be decoded as far as these go; otherwise the
// skipping message has been printed.
bool features_readable(ExtractionPass& extraction, const CentralEntry& c, uint16_t method) {
    const DecodedMethod* decoding = decoded_method(method);
    char what[48];
    if (decoding == nullptr) {
        std::snprintf(what, sizeof what, "compression method %d", static_cast<int>(method));
    } else if ((c.flags & FLAG_ENCRYPTED) && (c.flags & FLAG_STRONG_ENCRYPTION)) {
        std::snprintf(what, sizeof what, "strong encryption");
    } else if (c.flags & FLAG_ENCRYPTED_DIRECTORY) {
        std::snprintf(what, sizeof what, "encrypted central directory");
    } else if (c.flags & FLAG_PATCHED_DATA) {
        std::snprintf(what, sizeof what, "patched data");
    } else if (!decoding->beyond_4_gib && (c.compressed_size > UINT32_MAX || c.uncompressed_size > UINT32_MAX)) {
        std::snprintf(what, sizeof what, "compression method %d over 4 GiB", static_cast<int>(method));
    } else {
        return true;
    }
    report_unsupported(extraction, what);
    return false;
}

// The version the member needs: up to HIGHEST_VERSION_READ it is read (a
// member from VMS after the question, unless -t or -o answers it).
bool version_readable(ExtractionPass& extraction, const CentralEntry& c) {
    const bool vms = c.needed_host == HOST_VMS;
    if (c.needed_version > HIGHEST_VERSION_READ) {
        report_version_skip(extraction, vms ? "VMS" : "PK", c.needed_version);
        return false;
    }
    if (vms && !extraction.options.test_only && !extraction.pass.answers->answer_yes) {
        NationalName shown;
        std::fprintf(stderr, "\n%s:  stored in VMS format.  Extract anyway? (y/n) ",
                     extraction.pass.reader->console_member_name(shown));
        std::fflush(stderr);
        AnswerBuffer answer_buf;
        (void)read_answer_line(answer_buf);   // at the end of the input the empty answer is a no
        if (answer_buf[0] != 'y' && answer_buf[0] != 'Y') return false;
    }
    return true;
}

// An AES member needs libcrypto, which is loaded for the first one: where
// it cannot be loaded, the member is skipped with a message that says so.
bool aes_readable(ExtractionPass& extraction, const MemberInfo& m) {
    if (!(m.flags & MEMBER_AES) || AesDecryption::available()) return true;
    char what[64];
    std::snprintf(what, sizeof what, "AES encryption needs %s", CRYPTO_LIBRARY_NAME);
    report_unsupported(extraction, what);
    return false;
}

}  // namespace

// Decided by what the member needs: a method decoded here, an encryption
// decrypted here, and a version whose features are all read here.
int check_member_support(ExtractionPass& extraction) {
    ArchiveReader& reader = *extraction.pass.reader;
    MemberInfo& m = reader.member;
    const CentralEntry& c = reader.central_entry;
    m.take_entry_facts(c);
    if (c.flags & FLAG_ENCRYPTED) m.flags |= MEMBER_ENCRYPTED;
    if (c.flags & FLAG_DATA_DESCRIPTOR) m.flags |= MEMBER_HAS_DATA_DESCRIPTOR;
    if (c.internal_attributes & INTERNAL_TEXT) m.flags |= MEMBER_TEXT_ATTRIBUTE;
    if (c.zip64_fields & ZIP64_LOCAL_OFFSET) m.flags |= MEMBER_ZIP64_OFFSET;
    m.crc = c.crc;
    m.compressed_size = c.compressed_size;
    m.uncompressed_size = c.uncompressed_size;
    m.method = c.method;
    if (extraction.options.text_mode == 2 || (extraction.options.text_mode == 1 && (m.flags & MEMBER_TEXT_ATTRIBUTE)))
        m.flags |= MEMBER_CONVERT_TEXT;

    // An AES member is read by the method inside its encryption, which
    // its 0x9901 block tells; one without a block that can be read is of
    // method 99, which nothing decodes.
    m.aes = AesField{};
    uint16_t method = c.method;
    if (c.method == METHOD_AES && read_aes_field(reader.extra_field.get(), reader.extra_field_length(), m.aes)) {
        m.flags |= MEMBER_AES | MEMBER_ENCRYPTED;
        method = m.aes.method;
    }
    if (!features_readable(extraction, c, method) || !version_readable(extraction, c) || !aes_readable(extraction, m))
        return 0;
    set_member_attributes(extraction);
    m.local_offset = c.local_offset;
    return 1;
}

int extraction_pass(ExtractionPass& extraction, ArchiveReader& reader, RunAnswers& answers) {
    extraction.pass.reset();
    extraction.pass.reader = &reader;
    extraction.pass.answers = &answers;
    extraction.pass.member_number = -1;
    extraction.password.new_archive = 1;

    PassCrcTable crc_table_of_pass;
    if (!crc_table_of_pass.build() || !extraction.pass.covered.prepare()) return RC_MEM_PASS;
    if (extraction.output.decoding.empty() && !extraction.output.decoding.obtain(1, true)) return RC_MEM_PASS;
    PassDirectories directories_of_pass(extraction.deferred_directories);
    // The members that become symbolic links, made after the last file
    // and before the directories are finished, however the pass ends.
    PendingLinks links;
    MemberSelector selector(extraction.args, extraction.options.match_all != 0, extraction.options.fold_case,
                            national_case_tables());
    CentralCursor directory(reader, NameCase::AS_OPTIONS_SAY);
    // The workers, for a test or an extraction of more than one member: the
    // main thread is one of the threads, and the others decode.
    std::unique_ptr<MemberOrder> workers;
    const unsigned threads = member_threads(extraction.options);
    if (threads > 1 && !extraction.options.to_stdout && reader.end_record.entries_total > 1) {
        workers = std::make_unique<MemberOrder>(extraction, threads - 1);
        if (!workers->usable()) workers.reset();
    }
    extraction.pass.order = workers.get();

    while (directory.more()) {
        int count = collect_block(extraction, directory, selector);
        int pass_return = RC_OK;
        if (!process_block(extraction, count, links, pass_return)) {
            extraction.pass.order = nullptr;
            return raise_to(pass_return, make_pending_links(extraction, links));
        }
    }
    extraction.pass.order = nullptr;
    workers.reset();
    extraction.pass.result = raise_to(extraction.pass.result, make_pending_links(extraction, links));
    selector.report_unmatched();

    // The end record must follow the last entry.  When its signature cannot
    // be read at all the pass ends with RC_EOF, and the note says why.
    const SignatureRead end = reader.read_directory_end();
    if (end == SignatureRead::ARCHIVE_ENDS) extraction.pass.result = RC_EOF;
    if (end != SignatureRead::MATCHES) {
        print_no_end_signature();
        print_binary_mode_advice();
        extraction.pass.result = raise_to(extraction.pass.result, RC_WARN);
    }

    const int64_t selected = extraction.pass.member_number + 1;
    if (extraction.options.test_only && extraction.options.quiet < 2) print_test_summary(extraction, selected);
    // Members skipped for what their data asked count as unsupported ones do.
    if (selected - extraction.pass.skipped_after_selection == 0 && extraction.pass.result <= RC_WARN) return RC_FIND;
    if (extraction.pass.result == RC_OK &&
        (extraction.pass.skipped_unsupported > 0 || extraction.pass.skipped_password > 0))
        return RC_WARN;
    return extraction.pass.result;
}
