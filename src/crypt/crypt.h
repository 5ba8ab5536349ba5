// crypt.h -- the traditional ZIP encryption: the cipher, the password check
// against the 12-byte encryption header, the password dialogue of dexar and
// the line reader without echo that both programs use.
#pragma once

#include <cstdint>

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

// The password dialogue of dexar.
struct PasswordState {
    char* held_password;    // 81 bytes, or null
    int16_t new_archive;
    int16_t skip_prompting;

    void reset();
};
extern PasswordState password_state;

int check_password(const unsigned char header[12]);
int obtain_password();

// Reads one line without echo from the console; returns buffer, or null
// when no line can be read.
char* read_password_line(const char* prompt, char* buffer, int size);
