// symbolic_links.cpp -- members that were symbolic links.
//
// A member made on Unix (host 3) keeps the file's mode in the upper half of
// its external attributes; the kind 0120000 says symbolic link, and the
// member's data are the link's text, its target.  Tested or printed, such
// a member is its text.  Extracted to disk it becomes a link, when
// that is safe, in three steps:
//
//   1. It is decoded like any member, into a file of its own in its
//      directory, and its CRC is checked; the output sink keeps its text
//      (LinkText) as the bytes pass.  Only a whole member is judged; any
//      other stays the file as written, as every damaged member does.
//   2. Its text is judged (judge_link_target).
//      A target that may be made is kept in the pass's list (PendingLinks),
//      with the member's path, the directory it goes in (its device and
//      inode), how it takes its name (the overwrite decision's) and its
//      time; the file is given up.  Any other stays the file holding the
//      text, with a warning.
//   3. When the pass ends, after its last file and before its directories
//      are finished, every link kept is made, in member order: its
//      directory is walked to again as the members' files are (a directory
//      the run made is not followed where a link stands in its place) and
//      must still be the one the member found; there the link is made
//      whole under its name, or under a temporary name renamed onto the
//      entry it replaces (never a directory: make_symbolic_link in
//      platform/services.h).  Where the file system holds no links (FAT), the
//      file holding the text is made in its place, with the warning (a
//      link whose name the file system refused for its 8.3 form stays the
//      file at once, with its ".LONGNAME").
//
// Since no link exists before the pass's last file, no member of the
// archive is ever written through one of them: a later member whose path
// runs through a link's name makes a real directory there, and the link is
// then not made ("cannot create", as for a file whose name a directory
// has).
//
// Which targets are made.  A target is resolved lexically from the link's
// own directory, which lies depth components below the extraction root
// (or below the prefix of a typed name):
//   - an empty one, one with a NUL, or one longer than a link may hold,
//     is no usable target;
//   - an absolute one ("/...") leads outside;
//   - "." and empty components stay where they are; ".." at the start of
//     the target climbs one directory, at most as far as the root;
//   - a ".." after a named component is refused: the name may be a link
//     (one the archive makes, or one that is there) that leads elsewhere,
//     and a ".." from there is no longer the lexical one -- "l/../../x"
//     with l a link to "." climbs out of the root although its letters do
//     not.  So a target is a climb to an ancestor inside the root, then a
//     descent by names; and since every link the run makes is such a path,
//     following links the run made never leads out of the root either.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "charset/charset.h"
#include "extract/extract.h"
#include "platform/services.h"

namespace {

// Keeps a link in the list; false when the heap has no room for it.
bool keep_link(const ExtractionPass& extraction, PendingLinks& l, const unsigned char* target, size_t target_length,
               const FileIdentity& directory) {
    ArchiveReader& reader = *extraction.pass.reader;
    const size_t path_bytes = std::strlen(extraction.target_path.text) + 1;
    const size_t needed = path_bytes + target_length + 1;
    if (l.count == l.kept.count() && !grow_block(l.kept, l.count, 16)) return false;
    while (l.text_used + needed > l.text.count())
        if (!grow_block(l.text, l.text_used, 4096)) return false;
    char* text = l.text.get() + l.text_used;
    std::memcpy(text, extraction.target_path.text, path_bytes);
    std::memcpy(text + path_bytes, target, target_length);
    text[path_bytes + target_length] = '\0';
    l.kept[l.count++] = PendingLink{l.text_used,
                                    l.text_used + path_bytes,
                                    extraction.target_path.base_length,
                                    extraction.target_path.typed_base,
                                    directory,
                                    install_mode(extraction),
                                    reader.member.time,
                                    file_permissions(reader.member)};
    l.text_used += needed;
    return true;
}

// The file holding the link's text, where no link can be made: made as a
// member's file is, whole under its name or not at all.
bool write_text_as_file(int directory, const char* leaf, const char* target, const PendingLink& k) {
    const int fd = services().create_member_file(directory, k.file_permissions);
    if (fd < 0) return false;
    const bool whole = write_member_bytes(fd, reinterpret_cast<const unsigned char*>(target),
                                          static_cast<uint32_t>(std::strlen(target))) &&
                       services().install_member_file(fd, directory, leaf, k.mode) == 0;
    if (whole) (void)services().set_file_times(fd, k.time);
    else (void)services().discard_member_file(fd);
    ::close(fd);
    return whole;
}

int make_link(ExtractionPass& extraction, const PendingLinks& l, const PendingLink& k) {
    const char* path = l.text.get() + k.path_offset;
    const char* target = l.text.get() + k.target_offset;
    const char* slash = std::strrchr(path, '/');
    const char* leaf = slash != nullptr ? slash + 1 : path;
    NationalName shown;
    national_name(path, LOCALE_TEXT, NameUse::CONSOLE, shown);
    const int directory = reopen_member_directory(extraction, path, k.base_length, k.typed_base, k.directory);
    int result = RC_OK;
    int rc = directory < 0 ? -1 : services().make_symbolic_link(directory, leaf, target, k.mode, k.time);
    if (rc == Services::SERVICE_NOT_SUPPORTED) {
        rc = write_text_as_file(directory, leaf, target, k) ? 0 : -1;
        if (rc == 0) result = warn_link_written_as_file(shown.text, LinkVerdict::CANNOT_BE_MADE);
    }
    if (rc != 0) {
        print_cannot_create_named(shown.text);
        result = RC_DISK;
    }
    release_walked_directory(extraction, directory);
    return result;
}

}  // namespace

