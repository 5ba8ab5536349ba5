// Extraction to disk: the 8.3 form of a component, the mapping of member
// names to paths with the creation of directories and volume labels, the
// overwrite decision, the unpacking of extended-attribute blocks and the
// conversion of their attribute lists, and the finishing of files.  The
// file system is the in-memory fake (a FAT drive A:, an HPFS drive C:),
// except where the POSIX services themselves are the subject.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "codecs/codecs.h"
#include "extract/extract.h"
#include "fake_services.h"
#include "front/front.h"
#include "platform/services.h"
#include "temp_directory.h"
#include "zlib_helpers.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The year field counts from 1980, so 14 is 1994.
constexpr uint16_t DATE_1994_08_28 = (14 << 9) | (8 << 5) | 28;
// The lowest field counts steps of two seconds, so 28 is 56 seconds.
constexpr uint16_t TIME_12_34_56 = (12 << 11) | (34 << 5) | 28;

// Appends the low 16 bits of v, low byte first: 0x1234 becomes 34 12. Higher bits are dropped
// without notice.
void put16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}
// The low half goes first, so the four bytes are little-endian as well: 0x12345678 becomes 78 56
// 34 12.
void put32(Bytes& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
// Copies by the string's length, so zero bytes inside s are kept and no terminator is added.
void append(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

// s, n times over.
std::string times(const std::string& s, size_t n) {
    std::string r;
    for (size_t i = 0; i < n; ++i) r += s;
    return r;
}

// The 0 is the CRC of no data, the value a new calculation starts from.
uint32_t crc_of(const Bytes& b) { return static_cast<uint32_t>(::crc32(0, b.data(), static_cast<uInt>(b.size()))); }

// Raw deflate data (RFC 1951): zlib's stream without its 2-byte header and
// 4-byte Adler-32 trailer.
// One entry of an OS/2 2.x attribute list; next is the offset to the next
// entry (0 for the last), padding the bytes behind the entry.
struct Ea2 {
    uint32_t next;
    std::string name;
    std::string value;
    std::string padding = "";
};

// Builds the list byte by byte: a four-byte total, then for each entry the next offset, flags,
// name length, value length, name, zero and value. The single entry COLOR=blue gives 4 + 8 + 5 + 1
// + 4 = 22 bytes.
Bytes ea2_list(const std::vector<Ea2>& entries) {
    Bytes b;
    // Room for the total length, which is known and filled in only after the entries are written.
    put32(b, 0);
    for (const Ea2& e : entries) {
        // The offset is written as given and not worked out from the sizes, so a test can store
        // one that does not match the entry.
        put32(b, e.next);
        b.push_back(0);
        // The length leaves out the terminating zero and has one byte, so a name of more than 255
        // bytes would be recorded too short.
        b.push_back(static_cast<unsigned char>(e.name.size()));
        put16(b, static_cast<uint32_t>(e.value.size()));
        append(b, e.name);
        b.push_back(0);
        append(b, e.value);
        append(b, e.padding);
    }
    const uint32_t total = static_cast<uint32_t>(b.size());
    // Overwrites the reserved bytes with the length of the whole list, these four bytes included.
    for (size_t i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(total >> (8 * i));
    return b;
}

// The size field of an entry that starts at 4 + offset of a 2.x list.
size_t ea2_entry_size(const Ea2& e) { return 8 + e.name.size() + 1 + e.value.size() + e.padding.size(); }

// The payload of an extended-attribute block (from its method field on).
Bytes ea_payload(uint16_t method, uint32_t crc, const Bytes& data) {
    Bytes p;
    // Six bytes come before the data: two of method and four of CRC. The CRC is the caller's, so a
    // test can record a wrong one.
    put16(p, method);
    put32(p, crc);
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

// A whole extra field whose first block is the extended-attribute block of
// list, stored.
Bytes ea_extra_field(const Bytes& list) {
    Bytes block;
    // The block's data starts with the unpacked size of the list, which stands outside the payload
    // that ea_payload builds.
    put32(block, static_cast<uint32_t>(list.size()));
    const Bytes payload = ea_payload(0, crc_of(list), list);
    block.insert(block.end(), payload.begin(), payload.end());
    Bytes field;
    put16(field, 0x0009);
    // The size counts what follows the four bytes of tag and size. For the 22-byte COLOR=blue list
    // it is 4 + 6 + 22 = 32, and the whole field has 36 bytes.
    put16(field, static_cast<uint32_t>(block.size()));
    field.insert(field.end(), block.begin(), block.end());
    return field;
}

// Extraction state around one member, on the fake file system.
class DiskTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The run starts on the fake, which is installed already: members are built before SetUp
        // is called.
        start_run();
        fake.add_directory("out");
        // The second argument is the drive the directory lies on; 1 is A:, the FAT one, so names
        // below "floppy" are shortened.
        fake.add_directory("floppy", 1);
    }
    void TearDown() override {
        run_.reset();
        extraction().pass.reader = nullptr;
        extraction().pass.answers = nullptr;
    }

    // The program's state as a run starts it, and the reader's records of
    // a member of 1994-08-28 12:34:56.
    void start_run() {
        // A new run comes first because the pass filled in below belongs to it; pointers set in
        // the old run's pass would be lost.
        run_.emplace();
        crc32_use_constant_table();
        // Static, so the text outlives this call however the reader keeps it.
        static char archive[] = "a.zip";
        reader_.archive_name = archive;
        // The reader belongs to the fixture and not to the run, so emplace leaves its records as
        // they were. They are cleared by hand here, or a second start_run in a test would still
        // see the previous member.
        reader_.member = MemberInfo{};
        reader_.local_header = LocalHeader{};
        reader_.unicode_name.reset();
        reader_.release_extra_field();
        reader_.name_buffer[0] = '\0';
        // The stamp is recorded twice, as DOS fields in the local header and as the member's file
        // time, and the two must agree.
        local_header.mod_date = DATE_1994_08_28;
        local_header.mod_time = TIME_12_34_56;
        member.time = dos_file_time(DATE_1994_08_28, TIME_12_34_56);
        extraction().pass.reader = &reader_;
        // The answers are fixture state too and are put back before the new pass is pointed at
        // them.
        answers_ = RunAnswers{};
        extraction().pass.answers = &answers_;
    }

    // Cuts a name that does not fit and always terminates it. name_buffer is a reference to an
    // array and not a pointer, so sizeof gives the whole buffer.
    void set_name(const std::string& name) { std::snprintf(name_buffer, sizeof name_buffer, "%s", name.c_str()); }

    // Sets the root as the -d option does.
    CheckdirResult set_root(const char* root) {
        // Must be set before checkdir, which consults it to decide whether a missing root is
        // created.
        extraction().name_mapping.may_create_dirs = !g_options.freshen;
        return checkdir(extraction(), root, CHECKDIR_ROOT);
    }

    // Declared ahead of installed and run_: members are destroyed in reverse order, so the fake
    // outlives both the run and its installation.
    FakeServices fake;
    ScopedServices installed{fake};
    // The run each case is part of (on the fake services).
    std::optional<DexarRun> run_;
    // The record of the run's passes, which the engines are handed.
    ExtractionPass& extraction() { return run_->extraction(); }
    // The member's reader and its records.
    ArchiveReader reader_{g_options, Personality::EXTRACTOR};
    // These references are short names for the reader's own fields, not copies. They are bound
    // when the fixture is built and so have to be declared after reader_.
    ArchiveInput& archive_input = reader_.archive_input;
    LocalHeader& local_header = reader_.local_header;
    MemberInfo& member = reader_.member;
    char (&name_buffer)[NAME_BUFFER_SIZE] = reader_.name_buffer;
    HeapBlock<unsigned char>& extra_field = reader_.extra_field;
    // The run's answers the pass is handed.
    RunAnswers answers_{};
};

// ---- the 8.3 form ----

TEST(MapToFat, GivesTheEightThreeFormOfAComponent) {
    // The last dot separates name and extension and earlier dots become "_". Without a dot the
    // last "_" becomes the separator if that keeps more characters than a cut at 8:
    // "my_long_document" keeps 7 + 3 = 10, so it becomes "my_long.doc", while "x_y" is whole
    // either way and stays.
    const struct {
        const char* component;
        const char* fat;
    } cases[] = {
        {"verylongfilename.text", "verylong.tex"},
        {"a.b.c", "a_b.c"},
        {".profile", "_.pro"},
        {"my_long_document", "my_long.doc"},
        {"ab_cd", "ab_cd"},
        {"longfilename", "longfile"},
        {"file[1].txt", "file_1_.txt"},
        {".a.b", "_a.b"},
        {".ab", "_.ab"},                 // one longer than the component
        {".", ""},
        {"..", ".."},
        {"readme.first", "readme.fir"},
        {"Documents", "Document"},
        {"x_y", "x_y"},                  // an "_" keeps no more than a cut
        {"abcdefgh_ijk", "abcdefgh.ijk"},
    };
    for (const auto& c : cases) {
        // Two marked bytes stand in front of the form. A name such as ".profile" gains a character
        // at its start, and that must not be done by writing before the buffer.
        char out[FAT_FORM_ROOM + 3];
        std::memset(out, '#', sizeof out);
        // The returned pointer is the end of the form, where its terminator stands.
        char* end = map_to_fat(c.component, out + 2);
        EXPECT_STREQ(out + 2, c.fat) << c.component;
        EXPECT_EQ(end, out + 2 + std::strlen(c.fat)) << c.component;
        EXPECT_EQ(out[0], '#');   // nothing written in front
    }
    // The longest component there is still fits the room promised.
    const std::string longest(NAME_BUFFER_SIZE - 1, 'n');
    // A buffer of exactly the promised size, without the spare bytes of the table's runs.
    char out[FAT_FORM_ROOM];
    map_to_fat(longest.c_str(), out);
    EXPECT_STREQ(out, "nnnnnnnn");
}

// In a UTF-8 locale the form keeps 8 and 3 characters, never part of one.
TEST(MapToFat, CountsCharactersInAUtf8Locale) {
    // This is a plain test without the fixture, so it brings its own services and puts the UTF-8
    // locale in place before the first call.
    FakeServices fake;
    fake.national = {true, DEFAULT_CODE_PAGE};
    ScopedServices scope(fake);
    const std::string e = "\xc3\xa9", clef = "\xf0\x9d\x84\x9e";   // two and four bytes
    // Nine two-byte letters and ".texte" keep eight letters, 16 bytes, and ".tex"; a cut at eight
    // bytes would have kept four letters. With five letters, "_" and "ab" the name has 8
    // characters in all, so the plain cut loses nothing and "_" stays.
    const struct {
        std::string component;
        std::string fat;
    } cases[] = {
        {times(e, 9) + ".texte", times(e, 8) + ".tex"},
        {"ab" + e + ".t" + e + e + e, "ab" + e + ".t" + e + e},
        // "_" as the separator: 6 + 3 characters keep more than a cut.
        {times(e, 6) + "_" + times(e, 8), times(e, 6) + "." + times(e, 3)},
        {times(e, 5) + "_ab", times(e, 5) + "_ab"},
        // The longest component there is, in the longest characters.
        {times(clef, 260), times(clef, 8)},
        {times(clef, 259) + "." + clef, times(clef, 8) + "." + clef},
    };
    for (const auto& c : cases) {
        // The room has to suffice in bytes, not characters: eight clefs alone take 32.
        char out[FAT_FORM_ROOM];
        map_to_fat(c.component.c_str(), out);
        EXPECT_EQ(std::string(out), c.fat) << c.component;
    }
}

// ---- mapname ----

struct MapCase {
    const char* label;
    std::string name;
    // Called once "out" exists and before the root is set, so an option such as freshen already
    // counts when the root is checked.
    void (*setup)(FakeServices&, ArchiveReader&);   // options, file system and member, or null
    // 1 for a name typed by the user, 0 for one stored in the archive. A typed one may lead
    // outside the root and keeps its directories in spite of -j.
    int typed;
    // The MapnameResult as a number: 0 when there is a path to write to, 77 when a directory was
    // made and announced, 2 when nothing is left to write.
    int result;
    std::string path;               // the path made, or the name when none was
    std::string err;                // standard error
    std::string out;                // standard output
    // Each is looked up in the fake after the call and must be a directory, not merely a name that
    // exists.
    std::vector<std::string> created;   // directories that must exist afterwards
};

// The functions from here on have the signature of MapCase::setup, so each takes both parameters
// and names those it uses.
void junk(FakeServices&, ArchiveReader&) { g_options.junk_paths = 1; }
void blanks(FakeServices&, ArchiveReader&) { g_options.blanks_to_underscores = 1; }
void versions(FakeServices&, ArchiveReader&) { g_options.keep_versions = 1; }
// Freshening sets both options, since it is an update that also leaves out files not there yet.
void freshen(FakeServices&, ArchiveReader&) { g_options.freshen = g_options.update = 1; }
void quiet(FakeServices&, ArchiveReader&) { g_options.quiet = 1; }
void file_in_the_way(FakeServices& f, ArchiveReader&) { f.add_file("out/file.txt", 3); }
void existing_dir(FakeServices& f, ArchiveReader&) { f.add_directory("out/dir"); }
// Drives are indexed by number, so 3 is C:, the drive "out" lies on.
void read_only_drive(FakeServices& f, ArchiveReader&) { f.drives[3].read_only = true; }
// The typed "/tmp/t" makes "/tmp", which needs an existing parent in the fake.
void file_system_root(FakeServices& f, ArchiveReader&) { f.add_directory("/"); }
// A UTF-8 locale whose code page is 850; the member is a FAT one.
void utf8_850(FakeServices& f, ArchiveReader&) { f.national = {true, 850}; }
// Gives the member a second name in UTF-8. The case expects this one to be used in place of the
// stored "x/y.txt", and its colon to become "_" like that of an ordinary name.
void utf8_unicode_path(FakeServices& f, ArchiveReader& reader) {
    utf8_850(f, reader);
    UnicodeName& unicode_name = reader.unicode_name;
    std::snprintf(unicode_name.text, sizeof unicode_name.text, "%s", "\xd0\x9f/\xc3\xa9:1.txt");
}
void utf8_file_in_the_way(FakeServices& f, ArchiveReader& reader) {
    utf8_850(f, reader);
    // Added under the converted spelling, since the 0x82 of the stored name has become the
    // two-byte letter by the time the path is looked up.
    f.add_file("out/caf\xc3\xa9.txt", 3);
}
const std::string E_ACUTE = "\xc3\xa9";   // 0x82 in code page 850

// With "out/" in front this makes 259 characters, which the cases expect to be refused as a
// directory path.
const std::string LONG_DIR(255, 'd');
// With "out/" the path would have 264 characters. It is cut to 260, which leaves 256 of the name.
const std::string LONG_NAME(260, 'x');

// Each case is one call of mapname, checked by its result, the path, both output streams and the
// directories left behind. For "a:b x;12" the colon becomes "_" and ";12" is dropped as a version,
// which gives "out/a_b x"; ";3a" is not a number and stays.
TEST_F(DiskTest, MapnameTurnsStoredAndTypedNamesIntoPathsUnderTheRoot) {
    const std::vector<MapCase> cases = {
        {"plain", "a.txt", nullptr, 0, 0, "out/a.txt", "", "", {}},
        {"directories are created", "src/lib/x.c", nullptr, 0, 0, "out/src/lib/x.c", "", "", {"out/src/lib"}},
        {"junk paths", "src/lib/x.c", junk, 0, 0, "out/x.c", "", "", {}},
        {"typed name keeps its directory with -j", "sub/y.c", junk, 1, 0, "out/sub/y.c", "", "", {"out/sub"}},
        {"colon and version", "a:b x;12", nullptr, 0, 0, "out/a_b x", "", "", {}},
        {"blanks", "a:b x;12", blanks, 0, 0, "out/a_b_x", "", "", {}},
        {"keep versions", "a:b x;12", versions, 0, 0, "out/a_b x;12", "", "", {}},
        {"empty version", "name;", nullptr, 0, 0, "out/name", "", "", {}},
        {"not a version", "name;3a", nullptr, 0, 0, "out/name;3a", "", "", {}},
        {"last semicolon counts", "a;1;2", nullptr, 0, 0, "out/a;1", "", "", {}},
        {"control bytes dropped", "a\x07" "b\x7f\xff" "c\xe9", nullptr, 0, 0, "out/abc\xe9", "", "", {}},
        {"ctrl-v quotes", "a\x16\x07" "b\x16:", nullptr, 0, 0, "out/a\x07" "b:", "", "", {}},
        // A stored name never leaves the root.
        {"absolute", "/etc/x", nullptr, 0, 0, "out/etc/x", "", "", {"out/etc"}},
        {"parent chain", "../../etc/passwd", nullptr, 0, 0, "out/etc/passwd", "", "", {"out/etc"}},
        {"parent in the middle", "a/../../b/c", nullptr, 0, 0, "out/a/b/c", "", "", {"out/a/b"}},
        {"doubled separators", "a//b", nullptr, 0, 0, "out/a/b", "", "", {"out/a"}},
        {"quoted separators", "..\x16/..\x16/etc/x", nullptr, 0, 0, "out/.._.._etc/x", "", "", {"out/.._.._etc"}},
        {"separators only", "///", nullptr, 0, 2, "out/", "", "", {}},
        {"typed absolute name", "/tmp/t", file_system_root, 1, 0, "/tmp/t", "", "", {"/tmp"}},
        // Directory entries.
        {"new directory", "dir/", nullptr, 0, 77, "out/dir/", "", "   creating: out/dir/              \n", {"out/dir"}},
        {"existing directory", "dir/", existing_dir, 0, 2, "out/dir/", "", "", {}},
        {"quiet directory", "dir/", quiet, 0, 2, "out/dir/", "", "", {"out/dir"}},
        {"directory with -j", "a/dir/", junk, 0, 2, "out/", "", "", {}},
        // A name ending in "/" is a directory entry even when a Ctrl-V
        // quotes that "/": no file is made of its last component.
        {"quoted final separator", "d\x16/", nullptr, 0, 2, "out/", "", "", {}},
        {"quoted final separator in a new directory", "a/d\x16/", nullptr, 0, 77, "out/a/", "",
         "   creating: out/a/                \n", {"out/a"}},
        // -f creates no directory for a stored name, a typed one may.
        {"freshen", "new/x", freshen, 0, 2, "new/x", "", "", {}},
        {"freshen typed", "new/x", freshen, 1, 0, "out/new/x", "", "", {"out/new"}},
        // Failures.
        {"directory part is a file", "file.txt/x", file_in_the_way, 0, 3, "file.txt/x",
         "checkdir error:  out/file.txt exists but is not directory\n"
         "                 unable to process file.txt/x.\n",
         "", {}},
        {"cannot create", "d/x", read_only_drive, 0, 3, "d/x",
         "checkdir error:  can't create out/d\n                 unable to process d/x.\n", "", {}},
        {"control characters only", "\x01\x02", nullptr, 0, 3, "\x01\x02",
         "mapname:  conversion of ^A^B failed\n", "", {}},
        {"directory path too long", LONG_DIR + "/b", nullptr, 0, 4, LONG_DIR + "/b",
         "checkdir error:  path too long: out/" + LONG_DIR + "\n", "", {}},
        {"name cut to 260", LONG_NAME, nullptr, 0, 1, "out/" + LONG_NAME.substr(0, 256),
         "checkdir warning:  path too long; truncating\n                   " + LONG_NAME +
             "\n                -> out/" + LONG_NAME.substr(0, 256) + "\n",
         "", {}},
        // A name of the code page in a UTF-8 locale: each component is
        // converted after the bytes a name cannot hold were dropped (0xFF,
        // a letter on the original platform's console, is one of them).
        {"code page name converted", "caf\x82/r\x82sum\x82\xff.txt", utf8_850, 0, 0,
         "out/caf" + E_ACUTE + "/r" + E_ACUTE + "sum" + E_ACUTE + ".txt", "", "", {"out/caf" + E_ACUTE}},
        {"converted directory entry", "caf\x82/", utf8_850, 0, 77, "out/caf" + E_ACUTE + "/", "",
         "   creating: out/caf" + E_ACUTE + "/             \n", {"out/caf" + E_ACUTE}},
        {"unicode path stands for the member", "x/y.txt", utf8_unicode_path, 0, 0, "out/\xd0\x9f/" + E_ACUTE + "_1.txt",
         "", "", {"out/\xd0\x9f"}},
        {"typed name taken as typed", "caf" + E_ACUTE + "\x82", utf8_850, 1, 0, "out/caf" + E_ACUTE + "\x82", "", "",
         {}},
        {"converted names in the messages", "caf\x82.txt/\x01x", utf8_file_in_the_way, 0, 3, "caf\x82.txt/\x01x",
         "checkdir error:  out/caf" + E_ACUTE + ".txt exists but is not directory\n"
         "                 unable to process caf" + E_ACUTE + ".txt/^Ax.\n",
         "", {}},
        // Path limits count characters: 130 letters of two bytes fit.
        {"limit counts characters", times("\x82", 130), utf8_850, 0, 0, "out/" + times(E_ACUTE, 130), "", "", {}},
        {"name cut to 260 characters", times("\x82", 260), utf8_850, 0, 1, "out/" + times(E_ACUTE, 256),
         "checkdir warning:  path too long; truncating\n                   " + times(E_ACUTE, 260) +
             "\n                -> out/" + times(E_ACUTE, 256) + "\n",
         "", {}},
        {"directory limit counts characters", times("\x82", 255) + "/b", utf8_850, 0, 4, times("\x82", 255) + "/b",
         "checkdir error:  path too long: out/" + times(E_ACUTE, 255) + "\n", "", {}},
    };
    for (const MapCase& c : cases) {
        // Puts back the options the previous case's setup changed.
        start_run();
        // A file system for each case, so a directory made by one case is not found by the next.
        // scoped is declared after f and ends first, so the fake is never in use once it is gone.
        FakeServices f;
        f.add_directory("out");
        ScopedServices scoped(f);
        local_header.mod_date = DATE_1994_08_28;
        local_header.mod_time = TIME_12_34_56;
        member.time = dos_file_time(DATE_1994_08_28, TIME_12_34_56);
        if (c.setup) c.setup(f, reader_);
        // Done after setup, because freshen forbids creating directories.
        extraction().name_mapping.may_create_dirs = !g_options.freshen;
        ASSERT_EQ(checkdir(extraction(), "out", CHECKDIR_ROOT), CheckdirResult::DONE) << c.label;
        set_name(c.name);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int rc = static_cast<int>(mapname(extraction(), name_buffer, c.typed));
        // The capture works on the file descriptor, so text still in stdio's buffer has to be
        // written out before it is read back.
        std::fflush(stdout);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rc, c.result) << c.label;
        // text is a path only while mapped is set; when no path was made, the name handed in is
        // compared, which shows that it was left as it was.
        EXPECT_EQ(std::string(extraction().target_path.mapped ? extraction().target_path.text : name_buffer), c.path)
            << c.label;
        EXPECT_EQ(err, c.err) << c.label;
        EXPECT_EQ(out, c.out) << c.label;
        for (const std::string& d : c.created) {
            const FakeNode* n = f.find(d);
            EXPECT_TRUE(n != nullptr && n->directory) << c.label << ": " << d;
        }
        // Nothing was created outside the root, and a failure leaves no
        // path buffers behind.
        if (c.typed == 0) {
            // These are the places "/etc/x", "../../etc/passwd" and "new/x" would reach if the
            // root were not put in front. Typed names are left out because they may name such
            // places.
            EXPECT_EQ(f.find("etc"), nullptr) << c.label;
            EXPECT_EQ(f.find("new"), nullptr) << c.label;
        }
        EXPECT_EQ(extraction().name_mapping.long_path.text.get(), nullptr) << c.label;
        EXPECT_EQ(extraction().name_mapping.disk_path.text.get(), nullptr) << c.label;
    }
}

// A directory entry with attributes and a date: the attributes are set when the directory is made,
// the time by finish_directories. Writing entries into a directory changes its time, so a time set
// at once would not last.
TEST_F(DiskTest, CreatedDirectoryGetsItsDateAndAttributes) {
    ASSERT_EQ(set_root("out"), CheckdirResult::DONE);
    const Bytes list = ea2_list({{0, "COLOR", "blue"}});
    Bytes field = ea_extra_field(list);
    // The reader's block provides the memory, and the field is then copied in, as if it had been
    // read with the member.
    ASSERT_TRUE(extra_field.obtain(field.size()));
    std::memcpy(extra_field.get(), field.data(), field.size());
    set_name("dir/");
    testing::internal::CaptureStdout();
    EXPECT_EQ(mapname(extraction(), name_buffer, 0), MapnameResult::CREATED_DIR);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "   creating: out/dir/              \n (18 bytes EA's)");
    const FakeNode* dir = fake.find("out/dir");
    ASSERT_NE(dir, nullptr);
    EXPECT_EQ(dir->eas.at("COLOR"), "blue");   // at once; the time when its contents are done
    // Shows that the wait is real: before finish_directories the directory has some other date.
    EXPECT_NE(dir->write_date, DATE_1994_08_28);
    finish_directories(extraction().deferred_directories);
    EXPECT_EQ(dir->write_date, DATE_1994_08_28);
    EXPECT_EQ(dir->write_time, TIME_12_34_56);
    EXPECT_EQ(dir->attributes, ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(dir->eas.at("COLOR"), "blue");
}

// Follows one member through the steps of the pass on a FAT drive: mapname shortens the path and
// keeps the long name, create_output opens the file, finish_output writes attributes, time and
// name. The last part repeats the mapping on a drive with long names.
TEST_F(DiskTest, FatDriveGetsEightThreeNamesAndLongnames) {
    ASSERT_EQ(set_root("floppy"), CheckdirResult::DONE);
    set_name("Documents/readme.first");
    EXPECT_EQ(mapname(extraction(), name_buffer, 0), MapnameResult::PATH_READY);
    EXPECT_STREQ(extraction().target_path.text, "floppy/Document/readme.fir");
    const FakeNode* dir = fake.find("floppy/Document");
    ASSERT_NE(dir, nullptr);
    EXPECT_EQ(dir->drive, 1);
    // The value is four bytes of prefix and then the long name; the last two bytes of the prefix
    // are its length, 9 for "Documents". The prefix has a zero byte in it, so the string is built
    // with an explicit count.
    EXPECT_EQ(dir->eas.at(".LONGNAME"), std::string("\xfd\xff\x09\x00", 4) + "Documents");
    // The directory has its long name by now, but the file does not exist yet, so its long name
    // waits in name_mapping.
    EXPECT_TRUE(extraction().name_mapping.longname_pending);
    EXPECT_STREQ(extraction().name_mapping.longname_value.get(), "readme.first");

    // The file gets its own ".LONGNAME" when it is finished, after the
    // attributes of the extra field (so a ".LONGNAME" there loses); a
    // read-only one is made writable for them and read-only after them.
    const Bytes list = ea2_list({{0, ".LONGNAME", "from the archive"}});
    Bytes field = ea_extra_field(list);
    ASSERT_TRUE(extra_field.obtain(field.size()));
    std::memcpy(extra_field.get(), field.data(), field.size());
    // The read-only attribute would forbid later changes to the file, so it must come into force
    // last.
    member.attributes = ATTRIBUTE_ARCHIVE | ATTRIBUTE_READ_ONLY;
    ASSERT_EQ(create_output(extraction()), OutputCreation::CREATED);
    // The list names the file while it is being written; the final name is not looked for until
    // finish_output has run.
    const std::vector<std::string> written = fake.temporary_files();
    ASSERT_EQ(written.size(), 1u);
    // Still writable here, although the member is read-only; the mode becomes 0444 below.
    EXPECT_EQ(fake.find(written[0])->mode, 0644u);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(finish_output(extraction()));
    std::fflush(stdout);
    testing::internal::GetCapturedStdout();
    const FakeNode* file = fake.find("floppy/Document/readme.fir");
    ASSERT_NE(file, nullptr);
    // Length 12 and "readme.first" show that the mapped name has replaced the "from the archive"
    // of the extra field.
    EXPECT_EQ(file->eas.at(".LONGNAME"), std::string("\xfd\xff\x0c\x00", 4) + "readme.first");
    EXPECT_EQ(file->write_date, DATE_1994_08_28);
    EXPECT_EQ(file->mode, 0444u);
    EXPECT_EQ(file->attributes & ATTRIBUTE_READ_ONLY, ATTRIBUTE_READ_ONLY);
    EXPECT_TRUE(fake.temporary_files().empty());
    // Both the flag and the text are cleared, or the next member's file would be given this one's
    // long name.
    EXPECT_FALSE(extraction().name_mapping.longname_pending);
    EXPECT_EQ(extraction().name_mapping.longname_value.get(), nullptr);

    // A drive with long names changes nothing and writes no ".LONGNAME".
    ASSERT_EQ(set_root("out"), CheckdirResult::DONE);
    set_name("Documents/readme.first");
    EXPECT_EQ(mapname(extraction(), name_buffer, 0), MapnameResult::PATH_READY);
    EXPECT_STREQ(extraction().target_path.text, "out/Documents/readme.first");
    EXPECT_TRUE(fake.find("out/Documents")->eas.empty());
    EXPECT_FALSE(extraction().name_mapping.longname_pending);
}

// The directories of one member's path are looked up once: the next
// member in them takes them, with their 8.3 forms, as they were found.
TEST_F(DiskTest, DirectoriesOfOneMemberServeTheNext) {
    ASSERT_EQ(set_root("floppy"), CheckdirResult::DONE);
    // The first member costs 4 look-ups: two for "Documents", whose 8.3 form differs, one for
    // "Letters" and one for the file. The second shares both directories and costs 1. "Lett" is
    // new, so 2. The fourth stops at "Documents", 1. The fifth looks up "Letters" again, 2,
    // because only the directories of the member just before are kept.
    const struct {
        const char* name;
        const char* path;
        int queries;   // look-ups mapname makes: the file's, and a directory's (its 8.3 form's too)
    } members[] = {
        {"Documents/Letters/first.txt", "floppy/Document/Letters/first.txt", 4},
        {"Documents/Letters/second.txt", "floppy/Document/Letters/second.txt", 1},
        {"Documents/Lett/third.txt", "floppy/Document/Lett/third.txt", 2},   // not "Letters"
        {"Documents/fourth.txt", "floppy/Document/fourth.txt", 1},
        {"Documents/Letters/fifth.txt", "floppy/Document/Letters/fifth.txt", 2},
        {"Other/sixth.txt", "floppy/Other/sixth.txt", 2},
    };
    for (const auto& m : members) {
        set_name(m.name);
        // Set to zero right before the call, so the number is that of this one mapname.
        fake.path_queries = 0;
        EXPECT_EQ(mapname(extraction(), name_buffer, 0), MapnameResult::PATH_READY) << m.name;
        EXPECT_STREQ(extraction().target_path.text, m.path) << m.name;
        EXPECT_EQ(fake.path_queries, m.queries) << m.name;
    }
    for (const char* d : {"floppy/Document/Letters", "floppy/Document/Lett", "floppy/Other"}) {
        const FakeNode* n = fake.find(d);
        EXPECT_TRUE(n != nullptr && n->directory) << d;
    }
    // A new root forgets them.
    ASSERT_EQ(set_root("floppy"), CheckdirResult::DONE);
    set_name("Documents/Letters/again.txt");
    fake.path_queries = 0;
    EXPECT_EQ(mapname(extraction(), name_buffer, 0), MapnameResult::PATH_READY);
    // The same 4 as for the first member, although the directories exist by now: the count depends
    // on what is remembered and not on what is there.
    EXPECT_EQ(fake.path_queries, 4);
}

// Sets one root after another and ends each with CHECKDIR_END, so that no root is left over for
// the next case. A missing root that may not be created is still recorded and gives 2; a failure
// records none.
TEST_F(DiskTest, ExtractionRootIsCreatedOnlyWhenAllowed) {
    const struct {
        const char* label;
        const char* root;
        // Given to name_mapping directly and not through an option, so both answers can be tried
        // with any root.
        bool may_create;
        int result;
        const char* stored;   // root_dir afterwards, or null
        const char* err;
    } cases[] = {
        {"existing", "out", true, 0, "out/", ""},
        {"trailing slash", "out/", true, 0, "out/", ""},
        {"created", "new", true, 0, "new/", ""},
        {"not created with -f, but kept", "newer", false, 2, "newer/", ""},
        {"parents missing, made like mkdir -p", "no/such", true, 0, "no/such/", ""},
        {"under a file", "out/file/sub", true, 3, nullptr, "checkdir:  can't create extraction directory: out/file/sub\n"},
        {"a file", "out/file", true, 3, nullptr, "checkdir:  can't create extraction directory: out/file\n"},
        {"file-system root", "/", true, 0, "/", ""},
        // The current drive (C:) is the current directory's file system;
        // no other drive is here.
        {"current drive", "c:", true, 0, "./", ""},
        {"current drive in upper case", "C:", true, 0, "./", ""},
        {"current directory of the current drive", "c:.", true, 0, "./", ""},
        {"current directory of the current drive, with a slash", "c:./", true, 0, "./", ""},
        {"root of the current drive", "c:/", true, 0, "/", ""},
        {"directory on the current drive", "C:out/", true, 0, "out/", ""},
        {"directory created on the current drive", "c:newest", true, 0, "newest/", ""},
        {"missing directories on the current drive", "c:no/such", true, 0, "no/such/", ""},
        {"other drive", "a:", true, 3, nullptr, "checkdir:  can't create extraction directory: a:\n"},
        {"root of another drive", "D:/", true, 3, nullptr, "checkdir:  can't create extraction directory: D:\n"},
        {"directory on another drive", "a:/zips", true, 3, nullptr,
         "checkdir:  can't create extraction directory: a:/zips\n"},
        {"empty", "", true, 0, nullptr, ""},
    };
    // The obstacle for the two cases that need a file where a directory should be. It lies on the
    // fixture's fake, which the whole table shares.
    fake.add_file("out/file");
    // Both "/" and "c:/" stand for this directory.
    fake.add_directory("/");
    for (const auto& c : cases) {
        extraction().name_mapping.may_create_dirs = c.may_create;
        testing::internal::CaptureStderr();
        EXPECT_EQ(static_cast<int>(checkdir(extraction(), c.root, CHECKDIR_ROOT)), c.result) << c.label;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.label;
        // null stands for no root at all, which is right after a failure and also after the empty
        // root, although that one returns 0.
        if (c.stored) {
            EXPECT_STREQ(extraction().name_mapping.root_dir.get(), c.stored) << c.label;
        } else {
            EXPECT_EQ(extraction().name_mapping.root_dir.get(), nullptr) << c.label;
        }
        (void)checkdir(extraction(), nullptr, CHECKDIR_END);
    }
    // Looks at the file system after the table has run: the allowed root was made and the
    // forbidden one was not.
    EXPECT_NE(fake.find("new"), nullptr);
    EXPECT_EQ(fake.find("newer"), nullptr);
    EXPECT_NE(fake.find("newest"), nullptr);
    // The drive letter is taken off before anything is created, so no directory may carry it in
    // its name.
    EXPECT_EQ(fake.find("c:newest"), nullptr);
    EXPECT_EQ(fake.find("a:"), nullptr);

    // A root longer than a directory path would leave no room for the
    // member's name when an over-long path is cut.
    const std::string deep(DIRECTORY_PATH_MAX + 1, 'r');
    extraction().name_mapping.may_create_dirs = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(checkdir(extraction(), deep.c_str(), CHECKDIR_ROOT), CheckdirResult::PATH_TOO_LONG);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "checkdir error:  path too long: " + deep + "\n");
    EXPECT_EQ(fake.find(deep), nullptr);
    // The mode is judged before the path is used, so a null path does no harm here.
    EXPECT_EQ(checkdir(extraction(), nullptr, 6), CheckdirResult::UNKNOWN_MODE);
}

