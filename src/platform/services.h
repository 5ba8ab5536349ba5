// services.h -- the operating-system services dexar and tralex rely on.
//
// The program was designed for the OS/2 console; on this platform the OS/2
// services it needs are supplied by a small layer of our own.  The Services
// interface has one operation per service the system uses; posix_services.cpp
// implements it over POSIX and Linux, and the unit tests install an in-memory
// fake.  Nothing outside this folder talks to the operating system about
// files, terminals or locales, apart from opening and reading the archive and
// writing member data.  The console (console.cpp) and the signals that end
// the program (ending_signals.cpp) are this folder's too.
//
// Drives.  OS/2 names a volume by a drive letter; Linux has none.  Here the
// "drive" of a path is the file system that holds it: the current disk is
// always 3 (C:), and questions about a drive's file system are asked of the
// directory concerned.  The extraction root may be given in the forms of
// the current drive ("c:" and "c:." its current directory, "c:/" its root;
// see checkdir), and another drive there names nothing that exists.
// Everywhere else a letter and ":" at the start of a path are ordinary
// characters.
//
// The same header declares the pure helpers the implementations share.
// This floor knows nothing of archives or members: what works on the member
// being extracted -- the mapping of its name to a path, the creation of its
// directories, the finishing of its file -- is the extraction engine's
// (extract/), the conversion of stored names for the console and the file
// system is charset/'s, and the expansion of wildcard archive names, built
// on the directory search below, is the front end's (front/).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include <sys/types.h>

// A file's last-write time as a member records it: the MS-DOS local date
// and time, and, where an extra field gives the time itself (in UTC, to the
// second or finer), that time, which then stands; date and time then hold
// its local DOS form.
struct FileTime {
    uint16_t date, time;     // MS-DOS packed local form
    bool exact;              // seconds and nanoseconds hold the time
    int64_t seconds;         // since 1970-01-01 00:00:00 UTC
    uint32_t nanoseconds;
};
// The FileTime of a time in UTC (exact).
[[nodiscard]] FileTime exact_file_time(int64_t seconds, uint32_t nanoseconds);
// The FileTime of a DOS date and time alone.
[[nodiscard]] inline FileTime dos_file_time(uint16_t date, uint16_t time) { return FileTime{date, time, false, 0, 0}; }

// What a file-status query reports, in the terms of the OS/2 file-status
// record: DOS packed local dates and times and the attribute word; and,
// where the system tells it, the last write to the nanosecond.
struct FileStatus {
    int64_t size;
    uint16_t write_date, write_time;   // last write (mtime), DOS local form
    // The last write itself, to the nanosecond: a query gives it where the
    // system has it; set_path_info sets it where the DOS form above is
    // still its own (otherwise the DOS form).
    bool write_exact;
    int64_t write_seconds;
    uint32_t write_nanoseconds;
    uint16_t create_date, create_time; // creation: same as the last write here
    uint16_t access_date, access_time; // last access (atime)
    uint16_t attributes;               // 0x10 directory, 0x01 read-only
    bool is_directory;
    bool executable;                   // any execute permission bit is set
    bool owner_writable;
    uint64_t volume;                   // identifies the file system holding the path
};

// OS/2 file attribute bits used here.
enum : uint16_t {
    ATTRIBUTE_READ_ONLY = 0x01,
    ATTRIBUTE_HIDDEN = 0x02,
    ATTRIBUTE_SYSTEM = 0x04,
    ATTRIBUTE_DIRECTORY = 0x10,
    ATTRIBUTE_ARCHIVE = 0x20,
};

// The search mask of the archive-name expansion: hidden, system and
// directory entries as well as normal files.
constexpr uint16_t SEARCH_ALL_ENTRIES = 0x16;

// Answers of name_acceptance, as the OS/2 open service reports them.
enum : int {
    NAME_ACCEPTED = 0,
    NAME_INVALID = 123,      // the name's syntax is not valid on this volume
    NAME_OUT_OF_RANGE = 206, // the name exceeds the range of the file system
};

