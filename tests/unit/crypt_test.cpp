// crypt_test.cpp -- the traditional ZIP cipher, dexar's password check and
// its password dialogue.
//
// The encrypted bytes below were made by the fixture writer's cipher
// (tests/fixtures/zipcrypt.py) and read back by Python's zipfile, which has
// its own implementation of the decryption: for the plain text
// "Dexar cipher test\n" (CRC-32 0xC2D645B8) and the password "secret", with
// the filler bytes 37 * i + 101 in front of the check byte.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "codecs/codecs.h"
#include "crypt/crypt.h"
#include "extract/extract.h"
#include "fake_services.h"

namespace {

const char PLAIN[] = "Dexar cipher test\n";
constexpr size_t PLAIN_SIZE = sizeof PLAIN - 1;
constexpr uint32_t PLAIN_CRC = 0xC2D645B8u;
constexpr uint16_t DESCRIPTOR_MOD_TIME = 0x6B2C;

std::vector<unsigned char> from_hex(const char* hex) {
    std::vector<unsigned char> bytes;
    for (size_t i = 0; hex[i] != '\0' && hex[i + 1] != '\0'; i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    return bytes;
}

// Header with the CRC's high byte (0xC2) as check byte, then the plain text.
const std::vector<unsigned char> ENCRYPTED_CRC_CHECK =
    from_hex("adda63c503ae0229f195da3e4ebe55cce75a45cd6f30f16cbbc443332244");
// Header with the modification time's high byte (0x6B) as check byte.
const std::vector<unsigned char> ENCRYPTED_TIME_CHECK =
    from_hex("adda63c503ae0229f195da979ccea7c76ae7652ab381533f315fac3c384d");

// The keys step through the CRC table in force; these tests use the
// constant one and put back whatever was in force before.
class CipherTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_table_ = crc_table;
        crc32_use_constant_table();
    }
    void TearDown() override { crc_table = saved_table_; }

    const uint32_t* saved_table_ = nullptr;
};

TEST_F(CipherTest, EmptyPasswordLeavesTheStartValues) {
    CipherKeys keys;
    start_keys(keys, "");
    EXPECT_EQ(keys.key0, 0x12345678u);
    EXPECT_EQ(keys.key1, 0x23456789u);
    EXPECT_EQ(keys.key2, 0x34567890u);
}

TEST_F(CipherTest, PasswordAdvancesTheKeysFromTheStartValues) {
    CipherKeys keys;
    start_keys(keys, "secret");
    EXPECT_EQ(keys.key0, 0xDDA9E469u);
    EXPECT_EQ(keys.key1, 0x96212999u);
    EXPECT_EQ(keys.key2, 0xF9FC9651u);
}

TEST_F(CipherTest, DecryptingPythonMadeDataGivesHeaderAndPlainText) {
    for (const auto* encrypted : {&ENCRYPTED_CRC_CHECK, &ENCRYPTED_TIME_CHECK}) {
        std::vector<unsigned char> bytes = *encrypted;
        ASSERT_EQ(bytes.size(), ENCRYPTION_HEADER_BYTES + PLAIN_SIZE);
        CipherKeys keys;
        start_keys(keys, "secret");
        // In two runs, as buffer loads come: the keys carry over.
        decrypt_bytes(keys, bytes.data(), 5);
        decrypt_bytes(keys, bytes.data() + 5, static_cast<uint32_t>(bytes.size() - 5));
        for (size_t i = 0; i + 1 < ENCRYPTION_HEADER_BYTES; ++i)
            EXPECT_EQ(bytes[i], static_cast<unsigned char>((37 * i + 101) & 0xFF)) << i;
        EXPECT_EQ(std::string(bytes.begin() + ENCRYPTION_HEADER_BYTES, bytes.end()), PLAIN);
    }
}

TEST_F(CipherTest, HeaderCheckByteIsCrcHighByteOrTimeHighByte) {
    CipherKeys keys;
    EXPECT_EQ(decrypt_header_check_byte(keys, "secret", ENCRYPTED_CRC_CHECK.data()), PLAIN_CRC >> 24);
    EXPECT_EQ(decrypt_header_check_byte(keys, "secret", ENCRYPTED_TIME_CHECK.data()), DESCRIPTOR_MOD_TIME >> 8);
    EXPECT_NE(decrypt_header_check_byte(keys, "Secret", ENCRYPTED_CRC_CHECK.data()), PLAIN_CRC >> 24);
    EXPECT_EQ(password_check_value(false, DESCRIPTOR_MOD_TIME, PLAIN_CRC), 0xC2);
    EXPECT_EQ(password_check_value(true, DESCRIPTOR_MOD_TIME, PLAIN_CRC), 0x6B);
}

