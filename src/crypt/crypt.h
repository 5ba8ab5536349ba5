// crypt.h -- the traditional ZIP encryption: the cipher, the password check
// against the 12-byte encryption header and the line reader without echo
// that both programs use.  dexar's password dialogue, which works on the
// member being extracted, is the extraction engine's (extract/).
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/format.h"
#include "run/run.h"

// The cipher's three keys, advanced with every plain byte.  Each decryption
// has keys of its own, which its user owns and hands to these operations:
// dexar's password state holds the current member's, tralex's run those of
// its member.
struct CipherKeys {
    uint32_t key0, key1, key2;
};

// Starts keys from password.
void start_keys(CipherKeys& keys, const char* password);
// The next key stream byte, which the cipher byte is XORed with.
inline uint8_t key_stream_byte(const CipherKeys& keys) {
    uint16_t t = static_cast<uint16_t>((keys.key2 & 0xFFFF) | 2);
    return static_cast<uint8_t>((static_cast<uint32_t>(t) * (t ^ 1)) >> 8);
}
// Advances keys with a plain byte; returns the byte.
uint8_t advance_keys(CipherKeys& keys, uint8_t plain);
// Decrypts count bytes in place, advancing keys.
void decrypt_bytes(CipherKeys& keys, unsigned char* buffer, uint32_t count);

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

// Starts keys from password and decrypts a copy of the header with them;
// returns its last plain byte.  The keys are then ready for the data.
uint8_t decrypt_header_check_byte(CipherKeys& keys, const char* password,
                                  const unsigned char header[ENCRYPTION_HEADER_BYTES]);
// The same from keys that start_keys left for a password, which are copied
// into keys first (so that several members can be checked with one password
// that is no longer held).
uint8_t header_check_byte(CipherKeys& keys, const CipherKeys& started,
                          const unsigned char header[ENCRYPTION_HEADER_BYTES]);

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

// ---- AES, WinZip's encryption of method 99 (aes.cpp) ----
//
// The data of an AES member are a salt (8, 12 or 16 bytes for keys of 128,
// 192 or 256 bits), a 2-byte password verifier, the encrypted data and a
// 10-byte authentication code.  From the password and the salt PBKDF2
// (HMAC-SHA1, 1000 iterations) derives the AES key, a key of the same
// length for the authentication code and the verifier.  The data are
// encrypted with AES in counter mode, the counter a 16-byte little-endian
// number starting at 1; the authentication code is the first 10 bytes of
// HMAC-SHA1 over the encrypted data.  The 2-byte verifier tells a wrong
// password 65535 times out of 65536; the authentication code tells the
// rest, and damaged data.
//
// The cryptography is OpenSSL's libcrypto, loaded when the first AES member
// comes (see load_shared_library), so that a run without one costs nothing
// of it.

// The salt and the verifier of the largest key.
constexpr int AES_HEADER_MAX = 16 + AES_VERIFIER_BYTES;
// The soname of the libcrypto the program was built with.
extern const char* const CRYPTO_LIBRARY_NAME;

// One AES member's decryption: its keys and the state of the counter and
// of the authentication code.  The keys are wiped, and the library's
// contexts freed, by finish() and by the destructor.
class AesDecryption {
public:
    AesDecryption() = default;
    ~AesDecryption() { finish(); }
    AesDecryption(const AesDecryption&) = delete;
    AesDecryption& operator=(const AesDecryption&) = delete;

    // Whether libcrypto and what AES needs of it can be had (it is loaded
    // on the first call).
    [[nodiscard]] static bool available();
    // Derives the keys of password for the member's salt and compares the
    // verifier that follows the salt in header (aes_salt_bytes(strength)
    // and AES_VERIFIER_BYTES): true when it matches, and the decryption is
    // then ready for the data.
    [[nodiscard]] bool start(const char* password, unsigned strength, const unsigned char* header);
    // Decrypts count bytes in place; the authentication code takes them as
    // they were.
    void decrypt(unsigned char* bytes, size_t count);
    // The authentication code of everything decrypted since start().
    void authentication_code(unsigned char (&code)[AES_AUTHENTICATION_BYTES]);
    // Wipes the keys and the key stream and frees the contexts.
    void finish();

private:
    static constexpr size_t STREAM_BLOCKS = 256;   // key stream made at a time
    void make_key_stream();

    void* cipher_ = nullptr;   // EVP_CIPHER_CTX, AES in ECB mode over the counter blocks
    void* mac_ = nullptr;      // EVP_MAC_CTX, HMAC-SHA1
    unsigned char counter_[16] = {};
    unsigned char stream_[STREAM_BLOCKS * 16] = {};
    size_t stream_used_ = sizeof stream_;
};
