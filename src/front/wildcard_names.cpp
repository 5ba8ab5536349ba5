// wildcard_names.cpp -- expansion of wildcard archive names.
//
// The archive argument may hold wildcards in its last component ("*.zip",
// "zips/a*").  next_archive_name lists the directory the argument names and
// returns, one per call, the entries whose names match the last component,
// ignoring case, each with the argument's directory part in front.  An
// argument that matches nothing (or whose directory cannot be listed) is
// returned once unchanged, so that the caller reports what it cannot open.
//
// The directory part is everything up to and including the argument's last
// "/", or, when it has none, its last ":" (the drive-relative form of OS/2,
// "e:*.zip").  Without either the current directory is listed and names are
// returned without a prefix.  Names found on disk are in the locale's own
// character set: they are compared with wildmatch_in_locale, ignoring case,
// and on FAT lower-cased with lower_in_locale.
//
// A last component without wildcards names one archive, not all the names
// that differ from it in case alone: the entry spelt exactly like it when
// there is one, otherwise the first entry that matches it case-blind (the
// name as the file system spells it).
//
// Listing.  open_directory reads the whole directory through the system's
// find-first/find-next search when it is opened, into a singly linked list
// that read_directory walks; later changes to the directory are not seen.
// The search spec is the directory followed by "*" (see open_directory for
// the forms).  On a FAT volume the names found are lower-cased, because FAT
// keeps 8.3 names in upper case only.
//
// Drives.  This platform has no drive letters: a letter and ":" are ordinary
// characters of a name.  The OS/2 forms keep the meaning they can have:
// "e:/" names the directory "e:" (its "root"); the drive-relative "e:" (as
// in "e:*.zip") names no directory that could be listed, so such an argument
// is returned unchanged.  The FAT question is asked of the file system that
// holds the directory being listed, and its answer is cached by that file
// system's identity (the device of the directory) instead of a drive number.
//
// Result storage.  Each name is returned whole, with room behind it for the
// ".zip" the archive loop appends in place when it retries the last name:
// names of up to 257 characters in one buffer of 262 bytes, longer ones (a
// long directory part, a long argument) in a heap copy with the same spare
// room.  A name is never cut, since a cut name would name another file.
// The storage of a name stays valid until a later call returns another
// one: the call that ends the iteration leaves it alone, so that the loop
// can still retry the last name.

#include <cstdio>
#include <cstring>
#include <utility>
#include <new>
#include <string>

#include "charset/charset.h"
#include "front/front.h"
#include "match/match.h"
#include "platform/services.h"
#include "run/run.h"

namespace {

constexpr size_t MAX_RESULT_LENGTH = ARCHIVE_NAME_BUFFER_SIZE - ZIP_SUFFIX_ROOM - 1;   // 257

void warn_no_wildcard_buffers() {
    std::fprintf(stderr, "warning:  can't allocate wildcard buffers\n");
}

}  // namespace

// One entry of a directory listing.
struct ListedEntry {
    char* name;
    uint32_t size;
    uint16_t attributes;
    uint16_t write_date, write_time;
    ListedEntry* next;
};

struct DirectoryListing {
    int32_t count;          // entries read so far
    ListedEntry* first;
    ListedEntry* current;
    DirectoryEntry entry;   // the record read_directory hands out
};

void ArchiveNames::release_iteration() {
    if (listing != nullptr) close_directory(listing);
    listing = nullptr;
    directory_part.release();
    directory_length = 0;
}

