// name_mapping.cpp -- from the name stored in the archive to the path of the
// file to create: -j, -s, version suffixes, characters a name cannot hold,
// the extraction root, the directories on the way, 8.3 forms on volumes
// that reject a component, and volume labels.
//
// mapname scans the name once, left to right, and hands each finished
// component to checkdir: every directory component as soon as its "/" is
// seen (CHECKDIR_APPEND_DIR, which creates the directory if it is missing),
// then the final component (CHECKDIR_APPEND_NAME), and at last asks for the
// finished path (CHECKDIR_GETPATH), which goes to target_path; the name it
// mapped stays as it was.
//
// checkdir keeps two paths for the member.  long_path is the path as the
// member names it; disk_path is the same path as it is on disk.  They differ
// where the file system refused a component (name_is_valid): such a
// component goes to disk_path in its 8.3 form, and the stored component is
// kept in a ".LONGNAME" extended attribute -- of the new directory right
// away, of the file once it is written (finish_file.cpp).
//
// A stored name is outside input and never leaves the extraction root: ".."
// components are dropped, empty components (a leading "/", "//") too, and a
// "/" quoted with Ctrl-V is not a separator but an ordinary character that
// becomes "_".  A name the user types after "rename" is taken as typed.
// The extraction root itself may be at most a directory path long, so that
// cutting an over-long path to 260 characters always leaves some of the
// member's own name behind the root.
//
// The directories of a member's path are checked (and made) once: checkdir
// keeps the directories of the last path it checked, and the components of
// a later path that run along them are taken as they were, the 8.3 form of
// each included.  Within a run the directories found or made stay
// directories (no member replaces one).
//
// National names.  The scan works on the name as it is stored (or on the
// name of its Unicode path, which then stands for the member): the bytes
// dropped, quoted and replaced are those of the original platform.  Each
// finished component is then converted to the locale's character set
// (national_name, for the file system), so that checkdir, the 8.3 forms and
// ".LONGNAME" work on the names the file system gets.  A typed name is in
// the locale's set already.
//
// Sizes.  long_path holds at most the root and the whole converted name
// (each input character yields at most one character, each "/" one "/";
// converted from a code page, a character takes at most 3 bytes).
// disk_path holds one character more per component at most: the 8.3 form of
// a component that starts with a dot may be one longer than the component
// (".ab" is "_.ab"), and never longer than 12 characters.  The limits of
// paths (MAPPED_PATH_MAX, DIRECTORY_PATH_MAX) count characters of the
// locale's set, so that a name that fits on the original platform fits
// here too.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "extract/extract.h"
#include "charset/charset.h"
#include "platform/services.h"

void TargetPath::reset() { *this = TargetPath{}; }

const char* shown_name(ExtractionPass& extraction) {
    if (extraction.target_path.mapped)
        return national_name(extraction.target_path.text, LOCALE_TEXT, NameUse::CONSOLE, extraction.target_path.shown);
    return extraction.pass.reader->console_member_name(extraction.target_path.shown);
}

void NameMapping::release_handles() {
    for (size_t i = 0; i < held_count; ++i) services().close_directory(held[i]);
    held_count = 0;
    known_long[0] = known_disk[0] = '\0';
    if (typed_base >= 0) services().close_directory(typed_base);
    typed_base = -1;
    if (root_handle >= 0) services().close_directory(root_handle);
    root_handle = -1;
}

void NameMapping::reset() {
    release_handles();
    *this = NameMapping{};
    root_handle = typed_base = -1;
}

// ---- the directories the run made ----

uint64_t CreatedDirectories::hash_of(const char* path, size_t length) {
    // FNV-1a, 64 bits; 0 marks a free slot, so no hash is 0.
    uint64_t h = 0xcbf29ce484222325u;
    for (size_t i = 0; i < length; ++i) h = (h ^ static_cast<unsigned char>(path[i])) * 0x100000001b3u;
    return h != 0 ? h : 1;
}

bool CreatedDirectories::add(const char* path, size_t length, const FileIdentity& identity) {
    if (used_ * 2 >= slots_.count()) {
        // Twice the room (64 slots at first), the kept ones moved over.
        HeapBlock<CreatedDirectory> bigger;
        if (!bigger.obtain(slots_.empty() ? 64 : slots_.count() * 2, true)) return false;
        for (size_t i = 0; i < slots_.count(); ++i) {
            if (slots_[i].hash == 0) continue;
            size_t j = slots_[i].hash & (bigger.count() - 1);
            while (bigger[j].hash != 0) j = (j + 1) & (bigger.count() - 1);
            bigger[j] = slots_[i];
        }
        slots_ = std::move(bigger);
    }
    const uint64_t h = hash_of(path, length);
    size_t j = h & (slots_.count() - 1);
    while (slots_[j].hash != 0 && slots_[j].hash != h) j = (j + 1) & (slots_.count() - 1);
    if (slots_[j].hash == 0) ++used_;
    slots_[j] = CreatedDirectory{h, identity};
    return true;
}