// What identifies a file: the device and the inode that hold it.
struct FileIdentity {
    uint64_t device;
    uint64_t inode;
};

// What a look-up of one name in a directory found (look_up_entry).
struct EntryFacts {
    int acceptance;          // for a name that does not exist: NAME_ACCEPTED, NAME_INVALID, NAME_OUT_OF_RANGE
    bool exists;             // an entry has the name (a symbolic link, dangling or not, counts)
    bool is_link;            // the entry is a symbolic link
    bool leads_somewhere;    // status holds what the name leads to (not so for a dangling link)
    FileStatus status;
};

// How the member's file takes its name (install_member_file).
enum class InstallMode {
    NEW_NAME_ONLY,    // where no entry has the name; one that came since is kept
    NEW_OR_REPLACE,   // where no entry had it; one that came since is replaced (-o)
    REPLACE,          // in place of the entry that has it, never through a link
};

// make_directory_at's answer when an entry has the name already.
constexpr int DIRECTORY_EXISTS = 80;

// The national-language facts of the locale (LC_CTYPE): whether its
// character set is UTF-8, and the country's code page -- the OEM code page
// that goes with the locale's language (see national_locale.cpp).
struct NationalLocale {
    bool utf8;
    int code_page;
};
// The code page of English, of the C and POSIX locales and of every
// language the table does not know.
constexpr int DEFAULT_CODE_PAGE = 437;
// The locale facts of a locale name (as setlocale names it: "fr_FR.UTF-8",
// "C", "ru_RU.KOI8-R@modifier") and the character set nl_langinfo(CODESET)
// reports for it.
[[nodiscard]] NationalLocale national_locale_of(const char* locale_name, const char* codeset);

// What console_read_key returns besides a key.
enum : int {
    CONSOLE_NO_KEY = -1,    // no key can be read
    CONSOLE_RESUMED = -2,   // the program was stopped and has been continued:
                            // echo is off again, and the line starts afresh
};

// One directory entry as the find-first/find-next services report it.
struct FoundEntry {
    char name[257];
    uint32_t size;            // saturates at 0xFFFFFFFF
    uint16_t attributes;
    uint16_t write_date, write_time;
};

// A path holds at most PATH_CHARACTERS_MAX characters of the locale's set
// (see "Limits" in charset/charset.h), each of at most UTF8_BYTES_MAX bytes.
constexpr size_t PATH_CHARACTERS_MAX = 260;
constexpr size_t UTF8_BYTES_MAX = 4;
// A path of PATH_CHARACTERS_MAX characters and its NUL.
constexpr size_t PATH_BYTES = PATH_CHARACTERS_MAX * UTF8_BYTES_MAX + 1;

// The characters of a temporary name (temporary_name): an 8.3 name.
constexpr size_t TEMPORARY_NAME_LENGTH = 12;

class Services {
public:
    virtual ~Services() = default;

    // Path information, file-status level.  Returns 0 and fills st when the
    // path exists, non-zero otherwise.
    virtual int query_path_info(const char* path, FileStatus& st) = 0;

    // Path information, setting: stores the last-write date and time (the
    // creation time is the same here), the last-access date and time, and
    // the read-only bit of the attribute word.  Returns 0 on success.
    virtual int set_path_info(const char* path, const FileStatus& st) = 0;

    // Whether the volume that would hold path accepts its name: one of
    // NAME_ACCEPTED, NAME_INVALID, NAME_OUT_OF_RANGE.  Nothing is created.
    virtual int name_acceptance(const char* path) = 0;

    // Directory search: one search at a time, one entry per call.  Return 0
    // with the entry filled, non-zero when no entry is left or on error.
    // The search pattern is a directory followed by "*" (see search_directory); the
    // attribute mask is accepted for fidelity, hidden, system and directory
    // entries (with "." and "..") are always reported.
    virtual int find_first(const char* spec, uint16_t attribute_mask, FoundEntry& entry) = 0;
    virtual int find_next(FoundEntry& entry) = 0;
    virtual void find_close() = 0;

