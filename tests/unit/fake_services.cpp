// fake_services.cpp -- the in-memory Services of the unit tests.

#include "fake_services.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "match/match.h"

namespace {

constexpr int ERROR_FILE_NOT_FOUND = 2;
constexpr int ERROR_PATH_NOT_FOUND = 3;
constexpr int ERROR_NO_MORE_FILES = 18;
constexpr int ERROR_LABEL = 5;
constexpr int ERROR_ACCESS_DENIED = 5;
constexpr unsigned FAKE_PROCESS_ID = 0xbeef;

// What a removed node's path becomes: no path a test or the program names.
const char* const REMOVED = "\x01removed";

bool is_short_component(const std::string& c) {
    if (c == "." || c == "..") return true;
    const size_t dot = c.find('.');
    if (dot == std::string::npos) return !c.empty() && c.size() <= 8;
    if (c.find('.', dot + 1) != std::string::npos) return false;
    return dot >= 1 && dot <= 8 && c.size() - dot - 1 <= 3;
}

void copy_name(char (&out)[257], const std::string& name) {
    std::strncpy(out, name.c_str(), sizeof out - 1);
    out[sizeof out - 1] = 0;
}

}  // namespace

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

std::string FakeServices::normalize(const std::string& path) {
    std::string p = path;
    while (p.size() > 2 && p.compare(0, 2, "./") == 0) p.erase(0, 2);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p.size() > 2 && p.compare(p.size() - 2, 2, "/.") == 0) p.erase(p.size() - 2);
    if (p.empty()) p = ".";
    return p;
}

std::string FakeServices::parent_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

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

int FakeServices::drive_of(const std::string& path) {
    for (std::string p = normalize(path);; p = parent_of(p)) {
        if (const FakeNode* n = find(p)) return n->drive;
        if (p == "." || p == "/") return current_drive;
    }
}

int FakeServices::query_path_info(const char* path, FileStatus& st) {
    ++path_queries;
    return status_of(path, st);
}

int FakeServices::status_of(const char* path, FileStatus& st) {
    st = FileStatus{};
    const std::string p = normalize(path);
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
    path_info_set.push_back(path);
    FakeNode* n = find(path);
    if (n == nullptr) return ERROR_FILE_NOT_FOUND;
    n->write_date = st.write_date;
    n->write_time = st.write_time;
    n->access_date = st.access_date;
    n->access_time = st.access_time;
    n->attributes = static_cast<uint16_t>((n->attributes & ATTRIBUTE_DIRECTORY) |
                                          (st.attributes & ~ATTRIBUTE_DIRECTORY));
    return 0;
}

std::vector<std::string> FakeServices::temporary_files() const {
    std::vector<std::string> found;
    for (const FakeNode& n : nodes_)
        if (n.temporary && n.path != REMOVED) found.push_back(n.path);
    return found;
}

void FakeServices::set_mode(FakeNode& n, unsigned mode) {
    n.mode = mode & 0777 & ~umask;
    if (n.mode & 0200) n.attributes = static_cast<uint16_t>(n.attributes & ~ATTRIBUTE_READ_ONLY);
    else n.attributes = static_cast<uint16_t>(n.attributes | ATTRIBUTE_READ_ONLY);
}

int FakeServices::create_temporary_file(const char* final_path, unsigned mode,
                                        char (&temporary)[TEMPORARY_PATH_SIZE]) {
    const std::string p = final_path;
    const size_t slash = p.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : p.substr(0, slash + 1);
    FileStatus parent;
    if (status_of(parent_of(normalize(p)).c_str(), parent) != 0 || !parent.is_directory) return -1;
    const auto d = drives.find(drive_of(p));
    if (d != drives.end() && d->second.read_only) return -1;
    for (unsigned attempt = 0; attempt < TEMPORARY_ATTEMPTS; ++attempt) {
        char name[TEMPORARY_NAME_LENGTH + 1];
        temporary_name(FAKE_PROCESS_ID, attempt, name);
        const std::string path = directory + name;
        if (find(path) != nullptr) continue;
        FakeNode& n = add_file(path, 0, drive_of(p));
        n.temporary = true;
        set_mode(n, mode);
        const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (fd < 0) return -1;
        open_files_[fd] = &n;
        std::snprintf(temporary, sizeof temporary, "%s", path.c_str());
        return fd;
    }
    return -1;
}

