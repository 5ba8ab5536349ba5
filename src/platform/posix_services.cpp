// posix_services.cpp -- the OS/2 services of the system, over POSIX and Linux.
//
// Each operation answers what the OS/2 service of the same role answered,
// in the terms the callers rely on:
//
//   path information    stat(): DOS packed local dates and times (mtime as
//                       last write and creation, atime as last access), the
//                       attribute word 0x10 for a directory and 0x01 when
//                       the owner may not write.  Setting it uses
//                       utimensat() (with the last access as queried, never
//                       UTIME_OMIT) and chmod().
//   member files        made without a name (O_TMPFILE) in its directory
//                       and linked under the name once whole (linkat()):
//                       nothing to remove on any fault, a killed run
//                       included.  In place of an entry of that name the
//                       unnamed file is linked under a temporary name just
//                       before rename() puts it there.  A file system
//                       without unnamed files gets a temporary file
//                       created exclusively (O_EXCL) from the start,
//                       renamed into place, unlink()ed to give it up;
//                       while such a name exists the signal handlers find
//                       it.  futimens() and fchmod() on the descriptor.
//   name acceptance     the file system's own limits: a component longer
//                       than pathconf(_PC_NAME_MAX), a path longer than
//                       PATH_MAX, 8.3 on the msdos driver (which keeps no
//                       long names), and the characters FAT rejects.  The
//                       limit and the mount type are asked once per file
//                       system (device), not once per name.
//   drives              there are none: the current disk is 3 (C:).
//   symbolic links      symlinkat() where nothing has the name; in place of
//                       an entry, symlinkat() under a temporary name and
//                       renameat() onto it.  utimensat() without
//                       following the link gives it its time.
//   directories         mkdir() with mode 0777 (the umask applies).
//   extended            each attribute of an OS/2 list becomes the user
//     attributes        extended attribute "user." + its name, the value
//                       byte for byte; a file system without user
//                       attributes refuses, which callers accept.
//   directory search    opendir()/readdir() plus a stat() of each entry;
//                       one search at a time, like the default search handle.
//   attached file       the type of the mount that holds the path's real
//     system            path, from /proc/self/mountinfo (or /proc/mounts);
//                       every FAT driver answers "FAT".
//   national language   the character set of the LC_CTYPE locale of the
//                       environment (nl_langinfo(CODESET)) and the code
//                       page of its language (national_locale.cpp).
//   case mapping        toupper() of each byte under the LC_CTYPE locale
//                       (asked only in a locale that is not UTF-8: see
//                       case_map_upper in services.h).
//   display width       in a UTF-8 locale wcwidth() of each character under
//                       the LC_CTYPE locale (a byte that begins none, or a
//                       character it gives no width, takes one column); in
//                       any other locale a column a byte.
//   date format         the order of day, month and year in nl_langinfo
//                       (D_FMT) under the LC_TIME locale of the environment.
//   console             the controlling terminal with echo off, guarded
//                       against signals (console.cpp).
//
// The locale categories are taken from the environment once, at first use,
// not at start-up: LC_CTYPE when the first name is converted or case is
// first folded, LC_TIME when a date is first listed.
//
// Error codes are those of OS/2 where a caller might look at them: 2 file
// not found, 3 path not found, 5 access denied, 18 no more files, 50 not
// supported, 206 name out of range.

#include "platform/services.h"

#include "platform/console.h"
#include "platform/signal_record.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <langinfo.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <wchar.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <cwchar>
#include <vector>

namespace {

enum : int {
    ERROR_FILE_NOT_FOUND = 2,
    ERROR_PATH_NOT_FOUND = 3,
    ERROR_ACCESS_DENIED = 5,
    ERROR_NO_MORE_FILES = 18,
    ERROR_NOT_SUPPORTED = 50,
};

int error_from_errno(int e) {
    switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case ENAMETOOLONG: return NAME_OUT_OF_RANGE;
    default: return ERROR_ACCESS_DENIED;
    }
}

// DOS packed date and time limits: the year is stored as year - 1980 in 7
// bits, so 1980..2107 can be represented.
constexpr int DOS_FIRST_YEAR = 1980;
constexpr int DOS_LAST_YEAR = 2107;