const FileIdentity* CreatedDirectories::find(const char* path, size_t length) const {
    if (slots_.empty()) return nullptr;
    const uint64_t h = hash_of(path, length);
    for (size_t j = h & (slots_.count() - 1); slots_[j].hash != 0; j = (j + 1) & (slots_.count() - 1))
        if (slots_[j].hash == h) return &slots_[j].identity;
    return nullptr;
}

void CreatedDirectories::clear() {
    slots_.release();
    used_ = 0;
}

bool PathBuffer::obtain(size_t bytes) {
    length = 0;
    if (!text.obtain(bytes)) return false;
    text[0] = '\0';
    return true;
}

void PathBuffer::release() {
    text.release();
    length = 0;
}

// Appends at most what fits; the sizes above make sure that all fits.
void PathBuffer::append(const char* s, size_t n) {
    if (text.empty()) return;
    if (n > text.count() - 1 - length) n = text.count() - 1 - length;
    std::memcpy(text.get() + length, s, n);
    length += n;
    text[length] = '\0';
}

namespace {

constexpr char CTRL_V = 22;   // quotes the next character of a name

bool is_volume_label(ExtractionPass& extraction) {
    return (extraction.pass.reader->member.flags & MEMBER_VOLUME_LABEL) != 0;
}

bool is_drive_prefix(const char* s) {
    unsigned char c = static_cast<unsigned char>(s[0]);
    return ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) && s[1] == ':';
}

void release_paths(ExtractionPass& extraction) {
    NameMapping& nm = extraction.name_mapping;
    nm.long_path.release();
    nm.disk_path.release();
}

void append_text(PathBuffer& p, const char* s) { p.append(s, std::strlen(s)); }

// The characters of a path being built, in the locale's set.
size_t characters_of(const PathBuffer& p) { return locale_characters(p.text.get(), p.length); }

// The console forms of the texts the messages show: a path being built (in
// the locale's set already) and the name being mapped.
const char* console_path(const char* path, NationalName& out) {
    return national_name(path, LOCALE_TEXT, NameUse::CONSOLE, out);
}
const char* console_source(ExtractionPass& extraction, NationalName& out) {
    NameMapping& nm = extraction.name_mapping;
    return national_name(nm.source, nm.source_origin, NameUse::CONSOLE, out);
}

void append_fat_form(PathBuffer& p, const char* component) {
    char form[FAT_FORM_ROOM];
    map_to_fat(component, form);
    append_text(p, form);
}

// Where a volume label goes: the file system that holds the root, or the
// current directory.
const char* label_target(const NameMapping& nm) { return nm.root_length > 0 ? nm.root_dir.get() : "."; }

// Every message of checkdir goes to standard error, which is flushed after it.
void report_path_too_long(const char* path) {
    NationalName shown;
    std::fprintf(stderr, "checkdir error:  path too long: %s\n", console_path(path, shown));
    std::fflush(stderr);
}

// The second line of the messages about a directory that stands in the
// way; the member is given up.
CheckdirResult give_up_on_member(ExtractionPass& extraction) {
    NationalName shown;
    std::fprintf(stderr, "                 unable to process %s.\n", console_source(extraction, shown));
    std::fflush(stderr);
    release_paths(extraction);
    return CheckdirResult::FAILED;
}

// ---- checkdir's modes ----

// Names the root as given, less the one trailing "/" a root may have.
void report_cannot_create_root(const char* given) {
    size_t length = std::strlen(given);
    if (length > 1 && given[length - 1] == '/') --length;
    std::fprintf(stderr, "checkdir:  can't create extraction directory: %.*s\n", static_cast<int>(length), given);
    std::fflush(stderr);
}

// The extraction root as a path of this system.  The current drive is the
// file system of the current directory, so its forms name places here:
// "c:" and "c:." its current directory (as "."), "c:x" the directory x in
// it, "c:/" and "c:/x" the root and x beneath it.  Any other drive is not
// here: null.  A text without a drive is taken as it is.
const char* local_root(const char* text) {
    if (!is_drive_prefix(text)) return text;
    const int letter = text[0] | 0x20;   // ASCII lower case: is_drive_prefix took a letter
    if (letter - 'a' + 1 != services().current_disk()) return nullptr;
    return text[2] != '\0' ? text + 2 : ".";
}