    // Name of the file system that holds path ("FAT" for any FAT variant),
    // copied into out (size bytes, NUL-terminated).  Returns 0 on success.
    virtual int attached_file_system(const char* path, char* out, size_t size) = 0;

    // Current drive number, 1 for A:.
    virtual int current_disk() = 0;

    // National case mapping: map the 256-byte table to upper case in place
    // for the current country and the locale's own single-byte character
    // set.  (In a UTF-8 locale the stored names the tables fold are in the
    // country's code page, whose case the code-page tables of charset/ give:
    // the case tables are built from those there, without asking.)
    virtual void case_map_upper(unsigned char table[256]) = 0;

    // The locale's character set and the country's code page.  A Services
    // that does not care (a test double for the file system, say) keeps the
    // default: a locale that is not UTF-8, in which every name is taken as
    // it is stored.
    virtual NationalLocale national_locale() { return {false, DEFAULT_CODE_PAGE}; }

    // The columns the console takes to show the first bytes of text, a
    // text in the locale's character set as the console gets it: in a UTF-8
    // locale a character of East Asian width takes two, a combining mark
    // none, any other character one.  A Services that does not care keeps
    // the default, WIDTH_NOT_MEASURED, which leaves the measure to the
    // caller: one column a character (locale_characters, charset/).
    static constexpr size_t WIDTH_NOT_MEASURED = static_cast<size_t>(-1);
    virtual size_t display_width(const char*, size_t) { return WIDTH_NOT_MEASURED; }

    // Country information: the date-format word (0 month-day-year,
    // 1 day-month-year, 2 year-month-day), or a negative value on error.
    virtual int country_date_format() = 0;

    // ---- the console: keys read without echo (passwords) ----
    //
    // The keys come from the console (the controlling terminal), never from
    // standard input.  A Services without a console (a test double for the
    // file system, say) keeps the defaults: there is no terminal.

    // Opens the console and turns its echo off; false when the program has
    // no console.  Echo is off before this returns, so that a prompt
    // written afterwards can never be answered into an echoing terminal.
    virtual bool console_begin_no_echo() { return false; }
    // One key, or CONSOLE_NO_KEY or CONSOLE_RESUMED.
    virtual int console_read_key() { return CONSOLE_NO_KEY; }
    // Restores the console's settings and closes it.
    virtual void console_end_no_echo() {}
    // Whether standard input is a terminal.
    virtual bool input_is_terminal() { return false; }

    // ---- services of extraction to disk ----
    //
    // A Services that never writes to a file system (a test double for the
    // archive-name expansion, say) keeps the defaults, which refuse with
    // SERVICE_NOT_SUPPORTED.

    // Create one directory (its parent must exist).  Returns 0 on success.
    virtual int create_directory(const char*) { return SERVICE_NOT_SUPPORTED; }

    // Whether the medium holding path (an existing file or directory) is
    // removable.
    virtual bool medium_removable(const char*) { return false; }

    // Set the label of the file system holding path.  Returns 0 when it was
    // set.
    virtual int set_file_system_label(const char*, const char*) { return SERVICE_NOT_SUPPORTED; }

    // ---- directories by descriptor ----
    //
    // The extraction walks its tree one directory at a time: each directory
    // is opened relative to its parent's descriptor, and every name is
    // looked up, made and given its file relative to the descriptor of the
    // directory that holds it.  So nothing that appears in the tree while
    // the run goes on -- a directory swapped for a symbolic link -- can lead
    // a later member out of it: a directory the run made is opened again
    // without following a link (follow false), and what is set on a file
    // or a directory is set through its own descriptor.

    // Opens the directory path (following links) for the walk; -1 when it
    // is no directory that can be opened.
    virtual int open_directory(const char*) { return -1; }
    // Opens the directory name in directory; with follow false a symbolic
    // link there is refused.  identity, when given, receives the
    // directory's device and inode.  -1 when it cannot be opened.
    virtual int open_directory_at(int, const char*, bool, FileIdentity*) { return -1; }
    // Makes the directory name in directory (mode 0777, the umask
    // applies).  0, DIRECTORY_EXISTS when an entry has the name, or another
    // error.
    virtual int make_directory_at(int, const char*) { return SERVICE_NOT_SUPPORTED; }
    virtual void close_directory(int) {}
    // What the name in directory is: one status query, without following a
    // symbolic link at the name (what the link leads to is asked once more
    // only for a link), and for a name that does not exist whether the file
    // system takes it (the name check).
    virtual void look_up_entry(int, const char*, EntryFacts& facts) { facts = EntryFacts{}; }