// The member's name becomes the label, cut to 11 characters: "DISK1234567xyz" gives "DISK1234567".
// No root is set in this test, since a label needs none.
TEST_F(DiskTest, VolumeLabelsAreSetOnlyWhenAsked) {
    const struct {
        const char* label;
        // 1 is A:, a removable drive, and 3 is C:, a fixed one; the two need different permission.
        int current_drive;
        // 0 sets no labels, 1 sets them on removable drives, 2 on fixed ones as well.
        int16_t label_volumes;
        bool fails;
        MapnameResult result;
        const char* out;
        const char* err;
        const char* set;   // the label the drive has afterwards
    } cases[] = {
        {"not asked", 1, 0, false, MapnameResult::SKIP_LABEL, "", "", ""},
        {"removable", 1, 1, false, MapnameResult::NOTHING_TO_DO, "labelling a: DISK1234567           \n", "", "DISK1234567"},
        {"fixed needs -$$", 3, 1, false, MapnameResult::SKIP_LABEL, "", "", ""},
        {"fixed with -$$", 3, 2, false, MapnameResult::NOTHING_TO_DO, "labelling c: DISK1234567           \n", "", "DISK1234567"},
        {"failing", 1, 1, true, MapnameResult::FAILED, "labelling a: DISK1234567           \n", "mapname:  error setting volume label\n",
         ""},
    };
    // The flag is what makes the member a label; set once, it holds for every case, as the cases
    // do not restart the run.
    member.flags = MEMBER_VOLUME_LABEL;
    for (const auto& c : cases) {
        FakeServices f;
        ScopedServices scoped(f);
        f.current_drive = c.current_drive;
        // The drive refuses the label, but the line announcing it is printed already, so the
        // failing case expects text on both streams.
        f.drives[c.current_drive].label_fails = c.fails;
        g_options.label_volumes = c.label_volumes;
        // A label names no place: its directory part creates nothing.
        set_name("x/DISK1234567xyz");
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(mapname(extraction(), name_buffer, 0), c.result) << c.label;
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out) << c.label;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.label;
        EXPECT_EQ(f.drives[c.current_drive].label, c.set) << c.label;
        EXPECT_EQ(f.find("x"), nullptr) << c.label;
    }
}

