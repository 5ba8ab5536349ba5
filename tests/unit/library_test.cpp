// library_test.cpp -- the methods decoded through their libraries (bzip2,
// LZMA in its ZIP form, XZ, Zstandard) behind the decoders' seam.
//
// The streams are made by the libraries' own encoders.  The test Io feeds
// a byte vector and offers spans of several widths -- none at all (every
// byte through next_byte), one byte, the odd width of 7, blocks of 2048
// like dexar's input, the whole rest -- and every decoding must give the
// same output in runs of 32768 bytes from the decoding context's window.

#include <bzlib.h>
#include <gtest/gtest.h>
#include <lzma.h>
#include <zstd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/codecs.h"

namespace {

struct LibraryStream {
    std::vector<uint8_t> input;
    size_t pos = 0;
    size_t span_block = SIZE_MAX;   // 0: no spans; else spans end at multiples of it
    std::vector<uint8_t> output;
    std::vector<uint32_t> flushes;
};
LibraryStream stream;

// The decoding context of these tests.
DecodingContext& decoders() {
    static const std::unique_ptr<DecodingContext> context = std::make_unique<DecodingContext>();
    return *context;
}

// The Io over the test stream; its runs must come from the context's window.
struct LibraryIo {
    LibraryStream& s = stream;

    int next_byte() { return s.pos < s.input.size() ? s.input[s.pos++] : -1; }
    const unsigned char* input_span(uint32_t& count) {
        const size_t left = s.input.size() - s.pos;
        size_t n = 0;
        if (s.span_block == SIZE_MAX) n = left;
        else if (s.span_block != 0) n = std::min(left, s.span_block - s.pos % s.span_block);
        count = static_cast<uint32_t>(n);
        return s.input.data() + s.pos;
    }
    void input_consume(uint32_t k) { s.pos += k; }
    void flush(const unsigned char* window, uint32_t count) {
        EXPECT_EQ(window, decoders().output_window.bytes);
        s.output.insert(s.output.end(), window, window + count);
        s.flushes.push_back(count);
    }
};

// The first bytes of the test stream, as far as they tell its window.
void read_header_of_stream(LibraryMethod method, LibraryHeader& header) {
    LibraryIo io;
    read_library_header(io, method, header);
}

const size_t SPAN_WIDTHS[] = {0, 1, 7, 2048, SIZE_MAX};

std::vector<uint8_t> sample_data(size_t n) {
    std::vector<uint8_t> d(n);
    uint32_t x = 12345;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        // Text-like runs with some noise: compressible, not trivially so.
        d[i] = (i / 700) % 3 == 0 ? static_cast<uint8_t>(x >> 24) : static_cast<uint8_t>("zip member data "[i % 16]);
    }
    return d;
}

std::vector<uint8_t> bzip2_of(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out(data.size() + data.size() / 100 + 600);
    unsigned length = static_cast<unsigned>(out.size());
    static char nothing = 0;   // libbz2 takes no null source, even for no bytes
    char* source = data.empty() ? &nothing : const_cast<char*>(reinterpret_cast<const char*>(data.data()));
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &length, source,
                                       static_cast<unsigned>(data.size()), 9, 0, 0),
              BZ_OK);
    out.resize(length);
    return out;
}

std::vector<uint8_t> xz_of(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out(lzma_stream_buffer_bound(data.size()));
    size_t length = 0;
    EXPECT_EQ(lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, data.data(), data.size(), out.data(), &length,
                                      out.size()),
              LZMA_OK);
    out.resize(length);
    return out;
}

// ZIP's LZMA: version, properties size, properties, the raw stream (with
// its end marker, as the raw encoder always writes it).
std::vector<uint8_t> zip_lzma_of(const std::vector<uint8_t>& data, uint32_t dict_size = 1u << 20) {
    lzma_options_lzma options;
    EXPECT_FALSE(lzma_lzma_preset(&options, 6));
    options.dict_size = dict_size;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    std::vector<uint8_t> out(9 + data.size() + data.size() / 2 + 1024);
    out[0] = 9;
    out[1] = 20;
    out[2] = 5;
    out[3] = 0;
    uint32_t props_size = 0;
    EXPECT_EQ(lzma_properties_size(&props_size, &filters[0]), LZMA_OK);
    EXPECT_EQ(props_size, 5u);
    EXPECT_EQ(lzma_properties_encode(&filters[0], out.data() + 4), LZMA_OK);
    size_t length = 9;
    EXPECT_EQ(lzma_raw_buffer_encode(filters, nullptr, data.data(), data.size(), out.data(), &length, out.size()),
              LZMA_OK);
    out.resize(length);
    return out;
}

std::vector<uint8_t> zstd_of(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out(ZSTD_compressBound(data.size()));
    const size_t length = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
    EXPECT_FALSE(ZSTD_isError(length));
    out.resize(length);
    return out;
}

struct Encoded {
    LibraryMethod method;
    std::vector<uint8_t> stream;
    LibraryStreamFacts facts;
};

std::vector<Encoded> every_method(const std::vector<uint8_t>& data) {
    return {
        {LibraryMethod::Bzip2, bzip2_of(data), {data.size(), false}},
        {LibraryMethod::Lzma, zip_lzma_of(data), {data.size(), true}},
        {LibraryMethod::Lzma, zip_lzma_of(data), {data.size(), false}},   // ended by the size
        {LibraryMethod::Xz, xz_of(data), {data.size(), false}},
        {LibraryMethod::Zstd, zstd_of(data), {data.size(), false}},
    };
}