    // ---- the member's file: whole under its name, or not at all ----
    //
    // A member's file is made without a name in its directory (an unnamed
    // file, O_TMPFILE), written, given what it records besides its data
    // (extended attributes before it has a name), and only then linked
    // under its name, or, in place of an entry of that name, given a
    // temporary name just before it is renamed onto it.  So a write that
    // fails, an interrupt, even a run killed outright, never leaves part of
    // a member under any name, nor destroys what was there.  A file system
    // without unnamed files (FAT, most FUSE drivers) gets a temporary 8.3
    // name (temporary_name) from the start, which the signal handlers
    // remove.  In order:
    //
    //   create_member_file            the empty file, in its directory
    //   (the data, written on the descriptor)
    //   set_file_extended_attributes  on the descriptor
    //   install_member_file           its name
    //   set_file_times, set_file_permissions   on the descriptor
    //   (close)
    //
    // or discard_member_file instead of install_member_file.  The times are
    // set after the file has its name, because a FUSE FAT driver gives a
    // file that is renamed the time of the renaming.

    // Creates the empty file for writing in directory, with the permission
    // bits mode (at most 0777; the umask applies).  Returns its descriptor,
    // or -1.
    virtual int create_member_file(int, unsigned) { return -1; }
    // Gives the member's file (fd) the name in directory, by mode (see
    // InstallMode).  Returns 0 on success; on failure the file has no name
    // (the caller discards it).
    virtual int install_member_file(int, int, const char*, InstallMode) { return SERVICE_NOT_SUPPORTED; }
    // Gives up the member's file: a temporary name is removed, an unnamed
    // file goes with its descriptor.  Returns 0 on success.
    virtual int discard_member_file(int) { return SERVICE_NOT_SUPPORTED; }
    // The last-write (and creation) time of the member's file, through its
    // descriptor; its last access stays the time it was created.  Returns
    // 0 on success.
    virtual int set_file_times(int, const FileTime&) { return SERVICE_NOT_SUPPORTED; }
    // The permission bits (at most 0777) of an open file or directory, less
    // the umask.  Returns 0 on success.
    virtual int set_file_permissions(int, unsigned) { return SERVICE_NOT_SUPPORTED; }
    // Extended-attribute level, on an open file or directory: the
    // attributes of an OS/2 1.x attribute list (see next_ea_entry), each
    // under its own name, the value byte for byte.  Returns 0 when every one
    // was stored; callers do not look at the result.
    virtual int set_file_extended_attributes(int, const unsigned char*, uint32_t) { return SERVICE_NOT_SUPPORTED; }
    // The device and inode of an open directory.  Returns 0 on success.
    virtual int identify_directory(int, FileIdentity&) { return SERVICE_NOT_SUPPORTED; }
    // A descriptor of its own for the open directory, which stays open
    // whatever becomes of the one given (close it with close_directory):
    // a member whose file waits for its name keeps its directory so.  -1
    // when there is none.
    virtual int hold_directory(int) { return -1; }
    // A member's file made without a name may wait for its name while the
    // files of later members are made: set_member_file_aside(fd) sets the
    // file just made (create_member_file) aside, and take_member_file_back(fd)
    // makes it the member's file being written again, when no other is, for
    // install_member_file or discard_member_file.  Returns 0 on success; a
    // file with a temporary name cannot wait (the signal handlers know of
    // one temporary name only).
    virtual int set_member_file_aside(int) { return SERVICE_NOT_SUPPORTED; }
    virtual int take_member_file_back(int) { return SERVICE_NOT_SUPPORTED; }
    // Empties the member's file (fd) and puts its offset back at its start,
    // for its data to be written afresh.  Returns 0 on success.
    virtual int empty_member_file(int) { return SERVICE_NOT_SUPPORTED; }