// ---- the overwrite decision ----

TEST_F(DiskTest, OptionsDecideWhetherAMemberIsWrittenOrAsked) {
    // The values existing_file_state returns: no file, a file older than the member, and one of
    // the same age or newer.
    enum { NONE = -1, OLDER = 0, SAME = 1 };
    const int E = OVERWRITE_EXTRACT, S = OVERWRITE_SKIP, A = OVERWRITE_ASK;
    const struct {
        const char* options;
        int none, older, same;               // for a stored name
        int typed_none, typed_older, typed_same;
    } cases[] = {
        {"", E, A, A, E, A, A},
        {"n", E, S, S, E, S, S},
        {"o", E, E, E, E, E, E},
        {"no", E, S, S, E, S, S},   // -n wins over -o
        {"u", E, A, S, E, A, A},
        {"uo", E, E, S, E, E, E},
        {"f", S, A, S, E, A, A},
        {"fo", S, E, S, E, E, E},
    };
    for (const auto& c : cases) {
        g_options.reset();
        // Each letter is applied by itself, so "no" sets both options and the row shows which of
        // them wins.
        for (const char* p = c.options; *p; ++p) {
            if (*p == 'n') g_options.never_overwrite = 1;
            // -o consists of two settings, and both are needed to act as the command line does.
            if (*p == 'o') g_options.replace_all = g_options.answer_yes = 1;
            if (*p == 'u') g_options.update = 1;
            if (*p == 'f') g_options.freshen = g_options.update = 1;
        }
        // The answers are derived from the options, so this has to follow the loop that sets them.
        answers_ = RunAnswers::of_command_line(g_options);
        EXPECT_EQ(overwrite_action(extraction(), NONE, 0), c.none) << c.options;
        EXPECT_EQ(overwrite_action(extraction(), OLDER, 0), c.older) << c.options;
        EXPECT_EQ(overwrite_action(extraction(), SAME, 0), c.same) << c.options;
        EXPECT_EQ(overwrite_action(extraction(), NONE, 1), c.typed_none) << c.options;
        EXPECT_EQ(overwrite_action(extraction(), OLDER, 1), c.typed_older) << c.options;
        EXPECT_EQ(overwrite_action(extraction(), SAME, 1), c.typed_same) << c.options;
    }
}

