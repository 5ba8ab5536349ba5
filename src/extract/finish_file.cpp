// finish_file.cpp -- what an extracted file gets besides its data, and the
// age of a file already there.
//
// After a member's data are written, finish_output gives its file (made
// under a temporary name, see output_sink.cpp) the member's path, in place
// of a file of that name (a file made without a name, where nothing had
// the path, is linked under it), and then, in this order, the OS/2 extended
// attributes of the member's extra field, the ".LONGNAME" attribute when
// the name had to be shortened (so that it replaces one of the same name
// from the extra field), and the member's date and time as creation and
// last-write time together with its attributes; then it closes the file.
// The times follow the renaming, on the open descriptor, because a FUSE FAT
// driver stamps a file it renames with the time of the renaming.  Failures
// after the renaming are not reported: the file stays as written.
//
// Attributes.  The file is created with its permission bits
// (file_permissions): those a Unix host recorded, else 0666 without the
// write bits for a read-only attribute, less the umask either way.  Only
// when extended attributes are to be set, which a file without the owner's
// write bit does not take, is it created writable for the owner and given
// its bits after them.
//
// Dates and times are the MS-DOS packed forms of the ZIP headers:
//   date = (year - 1980) * 512 + month * 32 + day
//   time = hour * 2048 + minute * 32 + seconds / 2
// and a stamp is date * 65536 + time, so that stamps compare by date first.
//
// The extended attributes travel in an OS/2 2.x list (see ea_unpack.cpp for
// the block that carries it): a 32-bit total length, then entries of
//   next-entry offset (32, from the start of this entry; 0 for the last),
//   flags (8), name length n (8), value length v (16),
//   name and its terminating zero, value, padding up to the next entry.
// The services take the 1.x form, the same entries without the offsets and
// without padding, so the list is converted in place: the 1.x entries are
// never longer than their 2.x originals and never start after them.

#include <cstdio>
#include <cstring>

#include "extract/extract.h"
#include "platform/services.h"

namespace {

// Extended-attribute block of an extra field (format.h): ID (2), data
// size (2), the attribute list's uncompressed size (4), then the payload
// that unpack_ea_block reads (method, CRC, list).  The block's data must
// hold at least the list size.
constexpr uint32_t EA_BLOCK_SIZE_BYTES = EA_BLOCK_METHOD - EXTRA_BLOCK_HEADER_BYTES;
// Largest list accepted: what an OS/2 file can carry.
constexpr uint32_t EA_LIST_MAX = 65535;

constexpr uint32_t EA2_NEXT_OFFSET_BYTES = 4;

// A copy of path without one trailing "/".
void copy_without_slash(const char* path, char (&copy)[PATH_BYTES]) {
    std::snprintf(copy, sizeof copy, "%s", path);
    const size_t length = std::strlen(copy);
    if (length > 0 && copy[length - 1] == '/') copy[length - 1] = '\0';
}

void put_le32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

}  // namespace

uint32_t convert_ea_list(unsigned char* list, uint32_t size) {
    if (size < EA_LIST_HEADER_BYTES) return 0;
    // The entries are found by their next-entry offsets alone; the list's
    // own total length is not consulted (a writer that leaves it 0 or short
    // would otherwise lose attributes), only the unpacked block bounds the
    // walk.  Each 2.x entry must lie inside the block, and the next one must
    // start behind it: the walk only goes forward and never reads what it
    // wrote.
    const uint32_t end = size;
    uint32_t in = EA_LIST_HEADER_BYTES, out = EA_LIST_HEADER_BYTES;
    while (in < end && end - in >= EA2_NEXT_OFFSET_BYTES + EA_ENTRY_FIXED_BYTES) {
        const unsigned char* entry = list + in;
        const uint32_t next = get_le32(entry);
        const uint32_t entry_size = EA_ENTRY_FIXED_BYTES + entry[5] + 1u + get_le16(entry + 6);
        if (entry_size > end - in - EA2_NEXT_OFFSET_BYTES) break;
        std::memmove(list + out, entry + EA2_NEXT_OFFSET_BYTES, entry_size);
        out += entry_size;
        if (next == 0 || next < EA2_NEXT_OFFSET_BYTES + entry_size || next > end - in) break;
        in += next;
    }
    put_le32(list, out);
    return out;
}

int has_ea_block(const unsigned char* field, uint16_t length) {
    const bool has_id = field != nullptr && length >= EXTRA_BLOCK_ID + sizeof(uint16_t);
    return has_id && get_le16(field + EXTRA_BLOCK_ID) == EXTRA_ID_OS2_EA ? 1 : 0;
}

void apply_extra_ea(const Options& options, int fd, const unsigned char* field, uint16_t length,
                    const char* archive_name, bool report) {
    if (!has_ea_block(field, length) || length < EA_BLOCK_METHOD) return;
    // A block whose size runs past the extra field is read as far as it
    // goes; the CRC or the decoder then tells that it is damaged.
    uint32_t data_size = get_le16(field + EXTRA_BLOCK_DATA_SIZE);
    if (data_size > static_cast<uint32_t>(length - EXTRA_BLOCK_HEADER_BYTES))
        data_size = length - EXTRA_BLOCK_HEADER_BYTES;
    if (data_size < EA_BLOCK_SIZE_BYTES) return;

    const uint32_t size = get_le32(field + EA_BLOCK_LIST_SIZE);
    if (size > EA_LIST_MAX) return;   // as when the heap has no room for it
    // Cleared, so that a list shorter than its declared size leaves nothing
    // undefined behind it for the conversion to read.
    HeapBlock<unsigned char> block;
    if (!block.obtain(size > 0 ? size : 1, true)) return;
    unsigned char* list = block.get();
    const unsigned char* payload = field + EA_BLOCK_METHOD;
    if (unpack_ea_block(options, list, size, payload, data_size - EA_BLOCK_SIZE_BYTES, archive_name) == 0) {
        const uint32_t total = convert_ea_list(list, size);
        services().set_file_extended_attributes(fd, list, total);
        if (report && !options.test_only && options.quiet < 2)
            std::printf(" (%ld bytes EA's)", static_cast<long>(total));
    }
}