    // ---- symbolic links ----
    //
    // Makes the symbolic link name in directory, holding target (its text,
    // NUL-terminated), by mode (see InstallMode), and gives it the
    // last-write time.  Where no entry has the name the link is made under
    // it at once, whole; in place of an entry it is made under a temporary
    // name (which the signal handlers remove) and renamed onto the entry,
    // which replaces a file or a link itself -- never what a link leads to
    // -- and never a directory.  Returns 0 on success, SERVICE_NOT_SUPPORTED
    // where the file system holds no symbolic links (FAT), another error
    // otherwise.
    virtual int make_symbolic_link(int, const char*, const char*, InstallMode, const FileTime&) {
        return SERVICE_NOT_SUPPORTED;
    }

    // Sets the last-write time, and the permission bits unless permissions
    // is -1, of the directory at path that the run made: opened without
    // following a link at its last component, and only when it is still
    // that directory (identity).  Its last access stays.  Returns 0 on
    // success.
    virtual int finish_directory(const char*, const FileIdentity&, const FileTime&, int) {
        return SERVICE_NOT_SUPPORTED;
    }

    // The error the defaults answer with (OS/2's "not supported").
    static constexpr int SERVICE_NOT_SUPPORTED = 50;
};

// The services in force; main installs the POSIX implementation, the unit
// tests their fake.  install_services(nullptr) restores the POSIX one.
Services& services();
void install_services(Services* s);
Services& posix_services();

// Makes every write to standard error (stdio's stderr) first write out what
// standard output (stdout) holds, so that a log taking both shows the lines
// in the order they were written.  Called once, by main.
void order_standard_error();

// ---- the console output of a member, held back (console.cpp) ----
//
// While members are decoded on other threads, the main thread prints about
// a member while earlier ones may still be decoding; what it prints then
// must come after what they print.  So it holds that output: while a
// ConsoleHold holds, stdio's standard output and standard error write into
// a HeldOutput instead, which keeps the bytes of both in the order they were
// written, and write_out() later writes them to the two streams in that
// order -- a log that takes both sees what the run would have shown without
// the hold.  Only the thread that holds may print meanwhile.

class HeldOutput {
public:
    [[nodiscard]] bool empty() const { return pieces_.empty(); }
    void clear() {
        text_.clear();
        pieces_.clear();
    }
    // Keeps size bytes written to standard error (to_error) or output.
    void take(bool to_error, const char* bytes, size_t size);
    // Writes what it keeps to standard output and standard error as they
    // are now, in the order written, and forgets it.
    void write_out();

private:
    struct Piece {
        size_t end;      // of its bytes in text_
        bool to_error;
    };
    std::string text_;
    std::vector<Piece> pieces_;
};

class ConsoleHold {
public:
    ConsoleHold();
    ~ConsoleHold();
    ConsoleHold(const ConsoleHold&) = delete;
    ConsoleHold& operator=(const ConsoleHold&) = delete;

    // False when the held streams could not be made: nothing can be held,
    // and the caller must not go on in a way that needs it.
    [[nodiscard]] bool usable() const { return out_ != nullptr && error_ != nullptr; }
    [[nodiscard]] bool holding() const { return into_ != nullptr; }
    // From now on standard output and standard error write into `into`.
    void hold(HeldOutput& into);
    // They write to the streams they were again.
    void release();

private:
    static ssize_t write_held(void* cookie, const char* bytes, size_t size);
    struct Stream {
        ConsoleHold* hold;
        bool to_error;
    };
    Stream out_stream_{this, false}, error_stream_{this, true};
    FILE* out_ = nullptr;
    FILE* error_ = nullptr;
    FILE* saved_out_ = nullptr;
    FILE* saved_error_ = nullptr;
    HeldOutput* into_ = nullptr;
};

// ---- signals that end the program (ending_signals.cpp) ----