// Date and time count as one unsigned number with the date on top. A file one step older than the
// member gives 0; one of the same or a later stamp gives 1.
TEST_F(DiskTest, ExistingFileStateComparesDatesAndTimesUnsigned) {
    // 64 * 512 sets bit 15, so this date is 0x8021. Read as a signed number it would be negative
    // and come before 1994.
    constexpr uint16_t DATE_2044_01_01 = (64 << 9) | (1 << 5) | 1;   // the top bit of the date set
    constexpr uint16_t DATE_2107_12_31 = (127 << 9) | (12 << 5) | 31;
    const struct {
        uint16_t member_date;
        uint16_t date, time;   // of the file already there
        int16_t state;
    } cases[] = {
        {DATE_1994_08_28, DATE_1994_08_28, TIME_12_34_56, 1},       // same stamp: not older
        {DATE_1994_08_28, DATE_1994_08_28, TIME_12_34_56 - 1, 0},
        {DATE_1994_08_28, DATE_1994_08_28, TIME_12_34_56 + 1, 1},
        {DATE_1994_08_28, DATE_1994_08_28 - 1, 0xFFFF, 0},          // the date decides first
        {DATE_1994_08_28, DATE_1994_08_28 + 1, 0, 1},
        // Dates from 2044 on are later than every earlier one.
        {DATE_1994_08_28, DATE_2044_01_01, 0, 1},
        {DATE_2044_01_01, DATE_1994_08_28, TIME_12_34_56, 0},
        {DATE_2107_12_31, DATE_2044_01_01, 0xFFFF, 0},
        {DATE_2044_01_01, DATE_2107_12_31, 0, 1},
    };
    for (const auto& c : cases) {
        // Only the date varies; the time stays the 12:34:56 that start_run put in the local
        // header.
        member.time = dos_file_time(c.member_date, local_header.mod_time);
        FakeNode& n = fake.add_file("out/f");
        n.write_date = c.date;
        n.write_time = c.time;
        EXPECT_EQ(existing_file_state(extraction(), "out/f"), c.state)
            << c.member_date << ": " << c.date << " " << c.time;
        // The date fills the upper half and the time the lower. From 2044 on the result is
        // negative, so a caller may not take any negative value for a missing file.
        EXPECT_EQ(file_write_time("out/f"), static_cast<int32_t>((uint32_t{c.date} << 16) | c.time));
        // Moves the node out of the way, so that the next add_file("out/f") makes the one that is
        // found.
        n.path = "gone";
    }
    EXPECT_EQ(existing_file_state(extraction(), "out/none"), -1);
    // -1 would need date and time both to be 0xFFFF, a month 15, so it does not collide with the
    // stamp of a real date.
    EXPECT_EQ(file_write_time("out/none"), -1);
}

// ---- extended attributes ----