bool is_link_member(const MemberInfo& m) {
    return m.host == HOST_UNIX && (m.unix_mode & UNIX_MODE_KIND) == UNIX_KIND_SYMBOLIC_LINK;
}

LinkVerdict judge_link_target(const unsigned char* target, size_t length, size_t depth) {
    if (length == 0 || length > LINK_TARGET_MAX || std::memchr(target, 0, length) != nullptr)
        return LinkVerdict::NO_USABLE_TARGET;
    if (target[0] == '/') return LinkVerdict::LEADS_OUTSIDE;
    bool named = false;
    for (size_t i = 0; i < length;) {
        size_t end = i;
        while (end < length && target[end] != '/') ++end;
        const size_t n = end - i;
        if (n == 2 && target[i] == '.' && target[i + 1] == '.') {
            if (named || depth == 0) return LinkVerdict::LEADS_OUTSIDE;
            --depth;
        } else if (n > 0 && !(n == 1 && target[i] == '.')) {
            named = true;
        }
        i = end + 1;
    }
    return LinkVerdict::KEPT;
}

size_t directory_depth(const char* path, size_t base_length) {
    size_t depth = 0;
    for (const char* p = path + base_length;;) {
        const char* slash = std::strchr(p, '/');
        if (slash == nullptr) return depth;   // what follows is the link's own name
        const size_t n = static_cast<size_t>(slash - p);
        if (n == 2 && p[0] == '.' && p[1] == '.') {
            if (depth > 0) --depth;
        } else if (n > 0 && !(n == 1 && p[0] == '.')) {
            ++depth;
        }
        p = slash + 1;
    }
}

void keep_link_text(LinkText& text, const unsigned char* bytes, uint32_t count) {
    if (text.length < sizeof text.bytes) {
        const size_t room = sizeof text.bytes - static_cast<size_t>(text.length);
        std::memcpy(text.bytes + text.length, bytes, count < room ? count : room);
    }
    text.length += count;
}

LinkVerdict keep_link_member(ExtractionPass& extraction, PendingLinks& links, const LinkText& text) {
    // A text longer than a link holds is judged by its length alone.
    const size_t length = text.length < sizeof text.bytes ? static_cast<size_t>(text.length) : sizeof text.bytes;
    const LinkVerdict verdict = judge_link_target(
        text.bytes, length, directory_depth(extraction.target_path.text, extraction.target_path.base_length));
    if (verdict != LinkVerdict::KEPT) return verdict;
    // A file system that refused the link's name for its 8.3 form (FAT)
    // holds no links either: the file stays, with its ".LONGNAME".
    if (extraction.name_mapping.longname_pending) return LinkVerdict::CANNOT_BE_MADE;
    FileIdentity directory{};
    if (services().identify_directory(extraction.target_path.directory, directory) != 0 ||
        !keep_link(extraction, links, text.bytes, length, directory))
        return LinkVerdict::CANNOT_BE_MADE;
    discard_output(extraction.output);
    return LinkVerdict::KEPT;
}

int warn_link_written_as_file(const char* shown, LinkVerdict verdict) {
    switch (verdict) {
    case LinkVerdict::LEADS_OUTSIDE:
        std::fprintf(stderr, "warning:  symbolic link %s leads outside the extraction root--written as a file\n",
                     shown);
        break;
    case LinkVerdict::NO_USABLE_TARGET:
        std::fprintf(stderr, "warning:  symbolic link %s has no usable target--written as a file\n", shown);
        break;
    case LinkVerdict::CANNOT_BE_MADE:
        std::fprintf(stderr, "warning:  symbolic link %s cannot be made here--written as a file\n", shown);
        break;
    case LinkVerdict::NOT_A_LINK: case LinkVerdict::KEPT: return RC_OK;
    }
    return RC_WARN;
}

int make_pending_links(ExtractionPass& extraction, PendingLinks& links) {
    int result = RC_OK;
    for (size_t i = 0; i < links.count; ++i) result = std::max(result, make_link(extraction, links, links.kept[i]));
    links.kept.release();
    links.text.release();
    links.count = links.text_used = 0;
    return result;
}
