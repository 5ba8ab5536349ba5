// fake_services.h -- an in-memory Services implementation for unit tests.
//
// The fake holds a small tree of directories and files, each on a drive:
//
//   drive 1 (A:)  removable, "FAT", keeps 8.3 names only
//   drive 3 (C:)  fixed, "HPFS", long names; the current disk, and the
//                 drive of the current directory "."
//
// A directory created through the services is on the drive of its parent;
// extended attributes set through them are kept per node by name.  The
// medium and label questions asked of a path go to the path's drive.
//
// Tests add drives (a failing label, another file system) and entries as
// they need.  Paths are compared as written after dropping "./" prefixes
// and trailing "/"; "." is the current directory.  A directory lists "."
// and ".." first (unless dot_entries is off), then its entries in the order
// they were added, as a file system lists them in its own order.
//
// The case mapping is the identity until a test maps characters; the
// date-format word is 0 (month-day-year) until a test sets it; the locale
// is not UTF-8 (its code page 437) until a test says otherwise.
//
// Directories opened for the walk get descriptors of their own (from 1000
// on), which stand for their paths; a name in one is its path and the name.
// A member's file is a node too: create_member_file adds one without a
// name the program could meet (its descriptor is a file in memory),
// install_member_file gives it its name in the directory, in place of a
// file there unless the mode says not, and the size written;
// discard_member_file removes it.  A symbolic link is a
// node that holds its target; a FAT drive makes none.  Permission bits are kept per node,
// less the fake's umask; a file without the owner's write bit is read-only.
// finish_directory records the paths it was given (without a final "/") in
// path_info_set, as set_path_info does.
//
// The console is scripted: it delivers the keys a test typed (type_line),
// in order, with CONSOLE_RESUMED wherever a test put a stop and continue,
// and CONSOLE_NO_KEY once they are used up; without has_console the
// program has no terminal.  The fake records whether echo is off and how
// often the console was opened and closed.
#pragma once

#include <array>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/services.h"

struct FakeDrive {
    std::string file_system = "HPFS";
    bool long_names = true;     // false: components beyond 8.3 are out of range
    bool removable = false;
    bool label_fails = false;
    std::string label;
    bool read_only = false;     // nothing can be created on it
};

struct FakeNode {
    std::string path;
    bool directory = false;
    uint32_t size = 0;
    uint16_t attributes = 0;
    uint16_t write_date = 0x2821;   // 1 January 2000
    uint16_t write_time = 0;
    uint16_t access_date = 0x2821;
    uint16_t access_time = 0;
    int drive = 3;
    std::map<std::string, std::string> eas;   // extended attributes: name -> value
    unsigned mode = 0644;                     // permission bits
    bool temporary = false;                   // made by create_temporary_file or create_new_file, not installed
    bool link = false;                        // a symbolic link (make_symbolic_link), holding link_target
    std::string link_target;
};

class FakeServices final : public Services {
public:
    FakeServices();

    // ---- building the fake (the references returned stay valid) ----
    FakeNode& add_directory(const std::string& path, int drive = 3);
    FakeNode& add_file(const std::string& path, uint32_t size = 0, int drive = 3);
    FakeNode* find(const std::string& path);
    // The files being written (temporary, or new under their own paths)
    // that are there now.
    std::vector<std::string> temporary_files() const;
    // Maps one character to upper case, or all of "a".."z".
    void map_upper(unsigned char from, unsigned char to) { upper[from] = to; }
    void map_ascii_letters();

    std::map<int, FakeDrive> drives;
    std::array<unsigned char, 256> upper{};   // what case_map_upper applies
    int date_format = 0;                      // country_date_format's answer
    NationalLocale national{false, DEFAULT_CODE_PAGE};   // national_locale's answer
    int current_drive = 3;
    bool dot_entries = true;
    unsigned umask = 022;
    bool install_fails = false;               // install_file refuses