// Opens the directory path for the walk, making each missing directory of
// it (as mkdir -p does) in its parent's descriptor when may_create is set.
// Directories that are there are followed as they are (a root given
// through a link is that link's directory); one made here is opened
// without following a link in its place.  -1 when it cannot be opened or
// made (nothing of it is missing that may not be made: 'missing' says so).
int open_root_path(const char* path, bool may_create, bool& missing) {
    missing = false;
    int at = services().open_directory(path[0] == '/' ? "/" : ".");
    char component[PATH_BYTES];
    for (const char* p = path; at >= 0 && *p != '\0';) {
        while (*p == '/') ++p;
        const char* end = std::strchr(p, '/');
        const size_t length = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
        if (length == 0) break;
        if (length >= sizeof component) {
            services().close_directory(at);
            return -1;
        }
        std::memcpy(component, p, length);
        component[length] = '\0';
        p += length;
        EntryFacts facts;
        services().look_up_entry(at, component, facts);
        int next;
        if (facts.leads_somewhere) {
            next = services().open_directory_at(at, component, true, nullptr);
        } else if (!may_create) {
            missing = true;
            next = -1;
        } else {
            const int made = services().make_directory_at(at, component);
            next = made == 0 || made == DIRECTORY_EXISTS ? services().open_directory_at(at, component, false, nullptr)
                                                          : -1;
        }
        services().close_directory(at);
        at = next;
    }
    return at;
}

CheckdirResult set_root(ExtractionPass& extraction, const char* given) {
    NameMapping& nm = extraction.name_mapping;
    nm.release_handles();
    nm.root_dir.release();
    nm.root_length = 0;
    if (given == nullptr || given[0] == '\0') return CheckdirResult::DONE;
    const char* text = local_root(given);
    if (text == nullptr) {
        report_cannot_create_root(given);
        return CheckdirResult::FAILED;
    }

    size_t length = std::strlen(text);
    HeapBlock<char> root_block;
    if (!root_block.obtain(length + 2)) return CheckdirResult::NO_MEMORY;
    char* root = root_block.get();
    std::memcpy(root, text, length + 1);
    if (length > 1 && root[length - 1] == '/') root[--length] = '\0';
    if (locale_characters(root, length) > DIRECTORY_PATH_MAX) {
        report_path_too_long(root);
        return CheckdirResult::PATH_TOO_LONG;
    }
    bool missing;
    nm.root_handle = open_root_path(root, nm.may_create_dirs != 0, missing);
    const bool is_directory = nm.root_handle >= 0;
    if (!is_directory && !missing) {
        report_cannot_create_root(given);
        return CheckdirResult::FAILED;
    }
    if (root[length - 1] != '/') std::strcpy(root + length, "/");
    // A missing root that may not be created (-f) is still the root:
    // nothing beneath it exists, so nothing is freshened -- rather than
    // files of the same names elsewhere.
    nm.root_length = std::strlen(root);
    nm.root_dir = std::move(root_block);
    return is_directory ? CheckdirResult::DONE : CheckdirResult::MAY_NOT_CREATE;
}

CheckdirResult start_paths(ExtractionPass& extraction, const char* prefix) {
    NameMapping& nm = extraction.name_mapping;
    const size_t name_room = nm.root_length + nm.source_length + 1;
    if (!nm.long_path.obtain(name_room) || !nm.disk_path.obtain(name_room + nm.source_length + 1)) {
        release_paths(extraction);
        return CheckdirResult::NO_MEMORY;
    }
    if (is_volume_label(extraction)) {
        int letter;
        if (nm.has_root_prefix && is_drive_prefix(prefix))
            letter = to_lower_national(static_cast<unsigned char>(prefix[0]));
        else if (nm.root_length > 0 && is_drive_prefix(nm.root_dir.get()))
            letter = to_lower_national(static_cast<unsigned char>(nm.root_dir.get()[0]));
        else
            letter = 'a' + services().current_disk() - 1;
        nm.label_drive = letter - 'a' + 1;
        if (extraction.options.label_volumes == 0 || letter < 'a' || letter > 'z' ||
            (extraction.options.label_volumes == 1 &&
             !services().medium_removable(label_target(extraction.name_mapping)))) {
            release_paths(extraction);
            return CheckdirResult::SKIP_LABEL;
        }
        return CheckdirResult::DONE;   // both paths start empty: they hold the label
    }
    if (nm.has_root_prefix) append_text(nm.long_path, prefix);
    else if (nm.root_length > 0) append_text(nm.long_path, nm.root_dir.get());
    append_text(nm.disk_path, nm.long_path.text.get());
    nm.base_length = nm.disk_path.length;
    nm.depth = 0;
    if (nm.typed_base >= 0) services().close_directory(nm.typed_base);
    nm.typed_base = nm.has_root_prefix ? services().open_directory(prefix) : -1;
    return CheckdirResult::DONE;
}

// The extraction root (the current directory without -d), opened at its
// first use and kept for the run; and the directory the walk of the
// member's path starts from: the prefix of a typed name, or the root.
int root_directory(ExtractionPass& extraction) {
    NameMapping& nm = extraction.name_mapping;
    if (nm.root_handle < 0) nm.root_handle = services().open_directory(nm.root_length > 0 ? nm.root_dir.get() : ".");
    return nm.root_handle;
}
int walk_base(ExtractionPass& extraction) {
    NameMapping& nm = extraction.name_mapping;
    return nm.has_root_prefix ? nm.typed_base : root_directory(extraction);
}

