// The archive reader: the reading of 32-bit archive offsets as file
// positions, the input layer over a real file (positionings within and
// across blocks, reloads, short and failed reads, the end of a member's
// data, decryption, reading ahead) and the choice of members by patterns.
// Whole archives are read end to end by the command-line cases, which also
// build the files of several gigabytes.  The Unicode path of a member's
// extra field and the matching of national names are here too.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "codecs/codecs.h"
#include "crypt/crypt.h"
#include "fake_services.h"
#include "charset/charset.h"
#include "temp_directory.h"

namespace {

constexpr int64_t GIB = int64_t{1} << 30;

struct PositionCase {
    int64_t length;     // of the file
    uint32_t value;     // an offset, or a sum of offsets modulo 2^32
    int64_t expected;
};

const PositionCase POSITION_CASES[] = {
    // Below 2 GiB: the signed reading, so that a sum past 2^31 - 1 wraps
    // below 0 and is a seek before the beginning.
    {10000, 16, 16},
    {10000, 0x7FFFFFFF, 0x7FFFFFFF},
    {10000, 0x80000100, -0x7FFFFF00},
    {10000, 0xFFFFFFF0, -16},
    {0, 0x80000000, INT32_MIN},
    // Exactly 2 GiB long: still the signed reading.
    {2 * GIB, 0x7FFFFFFF, 0x7FFFFFFF},
    {2 * GIB, 0x80000000, INT32_MIN},
    // 2.5 GiB: every position of the file is reached; from its length on
    // a value wraps below 0.
    {2 * GIB + GIB / 2, 0x90000000, 0x90000000},
    {2 * GIB + GIB / 2, 0x9FFFFFFF, 0x9FFFFFFF},
    {2 * GIB + GIB / 2, 0xA0000000, 0xA0000000 - (int64_t{1} << 32)},
    {2 * GIB + GIB / 2, 0xFFFFFFCE, -50},
    // Just under 4 GiB.
    {4 * GIB - 1, 0xFFFFFFFE, 0xFFFFFFFE},
    {4 * GIB - 1, 0xFFFFFFFF, -1},
    // Past 4 GiB the window holds the last 4 GiB of the file: a small
    // archive behind 5 GiB of other data is reached through the correction.
    {5 * GIB + 100, 16, 4 * GIB + 16},
    {5 * GIB + 100, static_cast<uint32_t>(GIB + 16), 5 * GIB + 16},
    {5 * GIB + 100, static_cast<uint32_t>(GIB + 100), GIB + 100},
};

TEST(ArchivePosition, ValueNamesThePositionInTheWindowEndingAtTheFileLength) {
    ArchiveReader reader(g_options, Personality::EXTRACTOR);
    for (const PositionCase& c : POSITION_CASES) {
        reader.archive_input.length = c.length;
        EXPECT_EQ(reader.archive_position(c.value), c.expected) << "length " << c.length << " value " << c.value;
    }
}

// With zip64 end records a 32-bit field holds only values below 4 GiB: the
// window stops there, and the correction is added to the offsets exactly.
TEST(ArchivePosition, WithZip64RecordsOffsetsAreExactBeyond4GiB) {
    ArchiveReader reader(g_options, Personality::EXTRACTOR);
    reader.end_record.has_zip64 = true;
    reader.archive_input.length = 5 * GIB + 100;
    EXPECT_EQ(reader.archive_position(16), 16);
    EXPECT_EQ(reader.archive_position(0xFFFFFFF0), 0xFFFFFFF0);
    reader.archive_input.offset_correction = 5 * GIB;
    EXPECT_EQ(reader.corrected_position(100, false), 5 * GIB + 100);
    reader.end_record.directory_offset = uint64_t{6} * GIB;
    EXPECT_EQ(reader.directory_position(), 11 * GIB);
    reader.archive_input.offset_correction = -200;
    EXPECT_EQ(reader.corrected_position(100, false), -100);   // before the start: the caller reports it
    // A file under 2 GiB reads the values as they stand.
    reader.archive_input.length = 10000;
    EXPECT_EQ(reader.archive_position(0xFFFFFFF0), -16);
    // Without zip64 end records an offset of a Zip64 block is exact too,
    // while one of the 32-bit field keeps the window.
    reader.end_record.has_zip64 = false;
    reader.archive_input.offset_correction = 0;
    EXPECT_EQ(reader.corrected_position(0xFFFFFFF0, false), -16);
    EXPECT_EQ(reader.corrected_position(uint64_t{5} * GIB, true), 5 * GIB);
}

// ---- the input layer over a file ----
//
// A temporary file whose every byte tells its position; the input is opened
// on it as the front end opens an archive.  What the buffer holds is seen
// by changing the file behind the input's back: a positioning that stays in
// the loaded block must still show the old byte, one that reads must show
// the new one.
//
// Every test runs twice: over a buffer of one block, and over the buffer
// the program allocates, which reads a regular file ahead.  Whatever a test
// checks must come out the same with both.

unsigned char byte_at(int64_t position) { return static_cast<unsigned char>((position * 7 + position / 256) & 0xFF); }

constexpr size_t ONE_BLOCK_BUFFER = INPUT_BUFFER_SIZE + INPUT_OVERLAP + 1;
constexpr size_t PROGRAM_BUFFER = INPUT_BUFFER_ALLOCATION;

class ArchiveInputTest : public testing::TestWithParam<size_t> {
protected:
    bool reads_ahead() const { return GetParam() == PROGRAM_BUFFER; }
    // The most bytes one load brings from a regular file.
    int32_t load_room() const { return reads_ahead() ? INPUT_READ_AHEAD : INPUT_BUFFER_SIZE; }

    void open_file(int64_t length) {
        std::string content(static_cast<size_t>(length), '\0');
        for (int64_t i = 0; i < length; ++i) content[static_cast<size_t>(i)] = static_cast<char>(byte_at(i));
        dir_.file("a.zip", content);
        path_ = dir_ / "a.zip";
        open_input(length);
    }
    void open_input(int64_t length) {
        reader_.close();
        ASSERT_TRUE(reader_.obtain_buffer(GetParam()));
        ASSERT_EQ(reader_.open(path_.data(), length), ArchiveOpen::OPENED);
        archive_input.buffer_start = NO_BLOCK;
        archive_input.available = 0;
    }
    // Changes one byte of the file without the input knowing.
    void change_file_byte(int64_t position, unsigned char value) {
        const int fd = ::open(path_.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, &value, 1, static_cast<off_t>(position)), 1);
        ::close(fd);
    }
    void truncate_file(int64_t length) { ASSERT_EQ(::truncate(path_.c_str(), static_cast<off_t>(length)), 0); }
    int next() {
        unsigned char b;
        return reader_.read_whole(&b, 1) ? b : -1;
    }

