// library_decoders.cpp -- the wrappers of libbz2, liblzma and libzstd
// behind LibraryDecoder, and the reading of the window a stream declares
// (see library.h for the seam and the formats' first bytes).
//
// Each library is given its bound before its first byte:
//
//   libbz2    an allocator that counts and refuses anything past
//             BZIP2_MEMORY_MAX, the most the largest block size needs in
//             the fast (not "small") mode, with room to spare;
//   liblzma   a memory limit of LIBRARY_WINDOW_MAX and what the decoder
//             needs beside its dictionary;
//   libzstd   the largest window, 2^30 bytes (ZSTD_d_windowLogMax).
//
// LZMA in a ZIP member has no header of its own that liblzma reads (the
// ".lzma" format of the LZMA SDK has one: the properties, the dictionary
// size and the 8-byte uncompressed size, all ones when unknown).  So the
// decoder is liblzma's ".lzma" decoder, and the 13 bytes of that header are
// made from the member's properties and fed to it first: the size the
// container gives when the stream does not end with its end marker, all
// ones (end marker required) when it does.

#include <bzlib.h>
#include <lzma.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "codecs/codecs.h"

namespace {

// ---- libbz2's bound: an allocator that counts -----------------------------------

// Blocks carry their size in front, so that a release can be counted.
constexpr size_t BLOCK_PREFIX = 16;

void* counted_alloc(size_t& held, size_t limit, size_t size) {
    if (size > limit || held > limit - size) return nullptr;
    if (size > SIZE_MAX - BLOCK_PREFIX) return nullptr;
    unsigned char* block = static_cast<unsigned char*>(std::malloc(size + BLOCK_PREFIX));
    if (block == nullptr) return nullptr;
    std::memcpy(block, &size, sizeof size);
    held += size;
    return block + BLOCK_PREFIX;
}

void counted_free(size_t& held, void* address) {
    if (address == nullptr) return;
    unsigned char* block = static_cast<unsigned char*>(address) - BLOCK_PREFIX;
    size_t size;
    std::memcpy(&size, block, sizeof size);
    held -= size;
    std::free(block);
}

// ---- the formats' first bytes -----------------------------------------------------

// bzip2: a block of 900 000 bytes takes 4 bytes per byte and tables beside
// them in the fast mode (about 3.7 MB); the bound leaves room for that.
constexpr size_t BZIP2_MEMORY_MAX = 8u << 20;

// LZMA in ZIP: version (2), properties size (2), properties (5).
constexpr size_t ZIP_LZMA_PREFIX = 4;
constexpr size_t LZMA_PROPERTIES = 5;
constexpr size_t ZIP_LZMA_HEADER = ZIP_LZMA_PREFIX + LZMA_PROPERTIES;
// The ".lzma" header liblzma's decoder reads: properties, then the
// uncompressed size (8 bytes).
constexpr size_t LZMA_ALONE_HEADER = LZMA_PROPERTIES + 8;

// XZ: the stream header, then the first byte of the first block header,
// which is its size in 4-byte units less one (0 marks the index: no block).
constexpr size_t XZ_STREAM_HEADER = LZMA_STREAM_HEADER_SIZE;

// Zstandard (RFC 8878, 3.1.1): magic number (4), frame header descriptor
// (1), window descriptor (1, absent in a single-segment frame), dictionary
// ID (0, 1, 2 or 4 bytes), frame content size (0, 1, 2, 4 or 8 bytes).
constexpr uint32_t ZSTD_FRAME_MAGIC = 0xFD2FB528;
constexpr size_t ZSTD_MAGIC_BYTES = 4;
constexpr unsigned zstd_dictionary_id_bytes(unsigned descriptor) {
    constexpr unsigned sizes[4] = {0, 1, 2, 4};
    return sizes[descriptor & 3];
}
constexpr bool zstd_single_segment(unsigned descriptor) { return (descriptor & 0x20) != 0; }
constexpr unsigned zstd_content_size_bytes(unsigned descriptor) {
    const unsigned flag = descriptor >> 6;
    if (flag == 0) return zstd_single_segment(descriptor) ? 1 : 0;
    return 1u << flag;
}
size_t zstd_header_bytes(unsigned descriptor) {
    return ZSTD_MAGIC_BYTES + 1 + (zstd_single_segment(descriptor) ? 0 : 1) + zstd_dictionary_id_bytes(descriptor) +
           zstd_content_size_bytes(descriptor);
}
// The largest window libzstd is allowed, as its logarithm.
constexpr int ZSTD_WINDOW_LOG_MAX = 30;
static_assert(uint64_t{1} << ZSTD_WINDOW_LOG_MAX == LIBRARY_WINDOW_MAX);

uint64_t zstd_window(const unsigned char* bytes, size_t count) {
    if (count < ZSTD_MAGIC_BYTES + 1 || get_le32(bytes) != ZSTD_FRAME_MAGIC) return 0;
    const unsigned descriptor = bytes[ZSTD_MAGIC_BYTES];
    if (count < zstd_header_bytes(descriptor)) return 0;
    const unsigned char* p = bytes + ZSTD_MAGIC_BYTES + 1;
    if (!zstd_single_segment(descriptor)) {
        // Window descriptor: exponent in the upper 5 bits, mantissa below.
        const unsigned window_log = 10 + (*p >> 3);
        const uint64_t base = uint64_t{1} << window_log;
        return base + (base / 8) * (*p & 7);
    }
    p += zstd_dictionary_id_bytes(descriptor);
    switch (zstd_content_size_bytes(descriptor)) {
    case 1: return p[0];
    case 2: return get_le16(p) + 256u;   // the 2-byte field counts from 256
    case 4: return get_le32(p);
    default: return get_le64(p);
    }
}

uint64_t xz_window(const unsigned char* bytes, size_t count) {
    lzma_stream_flags flags;
    if (count <= XZ_STREAM_HEADER || lzma_stream_header_decode(&flags, bytes) != LZMA_OK) return 0;
    const unsigned char* block_header = bytes + XZ_STREAM_HEADER;
    if (block_header[0] == 0) return 0;   // the index: a stream without blocks
    lzma_filter filters[LZMA_FILTERS_MAX + 1];
    lzma_block block{};
    block.version = 1;
    block.check = flags.check;
    block.filters = filters;
    block.header_size = lzma_block_header_size_decode(block_header[0]);
    if (count < XZ_STREAM_HEADER + block.header_size) return 0;
    if (lzma_block_header_decode(&block, nullptr, block_header) != LZMA_OK) return 0;
    uint64_t window = 0;
    for (size_t i = 0; filters[i].id != LZMA_VLI_UNKNOWN; ++i) {
        if (filters[i].id == LZMA_FILTER_LZMA2 || filters[i].id == LZMA_FILTER_LZMA1)
            window = static_cast<const lzma_options_lzma*>(filters[i].options)->dict_size;
        std::free(filters[i].options);
    }
    return window;
}

}  // namespace