// dexar's check_password: the member's flag chooses the check byte, and an
// accepted password decrypts the member's bytes already in the input buffer
// -- only the member's, not what follows them.
class CheckPasswordTest : public CipherTest {
protected:
    void SetUp() override {
        CipherTest::SetUp();
        extraction_.pass.reader = &reader_;
        member_.flags = MEMBER_ENCRYPTED;
        local_header.crc = PLAIN_CRC;
        local_header.mod_time = DESCRIPTOR_MOD_TIME;
        extraction_.password.reset();
        ASSERT_TRUE(extraction_.password.held_password.obtain(PASSWORD_BUFFER_BYTES, true));
        std::strcpy(extraction_.password.held_password.get(), "secret");
    }
    void TearDown() override {
        extraction_.password.reset();
        extraction_.pass.reader = nullptr;
        CipherTest::TearDown();
    }

    // The record of the pass the member is read in.
    ExtractionPass extraction_{g_options, g_args};

    // The input buffer holds the member's data after the header, then
    // `after` bytes that belong to the next record.
    void buffer_rest(const std::vector<unsigned char>& encrypted, int32_t member_remaining, int after) {
        buffer_.assign(encrypted.begin() + ENCRYPTION_HEADER_BYTES, encrypted.end());
        buffer_.insert(buffer_.end(), static_cast<size_t>(after), 'P');
        archive_input.position = buffer_.data();
        archive_input.available = static_cast<int16_t>(buffer_.size());
        archive_input.member_remaining = member_remaining;
    }

    // The member's reader, its input over buffer_.
    ArchiveReader reader_{g_options, Personality::EXTRACTOR};
    ArchiveInput& archive_input = reader_.archive_input;
    LocalHeader& local_header = reader_.local_header;
    MemberInfo& member_ = reader_.member;
    std::vector<unsigned char> buffer_;
};

TEST_F(CheckPasswordTest, MemberWithoutDescriptorIsCheckedAgainstCrc) {
    buffer_rest(ENCRYPTED_CRC_CHECK, PLAIN_SIZE, 0);
    EXPECT_EQ(check_password(extraction_, ENCRYPTED_CRC_CHECK.data()), 0);
    EXPECT_NE(check_password(extraction_, ENCRYPTED_TIME_CHECK.data()), 0);
}

TEST_F(CheckPasswordTest, MemberWithDescriptorIsCheckedAgainstTime) {
    member_.flags |= MEMBER_HAS_DATA_DESCRIPTOR;
    buffer_rest(ENCRYPTED_TIME_CHECK, PLAIN_SIZE, 0);
    EXPECT_EQ(check_password(extraction_, ENCRYPTED_TIME_CHECK.data()), 0);
    EXPECT_NE(check_password(extraction_, ENCRYPTED_CRC_CHECK.data()), 0);
}

TEST_F(CheckPasswordTest, AcceptedPasswordDecryptsOnlyTheMembersBufferedBytes) {
    buffer_rest(ENCRYPTED_CRC_CHECK, PLAIN_SIZE, 4);
    ASSERT_EQ(check_password(extraction_, ENCRYPTED_CRC_CHECK.data()), 0);
    EXPECT_EQ(std::string(buffer_.begin(), buffer_.begin() + PLAIN_SIZE), PLAIN);
    EXPECT_EQ(std::string(buffer_.begin() + PLAIN_SIZE, buffer_.end()), "PPPP");
}

TEST_F(CheckPasswordTest, BytesNotYetLoadedAreLeftForTheRefill) {
    // Only 7 of the member's bytes are in the buffer; the rest come with the
    // next load, which decrypts them with the keys where these left them.
    buffer_rest(ENCRYPTED_CRC_CHECK, PLAIN_SIZE, 0);
    archive_input.available = 7;
    ASSERT_EQ(check_password(extraction_, ENCRYPTED_CRC_CHECK.data()), 0);
    decrypt_bytes(extraction_.password.keys, buffer_.data() + 7, static_cast<uint32_t>(PLAIN_SIZE - 7));
    EXPECT_EQ(std::string(buffer_.begin(), buffer_.end()), PLAIN);
}