LibraryResult run_library(const Encoded& e, size_t span_block) {
    stream = LibraryStream{};
    stream.input = e.stream;
    stream.span_block = span_block;
    LibraryHeader header;
    LibraryIo io;
    read_library_header(io, e.method, header);
    return decode_with_library(decoders(), io, e.method, header, e.facts);
}

TEST(LibraryDecoders, EveryMethodDecodesAtEverySpanWidthInRunsOfTheWindow) {
    const std::vector<uint8_t> data = sample_data(100000);
    for (const Encoded& e : every_method(data)) {
        for (size_t span : SPAN_WIDTHS) {
            ASSERT_EQ(run_library(e, span), LibraryResult::Ok) << static_cast<int>(e.method) << " span " << span;
            EXPECT_TRUE(stream.output == data);
            EXPECT_EQ(stream.flushes, (std::vector<uint32_t>{32768, 32768, 32768, 1696}));
        }
    }
}

TEST(LibraryDecoders, EmptyStreamsDecodeToNothing) {
    const std::vector<uint8_t> none;
    for (const Encoded& e : every_method(none)) {
        ASSERT_EQ(run_library(e, SIZE_MAX), LibraryResult::Ok) << static_cast<int>(e.method);
        EXPECT_TRUE(stream.output.empty());
    }
}

TEST(LibraryDecoders, InputCutShortIsBadDataAtManyCutPoints) {
    const std::vector<uint8_t> data = sample_data(20000);
    for (Encoded e : every_method(data)) {
        const std::vector<uint8_t> whole = e.stream;
        for (size_t cut = 0; cut < whole.size(); cut += 1 + cut / 3) {
            e.stream.assign(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
            for (size_t span : {size_t{0}, SIZE_MAX})
                EXPECT_EQ(run_library(e, span), LibraryResult::BadData)
                    << static_cast<int>(e.method) << " cut at " << cut;
        }
    }
}

TEST(LibraryDecoders, BytesAfterTheStreamAreLeftUnread) {
    const std::vector<uint8_t> data = sample_data(5000);
    for (Encoded e : every_method(data)) {
        const size_t length = e.stream.size();
        e.stream.insert(e.stream.end(), {'t', 'a', 'i', 'l'});
        ASSERT_EQ(run_library(e, SIZE_MAX), LibraryResult::Ok) << static_cast<int>(e.method);
        EXPECT_EQ(stream.pos, length) << static_cast<int>(e.method);
    }
}

TEST(LibraryDecoders, HeaderTellsTheDictionaryOrWindowItDeclares) {
    const std::vector<uint8_t> data = sample_data(3000);
    LibraryHeader header;
    stream = LibraryStream{};
    stream.input = zip_lzma_of(data, 3u << 20);
    read_header_of_stream(LibraryMethod::Lzma, header);
    EXPECT_EQ(header.window, 3u << 20);
    EXPECT_EQ(header.count, 9u);

    stream = LibraryStream{};
    stream.input = xz_of(data);   // preset 6: 8 MiB
    read_header_of_stream(LibraryMethod::Xz, header);
    EXPECT_EQ(header.window, 8u << 20);

    stream = LibraryStream{};
    stream.input = zstd_of(data);   // one segment: the content size is the window
    read_header_of_stream(LibraryMethod::Zstd, header);
    EXPECT_EQ(header.window, 3000u);

    stream = LibraryStream{};
    stream.input = bzip2_of(data);
    read_header_of_stream(LibraryMethod::Bzip2, header);
    EXPECT_EQ(header.count, 0u);
    EXPECT_EQ(header.window, 0u);
}

TEST(LibraryDecoders, GarbageIsBadDataForEveryMethod) {
    std::vector<uint8_t> garbage(3000);
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 7 + 3);
    for (LibraryMethod m : {LibraryMethod::Bzip2, LibraryMethod::Lzma, LibraryMethod::Xz, LibraryMethod::Zstd}) {
        const Encoded e{m, garbage, {garbage.size(), true}};
        EXPECT_NE(run_library(e, 2048), LibraryResult::Ok) << static_cast<int>(m);
    }
}

TEST(LibraryDecoders, ZipMethodNumbersNameTheirLibraries) {
    LibraryMethod m;
    ASSERT_TRUE(zip_library_method(12, m));
    EXPECT_EQ(m, LibraryMethod::Bzip2);
    ASSERT_TRUE(zip_library_method(14, m));
    EXPECT_EQ(m, LibraryMethod::Lzma);
    ASSERT_TRUE(zip_library_method(95, m));
    EXPECT_EQ(m, LibraryMethod::Xz);
    ASSERT_TRUE(zip_library_method(93, m));
    EXPECT_EQ(m, LibraryMethod::Zstd);
    ASSERT_TRUE(zip_library_method(20, m));
    EXPECT_EQ(m, LibraryMethod::Zstd);
    EXPECT_FALSE(zip_library_method(8, m));
    EXPECT_FALSE(zip_library_method(98, m));
}

}  // namespace