bool zip_library_method(uint16_t zip_method, LibraryMethod& method) {
    switch (zip_method) {
    case METHOD_BZIP2: method = LibraryMethod::Bzip2; return true;
    case METHOD_LZMA: method = LibraryMethod::Lzma; return true;
    case METHOD_XZ: method = LibraryMethod::Xz; return true;
    case METHOD_ZSTD:
    case METHOD_ZSTD_OLD: method = LibraryMethod::Zstd; return true;
    default: return false;
    }
}

size_t library_header_wanted(LibraryMethod method, const unsigned char* bytes, size_t count) {
    switch (method) {
    case LibraryMethod::Bzip2: return 0;
    case LibraryMethod::Lzma: return ZIP_LZMA_HEADER;
    case LibraryMethod::Xz:
        if (count <= XZ_STREAM_HEADER) return XZ_STREAM_HEADER + 1;
        if (bytes[XZ_STREAM_HEADER] == 0) return count;
        return XZ_STREAM_HEADER + lzma_block_header_size_decode(bytes[XZ_STREAM_HEADER]);
    case LibraryMethod::Zstd:
        if (count <= ZSTD_MAGIC_BYTES) return ZSTD_MAGIC_BYTES + 1;
        if (get_le32(bytes) != ZSTD_FRAME_MAGIC) return count;
        return zstd_header_bytes(bytes[ZSTD_MAGIC_BYTES]);
    }
    return 0;
}

uint64_t library_header_window(LibraryMethod method, const unsigned char* bytes, size_t count) {
    switch (method) {
    case LibraryMethod::Bzip2: return 0;
    case LibraryMethod::Lzma: return count >= ZIP_LZMA_HEADER ? get_le32(bytes + ZIP_LZMA_PREFIX + 1) : 0;
    case LibraryMethod::Xz: return xz_window(bytes, count);
    case LibraryMethod::Zstd: return zstd_window(bytes, count);
    }
    return 0;
}


// ---- the decoders ----------------------------------------------------------------

struct LibraryDecoder::State {
    LibraryMethod method;
    size_t held;   // bytes libbz2 holds through its allocator
    bz_stream bz;
    lzma_stream lz;
    ZSTD_DCtx* zstd;
    // LZMA: the ZIP header is taken off and the ".lzma" header put in its
    // place, handed to liblzma before the rest.
    LibraryStreamFacts facts;
    size_t zip_lzma_skipped;      // bytes of the ZIP LZMA header taken so far
    unsigned char zip_lzma[ZIP_LZMA_HEADER];
    unsigned char alone[LZMA_ALONE_HEADER];
    size_t alone_fed;             // bytes of it handed over; LZMA_ALONE_HEADER once all are
    uint64_t produced;            // bytes decoded so far
};

