// cipher.cpp -- the traditional ZIP encryption, shared by dexar and tralex.
//
// The cipher keeps three 32-bit keys, started from the password and advanced
// with every plain byte (key0 and key2 through the CRC-32 byte step, key1 as
// a linear congruential generator).  Each cipher byte is XORed with a key
// stream byte taken from key2.  An encrypted member's data begin with a
// 12-byte header whose last plain byte must equal the high byte of the CRC
// (or, for a member with a data descriptor, of the modification time): a
// one-byte check that tells a wrong password 255 times out of 256.
//
// The key steps use crc32_byte with the CRC table in force: dexar's
// extraction pass builds it, tralex uses the constant table.

#include <cstdlib>
#include <cstring>

#include "codecs/codecs.h"
#include "crypt/crypt.h"

// The initial key values of the format.
constexpr uint32_t KEY0_START = 0x12345678, KEY1_START = 0x23456789, KEY2_START = 0x34567890;
constexpr uint32_t KEY1_MULTIPLIER = 134775813;

uint8_t advance_keys(CipherKeys& k, uint8_t plain) {
    k.key0 = crc32_byte(k.key0, plain);
    k.key1 = (k.key1 + (k.key0 & 0xFF)) * KEY1_MULTIPLIER + 1;
    k.key2 = crc32_byte(k.key2, static_cast<uint8_t>(k.key1 >> 24));
    return plain;
}

void start_keys(CipherKeys& keys, const char* password) {
    keys = {KEY0_START, KEY1_START, KEY2_START};
    for (const char* p = password; *p != '\0'; ++p) advance_keys(keys, static_cast<uint8_t>(*p));
}

void decrypt_bytes(CipherKeys& keys, unsigned char* buffer, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        buffer[i] = advance_keys(keys, static_cast<uint8_t>(buffer[i] ^ key_stream_byte(keys)));
}

uint8_t decrypt_header_check_byte(CipherKeys& keys, const char* password,
                                  const unsigned char header[ENCRYPTION_HEADER_BYTES]) {
    CipherKeys started;
    start_keys(started, password);
    return header_check_byte(keys, started, header);
}

uint8_t header_check_byte(CipherKeys& keys, const CipherKeys& started,
                          const unsigned char header[ENCRYPTION_HEADER_BYTES]) {
    keys = started;
    unsigned char plain[ENCRYPTION_HEADER_BYTES];
    std::memcpy(plain, header, sizeof plain);
    decrypt_bytes(keys, plain, sizeof plain);
    return plain[ENCRYPTION_HEADER_BYTES - 1];
}

void wipe_password(char* buffer, size_t size) {
    volatile char* p = buffer;
    for (size_t i = 0; i < size; ++i) p[i] = 0;
}

void release_password(char* buffer, size_t size) {
    if (buffer == nullptr) return;
    wipe_password(buffer, size);
    std::free(buffer);
}