// The directory the member's next component lies in.
int current_directory(ExtractionPass& extraction) {
    NameMapping& nm = extraction.name_mapping;
    return nm.depth == 0 ? walk_base(extraction) : nm.held[nm.depth - 1];
}

// Lets go of the held directories from level on: the path has left them.
void release_held_from(NameMapping& nm, size_t level) {
    while (nm.held_count > level) services().close_directory(nm.held[--nm.held_count]);
}

// Whether the directory long_path names now (its last component just
// appended) is one of the known directories; its disk form is then
// appended to disk_path.
bool directory_known(ExtractionPass& extraction) {
    NameMapping& nm = extraction.name_mapping;
    if (nm.depth >= nm.held_count) return false;
    const size_t l = nm.long_path.length, d = nm.disk_path.length;
    if (std::strncmp(nm.known_long, nm.long_path.text.get(), l) != 0 || nm.known_long[l] != '/') return false;
    if (std::strncmp(nm.known_disk, nm.disk_path.text.get(), d) != 0) return false;
    const char* component = nm.known_disk + d;
    const char* end = std::strchr(component, '/');
    if (end == nullptr) return false;
    nm.disk_path.append(component, static_cast<size_t>(end - component));
    return true;
}

void remember_directories(ExtractionPass& extraction) {
    NameMapping& nm = extraction.name_mapping;
    if (nm.long_path.length >= sizeof nm.known_long || nm.disk_path.length >= sizeof nm.known_disk) {
        nm.known_long[0] = nm.known_disk[0] = '\0';
        release_held_from(extraction.name_mapping, 0);
        return;
    }
    std::memcpy(nm.known_long, nm.long_path.text.get(), nm.long_path.length + 1);
    std::memcpy(nm.known_disk, nm.disk_path.text.get(), nm.disk_path.length + 1);
}

// The directory component name (as on disk) in the directory at: opened
// when it is there, made when it is missing and may be made.  A directory
// the run made is opened without following a link that stands in its
// place since; one that was there before the run (the user's own tree, its
// links included) is followed as it is.  Returns its descriptor, or -1
// with the checkdir result in failure.
int open_or_make_directory(ExtractionPass& extraction, int at, const char* name, const EntryFacts& facts, bool mapped,
                           const char* component, CheckdirResult& failure) {
    NameMapping& nm = extraction.name_mapping;
    const char* disk = nm.disk_path.text.get();
    const size_t disk_length = nm.disk_path.length;
    failure = CheckdirResult::FAILED;
    if (facts.leads_somewhere) {
        if (!facts.status.is_directory) {
            NationalName shown;
            std::fprintf(stderr, "checkdir error:  %s exists but is not directory\n", console_path(disk, shown));
            (void)give_up_on_member(extraction);
            return -1;
        }
        const bool made_by_run = nm.created.find(disk, disk_length) != nullptr;
        const int handle = services().open_directory_at(at, name, !made_by_run, nullptr);
        if (handle < 0) {
            NationalName shown;
            std::fprintf(stderr, "checkdir error:  %s exists but is not directory\n", console_path(disk, shown));
            (void)give_up_on_member(extraction);
        }
        return handle;
    }
    if (!nm.may_create_dirs) {
        release_paths(extraction);
        failure = CheckdirResult::MAY_NOT_CREATE;
        return -1;
    }
    const bool too_long =
        characters_of(nm.long_path) > DIRECTORY_PATH_MAX || characters_of(nm.disk_path) > DIRECTORY_PATH_MAX;
    if (too_long) {
        report_path_too_long(nm.long_path.text.get());
        release_paths(extraction);
        failure = CheckdirResult::PATH_TOO_LONG;
        return -1;
    }
    // One that appeared since the look-up found nothing is no directory the
    // user had: it is not followed either.
    const int made = services().make_directory_at(at, name);
    FileIdentity identity{};
    const int handle = made == 0 || made == DIRECTORY_EXISTS ? services().open_directory_at(at, name, false, &identity) : -1;
    if (handle < 0) {
        NationalName shown;
        std::fprintf(stderr, "checkdir error:  can't create %s\n", console_path(disk, shown));
        (void)give_up_on_member(extraction);
        return -1;
    }
    if (made == 0) {
        nm.created_dir = true;
        (void)nm.created.add(disk, disk_length, identity);
        if (mapped) set_longname_ea(handle, component);
    }
    return handle;
}

