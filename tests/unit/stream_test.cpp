// stream_test.cpp -- tralex's input reader and its driver over input that
// arrives in pieces.
//
// The input comes through a socket pair of the SOCK_SEQPACKET kind, which
// keeps the boundaries of what was sent: every read returns exactly one piece
// (or less at the end), as a pipe does whose writer is slower than its
// reader.  A thread sends the pieces; when the reader is done, what it left
// unread is read from the socket.  Since tralex reads a buffer load only when
// it needs a byte and has none, it must have read exactly the pieces up to
// the one that holds the last byte it took, and whatever the piece size, it
// must take the same bytes, write the same output, print the same messages
// and end with the same code.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "codecs/codecs.h"
#include "crypt/crypt.h"
#include "stream/stream.h"
#include "stream/stream_io.h"
#include "zlib_helpers.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Piece sizes: every size up to 40, then odd sizes and the sizes around the
// input buffer's; WHOLE sends each input as one piece (inputs of the tests
// are smaller than the buffer).
constexpr size_t WHOLE = STREAM_INPUT_BYTES;
std::vector<size_t> piece_sizes() {
    std::vector<size_t> sizes;
    for (size_t n = 1; n <= 40; ++n) sizes.push_back(n);
    for (size_t n : {61u, 97u, 255u, 256u, 257u, 1021u, 4093u, 65535u}) sizes.push_back(n);
    sizes.push_back(WHOLE);
    return sizes;
}

// The input, sent in pieces of one size through a socket pair; the read end
// is `fd`.  An empty piece (in `pieces`) reads as the end of the input,
// with more to come behind it.
class PieceFeed {
public:
    explicit PieceFeed(std::vector<Bytes> pieces) {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
            ADD_FAILURE() << "socketpair: " << std::strerror(errno);
            return;
        }
        fd = ends[0];
        const int out = ends[1];
        writer_ = std::thread([out, pieces = std::move(pieces)] {
            for (const Bytes& piece : pieces) {
                if (::send(out, piece.data(), piece.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(piece.size())) break;
            }
            ::close(out);
        });
    }
    PieceFeed(const Bytes& input, size_t piece_size) : PieceFeed(split(input, piece_size)) {}
    ~PieceFeed() {
        (void)rest();
        if (writer_.joinable()) writer_.join();
        if (fd >= 0) ::close(fd);
    }
    PieceFeed(const PieceFeed&) = delete;
    PieceFeed& operator=(const PieceFeed&) = delete;

    // Everything not read yet, once the writer is done.
    Bytes rest() {
        Bytes left;
        unsigned char buffer[STREAM_INPUT_BYTES];
        ssize_t got;
        while (fd >= 0 && (got = ::read(fd, buffer, sizeof buffer)) != 0) {
            if (got < 0) {
                if (errno == EINTR) continue;
                break;
            }
            left.insert(left.end(), buffer, buffer + got);
        }
        return left;
    }

    static std::vector<Bytes> split(const Bytes& input, size_t piece_size) {
        std::vector<Bytes> pieces;
        for (size_t at = 0; at < input.size(); at += piece_size)
            pieces.emplace_back(input.begin() + static_cast<long>(at),
                                input.begin() + static_cast<long>(std::min(input.size(), at + piece_size)));
        return pieces;
    }

    int fd = -1;

private:
    std::thread writer_;
};

// What the reader must have left unread after taking `taken` bytes of input
// sent in pieces of piece_size: everything after the piece that holds the
// last byte taken.
Bytes unread_after(const Bytes& input, size_t taken, size_t piece_size) {
    const size_t read = std::min(input.size(), (taken + piece_size - 1) / piece_size * piece_size);
    return Bytes(input.begin() + static_cast<long>(read), input.end());
}

// ---- the reader -------------------------------------------------------------

class StreamReader : public ::testing::Test {
protected:
    void TearDown() override { forget_input(); }
    // The reader starts afresh on the feed's descriptor.
    void read_from(const PieceFeed& feed) {
        forget_input();
        in.fd = feed.fd;
    }
    // Empties the reader; the feed closes its own descriptor.
    void forget_input() {
        in.fd = -1;
        in.reset();
    }

    std::unique_ptr<StreamInput> input_ = std::make_unique<StreamInput>();
    StreamInput& in = *input_;
};

Bytes counting_bytes(size_t n) {
    Bytes bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i % 251 + 1);   // no zero
    return bytes;
}