// The signals whose default action ends the process and that a handler can
// catch, from the system's table: every number up to the last real-time
// signal but those whose default is to ignore, stop or continue, SIGKILL,
// and those the C library keeps for itself.  Returns how many there are.
constexpr size_t ENDING_SIGNALS_MAX = 128;
size_t ending_signals(int (&numbers)[ENDING_SIGNALS_MAX]);
// Installs handler for every ending signal, except one the program was
// started with ignored (which stays ignored); while it runs the other
// ending signals wait.
void install_ending_signal_handler(void (*handler)(int));
// Ends the program by signal_number, as its default action would have:
// async-signal-safe, for the handlers once they have cleaned up.
[[noreturn]] void end_by_signal(int signal_number);

// The handlers clean up what the main thread was doing (the member file it
// is making, the terminal it set), and can do so safely only while that
// thread stands still -- in the handler.  So threads started while this
// record lives take none of the ending signals that come from outside: it
// blocks them in the calling thread, a new thread inherits the mask, and
// the calling thread's mask comes back when the record goes.  The signals
// of a fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS) stay open,
// since a fault's signal goes to the thread that caused it and a blocked
// one would end the process without its message.
class EndingSignalsKeptFromNewThreads {
public:
    EndingSignalsKeptFromNewThreads();
    ~EndingSignalsKeptFromNewThreads();
    EndingSignalsKeptFromNewThreads(const EndingSignalsKeptFromNewThreads&) = delete;
    EndingSignalsKeptFromNewThreads& operator=(const EndingSignalsKeptFromNewThreads&) = delete;

private:
    unsigned char saved_mask_[128];   // the caller's sigset_t
};

// ---- shared libraries loaded when first needed ----
//
// A library that only some archives need (libcrypto, for AES members) is
// loaded when one of them comes, so that every other run goes without its
// start-up and its pages.  load_shared_library takes the library's soname
// and returns a handle, or null when it cannot be loaded; the library stays
// loaded for the rest of the run.  shared_library_symbol finds a function
// of it by name (null: none).
[[nodiscard]] void* load_shared_library(const char* soname);
[[nodiscard]] void* shared_library_symbol(void* library, const char* name);

// ---- the processors of the process ----
//
// How many processors the process may run on: those of its affinity mask
// (taskset, a container's CPU set), not all the machine has.  At least 1.
[[nodiscard]] unsigned available_processors();

// ---- a password from a file or a descriptor (--password-file, --password-fd) ----
//
// Reads the first line of the file at path ("-": standard input), or of
// the open descriptor fd when path is null, into buffer (size bytes): the
// line without its line end (LF, or CR LF), NUL-terminated.  A line longer
// than the buffer keeps what fits.  Returns 0, or the errno value of the
// open or read that failed.  Nothing past the line end is read, so that a
// descriptor that someone else reads on loses only that line.
[[nodiscard]] int read_secret_line(const char* path, int fd, char* buffer, size_t size);

// ---- what the signal handlers do ----
//
// A handler is handed nothing: these three find what they need in the one
// record the services keep for the handlers (the signal record, see
// signal_record.h): the temporary name of the member's file being written
// and the terminal of a password read.

// Async-signal-safe restore of the POSIX console's terminal settings, for
// the signal handlers: a signal that ends the program during a password
// read must not leave the terminal without echo.
void console_restore_on_signal();

// Async-signal-safe removal of the temporary name of a member's file, if it
// has one, for the signal handlers: an interrupt never leaves one behind.
void discard_temporary_on_signal();

// For the signal handlers of the signals that end the program, before
// anything else they do; async-signal-safe.  True while the file of a
// member is being created, when a handler cannot tell whether it exists
// yet: the signal is then held and raised again as soon as the creation
// has ended, and the handler returns at once.
[[nodiscard]] bool hold_ending_signal(int signal_number);

// ---- pure helpers shared by the implementations and their tests ----

// The directory a search spec lists.  A spec is a directory followed by a
// final "*" that stands for every entry: "*" lists ".", "dir/*" lists
// "dir/", "/*" lists "/".  When the text before the "*" does not end in "/"
// (as in "name*", which the OS/2 form "name.*" of a directory "name."
// becomes), the directory is that text with its "." restored.  Returns
// false when the search pattern does not end in "*".
bool search_directory(const char* spec, std::string& directory);

