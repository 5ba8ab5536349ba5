// fake_services.cpp -- the in-memory Services of the unit tests.

#include "fake_services.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "charset/charset.h"
#include "front/front.h"

namespace {

constexpr int ERROR_FILE_NOT_FOUND = 2;
constexpr int ERROR_PATH_NOT_FOUND = 3;
constexpr int ERROR_NO_MORE_FILES = 18;
// Has the same value as ERROR_ACCESS_DENIED, so a test that compares numbers cannot tell a failed
// label from a refused access.
constexpr int ERROR_LABEL = 5;
constexpr int ERROR_ACCESS_DENIED = 5;

// What a removed node's path becomes: no path a test or the program names.
const char* const REMOVED = "\x01removed";

// Tests one path component against the 8.3 form: "readme.txt" has 6 and 3 characters and passes,
// "readme.text" fails on its 4, ".abc" has nothing before the dot, and "a.b.c" has two dots. "a."
// passes with an empty extension.
bool is_short_component(const std::string& c) {
    if (c == "." || c == "..") return true;
    const size_t dot = c.find('.');
    if (dot == std::string::npos) return !c.empty() && c.size() <= 8;
    if (c.find('.', dot + 1) != std::string::npos) return false;
    return dot >= 1 && dot <= 8 && c.size() - dot - 1 <= 3;
}

// strncpy() writes no terminator when the name has 256 characters or more, so the last byte is set
// by hand and a longer name is cut to 256.
void copy_name(char (&out)[257], const std::string& name) {
    std::strncpy(out, name.c_str(), sizeof out - 1);
    out[sizeof out - 1] = 0;
}

}  // namespace

// Starts with a case map that changes nothing and two drives. A drive number without an entry in
// drives still works for nodes: name_acceptance() then takes any name, while label and file system
// queries fail.
FakeServices::FakeServices() {
    for (size_t i = 0; i < 256; ++i) upper[i] = static_cast<unsigned char>(i);
    FakeDrive a;
    a.file_system = "FAT";
    a.long_names = false;
    a.removable = true;
    drives[1] = a;
    drives[3] = FakeDrive{};
}

void FakeServices::map_ascii_letters() {
    for (size_t c = 'a'; c <= 'z'; ++c) upper[c] = static_cast<unsigned char>(c - 32);
}

// Gives the one spelling under which nodes are stored and compared: "./a/" and "a/." both become
// "a", and "./" and the empty string become ".". It works on the text alone, so ".." and a "./" in
// the middle of a path stay as they are.
std::string FakeServices::normalize(const std::string& path) {
    std::string p = path;
    while (p.size() > 2 && p.compare(0, 2, "./") == 0) p.erase(0, 2);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p.size() > 2 && p.compare(p.size() - 2, 2, "/.") == 0) p.erase(p.size() - 2);
    if (p.empty()) p = ".";
    return p;
}

// "a/b" gives "a", "a" gives "." and "/a" gives "/". Both "." and "/" are their own parents, so a
// loop that climbs must stop at them itself.
std::string FakeServices::parent_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Checks neither for a parent nor for a node that already has this path. With two nodes of one
// path, find() returns the one added first.
FakeNode& FakeServices::add_directory(const std::string& path, int drive) {
    FakeNode n;
    n.path = normalize(path);
    n.directory = true;
    n.attributes = ATTRIBUTE_DIRECTORY;
    n.mode = 0755;
    n.drive = drive;
    nodes_.push_back(n);
    return nodes_.back();
}

FakeNode& FakeServices::add_file(const std::string& path, uint32_t size, int drive) {
    FakeNode n;
    n.path = normalize(path);
    n.size = size;
    n.drive = drive;
    nodes_.push_back(n);
    return nodes_.back();
}

FakeNode* FakeServices::find(const std::string& path) {
    const std::string p = normalize(path);
    for (FakeNode& n : nodes_)
        if (n.path == p) return &n;
    return nullptr;
}

// The nearest ancestor that has a node decides: with just "a" on drive 1, "a/b/c" is on drive 1
// too, though it does not exist yet. A path with no such ancestor falls to current_drive.
int FakeServices::drive_of(const std::string& path) {
    for (std::string p = normalize(path);; p = parent_of(p)) {
        if (const FakeNode* n = find(p)) return n->drive;
        if (p == "." || p == "/") return current_drive;
    }
}

// Counts the query, then answers. Methods in here call status_of() directly, so that their own
// lookups do not add to the number a test checks.
int FakeServices::query_path_info(const char* path, FileStatus& st) {
    ++path_queries;
    return status_of(path, st);
}

