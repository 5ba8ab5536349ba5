// directory_times.cpp -- the times and permission bits of the directories
// created for directory entries, set once their contents are done.
//
// On Linux every entry made in a directory moves the directory's time, so a
// directory given its entry's time when it is created would end with the
// time of its last file.  The directories created for directory entries
// are kept instead, in the order they were made, and finished when the
// pass ends (finish_directories), last made first.  A directory is made
// after the directories above it, so that order finishes every directory
// before its parents: a parent whose recorded bits forbid searching it is
// closed only after the directories below it are done.
//
// The list is bounded: DEFERRED_DIRECTORIES_KEPT paths, taken from the heap
// at the first directory entry and given back at the end of the pass.  When
// it is full, the directories kept that do not lie above the new one are
// finished at once, deepest first, and those that do move up.  In an
// archive that holds each directory's contents together (as archivers write
// them) those are done; in another a later file may move such a directory's
// time again.  The directories above the new one are at most one per
// component of a directory path of 258 characters, far fewer than the list
// holds, so there is always room.  Without the heap's room for the list a
// directory is finished at once, as it is created.

#include <cstdio>
#include <cstring>

#include "extract/extract.h"
#include "os2/services.h"

DeferredDirectories deferred_directories;

void DeferredDirectories::reset() { *this = DeferredDirectories{}; }

namespace {

DeferredDirectories& kept_directories = deferred_directories;

void finish_directory(const char* path, const FileTime& time, int permissions) {
    // A directory whose times or bits cannot be set stays as created.
    (void)set_path_times(path, time, -1);
    if (permissions >= 0) (void)services().set_path_permissions(path, static_cast<unsigned>(permissions));
}

void finish_directory(const DeferredDirectory& d) { finish_directory(d.path, d.time, d.permissions); }

// Whether d is path or lies above it: the paths of directory entries end
// in "/", so d's path starts path's.
bool lies_above(const DeferredDirectory& d, const char* path) {
    return std::strncmp(d.path, path, std::strlen(d.path)) == 0;
}

void make_room_for(const char* path) {
    DeferredDirectories& l = kept_directories;
    for (size_t i = l.count; i-- > 0;)
        if (!lies_above(l.kept[i], path)) finish_directory(l.kept[i]);
    size_t staying = 0;
    for (size_t i = 0; i < l.count; ++i)
        if (lies_above(l.kept[i], path)) l.kept[staying++] = l.kept[i];
    l.count = staying;
}

}  // namespace

void defer_directory(const char* path, const FileTime& time, int permissions) {
    DeferredDirectories& l = kept_directories;
    if (l.kept.empty() && !l.kept.obtain(DEFERRED_DIRECTORIES_KEPT)) {
        finish_directory(path, time, permissions);
        return;
    }
    if (l.count == DEFERRED_DIRECTORIES_KEPT) make_room_for(path);
    if (l.count == DEFERRED_DIRECTORIES_KEPT) {
        finish_directory(path, time, permissions);
        return;
    }
    DeferredDirectory& d = l.kept[l.count++];
    std::snprintf(d.path, sizeof d.path, "%s", path);
    d.time = time;
    d.permissions = permissions;
}

void finish_directories() {
    DeferredDirectories& l = kept_directories;
    for (size_t i = l.count; i-- > 0;) finish_directory(l.kept[i]);
    l.count = 0;
    l.kept.release();
}
