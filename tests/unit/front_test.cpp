// Option parsing, the environment words, the split of the arguments after
// the archive name, and runs of the whole program one after another in one
// process.

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <new>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "codecs/codecs.h"
#include "extract/extract.h"
#include "fake_services.h"
#include "front/front_internal.h"

namespace {

// An argument vector that owns its strings.
struct Argv {
    // The pointers below refer to the characters of these strings, so no word may be added or
    // replaced once the constructor has run. A copy of an Argv would still point into the strings
    // of the original.
    std::vector<std::string> words;
    std::vector<char*> pointers;
    explicit Argv(std::vector<std::string> w) : words(std::move(w)) {
        for (auto& s : words) pointers.push_back(s.data());
        // Ends the vector with a null as main's argv does. argc() does not count it, and list_of
        // and the environment test depend on finding one.
        pointers.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(words.size()); }
    char** argv() { return pointers.data(); }
};

class FrontTest : public ::testing::Test {
protected:
    void SetUp() override {
        run_.emplace();
        // The environment belongs to the whole process, so a value from the shell or from another
        // test would otherwise still be set when a case starts.
        for (const char* v : {"DEXAR", "DEXAROPT", "LORVANE", "LORVANEOPT"}) ::unsetenv(v);
    }
    void TearDown() override { run_.reset(); }

    // The run each case is part of; a fresh one starts a case afresh.
    std::optional<DexarRun> run_;
    // The record of the run's passes, which the engines are handed.
    ExtractionPass& extraction() { return run_->extraction(); }

