// member_names.cpp -- what the edges need to know about the current
// member's name: the facts its character set follows from, and the name of
// its Unicode path field when one stands for it.
//
// The Unicode path block (ID 0x7075) of an extra field:
//
//   ID 0x7075 (2), data size (2), version 1 (1), CRC-32 of the header's
//   name field (4), the name in UTF-8 (the rest of the data)
//
// The CRC ties the block to the name it was made for: a program that
// renamed the member without knowing the block left the old CRC, and the
// block no longer stands for the member.  So the CRC of every name is taken
// as it is read, before -L lowers it.  Nor does a block stand whose name
// ends in "/" where the stored name does not, or the other way round: the
// stored name says what the member is, and the entry's data (or their
// absence) were written for that.

#include <cstdio>
#include <cstring>

#include "archive/archive.h"
#include "codecs/codecs.h"
#include "charset/charset.h"

void UnicodeName::reset() { *this = UnicodeName{}; }

namespace {

bool unicode_paths_stand() { return services().national_locale().utf8; }

// Whether the data of a Unicode path block (after its header, size bytes)
// may stand for the name read last; the length of its name in name_length.
bool usable_unicode_path(const UnicodeName& unicode_name, const unsigned char* data, uint16_t size,
                         size_t& name_length) {
    constexpr uint16_t FIXED = UNICODE_PATH_NAME - EXTRA_BLOCK_HEADER_BYTES;
    if (size <= FIXED || data[0] != UNICODE_PATH_VERSION_1) return false;
    if (get_le32(data + (UNICODE_PATH_CRC - EXTRA_BLOCK_HEADER_BYTES)) != unicode_name.name_crc) return false;
    const char* name = reinterpret_cast<const char*>(data + FIXED);
    name_length = size - FIXED;
    if (name_length >= sizeof unicode_name.text || std::memchr(name, 0, name_length) != nullptr) return false;
    return is_utf8(name, name_length, false) && locale_characters(name, name_length) <= PATH_CHARACTERS_MAX;
}

// Whether a name is that of a directory entry.
bool names_a_directory(const char* name) {
    const size_t length = std::strlen(name);
    return length > 0 && name[length - 1] == '/';
}

}  // namespace

void ArchiveReader::take_unicode_path(const unsigned char* field, uint16_t length) {
    unicode_name.text[0] = '\0';
    unicode_name.type_differs = false;
    if (field == nullptr || !unicode_name.name_whole || !unicode_paths_stand()) return;
    uint16_t size;
    const unsigned char* data = find_extra_block(field, length, EXTRA_ID_UNICODE_PATH, size);
    size_t name_length;
    if (data == nullptr || !usable_unicode_path(unicode_name, data, size, name_length)) return;
    std::memcpy(unicode_name.text, data + (UNICODE_PATH_NAME - EXTRA_BLOCK_HEADER_BYTES), name_length);
    unicode_name.text[name_length] = '\0';
    if (names_a_directory(unicode_name.text) != names_a_directory(name_buffer)) {
        unicode_name.text[0] = '\0';
        unicode_name.type_differs = true;
        return;
    }
    // -L lowers a name in UTF-8 in "A" to "Z" only.
    if (name_facts.name_flags & MEMBER_LOWERCASE_NAME) lower_ascii(unicode_name.text);
}

void ArchiveReader::adopt_unicode_path(const UnicodeName& earlier) {
    if (unicode_name.text[0] != '\0' || earlier.text[0] == '\0' || !unicode_name.name_whole) return;
    if (earlier.name_crc != unicode_name.name_crc) return;
    std::memcpy(unicode_name.text, earlier.text, sizeof unicode_name.text);
}

int ArchiveReader::warn_ignored_unicode_path() const {
    NationalName shown;
    std::fprintf(stderr, "warning:  %s:  Unicode path field names a %s--ignored\n", console_member_name(shown),
                 names_a_directory(name_buffer) ? "file" : "directory");
    return RC_WARN;
}

NameOrigin ArchiveReader::member_origin() const {
    const NameFacts& n = name_facts;
    return {n.made_by_host, n.general_flags, unicode_name.text[0] != '\0' ? unicode_name.text : nullptr};
}

const char* ArchiveReader::console_member_name(NationalName& out) const {
    return national_name(name_buffer, member_origin(), NameUse::CONSOLE, out);
}

const char* ArchiveReader::standing_name() const {
    return unicode_name.text[0] != '\0' ? unicode_name.text : name_buffer;
}

NameOrigin ArchiveReader::standing_origin() const {
    const NameFacts& n = name_facts;
    const uint16_t utf8 = unicode_name.text[0] != '\0' ? FLAG_UTF8_NAME : 0;
    return {n.made_by_host, static_cast<uint16_t>(n.general_flags | utf8), nullptr};
}

NameOrigin ArchiveReader::comment_origin() const {
    return {name_facts.made_by_host, name_facts.general_flags, nullptr};
}

int ArchiveReader::member_fold_case(int fold_case) const {
    if (!fold_case) return FOLD_NONE;
    return name_charset(standing_origin()) == NameCharset::UTF8 ? FOLD_ASCII : FOLD_NATIONAL;
}