namespace {

void* bzip2_alloc(void* opaque, int items, int size) {
    auto* s = static_cast<LibraryDecoder::State*>(opaque);
    if (items < 0 || size < 0) return nullptr;
    const size_t bytes = static_cast<size_t>(items) * static_cast<size_t>(size);
    return counted_alloc(s->held, BZIP2_MEMORY_MAX, bytes);
}
void bzip2_free(void* opaque, void* address) {
    counted_free(static_cast<LibraryDecoder::State*>(opaque)->held, address);
}

// The dictionary and what the decoder needs beside it (its probability
// tables and buffers, well under a megabyte).
constexpr uint64_t LZMA_MEMORY_LIMIT = LIBRARY_WINDOW_MAX + (uint64_t{1} << 20);


LibraryDecoder::Step lzma_step(lzma_ret ret) {
    switch (ret) {
    case LZMA_OK: return LibraryDecoder::Step::Progress;
    case LZMA_STREAM_END: return LibraryDecoder::Step::End;
    case LZMA_MEM_ERROR:
    case LZMA_MEMLIMIT_ERROR: return LibraryDecoder::Step::OutOfMemory;
    default: return LibraryDecoder::Step::BadData;
    }
}

// LZMA: takes the ZIP header off the input into zip_lzma; once it is whole,
// makes the ".lzma" header from it.  False when the header is no LZMA
// header of this format.
bool take_zip_lzma_header(LibraryDecoder::State& s, const unsigned char*& in, size_t& count, size_t& taken) {
    while (s.zip_lzma_skipped < ZIP_LZMA_HEADER && count > 0) {
        s.zip_lzma[s.zip_lzma_skipped++] = *in++;
        --count;
        ++taken;
    }
    if (s.zip_lzma_skipped < ZIP_LZMA_HEADER || s.alone_fed != 0) return true;
    if (get_le16(s.zip_lzma + 2) != LZMA_PROPERTIES) return false;
    std::memcpy(s.alone, s.zip_lzma + ZIP_LZMA_PREFIX, LZMA_PROPERTIES);
    const uint64_t size = s.facts.lzma_end_marker ? UINT64_MAX : s.facts.uncompressed_size;
    for (unsigned i = 0; i < 8; ++i) s.alone[LZMA_PROPERTIES + i] = static_cast<unsigned char>(size >> (8 * i));
    return true;
}

LibraryDecoder::Step lzma_run(LibraryDecoder::State& s, const unsigned char* in, size_t count, bool ended,
                              size_t& taken, unsigned char* out, size_t room, size_t& written) {
    lzma_stream& z = s.lz;
    const lzma_action action = ended ? LZMA_FINISH : LZMA_RUN;
    z.next_out = out;
    z.avail_out = room;
    if (s.method == LibraryMethod::Lzma && s.alone_fed < LZMA_ALONE_HEADER) {
        if (!take_zip_lzma_header(s, in, count, taken)) return LibraryDecoder::Step::BadData;
        if (s.zip_lzma_skipped < ZIP_LZMA_HEADER) {
            // Input that ends inside the header is no stream.
            return ended ? LibraryDecoder::Step::BadData : LibraryDecoder::Step::Progress;
        }
        z.next_in = s.alone + s.alone_fed;
        z.avail_in = LZMA_ALONE_HEADER - s.alone_fed;
        const lzma_ret ret = lzma_code(&z, LZMA_RUN);
        s.alone_fed = LZMA_ALONE_HEADER - z.avail_in;
        written = room - z.avail_out;
        if (ret != LZMA_OK || s.alone_fed < LZMA_ALONE_HEADER) return lzma_step(ret);
        if (taken > 0) return LibraryDecoder::Step::Progress;
    }
    z.next_in = in;
    z.avail_in = count;
    const lzma_ret ret = lzma_code(&z, action);
    taken += count - z.avail_in;
    written = room - z.avail_out;
    s.produced += written;
    // A stream that its size ends is whole with its last byte: an end
    // marker that a writer put after it all the same is not waited for.
    // (liblzma would look for one, and given the input a byte at a time it
    // can take the marker's first bytes for damaged data.)
    if (s.method == LibraryMethod::Lzma && !s.facts.lzma_end_marker && s.produced == s.facts.uncompressed_size &&
        (ret == LZMA_OK || ret == LZMA_DATA_ERROR))
        return LibraryDecoder::Step::End;
    return lzma_step(ret);
}

LibraryDecoder::Step bzip2_run(LibraryDecoder::State& s, const unsigned char* in, size_t count, size_t& taken,
                               unsigned char* out, size_t room, size_t& written) {
    bz_stream& z = s.bz;
    // The library counts in unsigned int.
    const unsigned in_count = count < UINT32_MAX ? static_cast<unsigned>(count) : UINT32_MAX;
    const unsigned out_room = room < UINT32_MAX ? static_cast<unsigned>(room) : UINT32_MAX;
    z.next_in = const_cast<char*>(reinterpret_cast<const char*>(in));
    z.avail_in = in_count;
    z.next_out = reinterpret_cast<char*>(out);
    z.avail_out = out_room;
    const int ret = BZ2_bzDecompress(&z);
    taken = in_count - z.avail_in;
    written = out_room - z.avail_out;
    switch (ret) {
    case BZ_OK: return LibraryDecoder::Step::Progress;
    case BZ_STREAM_END: return LibraryDecoder::Step::End;
    case BZ_MEM_ERROR: return LibraryDecoder::Step::OutOfMemory;
    default: return LibraryDecoder::Step::BadData;
    }
}

LibraryDecoder::Step zstd_run(LibraryDecoder::State& s, const unsigned char* in, size_t count, size_t& taken,
                              unsigned char* out, size_t room, size_t& written) {
    ZSTD_inBuffer input{in, count, 0};
    ZSTD_outBuffer output{out, room, 0};
    const size_t ret = ZSTD_decompressStream(s.zstd, &output, &input);
    taken = input.pos;
    written = output.pos;
    if (ZSTD_isError(ret)) {
        const ZSTD_ErrorCode code = ZSTD_getErrorCode(ret);
        return code == ZSTD_error_memory_allocation || code == ZSTD_error_frameParameter_windowTooLarge
                   ? LibraryDecoder::Step::OutOfMemory
                   : LibraryDecoder::Step::BadData;
    }
    // 0: the frame is decoded and everything of it written.
    return ret == 0 ? LibraryDecoder::Step::End : LibraryDecoder::Step::Progress;
}

}  // namespace

