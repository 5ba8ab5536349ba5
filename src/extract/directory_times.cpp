// directory_times.cpp -- the times and permission bits of the directories
// created for directory entries, set once their contents are done.
//
// On Linux every entry made in a directory moves the directory's time, so a
// directory given its entry's time when it is created would end with the
// time of its last file; and a directory whose recorded bits forbid writing
// (0555) would refuse the files that follow it.  So the directories the run
// made for directory entries are kept, all of them, and finished when the
// pass ends (finish_directories), with and without -q: deepest first, so
// that a parent whose bits forbid searching it is closed only after the
// directories below it are done, and among directories of one depth the
// last kept first.  An entry stored after the files inside its directory
// is kept like one stored before them.
//
// The list has no cap: its records and the text of their paths are taken
// from the heap and grow by doubling, a record and the bytes of its path for
// each directory (a path holds at most a directory path's bytes).  Should the
// heap refuse more, the directory is finished at once, as it is kept.
//
// A directory is finished by its path, opened without following a link at
// its last component and set only when it is still the directory the run
// made (its device and inode): a directory swapped for a link, or another
// put in its place, is left alone (finish_directory in platform/services.h).

#include <algorithm>
#include <cstring>

#include "extract/extract.h"
#include "platform/services.h"

void DeferredDirectories::reset() { *this = DeferredDirectories{}; }

namespace {

void finish_directory(const char* path, const FileIdentity& identity, const FileTime& time, int permissions) {
    // A directory whose times or bits cannot be set stays as created.
    (void)services().finish_directory(path, identity, time, permissions);
}

size_t depth_of(const char* path) {
    size_t depth = 0;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '/' && p[1] != '\0') ++depth;
    return depth;
}

}  // namespace

void defer_directory(DeferredDirectories& l, const char* path, const FileIdentity& identity, const FileTime& time,
                     int permissions) {
    const size_t length = std::strlen(path) + 1;
    if (l.count == l.kept.count() && !grow_block(l.kept, l.count, 64)) {
        finish_directory(path, identity, time, permissions);
        return;
    }
    while (l.text_used + length > l.text.count())
        if (!grow_block(l.text, l.text_used, 4096)) {
            finish_directory(path, identity, time, permissions);
            return;
        }
    std::memcpy(l.text.get() + l.text_used, path, length);
    l.kept[l.count] = DeferredDirectory{l.text_used, depth_of(path), l.count, identity, time, permissions};
    l.text_used += length;
    ++l.count;
}

void finish_directories(DeferredDirectories& l) {
    DeferredDirectory* first = l.kept.get();
    std::sort(first, first + l.count, [](const DeferredDirectory& a, const DeferredDirectory& b) {
        return a.depth != b.depth ? a.depth > b.depth : a.order > b.order;
    });
    for (size_t i = 0; i < l.count; ++i) {
        const DeferredDirectory& d = l.kept[i];
        finish_directory(l.text.get() + d.text_offset, d.identity, d.time, d.permissions);
    }
    l.count = 0;
    l.text_used = 0;
    l.kept.release();
    l.text.release();
}
