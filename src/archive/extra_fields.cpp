// extra_fields.cpp -- finding a block in an extra field, and the AES block
// of WinZip's encryption (method 99).
//
// An extra field is a run of blocks, each a 2-byte ID, a 2-byte data size
// and that many bytes of data.  A block that runs past the field's end is
// no block, and the walk stops there.

#include "archive/archive.h"

const unsigned char* find_extra_block(const unsigned char* field, uint32_t length, uint16_t id, uint16_t& size) {
    if (field == nullptr) return nullptr;
    for (uint32_t at = 0; at + EXTRA_BLOCK_HEADER_BYTES <= length;) {
        const uint16_t block_id = get_le16(field + at + EXTRA_BLOCK_ID);
        const uint16_t block_size = get_le16(field + at + EXTRA_BLOCK_DATA_SIZE);
        const uint32_t data = at + EXTRA_BLOCK_HEADER_BYTES;
        if (data + block_size > length) return nullptr;
        if (block_id == id) {
            size = block_size;
            return field + data;
        }
        at = data + block_size;
    }
    return nullptr;
}

bool read_aes_field(const unsigned char* field, uint32_t length, AesField& aes) {
    uint16_t size;
    const unsigned char* data = find_extra_block(field, length, EXTRA_ID_AES, size);
    constexpr int FIXED = AES_BLOCK_BYTES - EXTRA_BLOCK_HEADER_BYTES;
    if (data == nullptr || size < FIXED) return false;
    const unsigned char* block = data - EXTRA_BLOCK_HEADER_BYTES;
    aes.version = get_le16(block + AES_BLOCK_VERSION);
    aes.strength = block[AES_BLOCK_STRENGTH];
    aes.method = get_le16(block + AES_BLOCK_METHOD);
    return (aes.version == AES_VERSION_AE1 || aes.version == AES_VERSION_AE2) &&
           get_le16(block + AES_BLOCK_VENDOR) == AES_VENDOR_AE && aes.strength >= 1 && aes.strength <= 3;
}

uint16_t actual_method(uint16_t method, const unsigned char* field, uint32_t length) {
    AesField aes;
    if (method == METHOD_AES && read_aes_field(field, length, aes)) return aes.method;
    return method;
}