namespace {

// Ends the iteration: the next call starts a new one.
char* end_iteration(ArchiveNames& names) {
    names.release_iteration();
    names.first_call = true;
    return nullptr;
}

// Stores prefix (prefix_length bytes) followed by name as the name to
// return, with room for the ".zip" retry behind it, in place of the name
// returned before.  Null (with the warning) when a long one finds no room
// on the heap; the name returned before is then left as it was.
char* store_result(ArchiveNames& names, const char* prefix, size_t prefix_length, const char* name) {
    const size_t name_length = std::strlen(name);
    const size_t length = prefix_length + name_length;
    HeapBlock<char> heap;
    if (length > MAX_RESULT_LENGTH && !heap.obtain(length + ZIP_SUFFIX_ROOM + 1)) {
        warn_no_wildcard_buffers();
        return nullptr;
    }
    char* out = !heap.empty() ? heap.get() : names.result;
    if (prefix_length > 0) std::memcpy(out, prefix, prefix_length);
    std::memcpy(out + prefix_length, name, name_length + 1);
    names.long_result = std::move(heap);
    return out;
}

// An entry of the listing as the name to return: the directory part, then
// the entry's name.
char* store_entry(ArchiveNames& names, const DirectoryEntry* e) {
    return store_result(names, names.directory_part.get(), names.directory_length, e->name);
}

// The argument, unchanged; the iteration ends with it.
char* argument_unchanged(ArchiveNames& names, const char* argument) {
    char* name = store_result(names, nullptr, 0, argument);
    return name != nullptr ? name : end_iteration(names);
}

// The next entry of the open listing that matches the wildcard pattern, or
// null at the end.
char* next_match(ArchiveNames& names, const char* pattern) {
    while (DirectoryEntry* e = read_directory(names.listing)) {
        if (!wildmatch_in_locale(e->name, pattern, 1)) continue;
        if (char* name = store_entry(names, e)) return name;
    }
    return nullptr;
}

// The one entry a name without wildcards stands for: the entry spelt like
// it, else the first that matches it case-blind; null when none does.
char* literal_match(ArchiveNames& names, const char* literal) {
    char* found = nullptr;
    while (DirectoryEntry* e = read_directory(names.listing)) {
        if (!wildmatch_in_locale(e->name, literal, 1)) continue;
        const bool exact = std::strcmp(e->name, literal) == 0;
        if (found == nullptr || exact) {
            if (char* name = store_entry(names, e)) found = name;
        }
        if (exact) break;
    }
    return found;
}

// Splits at the last "/", else at the last ":"; returns the length of the
// directory part including that character (0 when there is none).
size_t directory_part_length(const char* argument) {
    const char* cut = std::strrchr(argument, '/');
    if (cut == nullptr) cut = std::strrchr(argument, ':');
    return cut == nullptr ? 0 : static_cast<size_t>(cut - argument) + 1;
}

void release_entries(ListedEntry* e) {
    while (e != nullptr) {
        ListedEntry* next = e->next;
        delete[] e->name;
        delete e;
        e = next;
    }
}

}  // namespace

char* next_archive_name(ArchiveNames& names, const char* argument) {
    if (!names.first_call) {
        if (names.listing == nullptr) return end_iteration(names);
        char* name = next_match(names, argument + names.directory_length);
        return name != nullptr ? name : end_iteration(names);
    }

    names.first_call = false;
    const size_t length = directory_part_length(argument);
    if (length > 0) {
        if (!names.directory_part.obtain(length + 1)) {
            warn_no_wildcard_buffers();
            return argument_unchanged(names, argument);
        }
        std::memcpy(names.directory_part.get(), argument, length);
        names.directory_part[length] = 0;
        names.directory_length = length;
    }

    names.listing = open_directory(names.search, length > 0 ? names.directory_part.get() : ".");
    if (names.listing == nullptr) return argument_unchanged(names, argument);

    const char* pattern = argument + length;
    const bool literal = !has_wildcards(pattern);
    char* name = literal ? literal_match(names, pattern) : next_match(names, pattern);
    if (name != nullptr && !literal) return name;
    // A literal name is done with its one match: the next call ends the
    // iteration.
    close_directory(names.listing);
    names.listing = nullptr;
    return name != nullptr ? name : argument_unchanged(names, argument);
}

// ---- the directory layer ----

