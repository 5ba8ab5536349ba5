// aes.cpp -- WinZip's AES encryption (method 99) through OpenSSL's
// libcrypto: the key derivation, the password verifier, the counter mode
// with its little-endian counter and the HMAC-SHA1 authentication code
// (crypt.h describes the format).
//
// libcrypto is loaded when the first AES member needs it, and its
// functions are taken by name into one table, typed from OpenSSL's own
// declarations, so that a wrong signature fails to compile.  The table is
// filled once and never changes after.
//
// The key stream is made STREAM_BLOCKS counter blocks at a time: the
// counters are written one after the other and encrypted in one call of
// AES in ECB mode, which is counter mode's key stream without the
// big-endian counter that OpenSSL's own CTR mode would step.

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/opensslv.h>
#include <openssl/params.h>

#include <cstdint>
#include <cstring>

#include "crypt/crypt.h"
#include "platform/services.h"

#define DEXAR_STRINGIFY2(x) #x
#define DEXAR_STRINGIFY(x) DEXAR_STRINGIFY2(x)
const char* const CRYPTO_LIBRARY_NAME = "libcrypto.so." DEXAR_STRINGIFY(OPENSSL_SHLIB_VERSION);

namespace {

constexpr int PBKDF2_ITERATIONS = 1000;

// What AES needs of libcrypto.
struct CryptoFunctions {
    decltype(&PKCS5_PBKDF2_HMAC_SHA1) pbkdf2;
    decltype(&EVP_CIPHER_CTX_new) cipher_new;
    decltype(&EVP_CIPHER_CTX_free) cipher_free;
    decltype(&EVP_EncryptInit_ex) encrypt_init;
    decltype(&EVP_CIPHER_CTX_set_padding) set_padding;
    decltype(&EVP_EncryptUpdate) encrypt_update;
    decltype(&EVP_aes_128_ecb) aes_128_ecb;
    decltype(&EVP_aes_192_ecb) aes_192_ecb;
    decltype(&EVP_aes_256_ecb) aes_256_ecb;
    decltype(&EVP_MAC_fetch) mac_fetch;
    decltype(&EVP_MAC_free) mac_free;
    decltype(&EVP_MAC_CTX_new) mac_new;
    decltype(&EVP_MAC_CTX_free) mac_ctx_free;
    decltype(&EVP_MAC_init) mac_init;
    decltype(&EVP_MAC_update) mac_update;
    decltype(&EVP_MAC_final) mac_final;
    decltype(&OSSL_PARAM_construct_utf8_string) param_string;
    decltype(&OSSL_PARAM_construct_end) param_end;
    decltype(&OPENSSL_cleanse) cleanse;
    EVP_MAC* hmac;   // the HMAC implementation, fetched once
};

template <class F>
bool take(void* library, const char* name, F& function) {
    function = reinterpret_cast<F>(shared_library_symbol(library, name));
    return function != nullptr;
}

bool load(CryptoFunctions& f) {
    void* library = load_shared_library(CRYPTO_LIBRARY_NAME);
    if (library == nullptr) return false;
    const bool all = take(library, "PKCS5_PBKDF2_HMAC_SHA1", f.pbkdf2) &&
                     take(library, "EVP_CIPHER_CTX_new", f.cipher_new) &&
                     take(library, "EVP_CIPHER_CTX_free", f.cipher_free) &&
                     take(library, "EVP_EncryptInit_ex", f.encrypt_init) &&
                     take(library, "EVP_CIPHER_CTX_set_padding", f.set_padding) &&
                     take(library, "EVP_EncryptUpdate", f.encrypt_update) &&
                     take(library, "EVP_aes_128_ecb", f.aes_128_ecb) && take(library, "EVP_aes_192_ecb", f.aes_192_ecb) &&
                     take(library, "EVP_aes_256_ecb", f.aes_256_ecb) && take(library, "EVP_MAC_fetch", f.mac_fetch) &&
                     take(library, "EVP_MAC_free", f.mac_free) && take(library, "EVP_MAC_CTX_new", f.mac_new) &&
                     take(library, "EVP_MAC_CTX_free", f.mac_ctx_free) && take(library, "EVP_MAC_init", f.mac_init) &&
                     take(library, "EVP_MAC_update", f.mac_update) && take(library, "EVP_MAC_final", f.mac_final) &&
                     take(library, "OSSL_PARAM_construct_utf8_string", f.param_string) &&
                     take(library, "OSSL_PARAM_construct_end", f.param_end) &&
                     take(library, "OPENSSL_cleanse", f.cleanse);
    if (!all) return false;
    f.hmac = f.mac_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr);
    return f.hmac != nullptr;
}

// The table, or null when libcrypto cannot be had.
const CryptoFunctions* crypto() {
    static CryptoFunctions functions{};
    static const bool loaded = load(functions);
    return loaded ? &functions : nullptr;
}