bool LibraryDecoder::start(LibraryMethod method, const LibraryStreamFacts& facts) {
    state_ = new (std::nothrow) State{};
    if (state_ == nullptr) return false;
    State& s = *state_;
    s.method = method;
    s.facts = facts;
    switch (method) {
    case LibraryMethod::Bzip2:
        s.bz.bzalloc = bzip2_alloc;
        s.bz.bzfree = bzip2_free;
        s.bz.opaque = state_;
        if (BZ2_bzDecompressInit(&s.bz, 0, 0) == BZ_OK) return true;
        break;
    case LibraryMethod::Lzma:
    case LibraryMethod::Xz: {
        s.lz = LZMA_STREAM_INIT;
        const lzma_ret ret = method == LibraryMethod::Lzma ? lzma_alone_decoder(&s.lz, LZMA_MEMORY_LIMIT)
                                                           : lzma_stream_decoder(&s.lz, LZMA_MEMORY_LIMIT, 0);
        if (ret == LZMA_OK) return true;
        break;
    }
    case LibraryMethod::Zstd:
        s.zstd = ZSTD_createDCtx();
        if (s.zstd != nullptr && !ZSTD_isError(ZSTD_DCtx_setParameter(s.zstd, ZSTD_d_windowLogMax, ZSTD_WINDOW_LOG_MAX)))
            return true;
        break;
    }
    delete state_;
    state_ = nullptr;
    return false;
}

LibraryDecoder::~LibraryDecoder() {
    if (state_ == nullptr) return;
    switch (state_->method) {
    case LibraryMethod::Bzip2: (void)BZ2_bzDecompressEnd(&state_->bz); break;
    case LibraryMethod::Lzma:
    case LibraryMethod::Xz: lzma_end(&state_->lz); break;
    case LibraryMethod::Zstd: ZSTD_freeDCtx(state_->zstd); break;
    }
    delete state_;
}

LibraryDecoder::Step LibraryDecoder::step(const unsigned char* in, size_t count, bool in_ended, size_t& taken,
                                          unsigned char* out, size_t room, size_t& written) {
    taken = 0;
    written = 0;
    State& s = *state_;
    switch (s.method) {
    case LibraryMethod::Bzip2: return bzip2_run(s, in, count, taken, out, room, written);
    case LibraryMethod::Lzma:
    case LibraryMethod::Xz: return lzma_run(s, in, count, in_ended, taken, out, room, written);
    case LibraryMethod::Zstd: return zstd_run(s, in, count, taken, out, room, written);
    }
    return Step::BadData;
}
