// services.h -- the operating-system services dexar and tralex rely on.
//
// The program was designed for the OS/2 console; on this platform the OS/2
// services it needs are supplied by a small layer of our own.  The Services
// interface has one operation per service the system uses; posix_services.cpp
// implements it over POSIX and Linux, and the unit tests install an in-memory
// fake.  Nothing outside this folder talks to the operating system about
// files, terminals or locales, apart from opening and reading the archive and
// writing member data.
//
// The same header declares the file-system layer built on the services: the
// expansion of wildcard archive names (and, later, name mapping and the
// finishing of extracted files).
#pragma once

#include <cstddef>
#include <cstdint>

// What a file-status query reports, in the terms of the OS/2 file-status
// record: DOS packed local dates and times and the attribute word.
struct FileStatus {
    int64_t size;
    uint16_t write_date, write_time;   // last write (mtime), DOS local form
    uint16_t create_date, create_time; // creation: same as the last write here
    uint16_t access_date, access_time; // last access (atime)
    uint16_t attributes;               // 0x10 directory, 0x01 read-only
    bool is_directory;
    bool executable;                   // any execute permission bit is set
    bool owner_writable;
};

// One directory entry as the find-first/find-next services report it.
struct FoundEntry {
    char name[257];
    uint32_t size;
    uint16_t attributes;
    uint16_t write_date, write_time;
};

class Services {
public:
    virtual ~Services() = default;

    // Path information, file-status level.  Returns 0 and fills st when the
    // path exists, non-zero otherwise.
    virtual int query_path_info(const char* path, FileStatus& st) = 0;

    // Give a read-only file owner read and write permission (mode 0600 in
    // the owner bits) so that it can be replaced.  Returns 0 on success.
    virtual int make_owner_read_write(const char* path) = 0;

    // Directory search: one search at a time, one entry per call.  Return 0
    // with the entry filled, non-zero when no entry is left or on error.
    // The attribute mask is accepted for fidelity; hidden, system and
    // directory entries are always reported.
    virtual int find_first(const char* spec, uint16_t attribute_mask, FoundEntry& entry) = 0;
    virtual int find_next(FoundEntry& entry) = 0;
    virtual void find_close() = 0;

    // Name of the file system that holds path ("FAT" for any FAT variant),
    // copied into out (size bytes, NUL-terminated).  Returns 0 on success.
    virtual int attached_file_system(const char* path, char* out, size_t size) = 0;

    // Current drive number, 1 for A:.
    virtual int current_disk() = 0;

    // True when the machine runs in protected mode (always, here).
    virtual bool protected_mode() = 0;

    // National case mapping: map the 256-byte table to upper case in place
    // for the current country and code page.
    virtual void case_map_upper(unsigned char table[256]) = 0;

    // Country information: the date-format word (0 month-day-year,
    // 1 day-month-year, 2 year-month-day), or a negative value on error.
    virtual int country_date_format() = 0;
};

// The services in force; main installs the POSIX implementation, the unit
// tests their fake.  install_services(nullptr) restores the POSIX one.
Services& services();
void install_services(Services* s);
Services& posix_services();

// ---- archive-name wildcard expansion ----

// Iterates the archive names an argument expands to, one per call; returns
// nullptr when the iteration has ended.  The returned storage has room for
// the four characters of the ".zip" retry and stays valid until the next
// call.
char* next_archive_name(const char* argument);

// Directory listing read completely when it is opened.
struct DirectoryEntry {
    uint16_t number;          // always 0
    uint16_t name_length;
    uint16_t name_length2;
    char name[257];
    uint32_t size;
    uint16_t attributes;
    uint16_t write_date, write_time;
};
struct DirectoryListing;
DirectoryListing* open_directory(const char* path);
DirectoryEntry* read_directory(DirectoryListing* listing);
void close_directory(DirectoryListing* listing);
const char* find_entry(const char* spec);
int is_fat_drive(const char* path);

// State of the expansion and of the FAT cache, with its reset for repeated
// runs in one process.
void reset_wildcard_state();