    TempDirectory dir_;
    std::string path_;
    ArchiveReader reader_{g_options, Personality::EXTRACTOR};
    ArchiveInput& archive_input = reader_.archive_input;
};

TEST_P(ArchiveInputTest, PositioningInsideTheLoadedBlockReadsNothingAndElsewhereReadsTheBlock) {
    open_file(3 * INPUT_BUFFER_SIZE + 100);
    ASSERT_EQ(reader_.seek_archive(100), RC_OK);
    EXPECT_EQ(archive_input.buffer_start, 0);
    EXPECT_EQ(archive_input.available, INPUT_BUFFER_SIZE - 100);
    EXPECT_EQ(next(), byte_at(100));

    change_file_byte(2000, 0x5A);
    ASSERT_EQ(reader_.seek_archive(2000), RC_OK);   // same block: the buffer's byte
    EXPECT_EQ(archive_input.available, INPUT_BUFFER_SIZE - 2000);
    EXPECT_EQ(next(), byte_at(2000));
    ASSERT_EQ(reader_.seek_archive(10), RC_OK);     // backwards in the block
    EXPECT_EQ(archive_input.available, INPUT_BUFFER_SIZE - 10);
    EXPECT_EQ(next(), byte_at(10));

    ASSERT_EQ(reader_.seek_archive(2 * INPUT_BUFFER_SIZE + 5), RC_OK);   // another block
    EXPECT_EQ(archive_input.buffer_start, 2 * INPUT_BUFFER_SIZE);
    EXPECT_EQ(next(), byte_at(2 * INPUT_BUFFER_SIZE + 5));
    ASSERT_EQ(reader_.seek_archive(2000), RC_OK);   // block 0 again: read afresh
    EXPECT_EQ(next(), 0x5A);

    // The last block holds only what the file has.
    ASSERT_EQ(reader_.seek_archive(3 * INPUT_BUFFER_SIZE + 40), RC_OK);
    EXPECT_EQ(archive_input.available, 60);
}

TEST_P(ArchiveInputTest, OffsetsGetTheCorrectionAndNoneFallsBeforeTheFile) {
    open_file(2 * INPUT_BUFFER_SIZE);
    archive_input.offset_correction = 1000;
    ASSERT_EQ(reader_.seek_archive(1100), RC_OK);
    EXPECT_EQ(next(), byte_at(2100));
    archive_input.offset_correction = -100;
    ASSERT_EQ(reader_.seek_archive(100), RC_OK);
    EXPECT_EQ(next(), byte_at(0));
    testing::internal::CaptureStderr();
    EXPECT_EQ(reader_.seek_archive(99), RC_BADERR);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error [" + path_ +
                                                          "]:  attempt to seek before beginning of zipfile\n"
                                                          "  (please check that you have transferred or created the "
                                                          "zipfile in the\n  appropriate BINARY mode and that you "
                                                          "have compiled dexar properly)\n");
}