class EaBlockTest : public DiskTest {
protected:
    // Runs unpack_ea_block with the archive input standing somewhere; checks
    // it is left where it stood.
    int unpack(Bytes& destination, const Bytes& payload, std::string& err) {
        // The input is set to odd but recognisable values, with position in the middle of a
        // buffer, so any use of the reader's input by the unpacker shows as a change.
        unsigned char sentinel[8] = {};
        archive_input.position = sentinel + 3;
        archive_input.available = 5;
        archive_input.member_remaining = 1234;
        testing::internal::CaptureStderr();
        // The destination's size goes along with its address, so the call knows how much it may
        // write; the cases give one that is too small.
        const int rc = unpack_ea_block(g_options, destination.data(), static_cast<uint32_t>(destination.size()),
                                       payload.data(), static_cast<uint32_t>(payload.size()), "a.zip");
        err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(archive_input.position, sentinel + 3);
        EXPECT_EQ(archive_input.available, 5);
        EXPECT_EQ(archive_input.member_remaining, 1234);
        // sentinel ends with this call, so the reader must not keep a pointer into it.
        archive_input.position = nullptr;
        return rc;
    }
};

Bytes text_list(size_t n) {
    Bytes b(n);
    // The phrase has 20 characters, spaces included, and is repeated to n bytes. Any length can be
    // made, and the text compresses well.
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>("extended attributes "[i % 20]);
    return b;
}

// Covers both methods with right and wrong CRCs, a destination that is too small, and payloads
// that cannot be read. The results tell the failures apart: 1 for a block that is given up,
// RC_MEM_BLOCK for lack of room, RC_ERR for bad deflate data.
TEST_F(EaBlockTest, UnpacksStoredAndDeflatedListsAndChecksThem) {
    const Bytes small = text_list(1000);
    // Exactly 32768 bytes, the full reach of deflate's history; the list of 40000 bytes goes past
    // it.
    const Bytes window = text_list(32768);
    const Bytes beyond = text_list(40000);
    // The first three bits are ones: a last block of the reserved type 3, which no decoder may
    // accept.
    const Bytes bad_deflate = {0xFF, 0xFF, 0xFF};
    // Just the start of the message. The CRC reported for these lists is not fixed by the test.
    const std::string bad_crc_small = "error [a.zip]:  bad extra field CRC ";
    const struct {
        const char* label;
        Bytes payload;
        // 999 is one byte short for the stored list of 1000, the closest size that has to fail.
        size_t destination;
        int result;
        // The start of what is expected on standard error; empty means that nothing at all may be
        // printed.
        std::string err_prefix;
        const Bytes* expected;   // destination contents when result is 0
    } cases[] = {
        {"stored", ea_payload(0, crc_of(small), small), 1000, 0, "", &small},
        {"stored, wrong CRC", ea_payload(0, 0x12345678, small), 1000, 1,
         "error [a.zip]:  bad extra field CRC " + [&] {
             // The CRC found comes first in the message and the recorded one after it, both as
             // eight hexadecimal digits, so the text is put together from the real CRC of the
             // list.
             char b[40];
             std::snprintf(b, sizeof b, "%08lx (should be 12345678)\n", static_cast<unsigned long>(crc_of(small)));
             return std::string(b);
         }(),
         nullptr},
        {"stored, too small a destination", ea_payload(0, crc_of(small), small), 999, RC_MEM_BLOCK, "", nullptr},
        {"deflated", ea_payload(8, crc_of(small), raw_deflate(small)), 1000, 0, "", &small},
        {"deflated, too small a destination", ea_payload(8, crc_of(small), raw_deflate(small)), 10, RC_MEM_BLOCK,
         "", nullptr},
        // A list that fills the window: nothing of it is kept.
        {"deflated, a whole window", ea_payload(8, crc_of(window), raw_deflate(window)), 40000, 1,
         bad_crc_small, nullptr},
        {"deflated, beyond the window", ea_payload(8, crc_of(beyond), raw_deflate(beyond)), 40000, 1,
         bad_crc_small, nullptr},
        {"invalid deflate data", ea_payload(8, 0, bad_deflate), 1000, RC_ERR,
         "\n  error:  invalid compressed data to inflate\n", nullptr},
        {"method 1", ea_payload(1, 0, small), 1000, 1,
         "warning:  unsupported extra field compression type--skipping\n", nullptr},
        {"no method and CRC", Bytes{0, 0, 0}, 1000, 1,
         "warning:  unsupported extra field compression type--skipping\n", nullptr},
    };
    for (const auto& c : cases) {
        // Filled with a value other than zero, so bytes the unpacker leaves out are not mistaken
        // for unpacked ones.
        Bytes destination(c.destination, 0xAA);
        std::string err;
        EXPECT_EQ(unpack(destination, c.payload, err), c.result) << c.label;
        EXPECT_EQ(err.substr(0, c.err_prefix.size()), c.err_prefix) << c.label;
        if (c.err_prefix.empty()) {
            EXPECT_EQ(err, "") << c.label;
        }
        if (c.expected) {
            EXPECT_EQ(destination, *c.expected) << c.label;
        }
    }
}

// A member's deflate data offered whole, its runs kept; at the end of its
// first run the member decoder's way of unpacking an extended-attribute
// block is run in the middle of the member's decoding.
struct MemberWithEaIo {
    // A reference, so the packed data must live as long as this object.
    const Bytes& input;
    size_t pos = 0;
    Bytes output;
    // Empty once it has been called, or if there is nothing to run.
    std::function<void()> at_first_run;

    // Gives -1 at the end of the data, a value no byte can have.
    int next_byte() { return pos < input.size() ? input[pos++] : -1; }
    // Shows what is left without taking it; input_consume then moves past the part that was used.
    // Both share pos with next_byte, so the three may be mixed.
    const unsigned char* input_span(uint32_t& count) {
        count = static_cast<uint32_t>(input.size() - pos);
        return input.data() + pos;
    }
    void input_consume(uint32_t k) { pos += k; }
    void flush(const unsigned char* run, uint32_t count) {
        output.insert(output.end(), run, run + count);
        // The exchange empties at_first_run before the call is made, so the function runs once
        // however many runs follow.
        if (at_first_run) std::exchange(at_first_run, nullptr)();
    }
    bool show_tree_notes() const { return false; }
};

// The unpacker inflates in a context of its own: a block unpacked while a
// member is being inflated leaves the member's decoding -- its bit state,
// code tables, history and window -- as it was, and the member decodes to
// its data and leaves its last bytes in its window.
TEST_F(EaBlockTest, UnpackingInTheMiddleOfAMembersDecodingLeavesThatDecodingIntact) {
    // The data must be longer than the output window, since the last check compares a whole window
    // with its end.
    Bytes data = text_list(100000);
    // Every seventh byte is replaced by one that changes with the position, so data copied from a
    // wrong place in the history would not match.
    for (size_t i = 0; i < data.size(); i += 7) data[i] = static_cast<unsigned char>(i >> 5);
    const Bytes packed = raw_deflate(data);
    const Bytes list = text_list(3000);
    // Z_FIXED has zlib write the block with deflate's fixed codes.
    const Bytes payload = ea_payload(8, crc_of(list), raw_deflate(list, 9, Z_FIXED));
    // The whole test is run once for each setting of select_implementations, and the setting false
    // is chosen again after the loop.
    for (bool bmi2 : {false, true}) {
        select_implementations(!bmi2);
        const auto decoders = std::make_unique<DecodingContext>();
        MemberWithEaIo io{packed, 0, {}, {}};
        Bytes restored(list.size());
        // Stays -1 if the inner unpacking never happens, so the check for 0 below also proves that
        // the first run was reached.
        int unpacked = -1;
        io.at_first_run = [&] {
            // unpack captures standard error itself, so its text is examined here, while the
            // member is still being decoded.
            std::string err;
            unpacked = unpack(restored, payload, err);
            EXPECT_EQ(err, "");
        };
        ASSERT_EQ(inflate_selected(*decoders, io), InflateResult::Ok) << bmi2;
        EXPECT_EQ(unpacked, 0);
        EXPECT_EQ(restored, list);
        // Compared as a truth value, so a failure does not print 100000 bytes.
        EXPECT_TRUE(io.output == data) << bmi2;
        // The decoder took the member's data to its end and no further.
        EXPECT_EQ(io.pos, packed.size());
        // The window is a ring: byte p of the data lies at p modulo its size, so its last stretch
        // can be compared without knowing where the ring begins.
        for (size_t p = data.size() - OUTPUT_WINDOW_SIZE; p < data.size(); ++p)
            ASSERT_EQ(decoders->output_window.bytes[p % OUTPUT_WINDOW_SIZE], data[p]) << p;
    }
    select_implementations(false);
}

struct ConvertCase {
    const char* label;
    Bytes list;
    uint32_t size;   // buffer size given (0: the list's own size)
    std::vector<std::pair<std::string, std::string>> entries;   // what the 1.x list holds
};