// Each operation of the reader, in turn, over the same input: what they
// give and how much they have taken does not depend on the pieces, and the
// input is read no further than the piece of the last byte taken.
TEST_F(StreamReader, TakesTheSameBytesWhateverThePieces) {
    Bytes input = counting_bytes(3000);
    input[1200] = 0;   // where stream_skip_to_zero stops
    for (size_t piece : piece_sizes()) {
        PieceFeed feed(input, piece);
        read_from(feed);
        SCOPED_TRACE("pieces of " + std::to_string(piece));

        // After every step: the bytes taken, and no piece loaded beyond the
        // one that holds the last of them.
        auto taken_so_far = [&](uint32_t taken) {
            EXPECT_EQ(in.consumed(), taken);
            EXPECT_EQ(in.loaded, input.size() - unread_after(input, taken, piece).size());
        };
        EXPECT_EQ(stream_byte(in), input[0]);
        EXPECT_EQ(stream_byte(in), input[1]);
        taken_so_far(2);
        unsigned char got[700] = {};
        ASSERT_EQ(stream_read(in, got, 700), 700u);
        EXPECT_TRUE(std::equal(got, got + 700, input.begin() + 2));
        taken_so_far(702);
        stream_skip(in, 300);
        taken_so_far(1002);
        stream_skip_to_zero(in);
        taken_so_far(1201);
        EXPECT_EQ(stream_byte(in), input[1201]);
        taken_so_far(1202);
        EXPECT_EQ(feed.rest(), unread_after(input, 1202, piece));
    }
}

// At the end of the input every operation gives what it got, and nothing
// more is read.
TEST_F(StreamReader, StopsAtTheEndOfTheInput) {
    const Bytes input = counting_bytes(500);
    for (size_t piece : {size_t{1}, size_t{3}, size_t{64}, WHOLE}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        {
            PieceFeed feed(input, piece);
            read_from(feed);
            unsigned char got[600] = {};
            EXPECT_EQ(stream_read(in, got, 600), 500u);
            EXPECT_TRUE(std::equal(got, got + 500, input.begin()));
            EXPECT_EQ(stream_byte(in), -1);
            EXPECT_EQ(stream_read(in, got, 10), 0u);
            EXPECT_FALSE(stream_fill(in));
            EXPECT_EQ(in.consumed(), 500u);
        }
        {
            PieceFeed feed(input, piece);
            read_from(feed);
            stream_skip(in, 499);
            EXPECT_EQ(stream_byte(in), input[499]);
            stream_skip(in, 5);
            stream_skip_to_zero(in);   // no zero byte: up to the end
            EXPECT_EQ(stream_byte(in), -1);
            EXPECT_EQ(in.consumed(), 500u);
        }
    }
}

// A read that returns nothing is the end for good: the reader does not try
// again, and what follows stays unread.
TEST_F(StreamReader, EndOfInputStaysTheEnd) {
    PieceFeed feed({{'a', 'b', 'c'}, {}, {'d', 'e'}});
    read_from(feed);
    unsigned char got[5] = {};
    EXPECT_EQ(stream_read(in, got, 5), 3u);
    EXPECT_EQ(stream_byte(in), -1);
    EXPECT_FALSE(stream_fill(in));
    EXPECT_EQ(feed.rest(), (Bytes{'d', 'e'}));
}

// ---- the driver -------------------------------------------------------------

void put16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

uint32_t crc_of(const Bytes& data) {
    return static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
}

Bytes sample_text(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    const char* words[] = {"stream ", "piece ", "of ", "every ", "size ", "\n", "tralex ", "reads "};
    Bytes text;
    while (text.size() < n) {
        const char* w = words[rng() % 8];
        text.insert(text.end(), w, w + std::strlen(w));
    }
    text.resize(n);
    return text;
}

// A gzip member with an extra field, a name and a comment.
Bytes gzip_member(const Bytes& data, const Bytes& deflated, uint32_t crc) {
    Bytes g = {0x1F, 0x8B, 8, 0x04 | 0x08 | 0x10};
    put32(g, 0x2F6A1B00);   // MTIME
    g.push_back(0);         // XFL
    g.push_back(3);         // OS
    put16(g, 5);
    append(g, {'x', 'y', 1, 0, 'z'});
    append(g, {'n', 'a', 'm', 'e', '.', 't', 'x', 't', 0});
    append(g, {'a', ' ', 'c', 'o', 'm', 'm', 'e', 'n', 't', 0});
    append(g, deflated);
    put32(g, crc);
    put32(g, static_cast<uint32_t>(data.size()));
    return g;
}

constexpr uint16_t STORED = 0, DEFLATED = 8;
constexpr uint16_t ENCRYPTED = 0x01, WITH_DESCRIPTOR = 0x08;
constexpr uint16_t MOD_TIME = 0x6C21;