int FakeServices::status_of(const char* path, FileStatus& st) {
    st = FileStatus{};
    const std::string p = normalize(path);
    // The current directory exists without a node, which is why it is answered before find().
    if (p == ".") {
        st.is_directory = true;
        st.attributes = ATTRIBUTE_DIRECTORY;
        st.volume = static_cast<uint64_t>(current_drive);
        return 0;
    }
    const FakeNode* n = find(p);
    if (n == nullptr) return ERROR_FILE_NOT_FOUND;
    st.size = n->size;
    st.write_date = st.create_date = n->write_date;
    st.write_time = st.create_time = n->write_time;
    st.access_date = n->access_date;
    st.access_time = n->access_time;
    st.attributes = n->attributes;
    st.is_directory = n->directory;
    st.owner_writable = (n->attributes & ATTRIBUTE_READ_ONLY) == 0;
    st.volume = static_cast<uint64_t>(n->drive);
    return 0;
}

int FakeServices::set_path_info(const char* path, const FileStatus& st) {
    // Recorded before the lookup, so a call that fails is on the list as well, with the path
    // exactly as it was passed.
    path_info_set.push_back(path);
    FakeNode* n = find(path);
    if (n == nullptr) return ERROR_FILE_NOT_FOUND;
    n->write_date = st.write_date;
    n->write_time = st.write_time;
    n->access_date = st.access_date;
    n->access_time = st.access_time;
    // The directory bit is kept from the node and ignored in st: new attributes can neither turn a
    // file into a directory nor the reverse.
    n->attributes = static_cast<uint16_t>((n->attributes & ATTRIBUTE_DIRECTORY) |
                                          (st.attributes & ~ATTRIBUTE_DIRECTORY));
    return 0;
}

// Lists files made by create_member_file() and since then neither installed nor discarded. A
// discarded node keeps its temporary flag, hence the test for REMOVED.
std::vector<std::string> FakeServices::temporary_files() const {
    std::vector<std::string> found;
    for (const FakeNode& n : nodes_)
        if (n.temporary && n.path != REMOVED) found.push_back(n.path);
    return found;
}

// Keeps the mode and the read-only attribute in step, judged after the umask: 0666 under umask 022
// becomes 0644 and is writable, while 0444 sets read-only.
void FakeServices::set_mode(FakeNode& n, unsigned mode) {
    n.mode = mode & 0777 & ~umask;
    if (n.mode & 0200) n.attributes = static_cast<uint16_t>(n.attributes & ~ATTRIBUTE_READ_ONLY);
    else n.attributes = static_cast<uint16_t>(n.attributes | ATTRIBUTE_READ_ONLY);
}

// An empty result means an unknown or closed handle. It cannot be mistaken for an open one, since
// normalize() turns an empty path into ".".
std::string FakeServices::directory_path(int directory) const {
    const auto d = directories_.find(directory);
    return d == directories_.end() ? std::string() : d->second;
}

std::string FakeServices::path_in(int directory, const char* name) const {
    const std::string d = directory_path(directory);
    // A stale handle yields a path under a directory that no ordinary name matches, so a lookup
    // through it finds nothing instead of falling back to the current directory.
    if (d.empty()) return std::string("\x01no directory/") + name;
    if (d == ".") return normalize(name);
    return normalize(d == "/" ? "/" + std::string(name) : d + "/" + name);
}

// Accepts descriptors of member files and of directories. The result is null for a removed file,
// and for a directory whose path has no node, such as ".".
FakeNode* FakeServices::node_of_descriptor(int fd) {
    const auto f = open_files_.find(fd);
    if (f != open_files_.end()) return f->second->path == REMOVED ? nullptr : f->second;
    const auto d = directories_.find(fd);
    return d != directories_.end() ? find(d->second) : nullptr;
}

// Compares addresses, so n must be the element in nodes_ itself; a copy gets an empty identity.
// The number is the position plus one, which stays the same because nodes are renamed to REMOVED
// here and not erased. Zero is left for the current directory.
FileIdentity FakeServices::identity_of(const FakeNode& n) const {
    for (size_t i = 0; i < nodes_.size(); ++i)
        if (&nodes_[i] == &n) return FileIdentity{static_cast<uint64_t>(n.drive), i + 1};
    return FileIdentity{};
}

// Hands out a handle without looking whether the path exists; open_directory() does look.
int FakeServices::open_node(const std::string& path) {
    directories_[next_directory_] = normalize(path);
    return next_directory_++;
}

