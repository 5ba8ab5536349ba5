// list_test.cpp -- the listing's shared services: compression ratio,
// extended-attribute size of an extra field, date order and name display.
// The listing itself is exercised end to end by the command-line cases.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "archive/archive.h"
#include "fake_services.h"
#include "list/list.h"

namespace {

struct RatioCase {
    uint32_t size;
    uint32_t packed;
    int16_t expected;   // tenths of a percent
};

const RatioCase RATIO_CASES[] = {
    {0, 0, 0},
    {0, 100, 0},                  // an empty member shows 0%
    {1000, 995, 5},               // rounds up to " 1%"
    {1000, 1200, -200},           // growth: "-20%"
    {1000, 1000, 0},
    {1000, 0, 1000},
    {3, 1, 667},
    {2000000, 1000000, 500},      // the last size computed exactly
    {2000001, 1000000, 500},      // above it, in thousandths of the size
    {4000000, 1000000, 750},
    {3000000, 3300000, -100},
    {4000000000u, 1, 1000},
    {4294967295u, 1, 0},          // size - packed + t / 2 wraps in 32 bits
    {1, 30, -29000},
    {1, 34, 32536},               // -33000 keeps only its low 16 bits
    {1, 100, 32072},
    {1000, 5000000, 16863},       // (packed - size) * 1000 wraps in 32 bits first
};

TEST(PermilleRatio, ComputesTenthsOfAPercentIn32BitArithmetic) {
    for (const RatioCase& c : RATIO_CASES) {
        EXPECT_EQ(permille_ratio(c.size, c.packed), c.expected)
            << "size " << c.size << " packed " << c.packed;
    }
}

struct EaCase {
    const char* what;
    std::string field;
    uint32_t expected;
};

std::string block(uint16_t id, uint16_t length, const std::string& data) {
    std::string b;
    b += static_cast<char>(id & 0xff);
    b += static_cast<char>(id >> 8);
    b += static_cast<char>(length & 0xff);
    b += static_cast<char>(length >> 8);
    return b + data;
}

const std::string SIZE_4000("\xa0\x0f\x00\x00", 4);

TEST(ExtraFieldEaSize, ReadsTheSizeAnnouncedByAFirstEaBlock) {
    const EaCase cases[] = {
        {"EA block", block(9, 9, SIZE_4000 + std::string("\0\0\0\0\0", 5)), 4000},
        {"EA block holding only the size", block(9, 4, SIZE_4000), 4000},
        {"other first block", block(10, 4, SIZE_4000) + block(9, 4, SIZE_4000), 0},
        {"EA block too short for a size", block(9, 2, std::string("\0\0", 2)) + block(1, 0, ""), 0},
        {"field cut inside the size", block(9, 4, SIZE_4000).substr(0, 7), 0},
        {"empty field", std::string(), 0},
    };
    for (const EaCase& c : cases) {
        // Exactly the field's bytes on the heap, so a read past its end is caught.
        unsigned char* field = c.field.empty() ? nullptr : new unsigned char[c.field.size()];
        if (field != nullptr) std::memcpy(field, c.field.data(), c.field.size());
        EXPECT_EQ(extra_field_ea_size(field, static_cast<uint16_t>(c.field.size())), c.expected) << c.what;
        delete[] field;
    }
}

TEST(CountryDateOrder, MapsTheDateFormatWord) {
    FakeServices fake;
    ScopedServices scope(fake);
    const int formats[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {-1, 0}};
    for (const auto& f : formats) {
        fake.date_format = f[0];
        EXPECT_EQ(country_date_order(), f[1]) << "date format " << f[0];
    }
}

// What print_member_name shows for a name stored by a member of host
// (flags 0), with the services of fake.
std::string printed_name(const std::string& name, unsigned host = HOST_FAT) {
    ArchiveReader reader(g_options, Personality::EXTRACTOR);
    reader.name_facts.made_by_host = static_cast<uint8_t>(host);
    std::memcpy(reader.name_buffer, name.data(), name.size());
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    print_member_name(reader);
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

TEST(PrintMemberName, ShowsControlCharactersInCaretForm) {
    FakeServices fake;
    ScopedServices scope(fake);
    EXPECT_EQ(printed_name("dir/file.txt"), "dir/file.txt\n");
    EXPECT_EQ(printed_name("a\x01" "b\tc\x1b"), "a^Ab^Ic^[\n");
    // DEL is a control character too; the bytes above it are the locale's.
    EXPECT_EQ(printed_name("\x7f\xe9\xff\x9b"), "^?\xe9\xff\x9b\n");

    // A name of the greatest length kept, all control characters, doubles.
    std::string expected;
    for (int i = 0; i < NAME_BUFFER_SIZE - 1; ++i) expected += "^_";
    EXPECT_EQ(printed_name(std::string(NAME_BUFFER_SIZE - 1, '\x1f')), expected + "\n");
}

TEST(PrintMemberName, ConvertsANameOfTheCodePageInAUtf8Locale) {
    FakeServices fake;
    fake.national = {true, 850};
    ScopedServices scope(fake);
    EXPECT_EQ(printed_name("caf\x82\x01.txt"), "caf\xc3\xa9^A.txt\n");
    // A Unix name is UTF-8 as stored: a byte that is none shows as "M-".
    EXPECT_EQ(printed_name("caf\x82.txt", HOST_UNIX), "cafM-^B.txt\n");
    // The longest name, every byte a code-page letter of two UTF-8 bytes.
    std::string expected;
    for (int i = 0; i < NAME_BUFFER_SIZE - 1; ++i) expected += "\xc3\xa9";
    EXPECT_EQ(printed_name(std::string(NAME_BUFFER_SIZE - 1, '\x82')), expected + "\n");
}

}  // namespace