// A local header, then the data as given.  With a descriptor the header's
// CRC and sizes are zero.
Bytes zip_member(uint16_t method, uint16_t flags, const Bytes& data, const Bytes& stored) {
    Bytes z = {'P', 'K', 3, 4};
    put16(z, 20);
    put16(z, flags);
    put16(z, method);
    put16(z, MOD_TIME);
    put16(z, 0x5A21);
    const bool later = (flags & WITH_DESCRIPTOR) != 0;
    put32(z, later ? 0 : crc_of(data));
    put32(z, later ? 0 : static_cast<uint32_t>(stored.size()));
    put32(z, later ? 0 : static_cast<uint32_t>(data.size()));
    put16(z, 8);
    put16(z, 4);
    append(z, {'m', 'e', 'm', 'b', 'e', 'r', '.', 'a'});
    append(z, {0xFE, 0xCA, 0, 0});
    append(z, stored);
    return z;
}

Bytes descriptor(bool with_signature, const Bytes& data, size_t stored_size) {
    Bytes d;
    if (with_signature) append(d, {'P', 'K', 7, 8});
    put32(d, crc_of(data));
    put32(d, static_cast<uint32_t>(stored_size));
    put32(d, static_cast<uint32_t>(data.size()));
    return d;
}

// The data as the traditional encryption stores them, behind the 12-byte
// header whose last plain byte is the check byte.
Bytes encrypt(const char* password, uint8_t check, const Bytes& plain) {
    crc32_use_constant_table();
    CipherKeys keys;
    start_keys(keys, password);
    Bytes in = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, check};
    append(in, plain);
    Bytes out;
    for (uint8_t p : in) {
        out.push_back(static_cast<uint8_t>(p ^ key_stream_byte(keys)));
        (void)advance_keys(keys, p);
    }
    crc32_forget_table();
    return out;
}

// The start of a central directory: what follows the last member.
const Bytes CENTRAL_START = {'P', 'K', 1, 2, 20, 0, 20, 0};

struct TralexRun {
    int status;
    std::string output;
    std::string messages;
    uint64_t taken;   // input bytes the run took
    Bytes unread;     // what it left in the socket
};

