// services_test.cpp -- the POSIX services, their pure helpers, and the
// expansion of wildcard archive names over a real directory and the fake.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "charset/charset.h"
#include "charset/code_pages.h"
#include "fake_services.h"
#include "front/front.h"
#include "platform/services.h"
#include "temp_directory.h"

namespace fs = std::filesystem;

namespace {

// ---- pure helpers ----

struct DateFormatCase {
    const char* format;
    int expected;
};

const DateFormatCase DATE_FORMAT_CASES[] = {
    {"%m/%d/%y", 0},        // C and POSIX locales
    {"%m/%d/%Y", 0},
    {"%D", 0},
    {"%b %d, %Y", 0},
    {"%d/%m/%y", 1},
    {"%d.%m.%Y", 1},
    {"%e/%m/%Y", 1},
    {"%-d.%-m.%Y", 1},      // glibc flags
    {"%Od/%Om/%Oy", 1},     // alternative digits
    {"%d %B %Y", 1},
    {"%Y-%m-%d", 2},
    {"%F", 2},
    {"%Y\xe5\xb9\xb4%m\xe6\x9c\x88%d\xe6\x97\xa5", 2},
    {"%y.%m.%d.", 2},
    {"", 0},
    {"%%d %m", 0},          // "%%" is a literal percent sign, not a day
    {"%", 0},
};

TEST(DateOrderFromFormat, ReadsTheOrderOfDayMonthAndYear) {
    for (const DateFormatCase& c : DATE_FORMAT_CASES) {
        EXPECT_EQ(date_order_from_format(c.format), c.expected) << "\"" << c.format << "\"";
    }
}

TEST(SearchDirectory, FindsTheDirectoryASpecLists) {
    const struct {
        const char* spec;
        bool ok;
        const char* directory;
    } cases[] = {
        {"*", true, "."},
        {"dir/*", true, "dir/"},
        {"/*", true, "/"},
        {"a/b/*", true, "a/b/"},
        {"x*", true, "x."},        // the directory "x." with its "." restored
        {"../*", true, "../"},
        {"dir/file", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        std::string directory;
        EXPECT_EQ(search_directory(c.spec, directory), c.ok) << c.spec;
        if (c.ok) {
            EXPECT_EQ(directory, c.directory) << c.spec;
        }
    }
}

const char MOUNTINFO[] =
    "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
    "28 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
    "40 28 8:17 / /mnt/usb rw,relatime - vfat /dev/sdb1 rw,fmask=0022\n"
    "41 28 8:18 / /mnt/usb\\040stick rw,relatime shared:5 - msdos /dev/sdb2 rw\n"
    "42 28 0:40 / /mnt/usb/inner rw - tmpfs tmpfs rw\n"
    "43 28 0:41 / /mnt/over rw - ext4 /dev/sdc1 rw\n"
    "44 43 0:42 / /mnt/over rw - fuse.fusefat /dev/sdc2 rw\n"
    "bad line\n";

TEST(MountTypeForPath, TakesTheLongestMountPointHoldingThePath) {
    const struct {
        const char* path;
        const char* type;
    } cases[] = {
        {"/home/user/a.zip", "ext4"},
        {"/", "ext4"},
        {"/mnt/usb", "vfat"},
        {"/mnt/usb/zips/a.zip", "vfat"},
        {"/mnt/usbx/a.zip", "ext4"},           // a mount point is a whole component
        {"/mnt/usb stick/a.zip", "msdos"},     // blanks are escaped in the table
        {"/mnt/usb/inner/a", "tmpfs"},
        {"/mnt/over/a", "fuse.fusefat"},       // a later mount covers an earlier one
        {"/proc/self", "proc"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mount_type_for_path(MOUNTINFO, true, c.path), c.type) << c.path;
    }
    const char mounts[] = "/dev/sda1 / ext4 rw 0 0\n/dev/sdb1 /media/card vfat rw 0 0\n";
    EXPECT_EQ(mount_type_for_path(mounts, false, "/media/card/x"), "vfat");
    EXPECT_EQ(mount_type_for_path(mounts, false, "/media/cards"), "ext4");
    EXPECT_EQ(mount_type_for_path("", true, "/x"), "");
}

TEST(IsFatType, KnowsTheFatDrivers) {
    for (const char* t : {"vfat", "msdos", "umsdos", "fat", "fuse.fusefat", "fuse.vfat"})
        EXPECT_TRUE(is_fat_type(t)) << t;
    for (const char* t : {"exfat", "ext4", "fuseblk", "ntfs", "tmpfs", ""}) EXPECT_FALSE(is_fat_type(t)) << t;
}

// Time zone fixed for everything that converts to DOS local time.
class UtcTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        had_tz_ = tz != nullptr;
        if (had_tz_) saved_tz_ = tz;
        setenv("TZ", "UTC0", 1);
        tzset();
        forget_zone_offsets();
    }
    void TearDown() override {
        if (had_tz_)
            setenv("TZ", saved_tz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        forget_zone_offsets();
    }

private:
    bool had_tz_ = false;
    std::string saved_tz_;
};

constexpr int64_t AUG_28_1994_123456 = 778077296;   // 1994-08-28 12:34:56 UTC
constexpr uint16_t DATE_AUG_28_1994 = (14 << 9) | (8 << 5) | 28;
constexpr uint16_t TIME_123456 = (12 << 11) | (34 << 5) | 28;

TEST_F(UtcTest, DosDateTimePacksLocalTimeAndClampsToItsRange) {
    const struct {
        int64_t t;
        uint16_t date, time;
    } cases[] = {
        {AUG_28_1994_123456, DATE_AUG_28_1994, TIME_123456},
        {315532800, (0 << 9) | (1 << 5) | 1, 0},             // 1980-01-01 00:00:00
        {0, (0 << 9) | (1 << 5) | 1, 0},                     // before 1980
        {4354819199, (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},   // 2107-12-31 23:59:59
        {4354819200, (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},   // after 2107
    };
    for (const auto& c : cases) {
        uint16_t date = 0, time = 0;
        dos_date_time(c.t, date, time);
        EXPECT_EQ(date, c.date) << c.t;
        EXPECT_EQ(time, c.time) << c.t;
    }
    EXPECT_EQ(unix_time_from_dos(DATE_AUG_28_1994, TIME_123456), AUG_28_1994_123456);
    EXPECT_EQ(unix_time_from_dos(0, 0), -1);   // month 0 is no date
}

// ---- local times through the zone's offsets ----

// The zone for one test, named as TZ takes it; the offsets learnt under
// another zone are forgotten on both sides.
class ScopedZone {
public:
    explicit ScopedZone(const char* zone) {
        const char* tz = std::getenv("TZ");
        had_tz_ = tz != nullptr;
        if (had_tz_) saved_tz_ = tz;
        setenv("TZ", zone, 1);
        tzset();
        forget_zone_offsets();
    }
    ~ScopedZone() {
        if (had_tz_) setenv("TZ", saved_tz_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
        forget_zone_offsets();
    }

private:
    bool had_tz_ = false;
    std::string saved_tz_;
};

// The DOS date and time of a local time given as seconds since 1970 read
// as UTC (an even second).
void dos_fields(int64_t local, uint16_t& date, uint16_t& time) {
    const time_t t = static_cast<time_t>(local);
    struct tm f;
    gmtime_r(&t, &f);
    date = static_cast<uint16_t>(((f.tm_year + 1900 - 1980) << 9) | ((f.tm_mon + 1) << 5) | f.tm_mday);
    time = static_cast<uint16_t>((f.tm_hour << 11) | (f.tm_min << 5) | (f.tm_sec / 2));
}

int64_t mktime_of(uint16_t date, uint16_t time) {
    struct tm local{};
    local.tm_year = (date >> 9) + 80;
    local.tm_mon = ((date >> 5) & 15) - 1;
    local.tm_mday = date & 31;
    local.tm_hour = time >> 11;
    local.tm_min = (time >> 5) & 63;
    local.tm_sec = (time & 31) * 2;
    local.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&local));
}

// The instants of 2011 and 2012 at which the zone's offset changes, found
// hour by hour, with the offset before each.
std::vector<std::pair<int64_t, long>> offset_changes() {
    std::vector<std::pair<int64_t, long>> changes;
    long before = 0;
    for (int64_t t = 1293840000; t < 1357084800; t += 1800) {   // 2011-01-01 to 2013-01-02, half-hourly
        const time_t at = static_cast<time_t>(t);
        struct tm local;
        localtime_r(&at, &local);
        if (t != 1293840000 && local.tm_gmtoff != before) changes.emplace_back(t, before);
        before = local.tm_gmtoff;
    }
    return changes;
}

// A DOS time is converted exactly as mktime converts it, also in and next
// to the hours in which the zone's offset changes: gaps, doubled hours,
// half-hour changes, a day skipped.
TEST(ZoneOffsets, LocalTimesConvertAsMktimeConvertsThemAcrossEveryChange) {
    const char* const zones[] = {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "America/Sao_Paulo",
                                 "Pacific/Apia", "Asia/Tehran", "America/St_Johns", "UTC"};
    int zones_tried = 0;
    for (const char* zone : zones) {
        if (!fs::exists(std::string("/usr/share/zoneinfo/") + zone)) continue;
        ++zones_tried;
        ScopedZone scoped(zone);
        std::vector<int64_t> locals;
        // Every phase of the hour over two years, in both directions (mktime
        // guesses from its previous answer)...
        for (int64_t l = 1293840000; l < 1356998400; l += 37 * 60 + 58) locals.push_back(l);
        for (int64_t l = 1356998400; l > 1293840000; l -= 41 * 60 + 42) locals.push_back(l);
        // ...and every other minute of the hours around each change.
        for (const auto& change : offset_changes()) {
            const int64_t local = change.first + change.second;
            for (int64_t l = local - 6 * 3600; l < local + 6 * 3600; l += 122) locals.push_back(l);
        }
        int wrong = 0;
        for (int64_t l : locals) {
            uint16_t date, time;
            dos_fields(l, date, time);
            const int64_t ours = unix_time_from_dos(date, time);
            const int64_t theirs = mktime_of(date, time);
            if (ours != theirs && ++wrong <= 5)
                ADD_FAILURE() << zone << ": " << date << " " << time << " gives " << ours << ", mktime " << theirs;
        }
        EXPECT_EQ(wrong, 0) << zone;
    }
    if (zones_tried == 0) GTEST_SKIP() << "no time zone files in /usr/share/zoneinfo";
}

// ---- the POSIX services over a temporary directory ----

class PosixServicesTest : public UtcTest {
protected:
    Services& posix = posix_services();
    TempDirectory temp;
};

TEST_F(PosixServicesTest, PathInfoReportsDosTimesAndAttributes) {
    temp.file("data.zip", "12345");
    const std::string path = temp / "data.zip";
    const struct timespec times[2] = {{AUG_28_1994_123456 + 3600, 0}, {AUG_28_1994_123456, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);

    FileStatus st;
    ASSERT_EQ(posix.query_path_info(path.c_str(), st), 0);
    EXPECT_EQ(st.size, 5);
    EXPECT_EQ(st.write_date, DATE_AUG_28_1994);
    EXPECT_EQ(st.write_time, TIME_123456);
    EXPECT_EQ(st.create_date, st.write_date);
    EXPECT_EQ(st.create_time, st.write_time);
    EXPECT_EQ(st.access_time, (13 << 11) | (34 << 5) | 28);
    EXPECT_EQ(st.attributes, ATTRIBUTE_READ_ONLY);
    EXPECT_FALSE(st.is_directory);
    EXPECT_FALSE(st.executable);
    EXPECT_FALSE(st.owner_writable);

    ASSERT_EQ(chmod(path.c_str(), 0750), 0);
    ASSERT_EQ(posix.query_path_info(path.c_str(), st), 0);
    EXPECT_EQ(st.attributes, 0);
    EXPECT_TRUE(st.executable);

    temp.directory("sub");
    ASSERT_EQ(posix.query_path_info((temp / "sub").c_str(), st), 0);
    EXPECT_EQ(st.attributes, ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(st.is_directory);
    EXPECT_FALSE(st.executable);   // only regular files count as executable

    EXPECT_NE(posix.query_path_info((temp / "missing").c_str(), st), 0);
}

TEST_F(PosixServicesTest, SetPathInfoStoresTimesAndTheReadOnlyBit) {
    temp.file("out.txt", "x");
    const std::string path = temp / "out.txt";
    FileStatus st;
    ASSERT_EQ(posix.query_path_info(path.c_str(), st), 0);
    st.write_date = DATE_AUG_28_1994;
    st.write_time = TIME_123456;
    st.attributes = ATTRIBUTE_READ_ONLY | ATTRIBUTE_ARCHIVE;
    ASSERT_EQ(posix.set_path_info(path.c_str(), st), 0);

    struct stat sb;
    ASSERT_EQ(stat(path.c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mtime, AUG_28_1994_123456);
    EXPECT_EQ(sb.st_mode & 0222, 0u);

    st.attributes = ATTRIBUTE_ARCHIVE;
    ASSERT_EQ(posix.set_path_info(path.c_str(), st), 0);
    ASSERT_EQ(stat(path.c_str(), &sb), 0);
    EXPECT_NE(sb.st_mode & S_IWUSR, 0u);
}

// Setting path information writes back the last access it queried, to the
// nanosecond, rather than asking the system to leave it alone: a FUSE FAT
// mount takes that request as "change nothing" and keeps the extraction
// time as the last write too.
TEST_F(UtcTest, SetPathInfoHandsTheQueriedLastAccessToTheSystem) {
    const struct timespec queried = {AUG_28_1994_123456 + 3601, 123456789};
    const uint16_t queried_time = (13 << 11) | (34 << 5) | 28;   // 13:34:56, the odd second dropped
    const uint16_t other_time = (8 << 11);
    const struct {
        const char* label;
        uint16_t access_date, access_time;
        uint16_t write_date, write_time;
        struct timespec access, write;
    } cases[] = {
        {"access as queried", DATE_AUG_28_1994, queried_time, DATE_AUG_28_1994, TIME_123456, queried,
         {AUG_28_1994_123456, 0}},
        {"another access", DATE_AUG_28_1994, other_time, DATE_AUG_28_1994, TIME_123456,
         {AUG_28_1994_123456 - 4 * 3600 - 34 * 60 - 56, 0}, {AUG_28_1994_123456, 0}},
        {"no valid access date", 0, 0, DATE_AUG_28_1994, TIME_123456, queried, {AUG_28_1994_123456, 0}},
        {"no valid write date", DATE_AUG_28_1994, queried_time, 0, 0, queried, {0, UTIME_OMIT}},
    };
    for (const auto& c : cases) {
        FileStatus st{};
        st.access_date = c.access_date;
        st.access_time = c.access_time;
        st.write_date = c.write_date;
        st.write_time = c.write_time;
        struct timespec times[2];
        path_info_times(st, queried, times);
        EXPECT_EQ(times[0].tv_nsec, c.access.tv_nsec) << c.label;
        EXPECT_EQ(times[0].tv_sec, c.access.tv_sec) << c.label;
        EXPECT_EQ(times[1].tv_nsec, c.write.tv_nsec) << c.label;
        if (c.write.tv_nsec != UTIME_OMIT) {
            EXPECT_EQ(times[1].tv_sec, c.write.tv_sec) << c.label;
        }
    }
}

TEST_F(PosixServicesTest, SetPathInfoKeepsTheLastAccessToTheNanosecond) {
    temp.file("out.txt", "x");
    const std::string path = temp / "out.txt";
    const struct timespec times[2] = {{AUG_28_1994_123456 + 3601, 123456789}, {AUG_28_1994_123456, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    FileStatus st;
    ASSERT_EQ(posix.query_path_info(path.c_str(), st), 0);
    st.write_date = DATE_AUG_28_1994 + 1;
    ASSERT_EQ(posix.set_path_info(path.c_str(), st), 0);
    struct stat sb;
    ASSERT_EQ(stat(path.c_str(), &sb), 0);
    EXPECT_EQ(sb.st_atim.tv_sec, times[0].tv_sec);
    EXPECT_EQ(sb.st_atim.tv_nsec, times[0].tv_nsec);
    EXPECT_EQ(sb.st_mtime, AUG_28_1994_123456 + 86400);
}

TEST(TemporaryName, IsAnEightThreeNameOfTheProcessAndTheAttempt) {
    char name[TEMPORARY_NAME_LENGTH + 1];
    temporary_name(0xbeef, 0, name);
    EXPECT_STREQ(name, "dx00beef.000");
    temporary_name(0x12abcdef, 999, name);   // the low 24 bits of the id
    EXPECT_STREQ(name, "dxabcdef.999");
    temporary_name(7, TEMPORARY_ATTEMPTS + 5, name);
    EXPECT_STREQ(name, "dx000007.005");
}

// The entries of a directory, by name.
std::vector<std::string> entries_of(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(directory)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

std::string contents_of(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A member's file: made without a name in its directory, with its bits
// less the umask, so that nothing of it is there while it is written;
// renamed in place of a file there (a hard link to that file keeps its
// content); its times set on the descriptor afterwards.
TEST_F(PosixServicesTest, MemberFileIsMadeWithoutANameAndTakesThePlaceOfAFile) {
    const mode_t saved_umask = umask(022);
    temp.directory("d");
    temp.file("d/a.txt", "old");
    ASSERT_EQ(link((temp / "d/a.txt").c_str(), (temp / "d/link.txt").c_str()), 0);
    const int directory = posix.open_directory((temp / "d").c_str());
    ASSERT_GE(directory, 0);
    struct timespec before;
    clock_gettime(CLOCK_REALTIME_COARSE, &before);
    const int fd = posix.create_member_file(directory, 0664);
    ASSERT_GE(fd, 0);
    struct stat sb;
    ASSERT_EQ(fstat(fd, &sb), 0);
    EXPECT_EQ(sb.st_mode & 07777, 0644u);
    ASSERT_EQ(write(fd, "new", 3), 3);
    EXPECT_EQ(entries_of(temp / "d"), (std::vector<std::string>{"a.txt", "link.txt"}));
    EXPECT_EQ(contents_of(temp / "d/a.txt"), "old");

    ASSERT_EQ(posix.install_member_file(fd, directory, "a.txt", InstallMode::REPLACE), 0);
    EXPECT_EQ(entries_of(temp / "d"), (std::vector<std::string>{"a.txt", "link.txt"}));
    ASSERT_EQ(posix.set_file_times(fd, dos_file_time(DATE_AUG_28_1994, TIME_123456)), 0);
    ASSERT_EQ(posix.set_file_permissions(fd, 0640), 0);
    close(fd);
    posix.close_directory(directory);
    EXPECT_EQ(contents_of(temp / "d/a.txt"), "new");
    EXPECT_EQ(contents_of(temp / "d/link.txt"), "old");
    ASSERT_EQ(stat((temp / "d/a.txt").c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 07777, 0640u);
    EXPECT_EQ(sb.st_mtime, AUG_28_1994_123456);
    EXPECT_GE(sb.st_atim.tv_sec, before.tv_sec);   // the time it was created
    umask(saved_umask);
}

// Where the decision found nothing, the file takes its name only where no
// entry has it by then: a file, a directory or a symbolic link (dangling
// or not) that came in between is neither replaced nor followed -- unless
// the decision was to replace (-o), when it replaces what came (a link
// itself, never what it leads to).  A directory is never replaced.
TEST_F(PosixServicesTest, NewFileTakesItsNameOnlyWhereNothingHasItUnlessReplacing) {
    const mode_t saved_umask = umask(022);
    temp.file("taken.txt", "old");
    temp.directory("dir");
    ASSERT_EQ(symlink((temp / "nowhere.txt").c_str(), (temp / "dangling").c_str()), 0);
    ASSERT_EQ(symlink((temp / "taken.txt").c_str(), (temp / "link").c_str()), 0);
    const int directory = posix.open_directory(temp.path().c_str());
    ASSERT_GE(directory, 0);
    for (const char* name : {"taken.txt", "dir", "dangling", "link"}) {
        const int fd = posix.create_member_file(directory, 0644);
        ASSERT_GE(fd, 0) << name;
        ASSERT_EQ(write(fd, "new", 3), 3);
        EXPECT_NE(posix.install_member_file(fd, directory, name, InstallMode::NEW_NAME_ONLY), 0) << name;
        EXPECT_EQ(posix.discard_member_file(fd), 0) << name;
        close(fd);
    }
    EXPECT_EQ(entries_of(temp.path()), (std::vector<std::string>{"dangling", "dir", "link", "taken.txt"}));
    EXPECT_EQ(contents_of(temp / "taken.txt"), "old");

    for (const char* name : {"dangling", "link", "dir"}) {
        const int fd = posix.create_member_file(directory, 0644);
        ASSERT_GE(fd, 0) << name;
        ASSERT_EQ(write(fd, "new", 3), 3);
        const bool is_dir = std::string(name) == "dir";
        EXPECT_EQ(posix.install_member_file(fd, directory, name, InstallMode::NEW_OR_REPLACE) == 0, !is_dir) << name;
        if (is_dir) {
            EXPECT_EQ(posix.discard_member_file(fd), 0);
        }
        close(fd);
    }
    EXPECT_FALSE(fs::exists(temp / "nowhere.txt"));   // the link led nowhere and still does
    EXPECT_TRUE(fs::is_directory(temp / "dir"));
    for (const char* name : {"dangling", "link"}) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(temp / name))) << name;
        EXPECT_EQ(contents_of(temp / name), "new") << name;
    }
    EXPECT_EQ(contents_of(temp / "taken.txt"), "old");
    EXPECT_EQ(entries_of(temp.path()), (std::vector<std::string>{"dangling", "dir", "link", "taken.txt"}));
    posix.close_directory(directory);
    umask(saved_umask);
}

// A look-up of a name in a directory: one status query that does not
// follow a link at the name, what the link leads to, and the name check
// for a name that is not there.
TEST_F(PosixServicesTest, LookUpTellsWhatTheNameIsWithoutFollowingALink) {
    temp.file("f", "12345");
    temp.directory("d");
    ASSERT_EQ(symlink("f", (temp / "to_f").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (temp / "dangling").c_str()), 0);
    const int directory = posix.open_directory(temp.path().c_str());
    ASSERT_GE(directory, 0);
    const struct {
        std::string name;
        bool exists, is_link, leads_somewhere, is_directory;
        int acceptance;
    } cases[] = {
        {"f", true, false, true, false, NAME_ACCEPTED},
        {"d", true, false, true, true, NAME_ACCEPTED},
        {"to_f", true, true, true, false, NAME_ACCEPTED},
        {"dangling", true, true, false, false, NAME_ACCEPTED},
        {"absent", false, false, false, false, NAME_ACCEPTED},
        {std::string(NAME_MAX + 1, 'n'), false, false, false, false, NAME_OUT_OF_RANGE},
    };
    for (const auto& c : cases) {
        EntryFacts facts;
        posix.look_up_entry(directory, c.name.c_str(), facts);
        EXPECT_EQ(facts.exists, c.exists) << c.name;
        EXPECT_EQ(facts.is_link, c.is_link) << c.name;
        EXPECT_EQ(facts.leads_somewhere, c.leads_somewhere) << c.name;
        if (c.leads_somewhere) {
            EXPECT_EQ(facts.status.is_directory, c.is_directory) << c.name;
        }
        EXPECT_EQ(facts.acceptance, c.acceptance) << c.name;
    }
    EntryFacts facts;
    posix.look_up_entry(directory, "to_f", facts);
    EXPECT_EQ(facts.status.size, 5);
    posix.close_directory(directory);
}

// A directory the run made is finished only while it is that directory:
// one swapped for a link to another, or replaced by another, is left
// alone, and what the link leads to is not touched.
TEST_F(PosixServicesTest, DirectoryIsFinishedOnlyWhileItIsTheOneMade) {
    const int root = posix.open_directory(temp.path().c_str());
    ASSERT_GE(root, 0);
    ASSERT_EQ(posix.make_directory_at(root, "made"), 0);
    EXPECT_EQ(posix.make_directory_at(root, "made"), DIRECTORY_EXISTS);
    FileIdentity identity{};
    const int made = posix.open_directory_at(root, "made", false, &identity);
    ASSERT_GE(made, 0);
    posix.close_directory(made);
    temp.directory("elsewhere");
    const std::string path = temp / "made";
    fs::rename(path, temp / "moved");
    ASSERT_EQ(symlink((temp / "elsewhere").c_str(), path.c_str()), 0);
    EXPECT_LT(posix.open_directory_at(root, "made", false, nullptr), 0);   // a link in its place is refused
    EXPECT_NE(posix.finish_directory(path.c_str(), identity, dos_file_time(DATE_AUG_28_1994, TIME_123456), 0500), 0);
    struct stat sb;
    ASSERT_EQ(stat((temp / "elsewhere").c_str(), &sb), 0);
    EXPECT_NE(sb.st_mtime, AUG_28_1994_123456);
    EXPECT_NE(sb.st_mode & 07777, 0500u);
    fs::remove(path);
    fs::create_directory(path);   // another directory of that name
    EXPECT_NE(posix.finish_directory(path.c_str(), identity, dos_file_time(DATE_AUG_28_1994, TIME_123456), 0500), 0);
    fs::remove(path);
    fs::rename(temp / "moved", path);
    EXPECT_EQ(posix.finish_directory(path.c_str(), identity, dos_file_time(DATE_AUG_28_1994, TIME_123456), 0700), 0);
    ASSERT_EQ(stat(path.c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mtime, AUG_28_1994_123456);
    EXPECT_EQ(sb.st_mode & 07777, 0700u);
    posix.close_directory(root);
}

// The name check's lookup serves at most the query of the same path that
// follows it: a service that changes a path in between drops it, and a
// query after a query looks again.
TEST_F(PosixServicesTest, WhatTheNameCheckFoundIsNotKeptPastAChange) {
    const std::string path = temp / "later.txt";
    FileStatus st;
    EXPECT_EQ(posix.name_acceptance(path.c_str()), NAME_ACCEPTED);
    temp.file("later.txt", "x");
    ASSERT_EQ(posix.create_directory((temp / "sub").c_str()), 0);
    EXPECT_EQ(posix.query_path_info(path.c_str(), st), 0);
    fs::remove(path);
    EXPECT_NE(posix.query_path_info(path.c_str(), st), 0);
    temp.file("later.txt", "xy");
    ASSERT_EQ(posix.query_path_info(path.c_str(), st), 0);
    EXPECT_EQ(st.size, 2);
}

TEST_F(PosixServicesTest, NameAcceptanceFollowsTheFileSystemLimits) {
    temp.directory("sub");
    EXPECT_EQ(posix.name_acceptance((temp / "sub/readme.first").c_str()), NAME_ACCEPTED);
    EXPECT_EQ(posix.name_acceptance((temp / "new/deeper/file").c_str()), NAME_ACCEPTED);
    EXPECT_EQ(posix.name_acceptance((temp / "sub").c_str()), NAME_ACCEPTED);
    const std::string too_long(300, 'n');
    EXPECT_EQ(posix.name_acceptance((temp / too_long).c_str()), NAME_OUT_OF_RANGE);
    EXPECT_EQ(posix.name_acceptance((temp / (too_long + "/x")).c_str()), NAME_OUT_OF_RANGE);
}

TEST_F(PosixServicesTest, DirectorySearchReportsEveryEntryWithItsStatus) {
    temp.file("a.zip", "abc");
    temp.file(".hidden");
    temp.directory("sub");
    const std::string spec = temp.path() + "/*";

    std::vector<std::string> names;
    FoundEntry e;
    uint32_t a_size = 0;
    uint16_t sub_attributes = 0;
    for (int rc = posix.find_first(spec.c_str(), SEARCH_ALL_ENTRIES, e); rc == 0; rc = posix.find_next(e)) {
        names.push_back(e.name);
        if (names.back() == "a.zip") a_size = e.size;
        if (names.back() == "sub") sub_attributes = e.attributes;
    }
    posix.find_close();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", ".hidden", "a.zip", "sub"}));
    EXPECT_EQ(a_size, 3u);
    EXPECT_EQ(sub_attributes, ATTRIBUTE_DIRECTORY);

    EXPECT_NE(posix.find_first((temp / "missing/*").c_str(), SEARCH_ALL_ENTRIES, e), 0);
    EXPECT_NE(posix.find_first((temp / "a.zip").c_str(), SEARCH_ALL_ENTRIES, e), 0);
    EXPECT_NE(posix.find_next(e), 0);
}

// ---- archive-name expansion ----

// The POSIX services with the two answers that depend on the machine fixed:
// the file system of every directory, and a plain ASCII case mapping.
class PosixWithFileSystem final : public Services {
public:
    explicit PosixWithFileSystem(const char* file_system) : file_system_(file_system) {}

    int query_path_info(const char* p, FileStatus& st) override { return real_.query_path_info(p, st); }
    int set_path_info(const char* p, const FileStatus& st) override { return real_.set_path_info(p, st); }
    int name_acceptance(const char* p) override { return real_.name_acceptance(p); }
    int find_first(const char* s, uint16_t m, FoundEntry& e) override { return real_.find_first(s, m, e); }
    int find_next(FoundEntry& e) override { return real_.find_next(e); }
    void find_close() override { real_.find_close(); }
    int attached_file_system(const char*, char* out, size_t size) override {
        std::snprintf(out, size, "%s", file_system_);
        return 0;
    }
    int current_disk() override { return real_.current_disk(); }
    void case_map_upper(unsigned char table[256]) override {
        for (int i = 0; i < 256; ++i)
            if (table[i] >= 'a' && table[i] <= 'z') table[i] = static_cast<unsigned char>(table[i] - 32);
    }
    int country_date_format() override { return 0; }

private:
    Services& real_ = posix_services();
    const char* file_system_;
};

// Every name an argument expands to, then one more call to see the end;
// with the expansion of a run (names), or one of its own.
std::vector<std::string> expand(ArchiveNames& expansion, const std::string& argument, bool sort = true) {
    std::vector<std::string> names;
    for (int guard = 0; guard < 100; ++guard) {
        const char* name = next_archive_name(expansion, argument.c_str());
        if (name == nullptr) break;
        names.push_back(name);
    }
    if (sort) std::sort(names.begin(), names.end());
    return names;
}
std::vector<std::string> expand(const std::string& argument, bool sort = true) {
    ArchiveNames expansion;
    return expand(expansion, argument, sort);
}

class WildcardNamesTest : public ::testing::Test {
protected:
    WildcardNamesTest() {
        temp.directory("zips");
        temp.file("zips/a.zip");
        temp.file("zips/B.Zip");
        temp.file("zips/notes.txt");
    }
    TempDirectory temp;
    std::string zips = temp / "zips/";
};

TEST_F(WildcardNamesTest, MatchesIgnoringCaseAndKeepsTheDirectoryPart) {
    PosixWithFileSystem s("ext4");
    ScopedServices scope(s);
    ArchiveNames run;
    EXPECT_EQ(expand(run, zips + "*.ZIP"), (std::vector<std::string>{zips + "B.Zip", zips + "a.zip"}));
    // The iteration has ended; the next argument starts a new one.
    EXPECT_EQ(expand(run, zips + "a*"), (std::vector<std::string>{zips + "a.zip"}));
    EXPECT_EQ(expand(zips + "*"), (std::vector<std::string>{zips + ".", zips + "..", zips + "B.Zip",
                                                            zips + "a.zip", zips + "notes.txt"}));
}

TEST_F(WildcardNamesTest, FatNamesComeBackInLowerCase) {
    PosixWithFileSystem s("FAT");
    ScopedServices scope(s);
    EXPECT_EQ(expand(zips + "*.zip"), (std::vector<std::string>{zips + "a.zip", zips + "b.zip"}));
}

TEST_F(WildcardNamesTest, UnmatchedOrUnlistableArgumentsComeBackOnce) {
    PosixWithFileSystem s("ext4");
    ScopedServices scope(s);
    const std::string cases[] = {
        zips + "*.rar",                  // nothing matches
        temp / "missing/*.zip",          // no such directory
        temp / "zips/a.zip/*.zip",       // the directory part names a file
        zips + "[a.zip",                 // an unclosed set matches nothing
    };
    for (const std::string& argument : cases) {
        EXPECT_EQ(expand(argument), std::vector<std::string>{argument}) << argument;
    }
    // A name without wildcards comes back as the file system spells it.
    EXPECT_EQ(expand(zips + "b.zip"), std::vector<std::string>{zips + "B.Zip"});
}

// There are no drives: "e:/" names the directory "e:", while the
// drive-relative "e:*.zip" names nothing that can be listed.
TEST_F(WildcardNamesTest, DriveRootFormNamesTheDirectory) {
    temp.directory("e:");
    temp.file("e:/c.zip");
    PosixWithFileSystem s("ext4");
    ScopedServices scope(s);
    const std::string drive = temp / "e:";
    EXPECT_EQ(expand(drive + "/*.zip"), std::vector<std::string>{drive + "/c.zip"});
}

TEST(WildcardNamesOnFake, DriveRelativeFormComesBackUnchanged) {
    FakeServices fake;
    fake.add_directory("e:");
    fake.add_file("e:/c.zip");
    ScopedServices scope(fake);
    EXPECT_EQ(expand("e:*.zip"), std::vector<std::string>{"e:*.zip"});
    EXPECT_EQ(expand("e:/*.zip"), std::vector<std::string>{"e:/c.zip"});
}

TEST_F(WildcardNamesTest, NamesComeBackWholeWithRoomForTheZipRetry) {
    PosixWithFileSystem s("ext4");
    ScopedServices scope(s);

    // An argument longer than the buffer comes back whole, and the name
    // outlives the call that ends the iteration, so that the archive loop
    // can still append ".zip" to it.
    const std::string long_argument = temp / (std::string(300, 'L') + "*");
    ArchiveNames names;
    char* name = next_archive_name(names, long_argument.c_str());
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string(name), long_argument);
    EXPECT_EQ(next_archive_name(names, long_argument.c_str()), nullptr);
    std::strcat(name, ".zip");
    EXPECT_EQ(std::string(name), long_argument + ".zip");

    // Matches below, at and beyond the 262-byte buffer (names of 257, 258,
    // 261 and 262 characters with the directory part) all come back whole.
    const long longest_in_buffer = ARCHIVE_NAME_BUFFER_SIZE - ZIP_SUFFIX_ROOM - 1;   // 257
    const long room = 20;
    const long directory_length = longest_in_buffer - room - 1 - static_cast<long>(temp.path().size()) - 1;
    ASSERT_GT(directory_length, 0) << "temporary directory path too long for this test";
    const std::string deep = temp / std::string(static_cast<size_t>(directory_length), 'd');
    fs::create_directories(deep);
    ASSERT_EQ(static_cast<long>(deep.size()) + 1 + room, longest_in_buffer);
    std::vector<std::string> expected;
    for (const auto& [letter, extra] : {std::pair{'f', 0}, {'g', 1}, {'h', 4}, {'i', 5}}) {
        const std::string file = deep + "/" + std::string(static_cast<size_t>(room + extra), letter);
        std::ofstream{file};
        expected.push_back(file);
    }
    EXPECT_EQ(expand(deep + "/[fghi]*"), expected);

    for (const std::string& file : expected) {
        const std::string pattern = file.substr(0, file.size() - 1) + "?";
        name = next_archive_name(names, pattern.c_str());
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(std::string(name), file);
        EXPECT_EQ(next_archive_name(names, pattern.c_str()), nullptr);
        std::strcat(name, ".zip");
        EXPECT_EQ(std::string(name), file + ".zip");
    }
}

// A name without wildcards stands for one archive: the one spelt exactly
// like it, else one that differs from it in case alone.
TEST_F(WildcardNamesTest, LiteralNameYieldsOneArchiveThePreciseSpellingFirst) {
    temp.file("zips/A.ZIP");
    temp.file("zips/NOTES.txt");
    PosixWithFileSystem s("ext4");
    ScopedServices scope(s);
    EXPECT_EQ(expand(zips + "a.zip"), std::vector<std::string>{zips + "a.zip"});
    EXPECT_EQ(expand(zips + "A.ZIP"), std::vector<std::string>{zips + "A.ZIP"});
    const std::vector<std::string> either = expand(zips + "A.zip");
    ASSERT_EQ(either.size(), 1u);
    EXPECT_TRUE(either[0] == zips + "a.zip" || either[0] == zips + "A.ZIP") << either[0];
    EXPECT_EQ(expand(zips + "notes.TXT").size(), 1u);
}

// ---- the directory layer on the fake ----

TEST(WildcardNamesOnFake, ArchiveOnTheCurrentFatDriveComesBackInLowerCase) {
    FakeServices fake;
    fake.map_ascii_letters();
    fake.current_drive = 1;   // A:, FAT
    fake.add_file("ARCHIVE", 100, 1);
    fake.add_file("DATA.ZIP", 200, 1);
    ScopedServices scope(fake);
    EXPECT_EQ(expand("archive"), std::vector<std::string>{"archive"});
    EXPECT_EQ(expand("*.zip"), std::vector<std::string>{"data.zip"});
}

TEST(WildcardNamesOnFake, ListingKeepsDirectoryOrderAndEntryDetails) {
    FakeServices fake;
    fake.map_ascii_letters();
    fake.dot_entries = false;
    fake.add_directory("d");
    fake.add_file("d/z.zip", 7).attributes = ATTRIBUTE_HIDDEN;
    fake.add_directory("d/sub");
    fake.add_file("d/a.zip", 9);
    ScopedServices scope(fake);

    EXPECT_EQ(expand("d/*", false), (std::vector<std::string>{"d/z.zip", "d/sub", "d/a.zip"}));

    DirectorySearch search;
    DirectoryListing* listing = open_directory(search, "d/");
    ASSERT_NE(listing, nullptr);
    const DirectoryEntry* e = read_directory(listing);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, "z.zip");
    EXPECT_EQ(e->name_length, 5);
    EXPECT_EQ(e->size, 7u);
    EXPECT_EQ(e->attributes, ATTRIBUTE_HIDDEN);
    e = read_directory(listing);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->attributes, ATTRIBUTE_DIRECTORY);
    ASSERT_NE(read_directory(listing), nullptr);
    EXPECT_EQ(read_directory(listing), nullptr);
    close_directory(listing);

    EXPECT_EQ(open_directory(search, ""), nullptr);
    EXPECT_EQ(open_directory(search, "d/a.zip"), nullptr);
    EXPECT_EQ(open_directory(search, "missing"), nullptr);
}

TEST(WildcardNamesOnFake, FatAnswerIsCachedPerFileSystem) {
    FakeServices fake;
    fake.add_directory("floppy", 1);
    fake.add_directory("floppy/sub", 1);
    fake.add_directory("disk", 3);
    ScopedServices scope(fake);

    DirectorySearch search;
    EXPECT_EQ(is_fat_drive(search, "floppy/*"), 1);
    EXPECT_EQ(is_fat_drive(search, "floppy/sub/*"), 1);
    EXPECT_EQ(fake.file_system_queries, 1);
    EXPECT_EQ(is_fat_drive(search, "disk/*"), 0);
    EXPECT_EQ(fake.file_system_queries, 2);
}

TEST(FakeServices, FatVolumeRejectsLongNamesAndLabelsCanFail) {
    FakeServices fake;
    fake.add_directory("floppy", 1);
    EXPECT_EQ(fake.name_acceptance("floppy/readme.txt"), NAME_ACCEPTED);
    EXPECT_EQ(fake.name_acceptance("floppy/readme.first"), NAME_OUT_OF_RANGE);
    EXPECT_EQ(fake.name_acceptance("floppy/Documents/x"), NAME_OUT_OF_RANGE);
    EXPECT_EQ(fake.name_acceptance("floppy/a:b"), NAME_INVALID);
    EXPECT_EQ(fake.name_acceptance("readme.first"), NAME_ACCEPTED);   // drive 3 keeps long names
    EXPECT_TRUE(fake.medium_removable("floppy"));
    EXPECT_FALSE(fake.medium_removable("."));
    EXPECT_EQ(fake.set_file_system_label("floppy", "DISK1234567"), 0);
    EXPECT_EQ(fake.drives[1].label, "DISK1234567");
    fake.drives[1].label_fails = true;
    EXPECT_NE(fake.set_file_system_label("floppy", "OTHER"), 0);
}

// ---- national names at the edges ----

// The locale of a row: a locale that is not UTF-8, or a UTF-8 one with its
// country's code page.
constexpr NationalLocale C_LOCALE{false, 437};
constexpr NationalLocale UTF8_437{true, 437};
constexpr NationalLocale UTF8_850{true, 850};
constexpr NationalLocale UTF8_857{true, 857};
constexpr NationalLocale UTF8_866{true, 866};

constexpr unsigned HOST_OS_X = 19;   // a host of the format's later versions

struct EdgeCase {
    const char* what;
    NationalLocale locale;
    std::string stored;
    unsigned host;
    uint16_t flags;
    const char* unicode_path;
    NameUse use;
    std::string expected;
};

const EdgeCase EDGE_CASES[] = {
    // A locale that is not UTF-8: the bytes as stored, controls shown.
    {"C: code page name as stored", C_LOCALE, "caf\x82.txt", HOST_FAT, 0, nullptr, NameUse::FILE_SYSTEM, "caf\x82.txt"},
    {"C: console shows C0 and DEL", C_LOCALE, "a\x01\x1b[2J\x7f\x82", HOST_FAT, 0, nullptr, NameUse::CONSOLE,
     "a^A^[[2J^?\x82"},
    {"C: bytes above 127 are the locale's", C_LOCALE, "\x9b\xe9\xff", HOST_UNIX, 0, nullptr, NameUse::CONSOLE,
     "\x9b\xe9\xff"},
    {"C: a comment keeps its lines", C_LOCALE, "a\tb\x1b[1m\nc\x07", HOST_FAT, 0, nullptr, NameUse::COMMENT,
     "a\tb^[[1m\nc\x07"},
    {"C: the file system gets control bytes as they are", C_LOCALE, "a\x01", HOST_FAT, 0, nullptr,
     NameUse::FILE_SYSTEM, "a\x01"},
    {"C: no Unicode path", C_LOCALE, "caf\x82", HOST_FAT, 0, "caf\xc3\xa9", NameUse::CONSOLE, "caf\x82"},
    // A UTF-8 locale: OEM hosts without the UTF-8 flag are in the code page.
    {"FAT", UTF8_437, "caf\x82.txt", HOST_FAT, 0, nullptr, NameUse::FILE_SYSTEM, "caf\xc3\xa9.txt"},
    {"HPFS", UTF8_437, "caf\x82", HOST_HPFS, 0, nullptr, NameUse::CONSOLE, "caf\xc3\xa9"},
    {"NTFS", UTF8_437, "\x8e\x99\x9a", HOST_NTFS, 0, nullptr, NameUse::FILE_SYSTEM, "\xc3\x84\xc3\x96\xc3\x9c"},
    {"VFAT", UTF8_437, "\xe1", HOST_VFAT, 0, nullptr, NameUse::FILE_SYSTEM, "\xc3\x9f"},
    {"850", UTF8_850, "\x9b\xd0", HOST_FAT, 0, nullptr, NameUse::FILE_SYSTEM, "\xc3\xb8\xc3\xb0"},
    {"866", UTF8_866, "\x8f\xe0\xa8\xa2\xa5\xe2", HOST_FAT, 0, nullptr, NameUse::FILE_SYSTEM,
     "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"},
    {"box drawing takes three bytes", UTF8_437, "\xc9", HOST_FAT, 0, nullptr, NameUse::FILE_SYSTEM, "\xe2\x95\x94"},
    // A byte the code page leaves undefined stays a byte of its own, as a
    // stray byte of UTF-8 does: names that differ in it stay apart.
    {"bytes the code page leaves undefined to the file system", UTF8_857, "u\xd5\xe7\x87\xf2.txt", HOST_FAT, 0,
     nullptr, NameUse::FILE_SYSTEM, "u\xd5\xe7\xc3\xa7\xf2.txt"},
    {"bytes the code page leaves undefined on the console", UTF8_857, "u\xd5\xe7\xf2", HOST_FAT, 0, nullptr,
     NameUse::CONSOLE, "uM-UM-gM-r"},
    {"bytes the code page leaves undefined in a comment", UTF8_857, "\xd5", HOST_FAT, 0, nullptr, NameUse::COMMENT,
     "M-U"},
    {"code page controls shown", UTF8_437, "\x01\x82\x7f", HOST_FAT, 0, nullptr, NameUse::CONSOLE, "^A\xc3\xa9^?"},
    // Everything else is UTF-8 as stored.
    {"flagged UTF-8", UTF8_437, "caf\xc3\xa9", HOST_FAT, FLAG_UTF8_NAME, nullptr, NameUse::FILE_SYSTEM,
     "caf\xc3\xa9"},
    {"Unix", UTF8_437, "caf\xc3\xa9", HOST_UNIX, 0, nullptr, NameUse::CONSOLE, "caf\xc3\xa9"},
    {"a later host is no VFAT", UTF8_437, "caf\xc3\xa9", HOST_OS_X, 0, nullptr, NameUse::FILE_SYSTEM,
     "caf\xc3\xa9"},
    {"stray bytes to the file system", UTF8_437, "caf\xe9", HOST_UNIX, 0, nullptr, NameUse::FILE_SYSTEM, "caf\xe9"},
    {"stray bytes on the console", UTF8_437, "caf\xe9\x9b\xff\x80", HOST_UNIX, 0, nullptr, NameUse::CONSOLE,
     "cafM-iM-^[M-^?M-^@"},
    {"C1 controls on the console", UTF8_437, "\xc2\x9b" "2J\xc2\x85", HOST_UNIX, 0, nullptr, NameUse::CONSOLE,
     "M-^[2JM-^E"},
    {"C1 controls to the file system", UTF8_437, "\xc2\x9b", HOST_UNIX, 0, nullptr, NameUse::FILE_SYSTEM, "\xc2\x9b"},
    {"overlong forms and surrogates are stray bytes", UTF8_437, "\xc0\xaf\xed\xa0\x80", HOST_UNIX, 0, nullptr,
     NameUse::CONSOLE, "M-@M-/M-mM- M-^@"},
    {"a sequence cut off", UTF8_437, "a\xe2\x82", HOST_UNIX, 0, nullptr, NameUse::CONSOLE, "aM-bM-^B"},
    {"four bytes", UTF8_437, "\xf0\x9d\x84\x9e", HOST_UNIX, 0, nullptr, NameUse::CONSOLE, "\xf0\x9d\x84\x9e"},
    {"a comment in the code page", UTF8_437, "\x82\r\n\t\x1b[m", HOST_FAT, 0, nullptr, NameUse::COMMENT,
     "\xc3\xa9\r\n\t^[[m"},
    {"a comment in UTF-8", UTF8_437, "\xc2\x9b" "1m\xe9", HOST_UNIX, 0, nullptr, NameUse::COMMENT, "M-^[1mM-i"},
    // The Unicode path stands for the member in a UTF-8 locale.
    {"Unicode path", UTF8_437, "caf\x82", HOST_FAT, 0, "\xd0\x9f\x01", NameUse::CONSOLE, "\xd0\x9f^A"},
    {"Unicode path to the file system", UTF8_437, "caf\x82", HOST_FAT, 0, "\xd0\x9f", NameUse::FILE_SYSTEM,
     "\xd0\x9f"},
};

TEST(NationalName, ConvertsForEachUseByHostFlagsAndLocale) {
    for (const EdgeCase& c : EDGE_CASES) {
        FakeServices fake;
        fake.national = c.locale;
        ScopedServices scope(fake);
        NationalName out;
        const char* text = national_name(c.stored.c_str(), {c.host, c.flags, c.unicode_path}, c.use, out);
        EXPECT_EQ(text, out.text) << c.what;
        EXPECT_EQ(std::string(out.text), c.expected) << c.what;
    }
}

TEST(NationalName, ConsoleFormOfTheLongestPathFits) {
    FakeServices fake;
    fake.national = UTF8_437;
    ScopedServices scope(fake);
    // Every byte a stray one of the longest form.
    const std::string path(PATH_BYTES - 1, '\x9b');
    NationalName out;
    national_name(path.c_str(), LOCALE_TEXT, NameUse::CONSOLE, out);
    EXPECT_EQ(std::strlen(out.text), (PATH_BYTES - 1) * 4);
    // A text beyond any path is cut at a character, never inside a form.
    const std::string longer = "x" + std::string(NATIONAL_NAME_BYTES, '\x01');
    national_name(longer.c_str(), LOCALE_TEXT, NameUse::CONSOLE, out);
    EXPECT_EQ(std::strlen(out.text), NATIONAL_NAME_BYTES - 2);
    EXPECT_EQ(out.text[NATIONAL_NAME_BYTES - 3], 'A');
    // Plain characters fill the form to its last byte, and what follows
    // them is cut whole.
    const std::string plain(NATIONAL_NAME_BYTES + 5, 'p');
    national_name((plain.substr(0, NATIONAL_NAME_BYTES - 2) + "\x01" + plain).c_str(), LOCALE_TEXT, NameUse::CONSOLE, out);
    EXPECT_EQ(std::string(out.text), plain.substr(0, NATIONAL_NAME_BYTES - 2));
    national_name(plain.c_str(), LOCALE_TEXT, NameUse::FILE_SYSTEM, out);
    EXPECT_EQ(std::string(out.text), plain.substr(0, NATIONAL_NAME_BYTES - 1));
}

TEST(NationalName, CharactersPrefixesAndWidthsFollowTheLocale) {
    FakeServices fake;
    ScopedServices scope(fake);
    const std::string text = "\xc3\xa9t\xc3\xa9\xe9";   // two letters of two bytes, one stray byte
    fake.national = C_LOCALE;
    EXPECT_EQ(locale_characters(text.c_str(), text.size()), text.size());
    EXPECT_EQ(locale_prefix(text.c_str(), text.size(), 3), 3u);
    EXPECT_EQ(console_width(text.c_str(), 22), 22);
    fake.national = UTF8_437;
    EXPECT_EQ(locale_characters(text.c_str(), text.size()), 4u);
    EXPECT_EQ(locale_prefix(text.c_str(), text.size(), 1), 2u);
    EXPECT_EQ(locale_prefix(text.c_str(), text.size(), 3), 5u);
    EXPECT_EQ(locale_prefix(text.c_str(), text.size(), 9), text.size());
    EXPECT_EQ(console_width("caf\xc3\xa9", 22), 23);
    EXPECT_EQ(console_width("\xe2\x95\x94", 2), 4);
}

TEST(CodePageForm, ConvertsPatternsThatTheCodePageCanHold) {
    FakeServices fake;
    ScopedServices scope(fake);
    const struct {
        NationalLocale locale;
        const char* text;
        bool converted;
        std::string form;
    } cases[] = {
        {UTF8_437, "caf\xc3\xa9*.[a\xc3\x89]?", true, "caf\x82*.[a\x90]?"},
        {UTF8_866, "\xd0\x9f*", true, "\x8f*"},
        {UTF8_437, "\xd0\x9f*", false, ""},          // no Cyrillic in 437
        {UTF8_437, "\xe2\x82\xac", false, ""},       // nor the euro sign
        {UTF8_857, "\xef\xbf\xbd", false, ""},       // no byte stands for U+FFFD
        {UTF8_437, "caf\x82", false, ""},            // not UTF-8
        {C_LOCALE, "caf\x82*", true, "caf\x82*"},    // the locale's own set
    };
    for (const auto& c : cases) {
        fake.national = c.locale;
        char out[32];
        EXPECT_EQ(code_page_form(c.text, out, sizeof out), c.converted) << c.text;
        if (c.converted) {
            EXPECT_EQ(std::string(out), c.form) << c.text;
        }
    }
    fake.national = UTF8_437;
    char small[4];
    EXPECT_FALSE(code_page_form("abcd", small, sizeof small));
}

TEST(IsUtf8, AcceptsACharacterCutOffOnlyWhenAsked) {
    EXPECT_TRUE(is_utf8("a\xc3\xa9", 3, false));
    EXPECT_FALSE(is_utf8("a\xc3", 2, false));
    EXPECT_TRUE(is_utf8("a\xc3", 2, true));
    EXPECT_TRUE(is_utf8("a\xf0\x9d\x84", 4, true));
    EXPECT_FALSE(is_utf8("a\xe0\x80", 3, true));   // could only be overlong
    EXPECT_FALSE(is_utf8("\xe9t\xc3", 3, true));    // a stray byte before the end
    EXPECT_FALSE(is_utf8("\x82", 1, true));
}

TEST(NationalLocaleOf, TakesTheCodePageOfTheLanguage) {
    const struct {
        const char* name;
        const char* codeset;
        NationalLocale expected;
    } cases[] = {
        {"C", "ANSI_X3.4-1968", {false, 437}},
        {"POSIX", "ANSI_X3.4-1968", {false, 437}},
        {"C.UTF-8", "UTF-8", {true, 437}},
        {"en_US.UTF-8", "UTF-8", {true, 437}},
        {"en_GB.utf8", "utf8", {true, 437}},
        {"fr_FR.UTF-8", "UTF-8", {true, 850}},
        {"de_CH@euro", "ISO-8859-15", {false, 850}},
        {"pt_BR.UTF-8", "UTF-8", {true, 850}},
        {"pl_PL.UTF-8", "UTF-8", {true, 852}},
        {"ru_RU.KOI8-R", "KOI8-R", {false, 866}},
        {"uk_UA.UTF-8", "UTF-8", {true, 866}},
        {"be_BY.UTF-8", "UTF-8", {true, 866}},
        {"el_GR.UTF-8", "UTF-8", {true, 737}},
        {"tr_TR.UTF-8", "UTF-8", {true, 857}},
        {"he_IL.UTF-8", "UTF-8", {true, 862}},
        {"lt_LT.UTF-8", "UTF-8", {true, 775}},
        {"ja_JP.UTF-8", "UTF-8", {true, 437}},   // no single-byte OEM code page
        {"frr_DE.UTF-8", "UTF-8", {true, 437}},  // a language code is compared whole
        {nullptr, nullptr, {false, 437}},
    };
    for (const auto& c : cases) {
        const NationalLocale n = national_locale_of(c.name, c.codeset);
        EXPECT_EQ(n.utf8, c.expected.utf8) << (c.name ? c.name : "(none)");
        EXPECT_EQ(n.code_page, c.expected.code_page) << (c.name ? c.name : "(none)");
    }
    // Every code page of the table is one the services have.
    for (const char* name : {"fr", "pl", "ru", "el", "tr", "he", "lt", "en"})
        EXPECT_NE(find_code_page(national_locale_of(name, "UTF-8").code_page), nullptr) << name;
}

TEST(CodePages, HoldTheCaseOfTheirLetters) {
    // A few pairs of each code page, as its upper-case table gives them.
    const struct {
        int code_page;
        unsigned char lower, upper;
    } pairs[] = {
        {437, 0x82, 0x90},   // e acute
        {437, 0x84, 0x8E},   // a diaeresis
        {850, 0xA0, 0xB5},   // a acute
        {852, 0xA5, 0xA4},   // a ogonek
        {866, 0xA0, 0x80},   // Cyrillic a
        {866, 0xE0, 0x90},   // Cyrillic er
        {737, 0x98, 0x80},   // alpha
        {857, 0x87, 0x80},   // c cedilla
        {775, 0xD0, 0xB5},   // a ogonek
    };
    for (const auto& p : pairs) {
        const CodePage* cp = find_code_page(p.code_page);
        ASSERT_NE(cp, nullptr) << p.code_page;
        EXPECT_EQ(cp->upper[p.lower - 0x80], p.upper) << p.code_page << " " << int{p.lower};
        EXPECT_EQ(cp->upper[p.upper - 0x80], p.upper) << p.code_page << " " << int{p.upper};
    }
    // The Hebrew letters (0x80 to 0x9A of 862) have no case; 0xE1 of 437
    // (sharp s) has no upper case of one character.
    const CodePage* hebrew = find_code_page(862);
    for (int i = 0; i <= 0x1A; ++i) EXPECT_EQ(hebrew->upper[i], 0x80 + i);
    EXPECT_EQ(find_code_page(437)->upper[0xE1 - 0x80], 0xE1);
}

}  // namespace

namespace {

// A pipe holding text, its write end closed: a descriptor to read from.
int pipe_holding(const std::string& text) {
    int ends[2];
    if (::pipe(ends) != 0) return -1;
    EXPECT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(ends[1]);
    return ends[0];
}

std::string rest_of(int fd) {
    std::string rest;
    char c;
    while (::read(fd, &c, 1) == 1) rest += c;
    ::close(fd);
    return rest;
}

}  // namespace

TEST(ReadSecretLine, TakesTheFirstLineWithoutItsEndAndReadsNothingBeyond) {
    for (const char* ending : {"\n", "\r\n"}) {
        const int fd = pipe_holding(std::string("secret") + ending + "the next line\n");
        char buffer[16];
        ASSERT_EQ(read_secret_line(nullptr, fd, buffer, sizeof buffer), 0);
        EXPECT_STREQ(buffer, "secret");
        // Whoever reads the descriptor on gets the rest, whole.
        EXPECT_EQ(rest_of(fd), "the next line\n");
    }
}

TEST(ReadSecretLine, KeepsWhatFitsOfALongLineAndTakesTheLastLineWithoutAnEnd) {
    int fd = pipe_holding("0123456789abcdef\nnext");
    char buffer[8];
    ASSERT_EQ(read_secret_line(nullptr, fd, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "0123456");
    EXPECT_EQ(rest_of(fd), "next");

    fd = pipe_holding("unended");
    char whole[16];
    ASSERT_EQ(read_secret_line(nullptr, fd, whole, sizeof whole), 0);
    EXPECT_STREQ(whole, "unended");
    ::close(fd);
}

TEST(ReadSecretLine, ReportsWhatKeepsAFileOrDescriptorFromBeingRead) {
    char buffer[16];
    EXPECT_EQ(read_secret_line("/nonexistent/password", -1, buffer, sizeof buffer), ENOENT);
    EXPECT_EQ(read_secret_line(nullptr, 1000, buffer, sizeof buffer), EBADF);
}