// The lists lie about their lengths in different ways, and the converter has to keep the entries
// that are whole and stop at the first that is not. It works in place and returns the length of
// the new list.
TEST(ConvertEaList, KeepsTheWalkInsideTheBlock) {
    const Ea2 a{0, "A", "1"}, b{0, "NAME", "value"};
    const std::string pad(3, '\0');
    // The offset is the entry's own size with its padding, 8 + 1 + 1 + 1 + 3 = 14, so it leads
    // exactly to the entry placed after it.
    const Ea2 a_to_b{static_cast<uint32_t>(ea2_entry_size({0, "A", "1", pad})), "A", "1", pad};
    // An offset that lands inside the entry itself, where the entry's last
    // value bytes and its padding read like an entry of their own.
    const std::string zeros(4, '\0');
    // The offset is 10, where the entry's value starts after 8 bytes of header, the name and its
    // zero. Read from there, the four zeros are a next offset of 0 and the padding gives flags 0,
    // lengths 1 and 1, "B" and "2". A walk that allowed it would report an entry B=2. The literal
    // is split so that the zero and the 2 are not read as one octal escape.
    const Ea2 into_itself{4 + 1 + 1 + 4, "A", zeros, std::string("\0\1\1\0B\0" "2", 7)};
    Bytes truncated_name = ea2_list({{0, "LONGNAME", "v"}});
    // Byte 9 is the name length: 4 bytes of total, 4 of next offset and 1 of flags come before it.
    truncated_name[9] = 200;   // the name length runs past the end
    Bytes huge_total = ea2_list({a});
    huge_total[0] = huge_total[1] = huge_total[2] = huge_total[3] = 0xFF;
    // The list's own total length says nothing about where the entries
    // end: the next-entry offsets do.
    Bytes short_total = ea2_list({a_to_b, b});
    short_total[0] = static_cast<unsigned char>(4 + ea2_entry_size(a_to_b));   // ends after the first entry
    Bytes zero_total = ea2_list({a_to_b, b});
    // The list has 4 + 14 + 18 = 36 bytes, so its total lies in the low byte alone, and clearing
    // that makes it 0.
    zero_total[0] = 0;
    const std::vector<ConvertCase> cases = {
        {"one entry", ea2_list({a}), 0, {{"A", "1"}}},
        {"two entries with padding", ea2_list({a_to_b, b}), 0, {{"A", "1"}, {"NAME", "value"}}},
        {"next offset beyond the list", ea2_list({{1000, "A", "1"}, b}), 0, {{"A", "1"}}},
        {"next offset wrapping around", ea2_list({{0xFFFFFFF8u, "A", "1"}, b}), 0, {{"A", "1"}}},
        {"next offset inside the entry", ea2_list({{4, "A", "1"}, b}), 0, {{"A", "1"}}},
        {"next offset into the entry's own value", ea2_list({into_itself}), 0, {{"A", zeros}}},
        {"name running past the end", truncated_name, 0, {}},
        {"total length beyond the buffer", huge_total, 0, {{"A", "1"}}},
        {"total length ending early", short_total, 0, {{"A", "1"}, {"NAME", "value"}}},
        {"total length zero", zero_total, 0, {{"A", "1"}, {"NAME", "value"}}},
        {"buffer smaller than the list", ea2_list({a_to_b, b}), 12, {}},
        {"only a header", ea2_list({}), 0, {}},
    };
    for (const ConvertCase& c : cases) {
        // A copy, since the conversion overwrites the list it is given.
        Bytes buffer = c.list;
        const uint32_t size = c.size ? c.size : static_cast<uint32_t>(buffer.size());
        const uint32_t total = convert_ea_list(buffer.data(), size);
        // The total can be neither less than its own four bytes nor more than the buffer, whatever
        // the list claimed.
        ASSERT_GE(total, EA_LIST_HEADER_BYTES) << c.label;
        ASSERT_LE(total, size) << c.label;
        EXPECT_EQ(get_le32(buffer.data()), total) << c.label;
        std::vector<std::pair<std::string, std::string>> got;
        // The walk starts behind the total, and next_ea_entry moves offset on by one entry each
        // time until there is no more.
        uint32_t offset = EA_LIST_HEADER_BYTES;
        EaEntry e;
        while (next_ea_entry(buffer.data(), total, offset, e))
            got.emplace_back(std::string(e.name, e.name_length),
                             std::string(reinterpret_cast<const char*>(e.value), e.value_length));
        EXPECT_EQ(got, c.entries) << c.label;
        EXPECT_EQ(offset, total) << c.label;   // the converted list has nothing else in it
    }
    unsigned char three[3] = {3, 0, 0};
    // Three bytes cannot even hold the total, so there is no list to convert and the answer is 0.
    EXPECT_EQ(convert_ea_list(three, 3), 0u);
}

// The attributes count only if their block comes first in the extra field. Each case applies one
// field to a new file and checks the messages and whether COLOR arrived.
TEST_F(DiskTest, ExtraFieldAttributesAreAppliedFromTheFirstBlockOnly) {
    const Bytes list = ea2_list({{0, "COLOR", "blue"}});
    const Bytes field = ea_extra_field(list);
    Bytes other_first;
    // An empty block of another kind in front; the attribute block behind it is whole, and still
    // it is not used.
    put16(other_first, 0x0001);
    put16(other_first, 0);
    other_first.insert(other_first.end(), field.begin(), field.end());
    Bytes cut = field;
    // The recorded sizes are left as they were, so the block claims two bytes the field no longer
    // has, and the shortened list fails its CRC.
    cut.resize(field.size() - 2);   // the block's size runs past the field
    const struct {
        const char* label;
        Bytes field;
        // The note on the number of bytes is still printed at 1 and goes away at 2.
        int16_t quiet;
        bool applied;
        std::string out;
        std::string err_prefix;
    } cases[] = {
        {"stored block", field, 0, true, " (18 bytes EA's)", ""},
        {"quietly", field, 1, true, " (18 bytes EA's)", ""},
        {"very quietly", field, 2, true, "", ""},
        {"not the first block", other_first, 0, false, "", ""},
        {"cut short", cut, 0, false, "", "error [a.zip]:  bad extra field CRC"},
        {"too short for a size", Bytes{9, 0, 4, 0, 1}, 0, false, "", ""},
    };
    for (const auto& c : cases) {
        FakeNode& file = fake.add_file("out/f");
        g_options.quiet = c.quiet;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // The attributes are set through a descriptor and not by name, so the fake has to open the
        // file first.
        const int fd = fake.open_node("out/f");
        apply_extra_ea(g_options, fd, c.field.data(), static_cast<uint16_t>(c.field.size()), "a.zip", true);
        fake.close_directory(fd);
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out) << c.label;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.substr(0, c.err_prefix.size()), c.err_prefix) << c.label;
        EXPECT_EQ(file.eas.count("COLOR"), c.applied ? 1u : 0u) << c.label;
        // Gives the name up, so the next case starts with a file without attributes.
        file.path = "gone";
    }
    EXPECT_EQ(has_ea_block(nullptr, 0), 0);
    // One byte cannot hold the block's two-byte tag, while two are enough, since only the tag is
    // looked at.
    EXPECT_EQ(has_ea_block(field.data(), 1), 0);
    EXPECT_EQ(has_ea_block(field.data(), 2), 1);
}

// ---- the member's file ----

// How a member's file ends.
enum class Ending { WHOLE, WRITE_FAILED, NOT_INSTALLED };

// Aims the member's file at name in directory of the fake, as the name
// mapping does: the directory's descriptor and what a look-up found.
void aim_at(FakeServices& f, TargetPath& target, const char* directory, const char* name) {
    // Closes the directory of an earlier aim, so aiming several times leaves no descriptor open.
    if (target.directory >= 0) f.close_directory(target.directory);
    target.directory = f.open_directory(directory);
    std::snprintf(target.leaf, sizeof target.leaf, "%s", name);
    std::snprintf(target.text, sizeof target.text, "%s/%s", directory, name);
    target.mapped = true;
    // The facts are those of this moment. What appears under the name later is not in them, which
    // is how the FILE_SINCE cases come about.
    f.look_up_entry(target.directory, name, target.facts);
    // Takes a directory at the end of a link for a directory too, since leads_somewhere tells that
    // the name can be followed.
    target.directory_there = target.facts.leads_somewhere && target.facts.status.is_directory;
    target.nothing_there = !target.facts.exists;
}