// The date order that a strftime date format writes: 2 when the year comes
// first, 1 when the day comes before the month, 0 otherwise (month-day-year,
// also for formats that show none of them).  "%D" is month/day/year and "%F"
// year-month-day.
int date_order_from_format(const char* format);

// The file-system type of the mount that holds real_path (an absolute path
// without symbolic links), from the text of /proc/self/mountinfo
// (mountinfo = true) or /proc/mounts: the mount point that is the longest
// prefix of the path, the later one of equal mounts.  Empty when none holds
// it.
std::string mount_type_for_path(const std::string& table, bool mountinfo,
                                const std::string& real_path);

// Whether a Linux file-system type name is one of the FAT drivers that keep
// 8.3 names case-blind (vfat, msdos, umsdos, fat, and their FUSE forms).
bool is_fat_type(const std::string& type);

// One entry of an OS/2 1.x extended-attribute list.  The list is a 32-bit
// total length (itself included), then entries one after another, each:
//   flags (8), name length n (8), value length v (16, little-endian),
//   the name and a terminating zero (n + 1 bytes), the value (v bytes).
struct EaEntry {
    uint8_t flags;
    const char* name;            // n bytes, not necessarily terminated
    uint8_t name_length;
    const unsigned char* value;
    uint16_t value_length;
};
constexpr uint32_t EA_LIST_HEADER_BYTES = 4;
constexpr uint32_t EA_ENTRY_FIXED_BYTES = 4;   // flags, name length, value length

// Walks a 1.x list of length bytes: offset starts at EA_LIST_HEADER_BYTES;
// each call fills entry with the entry at offset and moves offset behind it.
// Returns false when no whole entry is left inside both length and the
// list's own total length, so a list that lies about its lengths is read
// only as far as it really goes.
bool next_ea_entry(const unsigned char* list, uint32_t length, uint32_t& offset, EaEntry& entry);

// The two times set_path_info gives utimensat for the status st of a path
// whose last access the status query read as queried_access: times[0] the
// last access, times[1] the last write.  The last access is always a time
// (never UTIME_OMIT, which some FUSE file systems take as "change nothing"
// for the whole call): the queried one, to the nanosecond, unless st asks
// for another valid DOS date and time.  The last write is st's exact one
// where its DOS form is st's DOS date and time, else that date and time;
// one that is no valid DOS date and time is UTIME_OMIT.
void path_info_times(const FileStatus& st, const struct timespec& queried_access, struct timespec times[2]);

// The time a file is given for t: its exact time, or the DOS date and time
// read as a local time (UTIME_OMIT when that is no valid time).
void write_timespec(const FileTime& t, struct timespec& out);

// The name of a temporary file (create_temporary_file): "dx", the low 24
// bits of the process id in six hex digits, ".", the attempt (0 to 999) in
// three digits -- "dx00beef.000".  It is an 8.3 name, and two attempts never
// differ in case only, so that a FAT file system, which keeps short names
// in upper case, takes it as it is.  out has room for the 12 characters and
// the NUL.
constexpr unsigned TEMPORARY_ATTEMPTS = 1000;
void temporary_name(unsigned process_id, unsigned attempt, char out[TEMPORARY_NAME_LENGTH + 1]);

// Converts a time to DOS packed local date and time; times before 1980 give
// 1 January 1980 00:00:00, times after 2107 give 31 December 2107 23:59:58.
void dos_date_time(int64_t unix_time, uint16_t& date, uint16_t& time);
// And back: the time of a DOS date and time read as a local time, exactly
// as mktime reads it (-1 when it is invalid).  mktime consults the zone's
// file on every call, so the zone's offset is learnt once per local hour
// and reused within it wherever the hour lies clear of any change of the
// zone's offset; in an hour near a change every call is mktime's.
int64_t unix_time_from_dos(uint16_t date, uint16_t time);
// Forgets the offsets learnt, for a caller that changes the zone (TZ).
void forget_zone_offsets();