CheckdirResult append_directory(ExtractionPass& extraction, const char* component) {
    NameMapping& nm = extraction.name_mapping;
    append_text(nm.long_path, component);
    if (directory_known(extraction)) {
        ++nm.depth;
        nm.long_path.append("/", 1);
        nm.disk_path.append("/", 1);
        return CheckdirResult::DONE;
    }
    release_held_from(extraction.name_mapping, nm.depth);
    const int at = current_directory(extraction);
    EntryFacts facts;
    services().look_up_entry(at, component, facts);
    const bool mapped = facts.acceptance != NAME_ACCEPTED;
    const size_t name_start = nm.disk_path.length;
    if (mapped) {
        append_fat_form(nm.disk_path, component);
        services().look_up_entry(at, nm.disk_path.text.get() + name_start, facts);
    } else {
        append_text(nm.disk_path, component);
    }
    char name[FAT_FORM_ROOM > PATH_BYTES ? FAT_FORM_ROOM : PATH_BYTES];
    std::snprintf(name, sizeof name, "%s", nm.disk_path.text.get() + name_start);
    if (nm.held_count >= DIRECTORY_COMPONENTS_MAX) {
        report_path_too_long(nm.long_path.text.get());
        release_paths(extraction);
        return CheckdirResult::PATH_TOO_LONG;
    }
    CheckdirResult failure;
    const int handle = open_or_make_directory(extraction, at, name, facts, mapped, component, failure);
    if (handle < 0) return failure;
    nm.held[nm.held_count++] = handle;
    ++nm.depth;
    // The disk path counts too: it is what is created and what target_path
    // receives for a directory entry.
    if (characters_of(nm.long_path) > DIRECTORY_PATH_MAX || characters_of(nm.disk_path) > DIRECTORY_PATH_MAX) {
        report_path_too_long(nm.long_path.text.get());
        release_paths(extraction);
        return CheckdirResult::PATH_TOO_LONG;
    }
    nm.long_path.append("/", 1);
    nm.disk_path.append("/", 1);
    remember_directories(extraction);
    return CheckdirResult::DONE;
}

// Cuts a path to MAPPED_PATH_MAX characters; true when it was longer.
bool cut_path(PathBuffer& p) {
    if (characters_of(p) <= MAPPED_PATH_MAX) return false;
    p.length = locale_prefix(p.text.get(), p.length, MAPPED_PATH_MAX);
    p.text[p.length] = '\0';
    return true;
}

// The final component of a path being built.
const char* last_component(const PathBuffer& p) {
    const char* slash = std::strrchr(p.text.get(), '/');
    return slash != nullptr ? slash + 1 : p.text.get();
}

CheckdirResult append_name(ExtractionPass& extraction, const char* component) {
    NameMapping& nm = extraction.name_mapping;
    CheckdirResult result = CheckdirResult::DONE;
    append_text(nm.long_path, component);
    const bool long_cut = cut_path(nm.long_path);

    nm.longname_value.release();
    nm.longname_pending = false;
    // The one look-up of the member's name: the name check, and what the
    // overwrite decision goes by.
    TargetPath& t = extraction.target_path;
    t.directory = is_volume_label(extraction) ? -1 : current_directory(extraction);
    t.facts = EntryFacts{};
    t.facts.acceptance = NAME_ACCEPTED;
    if (!is_volume_label(extraction)) services().look_up_entry(t.directory, last_component(nm.long_path), t.facts);
    if (t.facts.acceptance != NAME_ACCEPTED) {
        const size_t n = std::strlen(component);
        if (nm.longname_value.obtain(n + 1)) {
            std::memcpy(nm.longname_value.get(), component, n + 1);
            nm.longname_pending = true;
        } else {
            std::fprintf(stderr, "checkdir warning:  can't save longname EA: out of memory\n");
            result = CheckdirResult::WARNING;
        }
        append_fat_form(nm.disk_path, component);
    } else {
        append_text(nm.disk_path, component);
    }
    const bool disk_cut = cut_path(nm.disk_path);
    std::snprintf(t.leaf, sizeof t.leaf, "%s", last_component(nm.disk_path));
    // The name on disk is another than the one looked up: look it up.
    if (!is_volume_label(extraction) && std::strcmp(t.leaf, last_component(nm.long_path)) != 0)
        services().look_up_entry(t.directory, t.leaf, t.facts);
    if (long_cut || disk_cut) {
        NationalName source, cut;
        std::fprintf(stderr,
                     "checkdir warning:  path too long; truncating\n"
                     "                   %s\n"
                     "                -> %s\n",
                     console_source(extraction, source),
                     console_path(long_cut ? nm.long_path.text.get() : nm.disk_path.text.get(), cut));
        result = CheckdirResult::WARNING;
    }
    std::fflush(stderr);
    return result;
}

CheckdirResult copy_path_out(ExtractionPass& extraction) {
    NameMapping& nm = extraction.name_mapping;
    const char* path = !nm.disk_path.text.empty() ? nm.disk_path.text.get() : "";
    // A copy of what fits, as snprintf would make it, without its cost for
    // every member.
    const size_t length = std::min(std::strlen(path), sizeof extraction.target_path.text - 1);
    std::memcpy(extraction.target_path.text, path, length);
    extraction.target_path.text[length] = '\0';
    extraction.target_path.mapped = true;
    extraction.target_path.base_length = std::min(nm.base_length, length);
    extraction.target_path.typed_base = nm.has_root_prefix;
    release_paths(extraction);
    return CheckdirResult::DONE;
}

// ---- mapname's steps ----