// Each case aims at out/f, creates the output, ends it in one of three ways and looks at who has
// the name. Unless the member's file was finished and installed, the name must still belong to
// what had it before.
TEST_F(DiskTest, MemberFileTakesItsNameOnlyWhenWhole) {
    // FILE_SINCE: a file takes the name after the overwrite decision found
    // nothing there.
    enum There { NOTHING, FILE, READ_ONLY_FILE, DIRECTORY, FILE_SINCE };
    const struct {
        const char* label;
        There there;
        Ending ending;
        bool created;          // create_output made the file
        bool in_place;         // under the name itself, where nothing had it
        bool replaced;         // the member's file has the name afterwards
        const char* err;
    } cases[] = {
        {"new file", NOTHING, Ending::WHOLE, true, true, true, ""},
        {"over a file", FILE, Ending::WHOLE, true, false, true, ""},
        {"over a read-only file", READ_ONLY_FILE, Ending::WHOLE, true, false, true, ""},
        {"over a file that came after the decision", FILE_SINCE, Ending::WHOLE, true, false, false,
         "\nerror:  cannot create out/f\n"},
        {"write failed, nothing there", NOTHING, Ending::WRITE_FAILED, true, true, false, ""},
        {"write failed over a file", FILE, Ending::WRITE_FAILED, true, false, false, ""},
        {"write failed over a read-only file", READ_ONLY_FILE, Ending::WRITE_FAILED, true, false, false, ""},
        {"write failed over a file that came after the decision", FILE_SINCE, Ending::WRITE_FAILED, true, false,
         false, ""},
        {"name cannot be given", FILE, Ending::NOT_INSTALLED, true, false, false, "\nerror:  cannot create out/f\n"},
        {"a directory has the name", DIRECTORY, Ending::WHOLE, false, false, false,
         "\nerror:  cannot create out/f\n"},
    };
    for (const auto& c : cases) {
        FakeServices f;
        ScopedServices scoped(f);
        f.add_directory("out");
        // Remembers the node that has the name; null means that nothing has it, and the
        // comparisons below cover both.
        FakeNode* old = nullptr;
        if (c.there == DIRECTORY) old = &f.add_directory("out/f");
        if (c.there == FILE || c.there == READ_ONLY_FILE) old = &f.add_file("out/f", 7);
        if (c.there == READ_ONLY_FILE) old->attributes = ATTRIBUTE_READ_ONLY;
        // Has to be set before finish_output, the step that gives the file its name.
        f.install_fails = c.ending == Ending::NOT_INSTALLED;
        local_header.mod_date = DATE_1994_08_28;
        local_header.mod_time = TIME_12_34_56;
        member.time = dos_file_time(DATE_1994_08_28, TIME_12_34_56);
        aim_at(f, extraction().target_path, "out", "f");
        const int16_t existing = existing_file_state(extraction(), extraction().target_path.facts);
        EXPECT_EQ(existing, c.there == NOTHING || c.there == FILE_SINCE ? -1 : 1) << c.label;
        // Comes after aim_at and the look-up, so create_output works on the belief that the name
        // is free, and only the installing step finds out.
        if (c.there == FILE_SINCE) old = &f.add_file("out/f", 7);
        testing::internal::CaptureStderr();
        const bool created = create_output(extraction()) == OutputCreation::CREATED;
        EXPECT_EQ(created, c.created) << c.label;
        if (created) {
            // While it is written, a name that something has is untouched;
            // where nothing had it, the file is written under it.
            ASSERT_EQ(f.temporary_files().size(), 1u) << c.label;
            EXPECT_EQ(f.find("out/f"), old) << c.label;
            // The two ways out of a created output: discard_output gives the file up,
            // finish_output returns whether it was given the name.
            if (c.ending == Ending::WRITE_FAILED) discard_output(extraction().output);
            else EXPECT_EQ(finish_output(extraction()), c.replaced) << c.label;
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.label;
        EXPECT_TRUE(f.temporary_files().empty()) << c.label;
        EXPECT_FALSE(extraction().output.file_pending) << c.label;
        EXPECT_EQ(extraction().output.out_fd, -1) << c.label;
        const FakeNode* now = f.find("out/f");
        if (c.replaced) {
            ASSERT_NE(now, nullptr) << c.label;
            // Another node has the name now, so the old file was replaced and not written over.
            EXPECT_NE(now, old) << c.label;
            EXPECT_EQ(now->write_date, DATE_1994_08_28) << c.label;
            EXPECT_EQ(now->write_time, TIME_12_34_56) << c.label;
        } else {
            // What was there is there as it was.
            EXPECT_EQ(now, old) << c.label;
            if (old != nullptr) {
                // The seven bytes are the size the file was added with, so any writing into it
                // would show.
                EXPECT_EQ(old->size, c.there == DIRECTORY ? 0u : 7u) << c.label;
                EXPECT_EQ(old->attributes & ATTRIBUTE_READ_ONLY, c.there == READ_ONLY_FILE ? ATTRIBUTE_READ_ONLY : 0)
                    << c.label;
            }
        }
        // The descriptor belongs to this case's fake. It is closed there and forgotten, or the
        // next aim_at would close its number on another fake.
        f.close_directory(extraction().target_path.directory);
        extraction().target_path.reset();
    }
}

// The recorded mode counts only for a regular file from a Unix host, without its three special
// bits and less what the umask takes away: 0750 under 077 gives 0700. Otherwise the mode is 0666,
// or 0444 for a read-only member, less the umask, so 0444 under 077 gives 0400.
TEST_F(DiskTest, PermissionBitsAreTheRecordedOnesWithinTheUmask) {
    // The file types in the upper bits of a Unix mode, written in octal like the permission bits
    // joined to them.
    constexpr uint16_t REGULAR = 0100000, LINK = 0120000;
    const struct {
        const char* label;
        uint16_t host;
        uint16_t unix_mode;
        uint16_t attributes;
        unsigned umask;
        unsigned mode;   // of the file made
    } cases[] = {
        {"0600, umask 022", HOST_UNIX, REGULAR | 0600, 0x20, 022, 0600},
        {"0750, umask 022", HOST_UNIX, REGULAR | 0750, 0x20, 022, 0750},
        {"0644, umask 022", HOST_UNIX, REGULAR | 0644, 0x20, 022, 0644},
        {"0600, umask 077", HOST_UNIX, REGULAR | 0600, 0x20, 077, 0600},
        {"0750, umask 077", HOST_UNIX, REGULAR | 0750, 0x20, 077, 0700},
        {"0644, umask 077", HOST_UNIX, REGULAR | 0644, 0x20, 077, 0600},
        {"0777, umask 022", HOST_UNIX, REGULAR | 0777, 0x20, 022, 0755},
        {"set-user-ID, set-group-ID and sticky never", HOST_UNIX, REGULAR | 07777, 0x20, 0, 0777},
        {"the mode wins over the attribute byte", HOST_UNIX, REGULAR | 0644, 0x21, 022, 0644},
        {"a symbolic link's bits are not the file's", HOST_UNIX, LINK | 0777, 0x20, 022, 0644},
        {"no mode recorded", HOST_UNIX, 0, 0x20, 022, 0644},
        {"no mode recorded, read-only", HOST_UNIX, 0, 0x21, 022, 0444},
        {"another host", HOST_FAT, REGULAR | 0600, 0x20, 022, 0644},
        {"another host, read-only", HOST_HPFS, 0, 0x21, 077, 0400},
    };
    for (const auto& c : cases) {
        FakeServices f;
        ScopedServices scoped(f);
        f.add_directory("out");
        // Set before create_output, since the file already has its final mode when it is created.
        f.umask = c.umask;
        member.host = c.host;
        member.unix_mode = c.unix_mode;
        member.attributes = c.attributes;
        aim_at(f, extraction().target_path, "out", "f");
        ASSERT_EQ(create_output(extraction()), OutputCreation::CREATED) << c.label;
        // The file is never more open than it ends, not even while written.
        EXPECT_EQ(f.find(f.temporary_files().at(0))->mode, c.mode) << c.label;
        ASSERT_TRUE(finish_output(extraction())) << c.label;
        ASSERT_NE(f.find("out/f"), nullptr) << c.label;
        EXPECT_EQ(f.find("out/f")->mode, c.mode) << c.label;
        f.close_directory(extraction().target_path.directory);
        extraction().target_path.reset();
    }
}

// Directories are kept while the pass goes on and finished together at its end. Finishing one
// earlier would be undone in part by the next entry written into it.
TEST_F(DiskTest, CreatedDirectoriesAreFinishedAfterTheirContentsDeepestFirst) {
    ASSERT_EQ(set_root("out"), CheckdirResult::DONE);
    member.host = HOST_UNIX;
    member.unix_mode = 040700;
    for (const char* name : {"a/", "a/b/", "c/"}) {
        set_name(name);
        testing::internal::CaptureStdout();
        EXPECT_EQ(mapname(extraction(), name_buffer, 0), MapnameResult::CREATED_DIR) << name;
        std::fflush(stdout);
        testing::internal::GetCapturedStdout();
    }
    // A file in a/b: the directories are still waiting.
    member.unix_mode = 0100644;
    set_name("a/b/f");
    EXPECT_EQ(mapname(extraction(), name_buffer, 0), MapnameResult::PATH_READY);
    ASSERT_EQ(create_output(extraction()), OutputCreation::CREATED);
    ASSERT_TRUE(finish_output(extraction()));
    // path_info_set lists the paths whose information was set, in that order; so far there is
    // none.
    EXPECT_EQ(fake.path_info_set, std::vector<std::string>{});
    EXPECT_NE(fake.find("out/a")->write_date, DATE_1994_08_28);

    finish_directories(extraction().deferred_directories);
    // a/b is the deepest and comes first. c and a are equally deep, and of these the one kept last
    // goes first.
    EXPECT_EQ(fake.path_info_set, (std::vector<std::string>{"out/a/b", "out/c", "out/a"}));
    for (const char* d : {"out/a", "out/a/b", "out/c"}) {
        EXPECT_EQ(fake.find(d)->write_date, DATE_1994_08_28) << d;
        EXPECT_EQ(fake.find(d)->write_time, TIME_12_34_56) << d;
        EXPECT_EQ(fake.find(d)->mode, 0700u) << d;
    }
    EXPECT_EQ(extraction().deferred_directories.count, 0u);
    EXPECT_TRUE(extraction().deferred_directories.kept.empty());
}

// However many directories there are, none is finished before the pass
// ends: 300 read-only directories stay open for their files until then.
// With -q too, and for an entry stored after the files in its directory.
TEST_F(DiskTest, EveryDirectoryIsKeptUntilThePassEndsWhateverTheVerbosity) {
    ASSERT_EQ(set_root("out"), CheckdirResult::DONE);
    member.host = HOST_UNIX;
    member.unix_mode = 040555;
    // Being quiet changes the result from CREATED_DIR to NOTHING_TO_DO, and the directory has to
    // be kept all the same.
    g_options.quiet = 1;
    char name[32];
    std::vector<std::string> expected;   // deepest first, the last kept first among equals
    for (int i = 0; i < 300; ++i) {
        std::snprintf(name, sizeof name, "d%03d/", i);
        set_name(name);
        EXPECT_EQ(mapname(extraction(), name_buffer, 0), MapnameResult::NOTHING_TO_DO) << name;
        // The four characters leave out the final "/". Putting each path in front gives the
        // reverse of the order of creation, as expected among directories of equal depth.
        expected.insert(expected.begin(), "out/" + std::string(name, 4));
    }
    // A file first, its directory's entry after it.
    member.unix_mode = 0100644;
    // Mapping the file creates "late" as a part of its path, so the directory exists before its
    // own entry comes.
    set_name("late/f");
    EXPECT_EQ(mapname(extraction(), name_buffer, 0), MapnameResult::PATH_READY);
    member.unix_mode = 040700;
    set_name("late/");
    EXPECT_EQ(mapname(extraction(), name_buffer, 0), MapnameResult::NOTHING_TO_DO);
    expected.insert(expected.begin(), "out/late");
    EXPECT_EQ(fake.path_info_set, std::vector<std::string>{});
    // The 300 numbered directories and "late", which counts once although two members led to it.
    EXPECT_EQ(extraction().deferred_directories.count, 301u);
    finish_directories(extraction().deferred_directories);
    EXPECT_EQ(fake.path_info_set, expected);
    // Write permission is absent here, which is why this mode may not be set while files are still
    // to come.
    EXPECT_EQ(fake.find("out/d123")->mode, 0555u & ~fake.umask);
    EXPECT_EQ(fake.find("out/late")->mode, 0700u);
    EXPECT_EQ(fake.find("out/late")->write_date, DATE_1994_08_28);
}

// ---- members that were symbolic links ----

TEST(LinkTargets, OnlyAClimbInsideTheRootThenADescentByNamesIsMade) {
    // Exactly the limit, which is still accepted; one more character is not.
    const std::string longest(LINK_TARGET_MAX, 'a');
    const struct {
        std::string target;
        size_t depth;   // of the link's directory below the root
        LinkVerdict verdict;
    } cases[] = {
        {"a", 0, LinkVerdict::KEPT},
        {"dir/./f.txt//", 0, LinkVerdict::KEPT},
        {".", 0, LinkVerdict::KEPT},
        {"..", 1, LinkVerdict::KEPT},
        {"./../x", 1, LinkVerdict::KEPT},
        {"../../x/y", 2, LinkVerdict::KEPT},
        {".../x", 0, LinkVerdict::KEPT},   // "..." and "..a" are names
        {"..a", 0, LinkVerdict::KEPT},
        {longest, 0, LinkVerdict::KEPT},
        {"..", 0, LinkVerdict::LEADS_OUTSIDE},
        {"../../x", 1, LinkVerdict::LEADS_OUTSIDE},
        {"/etc/passwd", 3, LinkVerdict::LEADS_OUTSIDE},
        {"//x", 3, LinkVerdict::LEADS_OUTSIDE},
        // A ".." after a name may climb out through a link at that name.
        {"a/../b", 3, LinkVerdict::LEADS_OUTSIDE},
        {"../a/..", 3, LinkVerdict::LEADS_OUTSIDE},
        {"", 2, LinkVerdict::NO_USABLE_TARGET},
        {std::string("a\0b", 3), 0, LinkVerdict::NO_USABLE_TARGET},
        {longest + "a", 0, LinkVerdict::NO_USABLE_TARGET},
    };
    for (const auto& c : cases)
        EXPECT_EQ(judge_link_target(reinterpret_cast<const unsigned char*>(c.target.data()), c.target.size(),
                                    c.depth),
                  c.verdict)
            << c.target.substr(0, 40) << " at depth " << c.depth;
}

// "." and doubled separators add nothing, a name adds one and ".." takes one away, but never below
// the root: "a/../b/l" counts 1, 0, 1, and "../../l" stays at 0. The last component is the link
// itself and is not counted.
TEST(LinkTargets, TheLinksDirectoryIsCountedAsTheKernelWalksIt) {
    const struct {
        const char* path;
        // How many characters of the path are the root, counted with its separator: 4 for "out/".
        size_t base_length;
        size_t depth;
    } cases[] = {
        {"l", 0, 0}, {"out/l", 4, 0}, {"out/a/b/l", 4, 2}, {"out/./l", 4, 0}, {"./a//l", 0, 1},
        {"a/../b/l", 0, 1}, {"../../l", 0, 0}, {"/x/l", 1, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(directory_depth(c.path, c.base_length), c.depth) << c.path;
}

// A link's member mapped, written and kept as the pass does it; then the
// pass's end makes it, or cannot.
TEST_F(DiskTest, KeptLinksAreMadeWhenThePassEndsOrWrittenAsFilesWhereNoneCanBe) {
    // What happens between keeping the link and the end of the pass.
    enum Meanwhile { NOTHING, DIRECTORY_AT_THE_NAME, DIRECTORY_SWAPPED };
    const struct {
        const char* label;
        const char* root;
        Meanwhile meanwhile;
        int result;
        const char* err;
    } cases[] = {
        {"a link", "out", NOTHING, RC_OK, ""},
        {"no links on FAT", "floppy", NOTHING, RC_WARN,
         "warning:  symbolic link floppy/sub/l cannot be made here--written as a file\n"},
        {"a later member's directory has the name", "out", DIRECTORY_AT_THE_NAME, RC_DISK,
         "\nerror:  cannot create out/sub/l\n"},
        {"its directory was swapped", "out", DIRECTORY_SWAPPED, RC_DISK, "\nerror:  cannot create out/sub/l\n"},
    };
    // The link lies in "sub", one level below the root, so one step up is still inside.
    const std::string target = "../f";
    for (const auto& c : cases) {
        start_run();
        FakeServices f;
        ScopedServices scoped(f);
        f.add_directory("out");
        f.add_directory("floppy", 1);
        member.host = HOST_UNIX;
        member.unix_mode = 0120777;
        member.time = dos_file_time(DATE_1994_08_28, TIME_12_34_56);
        ASSERT_EQ(set_root(c.root), CheckdirResult::DONE) << c.label;
        set_name("sub/l");
        ASSERT_EQ(mapname(extraction(), name_buffer, 0), MapnameResult::PATH_READY) << c.label;
        ASSERT_EQ(create_output(extraction()), OutputCreation::CREATED) << c.label;
        LinkText text{};
        // While this is set, output_flush also collects the member's data here, so the link's
        // target is known without reading the file back.
        extraction().output.link_text = &text;
        ASSERT_EQ(output_flush(extraction(), reinterpret_cast<const unsigned char*>(target.data()),
                               static_cast<uint32_t>(target.size()), 0),
                  RC_OK);
        // Taken away once the data is in, so the output does not go on pointing at a local
        // variable.
        extraction().output.link_text = nullptr;
        PendingLinks links;
        ASSERT_EQ(keep_link_member(extraction(), links, text), LinkVerdict::KEPT) << c.label;
        // Its file is given up; nothing has the name until the pass ends.
        EXPECT_TRUE(f.temporary_files().empty()) << c.label;
        const std::string path = std::string(c.root) + "/sub/l";
        EXPECT_EQ(f.find(path), nullptr) << c.label;
        if (c.meanwhile == DIRECTORY_AT_THE_NAME) f.add_directory(path);
        if (c.meanwhile == DIRECTORY_SWAPPED) {
            // Renames the node the link was aimed at and puts a new directory under its old path.
            // The link may be made in neither: the path leads to another directory now, and the
            // old one has moved.
            f.find("out/sub")->path = "out/sub.kept";
            f.add_directory("out/sub");
        }
        testing::internal::CaptureStderr();
        EXPECT_EQ(make_pending_links(extraction(), links), c.result) << c.label;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.label;
        // The list is emptied whether or not the link could be made.
        EXPECT_EQ(links.count, 0u) << c.label;
        const FakeNode* made = f.find(path);
        if (c.meanwhile == NOTHING) {
            ASSERT_NE(made, nullptr) << c.label;
            EXPECT_EQ(made->link, c.result == RC_OK) << c.label;
            // Link or plain file, it holds the same four characters "../f".
            EXPECT_EQ(made->link ? made->link_target.size() : made->size, target.size()) << c.label;
            EXPECT_EQ(made->write_date, DATE_1994_08_28) << c.label;
        } else {
            // Either the later member's directory still has the name, or in the swapped directory
            // nothing has it.
            EXPECT_TRUE(made == nullptr || made->directory) << c.label;
            EXPECT_EQ(f.find("out/sub.kept/l"), nullptr) << c.label;
        }
        EXPECT_TRUE(f.temporary_files().empty()) << c.label;
    }
}

// A volume that refuses a link's name for its 8.3 form holds no links: the
// member stays the file holding its text, under the short name, with the
// long one in ".LONGNAME".
TEST_F(DiskTest, LinkWhoseNameTheVolumeShortensStaysTheFileWithItsLongName) {
    ASSERT_EQ(set_root("floppy"), CheckdirResult::DONE);
    member.host = HOST_UNIX;
    member.unix_mode = 0120777;
    // The last dot is the separator and the other becomes "_", so "library_so" is cut to eight
    // characters and the name is "library_.1".
    set_name("library.so.1");
    ASSERT_EQ(mapname(extraction(), name_buffer, 0), MapnameResult::PATH_READY);
    ASSERT_EQ(create_output(extraction()), OutputCreation::CREATED);
    LinkText text{};
    // The text is filled in by hand instead of being collected by output_flush, since just its
    // presence matters here.
    text.length = 1;
    text.bytes[0] = 'x';
    PendingLinks links;
    // When the link cannot be kept, the output is left open, so that finish_output can still
    // complete the file.
    EXPECT_EQ(keep_link_member(extraction(), links, text), LinkVerdict::CANNOT_BE_MADE);
    EXPECT_EQ(links.count, 0u);
    EXPECT_STREQ(extraction().target_path.text, "floppy/library_.1");
    ASSERT_TRUE(finish_output(extraction()));
    const FakeNode* file = fake.find("floppy/library_.1");
    ASSERT_NE(file, nullptr);
    // 0x0c is 12, the length of "library.so.1".
    EXPECT_EQ(file->eas.at(".LONGNAME"), std::string("\xfd\xff\x0c\x00", 4) + "library.so.1");
}

// ---- the POSIX services of extraction ----

TEST(PosixExtractionServices, SymbolicLinksReplaceFilesAndLinksButNeverDirectoriesNorWhatLinksLeadTo) {
    TempDirectory temp;
    temp.file("victim", "kept");
    ASSERT_EQ(symlink("victim", (temp / "v").c_str()), 0);
    ASSERT_EQ(mkdir((temp / "d").c_str(), 0755), 0);
    Services& posix = posix_services();
    const int directory = posix.open_directory(temp.path().c_str());
    ASSERT_GE(directory, 0);
    // Reads the link itself without following it and gives "(none)" for anything that is not a
    // link. readlink writes no terminator, so the length it returns is used.
    auto link_of = [&temp](const char* name) {
        char text[64] = {};
        const ssize_t n = readlink((temp / name).c_str(), text, sizeof text - 1);
        return n < 0 ? std::string("(none)") : std::string(text, static_cast<size_t>(n));
    };
    const FileTime when = dos_file_time(DATE_1994_08_28, TIME_12_34_56);
    EXPECT_EQ(posix.make_symbolic_link(directory, "l", "t", InstallMode::NEW_NAME_ONLY, when), 0);
    EXPECT_EQ(link_of("l"), "t");
    struct stat sb;
    // lstat, because "l" leads to "t", which does not exist; stat would follow the link and fail.
    ASSERT_EQ(lstat((temp / "l").c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mtime, unix_time_from_dos(DATE_1994_08_28, TIME_12_34_56));
    // A name that came since is kept, unless the decision was to replace.
    EXPECT_NE(posix.make_symbolic_link(directory, "l", "u", InstallMode::NEW_NAME_ONLY, when), 0);
    EXPECT_EQ(link_of("l"), "t");
    EXPECT_EQ(posix.make_symbolic_link(directory, "l", "u", InstallMode::NEW_OR_REPLACE, when), 0);
    EXPECT_EQ(link_of("l"), "u");
    // "v" leads to "victim", so this shows that the link is replaced and not the file behind it.
    EXPECT_EQ(posix.make_symbolic_link(directory, "v", "w", InstallMode::REPLACE, when), 0);
    EXPECT_EQ(link_of("v"), "w");
    std::ifstream victim(temp / "victim");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "kept");
    EXPECT_NE(posix.make_symbolic_link(directory, "d", "w", InstallMode::REPLACE, when), 0);
    EXPECT_TRUE(std::filesystem::is_directory(temp / "d"));
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(temp.path())) names.push_back(e.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted before they are compared.
    // The exact list also shows that no helper name is left behind.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"d", "l", "v", "victim"}));
    posix.close_directory(directory);
}

TEST(PosixExtractionServices, DirectoryIsCreatedOnceAndOnlyUnderAnExistingOne) {
    TempDirectory temp;
    Services& posix = posix_services();
    const std::string dir = temp / "d";
    EXPECT_EQ(posix.create_directory(dir.c_str()), 0);
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    EXPECT_NE(posix.create_directory(dir.c_str()), 0);
    // One level is made at a time: a missing parent is an error here, and making the parents is
    // left to the caller.
    EXPECT_NE(posix.create_directory((temp / "no/such").c_str()), 0);
}

// Hands the service a 1.x list written by hand, with one good entry and one that claims more value
// bytes than the list has.
TEST(PosixExtractionServices, ExtendedAttributesThatLieAboutTheirSizeAreNotStored) {
    TempDirectory temp;
    temp.file("f", "x");
    const std::string file = temp / "f";
    // Not every file system keeps user attributes, so one is tried first, and without that support
    // the test is skipped instead of failed.
    if (setxattr(file.c_str(), "user.probe", "1", 1, 0) != 0)
        GTEST_SKIP() << "the file system of " << temp.path() << " keeps no user extended attributes";
    removexattr(file.c_str(), "user.probe");

    // Entries that lie about their size are not stored; the good one is.
    Bytes list;
    // Room for the total. Each entry after it is flags, name length, two bytes of value length,
    // name, zero and value, with no next offset as in the 2.x form.
    put32(list, 0);
    list.push_back(0);
    list.push_back(5);
    put16(list, 3);
    // The count of 9 covers the zero in the middle: 5 for the name, 1 for the zero and 3 for the
    // value.
    append(list, std::string("COLOR\0red", 9));
    list.push_back(0);
    list.push_back(4);
    // Claims 100 bytes of value where the list ends right after the name's zero.
    put16(list, 100);
    append(list, std::string("HUGE\0", 5));
    const uint32_t total = static_cast<uint32_t>(list.size());
    for (size_t i = 0; i < 4; ++i) list[i] = static_cast<unsigned char>(total >> (8 * i));
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The call reports success although the second entry is left out.
    EXPECT_EQ(posix_services().set_file_extended_attributes(fd, list.data(), total), 0);
    close(fd);
    char value[16] = {};
    // The attribute is found under the "user." prefix, and its value is the three characters
    // without a terminator.
    const ssize_t n = getxattr(file.c_str(), "user.COLOR", value, sizeof value);
    ASSERT_GE(n, 0);
    EXPECT_EQ(std::string(value, static_cast<size_t>(n)), "red");
    EXPECT_LT(getxattr(file.c_str(), "user.HUGE", value, sizeof value), 0);
}

}  // namespace