int FakeServices::create_new_file(const char* final_path, unsigned mode) {
    const std::string p = final_path;
    FileStatus parent;
    if (find(p) != nullptr) return -1;
    if (status_of(parent_of(normalize(p)).c_str(), parent) != 0 || !parent.is_directory) return -1;
    const auto d = drives.find(drive_of(p));
    if (d != drives.end() && d->second.read_only) return -1;
    FakeNode& n = add_file(p, 0, drive_of(p));
    n.temporary = true;
    set_mode(n, mode);
    const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    open_files_[fd] = &n;
    return fd;
}

int FakeServices::install_file(const char* temporary, const char* final_path) {
    FakeNode* t = find(temporary);
    // A file made under its own path keeps it: there is nothing to rename.
    const bool in_place = std::string(temporary) == final_path;
    if (t == nullptr || (install_fails && !in_place)) return ERROR_ACCESS_DENIED;
    if (FakeNode* there = find(final_path)) {
        if (there->directory) return ERROR_ACCESS_DENIED;
        if (there != t) there->path = REMOVED;
    }
    t->path = normalize(final_path);
    t->temporary = false;
    return 0;
}

int FakeServices::discard_file(const char* temporary) {
    FakeNode* t = find(temporary);
    if (t == nullptr) return ERROR_FILE_NOT_FOUND;
    t->path = REMOVED;
    return 0;
}

int FakeServices::set_file_times(int fd, const FileTime& t) {
    const auto f = open_files_.find(fd);
    if (f == open_files_.end() || f->second->path == REMOVED) return ERROR_FILE_NOT_FOUND;
    f->second->write_date = t.date;
    f->second->write_time = t.time;
    return 0;
}

int FakeServices::set_file_permissions(int fd, unsigned mode) {
    const auto f = open_files_.find(fd);
    if (f == open_files_.end() || f->second->path == REMOVED) return ERROR_FILE_NOT_FOUND;
    set_mode(*f->second, mode);
    return 0;
}

int FakeServices::set_path_permissions(const char* path, unsigned mode) {
    FakeNode* n = find(path);
    if (n == nullptr) return ERROR_FILE_NOT_FOUND;
    set_mode(*n, mode);
    return 0;
}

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
        if (!component.empty()) {
            if (component.find_first_of("\"*:<>?\\|") != std::string::npos) return NAME_INVALID;
            if (!is_short_component(component)) return NAME_OUT_OF_RANGE;
        }
        start = end + 1;
    }
    return NAME_ACCEPTED;
}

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

int FakeServices::set_extended_attributes(const char* path, const unsigned char* list, uint32_t length) {
    FakeNode* n = find(path);
    if (n == nullptr) return ERROR_FILE_NOT_FOUND;
    uint32_t offset = EA_LIST_HEADER_BYTES;
    EaEntry e;
    while (next_ea_entry(list, length, offset, e))
        n->eas[std::string(e.name, e.name_length)] =
            std::string(reinterpret_cast<const char*>(e.value), e.value_length);
    return 0;
}

bool FakeServices::drive_removable(int drive) {
    const auto d = drives.find(drive);
    return d != drives.end() && d->second.removable;
}

int FakeServices::set_volume_label(int drive, const char* label) {
    const auto d = drives.find(drive);
    if (d == drives.end() || d->second.label_fails) return ERROR_LABEL;
    d->second.label = label;
    return 0;
}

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
        if (n.path != directory && parent_of(n.path) == directory) {
            FakeNode listed = n;
            const size_t slash = n.path.rfind('/');
            listed.path = slash == std::string::npos ? n.path : n.path.substr(slash + 1);
            search_.push_back(listed);
        }
    }
    return find_next(entry);
}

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
    if (d == drives.end() || size == 0) return ERROR_PATH_NOT_FOUND;
    std::strncpy(out, d->second.file_system.c_str(), size - 1);
    out[size - 1] = 0;
    return 0;
}

void FakeServices::case_map_upper(unsigned char table[256]) {
    ++case_map_calls;
    for (int i = 0; i < 256; ++i) table[i] = upper[table[i]];
}

void FakeServices::type_line(const std::string& text) {
    for (char c : text) console_keys.push_back(static_cast<unsigned char>(c));
    console_keys.push_back('\r');
}

bool FakeServices::console_begin_no_echo() {
    if (!has_console) return false;
    ++console_opened;
    echo_off = true;
    return true;
}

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

ScopedServices::ScopedServices(Services& s) {
    install_services(&s);
    case_tables.reset();
    reset_wildcard_state();
}

ScopedServices::~ScopedServices() {
    reset_wildcard_state();
    case_tables.reset();
    install_services(nullptr);
}