TEST_P(ArchiveInputTest, RecordsAreReadAcrossBlocksAndAShortOneIsAFailedRead) {
    open_file(INPUT_BUFFER_SIZE + 10);
    ASSERT_EQ(reader_.seek_archive(INPUT_BUFFER_SIZE - 6), RC_OK);
    unsigned char record[12];
    ASSERT_TRUE(reader_.read_whole(record, sizeof record));   // 6 bytes here, 6 from the next block
    for (int i = 0; i < 12; ++i) EXPECT_EQ(record[i], byte_at(INPUT_BUFFER_SIZE - 6 + i)) << i;
    EXPECT_EQ(archive_input.buffer_start, INPUT_BUFFER_SIZE);
    EXPECT_EQ(archive_input.available, 4);

    // Four bytes are left: a 12-byte record is cut short.
    EXPECT_EQ(reader_.read_block(record, sizeof record), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(record[i], byte_at(INPUT_BUFFER_SIZE + 6 + i)) << i;
    ASSERT_EQ(reader_.seek_archive(INPUT_BUFFER_SIZE + 6), RC_OK);
    EXPECT_FALSE(reader_.read_whole(record, sizeof record));
    EXPECT_EQ(reader_.read_block(record, 1), 0);   // at the end of the file
}

TEST_P(ArchiveInputTest, APositioningThatReadsNothingLeavesNoBlockBehind) {
    open_file(INPUT_BUFFER_SIZE + 100);
    ASSERT_EQ(reader_.seek_archive(50), RC_OK);
    change_file_byte(60, 0xA5);
    EXPECT_EQ(reader_.seek_archive(5 * INPUT_BUFFER_SIZE), RC_EOF);
    EXPECT_EQ(archive_input.buffer_start, NO_BLOCK);
    EXPECT_EQ(archive_input.available, 0);
    // The buffer still holds block 0's bytes, but no longer counts as it.
    ASSERT_EQ(reader_.seek_archive(60), RC_OK);
    EXPECT_EQ(next(), 0xA5);
}

TEST_P(ArchiveInputTest, ReturningToAMarkReadsItsBlockAgain) {
    open_file(4 * INPUT_BUFFER_SIZE);
    ASSERT_EQ(reader_.seek_archive(INPUT_BUFFER_SIZE + 300), RC_OK);
    const InputMark mark = reader_.mark_input();
    ASSERT_EQ(reader_.seek_archive(3 * INPUT_BUFFER_SIZE + 7), RC_OK);   // a detour to a member
    EXPECT_EQ(next(), byte_at(3 * INPUT_BUFFER_SIZE + 7));
    reader_.return_to_mark(mark);
    EXPECT_EQ(archive_input.buffer_start, INPUT_BUFFER_SIZE);
    EXPECT_EQ(next(), byte_at(INPUT_BUFFER_SIZE + 300));

    // A marked block the file no longer has: no block, and the next read
    // finds the end.
    ASSERT_EQ(reader_.seek_archive(3 * INPUT_BUFFER_SIZE + 7), RC_OK);
    const InputMark late = reader_.mark_input();
    ASSERT_EQ(reader_.seek_archive(10), RC_OK);
    truncate_file(2 * INPUT_BUFFER_SIZE);
    reader_.return_to_mark(late);
    EXPECT_EQ(archive_input.buffer_start, NO_BLOCK);
    EXPECT_EQ(next(), -1);
}

TEST_P(ArchiveInputTest, AReadErrorIsReportedAndCopiesNothing) {
    open_file(100);
    reader_.close();
    archive_input.handle = ::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY);   // read(2) fails on it
    ASSERT_GE(archive_input.handle, 0);
    unsigned char record[4];
    testing::internal::CaptureStderr();
    EXPECT_EQ(reader_.read_block(record, sizeof record), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error:  zipfile read error\n");
    EXPECT_EQ(reader_.position_input(0), RC_EOF);
    EXPECT_EQ(archive_input.buffer_start, NO_BLOCK);
}

TEST_P(ArchiveInputTest, NextByteStopsAtTheMembersEndWithoutTakingTheNextByte) {
    open_file(3 * INPUT_BUFFER_SIZE);
    // A member of 20 bytes that straddles a block boundary.
    const int64_t start = INPUT_BUFFER_SIZE - 8;
    ASSERT_EQ(reader_.seek_archive(static_cast<int32_t>(start)), RC_OK);
    archive_input.member_remaining = 20;
    for (int i = 0; i < 20; ++i) ASSERT_EQ(reader_.next_byte(), byte_at(start + i)) << i;
    EXPECT_EQ(reader_.next_byte(), -1);
    EXPECT_EQ(reader_.next_byte(), -1);
    EXPECT_EQ(archive_input.member_remaining, -2);   // counts the bytes asked for past the end
    EXPECT_EQ(next(), byte_at(start + 20));          // the next header is still there

    // A member whose data the file does not hold to its end.
    ASSERT_EQ(reader_.seek_archive(3 * INPUT_BUFFER_SIZE - 2), RC_OK);
    archive_input.member_remaining = 10;
    EXPECT_EQ(reader_.next_byte(), byte_at(3 * INPUT_BUFFER_SIZE - 2));
    EXPECT_EQ(reader_.next_byte(), byte_at(3 * INPUT_BUFFER_SIZE - 1));
    EXPECT_EQ(reader_.next_byte(), -1);
}

TEST_P(ArchiveInputTest, RefillsDecryptTheMembersShareOnlyOnceAPasswordIsAccepted) {
    open_file(2 * INPUT_BUFFER_SIZE);
    crc32_use_constant_table();
    // The member's last 6 bytes lie in the next block.
    const int64_t start = INPUT_BUFFER_SIZE - 4;
    unsigned char expected[6];
    for (int i = 0; i < 6; ++i) expected[i] = byte_at(INPUT_BUFFER_SIZE + i);
    CipherKeys keys;
    start_keys(keys, "pw");
    decrypt_bytes(keys, expected, sizeof expected);

    CipherKeys member_keys;
    for (const bool decrypting : {false, true}) {
        ASSERT_EQ(reader_.seek_archive(static_cast<int32_t>(start)), RC_OK);
        archive_input.member_remaining = 10;
        archive_input.decrypting = decrypting;
        archive_input.keys = &member_keys;
        start_keys(member_keys, "pw");
        // The bytes buffered before are the password check's to decrypt.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(reader_.next_byte(), byte_at(start + i)) << i;
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(reader_.next_byte(), decrypting ? expected[i] : byte_at(INPUT_BUFFER_SIZE + i)) << decrypting << i;
        EXPECT_EQ(reader_.next_byte(), -1);
        // Behind the member the block is as stored.
        EXPECT_EQ(next(), byte_at(INPUT_BUFFER_SIZE + 6)) << decrypting;
    }
}

// A member's bytes, taken the way the decoders take them: in spans where
// the input offers them, with input_fetch (or next_byte, every third time)
// where it offers none.  Returns the bytes and records the longest span.
std::vector<unsigned char> take_member(ArchiveReader& reader, uint32_t& longest_span) {
    std::vector<unsigned char> taken;
    longest_span = 0;
    for (int turn = 0;; ++turn) {
        uint32_t count;
        const unsigned char* span = reader.input_span(count);
        if (count > 0) {
            if (count > longest_span) longest_span = count;
            taken.insert(taken.end(), span, span + count);
            reader.input_consume(count);
        } else if (turn % 3 == 0) {
            const int byte = reader.next_byte();
            if (byte < 0) break;
            taken.push_back(static_cast<unsigned char>(byte));
        } else if (!reader.input_fetch()) {
            break;
        }
    }
    return taken;
}

std::vector<unsigned char> file_bytes(int64_t from, int64_t count) {
    std::vector<unsigned char> bytes;
    for (int64_t i = 0; i < count; ++i) bytes.push_back(byte_at(from + i));
    return bytes;
}

TEST_P(ArchiveInputTest, MemberDataComeInSpansAsLongAsALoadAndNeverPastTheMember) {
    open_file(3 * INPUT_READ_AHEAD);
    const int64_t start = 100, size = 2 * INPUT_READ_AHEAD + 5000;
    ASSERT_EQ(reader_.seek_archive(static_cast<int32_t>(start)), RC_OK);
    archive_input.member_remaining = size;
    uint32_t first;
    reader_.input_span(first);
    EXPECT_EQ(first, static_cast<uint32_t>(INPUT_BUFFER_SIZE - start));   // the positioning read one block
    uint32_t longest;
    EXPECT_EQ(take_member(reader_, longest), file_bytes(start, size));
    EXPECT_EQ(longest, static_cast<uint32_t>(load_room()));
    EXPECT_EQ(archive_input.member_remaining, -1);
    EXPECT_EQ(next(), byte_at(start + size));   // what follows the member is still there
}

TEST_P(ArchiveInputTest, PositioningsReadAfreshOutsideTheCurrentBlockWhateverTheBufferHolds) {
    open_file(8 * INPUT_BUFFER_SIZE);
    unsigned char record[INPUT_BUFFER_SIZE];
    ASSERT_EQ(reader_.seek_archive(100), RC_OK);
    ASSERT_TRUE(reader_.read_whole(record, INPUT_BUFFER_SIZE - 100));
    // Reading on loads block 1, and with the read-ahead block 2 as well; the
    // read stops right at the end of block 1, which stays the current block.
    ASSERT_TRUE(reader_.read_whole(record, INPUT_BUFFER_SIZE));
    EXPECT_EQ(record[0], byte_at(INPUT_BUFFER_SIZE));
    change_file_byte(INPUT_BUFFER_SIZE + 52, 0x11);
    change_file_byte(2 * INPUT_BUFFER_SIZE + 4, 0x22);
    ASSERT_EQ(reader_.seek_archive(INPUT_BUFFER_SIZE + 52), RC_OK);   // the current block: no read
    EXPECT_EQ(next(), byte_at(INPUT_BUFFER_SIZE + 52));
    ASSERT_EQ(reader_.seek_archive(2 * INPUT_BUFFER_SIZE + 4), RC_OK);   // the next block: read afresh
    EXPECT_EQ(next(), 0x22);

    // A positioning at the start of a block makes that block the current one.
    ASSERT_EQ(reader_.seek_archive(6 * INPUT_BUFFER_SIZE), RC_OK);
    change_file_byte(6 * INPUT_BUFFER_SIZE + 10, 0x33);
    ASSERT_EQ(reader_.seek_archive(6 * INPUT_BUFFER_SIZE + 10), RC_OK);
    EXPECT_EQ(next(), byte_at(6 * INPUT_BUFFER_SIZE + 10));
    // So does a mark's block when the input comes back to it.
    const InputMark mark = reader_.mark_input();
    ASSERT_EQ(reader_.seek_archive(0), RC_OK);
    reader_.return_to_mark(mark);
    change_file_byte(6 * INPUT_BUFFER_SIZE + 1000, 0x44);
    ASSERT_EQ(reader_.seek_archive(6 * INPUT_BUFFER_SIZE + 1000), RC_OK);
    EXPECT_EQ(next(), byte_at(6 * INPUT_BUFFER_SIZE + 1000));
    EXPECT_EQ(next(), byte_at(6 * INPUT_BUFFER_SIZE + 1001));
}

// An encrypted member: its 12-byte header comes through as stored, then the
// password is accepted and the rest of its data come decrypted, each byte
// once; what follows it stays as stored.  When the decoder stops early, the
// current block keeps what was decrypted of it, and the blocks after it are
// read as stored -- as a reader of one block at a time would find them.
struct EncryptedLayout {
    const char* name;
    int64_t start;       // of the member's data
    int64_t size;        // with the header
    int64_t taken;       // of the data after the header; size - 12 for all
};

const EncryptedLayout ENCRYPTED_LAYOUTS[] = {
    {"header straddling a block end", INPUT_BUFFER_SIZE - 5, 9000, 9000 - 12},
    {"header ending at a block end", INPUT_BUFFER_SIZE - 12, 300, 300 - 12},
    {"longer than a load", 700, INPUT_READ_AHEAD + 3 * INPUT_BUFFER_SIZE, INPUT_READ_AHEAD + 3 * INPUT_BUFFER_SIZE - 12},
    {"decoder stops early", 300, 20000, 3000},
    {"header straddling, decoder stops early", INPUT_BUFFER_SIZE - 5, 20000, 3000},
    {"decoder stops at a block end", 300, 20000, 2 * INPUT_BUFFER_SIZE - 312},
};

TEST_P(ArchiveInputTest, EncryptedMembersAreDecryptedOnceAndOnlyWhereABlockAtATimeWould) {
    open_file(INPUT_READ_AHEAD + 8 * INPUT_BUFFER_SIZE);
    crc32_use_constant_table();
    for (const EncryptedLayout& c : ENCRYPTED_LAYOUTS) {
        const int64_t data = c.start + ENCRYPTION_HEADER_BYTES;
        const int64_t data_size = c.size - ENCRYPTION_HEADER_BYTES;
        std::vector<unsigned char> plain = file_bytes(data, data_size);
        CipherKeys keys;
        start_keys(keys, "pw");
        decrypt_bytes(keys, plain.data(), static_cast<uint32_t>(plain.size()));

        ASSERT_EQ(reader_.seek_archive(static_cast<int32_t>(c.start)), RC_OK) << c.name;
        archive_input.member_remaining = c.size;
        archive_input.decrypting = false;
        for (int i = 0; i < ENCRYPTION_HEADER_BYTES; ++i) ASSERT_EQ(reader_.next_byte(), byte_at(c.start + i)) << c.name;
        start_keys(keys, "pw");
        reader_.start_member_decryption(keys);
        std::vector<unsigned char> taken;
        while (static_cast<int64_t>(taken.size()) < c.taken) {
            uint32_t count;
            const unsigned char* span = reader_.input_span(count);
            if (count == 0) {
                const int byte = reader_.next_byte();
                ASSERT_GE(byte, 0) << c.name;
                taken.push_back(static_cast<unsigned char>(byte));
                continue;
            }
            if (count > c.taken - static_cast<int64_t>(taken.size()))
                count = static_cast<uint32_t>(c.taken - static_cast<int64_t>(taken.size()));
            taken.insert(taken.end(), span, span + count);
            reader_.input_consume(count);
        }
        EXPECT_TRUE(std::equal(taken.begin(), taken.end(), plain.begin())) << c.name;

        const int64_t stop = data + c.taken;
        if (c.taken == data_size) {
            EXPECT_EQ(reader_.next_byte(), -1) << c.name;
            unsigned char after[100];
            ASSERT_TRUE(reader_.read_whole(after, sizeof after)) << c.name;
            EXPECT_EQ(std::vector<unsigned char>(after, after + sizeof after), file_bytes(stop, sizeof after)) << c.name;
            continue;
        }
        // Stopped early: back to where the decoder stopped, then on as a
        // record read would go, to past the member's end.
        const int64_t current_end = (stop - 1) / INPUT_BUFFER_SIZE * INPUT_BUFFER_SIZE + INPUT_BUFFER_SIZE;
        ASSERT_EQ(reader_.seek_archive(static_cast<int32_t>(stop)), RC_OK) << c.name;
        const int64_t span = data + data_size + 50 - stop;
        std::vector<unsigned char> expected;
        for (int64_t f = stop; f < stop + span; ++f)
            expected.push_back(f < current_end ? plain[static_cast<size_t>(f - data)] : byte_at(f));
        std::vector<unsigned char> seen(static_cast<size_t>(span));
        ASSERT_TRUE(reader_.read_whole(seen.data(), static_cast<uint16_t>(span))) << c.name;
        EXPECT_EQ(seen, expected) << c.name;
    }
}

TEST_P(ArchiveInputTest, AtTheEndFetchingMoreActsAsNextByteAndAFailedRefillLosesNoByte) {
    // The file ends 952 bytes into block 1.
    open_file(INPUT_BUFFER_SIZE + 952);
    for (const bool fetch : {false, true}) {
        ASSERT_EQ(reader_.seek_archive(INPUT_BUFFER_SIZE + 50), RC_OK);
        archive_input.member_remaining = 5000;   // more than the file holds
        for (int64_t f = INPUT_BUFFER_SIZE + 50; f < INPUT_BUFFER_SIZE + 952; ++f) ASSERT_EQ(reader_.next_byte(), byte_at(f));
        // The file's end is the end of the member's data: the bytes asked
        // for from there on are counted past it, as at the end of its
        // compressed size, and next_byte goes to the file no more.
        if (fetch) EXPECT_FALSE(reader_.input_fetch());
        else EXPECT_EQ(reader_.next_byte(), -1);
        EXPECT_EQ(archive_input.member_remaining, -1) << fetch;
        EXPECT_EQ(reader_.next_byte(), -1);
        EXPECT_EQ(archive_input.member_remaining, -2) << fetch;
        // Back into the block: every byte up to the end of the file is there.
        ASSERT_EQ(reader_.seek_archive(INPUT_BUFFER_SIZE + 10), RC_OK);
        std::vector<unsigned char> rest(942);
        EXPECT_EQ(reader_.read_block(rest.data(), 1000), 942) << fetch;
        EXPECT_EQ(rest, file_bytes(INPUT_BUFFER_SIZE + 10, 942)) << fetch;
    }
    // A member that ends: fetching finds the end without reading past it.
    ASSERT_EQ(reader_.seek_archive(100), RC_OK);
    archive_input.member_remaining = 1948;
    uint32_t longest;
    EXPECT_EQ(take_member(reader_, longest), file_bytes(100, 1948));
    EXPECT_FALSE(reader_.input_fetch());
    EXPECT_EQ(archive_input.member_remaining, -2);
    EXPECT_EQ(next(), byte_at(INPUT_BUFFER_SIZE));
}

// Where a run of operations in any order must stand: positionings anywhere
// (also past the end and back into the block last loaded), records of any
// length, members taken in spans and single bytes, detours from a mark.
// The model is only the file position the next byte comes from.
TEST_P(ArchiveInputTest, AnyMixOfReadsFindsTheFilesBytesWhereTheyAre) {
    const int64_t length = 2 * INPUT_READ_AHEAD + 1234;
    open_file(length);
    std::mt19937 random(20261218);
    auto below = [&](int64_t n) { return static_cast<int64_t>(random() % static_cast<uint64_t>(n)); };
    // Where the next byte comes from; -1: the input finds the end.  An input
    // just opened reads on from the start of the file.
    int64_t at = 0;
    auto expect_bytes = [&](const std::vector<unsigned char>& got, int64_t wanted, const char* what, int step) {
        const int64_t have = at < 0 ? 0 : std::max<int64_t>(0, std::min(wanted, length - at));
        ASSERT_EQ(static_cast<int64_t>(got.size()), have) << what << " at step " << step;
        EXPECT_EQ(got, file_bytes(at, have)) << what << " at step " << step;
        if (at >= 0) at += have;
    };
    for (int step = 0; step < 600; ++step) {
        switch (below(4)) {
        case 0: {   // a positioning: near where the input stands, or anywhere
            const int64_t target = (at >= 0 && below(2) == 0) ? std::max<int64_t>(0, at - 3000 + below(6000))
                                                              : below(length + 3 * INPUT_BUFFER_SIZE);
            const bool has_block = target - target % INPUT_BUFFER_SIZE < length;
            ASSERT_EQ(reader_.position_input(target), has_block ? RC_OK : RC_EOF) << "step " << step;
            at = has_block ? target : -1;
            break;
        }
        case 1: {   // a record
            const int64_t n = 1 + below(6000);
            std::vector<unsigned char> got(static_cast<size_t>(n));
            got.resize(reader_.read_block(got.data(), static_cast<uint16_t>(n)));
            expect_bytes(got, n, "record", step);
            break;
        }
        case 2: {   // a member's data
            const int64_t n = below(2) == 0 ? below(3000) : below(INPUT_READ_AHEAD + 50000);
            archive_input.member_remaining = n;
            uint32_t longest;
            expect_bytes(take_member(reader_, longest), n, "member", step);
            break;
        }
        default: {   // a detour from a mark and back (a mark is taken where there is a block)
            if (at < 0) break;
            const InputMark mark = reader_.mark_input();
            const int64_t marked = at;
            ASSERT_EQ(reader_.position_input(below(length - 700)), RC_OK);
            unsigned char some[700];
            ASSERT_EQ(reader_.read_block(some, sizeof some), sizeof some);
            reader_.return_to_mark(mark);
            at = marked;
            break;
        }
        }
    }
}

TEST_P(ArchiveInputTest, AnInputThatIsNoRegularFileIsReadABlockAtATime) {
    path_ = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    // Both ends, so that the input's open finds a writer and does not wait.
    const int pipe_ends = ::open(path_.c_str(), O_RDWR);
    ASSERT_GE(pipe_ends, 0);
    std::string content(10000, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(byte_at(static_cast<int64_t>(i)));
    ASSERT_EQ(::write(pipe_ends, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    open_input(0);
    archive_input.buffer_start = 0;
    unsigned char record[100];
    ASSERT_TRUE(reader_.read_whole(record, sizeof record));
    EXPECT_EQ(std::vector<unsigned char>(record, record + sizeof record), file_bytes(0, sizeof record));
    int left = 0;
    ASSERT_EQ(::ioctl(pipe_ends, FIONREAD, &left), 0);
    EXPECT_EQ(left, 10000 - INPUT_BUFFER_SIZE);   // one block taken from the pipe, no more
    ::close(pipe_ends);
}

INSTANTIATE_TEST_SUITE_P(Buffers, ArchiveInputTest, testing::Values(ONE_BLOCK_BUFFER, PROGRAM_BUFFER),
                         [](const testing::TestParamInfo<size_t>& buffer) {
                             return std::string(buffer.param == PROGRAM_BUFFER ? "ReadAhead" : "OneBlock");
                         });

// ---- choosing members ----

class MemberSelectorTest : public testing::Test {
protected:
    void SetUp() override {
        lists_.include_patterns = includes_;
        lists_.include_count = 2;
        lists_.exclude_patterns = excludes_;
        lists_.exclude_count = 2;
    }

    // A selector of the fixture's lists.
    MemberSelector make_selector(int fold_case, bool match_all = false) {
        return {lists_, match_all, fold_case, national_case_tables()};
    }
    // Whether selector takes a member of that name, made on host with
    // those flags.
    bool takes(MemberSelector& selector, const char* name, unsigned host = HOST_UNIX, uint16_t flags = 0) {
        reader_.name_facts = NameFacts{static_cast<uint8_t>(host), flags, 0};
        std::snprintf(reader_.name_buffer, sizeof reader_.name_buffer, "%s", name);
        reader_.unicode_name.reset();
        return selector.selects(reader_);
    }

    char txt_[6] = "*.txt", a_[3] = "a*", b_[4] = "*b*", zz_[3] = "zz";
    char* includes_[3] = {txt_, a_, nullptr};
    char* excludes_[3] = {b_, zz_, nullptr};
    ArgumentLists lists_{};
    ArchiveReader reader_{g_options, Personality::EXTRACTOR};
};

TEST_F(MemberSelectorTest, IncludeThenExcludeFirstMatchesCountAndTheRestAreReported) {
    MemberSelector selector = make_selector(0);
    const struct {
        const char* name;
        bool selected;
    } cases[] = {
        {"a.txt", true},    // *.txt
        {"b.txt", false},   // *.txt, then excluded by *b*
        {"ax", true},       // a*
        {"q", false},       // no include pattern
        {"A.TXT", false},   // case counts
    };
    for (const auto& c : cases) EXPECT_EQ(takes(selector, c.name), c.selected) << c.name;
    testing::internal::CaptureStderr();
    selector.report_unmatched();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "caution: excluded filename not matched:  zz\n");

    MemberSelector folding = make_selector(1);
    EXPECT_TRUE(takes(folding, "A.TXT"));
    testing::internal::CaptureStderr();
    folding.report_unmatched();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "caution: filename not matched:  a*\n"
              "caution: excluded filename not matched:  *b*\n"
              "caution: excluded filename not matched:  zz\n");
}

TEST_F(MemberSelectorTest, EveryMemberWithoutNamesAndNoCautionsWithoutFlags) {
    MemberSelector all = make_selector(0, true);
    EXPECT_TRUE(takes(all, "b.txt"));
    // Lists whose counts are 0 keep no flags: they are matched, never reported.
    lists_.include_count = 0;
    lists_.exclude_count = 0;
    MemberSelector unflagged = make_selector(0);
    EXPECT_FALSE(takes(unflagged, "b.txt"));
    testing::internal::CaptureStderr();
    unflagged.report_unmatched();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// In a UTF-8 locale a name of the code page is matched with the patterns in
// the code page, "?" and sets taking one national character; names in UTF-8
// are matched with the patterns as typed.
TEST_F(MemberSelectorTest, NamesOfTheCodePageAreMatchedInTheCodePage) {
    FakeServices fake;
    fake.national = {true, 437};
    // The case tables of 437 for e acute.
    fake.map_ascii_letters();
    fake.map_upper(0x82, 0x90);
    ScopedServices scope(fake);
    forget_case_tables();
    char one[] = "caf?.txt", typed[] = "caf\xc3\xa9.*", set[] = "*[\xc3\x89\xc3\xa9].txt", euro[] = "\xe2\x82\xac*",
         raw[] = "caf\x82.txt";
    char* patterns[] = {one, typed, set, euro, raw, nullptr};
    lists_.include_patterns = patterns;
    lists_.include_count = 5;
    lists_.exclude_patterns = nullptr;
    lists_.exclude_count = 0;
    const struct {
        const char* name;
        unsigned host;
        uint16_t flags;
        int fold;
        bool selected;
    } cases[] = {
        {"caf\x82.txt", HOST_FAT, 0, 0, true},                  // "?" is one national character
        {"caf\x82.doc", HOST_NTFS, 0, 0, true},                 // the typed e acute, in the code page
        {"\x90.txt", HOST_HPFS, 0, 0, true},                    // a set of national letters
        {"caf\xc3\xa9.txt", HOST_FAT, FLAG_UTF8_NAME, 0, true}, // UTF-8: the patterns as typed
        {"caf\xc3\xa9.txt", HOST_UNIX, 0, 0, true},
        {"\xe2\x82\xac.txt", HOST_UNIX, 0, 0, true},
        {"\xee.txt", HOST_FAT, 0, 0, false},                     // no euro sign in 437
        {"CAF\x90.DOC", HOST_FAT, 0, 0, false},
        {"CAF\x90.DOC", HOST_FAT, 0, 1, true},                   // -C folds with the code page's tables
        {"CAF\xc3\x89.DOC", HOST_UNIX, 0, 1, false},             // in UTF-8 only A to Z fold
        {"CAF\xc3\xa9.DOC", HOST_UNIX, 0, 1, true},
    };
    for (const auto& c : cases) {
        MemberSelector chosen = make_selector(c.fold);
        EXPECT_EQ(takes(chosen, c.name, c.host, c.flags), c.selected) << c.name << " host " << c.host;
    }
    // A pattern that is no UTF-8 is taken in bytes of the code page.
    char* raw_pattern[] = {raw, nullptr};
    lists_.include_patterns = raw_pattern;
    lists_.include_count = 1;
    MemberSelector in_bytes = make_selector(0);
    EXPECT_TRUE(takes(in_bytes, "caf\x82.txt", HOST_FAT));
    EXPECT_FALSE(takes(in_bytes, "caf\xc3\xa9.txt", HOST_UNIX));
    // A name in UTF-8 is matched byte by byte: "?" is one byte of it.
    char two[] = "caf??.txt";
    char* bytewise[] = {one, two, nullptr};
    lists_.include_patterns = bytewise;
    lists_.include_count = 2;
    MemberSelector bytes = make_selector(0);
    EXPECT_TRUE(takes(bytes, "caf\xc3\xa9.txt", HOST_UNIX));
    // In a locale that is not UTF-8 every name is matched as typed: the
    // raw pattern takes the name of the code page, the UTF-8 one does not.
    fake.national = {false, 437};
    char* raw_only[] = {raw, typed, nullptr};
    lists_.include_patterns = raw_only;
    lists_.include_count = 2;
    MemberSelector plain = make_selector(0);
    EXPECT_TRUE(takes(plain, "caf\x82.txt", HOST_FAT));
    EXPECT_FALSE(takes(plain, "caf\x82.doc", HOST_FAT));
    forget_case_tables();
}

// ---- the Unicode path ----

std::string le16(uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string le32(uint32_t v) { return le16(static_cast<uint16_t>(v & 0xFFFF)) + le16(static_cast<uint16_t>(v >> 16)); }
uint32_t crc_of(const std::string& s) { return crc32_of(reinterpret_cast<const uint8_t*>(s.data()), static_cast<uint32_t>(s.size())); }

// A Unicode path block for the stored name, with its data size given or
// computed.
std::string unicode_block(const std::string& name, uint32_t crc, uint8_t version = 1, int size = -1) {
    const std::string data = std::string(1, static_cast<char>(version)) + le32(crc) + name;
    return le16(EXTRA_ID_UNICODE_PATH) + le16(static_cast<uint16_t>(size < 0 ? data.size() : static_cast<size_t>(size))) + data;
}

const std::string STORED = "caf\x82.txt";
const std::string UTF8_NAME = "caf\xc3\xa9.txt";
std::string repeated(const std::string& s, size_t n) {
    std::string r;
    for (size_t i = 0; i < n; ++i) r += s;
    return r;
}

TEST(UnicodePath, StandsForTheMemberOnlyWhenItFitsTheStoredName) {
    const uint32_t crc = crc_of(STORED);
    const uint32_t directory_crc = crc_of(STORED + "/");
    const std::string other_block = le16(0x000A) + le16(4) + "abcd";
    const std::string clef = "\xf0\x9d\x84\x9e";
    const struct {
        const char* what;
        std::string field;
        bool utf8_locale;
        bool whole;
        uint16_t member_flags;
        std::string expected;
        std::string stored = STORED;
        bool type_differs = false;
    } cases[] = {
        {"fits", unicode_block(UTF8_NAME, crc), true, true, 0, UTF8_NAME},
        {"behind another block", other_block + unicode_block(UTF8_NAME, crc), true, true, 0, UTF8_NAME},
        {"lowered by -L, A to Z only", unicode_block("\xc3\x89T\xc3\x89.TXT", crc), true, true,
         MEMBER_LOWERCASE_NAME, "\xc3\x89t\xc3\x89.txt"},
        {"260 characters of four bytes", unicode_block(repeated(clef, 260), crc), true, true, 0,
         repeated(clef, 260)},
        {"another name's CRC", unicode_block(UTF8_NAME, crc ^ 1), true, true, 0, ""},
        {"version 2", unicode_block(UTF8_NAME, crc, 2), true, true, 0, ""},
        {"not UTF-8", unicode_block("caf\xe9.txt", crc), true, true, 0, ""},
        {"a NUL inside", unicode_block(std::string("caf\0e", 5), crc), true, true, 0, ""},
        {"no name", unicode_block("", crc), true, true, 0, ""},
        {"261 characters", unicode_block(repeated("e", 261), crc), true, true, 0, ""},
        {"cut off by the end of the field", unicode_block(UTF8_NAME, crc, 1, 20), true, true, 0, ""},
        {"the first block counts", unicode_block(UTF8_NAME, crc, 2) + unicode_block(UTF8_NAME, crc), true, true, 0,
         ""},
        {"the stored name was cut", unicode_block(UTF8_NAME, crc), true, false, 0, ""},
        {"a locale that is not UTF-8", unicode_block(UTF8_NAME, crc), false, true, 0, ""},
        // The stored name says whether the member is a directory.
        {"a directory for a file", unicode_block(UTF8_NAME + "/", crc), true, true, 0, "", STORED, true},
        {"a file for a directory", unicode_block(UTF8_NAME, directory_crc), true, true, 0, "", STORED + "/", true},
        {"a directory for a directory", unicode_block(UTF8_NAME + "/", directory_crc), true, true, 0, UTF8_NAME + "/",
         STORED + "/"},
    };
    for (const auto& c : cases) {
        FakeServices fake;
        fake.national = {c.utf8_locale, 437};
        ScopedServices scope(fake);
        ArchiveReader reader(g_options, Personality::EXTRACTOR);
        reader.name_facts.name_flags = c.member_flags;
        reader.unicode_name.reset();
        std::snprintf(reader.name_buffer, sizeof reader.name_buffer, "%s", c.stored.c_str());
        reader.unicode_name.name_crc = crc_of(c.stored);
        reader.unicode_name.name_whole = c.whole;
        // Exactly the field's bytes on the heap, so that a read past its end is caught.
        std::vector<unsigned char> field(c.field.begin(), c.field.end());
        unsigned char* bytes = new unsigned char[field.size()];
        std::memcpy(bytes, field.data(), field.size());
        reader.take_unicode_path(bytes, static_cast<uint16_t>(field.size()));
        delete[] bytes;
        EXPECT_EQ(std::string(reader.unicode_name.text), c.expected) << c.what;
        EXPECT_EQ(reader.unicode_name.type_differs, c.type_differs) << c.what;
    }
}

TEST(UnicodePath, TheCentralOneStandsForALocalNameOfTheSameCrc) {
    UnicodeName central{};
    std::snprintf(central.text, sizeof central.text, "%s", UTF8_NAME.c_str());
    central.name_crc = crc_of(STORED);
    const struct {
        const char* what;
        std::string local_name;
        const char* own;        // the local header's own Unicode path, or ""
        std::string expected;
    } cases[] = {
        {"same name", STORED, "", UTF8_NAME},
        {"another name", "other.txt", "", ""},
        {"its own block first", STORED, "x.txt", "x.txt"},
    };
    ArchiveReader reader(g_options, Personality::EXTRACTOR);
    for (const auto& c : cases) {
        reader.unicode_name.reset();
        reader.unicode_name.name_crc = crc_of(c.local_name);
        reader.unicode_name.name_whole = true;
        std::snprintf(reader.unicode_name.text, sizeof reader.unicode_name.text, "%s", c.own);
        reader.adopt_unicode_path(central);
        EXPECT_EQ(std::string(reader.unicode_name.text), c.expected) << c.what;
    }
}

// ---- Zip64 blocks and member times ----

std::string le(uint64_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

std::string block(uint16_t id, const std::string& data) { return le(id, 2) + le(data.size(), 2) + data; }

const unsigned char* bytes_of(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Each field that holds all ones takes the next value of the block, in the
// block's order; a block too short for them, or cut off by the end of the
// field, is cut short; without a block the fields keep their values.
TEST(Zip64Block, AllOnesFieldsTakeTheBlocksValuesInOrder) {
    const uint64_t ONES = 0xFFFFFFFF;
    const struct {
        const char* what;
        uint64_t usize, csize, offset;
        uint32_t disk;
        std::string field;
        Zip64Fields outcome;
        uint64_t want_usize, want_csize, want_offset;
        uint32_t want_disk;
    } cases[] = {
        {"sizes", ONES, ONES, 7, 0, block(1, le(5000000000, 8) + le(6000000000, 8)), Zip64Fields::TAKEN,
         5000000000, 6000000000, 7, 0},
        {"offset alone", 3, 4, ONES, 0, block(1, le(9000000000, 8)), Zip64Fields::TAKEN, 3, 4, 9000000000, 0},
        {"compressed size and disk", 3, ONES, 5, 0xFFFF, block(1, le(11, 8) + le(2, 4)), Zip64Fields::TAKEN, 3,
         11, 5, 2},
        {"behind another block", ONES, 4, 5, 0, block(0x5455, "\1abcd") + block(1, le(42, 8)), Zip64Fields::TAKEN,
         42, 4, 5, 0},
        {"too short", ONES, ONES, 5, 0, block(1, le(42, 8)), Zip64Fields::CUT_SHORT, 42, ONES, 5, 0},
        {"cut off by the field", ONES, 4, 5, 0, block(1, le(42, 8)).substr(0, 8), Zip64Fields::CUT_SHORT, ONES, 4,
         5, 0},
        {"no block: the values as stored", ONES, ONES, ONES, 0, block(9, "xxxx"), Zip64Fields::TAKEN, ONES, ONES,
         ONES, 0},
        {"no field of all ones: unused", 3, 4, 5, 0, block(1, le(42, 8)), Zip64Fields::TAKEN, 3, 4, 5, 0},
    };
    for (const auto& c : cases) {
        CentralEntry e{};
        e.uncompressed_size = c.usize;
        e.compressed_size = c.csize;
        e.local_offset = c.offset;
        e.disk_start = c.disk;
        EXPECT_EQ(take_zip64_fields(e, bytes_of(c.field), static_cast<uint16_t>(c.field.size())), c.outcome)
            << c.what;
        EXPECT_EQ(e.uncompressed_size, c.want_usize) << c.what;
        EXPECT_EQ(e.compressed_size, c.want_csize) << c.what;
        EXPECT_EQ(e.local_offset, c.want_offset) << c.what;
        EXPECT_EQ(e.disk_start, c.want_disk) << c.what;
    }
}

// A local header's block holds both sizes when either field holds all ones.
TEST(Zip64Block, LocalHeaderTakesBothSizesWhenEitherHoldsAllOnes) {
    LocalHeader l{};
    l.uncompressed_size = 0xFFFFFFFF;
    l.compressed_size = 0;
    const std::string field = block(1, le(7, 8) + le(8, 8));
    EXPECT_EQ(take_zip64_fields(l, bytes_of(field), static_cast<uint16_t>(field.size())), Zip64Fields::TAKEN);
    EXPECT_EQ(l.uncompressed_size, 7u);
    EXPECT_EQ(l.compressed_size, 8u);
    EXPECT_TRUE(l.has_zip64_block);
}

// The member's time: the timestamp (local before central), then NTFS, then
// the DOS time -- the central one for a local date of 0.
TEST(MemberTime, TimestampThenNtfsThenDosTime) {
    const std::string ut = block(0x5455, "\x01" + le(1700000001, 4));
    const std::string ut_central = block(0x5455, "\x01" + le(1500000000, 4));
    const uint64_t ticks = (uint64_t{1600000003} + 11644473600u) * 10000000u + 1234567u;
    const std::string nt = block(0x000A, le(0, 4) + le(1, 2) + le(24, 2) + le(ticks, 8) + le(0, 8) + le(0, 8));
    const std::string none;
    auto times = [](const std::string& f) { return recorded_times(bytes_of(f), static_cast<uint16_t>(f.size())); };
    const struct {
        const char* what;
        std::string local, central;
        uint16_t local_date;
        bool exact;
        int64_t seconds;
        uint32_t nanoseconds;
        uint16_t date;
    } cases[] = {
        {"local timestamp", ut, ut_central, 1, true, 1700000001, 0, 0},
        {"central timestamp", nt, ut_central, 1, true, 1500000000, 0, 0},
        {"ntfs", nt, none, 1, true, 1600000003, 123456700, 0},
        {"dos", none, none, 0x1234, false, 0, 0, 0x1234},
        {"dos of the central header", none, none, 0, false, 0, 0, 0x4321},
    };
    for (const auto& c : cases) {
        const FileTime t = member_file_time(times(c.local), times(c.central), c.local_date, 5, 0x4321, 6);
        EXPECT_EQ(t.exact, c.exact) << c.what;
        if (c.exact) {
            EXPECT_EQ(t.seconds, c.seconds) << c.what;
            EXPECT_EQ(t.nanoseconds, c.nanoseconds) << c.what;
        } else {
            EXPECT_EQ(t.date, c.date) << c.what;
            EXPECT_EQ(t.time, c.date == 0x4321 ? 6 : 5) << c.what;
        }
    }
}

}  // namespace