    // The console's script: whether there is one, and the keys still to
    // come.  type_line queues the characters of text and a carriage return.
    bool has_console = true;
    std::deque<int> console_keys;
    void type_line(const std::string& text);
    bool standard_input_is_terminal = false;

    // What the tests observe.
    int case_map_calls = 0;
    int file_system_queries = 0;
    std::vector<std::string> path_info_set;   // the paths set_path_info was given, in order
    int path_queries = 0;                     // calls of query_path_info and look_up_entry
    int console_opened = 0;
    int console_closed = 0;
    bool echo_off = false;

    // ---- Services ----
    int query_path_info(const char* path, FileStatus& st) override;
    int set_path_info(const char* path, const FileStatus& st) override;
    int name_acceptance(const char* path) override;
    int find_first(const char* spec, uint16_t attribute_mask, FoundEntry& entry) override;
    int find_next(FoundEntry& entry) override;
    void find_close() override;
    int attached_file_system(const char* path, char* out, size_t size) override;
    int create_directory(const char* path) override;
    int open_directory(const char* path) override;
    int open_directory_at(int directory, const char* name, bool follow, FileIdentity* identity) override;
    int make_directory_at(int directory, const char* name) override;
    void close_directory(int directory) override;
    void look_up_entry(int directory, const char* name, EntryFacts& facts) override;
    int create_member_file(int directory, unsigned mode) override;
    int identify_directory(int directory, FileIdentity& identity) override;
    int make_symbolic_link(int directory, const char* name, const char* target, InstallMode mode,
                           const FileTime& time) override;
    int install_member_file(int fd, int directory, const char* name, InstallMode mode) override;
    int discard_member_file(int fd) override;
    int set_file_times(int fd, const FileTime& time) override;
    int set_file_permissions(int fd, unsigned mode) override;
    int set_file_extended_attributes(int fd, const unsigned char* list, uint32_t length) override;
    int finish_directory(const char* path, const FileIdentity& identity, const FileTime& time,
                         int permissions) override;
    // The path a directory descriptor of the walk stands for ("" for none).
    std::string directory_path(int directory) const;
    // A descriptor that stands for the node at path (a file too), as an
    // open file or directory does; close it with close_directory.
    int open_node(const std::string& path);
    // How many directory descriptors are open now.
    size_t open_directories() const { return directories_.size(); }
    bool medium_removable(const char* path) override;
    int set_file_system_label(const char* path, const char* label) override;
    int current_disk() override { return current_drive; }
    void case_map_upper(unsigned char table[256]) override;
    int country_date_format() override { return date_format; }
    NationalLocale national_locale() override { return national; }
    bool console_begin_no_echo() override;
    int console_read_key() override;
    void console_end_no_echo() override;
    bool input_is_terminal() override { return standard_input_is_terminal; }

private:
    static std::string normalize(const std::string& path);
    static std::string parent_of(const std::string& path);
    int drive_of(const std::string& path);

    void set_mode(FakeNode& n, unsigned mode);
    int status_of(const char* path, FileStatus& st);   // query_path_info, not counted
    std::string path_in(int directory, const char* name) const;
    FakeNode* node_of_descriptor(int fd);
    FileIdentity identity_of(const FakeNode& n) const;

    std::deque<FakeNode> nodes_;     // references stay valid as nodes are added
    std::map<int, FakeNode*> open_files_;   // descriptor -> the file made with it
    std::map<int, std::string> directories_;   // descriptor -> the directory's path
    int next_directory_ = 1000;
    unsigned unnamed_made_ = 0;
    std::vector<FakeNode> search_;   // the entries of the search in progress
    size_t search_next_ = 0;
    bool searching_ = false;
};

// Installs a Services implementation (the fake, or a test double over the
// POSIX one) for the lifetime of a test and restores the POSIX
// services afterwards, with the program-wide state that caches answers of
// the services reset on both sides.
class ScopedServices {
public:
    explicit ScopedServices(Services& s);
    ~ScopedServices();
    ScopedServices(const ScopedServices&) = delete;
    ScopedServices& operator=(const ScopedServices&) = delete;
};