    // Parses options; returns the result and leaves count/vector in place.
    int parse(Argv& a, int& count, char**& vector) {
        // Both are in-out: they go in as the whole vector, program name included. After a
        // successful parse vector[0] is the archive name and count is the number of arguments
        // after it, so {"dexar", "-q", "a.zip"} leaves 0.
        count = a.argc();
        vector = a.argv();
        return parse_extract_options(extraction(), &count, &vector);
    }
};

struct OptionCase {
    std::vector<std::string> args;
    // A pointer to member, so that one table can check a different int16_t option in each row.
    int16_t Options::*field;
    int16_t expected;
};

TEST_F(FrontTest, OptionLettersAndNegationCountsGiveTheirValues) {
    // Minuses add up: in -qq--q the doubled minus takes back both q's, leaving quiet at 0. A minus
    // at the end of a word carries into the next one, so after "-a-" the word "-q" leaves quiet at
    // 0 while text_mode keeps its 1. A row checks a single field, which is why some option words
    // appear twice.
    const std::vector<OptionCase> cases = {
        {{"dexar", "-qq--q", "a.zip"}, &Options::quiet, 0},
        {{"dexar", "--z", "a.zip"}, &Options::comment_level, -1},
        {{"dexar", "-a-", "-q", "a.zip"}, &Options::quiet, 0},
        {{"dexar", "-a-", "-q", "a.zip"}, &Options::text_mode, 1},
        {{"dexar", "-aaa", "a.zip"}, &Options::text_mode, 2},
        {{"dexar", "-aa-b", "a.zip"}, &Options::text_mode, 2},
        {{"dexar", "-ab", "a.zip"}, &Options::text_mode, 0},
        {{"dexar", "-p", "a.zip"}, &Options::quiet, 999},
        {{"dexar", "-p", "a.zip"}, &Options::to_stdout, 1},
        {{"dexar", "-pq--p", "a.zip"}, &Options::quiet, 1},
        {{"dexar", "-vv", "a.zip"}, &Options::list_level, 3},
        {{"dexar", "-lv", "a.zip"}, &Options::list_level, 2},
        {{"dexar", "-ll-d-l", "a.zip"}, &Options::list_level, 0},
        {{"dexar", "-f", "a.zip"}, &Options::update, 1},
        {{"dexar", "-f-f", "a.zip"}, &Options::freshen, 0},
        {{"dexar", "-U", "a.zip"}, &Options::lowercase_names, 0},
        {{"dexar", "-L-U", "a.zip"}, &Options::lowercase_names, 1},
        {{"dexar", "-$$", "a.zip"}, &Options::label_volumes, 2},
        {{"dexar", "-on", "a.zip"}, &Options::replace_all, 0},
        {{"dexar", "-on", "a.zip"}, &Options::answer_yes, 1},
        {{"dexar", "-t", "a.zip"}, &Options::extract_to_disk, 0},
        {{"dexar", "-j", "a.zip"}, &Options::extract_to_disk, 1},
    };
    for (const auto& c : cases) {
        // Option values build on what is already there. Without a new run the 999 that -p gives
        // quiet would still be there when a later row is parsed.
        run_.emplace();
        Argv a(c.args);
        int count;
        char** vector;
        EXPECT_EQ(parse(a, count, vector), RC_OK) << c.args[1];
        // c.field is evaluated first and then applied to g_options. Rows with the same option word
        // print the same label, so a failure is told apart by the expected value.
        EXPECT_EQ(g_options.*c.field, c.expected) << c.args[1];
        EXPECT_STREQ(vector[0], "a.zip");
        EXPECT_EQ(count, 0);
    }
}

TEST_F(FrontTest, ConflictingOptionsAreRejected) {
    // Each string but the last joins two letters that may not be used together; -k is refused on
    // its own.
    for (const char* opts : {"-ct", "-cu", "-tu", "-fn", "-cf", "-tf", "-k"}) {
        run_.emplace();
        Argv a({"dexar", opts, "a.zip"});
        int count;
        char** vector;
        EXPECT_EQ(parse(a, count, vector), RC_PARAM) << opts;
    }
}

TEST_F(FrontTest, NoArchiveNameGivesCountMinusOne) {
    Argv a({"dexar", "-q"});
    int count;
    char** vector;
    EXPECT_EQ(parse(a, count, vector), RC_OK);
    // -1 sets a missing archive name apart from 0, which means an archive name with no member
    // arguments after it.
    EXPECT_EQ(count, -1);
}

TEST_F(FrontTest, WordsAreRunsOfNonBlanks) {
    EXPECT_EQ(count_words(""), 0);
    EXPECT_EQ(count_words("   "), 0);
    // Two blanks in a row do not make an empty word between them. Only the space separates: the
    // tab in the next check stays inside its word, so the count there is 1.
    EXPECT_EQ(count_words(" -a  -q"), 2);
    EXPECT_EQ(count_words("-a\t-q "), 1);
}

struct EnvCase {
    // Null means that the variable is not set, which is a different case from one set to an empty
    // string.
    const char* first;
    const char* second;
    std::vector<std::string> expected;   // words put after the program name
};

TEST_F(FrontTest, EnvironmentWordsGoInFrontOfTheArguments) {
    // The second variable is used only when the first is unset or empty. A first value of blanks
    // alone still counts as given: it yields no words, and "-t" is not picked up.
    const std::vector<EnvCase> cases = {
        {" -a  -q", nullptr, {"-a", "-q"}},
        {"", "-t", {"-t"}},
        {"-a", "-t", {"-a"}},
        {"   ", "-t", {}},
        {nullptr, nullptr, {}},
    };
    for (const auto& c : cases) {
        run_.emplace();
        // Each variable is either overwritten or removed, because the previous row's value is
        // still in the environment.
        if (c.first) ::setenv("DEXAR", c.first, 1); else ::unsetenv("DEXAR");
        if (c.second) ::setenv("DEXAROPT", c.second, 1); else ::unsetenv("DEXAROPT");
        Argv a({"dexar", "x.zip"});
        int count = a.argc();
        char** vector = a.argv();
        // Stays in scope until the last check on vector, so whatever envargs keeps in it is still
        // there when the words are read.
        FrontState front;
        envargs(front, &count, &vector, "DEXAR", "DEXAROPT");
        std::vector<std::string> got;
        // Leaves out the program name at 0 and the archive name at the end. Two added words make
        // count 4, so i takes 1 and 2; with none added count is 2 and the loop does not run.
        for (int i = 1; i < count - 1; ++i) got.emplace_back(vector[i]);
        EXPECT_EQ(got, c.expected) << (c.first ? c.first : "(unset)");
        EXPECT_STREQ(vector[count - 1], "x.zip");
        EXPECT_EQ(vector[count], nullptr);
    }
    ::unsetenv("DEXAR");
    ::unsetenv("DEXAROPT");
}

// Copies the strings up to the terminating null. The list pointer itself must not be null.
std::vector<std::string> list_of(char** list) {
    std::vector<std::string> out;
    for (; *list != nullptr; ++list) out.emplace_back(*list);
    return out;
}

struct ScanCase {
    std::vector<std::string> after_archive;
    bool extracting;
    std::vector<std::string> include;
    // Kept apart from the list because the two can disagree: with no names given the list holds
    // the single pattern "*" while the count is 0.
    int include_count;
    std::vector<std::string> exclude;
    int exclude_count;
    // Null when no extraction root is to be set; otherwise the directory without its final slash.
    const char* root;
    bool match_all;
};

// count names "p0", "p1", ...
std::vector<std::string> pattern_names(int count, const char* prefix) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back(prefix + std::to_string(i));
    return names;
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(FrontTest, MemberArgumentsSplitIntoIncludeExcludeAndRoot) {
    // Setting the extraction root creates it; keep that in memory.
    FakeServices fake;
    // Declared after the fake and so destroyed before it: the POSIX services are back in place
    // while the fake still exists.
    ScopedServices installed(fake);
    // More patterns than a signed 16-bit count holds.
    const std::vector<std::string> many_in = pattern_names(40000, "p");
    // Both counts are above 32767, so a count kept in a signed 16-bit integer would come out wrong
    // for either list.
    const std::vector<std::string> many_out = pattern_names(33000, "q");
    // After -x everything up to a -d is excluded, even a second "-x", which becomes a name. A -d
    // ahead of the names leaves them as includes, but words after a -d that follows names are
    // dropped, like "z" in the fourth row. "-xa" is an ordinary pattern. match_all holds only when
    // there are neither includes nor excludes, and without extraction -d sets no root.
    const std::vector<ScanCase> cases = {
        {{"-x", "b"}, true, {"*"}, 0, {"b"}, 1, nullptr, false},
        {{"-d", "out", "-x", "b"}, true, {"*"}, 0, {"b"}, 1, "out", false},
        {{"-dout", "-x", "b"}, true, {"*"}, 0, {"b"}, 1, "out", false},
        {{"x", "y", "-d", "out", "z"}, true, {"x", "y"}, 2, {}, 0, "out", false},
        {{"-d", "out"}, true, {"*"}, 0, {}, 0, "out", true},
        {{"-d", "out", "a", "b"}, true, {"a", "b"}, 2, {}, 0, "out", false},
        {{"a", "-x", "b", "-d", "out", "c"}, true, {"a"}, 1, {"b"}, 1, "out", false},
        {{"a", "-x", "b", "-x", "c"}, true, {"a"}, 1, {"b", "-x", "c"}, 3, nullptr, false},
        {{"a", "-d", "out", "-d", "z"}, true, {"a"}, 1, {}, 0, "out", false},
        {{"-xa", "b"}, true, {"-xa", "b"}, 2, {}, 0, nullptr, false},
        {{"-d", "out"}, false, {"*"}, 0, {}, 0, nullptr, true},
        {joined(joined(many_in, {"-x"}), many_out), true, many_in, 40000, many_out, 33000, nullptr, false},
    };
    for (const auto& c : cases) {
        run_.emplace();
        // Has to follow the emplace, since a new run starts with options of its own.
        g_options.extract_to_disk = c.extracting;
        Argv a(c.after_archive);
        scan_member_arguments(extraction(), a.argv(), a.argc());
        std::string label = c.after_archive.empty() ? "" : c.after_archive[0];
        EXPECT_EQ(list_of(g_args.include_patterns), c.include) << label;
        EXPECT_EQ(g_args.include_count, c.include_count) << label;
        EXPECT_EQ(list_of(g_args.exclude_patterns), c.exclude) << label;
        EXPECT_EQ(g_args.exclude_count, c.exclude_count) << label;
        // The root -d gives is the one the members are mapped under.
        const std::string root =
            extraction().name_mapping.root_length > 0 ? extraction().name_mapping.root_dir.get() : "";
        // The stored root ends in a slash, so "out" is expected as "out/"; a null root is expected
        // as an empty string.
        EXPECT_EQ(root, c.root ? std::string(c.root) + "/" : "") << label;
        EXPECT_EQ(g_options.match_all != 0, c.match_all) << label;
    }
}

// Services whose every operation runs out of memory, as the POSIX services
// do when a std::string they build cannot be allocated.
class OutOfMemoryServices final : public Services {
public:
    // Operations not overridden here keep the behaviour Services gives them. None of those may be
    // pure virtual, since the test creates an object of this class.
    int query_path_info(const char*, FileStatus&) override { throw std::bad_alloc(); }
    int set_path_info(const char*, const FileStatus&) override { throw std::bad_alloc(); }
    int name_acceptance(const char*) override { throw std::bad_alloc(); }
    int find_first(const char*, uint16_t, FoundEntry&) override { throw std::bad_alloc(); }
    int find_next(FoundEntry&) override { throw std::bad_alloc(); }
    // The one override that returns normally: closing a search has nothing to allocate.
    void find_close() override {}
    int attached_file_system(const char*, char*, size_t) override { throw std::bad_alloc(); }
    int current_disk() override { throw std::bad_alloc(); }
    void case_map_upper(unsigned char*) override { throw std::bad_alloc(); }
    int country_date_format() override { throw std::bad_alloc(); }
};

TEST_F(FrontTest, ServicesOutOfMemoryEndTheRunWithItsMemoryResult) {
    OutOfMemoryServices out_of_memory;
    ScopedServices scoped(out_of_memory);
    // One name with a wildcard and one without, which must both end in the same status. The
    // exception has to be turned into that status inside run_dexar; if it escaped, the test would
    // fail.
    for (const char* archive : {"*.zip", "none.zip"}) {
        Argv a({"dexar", "-t", archive});
        // Keeps the program's messages out of the test output. Each capture must be ended before
        // the next begins, as googletest allows one at a time.
        testing::internal::CaptureStdout();
        const int status = run_dexar(a.argc(), a.argv());
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, RC_MEM_PASS) << archive;
    }
}