TEST_F(CheckPasswordTest, RefusedPasswordLeavesTheBufferAlone) {
    std::strcpy(extraction_.password.held_password.get(), "wrong");
    buffer_rest(ENCRYPTED_CRC_CHECK, PLAIN_SIZE, 0);
    const std::vector<unsigned char> before = buffer_;
    // "wrong" happens to fail the check byte of this header.
    ASSERT_NE(check_password(extraction_, ENCRYPTED_CRC_CHECK.data()), 0);
    EXPECT_EQ(buffer_, before);
}

}  // namespace

// dexar's password dialogue against the in-memory services and their
// scripted console: what the user is asked, what a typed answer does, and
// that the console is given back with echo on whatever the answer.
class PasswordDialogueTest : public CheckPasswordTest {
protected:
    void SetUp() override {
        CheckPasswordTest::SetUp();
        extraction_.password.reset();
        extraction_.password.new_archive = 1;
        reader_.archive_name = archive_name_;
        std::strcpy(reader_.name_buffer, "notes.txt");
    }
    void TearDown() override {
        reader_.archive_name = nullptr;
        CheckPasswordTest::TearDown();
    }

    // The whole encrypted member, header first, is in the input buffer.
    void buffer_member(const std::vector<unsigned char>& encrypted) {
        buffer_ = encrypted;
        archive_input.position = buffer_.data();
        archive_input.available = static_cast<int32_t>(buffer_.size());
        archive_input.member_remaining = static_cast<int64_t>(buffer_.size());
    }

    // Runs the dialogue for the member; returns its result and what it
    // wrote on standard error.
    int obtain(std::string& shown) {
        ::testing::internal::CaptureStderr();
        const int result = obtain_password(extraction_);
        shown = ::testing::internal::GetCapturedStderr();
        return result;
    }

    std::string member_text() const {
        return std::string(buffer_.begin() + ENCRYPTION_HEADER_BYTES, buffer_.end());
    }

    FakeServices fake_;
    ScopedServices scoped_{fake_};
    char archive_name_[8] = "a.zip";
};

constexpr const char* FIRST_PROMPT = "[a.zip] notes.txt password: ";
constexpr const char* REENTER_PROMPT = "password incorrect--reenter: ";

TEST_F(PasswordDialogueTest, TypedAnswersDecideTheMembersPassword) {
    const struct {
        const char* what;
        std::vector<std::string> typed;
        int result;
        std::string shown;   // the prompts, each answer ended by a line feed
    } cases[] = {
        {"right at once", {"secret"}, 0, std::string(FIRST_PROMPT) + "\n"},
        {"wrong, then right", {"wrong", "secret"}, 0,
         std::string(FIRST_PROMPT) + "\n" + REENTER_PROMPT + "\n"},
        {"wrong three times", {"wrong", "Secret", "wrong"}, 1,
         std::string(FIRST_PROMPT) + "\n" + REENTER_PROMPT + "\n" + REENTER_PROMPT + "\n"},
        {"an empty answer", {""}, 1, std::string(FIRST_PROMPT) + "\n"},
    };
    for (const auto& c : cases) {
        extraction_.password.reset();
        extraction_.password.new_archive = 1;
        fake_.console_keys.clear();
        for (const std::string& line : c.typed) fake_.type_line(line);
        buffer_member(ENCRYPTED_CRC_CHECK);
        std::string shown;
        EXPECT_EQ(obtain(shown), c.result) << c.what;
        EXPECT_EQ(shown, c.shown) << c.what;
        EXPECT_TRUE(fake_.console_keys.empty()) << c.what;
        EXPECT_FALSE(fake_.echo_off) << c.what;
        EXPECT_EQ(fake_.console_opened, fake_.console_closed) << c.what;
        // A password that fits has decrypted what was buffered of the data.
        if (c.result == 0) {
            EXPECT_EQ(member_text(), PLAIN) << c.what;
        }
    }
}

TEST_F(PasswordDialogueTest, PasswordThatFitIsTriedFirstOnTheNextMember) {
    fake_.type_line("secret");
    buffer_member(ENCRYPTED_CRC_CHECK);
    std::string shown;
    ASSERT_EQ(obtain(shown), 0);
    const int opened = fake_.console_opened;

    buffer_member(ENCRYPTED_CRC_CHECK);
    EXPECT_EQ(obtain(shown), 0);
    EXPECT_EQ(shown, "");
    EXPECT_EQ(fake_.console_opened, opened);
    EXPECT_EQ(member_text(), PLAIN);
}

