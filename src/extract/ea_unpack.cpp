// ea_unpack.cpp -- the OS/2 extended attributes carried in an extra field.
//
// An archive made on OS/2 keeps a file's extended attributes in an extra
// field block with ID 0x0009 (offsets from the start of the block, values
// little-endian):
//
//   0   2  block ID 0x0009                 } the framing of every extra
//   2   2  data size: bytes after these 4  } field block
//   4   4  uncompressed size of the attribute list
//   8   2  method: 0 stored, 8 deflated (raw deflate data, RFC 1951)
//  10   4  CRC-32 of the uncompressed list
//  14   .  the list, stored or deflated
//
// (format.h names the offsets EXTRA_BLOCK_* and EA_BLOCK_*.)
// unpack_ea_block is given the block from offset 8 on (the payload) and
// restores the list into the caller's buffer.  A deflated list is decoded by
// the same inflate as the members, in a decoding context of its own (so
// that a block unpacked in the middle of a member's decoding leaves that
// decoding and its window as they were), through an input of its own
// (EaPayloadIo) that reads the payload where it lies in memory: no refill,
// and the end of the data where the payload ends.  The context's window
// keeps the output (a list larger than the window cannot be restored: only
// the last filling of the window survives, and the CRC check rejects the
// result).  The window starts cleared for each block.  The archive input is
// not touched, so it goes on where it stood.

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "codecs/codecs.h"
#include "extract/extract.h"

namespace {

// unpack_ea_block is given the block from its method field on.
constexpr uint32_t PAYLOAD_START = EA_BLOCK_METHOD;
constexpr uint32_t EA_PAYLOAD_HEADER_BYTES = EA_BLOCK_LIST - PAYLOAD_START;   // method and CRC

// The decoders' I/O over the payload (see inflate_impl.h for what each
// operation promises).  The output is not written anywhere: it stays in the
// window, and only the size of its last filling is kept.
struct EaPayloadIo {
    const unsigned char* position;
    uint32_t remaining;
    uint32_t window_count;   // bytes of the window's last filling
    bool notes;              // print the incomplete-tree notes

    int next_byte() {
        if (remaining == 0) return -1;
        --remaining;
        return *position++;
    }
    const unsigned char* input_span(uint32_t& count) {
        count = remaining;
        return position;
    }
    void input_consume(uint32_t k) {
        position += k;
        remaining -= k;
    }
    void flush(const unsigned char*, uint32_t count) { window_count = count; }
    bool show_tree_notes() const { return notes; }
};

void report_unsupported_method() {
    std::fprintf(stderr, "warning:  unsupported extra field compression type--skipping\n");
}

// Runs inflate over the payload; the result and the restored length as
// described for unpack_ea_block.
int inflate_list(const Options& options, const unsigned char* data, uint32_t data_size, unsigned char* destination,
                 uint32_t destination_size, uint32_t& data_length) {
    // The message of a failure is the member decoder's, in the form that
    // starts a line of its own whatever -q says: no memory for the context
    // is inflate's own shortage.
    HeapBlock<DecodingContext> decoding;
    if (!decoding.obtain(1, true)) return inflate_outcome(InflateResult::OutOfMemory, nullptr);
    EaPayloadIo io{data, data_size, 0, options.quiet == 0};
    int result = inflate_outcome(inflate_selected(*decoding.get(), io), nullptr);
    data_length = io.window_count;
    if (data_length > 0) {
        if (data_length > destination_size) result = RC_MEM_BLOCK;
        else std::memcpy(destination, decoding.get()->output_window.bytes, data_length);
    }
    return result;
}

}  // namespace

int unpack_ea_block(const Options& options, unsigned char* destination, uint32_t destination_size,
                    const unsigned char* payload, uint32_t payload_length, const char* archive_name) {
    // Without its method and CRC the block cannot be told apart from one of
    // an unknown kind.
    if (payload_length < EA_PAYLOAD_HEADER_BYTES) {
        report_unsupported_method();
        return 1;
    }
    const uint16_t method = get_le16(payload + (EA_BLOCK_METHOD - PAYLOAD_START));
    const uint32_t stored_crc = get_le32(payload + (EA_BLOCK_CRC - PAYLOAD_START));
    const unsigned char* data = payload + EA_PAYLOAD_HEADER_BYTES;
    const uint32_t data_size = payload_length - EA_PAYLOAD_HEADER_BYTES;

    int result = 0;
    uint32_t data_length = 0;
    if (method == METHOD_STORED) {
        data_length = data_size;
        if (data_length > destination_size) result = RC_MEM_BLOCK;
        else std::memcpy(destination, data, data_length);
    } else if (method == METHOD_DEFLATED) {
        result = inflate_list(options, data, data_size, destination, destination_size, data_length);
    } else {
        report_unsupported_method();
        result = 1;
    }
    if (result != 0) return result;

    const uint32_t crc = ~crc32_update(0xFFFFFFFFu, destination, data_length);
    if (crc != stored_crc) {
        std::fprintf(stderr, "error [%s]:  bad extra field CRC %08lx (should be %08lx)\n", archive_name,
                     static_cast<unsigned long>(crc), static_cast<unsigned long>(stored_crc));
        return 1;
    }
    return 0;
}