// The prefix of a typed name ("/", or a drive letter and ":" with a "/"
// after it if there is one) goes to prefix; returns where the scan starts.
// Backslashes of the name become "/" in place.
const char* take_typed_prefix(ExtractionPass& extraction, char* name, char prefix[4]) {
    NameMapping& nm = extraction.name_mapping;
    for (char* p = name; *p != '\0'; ++p)
        if (*p == '\\') *p = '/';
    if (name[0] == '/') {
        std::strcpy(prefix, "/");
    } else if (is_drive_prefix(name)) {
        prefix[0] = name[0];
        prefix[1] = ':';
        prefix[2] = name[2] == '/' ? '/' : '\0';
        prefix[3] = '\0';
    } else {
        return name;
    }
    nm.has_root_prefix = true;
    return name + std::strlen(prefix);
}

// Whether a byte may stay in a name: letters, digits, punctuation, the blank
// and the bytes 128 to 254.  Control characters, 127 and 255 may not.
bool may_stay(unsigned char c) { return (c >= 32 && c < 127) || (c >= 128 && c < 255); }

// The version suffix rule: a final ";" followed by digits only (or
// nothing) is cut off.
void drop_version_suffix(char* component, long semicolon) {
    if (semicolon < 0) return;
    for (const char* p = component + semicolon + 1; *p != '\0'; ++p)
        if (*p < '0' || *p > '9') return;
    component[semicolon] = '\0';
}

// A directory entry.  The directory is the run's own when the run made it,
// for this entry or for a member inside it that came first: it then gets
// the entry's extended attributes at once and its time and permission bits
// when its contents are done, whatever the verbosity.  A directory that was
// there before the run is left as it is.
MapnameResult finish_directory_entry(ExtractionPass& extraction, const FileTime& time) {
    NameMapping& nm = extraction.name_mapping;
    ArchiveReader& reader = *extraction.pass.reader;
    const int handle = nm.depth > 0 ? nm.held[nm.depth - 1] : -1;
    const size_t disk_length = nm.disk_path.text.empty() ? 0 : nm.disk_path.length;
    const FileIdentity* made = disk_length > 1 && handle >= 0
                                   ? nm.created.find(nm.disk_path.text.get(), disk_length - 1)
                                   : nullptr;
    (void)copy_path_out(extraction);
    const bool announced = nm.created_dir && !extraction.options.quiet;
    if (announced) {
        const char* shown = shown_name(extraction);
        std::printf("   creating: %-*s\n", console_width(shown, 22), shown);
    }
    if (made == nullptr) return MapnameResult::NOTHING_TO_DO;
    if (!reader.extra_field.empty())
        apply_extra_ea(extraction.options, handle, reader.extra_field.get(), reader.extra_field_length(),
                       reader.archive_name, !extraction.options.quiet);
    defer_directory(extraction.deferred_directories, extraction.target_path.text, *made, time,
                    recorded_permissions(reader.member, true));
    return announced ? MapnameResult::CREATED_DIR : MapnameResult::NOTHING_TO_DO;
}

MapnameResult set_label(ExtractionPass& extraction) {
    NameMapping& nm = extraction.name_mapping;
    char* label = extraction.target_path.text;
    label[locale_prefix(label, std::strlen(label), VOLUME_LABEL_MAX)] = '\0';
    if (!extraction.options.quiet) {
        const char* shown = shown_name(extraction);
        std::printf("labelling %c: %-*s\n", static_cast<char>('a' + nm.label_drive - 1), console_width(shown, 22),
                    shown);
        std::fflush(stdout);
    }
    if (services().set_file_system_label(label_target(extraction.name_mapping), label) == 0)
        return MapnameResult::NOTHING_TO_DO;
    std::fprintf(stderr, "mapname:  error setting volume label\n");
    return MapnameResult::FAILED;
}

// mapname passes checkdir's answers on as its own: the two share their
// numbers, so the one is the other.
MapnameResult as_mapname_result(CheckdirResult r) { return static_cast<MapnameResult>(static_cast<int>(r)); }

}  // namespace

CheckdirResult checkdir(ExtractionPass& extraction, const char* text, int mode) {
    NameMapping& nm = extraction.name_mapping;
    switch (mode) {
    case CHECKDIR_ROOT: return set_root(extraction, text);
    case CHECKDIR_INIT: return start_paths(extraction, text != nullptr ? text : "");
    case CHECKDIR_APPEND_DIR: return append_directory(extraction, text);
    case CHECKDIR_APPEND_NAME: return append_name(extraction, text);
    case CHECKDIR_GETPATH: return copy_path_out(extraction);
    case CHECKDIR_END:
        nm.release_handles();
        nm.root_dir.release();
        nm.root_length = 0;
        return CheckdirResult::DONE;
    default: return CheckdirResult::UNKNOWN_MODE;
    }
}