// ---- runs one after another in one process

std::string le16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
// Low half first, so 0x12345678 becomes the bytes 78 56 34 12.
std::string le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }

// An archive of one member whose data are stored as they are given (method
// 0: the data themselves; 8: raw deflate data) and whose content is plain.
std::string one_member_archive(uint16_t method, const std::string& stored, const std::string& plain) {
    const std::string name = "m";
    // Taken over the plain content, not the stored bytes, so a wrong decoding shows up as a
    // checksum error.
    const uint32_t crc = static_cast<uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(plain.data()), static_cast<uInt>(plain.size())));
    // The run of fields that the local and the central header have in common, from the flags to
    // the name length. The closing 1 is the length of name and must change with it. The date
    // 0x2821 is 1 January 2000: year 20 after 1980, month 1, day 1.
    const std::string fields = le16(0) + le16(method) + le16(0) + le16(0x2821) + le32(crc) +
                               le32(static_cast<uint32_t>(stored.size())) +
                               le32(static_cast<uint32_t>(plain.size())) + le16(1);
    const std::string local = "PK\3\4" + le16(20) + fields + le16(0) + name + stored;
    const std::string central = "PK\1\2" + le16(20) + le16(20) + fields + le16(0) + le16(0) + le16(0) +
                                le16(0) + le32(0x20) + le32(0) + name;
    // The central directory directly follows the one local entry, so its offset is the size of
    // that entry. With 3 stored bytes that is 31 + 3 = 34, and the directory takes 47 bytes.
    return local + central + "PK\5\6" + le16(0) + le16(0) + le16(1) + le16(1) +
           le32(static_cast<uint32_t>(central.size())) + le32(static_cast<uint32_t>(local.size())) + le16(0);
}