uint16_t pack_date(int year, int month, int day) {
    return static_cast<uint16_t>(((year - DOS_FIRST_YEAR) << 9) | (month << 5) | day);
}
uint16_t pack_time(int hour, int minute, int second) {
    return static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

void fill_status(const struct stat& sb, FileStatus& st) {
    st = FileStatus{};
    st.size = static_cast<int64_t>(sb.st_size);
    dos_date_time(static_cast<int64_t>(sb.st_mtime), st.write_date, st.write_time);
    st.write_exact = true;
    st.write_seconds = static_cast<int64_t>(sb.st_mtim.tv_sec);
    st.write_nanoseconds = static_cast<uint32_t>(sb.st_mtim.tv_nsec);
    st.create_date = st.write_date;
    st.create_time = st.write_time;
    dos_date_time(static_cast<int64_t>(sb.st_atime), st.access_date, st.access_time);
    st.is_directory = S_ISDIR(sb.st_mode);
    st.owner_writable = (sb.st_mode & S_IWUSR) != 0;
    st.executable = S_ISREG(sb.st_mode) && (sb.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
    st.attributes = static_cast<uint16_t>((st.is_directory ? ATTRIBUTE_DIRECTORY : 0) |
                                          (st.owner_writable ? 0 : ATTRIBUTE_READ_ONLY));
    st.volume = static_cast<uint64_t>(sb.st_dev);
}

// Characters that no FAT directory entry may hold (besides controls).
bool fat_rejects(unsigned char c) {
    return c < 32 || std::strchr("\"*:<>?\\|", c) != nullptr;
}

// An 8.3 name: at most 8 characters, optionally a dot and at most 3 more;
// "." and ".." are valid too.
bool is_short_name(const std::string& c) {
    if (c == "." || c == "..") return true;
    const size_t dot = c.find('.');
    if (dot == std::string::npos) return !c.empty() && c.size() <= 8;
    if (c.find('.', dot + 1) != std::string::npos) return false;
    return dot >= 1 && dot <= 8 && c.size() - dot - 1 <= 3;
}

// The whole of a small system file (a mount table, a sysfs flag), or ""
// when it cannot be read.  Read with plain read(2): the services need no
// stream library, whose code and start-up state would be most of a small
// program's memory.
std::string read_text_file(const char* path) {
    std::string text;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char block[4096];
    for (;;) {
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(block, static_cast<size_t>(got));
    }
    ::close(fd);
    return text;
}

// The blank-separated words of one line of a mount table (blanks: space,
// tab, vertical tab, form feed, carriage return).
std::vector<std::string> words_of(const std::string& line) {
    static const char BLANKS[] = " \t\v\f\r";
    std::vector<std::string> words;
    size_t start = line.find_first_not_of(BLANKS);
    while (start != std::string::npos) {
        const size_t end = line.find_first_of(BLANKS, start);
        words.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? end : line.find_first_not_of(BLANKS, end);
    }
    return words;
}

// The mount type of the file system that holds an existing path.
std::string mount_type_of(const char* path) {
    char* real = realpath(path, nullptr);
    if (real == nullptr) return std::string();
    const std::string real_path(real);
    std::free(real);
    std::string table = read_text_file("/proc/self/mountinfo");
    if (!table.empty()) return mount_type_for_path(table, true, real_path);
    table = read_text_file("/proc/mounts");
    return mount_type_for_path(table, false, real_path);
}

// Mount-table fields escape blanks, tabs, newlines and backslashes as
// three octal digits after a backslash ("\040").
std::string unescape_mount_field(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' &&
            s[i + 2] >= '0' && s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
            out += static_cast<char>(((s[i + 1] - '0') << 6) | ((s[i + 2] - '0') << 3) |
                                     (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// What the file system said when a name that does not exist yet was looked
// up (the error of stat): ENAMETOOLONG is a name beyond its range, EINVAL and
// EILSEQ a name it cannot hold; anything else (no such file) says nothing
// against it.  stat and an open for reading walk the path with the same
// lookup, so the error is the one opening the name would meet.
int acceptance_from_lookup(int error) {
    if (error == ENAMETOOLONG) return NAME_OUT_OF_RANGE;
    if (error == EINVAL || error == EILSEQ) return NAME_INVALID;
    return NAME_ACCEPTED;
}

uint32_t little_endian_32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The first line of a small sysfs file, or "" when it cannot be read.
std::string first_line_of(const std::string& path) {
    const std::string text = read_text_file(path.c_str());
    return text.substr(0, text.find('\n'));
}

bool mount_holds(const std::string& mount_point, const std::string& path) {
    if (mount_point == "/") return !path.empty() && path[0] == '/';
    if (path.compare(0, mount_point.size(), mount_point) != 0) return false;
    return path.size() == mount_point.size() || path[mount_point.size()] == '/';
}

// What the name check needs to know about the file system that holds a
// directory: the longest component it takes and its mount type.
struct VolumeFacts {
    dev_t device;
    long name_max;
    std::string type;
    bool fat;                // one of the FAT drivers (is_fat_type)
    bool short_names_only;   // the msdos driver, which keeps no long names
};

// Fast path of the name check.  Extraction asks about every file it
// creates, and finding the mount type means resolving the directory's real
// path and reading the whole mount table -- most of the time of extracting
// a small file.  Both answers belong to the file system itself (the
// superblock that st_dev names: the name limit is its statfs name length,
// the type in the mount table is its type, for every mount of it), so they
// are kept by device and a second directory on the same device gets them
// without asking again.  A directory on another device -- a file system
// mounted since, say -- has another st_dev and is looked up afresh.  Only a
// lookup that found a type is kept; one that failed is made again.
constexpr size_t VOLUMES_KEPT = 16;

// Fast path of the questions asked one after the other about one path.
// The name check of a member's file looks the name up (name_acceptance),
// and the overwrite decision asks for the status of the same path straight
// after (query_path_info); setting path information needs the status its
// caller has just queried again, for the mode bits and the last access
// (finishing a directory queries it, changes the times and writes them
// back).  So what a lookup found -- the status, or the error -- is handed on
// to the next query or setting of the same path, once, instead of being
// asked a second time.  Every service that changes a path in between
// (permissions, directories, files, extended attributes, labels) and every
// other query drop it, so what is handed on is what a second lookup would
// find.
struct StatusHandoff {
    bool valid;
    bool from_lookup;     // a name check's: a query may take it
    std::string path;
    int error;            // errno of the lookup, 0 when status holds what it found
    struct stat status;
};

// Fast path of the name check for a name that does not exist yet.  It is
// asked at the nearest directory that exists, which for the files of one
// directory is the same every time: the last directory found is kept, with
// the device that holds it, and not looked up again.  (The directories of
// a member's path have just been checked or created by the name mapping.)
struct KnownDirectory {
    bool valid;
    std::string path;
    dev_t device;
};

// The temporary name in use (a member's file that has one, or a symbolic
// link being put in place of an entry) is the signal handlers' to remove:
// it lies in the signal record (signal_record.h).
PendingTemporary& pending_temporary = g_signal_record.pending_file;

void signal_fence() { std::atomic_signal_fence(std::memory_order_seq_cst); }

void note_temporary(int directory, const char* name) {
    pending_temporary.directory = directory;
    std::memcpy(pending_temporary.name, name, std::strlen(name) + 1);
    signal_fence();
    pending_temporary.exists = 1;
    signal_fence();
}

void forget_temporary() {
    signal_fence();
    pending_temporary.exists = 0;
    signal_fence();
}

void begin_creation() {
    signal_fence();
    pending_temporary.creating = 1;
    signal_fence();
}

// Ends the creation, and raises the signal held during it: its handler
// then finds the file noted, or none.
void end_creation() {
    signal_fence();
    pending_temporary.creating = 0;
    signal_fence();
    const int held = pending_temporary.held_signal;
    if (held != 0) {
        pending_temporary.held_signal = 0;
        std::raise(held);
    }
}

// The kinds of file a member is written to (create_member_file): one made
// without a name (O_TMPFILE), linked under the member's name once whole, or
// one under a temporary name of its own (a file system without unnamed
// files, or an unnamed file given one just before it is renamed onto an
// entry), renamed onto the member's name.
enum class MemberFile {
    NONE,             // no member's file is being written
    UNNAMED,          // nothing to remove: it goes with its descriptor
    TEMPORARY_NAME,   // member_temporary names it; the signal handlers remove it
};

// The state of the POSIX services: the locale categories taken from the
// environment, the directory search in progress, the file systems whose
// facts are known, what a lookup hands on, the directory the name check
// knows, and what the temporary files need: the process id of their names,
// the attempt that made the last one, the time the last one was created
// (its last access) and the umask.
struct PosixState {
    bool ctype_from_environment;
    bool time_from_environment;
    bool national_known;
    NationalLocale national;
    DIR* search;
    std::string search_directory;
    std::vector<VolumeFacts> volumes;
    StatusHandoff handoff;
    KnownDirectory known;
    unsigned process_id;           // 0 until a temporary file is made
    unsigned attempt;
    struct timespec created;
    int umask_bits;                // -1 until asked
    // The member's file being written (create_member_file): its
    // descriptor (-1: none), which kind of file it is, and its temporary
    // name when it has one.
    int member_fd;
    MemberFile member_file;
    char member_temporary[TEMPORARY_NAME_LENGTH + 1];
    // Unnamed member files set aside to wait for their names (their
    // descriptors and creation times) while others are made.
    std::vector<std::pair<int, struct timespec>> waiting_files;
    int unnamed_files;             // whether a file without a name can be named here: -1 until asked
    // The directories open (open_directory, open_directory_at) and the
    // device of each, for the name check of the names looked up in them.
    std::vector<std::pair<int, dev_t>> directories;

    void reset() {
        ctype_from_environment = false;
        time_from_environment = false;
        national_known = false;
        if (search != nullptr) closedir(search);
        search = nullptr;
        search_directory.clear();
        volumes.clear();
        handoff.valid = false;
        handoff.path.clear();
        known.valid = false;
        known.path.clear();
        process_id = 0;
        attempt = 0;
        created = {};
        umask_bits = -1;
        member_fd = -1;
        member_file = MemberFile::NONE;
        member_temporary[0] = '\0';
        waiting_files.clear();
        unnamed_files = -1;
        directories.clear();
    }
};

class PosixServices final : public Services {
public:
    PosixServices() { state_.reset(); }
    ~PosixServices() override {
        if (state_.search != nullptr) closedir(state_.search);
    }

    int query_path_info(const char* path, FileStatus& st) override {
        StatusHandoff& h = state_.handoff;
        const bool handed_on = h.valid && h.from_lookup && h.path == path;
        h.valid = h.from_lookup = false;
        if (!handed_on) {
            h.error = stat(path, &h.status) == 0 ? 0 : errno;
            h.path.assign(path);
        }
        if (h.error != 0) return error_from_errno(h.error);
        fill_status(h.status, st);
        h.valid = true;   // for a setting that follows
        return 0;
    }

    int set_path_info(const char* path, const FileStatus& st) override {
        struct stat sb;
        if (!take_handoff(path, sb) && stat(path, &sb) != 0) return error_from_errno(errno);
        struct timespec times[2];
        path_info_times(st, sb.st_atim, times);
        if (utimensat(AT_FDCWD, path, times, 0) != 0) return error_from_errno(errno);
        // The read-only bit is the owner's write permission (see
        // query_path_info); a read-only file loses every write bit.
        const mode_t mode = sb.st_mode & 07777;
        const mode_t wanted = (st.attributes & ATTRIBUTE_READ_ONLY)
                                  ? (mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH))
                                  : (mode | S_IWUSR);
        if (wanted != mode && chmod(path, wanted) != 0) return error_from_errno(errno);
        return 0;
    }

    int name_acceptance(const char* path) override {
        // Views of the path, not copies: the check runs for every file
        // extracted, and its answer usually comes from what is known.
        const std::string_view p(path);
        if (p.size() >= PATH_MAX) return NAME_OUT_OF_RANGE;
        // The name itself first; what its lookup found is handed on.
        StatusHandoff& h = state_.handoff;
        h.error = stat(path, &h.status) == 0 ? 0 : errno;
        h.path.assign(p);
        h.valid = h.from_lookup = true;
        if (h.error == 0) return NAME_ACCEPTED;   // the name exists
        const int lookup_error = h.error;
        // The components that do not exist yet are the ones the volume has
        // to accept; it is asked at the nearest directory that exists.
        size_t existing = p.size();
        dev_t device;
        for (;;) {
            const size_t slash = p.rfind('/', existing - 1);
            if (slash == std::string_view::npos || (slash == 0 && existing == 1))
                existing = 0;
            else
                existing = slash == 0 ? 1 : slash;   // keep the root "/"
            const std::string_view base = existing > 0 ? p.substr(0, existing) : std::string_view(".");
            KnownDirectory& known = state_.known;
            if (known.valid && known.path == base) {
                device = known.device;
                break;
            }
            const std::string base_path(base);
            struct stat sb;
            if (stat(base_path.c_str(), &sb) == 0) {
                if (!S_ISDIR(sb.st_mode)) return NAME_ACCEPTED;   // not a name question
                known.valid = true;
                known.path = base_path;
                known.device = device = sb.st_dev;
                break;
            }
            if (existing == 0) return NAME_ACCEPTED;
        }

        const VolumeFacts& volume = volume_facts(state_.known.path, device);
        size_t start = existing;
        while (start < p.size()) {
            while (start < p.size() && p[start] == '/') ++start;
            size_t end = p.find('/', start);
            if (end == std::string_view::npos) end = p.size();
            const std::string_view component = p.substr(start, end - start);
            if (!component.empty()) {
                if (static_cast<long>(component.size()) > volume.name_max) return NAME_OUT_OF_RANGE;
                if (volume.fat) {
                    for (char c : component)
                        if (fat_rejects(static_cast<unsigned char>(c))) return NAME_INVALID;
                }
                if (volume.short_names_only && !is_short_name(std::string(component))) return NAME_OUT_OF_RANGE;
            }
            start = end;
        }
        return acceptance_from_lookup(lookup_error);
    }

    int find_first(const char* spec, uint16_t, FoundEntry& entry) override {
        find_close();
        std::string directory;
        if (!search_directory(spec, directory)) return ERROR_FILE_NOT_FOUND;
        state_.search = opendir(directory.c_str());
        if (state_.search == nullptr) return ERROR_PATH_NOT_FOUND;
        state_.search_directory = directory;
        return find_next(entry);
    }

    int find_next(FoundEntry& entry) override {
        if (state_.search == nullptr) return ERROR_NO_MORE_FILES;
        for (;;) {
            errno = 0;
            const struct dirent* d = readdir(state_.search);
            if (d == nullptr) return ERROR_NO_MORE_FILES;
            const size_t length = std::strlen(d->d_name);
            if (length >= sizeof entry.name) continue;   // cannot be reported
            entry = FoundEntry{};
            std::memcpy(entry.name, d->d_name, length + 1);
            std::string full = state_.search_directory;
            if (full.back() != '/') full += '/';
            full += d->d_name;
            struct stat sb;
            if (stat(full.c_str(), &sb) != 0 && lstat(full.c_str(), &sb) != 0) return 0;
            FileStatus st;
            fill_status(sb, st);
            entry.size = st.size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(st.size);
            entry.attributes = st.attributes;
            entry.write_date = st.write_date;
            entry.write_time = st.write_time;
            return 0;
        }
    }

    void find_close() override {
        if (state_.search != nullptr) closedir(state_.search);
        state_.search = nullptr;
        state_.search_directory.clear();
    }

    int attached_file_system(const char* path, char* out, size_t size) override {
        if (size == 0) return ERROR_NOT_SUPPORTED;
        out[0] = 0;
        std::string type = mount_type_of(path);
        if (type.empty()) return ERROR_PATH_NOT_FOUND;
        if (is_fat_type(type)) type = "FAT";
        std::strncpy(out, type.c_str(), size - 1);
        out[size - 1] = 0;
        return 0;
    }

    int create_directory(const char* path) override {
        state_.handoff.valid = false;
        if (::mkdir(path, 0777) != 0) return error_from_errno(errno);
        return 0;
    }

    int open_directory(const char* path) override {
        const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        return fd >= 0 ? keep_directory(fd, nullptr) : -1;
    }

    int open_directory_at(int directory, const char* name, bool follow, FileIdentity* identity) override {
        const int fd = ::openat(directory, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
        return fd >= 0 ? keep_directory(fd, identity) : -1;
    }

    int make_directory_at(int directory, const char* name) override {
        state_.handoff.valid = false;
        if (::mkdirat(directory, name, 0777) == 0) return 0;
        return errno == EEXIST ? DIRECTORY_EXISTS : error_from_errno(errno);
    }

    void close_directory(int directory) override {
        auto& open = state_.directories;
        for (size_t i = open.size(); i-- > 0;) {
            if (open[i].first != directory) continue;
            open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
            ::close(directory);
            return;
        }
    }

    void look_up_entry(int directory, const char* name, EntryFacts& facts) override {
        state_.handoff.valid = false;
        facts = EntryFacts{};
        struct stat sb;
        if (::fstatat(directory, name, &sb, AT_SYMLINK_NOFOLLOW) == 0) {
            facts.exists = true;
            facts.acceptance = NAME_ACCEPTED;
            facts.is_link = S_ISLNK(sb.st_mode);
            // What a link leads to is what its name stands for, as far as
            // a question about age or kind goes; a dangling one leads
            // nowhere.
            facts.leads_somewhere = !facts.is_link || ::fstatat(directory, name, &sb, 0) == 0;
            if (facts.leads_somewhere) fill_status(sb, facts.status);
            return;
        }
        facts.acceptance = acceptance_from_lookup(errno);
        if (facts.acceptance == NAME_ACCEPTED) facts.acceptance = volume_acceptance(directory, name);
    }

    int create_member_file(int directory, unsigned mode) override {
        state_.handoff.valid = false;
        state_.member_fd = -1;
        state_.member_file = MemberFile::NONE;
        state_.member_temporary[0] = '\0';
        const mode_t bits = static_cast<mode_t>(mode & 0777);
        // A file system without unnamed files (FAT, most FUSE drivers)
        // refuses them; the file then has a temporary name from the start.
        if (unnamed_files_can_be_named()) {
            const int fd = ::openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, bits);
            if (fd >= 0) {
                clock_gettime(CLOCK_REALTIME_COARSE, &state_.created);
                state_.member_fd = fd;
                state_.member_file = MemberFile::UNNAMED;
                return fd;
            }
        }
        char name[TEMPORARY_NAME_LENGTH + 1];
        const int fd = make_temporary(directory, name, [directory, bits](const char* temporary) {
            return ::openat(directory, temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, bits);
        });
        if (fd < 0) return -1;
        // What the kernel stamps a new file with: its last access, which
        // set_file_times keeps.
        clock_gettime(CLOCK_REALTIME_COARSE, &state_.created);
        state_.member_fd = fd;
        state_.member_file = MemberFile::TEMPORARY_NAME;
        std::memcpy(state_.member_temporary, name, sizeof name);
        return fd;
    }

    int install_member_file(int fd, int directory, const char* name, InstallMode mode) override {
        state_.handoff.valid = false;
        if (fd != state_.member_fd) return ERROR_ACCESS_DENIED;
        if (state_.member_file == MemberFile::UNNAMED) {
            if (mode != InstallMode::REPLACE) {
                // Linked where no entry has the name: one that came since
                // the overwrite decision found none is not replaced, unless
                // the decision was to replace whatever is there (-o).
                if (link_unnamed_file(fd, directory, name) == 0) return forget_member(0);
                if (errno != EEXIST || mode == InstallMode::NEW_NAME_ONLY) return forget_member(error_from_errno(errno));
            }
            // The name is taken: the whole file gets a temporary name now,
            // just for the renaming onto it.
            if (!name_temporarily(fd, directory)) return forget_member(error_from_errno(errno));
        }
        // The renaming replaces the entry itself, a symbolic link too; it
        // never writes through one.
        if (::renameat(directory, state_.member_temporary, directory, name) != 0) {
            const int error = errno;
            ::unlinkat(directory, state_.member_temporary, 0);
            forget_temporary();
            return forget_member(error_from_errno(error));
        }
        forget_temporary();
        return forget_member(0);
    }

    int discard_member_file(int fd) override {
        state_.handoff.valid = false;
        // One that failed to take its name has nothing left to give up.
        if (fd != state_.member_fd) return 0;
        // A file without a name goes with its descriptor: nothing to remove.
        int rc = 0;
        if (state_.member_file == MemberFile::TEMPORARY_NAME) {
            rc = ::unlinkat(pending_temporary.directory, state_.member_temporary, 0) == 0 ? 0 : error_from_errno(errno);
            forget_temporary();
        }
        return forget_member(rc);
    }

    int set_file_times(int fd, const FileTime& t) override {
        state_.handoff.valid = false;
        struct timespec times[2];
        times[0] = state_.created;
        write_timespec(t, times[1]);
        return ::futimens(fd, times) == 0 ? 0 : error_from_errno(errno);
    }

    int set_file_permissions(int fd, unsigned mode) override {
        state_.handoff.valid = false;
        return ::fchmod(fd, permissions_less_umask(mode)) == 0 ? 0 : error_from_errno(errno);
    }

    int set_file_extended_attributes(int fd, const unsigned char* list, uint32_t length) override {
        state_.handoff.valid = false;
        int result = 0;
        uint32_t offset = EA_LIST_HEADER_BYTES;
        EaEntry e;
        while (next_ea_entry(list, length, offset, e)) {
            const std::string name = "user." + std::string(e.name, e.name_length);
            // A name with a zero inside cannot be given to the system whole.
            if (e.name_length == 0 || name.size() != std::strlen(name.c_str())) {
                result = ERROR_ACCESS_DENIED;
                continue;
            }
            if (::fsetxattr(fd, name.c_str(), e.value, e.value_length, 0) != 0) result = error_from_errno(errno);
        }
        return result;
    }

    int identify_directory(int directory, FileIdentity& identity) override {
        struct stat sb;
        if (::fstat(directory, &sb) != 0) return error_from_errno(errno);
        identity = FileIdentity{static_cast<uint64_t>(sb.st_dev), static_cast<uint64_t>(sb.st_ino)};
        return 0;
    }

    int hold_directory(int directory) override {
        const int fd = ::fcntl(directory, F_DUPFD_CLOEXEC, 0);
        return fd < 0 ? -1 : keep_directory(fd, nullptr);
    }

    int set_member_file_aside(int fd) override {
        if (fd < 0 || fd != state_.member_fd || state_.member_file != MemberFile::UNNAMED) return ERROR_ACCESS_DENIED;
        state_.waiting_files.emplace_back(fd, state_.created);
        return forget_member(0);
    }

    int take_member_file_back(int fd) override {
        if (state_.member_fd >= 0) return ERROR_ACCESS_DENIED;
        auto& waiting = state_.waiting_files;
        for (auto i = waiting.begin(); i != waiting.end(); ++i) {
            if (i->first != fd) continue;
            state_.member_fd = fd;
            state_.member_file = MemberFile::UNNAMED;
            state_.created = i->second;
            waiting.erase(i);
            return 0;
        }
        return ERROR_ACCESS_DENIED;
    }

    int empty_member_file(int fd) override {
        if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) return error_from_errno(errno);
        return 0;
    }

    int make_symbolic_link(int directory, const char* name, const char* target, InstallMode mode,
                           const FileTime& time) override {
        state_.handoff.valid = false;
        struct timespec times[2];
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_NOW;
        write_timespec(time, times[1]);
        if (mode != InstallMode::REPLACE) {
            // Where no entry has the name the link is made under it, whole
            // at once: an entry that came since is kept, unless the
            // decision was to replace whatever is there (-o).
            if (::symlinkat(target, directory, name) == 0) {
                (void)::utimensat(directory, name, times, AT_SYMLINK_NOFOLLOW);
                return 0;
            }
            if (errno != EEXIST || mode == InstallMode::NEW_NAME_ONLY) return link_error(errno);
        }
        char temporary[TEMPORARY_NAME_LENGTH + 1];
        if (make_temporary(directory, temporary, [directory, target](const char* made) {
                return ::symlinkat(target, directory, made);
            }) < 0)
            return link_error(errno);
        (void)::utimensat(directory, temporary, times, AT_SYMLINK_NOFOLLOW);
        // The renaming replaces a file or a link itself; a directory it
        // does not replace (EISDIR).
        const int rc = ::renameat(directory, temporary, directory, name) == 0 ? 0 : error_from_errno(errno);
        if (rc != 0) ::unlinkat(directory, temporary, 0);
        forget_temporary();
        return rc;
    }

    int finish_directory(const char* path, const FileIdentity& identity, const FileTime& time,
                         int permissions) override {
        state_.handoff.valid = false;
        // The directory itself, never a link that stands where it was, and
        // only the one that was made: another in its place is left alone.
        const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return error_from_errno(errno);
        struct stat sb;
        int rc = 0;
        if (::fstat(fd, &sb) != 0 || static_cast<uint64_t>(sb.st_dev) != identity.device ||
            static_cast<uint64_t>(sb.st_ino) != identity.inode) {
            rc = ERROR_ACCESS_DENIED;
        } else {
            struct timespec times[2];
            times[0] = sb.st_atim;
            write_timespec(time, times[1]);
            if (::futimens(fd, times) != 0) rc = error_from_errno(errno);
            if (permissions >= 0 && ::fchmod(fd, permissions_less_umask(static_cast<unsigned>(permissions))) != 0)
                rc = error_from_errno(errno);
        }
        ::close(fd);
        return rc;
    }

    bool medium_removable(const char* path) override {
        struct stat sb;
        if (stat(path, &sb) != 0) return false;
        // A partition has no flag of its own; its disk, the directory
        // above it in sysfs, has.
        const std::string device = "/sys/dev/block/" + std::to_string(major(sb.st_dev)) + ":" +
                                   std::to_string(minor(sb.st_dev));
        std::string flag = first_line_of(device + "/removable");
        if (flag.empty()) flag = first_line_of(device + "/../removable");
        return flag == "1";
    }

    int set_file_system_label(const char* path, const char* label) override {
        state_.handoff.valid = false;
#ifdef FS_IOC_SETFSLABEL
        char text[FSLABEL_MAX] = {};
        std::strncpy(text, label, sizeof text - 1);
        const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return error_from_errno(errno);
        const int rc = ::ioctl(fd, FS_IOC_SETFSLABEL, text);
        const int saved = errno;
        ::close(fd);
        return rc == 0 ? 0 : error_from_errno(saved);
#else
        (void)path;
        (void)label;
        return ERROR_NOT_SUPPORTED;
#endif
    }

    int current_disk() override { return 3; }

    void case_map_upper(unsigned char table[256]) override {
        ctype_from_environment();
        for (int i = 0; i < 256; ++i) table[i] = static_cast<unsigned char>(std::toupper(table[i]));
    }

    NationalLocale national_locale() override {
        if (!state_.national_known) {
            ctype_from_environment();
            state_.national = national_locale_of(std::setlocale(LC_CTYPE, nullptr), nl_langinfo(CODESET));
            state_.national_known = true;
        }
        return state_.national;
    }

    size_t display_width(const char* text, size_t bytes) override {
        if (!national_locale().utf8) return bytes;
        std::mbstate_t state{};
        size_t columns = 0;
        for (size_t at = 0; at < bytes;) {
            wchar_t character;
            const size_t taken = std::mbrtowc(&character, text + at, bytes - at, &state);
            if (taken == 0 || taken > bytes - at) {
                // A NUL, or a byte that begins no character: one column.
                state = std::mbstate_t{};
                ++columns;
                ++at;
                continue;
            }
            const int width = ::wcwidth(character);
            columns += width < 0 ? 1 : static_cast<size_t>(width);
            at += taken;
        }
        return columns;
    }

    int country_date_format() override {
        if (!state_.time_from_environment) {
            state_.time_from_environment = true;
            std::setlocale(LC_TIME, "");
        }
        return date_order_from_format(nl_langinfo(D_FMT));
    }

    bool console_begin_no_echo() override { return posix_console_begin_no_echo(); }
    int console_read_key() override { return posix_console_read_key(); }
    void console_end_no_echo() override { posix_console_end_no_echo(); }
    bool input_is_terminal() override { return posix_console_input_is_terminal(); }

private:
    void ctype_from_environment() {
        if (state_.ctype_from_environment) return;
        state_.ctype_from_environment = true;
        std::setlocale(LC_CTYPE, "");
    }

    // The length of the directory part of path, up to and with its last
    // "/"; 0 when it has none.
    static size_t directory_part_length(const char* path) {
        const char* slash = std::strrchr(path, '/');
        return slash != nullptr ? static_cast<size_t>(slash - path) + 1 : 0;
    }

    // Whether a file made with O_TMPFILE can be given a name: through its
    // descriptor (AT_EMPTY_PATH, which needs a capability) or through its
    // entry in /proc/self/fd.  Asked once per run.
    bool unnamed_files_can_be_named() {
        if (state_.unnamed_files < 0) state_.unnamed_files = ::access("/proc/self/fd", X_OK) == 0 ? 1 : 0;
        return state_.unnamed_files == 1;
    }

    // Links the unnamed file open on fd under name in directory, where no
    // entry has that name.  Returns 0, or -1 with errno.
    static int link_unnamed_file(int fd, int directory, const char* name) {
        if (::linkat(fd, "", directory, name, AT_EMPTY_PATH) == 0) return 0;
        if (errno == EEXIST) return -1;
        char by_descriptor[32];
        std::snprintf(by_descriptor, sizeof by_descriptor, "/proc/self/fd/%d", fd);
        return ::linkat(AT_FDCWD, by_descriptor, directory, name, AT_SYMLINK_FOLLOW);
    }

    // Gives the unnamed member file on fd a temporary name in directory,
    // which the signal handlers then remove; false (with errno) when it
    // cannot.  A signal that would end the program is held until the name
    // is noted (see PendingTemporary).
    bool name_temporarily(int fd, int directory) {
        char name[TEMPORARY_NAME_LENGTH + 1];
        const int rc = make_temporary(directory, name, [fd, directory](const char* temporary) {
            return link_unnamed_file(fd, directory, temporary);
        });
        if (rc < 0) return false;
        std::memcpy(state_.member_temporary, name, sizeof name);
        state_.member_file = MemberFile::TEMPORARY_NAME;
        return true;
    }

    // Makes an entry under a temporary name in directory with make (the
    // name -> what a system call answers: at least 0, or -1 with errno): a
    // name that is taken (left by a run that was killed, or a member of
    // that name) is passed over for the next attempt.  The name made is
    // noted for the signal handlers; a signal that would end the program
    // is held while it is being made (see PendingTemporary).  Returns
    // make's answer, with the name in name, or -1 with errno.
    template <class Make>
    int make_temporary(int directory, char (&name)[TEMPORARY_NAME_LENGTH + 1], Make make) {
        if (state_.process_id == 0) state_.process_id = static_cast<unsigned>(::getpid());
        for (unsigned tries = 0; tries < TEMPORARY_ATTEMPTS; ++tries) {
            temporary_name(state_.process_id, state_.attempt, name);
            begin_creation();
            const int rc = make(static_cast<const char*>(name));
            const int error = errno;
            if (rc >= 0) note_temporary(directory, name);
            end_creation();
            if (rc >= 0) return rc;
            errno = error;
            if (error != EEXIST) return -1;
            state_.attempt = (state_.attempt + 1) % TEMPORARY_ATTEMPTS;
        }
        return -1;
    }

    // What a symbolic link that cannot be made answers: a file system
    // without links refuses them with EPERM (the kernel's FAT drivers),
    // ENOSYS (a FUSE driver without the operation) or EOPNOTSUPP.
    static int link_error(int error) {
        if (error == EPERM || error == ENOSYS || error == EOPNOTSUPP) return ERROR_NOT_SUPPORTED;
        return error_from_errno(error);
    }

    int forget_member(int rc) {
        state_.member_fd = -1;
        state_.member_file = MemberFile::NONE;
        state_.member_temporary[0] = '\0';
        return rc;
    }

    // Keeps a directory just opened with its device; fills identity when
    // asked.  Returns fd, or -1 (the directory closed) when it cannot be
    // asked about.
    int keep_directory(int fd, FileIdentity* identity) {
        struct stat sb;
        if (::fstat(fd, &sb) != 0) {
            ::close(fd);
            return -1;
        }
        if (identity != nullptr) *identity = FileIdentity{static_cast<uint64_t>(sb.st_dev), static_cast<uint64_t>(sb.st_ino)};
        state_.directories.emplace_back(fd, sb.st_dev);
        return fd;
    }

    // The name check of a name that does not exist yet in an open
    // directory: the limits of the file system that holds the directory.
    int volume_acceptance(int directory, const char* name) {
        const auto& open = state_.directories;
        size_t i = open.size();
        while (i > 0 && open[i - 1].first != directory) --i;
        if (i == 0) return NAME_ACCEPTED;   // not one of ours: nothing known against it
        // The directory by its descriptor's name, which every question of
        // a path resolves to the directory itself.
        char by_descriptor[32];
        std::snprintf(by_descriptor, sizeof by_descriptor, "/proc/self/fd/%d", directory);
        const VolumeFacts& volume = volume_facts(by_descriptor, open[i - 1].second);
        const std::string_view component(name);
        if (static_cast<long>(component.size()) > volume.name_max) return NAME_OUT_OF_RANGE;
        if (volume.fat) {
            for (char c : component)
                if (fat_rejects(static_cast<unsigned char>(c))) return NAME_INVALID;
        }
        if (volume.short_names_only && !is_short_name(std::string(component))) return NAME_OUT_OF_RANGE;
        return NAME_ACCEPTED;
    }

    // The status handed on for path (see StatusHandoff), into sb; false
    // when there is none for it.
    bool take_handoff(const char* path, struct stat& sb) {
        StatusHandoff& h = state_.handoff;
        const bool usable = h.valid && h.error == 0 && h.path == path;
        h.valid = h.from_lookup = false;
        if (usable) sb = h.status;
        return usable;
    }

    // Permission bits as creating a file with them gives them: at most
    // 0777, less the umask (read once; asking for it means setting it).
    mode_t permissions_less_umask(unsigned mode) {
        if (state_.umask_bits < 0) {
            const mode_t bits = ::umask(0);
            ::umask(bits);
            state_.umask_bits = static_cast<int>(bits);
        }
        return static_cast<mode_t>(mode & 0777) & ~static_cast<mode_t>(state_.umask_bits);
    }

    // The facts of the file system holding the existing directory base,
    // whose st_dev is device (see VolumeFacts).
    const VolumeFacts& volume_facts(const std::string& base, dev_t device) {
        for (const VolumeFacts& known : state_.volumes)
            if (known.device == device) return known;
        long name_max = pathconf(base.c_str(), _PC_NAME_MAX);
        if (name_max <= 0) name_max = NAME_MAX;
        const std::string type = mount_type_of(base.c_str());
        looked_up_ = VolumeFacts{device, name_max, type, is_fat_type(type), type == "msdos" || type == "fuse.msdos"};
        if (looked_up_.type.empty() || state_.volumes.size() >= VOLUMES_KEPT) return looked_up_;
        state_.volumes.push_back(looked_up_);
        return state_.volumes.back();
    }

    PosixState state_{};
    VolumeFacts looked_up_{};   // the answer of a lookup that is not kept
};

PosixServices& posix_instance() {
    static PosixServices instance;
    return instance;
}

Services* g_installed_services = nullptr;

}  // namespace

Services& posix_services() { return posix_instance(); }

Services& services() { return g_installed_services != nullptr ? *g_installed_services : posix_instance(); }

void install_services(Services* s) { g_installed_services = s; }

void discard_temporary_on_signal() {
    if (pending_temporary.exists) ::unlinkat(pending_temporary.directory, pending_temporary.name, 0);
}

bool hold_ending_signal(int signal_number) {
    if (!pending_temporary.creating) return false;
    if (pending_temporary.held_signal == 0) pending_temporary.held_signal = signal_number;
    return true;
}

// ---- pure helpers ----

bool search_directory(const char* spec, std::string& directory) {
    const size_t length = std::strlen(spec);
    if (length == 0 || spec[length - 1] != '*') return false;
    directory.assign(spec, length - 1);
    if (directory.empty())
        directory = ".";
    else if (directory.back() != '/')
        directory += '.';
    return true;
}

int date_order_from_format(const char* format) {
    int day = -1, month = -1, year = -1;
    int next = 0;   // position of the next element written
    for (const char* p = format; *p != 0; ++p) {
        if (*p != '%') continue;
        ++p;
        while (*p == '_' || *p == '-' || *p == '0' || *p == '^' || *p == '#') ++p;   // flags
        while (*p >= '0' && *p <= '9') ++p;                                          // width
        if (*p == 'E' || *p == 'O') ++p;                                             // modifier
        if (*p == 0) break;
        switch (*p) {
        case 'd': case 'e':
            if (day < 0) day = next;
            ++next;
            break;
        case 'm': case 'b': case 'B': case 'h':
            if (month < 0) month = next;
            ++next;
            break;
        case 'y': case 'Y': case 'C': case 'G': case 'g':
            if (year < 0) year = next;
            ++next;
            break;
        case 'D':   // %m/%d/%y
            if (month < 0) month = next;
            if (day < 0) day = next + 1;
            if (year < 0) year = next + 2;
            next += 3;
            break;
        case 'F':   // %Y-%m-%d
            if (year < 0) year = next;
            if (month < 0) month = next + 1;
            if (day < 0) day = next + 2;
            next += 3;
            break;
        default:    // "%%" and everything else: no date element
            break;
        }
    }
    // An element the format does not write counts as coming last.
    constexpr int ABSENT = 1 << 30;
    if (day < 0) day = ABSENT;
    if (month < 0) month = ABSENT;
    if (year >= 0 && year < day && year < month) return 2;
    if (day < month) return 1;
    return 0;
}

std::string mount_type_for_path(const std::string& table, bool mountinfo,
                                const std::string& real_path) {
    std::string best_type;
    size_t best_length = 0;
    for (size_t start = 0; start < table.size();) {
        size_t end = table.find('\n', start);
        if (end == std::string::npos) end = table.size();
        const std::vector<std::string> fields = words_of(table.substr(start, end - start));
        start = end + 1;
        std::string mount_point, type;
        if (mountinfo) {
            // id parent major:minor root mount-point options [optional...] - type source super
            if (fields.size() < 7) continue;
            size_t dash = 6;
            while (dash < fields.size() && fields[dash] != "-") ++dash;
            if (dash + 1 >= fields.size()) continue;
            mount_point = unescape_mount_field(fields[4]);
            type = fields[dash + 1];
        } else {
            // source mount-point type options dump pass
            if (fields.size() < 3) continue;
            mount_point = unescape_mount_field(fields[1]);
            type = fields[2];
        }
        if (!mount_holds(mount_point, real_path)) continue;
        if (mount_point.size() >= best_length) {   // a later equal mount covers an earlier one
            best_length = mount_point.size();
            best_type = type;
        }
    }
    return best_type;
}

void path_info_times(const FileStatus& st, const struct timespec& queried_access, struct timespec times[2]) {
    // The DOS form keeps only even seconds: an access date and time equal
    // to the queried ones in that form mean "unchanged", and the queried
    // time goes back whole.  It is passed as a value, not as UTIME_OMIT:
    // a FUSE FAT driver answers a call that omits the last access with
    // success and sets nothing, not even the last write.
    uint16_t queried_date, queried_time;
    dos_date_time(static_cast<int64_t>(queried_access.tv_sec), queried_date, queried_time);
    const bool access_unchanged = queried_date == st.access_date && queried_time == st.access_time;
    const int64_t access = access_unchanged ? -1 : unix_time_from_dos(st.access_date, st.access_time);
    if (access < 0) {
        times[0] = queried_access;
    } else {
        times[0].tv_sec = static_cast<time_t>(access);
        times[0].tv_nsec = 0;
    }
    FileTime write = dos_file_time(st.write_date, st.write_time);
    if (st.write_exact) {
        uint16_t date, time;
        dos_date_time(st.write_seconds, date, time);
        if (date == st.write_date && time == st.write_time)
            write = FileTime{date, time, true, st.write_seconds, st.write_nanoseconds};
    }
    write_timespec(write, times[1]);
}

void write_timespec(const FileTime& t, struct timespec& out) {
    if (t.exact) {
        out.tv_sec = static_cast<time_t>(t.seconds);
        out.tv_nsec = static_cast<long>(t.nanoseconds);
        return;
    }
    const int64_t write = unix_time_from_dos(t.date, t.time);
    out.tv_sec = static_cast<time_t>(write);
    out.tv_nsec = write < 0 ? UTIME_OMIT : 0;
}

FileTime exact_file_time(int64_t seconds, uint32_t nanoseconds) {
    FileTime t{0, 0, true, seconds, nanoseconds < 1000000000u ? nanoseconds : 0};
    dos_date_time(seconds, t.date, t.time);
    return t;
}

bool next_ea_entry(const unsigned char* list, uint32_t length, uint32_t& offset, EaEntry& entry) {
    if (length < EA_LIST_HEADER_BYTES) return false;
    const uint32_t declared = little_endian_32(list);
    const uint32_t end = declared < length ? declared : length;
    if (offset < EA_LIST_HEADER_BYTES || offset >= end || end - offset < EA_ENTRY_FIXED_BYTES) return false;
    const unsigned char* p = list + offset;
    const uint32_t name_length = p[1];
    const uint32_t value_length = static_cast<uint32_t>(p[2] | (p[3] << 8));
    const uint32_t size = EA_ENTRY_FIXED_BYTES + name_length + 1 + value_length;
    if (size > end - offset) return false;
    entry.flags = p[0];
    entry.name = reinterpret_cast<const char*>(p + EA_ENTRY_FIXED_BYTES);
    entry.name_length = static_cast<uint8_t>(name_length);
    entry.value = p + EA_ENTRY_FIXED_BYTES + name_length + 1;
    entry.value_length = static_cast<uint16_t>(value_length);
    offset += size;
    return true;
}

void temporary_name(unsigned process_id, unsigned attempt, char out[TEMPORARY_NAME_LENGTH + 1]) {
    std::snprintf(out, TEMPORARY_NAME_LENGTH + 1, "dx%06x.%03u", process_id & 0xFFFFFFu, attempt % TEMPORARY_ATTEMPTS);
}

bool is_fat_type(const std::string& type) {
    std::string t = type;
    if (t.compare(0, 5, "fuse.") == 0) t = t.substr(5);
    return t == "vfat" || t == "msdos" || t == "umsdos" || t == "fat" || t == "fusefat";
}

void dos_date_time(int64_t unix_time, uint16_t& date, uint16_t& time) {
    const time_t t = static_cast<time_t>(unix_time);
    struct tm local;
    if (localtime_r(&t, &local) == nullptr || local.tm_year + 1900 < DOS_FIRST_YEAR) {
        date = pack_date(DOS_FIRST_YEAR, 1, 1);
        time = 0;
        return;
    }
    if (local.tm_year + 1900 > DOS_LAST_YEAR) {
        date = pack_date(DOS_LAST_YEAR, 12, 31);
        time = pack_time(23, 59, 58);
        return;
    }
    date = pack_date(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    time = pack_time(local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec);
}

// Local times through the zone's offset per hour.  mktime asks for the
// zone's file on every call (a status query of /etc/localtime when TZ is not
// set), which is one system call more for every file extracted.  A local
// time within one hour is the hour's first second and the minutes and
// seconds after it, unless the zone's offset changes near that hour: so the
// first second of each local hour met is read by mktime once, and the hour
// is taken as uniform when
//
//   - localtime gives back that first second and, 3599 seconds later, the
//     hour's last second (no leap second inside, no gap swallowing it), and
//   - the zone's offset and daylight-saving flag are the same two days
//     before the hour, at its first and last second and two days after it.
//
// Offsets lie within 26 hours of each other, so then the hour's local times
// occur exactly once each, and mktime, whatever it guesses for daylight
// saving, finds the time this gives.  Within an hour that is not uniform --
// one holding a change, or near one -- every local time is mktime's own.
namespace {

constexpr int64_t SECONDS_PER_HOUR = 3600;
constexpr int64_t SURVEY_MARGIN = 2 * 86400;

struct ZoneHour {
    bool known;
    bool uniform;
    int64_t hour;    // the local hour, in hours since 1970 read as UTC
    int64_t start;   // the time of its first second, when uniform
};
constexpr size_t ZONE_HOURS_KEPT = 16;
ZoneHour g_zone_hours[ZONE_HOURS_KEPT];

// Days from 1970-01-01 to a date of the Gregorian calendar.
int64_t days_from_civil(int64_t year, int month, int day) {
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t year_of_era = year - era * 400;
    const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

bool local_fields_are(time_t t, const struct tm& expected) {
    struct tm local;
    return localtime_r(&t, &local) != nullptr && local.tm_year == expected.tm_year &&
           local.tm_mon == expected.tm_mon && local.tm_mday == expected.tm_mday &&
           local.tm_hour == expected.tm_hour && local.tm_min == expected.tm_min && local.tm_sec == expected.tm_sec;
}

bool same_offset(time_t a, time_t b) {
    struct tm at_a, at_b;
    return localtime_r(&a, &at_a) != nullptr && localtime_r(&b, &at_b) != nullptr &&
           at_a.tm_gmtoff == at_b.tm_gmtoff && at_a.tm_isdst == at_b.tm_isdst;
}

ZoneHour survey_hour(int64_t hour, const struct tm& local) {
    ZoneHour z{true, false, hour, 0};
    struct tm first = local;
    first.tm_min = first.tm_sec = 0;
    first.tm_isdst = -1;
    struct tm asked = first;
    const time_t start = mktime(&asked);
    if (start == static_cast<time_t>(-1)) return z;
    struct tm last = first;
    last.tm_min = last.tm_sec = 59;
    const time_t end = start + SECONDS_PER_HOUR - 1;
    z.uniform = local_fields_are(start, first) && local_fields_are(end, last) && same_offset(start, end) &&
                same_offset(start, start - SURVEY_MARGIN) && same_offset(start, end + SURVEY_MARGIN);
    z.start = static_cast<int64_t>(start);
    return z;
}

}  // namespace

void forget_zone_offsets() {
    for (ZoneHour& z : g_zone_hours) z = ZoneHour{};
}

int64_t unix_time_from_dos(uint16_t date, uint16_t time) {
    const int month = (date >> 5) & 0x0f, day = date & 0x1f;
    const int hour = time >> 11, minute = (time >> 5) & 0x3f, second = (time & 0x1f) * 2;
    if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) return -1;
    const int year = (date >> 9) + DOS_FIRST_YEAR;
    struct tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    // The hour read as UTC names it; a day beyond the month's last (31
    // February) names the hour mktime carries it into.
    const int64_t local_hour = days_from_civil(year, month, day) * 24 + hour;
    ZoneHour& z = g_zone_hours[static_cast<size_t>(local_hour) % ZONE_HOURS_KEPT];
    if (!z.known || z.hour != local_hour) z = survey_hour(local_hour, local);
    if (z.uniform) return z.start + minute * 60 + second;
    const time_t t = mktime(&local);
    return t == static_cast<time_t>(-1) ? -1 : static_cast<int64_t>(t);
}

// ---- shared libraries ----

void* load_shared_library(const char* soname) { return ::dlopen(soname, RTLD_NOW | RTLD_LOCAL); }

void* shared_library_symbol(void* library, const char* name) {
    return library == nullptr ? nullptr : ::dlsym(library, name);
}

// ---- the processors of the process ----

unsigned available_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const int count = CPU_COUNT(&set);
    return count > 0 ? static_cast<unsigned>(count) : 1;
}

// ---- a password from a file or a descriptor ----

int read_secret_line(const char* path, int fd, char* buffer, size_t size) {
    int source = fd;
    if (path != nullptr) source = std::strcmp(path, "-") == 0 ? 0 : ::open(path, O_RDONLY | O_CLOEXEC);
    if (source < 0) return errno;
    // Read a byte at a time up to the line end, so that nothing past the
    // first line is taken from a descriptor that someone else reads on.
    size_t length = 0;
    int error = 0;
    for (;;) {
        char c;
        const ssize_t got = ::read(source, &c, 1);
        if (got < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        if (got == 0 || c == '\n') break;
        if (length + 1 < size) buffer[length++] = c;
    }
    if (path != nullptr && source != 0) ::close(source);
    if (length > 0 && buffer[length - 1] == '\r') --length;
    if (size > 0) buffer[length] = '\0';
    return error;
}
