// ea_fuzz.cpp -- the OS/2 extended attributes of an extra field: the block's
// unpacking (stored or deflated), the conversion of the 2.x attribute list
// to the 1.x form, and the walk over the 1.x entries.
//
// The first byte picks what the rest is:
//   even: a member's whole extra field.  It goes through apply_extra_ea, as
//         when an extracted file is finished: the block is unpacked, its
//         list converted, and the entries set as extended attributes of a
//         scratch file in the target's private directory.
//   odd:  an attribute list in the 2.x form, as unpack_ea_block leaves it.
//         It is converted in place; the 1.x list must be no longer than the
//         2.x one, and every entry the walk finds must lie inside it (the
//         list is copied to a buffer of exactly its length, so the
//         sanitizer sees any read past it).

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codecs/codecs.h"
#include "extract/extract.h"
#include "front/front.h"
#include "fuzz_support.h"
#include "platform/services.h"

namespace {

std::string scratch_path;
std::vector<uint32_t> crc_storage(CRC_TABLE_STORAGE_BYTES / sizeof(uint32_t));
const char archive_name[] = "a.zip";

[[noreturn]] void property_broken(const char* what, uint32_t a, uint32_t b) {
    fuzz::fail("ea: %s (%u, %u)", what, a, b);
}

void apply_field(const uint8_t* data, size_t size) {
    // An extra field is at most 65535 bytes long.
    const uint16_t length = static_cast<uint16_t>(size > 65535 ? 65535 : size);
    std::vector<unsigned char> field(data, data + length);
    ::unlink(scratch_path.c_str());
    fuzz::write_file(scratch_path, nullptr, 0);
    const int fd = ::open(scratch_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    apply_extra_ea(g_options, fd, field.data(), length, archive_name, true);
    ::close(fd);
}

void convert_list(const uint8_t* data, size_t size) {
    const uint32_t size32 = static_cast<uint32_t>(size);
    std::vector<unsigned char> list(data, data + size);
    const uint32_t total = convert_ea_list(list.data(), size32);
    if (total > size32) property_broken("the 1.x list is longer than the 2.x list", total, size32);
    if (total == 0) return;
    std::vector<unsigned char> exact(list.begin(), list.begin() + total);
    if (get_le32(exact.data()) != total) property_broken("the 1.x list's total is not its length", get_le32(exact.data()), total);
    uint32_t offset = EA_LIST_HEADER_BYTES;
    EaEntry entry;
    while (next_ea_entry(exact.data(), total, offset, entry)) {
        const unsigned char* name = reinterpret_cast<const unsigned char*>(entry.name);
        if (name < exact.data() || entry.value + entry.value_length > exact.data() + total)
            property_broken("an entry lies outside its list", offset, total);
        // Touch every byte the entry claims, for the sanitizer.
        volatile unsigned char sink = 0;
        for (unsigned i = 0; i < entry.name_length; ++i) sink = sink ^ name[i];
        for (unsigned i = 0; i < entry.value_length; ++i) sink = sink ^ entry.value[i];
        (void)sink;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::prepare_process(argc, argv);
    scratch_path = fuzz::private_directory() + "/file";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // Each input is a run of its own.
    const DexarRun run;
    // What the extraction pass provides around the call: a CRC table (the
    // archive's name for the messages is handed to the call).
    crc32_make_table(crc_storage.data());
    if ((data[0] & 1) == 0) apply_field(data + 1, size - 1);
    else convert_list(data + 1, size - 1);
    crc32_forget_table();
    return 0;
}