int FakeServices::open_directory(const char* path) {
    FileStatus st;
    if (status_of(path, st) != 0 || !st.is_directory) return -1;
    directories_[next_directory_] = normalize(path);
    return next_directory_++;
}

// The identity is written only when the opening succeeds. It is left empty if the path comes out
// as ".", which has no node.
int FakeServices::open_directory_at(int directory, const char* name, bool, FileIdentity* identity) {
    if (directory_path(directory).empty()) return -1;
    const std::string p = path_in(directory, name);
    const int fd = open_directory(p.c_str());
    if (fd >= 0 && identity != nullptr) {
        const FakeNode* n = find(p);
        *identity = n != nullptr ? identity_of(*n) : FileIdentity{};
    }
    return fd;
}

int FakeServices::make_directory_at(int directory, const char* name) {
    if (directory_path(directory).empty()) return ERROR_PATH_NOT_FOUND;
    const std::string p = path_in(directory, name);
    // Tested here because create_directory() would report an existing name as ERROR_ACCESS_DENIED,
    // which a caller could not tell from a read-only drive. A file of that name gives
    // DIRECTORY_EXISTS too.
    if (find(p) != nullptr) return DIRECTORY_EXISTS;
    return create_directory(p.c_str());
}

void FakeServices::close_directory(int directory) { directories_.erase(directory); }

// Counts as one path query, like query_path_info(). A name that exists is accepted whatever the
// drive's rules; the rules are asked only for a name not found.
void FakeServices::look_up_entry(int directory, const char* name, EntryFacts& facts) {
    ++path_queries;
    facts = EntryFacts{};
    const std::string p = path_in(directory, name);
    if (status_of(p.c_str(), facts.status) == 0) {
        facts.exists = facts.leads_somewhere = true;
        facts.acceptance = NAME_ACCEPTED;
        return;
    }
    facts.status = FileStatus{};
    facts.acceptance = name_acceptance(p.c_str());
}

int FakeServices::create_member_file(int directory, unsigned mode) {
    FileStatus parent;
    const std::string d = directory_path(directory);
    if (d.empty() || status_of(d.c_str(), parent) != 0 || !parent.is_directory) return -1;
    const auto drive = drives.find(drive_of(d));
    if (drive != drives.end() && drive->second.read_only) return -1;
    char name[32];
    // The counter keeps the placeholder names apart, so several member files can be open in one
    // directory before any gets its real name.
    std::snprintf(name, sizeof name, "\x02unnamed%u", unnamed_made_++);
    FakeNode& n = add_file(path_in(directory, name), 0, drive_of(d));
    n.temporary = true;
    set_mode(n, mode);
    // A real descriptor backed by memory: the code under test can write to it with the usual
    // calls, and install_member_file() can read the size back with fstat(). If the kernel hands
    // out a number again, the entry in open_files_ is replaced.
    const int fd = ::memfd_create("fake member file", MFD_CLOEXEC);
    if (fd < 0) return -1;
    open_files_[fd] = &n;
    return fd;
}

int FakeServices::identify_directory(int directory, FileIdentity& identity) {
    const std::string d = directory_path(directory);
    if (d == ".") {
        identity = FileIdentity{static_cast<uint64_t>(current_drive), 0};
        return 0;
    }
    const FakeNode* n = d.empty() ? nullptr : find(d);
    if (n == nullptr) return ERROR_PATH_NOT_FOUND;
    identity = identity_of(*n);
    return 0;
}

// Refuses drives whose file system is "FAT". An existing file is replaced unless the mode is
// NEW_NAME_ONLY; a directory is refused in either case. The node's size is the length of the
// target, so "../a" gives 4.
int FakeServices::make_symbolic_link(int directory, const char* name, const char* target, InstallMode mode,
                                     const FileTime& time) {
    const std::string d = directory_path(directory);
    if (d.empty()) return ERROR_PATH_NOT_FOUND;
    const auto drive = drives.find(drive_of(d));
    if (drive != drives.end() && drive->second.file_system == "FAT") return SERVICE_NOT_SUPPORTED;
    const std::string p = path_in(directory, name);
    if (FakeNode* there = find(p)) {
        if (there->directory || mode == InstallMode::NEW_NAME_ONLY) return ERROR_ACCESS_DENIED;
        there->path = REMOVED;
    }
    FakeNode& n = add_file(p, static_cast<uint32_t>(std::strlen(target)), drive_of(d));
    n.link = true;
    n.link_target = target;
    n.write_date = time.date;
    n.write_time = time.time;
    return 0;
}