class RepeatedRunTest : public FrontTest {
protected:
    void SetUp() override {
        FrontTest::SetUp();
        std::string pattern = ::testing::TempDir() + "dexar-runs-XXXXXX";
        // mkdtemp writes the generated letters over the six X's in pattern, which is why it needs
        // a writable buffer.
        directory_ = mkdtemp(pattern.data());
    }
    void TearDown() override {
        // The files go first because rmdir removes only an empty directory.
        for (const std::string& f : files_) ::unlink(f.c_str());
        ::rmdir(directory_.c_str());
        FrontTest::TearDown();
    }

    // Tests the archive quietly (-tqq prints nothing) and returns the status.
    int test_quietly(const std::string& archive_bytes) {
        // Numbered by the archives written so far (0.zip, 1.zip, ...), so a later call does not
        // overwrite an earlier archive.
        const std::string path = directory_ + "/" + std::to_string(files_.size()) + ".zip";
        // The temporary stream is closed at the end of this statement, so the bytes are in the
        // file before the run opens it.
        std::ofstream(path, std::ios::binary) << archive_bytes;
        files_.push_back(path);
        Argv a({"dexar", "-tqq", path});
        return run_dexar(a.argc(), a.argv());
    }

    std::string directory_;
    std::vector<std::string> files_;
};