int set_path_times(const char* path, const FileTime& time, int attributes) {
    char target[PATH_BYTES];
    copy_without_slash(path, target);
    FileStatus st;
    int rc = services().query_path_info(target, st);
    if (rc != 0) return rc;
    st.create_date = st.write_date = time.date;
    st.create_time = st.write_time = time.time;
    st.write_exact = time.exact;
    st.write_seconds = time.seconds;
    st.write_nanoseconds = time.nanoseconds;
    if (attributes != -1) st.attributes = static_cast<uint16_t>(attributes);
    return services().set_path_info(target, st);
}

// In place of what the overwrite decision found there, or where it found
// nothing -- and then, under -o (or an earlier "A"), in place of an entry
// that another process has made since, since the decision to replace was
// taken already.
InstallMode install_mode(const ExtractionPass& extraction) {
    if (!extraction.target_path.nothing_there) return InstallMode::REPLACE;
    const RunAnswers& a = *extraction.pass.answers;
    return a.replace_all || a.answer_yes ? InstallMode::NEW_OR_REPLACE : InstallMode::NEW_NAME_ONLY;
}

bool finish_output(ExtractionPass& extraction) {
    ArchiveReader& reader = *extraction.pass.reader;
    OutputState& o = extraction.output;
    // What the file records besides its data goes on through its
    // descriptor before it has its name, so that nothing set here can reach
    // another file that comes to stand at that name.
    if (!reader.extra_field.empty())
        apply_extra_ea(extraction.options, o.out_fd, reader.extra_field.get(), reader.extra_field_length(),
                       reader.archive_name, true);
    NameMapping& nm = extraction.name_mapping;
    if (nm.longname_pending) {
        set_longname_ea(o.out_fd, nm.longname_value.get());
        nm.longname_value.release();
        nm.longname_pending = false;
    }
    if (services().install_member_file(o.out_fd, extraction.target_path.directory, extraction.target_path.leaf,
                                       install_mode(extraction)) != 0) {
        print_cannot_create(extraction);
        discard_output(extraction.output);
        return false;
    }
    o.file_pending = false;
    (void)services().set_file_times(o.out_fd, reader.member.time);
    const unsigned permissions = file_permissions(reader.member);
    if (permissions != o.created_permissions) (void)services().set_file_permissions(o.out_fd, permissions);
    close_output(extraction.output);
    return true;
}

int recorded_permissions(const MemberInfo& m, bool directory) {
    if (m.host != HOST_UNIX) return -1;
    const unsigned kind = m.unix_mode & UNIX_MODE_KIND;
    if (kind != (directory ? UNIX_KIND_DIRECTORY : UNIX_KIND_REGULAR)) return -1;
    return static_cast<int>(m.unix_mode & 0777u);
}

unsigned file_permissions(const MemberInfo& m) {
    const int recorded = recorded_permissions(m, false);
    if (recorded >= 0) return static_cast<unsigned>(recorded);
    return (m.attributes & DOS_ATTRIBUTE_READ_ONLY) ? 0444u : 0666u;
}

int32_t file_write_time(const char* path) {
    FileStatus st;
    if (services().query_path_info(path, st) != 0) return -1;
    return static_cast<int32_t>((static_cast<uint32_t>(st.write_date) << 16) | st.write_time);
}

int16_t existing_file_state(const ExtractionPass& extraction, const char* path) {
    bool is_directory;
    return existing_file_state(extraction, path, is_directory);
}

namespace {

// The age of a file whose status is st against the current member's.
int16_t age_against_member(const ExtractionPass& extraction, const FileStatus& st) {
    const FileTime& member = extraction.pass.reader->member.time;
    // A member's exact time compares with the file's to the nanosecond.
    if (member.exact && st.write_exact) {
        const bool member_newer = member.seconds > st.write_seconds ||
                                  (member.seconds == st.write_seconds && member.nanoseconds > st.write_nanoseconds);
        return member_newer ? 0 : 1;
    }
    // Dates and times compare as unsigned 16-bit numbers: the year sits in
    // the top bits of the date, so a date from 2044 on (year - 1980 >= 64)
    // has its top bit set and is still later than every earlier one.
    const uint16_t existing_date = st.write_date;
    const uint16_t existing_time = st.write_time;
    const bool member_newer =
        member.date > existing_date || (member.date == existing_date && member.time > existing_time);
    return member_newer ? 0 : 1;
}

}  // namespace

int16_t existing_file_state(const ExtractionPass& extraction, const char* path, bool& is_directory) {
    is_directory = false;
    FileStatus st;
    if (services().query_path_info(path, st) != 0) return -1;
    is_directory = st.is_directory;
    return age_against_member(extraction, st);
}

int16_t existing_file_state(const ExtractionPass& extraction, const EntryFacts& facts) {
    if (!facts.exists) return -1;
    if (!facts.leads_somewhere) return 0;
    return age_against_member(extraction, facts.status);
}
