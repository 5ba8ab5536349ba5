// password_dialogue.cpp -- dexar's password check and dialogue, part of the
// extraction engine: it reads the current member's encryption header
// through the archive input and decrypts the member's buffered bytes.
//
// An encrypted member's data begin with a 12-byte encryption header whose
// last plain byte must equal the high byte of the member's CRC (or, for a
// member with a data descriptor, of its modification time): a one-byte check
// that tells a wrong password 255 times out of 256.  The password that fits
// is held for the archive's next members; the user is asked at most three
// times per member, and an empty answer stops the asking.
//
// An AES member's data begin with its salt and a 2-byte password verifier
// instead (crypt.h): a password fits when the keys it derives with the
// salt give the verifier.  Its 10-byte authentication code ends the data,
// and the input holds it back for the member decoder to check.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "charset/charset.h"
#include "crypt/crypt.h"
#include "extract/extract.h"

void PasswordState::reset() {
    held_password.release();
    given_password.release();
    new_archive = 0;
    skip_prompting = 0;
    keys = CipherKeys{};
    aes.finish();
}

namespace {

// The bytes in front of an encrypted member's data: the 12-byte encryption
// header of the traditional cipher, or an AES member's salt and verifier.
struct MemberEncryptionHeader {
    unsigned char bytes[ENCRYPTION_HEADER_BYTES > AES_HEADER_MAX ? ENCRYPTION_HEADER_BYTES : AES_HEADER_MAX];
    unsigned count;
};

unsigned encryption_header_bytes(const MemberInfo& m) {
    return (m.flags & MEMBER_AES) ? aes_salt_bytes(m.aes.strength) + AES_VERIFIER_BYTES : ENCRYPTION_HEADER_BYTES;
}

// 0 when the held password fits the member; its data are then decrypted
// from here on.
int try_held_password(ExtractionPass& extraction, const MemberEncryptionHeader& header) {
    ArchiveReader& reader = *extraction.pass.reader;
    const MemberInfo& m = reader.member;
    if (!(m.flags & MEMBER_AES)) return check_password(extraction, header.bytes);
    AesDecryption& aes = extraction.password.aes;
    if (!aes.start(extraction.password.held_password.get(), m.aes.strength, header.bytes)) return 1;
    reader.hold_back_trailer(AES_AUTHENTICATION_BYTES);
    reader.start_member_decryption(aes);
    return 0;
}

}  // namespace

int check_password(ExtractionPass& extraction, const unsigned char header[ENCRYPTION_HEADER_BYTES]) {
    ArchiveReader& reader = *extraction.pass.reader;
    const uint8_t check = password_check_value((reader.member.flags & MEMBER_HAS_DATA_DESCRIPTOR) != 0,
                                               reader.local_header.mod_time, reader.local_header.crc);
    CipherKeys& keys = extraction.password.keys;
    if (decrypt_header_check_byte(keys, extraction.password.held_password.get(), header) != check) return 1;
    // The bytes of the member already in the current block are decrypted
    // now; from here on the input decrypts each block's share as it gets to it.
    reader.start_member_decryption(keys);
    return 0;
}

namespace {

// The first prompt holds at most 275 characters of the locale's set (276
// bytes with its NUL on the original platform), each up to 4 bytes here.
constexpr size_t PROMPT_CHARACTERS = 275;
constexpr size_t PROMPT_BYTES = PROMPT_CHARACTERS * UTF8_BYTES_MAX + 1;

// Formats the first prompt, "[archive] member password: ", into out
// (PROMPT_BYTES).  When the two names do not both fit, they are cut short
// at a character -- each keeps at least half of the room unless the other
// needs less -- so that the question itself is never cut off.  member is
// the console form of the member's name.
void format_first_prompt(char* out, const char* archive, const char* member) {
    constexpr size_t FIXED = sizeof "[] " - 1 + sizeof " password: " - 1;
    constexpr size_t room = PROMPT_CHARACTERS - FIXED;
    const size_t archive_bytes = std::strlen(archive);
    const size_t member_bytes = std::strlen(member);
    const size_t archive_length = locale_characters(archive, archive_bytes);
    const size_t member_length = locale_characters(member, member_bytes);
    size_t member_room = member_length;
    size_t archive_room = archive_length;
    if (archive_length + member_length > room) {
        member_room = std::min(member_length, std::max(room - std::min(room, archive_length), room / 2));
        archive_room = std::min(archive_length, room - member_room);
    }
    std::snprintf(out, PROMPT_BYTES, "[%.*s] %.*s password: ",
                  static_cast<int>(locale_prefix(archive, archive_bytes, archive_room)), archive,
                  static_cast<int>(locale_prefix(member, member_bytes, member_room)), member);
}

}  // namespace

int obtain_password(ExtractionPass& extraction) {
    ArchiveReader& reader = *extraction.pass.reader;
    PasswordState& ps = extraction.password;
    // The header comes as it is stored: no password has been accepted yet,
    // so a refill while it is read decrypts nothing, and each check decrypts
    // a copy of it with the password it tries.  Decrypting it here as well
    // would decrypt it twice.
    MemberEncryptionHeader header;
    header.count = encryption_header_bytes(reader.member);
    for (unsigned i = 0; i < header.count; ++i) {
        int byte = reader.next_byte();
        header.bytes[i] = static_cast<unsigned char>(byte < 0 ? 0xFF : byte);
    }

    if (ps.new_archive) {
        ps.new_archive = 0;
        ps.held_password.release();
    }
    // A password given for the run is the only one tried: no prompt.
    const bool given = !ps.given_password.empty();
    if (given && ps.held_password.empty()) {
        if (!ps.held_password.obtain(PASSWORD_BUFFER_BYTES, true)) return RC_MEM_PASS;
        std::memcpy(ps.held_password.get(), ps.given_password.get(), PASSWORD_BUFFER_BYTES);
    }
    if (!ps.held_password.empty()) {
        if (try_held_password(extraction, header) == 0) return 0;
        if (ps.skip_prompting || given) return 1;
    } else {
        if (!ps.held_password.obtain(PASSWORD_BUFFER_BYTES, true)) return RC_MEM_PASS;
    }

    // The first prompt names the archive and the member; without room for
    // it the plain one is asked.
    HeapBlock<char> formatted;
    const char* prompt = "Enter password: ";
    if (formatted.obtain(PROMPT_BYTES)) {
        format_first_prompt(formatted.get(), reader.archive_name, shown_name(extraction));
        prompt = formatted.get();
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        char* line = read_password_line(prompt, ps.held_password.get(), PASSWORD_BUFFER_BYTES);
        formatted.release();
        if (line == nullptr) return RC_MEM_PASS;
        if (try_held_password(extraction, header) == 0) return 0;
        if (ps.held_password[0] == '\0') {
            ps.skip_prompting = 1;
            return 1;
        }
        prompt = "password incorrect--reenter: ";
    }
    return 1;
}

int take_given_password(PasswordState& ps, const char* path, int fd) {
    ps.given_password.release();
    if (!ps.given_password.obtain(PASSWORD_BUFFER_BYTES, true)) return ENOMEM;
    const int error = read_secret_line(path, fd, ps.given_password.get(), PASSWORD_BUFFER_BYTES);
    if (error != 0) ps.given_password.release();
    return error;
}