int root_failure_status(CheckdirResult r) {
    switch (r) {
    case CheckdirResult::DONE: case CheckdirResult::WARNING: case CheckdirResult::MAY_NOT_CREATE: return RC_OK;
    default: return static_cast<int>(r);
    }
}

MapnameResult mapname(ExtractionPass& extraction, char* name, int typed_name) {
    NameMapping& nm = extraction.name_mapping;
    ArchiveReader& reader = *extraction.pass.reader;
    nm.may_create_dirs = extraction.options.freshen && !typed_name ? 0 : 1;
    nm.created_dir = false;
    nm.has_root_prefix = false;
    const char* source = typed_name ? name : reader.standing_name();
    nm.source = source;
    nm.source_origin = typed_name ? LOCALE_TEXT : reader.standing_origin();
    const size_t source_length = std::strlen(source);
    const bool in_code_page = name_charset(nm.source_origin) == NameCharset::CODE_PAGE;
    nm.source_length = source_length * (in_code_page ? CODE_PAGE_UTF8_BYTES_MAX : 1);
    extraction.target_path.mapped = false;
    const bool label = is_volume_label(extraction);

    char prefix[4] = "";
    const char* scan = typed_name ? take_typed_prefix(extraction, name, prefix) : source;
    const CheckdirResult started = checkdir(extraction, prefix, CHECKDIR_INIT);
    if (started != CheckdirResult::DONE) return as_mapname_result(started);
    // -j drops the directories of stored names; a volume label never has
    // any (it names no place on disk).
    if (!typed_name && (extraction.options.junk_paths || label)) {
        const char* slash = std::strrchr(scan, '/');
        if (slash != nullptr) scan = slash + 1;
    }

    // A component as the name has it, and converted for the file system.
    char component[PATH_BYTES];
    NationalName converted;
    auto convert = [&converted, &nm](const char* text) {
        return national_name(text, nm.source_origin, NameUse::FILE_SYSTEM, converted);
    };
    size_t n = 0;
    long semicolon = -1;
    bool quoted = false;
    for (const char* p = scan; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (quoted) {
            quoted = false;
            // A stored name cannot sneak a separator into a component.
            if (c == '/' && !typed_name) c = '_';
            component[n++] = static_cast<char>(c);
            continue;
        }
        if (c == CTRL_V) {
            quoted = true;
        } else if (c == '/') {
            component[n] = '\0';
            const bool dropped = !typed_name && (n == 0 || std::strcmp(component, "..") == 0);
            if (!dropped) {
                const CheckdirResult appended = checkdir(extraction, convert(component), CHECKDIR_APPEND_DIR);
                if (appended != CheckdirResult::DONE && appended != CheckdirResult::WARNING)
                    return as_mapname_result(appended);
            }
            n = 0;
            semicolon = -1;
        } else if (c == ':') {
            component[n++] = '_';
        } else if (c == ' ' && extraction.options.blanks_to_underscores) {
            component[n++] = '_';
        } else if (c == ';') {
            semicolon = static_cast<long>(n);
            component[n++] = ';';
        } else if (may_stay(c)) {
            component[n++] = static_cast<char>(c);
        }
    }
    component[n] = '\0';
    if (!extraction.options.keep_versions) drop_version_suffix(component, semicolon);

    // A name that ends in "/" is a directory entry, also when a Ctrl-V
    // quotes that "/": what follows the last separator is then no name of
    // a file to make.
    if (source_length > 0 && source[source_length - 1] == '/')
        return finish_directory_entry(extraction, reader.member.time);
    if (component[0] == '\0') {
        release_paths(extraction);
        NationalName shown;
        std::fprintf(stderr, "mapname:  conversion of %s failed\n", console_source(extraction, shown));
        return MapnameResult::FAILED;
    }
    const CheckdirResult result = checkdir(extraction, convert(component), CHECKDIR_APPEND_NAME);
    (void)checkdir(extraction, nullptr, CHECKDIR_GETPATH);
    if (label) return set_label(extraction);
    return as_mapname_result(result);
}

int reopen_member_directory(ExtractionPass& extraction, const char* path, size_t base_length, bool typed_base,
                            const FileIdentity& identity) {
    NameMapping& nm = extraction.name_mapping;
    const char* last_slash = std::strrchr(path + base_length, '/');
    int at;
    if (typed_base) {
        char prefix[8];
        if (base_length >= sizeof prefix) return -1;
        std::memcpy(prefix, path, base_length);
        prefix[base_length] = '\0';
        at = services().open_directory(prefix);
    } else {
        at = root_directory(extraction);
    }
    // Component by component, as the member's path was walked: a directory
    // the run made is opened without following a link in its place.
    char component[PATH_BYTES];
    for (const char* p = path + base_length; at >= 0 && last_slash != nullptr && p < last_slash;) {
        const char* end = std::strchr(p, '/');
        const size_t length = static_cast<size_t>(end - p);
        if (length > 0) {
            std::memcpy(component, p, length);
            component[length] = '\0';
            const bool made_by_run = nm.created.find(path, static_cast<size_t>(end - path)) != nullptr;
            const int next = services().open_directory_at(at, component, !made_by_run, nullptr);
            release_walked_directory(extraction, at);
            at = next;
        }
        p = end + 1;
    }
    FileIdentity found{};
    if (at >= 0 && (services().identify_directory(at, found) != 0 || found.device != identity.device ||
                    found.inode != identity.inode)) {
        release_walked_directory(extraction, at);
        return -1;
    }
    return at;
}