TEST_F(RepeatedRunTest, EveryRunDecodesAsTheFirstRunOfTheProcess) {
    // A deflate block whose first symbol copies 3 bytes from distance 1,
    // reaching before the member's first byte into the window as the
    // program starts it: three zero bytes.  (Fixed codes: final block, type
    // 1; length 3 is 0000001, distance 1 is 00000, end of block 0000000.)
    const std::string reaches_back("\x03\x02\x00", 3);
    // The block takes 3 + 7 + 5 + 7 = 22 bits and so fits in three bytes. The header's checksum is
    // that of three zero bytes, which makes RC_OK proof of what was copied.
    const std::string as_at_start = one_member_archive(8, reaches_back, std::string(3, '\0'));
    ASSERT_EQ(test_quietly(as_at_start), RC_OK);
    // A run whose stored member fills the window with other bytes...
    const std::string window_full(OUTPUT_WINDOW_SIZE, 'x');
    // The member is as long as the window, so no byte of it keeps its starting value. If they
    // survived into the next run, that run would copy "xxx" and miss its checksum.
    ASSERT_EQ(test_quietly(one_member_archive(0, window_full, window_full)), RC_OK);
    // ... leaves nothing of them to the next run.
    EXPECT_EQ(test_quietly(as_at_start), RC_OK);
}

TEST_F(FrontTest, LoneDashDEndsTheProgramWithParamStatus) {
    Argv a({"-d"});
    try {
        // The vector holds only what follows the archive name, here a -d without a directory. The
        // run ends by throwing ProgramEnd, which lets the test process go on and read the status;
        // a normal return reaches FAIL.
        scan_member_arguments(extraction(), a.argv(), a.argc());
        FAIL() << "expected the run to end";
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.status, RC_PARAM);
    }
}

}  // namespace
