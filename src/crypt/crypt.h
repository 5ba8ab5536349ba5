// crypt.h -- the traditional ZIP encryption: the cipher, the password check
// against the 12-byte encryption header and the line reader without echo
// that both programs use.  dexar's password dialogue, which works on the
// member being extracted, is the extraction engine's (extract/).
#pragma once

#include <cstddef>
#include <cstdint>

#include "os2/services.h"

// The cipher's three keys, advanced with every plain byte.
struct CipherKeys {
    uint32_t key0, key1, key2;
};
extern CipherKeys cipher_keys;

void start_keys(const char* password);
inline uint8_t key_stream_byte() {
    uint16_t t = static_cast<uint16_t>((cipher_keys.key2 & 0xFFFF) | 2);
    return static_cast<uint8_t>((static_cast<uint32_t>(t) * (t ^ 1)) >> 8);
}
uint8_t advance_keys(uint8_t plain);
void decrypt_bytes(unsigned char* buffer, uint32_t count);

// The encryption header in front of an encrypted member's data, and the
// buffer a password is read into (80 characters and the terminating zero).
constexpr int ENCRYPTION_HEADER_BYTES = 12;
constexpr int PASSWORD_BUFFER_BYTES = 81;

// What the last plain byte of the encryption header must equal: the high
// byte of the CRC-32, or, when the CRC follows the data in a data
// descriptor (and so was not known when the header was made), the high byte
// of the 16-bit modification time.
inline uint8_t password_check_value(bool has_data_descriptor, uint16_t mod_time, uint32_t crc) {
    return has_data_descriptor ? static_cast<uint8_t>(mod_time >> 8) : static_cast<uint8_t>(crc >> 24);
}

// Starts the keys from password and decrypts a copy of the header with
// them; returns its last plain byte.  The keys are then ready for the data.
uint8_t decrypt_header_check_byte(const char* password, const unsigned char header[ENCRYPTION_HEADER_BYTES]);
// The same from keys that start_keys left for a password (so that several
// members can be checked with one password that is no longer held).
uint8_t header_check_byte(const CipherKeys& started, const unsigned char header[ENCRYPTION_HEADER_BYTES]);

// Clears size bytes of a buffer that held a password, with stores the
// compiler must keep (a plain memset of memory about to be freed may be
// dropped as a dead store); release_password then frees it.  Every buffer
// that held a password goes through these before it is given back.
void wipe_password(char* buffer, size_t size);
void release_password(char* buffer, size_t size);
// A heap block that holds a password: wiped before it goes back.
struct PasswordWipe {
    static void wipe(char* buffer, size_t size) { wipe_password(buffer, size); }
};
using PasswordBlock = HeapBlock<char, PasswordWipe>;

// Reads one line without echo from the console; returns buffer, or null
// when no line can be read.
char* read_password_line(const char* prompt, char* buffer, int size);