// All refusals come before the first change, so on failure the old file keeps its name and the
// member file stays temporary until it is discarded.
int FakeServices::install_member_file(int fd, int directory, const char* name, InstallMode mode) {
    const auto f = open_files_.find(fd);
    if (f == open_files_.end() || f->second->path == REMOVED || install_fails) return ERROR_ACCESS_DENIED;
    FakeNode* t = f->second;
    const std::string final_path = path_in(directory, name);
    if (FakeNode* there = find(final_path)) {
        if (there->directory || mode == InstallMode::NEW_NAME_ONLY) return ERROR_ACCESS_DENIED;
        there->path = REMOVED;
    }
    t->path = final_path;
    t->temporary = false;
    struct stat sb;
    // The node was made with size 0, and what was written went to the descriptor, so the size is
    // first known here.
    if (::fstat(fd, &sb) == 0) t->size = static_cast<uint32_t>(sb.st_size);
    return 0;
}

// A second call for the same descriptor returns ERROR_FILE_NOT_FOUND. The descriptor itself is not
// closed.
int FakeServices::discard_member_file(int fd) {
    const auto f = open_files_.find(fd);
    if (f == open_files_.end() || f->second->path == REMOVED) return ERROR_FILE_NOT_FOUND;
    f->second->path = REMOVED;
    return 0;
}

int FakeServices::finish_directory(const char* path, const FileIdentity& identity, const FileTime& time,
                                   int permissions) {
    path_info_set.push_back(normalize(path));
    FakeNode* n = find(path);
    if (n == nullptr || !n->directory) return ERROR_FILE_NOT_FOUND;
    const FileIdentity found = identity_of(*n);
    // The path may by now lead to another directory than the one the caller identified; times and
    // mode are then left alone.
    if (found.device != identity.device || found.inode != identity.inode) return ERROR_ACCESS_DENIED;
    n->write_date = time.date;
    n->write_time = time.time;
    // A negative value means that the mode is to stay as it is.
    if (permissions >= 0) set_mode(*n, static_cast<unsigned>(permissions));
    return 0;
}

int FakeServices::set_file_times(int fd, const FileTime& time) {
    FakeNode* n = node_of_descriptor(fd);
    if (n == nullptr) return ERROR_FILE_NOT_FOUND;
    n->write_date = time.date;
    n->write_time = time.time;
    return 0;
}

int FakeServices::set_file_permissions(int fd, unsigned mode) {
    FakeNode* n = node_of_descriptor(fd);
    if (n == nullptr) return ERROR_FILE_NOT_FOUND;
    set_mode(*n, mode);
    return 0;
}

// Checks each component of the path, and the first bad one decides. On a drive without long names
// "longdirectory/a" is out of range because of its directory. Forbidden characters are tested
// before the length, so "a*bcdefghij" is invalid and not merely too long.
int FakeServices::name_acceptance(const char* path) {
    const std::string p = normalize(path);
    if (find(p) != nullptr) return NAME_ACCEPTED;
    const auto d = drives.find(drive_of(p));
    if (d == drives.end() || d->second.long_names) return NAME_ACCEPTED;
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find('/', start);
        if (end == std::string::npos) end = p.size();
        const std::string component = p.substr(start, end - start);
        // A leading slash gives an empty first component, which is skipped.
        if (!component.empty()) {
            if (component.find_first_of("\"*:<>?\\|") != std::string::npos) return NAME_INVALID;
            if (!is_short_component(component)) return NAME_OUT_OF_RANGE;
        }
        start = end + 1;
    }
    return NAME_ACCEPTED;
}

// Makes one level: "x/y" needs "x" to exist. The new directory takes the drive of its nearest
// existing ancestor.
int FakeServices::create_directory(const char* path) {
    const std::string p = normalize(path);
    FileStatus parent;
    if (find(p) != nullptr || p == "." || p == "/") return ERROR_ACCESS_DENIED;   // exists
    if (status_of(parent_of(p).c_str(), parent) != 0 || !parent.is_directory) return ERROR_PATH_NOT_FOUND;
    const int drive = drive_of(p);
    const auto d = drives.find(drive);
    if (d != drives.end() && d->second.read_only) return ERROR_ACCESS_DENIED;
    add_directory(p, drive);
    return 0;
}

// Adds to the attributes the node already has, and an entry with a known name replaces its value.
// Strings are built from the stated lengths, so a value may contain zero bytes.
int FakeServices::set_file_extended_attributes(int fd, const unsigned char* list, uint32_t length) {
    FakeNode* n = node_of_descriptor(fd);
    if (n == nullptr) return ERROR_FILE_NOT_FOUND;
    uint32_t offset = EA_LIST_HEADER_BYTES;
    EaEntry e;
    while (next_ea_entry(list, length, offset, e))
        n->eas[std::string(e.name, e.name_length)] =
            std::string(reinterpret_cast<const char*>(e.value), e.value_length);
    return 0;
}