// Path forms, with the search spec each gives ("/" is the only separator
// here; a backslash is an ordinary character):
//
//   "."  or "dir/."        "*", "dir/*"     the final "." becomes "*"
//   "/"                    "/*"
//   "dir" or "dir/"        "dir/*"          a trailing "/" is dropped first
//   "e:/"                  "e:/*"           the directory "e:"
//   "e:"                   (none)           drive-relative: no drive here
DirectoryListing* open_directory(DirectorySearch& search, const char* path) {
    if (path == nullptr || *path == 0) return nullptr;
    DirectoryListing* listing = nullptr;
    try {
        std::string p(path);
        if (p.size() > 1 && p.back() == '/') {
            p.pop_back();
            if (p.back() == ':') p += "/.";
        } else if (p.back() == ':') {
            return nullptr;
        }

        FileStatus st;
        if (services().query_path_info(p.c_str(), st) != 0 || !st.is_directory) return nullptr;

        const bool ends_in_dots = p.size() >= 2 && p.compare(p.size() - 2, 2, "..") == 0;
        if (p.back() == '.' && (p == "." || !ends_in_dots))
            p.back() = '*';
        else if (p == "/")
            p += '*';
        else
            p += "/*";

        listing = new (std::nothrow) DirectoryListing{0, nullptr, nullptr, DirectoryEntry{}};
        if (listing == nullptr) return nullptr;
        ListedEntry** tail = &listing->first;
        for (const char* name = find_entry(search, p.c_str()); name != nullptr; name = find_entry(search, nullptr)) {
            ListedEntry* e = new (std::nothrow) ListedEntry{nullptr, 0, 0, 0, 0, nullptr};
            const size_t length = std::strlen(name);
            if (e != nullptr) e->name = new (std::nothrow) char[length + 1];
            if (e == nullptr || e->name == nullptr) {
                delete e;
                services().find_close();
                close_directory(listing);
                return nullptr;
            }
            std::memcpy(e->name, name, length + 1);
            e->size = search.found.size;
            e->attributes = search.found.attributes;
            e->write_date = search.found.write_date;
            e->write_time = search.found.write_time;
            *tail = e;
            tail = &e->next;
        }
        listing->current = listing->first;
        return listing;
    } catch (const std::bad_alloc&) {
        services().find_close();
        if (listing != nullptr) close_directory(listing);
        return nullptr;
    }
}

DirectoryEntry* read_directory(DirectoryListing* listing) {
    if (listing == nullptr || listing->current == nullptr) return nullptr;
    const ListedEntry* e = listing->current;
    DirectoryEntry& d = listing->entry;
    const size_t length = std::strlen(e->name);   // at most 256: it came from a FoundEntry
    d.name_length = static_cast<uint16_t>(length);
    std::memcpy(d.name, e->name, length + 1);
    d.size = e->size;
    d.attributes = e->attributes;
    d.write_date = e->write_date;
    d.write_time = e->write_time;
    listing->current = e->next;
    ++listing->count;
    return &d;
}

void close_directory(DirectoryListing* listing) {
    if (listing == nullptr) return;
    release_entries(listing->first);
    delete listing;
}

const char* find_entry(DirectorySearch& search, const char* spec) {
    int rc;
    if (spec != nullptr) {
        rc = services().find_first(spec, SEARCH_ALL_ENTRIES, search.found);
        search.search_on_fat = is_fat_drive(search, spec) != 0;
    } else {
        rc = services().find_next(search.found);
    }
    if (rc != 0) {
        services().find_close();
        return nullptr;
    }
    search.found.name[sizeof search.found.name - 1] = 0;
    if (search.search_on_fat) lower_in_locale(search.found.name);
    return search.found.name;
}

// The path is a search spec (its directory is asked about) or any other
// path (the file system that holds it).
int is_fat_drive(DirectorySearch& search, const char* path) {
    std::string directory;
    if (!search_directory(path, directory)) directory = path;

    FileStatus st;
    const bool identified = services().query_path_info(directory.c_str(), st) == 0;
    if (identified && search.fat_known && search.fat_volume == st.volume) return search.fat_answer;

    char file_system[64];
    const int answer =
        services().attached_file_system(directory.c_str(), file_system, sizeof file_system) == 0 &&
        std::strcmp(file_system, "FAT") == 0;
    if (identified) {
        search.fat_known = true;
        search.fat_volume = st.volume;
        search.fat_answer = answer;
    }
    return answer;
}