// One run of tralex with the input as standard input, sent in pieces.
TralexRun run_tralex_on(const Bytes& input, size_t piece, const std::vector<std::string>& words) {
    TralexRun run{};
    PieceFeed feed(input, piece);
    const int saved_stdin = ::dup(0);
    EXPECT_GE(saved_stdin, 0);
    EXPECT_EQ(::dup2(feed.fd, 0), 0);

    std::vector<std::vector<char>> storage;
    for (const std::string& w : words) storage.emplace_back(w.c_str(), w.c_str() + w.size() + 1);
    std::vector<char*> argv;
    for (auto& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const auto stream_run = std::make_unique<StreamRun>();
    run.status = run_tralex(*stream_run, static_cast<int>(storage.size()), argv.data());
    run.messages = testing::internal::GetCapturedStderr();
    run.output = testing::internal::GetCapturedStdout();
    run.taken = stream_run->input.consumed();
    crc32_forget_table();

    ::dup2(saved_stdin, 0);
    ::close(saved_stdin);
    run.unread = feed.rest();
    return run;
}

struct DriverCase {
    const char* what;
    Bytes input;
    std::vector<std::string> words;   // the command line
    int status;
    Bytes output;
    std::string messages;
    size_t taken;                     // where tralex stops in the input
};

std::vector<DriverCase> driver_cases() {
    const Bytes text = sample_text(2500, 1);
    const Bytes deflated = raw_deflate(text);
    const uint32_t crc = crc_of(text);
    const Bytes gzip = gzip_member(text, deflated, crc);
    const Bytes junk = {'n', 'o', 't', ' ', 'r', 'e', 'a', 'd'};
    const std::vector<std::string> plain = {"tralex"};
    const std::string more_entries = "tralex warning: zip file has more than one entry--rest ignored\n";
    std::vector<DriverCase> cases;

    {
        // Bytes that begin no member: two of them are read to tell.
        Bytes in = gzip;
        append(in, junk);
        cases.push_back({"gzip member and bytes after it", in, plain, TRALEX_WARNING, text,
                         "tralex warning: gzip file has trailing garbage--rest ignored\n", gzip.size() + 2});
    }
    {
        Bytes in = gzip;
        append(in, gzip);
        Bytes both = text;
        append(both, text);
        cases.push_back({"two gzip members", in, plain, TRALEX_OK, both, "", in.size()});
    }
    {
        Bytes in = gzip;
        in[in.size() - 8] ^= 0x01;
        cases.push_back({"gzip member with a wrong CRC", in, plain, TRALEX_BAD_DATA, text,
                         "tralex error: invalid compressed data--crc error\n", in.size()});
    }
    {
        const Bytes cut(gzip.begin(), gzip.begin() + static_cast<long>(gzip.size() / 2));
        cases.push_back({"gzip member cut in its data", cut, plain, TRALEX_BAD_DATA, {},
                         "tralex error: invalid compressed data--format violated\n", cut.size()});
    }
    {
        const Bytes member = zip_member(STORED, 0, text, text);
        Bytes in = member;
        append(in, zip_member(STORED, 0, junk, junk));
        cases.push_back({"stored member and a second one", in, plain, TRALEX_OK, text, more_entries,
                         member.size() + 4});
    }
    {
        const Bytes member = zip_member(DEFLATED, 0, text, deflated);
        Bytes in = member;
        append(in, CENTRAL_START);
        cases.push_back({"deflated member and the central directory", in, plain, TRALEX_OK, text, "",
                         member.size() + 4});
    }
    for (bool with_signature : {true, false}) {
        Bytes member = zip_member(DEFLATED, WITH_DESCRIPTOR, text, deflated);
        append(member, descriptor(with_signature, text, deflated.size()));
        Bytes in = member;
        append(in, zip_member(STORED, 0, junk, junk));
        cases.push_back({with_signature ? "data descriptor with its signature" : "data descriptor without one",
                         in, plain, TRALEX_OK, text, more_entries, member.size() + 4});
    }
    {
        const Bytes secret = encrypt("pieces", static_cast<uint8_t>(crc >> 24), deflated);
        const Bytes member = zip_member(DEFLATED, ENCRYPTED, text, secret);
        Bytes in = member;
        append(in, CENTRAL_START);
        cases.push_back({"encrypted deflated member", in, {"tralex", "-pieces"}, TRALEX_OK, text, "",
                         member.size() + 4});
        cases.push_back({"encrypted member, wrong password", in, {"tralex", "-wrong"}, TRALEX_BAD_INPUT, {},
                         "tralex error: incorrect password for first entry\n", member.size() - secret.size() + 12});
    }
    {
        const Bytes secret = encrypt("pieces", static_cast<uint8_t>(crc >> 24), text);
        const Bytes member = zip_member(STORED, ENCRYPTED, text, secret);
        Bytes in = member;
        append(in, CENTRAL_START);
        cases.push_back({"encrypted stored member", in, {"tralex", "-pieces"}, TRALEX_OK, text, "",
                         member.size() + 4});
    }
    cases.push_back({"neither ZIP nor gzip", junk, plain, TRALEX_BAD_INPUT, {},
                     "tralex error: input not a zip or gzip file\n", 2});
    cases.push_back({"no input at all", {}, plain, TRALEX_BAD_INPUT, {}, "tralex error: input not a zip or gzip file\n",
                     0});
    return cases;
}

TEST(StreamDriver, SameRunWhateverThePieces) {
    for (const DriverCase& c : driver_cases()) {
        ASSERT_LT(c.input.size(), WHOLE) << c.what;
        for (size_t piece : piece_sizes()) {
            SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
            const TralexRun run = run_tralex_on(c.input, piece, c.words);
            EXPECT_EQ(run.status, c.status);
            EXPECT_EQ(run.messages, c.messages);
            EXPECT_TRUE(run.output == std::string(c.output.begin(), c.output.end()))
                << run.output.size() << " bytes written";
            EXPECT_EQ(run.taken, c.taken);
            EXPECT_EQ(run.unread, unread_after(c.input, c.taken, piece));
            if (testing::Test::HasFailure()) return;
        }
    }
}

// A member larger than the input buffer: stored data cross many buffer
// loads, deflated data many switches between inflate's two paths.
TEST(StreamDriver, MemberLargerThanTheInputBuffer) {
    const Bytes text = sample_text(3 * STREAM_INPUT_BYTES + 1234, 2);
    for (uint16_t method : {STORED, DEFLATED}) {
        const Bytes member = zip_member(method, 0, text, method == STORED ? text : raw_deflate(text));
        Bytes in = member;
        append(in, CENTRAL_START);
        for (size_t piece : {size_t{1}, size_t{4093}, size_t{65535}, WHOLE}) {
            SCOPED_TRACE("method " + std::to_string(method) + ", pieces of " + std::to_string(piece));
            const TralexRun run = run_tralex_on(in, piece, {"tralex"});
            EXPECT_EQ(run.status, TRALEX_OK);
            EXPECT_EQ(run.messages, "");
            EXPECT_TRUE(run.output == std::string(text.begin(), text.end()));
            EXPECT_EQ(run.taken, member.size() + 4);
            EXPECT_EQ(run.unread, unread_after(in, member.size() + 4, piece));
        }
    }
}

}  // namespace
