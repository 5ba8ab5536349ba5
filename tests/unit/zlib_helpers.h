// zlib_helpers.h -- raw deflate streams made by zlib, for the tests of
// inflate and of the programs that run it.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

// data compressed by zlib as raw deflate data (a negative window size: no
// zlib header or Adler-32 trailer), at the given level and strategy; with
// a preset dictionary, the bytes its distances may reach before the data's
// first (the last of them just before it).
inline std::vector<uint8_t> raw_deflate(const std::vector<uint8_t>& data, int level = 6,
                                        int strategy = Z_DEFAULT_STRATEGY,
                                        const std::vector<uint8_t>& dictionary = {}) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
    if (!dictionary.empty()) {
        EXPECT_EQ(deflateSetDictionary(&z, dictionary.data(), static_cast<uInt>(dictionary.size())), Z_OK);
    }
    std::vector<uint8_t> out(deflateBound(&z, data.size()) + 16);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}