void release_walked_directory(ExtractionPass& extraction, int directory) {
    NameMapping& nm = extraction.name_mapping;
    if (directory >= 0 && directory != nm.root_handle) services().close_directory(directory);
}

int name_is_valid(const char* path) { return services().name_acceptance(path) == NAME_ACCEPTED ? 1 : 0; }

char* map_to_fat(const char* component, char* end) {
    if (std::strcmp(component, ".") == 0) {
        *end = '\0';
        return end;
    }
    if (std::strcmp(component, "..") == 0) {
        std::strcpy(end, "..");
        return end + 2;
    }
    // The component with "[" and "]" as "_", split at its last dot: a dot
    // at the start is "_" (and, if it is the last dot, the separator right
    // after it), every other dot but the last is "_".
    // Lengths count characters of the locale's set, the cuts never split
    // one.
    char base[PATH_BYTES + 1], ext[PATH_BYTES + 1];
    size_t base_length = 0, ext_length = 0;
    const char* last_dot = std::strrchr(component, '.');
    bool separated = false;
    for (const char* p = component; *p != '\0' && base_length < PATH_BYTES; ++p) {
        char c = *p;
        if (c == '[' || c == ']') c = '_';
        if (c == '.') {
            if (p == component) {
                base[base_length++] = '_';
                if (p != last_dot) continue;
            }
            if (p == last_dot) {
                separated = true;
                continue;
            }
            c = '_';
        }
        if (separated) {
            if (ext_length < PATH_BYTES) ext[ext_length++] = c;
        } else {
            base[base_length++] = c;
        }
    }
    base[base_length] = '\0';
    ext[ext_length] = '\0';
    if (!separated) {
        // A long name without a dot keeps its last "_" as the separator
        // when that keeps more of it than a plain cut to 8 would.
        const char* underscore = std::strrchr(base, '_');
        if (underscore != nullptr) {
            const size_t before_bytes = static_cast<size_t>(underscore - base);
            const size_t before = locale_characters(base, before_bytes);
            const size_t after = locale_characters(underscore + 1, base_length - before_bytes - 1);
            if ((before < 8 ? before : 8) + (after < 3 ? after : 3) > 8) {
                std::strcpy(ext, underscore + 1);
                base[before_bytes] = '\0';
                separated = true;
            }
        }
    }
    const size_t base_kept = locale_prefix(base, std::strlen(base), 8);
    const size_t ext_kept = separated ? locale_prefix(ext, std::strlen(ext), 3) : 0;
    const int written = separated ? std::snprintf(end, FAT_FORM_ROOM, "%.*s.%.*s", static_cast<int>(base_kept), base,
                                                  static_cast<int>(ext_kept), ext)
                                  : std::snprintf(end, FAT_FORM_ROOM, "%.*s", static_cast<int>(base_kept), base);
    return end + written;
}

void set_longname_ea(int fd, const char* text) {
    // One entry: flags 0, name ".LONGNAME", value of text type (0xFFFD),
    // its length and the text without a terminating zero.
    static const char NAME[] = ".LONGNAME";
    constexpr size_t NAME_LENGTH = sizeof NAME - 1;
    constexpr uint16_t EA_TYPE_TEXT = 0xFFFD;
    // A component of a name: at most a whole path's bytes.
    size_t text_length = std::strlen(text);
    if (text_length > PATH_BYTES - 1) text_length = PATH_BYTES - 1;
    const size_t value_length = text_length + 4;
    const size_t total = EA_LIST_HEADER_BYTES + EA_ENTRY_FIXED_BYTES + NAME_LENGTH + 1 + value_length;
    unsigned char list[EA_LIST_HEADER_BYTES + EA_ENTRY_FIXED_BYTES + NAME_LENGTH + 1 + 4 + PATH_BYTES - 1];
    unsigned char* p = list;
    auto put16 = [&p](size_t v) {
        *p++ = static_cast<unsigned char>(v & 0xFF);
        *p++ = static_cast<unsigned char>((v >> 8) & 0xFF);
    };
    put16(total);
    put16(total >> 16);
    *p++ = 0;
    *p++ = static_cast<unsigned char>(NAME_LENGTH);
    put16(value_length);
    std::memcpy(p, NAME, NAME_LENGTH + 1);
    p += NAME_LENGTH + 1;
    put16(EA_TYPE_TEXT);
    put16(text_length);
    std::memcpy(p, text, text_length);
    services().set_file_extended_attributes(fd, list, static_cast<uint32_t>(total));
}