const EVP_CIPHER* aes_ecb(const CryptoFunctions& f, unsigned strength) {
    switch (strength) {
    case 1: return f.aes_128_ecb();
    case 2: return f.aes_192_ecb();
    default: return f.aes_256_ecb();
    }
}

// The counter as the format counts it: a 16-byte little-endian number.
void step_counter(unsigned char (&counter)[16]) {
    for (unsigned char& byte : counter)
        if (++byte != 0) break;
}

}  // namespace

bool AesDecryption::available() { return crypto() != nullptr; }

bool AesDecryption::start(const char* password, unsigned strength, const unsigned char* header) {
    finish();
    const CryptoFunctions* f = crypto();
    if (f == nullptr || strength < 1 || strength > 3) return false;
    const unsigned key_bytes = aes_key_bytes(strength);
    const unsigned salt_bytes = aes_salt_bytes(strength);
    // The AES key, the authentication key, the verifier.
    unsigned char keys[2 * 32 + AES_VERIFIER_BYTES];
    const int derived = static_cast<int>(2 * key_bytes + AES_VERIFIER_BYTES);
    const bool made = f->pbkdf2(password, static_cast<int>(std::strlen(password)), header, static_cast<int>(salt_bytes),
                                PBKDF2_ITERATIONS, derived, keys) == 1;
    bool ready = made && std::memcmp(keys + 2 * key_bytes, header + salt_bytes, AES_VERIFIER_BYTES) == 0;
    if (ready) {
        EVP_CIPHER_CTX* cipher = f->cipher_new();
        EVP_MAC_CTX* mac = f->mac_new(f->hmac);
        cipher_ = cipher;
        mac_ = mac;
        char sha1[] = "SHA1";
        const OSSL_PARAM parameters[] = {f->param_string(OSSL_MAC_PARAM_DIGEST, sha1, 0), f->param_end()};
        ready = cipher != nullptr && mac != nullptr &&
                f->encrypt_init(cipher, aes_ecb(*f, strength), nullptr, keys, nullptr) == 1 &&
                f->set_padding(cipher, 0) == 1 && f->mac_init(mac, keys + key_bytes, key_bytes, parameters) == 1;
    }
    f->cleanse(keys, sizeof keys);
    if (!ready) {
        finish();
        return false;
    }
    std::memset(counter_, 0, sizeof counter_);
    stream_used_ = sizeof stream_;
    return true;
}

void AesDecryption::make_key_stream() {
    const CryptoFunctions* f = crypto();
    for (size_t block = 0; block < STREAM_BLOCKS; ++block) {
        step_counter(counter_);
        std::memcpy(stream_ + 16 * block, counter_, sizeof counter_);
    }
    int made = 0;
    (void)f->encrypt_update(static_cast<EVP_CIPHER_CTX*>(cipher_), stream_, &made, stream_, sizeof stream_);
    stream_used_ = 0;
}

void AesDecryption::decrypt(unsigned char* bytes, size_t count) {
    if (mac_ == nullptr) return;
    (void)crypto()->mac_update(static_cast<EVP_MAC_CTX*>(mac_), bytes, count);
    while (count > 0) {
        if (stream_used_ == sizeof stream_) make_key_stream();
        const size_t take = count < sizeof stream_ - stream_used_ ? count : sizeof stream_ - stream_used_;
        const unsigned char* key = stream_ + stream_used_;
        size_t i = 0;
        for (; i + 8 <= take; i += 8) {
            uint64_t data, mask;
            std::memcpy(&data, bytes + i, 8);
            std::memcpy(&mask, key + i, 8);
            data ^= mask;
            std::memcpy(bytes + i, &data, 8);
        }
        for (; i < take; ++i) bytes[i] ^= key[i];
        bytes += take;
        count -= take;
        stream_used_ += take;
    }
}

void AesDecryption::authentication_code(unsigned char (&code)[AES_AUTHENTICATION_BYTES]) {
    unsigned char full[EVP_MAX_MD_SIZE] = {};
    size_t length = 0;
    if (mac_ != nullptr) (void)crypto()->mac_final(static_cast<EVP_MAC_CTX*>(mac_), full, &length, sizeof full);
    std::memcpy(code, full, sizeof code);
}

void AesDecryption::finish() {
    const CryptoFunctions* f = cipher_ != nullptr || mac_ != nullptr ? crypto() : nullptr;
    if (f != nullptr) {
        f->cipher_free(static_cast<EVP_CIPHER_CTX*>(cipher_));
        f->mac_ctx_free(static_cast<EVP_MAC_CTX*>(mac_));
    }
    cipher_ = nullptr;
    mac_ = nullptr;
    wipe_password(reinterpret_cast<char*>(stream_), sizeof stream_);
    wipe_password(reinterpret_cast<char*>(counter_), sizeof counter_);
    stream_used_ = sizeof stream_;
}