bool FakeServices::medium_removable(const char* path) {
    const auto d = drives.find(drive_of(path));
    return d != drives.end() && d->second.removable;
}

int FakeServices::set_file_system_label(const char* path, const char* label) {
    const auto d = drives.find(drive_of(path));
    if (d == drives.end() || d->second.label_fails) return ERROR_LABEL;
    d->second.label = label;
    return 0;
}

// One search runs at a time, and starting another drops the first. The entries are copied at the
// start, so nodes added or renamed during the search do not change the listing. Just the directory
// is taken from spec, and the attribute argument is ignored.
int FakeServices::find_first(const char* spec, uint16_t, FoundEntry& entry) {
    find_close();
    std::string directory;
    if (!search_directory(spec, directory)) return ERROR_FILE_NOT_FOUND;
    directory = normalize(directory);
    FileStatus st;
    if (status_of(directory.c_str(), st) != 0 || !st.is_directory) return ERROR_PATH_NOT_FOUND;
    searching_ = true;
    if (dot_entries) {
        FakeNode dot;
        dot.directory = true;
        dot.attributes = ATTRIBUTE_DIRECTORY;
        dot.path = ".";
        search_.push_back(dot);
        dot.path = "..";
        search_.push_back(dot);
    }
    for (const FakeNode& n : nodes_) {
        // "/" is its own parent, so without the first test the root would be listed inside itself.
        if (n.path != directory && parent_of(n.path) == directory) {
            FakeNode listed = n;
            const size_t slash = n.path.rfind('/');
            listed.path = slash == std::string::npos ? n.path : n.path.substr(slash + 1);
            search_.push_back(listed);
        }
    }
    return find_next(entry);
}

// Returns ERROR_NO_MORE_FILES both at the end and when no search is open, leaving entry untouched.
int FakeServices::find_next(FoundEntry& entry) {
    if (!searching_ || search_next_ >= search_.size()) return ERROR_NO_MORE_FILES;
    const FakeNode& n = search_[search_next_++];
    entry = FoundEntry{};
    copy_name(entry.name, n.path);
    entry.size = n.size;
    entry.attributes = n.attributes;
    entry.write_date = n.write_date;
    entry.write_time = n.write_time;
    return 0;
}

void FakeServices::find_close() {
    searching_ = false;
    search_.clear();
    search_next_ = 0;
}

int FakeServices::attached_file_system(const char* path, char* out, size_t size) {
    ++file_system_queries;
    const auto d = drives.find(drive_of(path));
    // A size of 0 is refused here because size - 1 below would wrap around.
    if (d == drives.end() || size == 0) return ERROR_PATH_NOT_FOUND;
    std::strncpy(out, d->second.file_system.c_str(), size - 1);
    out[size - 1] = 0;
    return 0;
}

// The table is input and output: each byte in it is replaced by its entry in upper.
void FakeServices::case_map_upper(unsigned char table[256]) {
    ++case_map_calls;
    for (int i = 0; i < 256; ++i) table[i] = upper[table[i]];
}

void FakeServices::type_line(const std::string& text) {
    // The cast keeps bytes above 127 positive; a plain char may be signed and would put a negative
    // key in the queue.
    for (char c : text) console_keys.push_back(static_cast<unsigned char>(c));
    console_keys.push_back('\r');
}

bool FakeServices::console_begin_no_echo() {
    if (!has_console) return false;
    ++console_opened;
    echo_off = true;
    return true;
}

// Gives keys only between console_begin_no_echo() and console_end_no_echo(). An empty queue
// returns CONSOLE_NO_KEY at once instead of waiting, so a test cannot hang.
int FakeServices::console_read_key() {
    if (!echo_off || console_keys.empty()) return CONSOLE_NO_KEY;
    const int key = console_keys.front();
    console_keys.pop_front();
    return key;
}

void FakeServices::console_end_no_echo() {
    ++console_closed;
    echo_off = false;
}

// The case tables are dropped after the change, so that none built from the earlier services is
// used with s. The object s must outlive this one.
ScopedServices::ScopedServices(Services& s) {
    install_services(&s);
    forget_case_tables();
}

// Leaves no services installed rather than restoring earlier ones, so these objects do not nest.
ScopedServices::~ScopedServices() {
    forget_case_tables();
    install_services(nullptr);
}