TEST_F(PasswordDialogueTest, EmptyAnswerStopsTheAskingForTheArchive) {
    fake_.type_line("");
    buffer_member(ENCRYPTED_CRC_CHECK);
    std::string shown;
    ASSERT_EQ(obtain(shown), 1);

    // The next member of the archive is not asked about.
    fake_.type_line("secret");
    buffer_member(ENCRYPTED_CRC_CHECK);
    EXPECT_EQ(obtain(shown), 1);
    EXPECT_EQ(shown, "");
    EXPECT_EQ(fake_.console_keys.size(), std::string("secret\r").size());

    // The next archive asks again.
    extraction_.password.new_archive = 1;
    buffer_member(ENCRYPTED_CRC_CHECK);
    EXPECT_EQ(obtain(shown), 0);
    EXPECT_EQ(shown, std::string(FIRST_PROMPT) + "\n");
}

TEST_F(PasswordDialogueTest, NoConsoleMeansNoPasswordCanBeRead) {
    fake_.has_console = false;
    buffer_member(ENCRYPTED_CRC_CHECK);
    std::string shown;
    EXPECT_EQ(obtain(shown), RC_MEM_PASS);
    EXPECT_EQ(shown, FIRST_PROMPT);
}

// ---- AES (libcrypto) ----------------------------------------------------------
//
// The expected values come from the fixture writer's own AES
// (tests/fixtures/zipaes.py, FIPS 197 written out): for the password
// "secret", the salt 0, 1, 2, ... and 5000 bytes of data, the verifier, the
// CRC-32 of the data run through the counter mode (which crosses into the
// counter's second byte after 256 blocks), and the authentication code of
// the bytes the decryption was given.

namespace {

struct AesVector {
    unsigned strength;
    uint8_t verifier[2];
    uint32_t crc_of_output;
    uint8_t code[AES_AUTHENTICATION_BYTES];
};
const AesVector AES_VECTORS[] = {
    {3, {0xa3, 0x36}, 0xe1563dba, {0x54, 0xfc, 0x79, 0xe6, 0xc5, 0x69, 0xb0, 0x98, 0x39, 0x5e}},
    {1, {0xd7, 0x7e}, 0x34fefd4b, {0xd3, 0xef, 0x51, 0x57, 0x5c, 0x12, 0xf3, 0xbd, 0xd8, 0x13}},
};

std::vector<unsigned char> aes_header(const AesVector& v) {
    std::vector<unsigned char> header(aes_salt_bytes(v.strength) + AES_VERIFIER_BYTES);
    for (size_t i = 0; i < aes_salt_bytes(v.strength); ++i) header[i] = static_cast<unsigned char>(i);
    header[aes_salt_bytes(v.strength)] = v.verifier[0];
    header[aes_salt_bytes(v.strength) + 1] = v.verifier[1];
    return header;
}

std::vector<unsigned char> aes_plain() {
    std::vector<unsigned char> data(5000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>((i * 7 + i / 251) & 0xFF);
    return data;
}

}  // namespace

TEST(AesDecryption, CounterModeAndCodeMatchTheFormatInPiecesOfAnySize) {
    ASSERT_TRUE(AesDecryption::available());
    for (const AesVector& v : AES_VECTORS) {
        for (size_t piece : {size_t{1}, size_t{15}, size_t{16}, size_t{4097}, size_t{5000}}) {
            AesDecryption aes;
            ASSERT_TRUE(aes.start("secret", v.strength, aes_header(v).data()));
            std::vector<unsigned char> data = aes_plain();
            for (size_t at = 0; at < data.size(); at += piece)
                aes.decrypt(data.data() + at, std::min(piece, data.size() - at));
            EXPECT_EQ(crc32(0, data.data(), static_cast<unsigned>(data.size())), v.crc_of_output)
                << "strength " << v.strength << ", pieces of " << piece;
            unsigned char code[AES_AUTHENTICATION_BYTES];
            aes.authentication_code(code);
            EXPECT_EQ(std::memcmp(code, v.code, sizeof code), 0) << "strength " << v.strength;
        }
    }
}

TEST(AesDecryption, PasswordThatFailsTheVerifierIsRefused) {
    for (const AesVector& v : AES_VECTORS) {
        AesDecryption aes;
        EXPECT_FALSE(aes.start("Secret", v.strength, aes_header(v).data()));
        EXPECT_FALSE(aes.start("secret", 4, aes_header(v).data()));   // no such strength
        EXPECT_TRUE(aes.start("secret", v.strength, aes_header(v).data()));
    }
}
