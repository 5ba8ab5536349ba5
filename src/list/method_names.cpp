// method_names.cpp -- the names of the compression methods in the three
// listings that show a member's method: the Method column of -v (at most
// seven characters: "Defl:N" is the widest of the older names), the
// "compression method" line of Lorvane's long report, and the four-letter
// code of its one-line layouts.  Implode and deflate are built from their
// flags where they are shown (the dictionary and trees, the deflate
// option); every other known method has its three names here; a method
// that has none is shown by its number ("Unk:%03d", "unknown (%d)",
// "u%03d").
//
// An AES member (method 99) is listed under the method inside the
// encryption, which its 0x9901 block tells (actual_method in archive/).

#include "list/list.h"

namespace {

// The numbers are those of the format's list of methods.
const MethodNames METHOD_TABLE[] = {
    {METHOD_STORED, "Stored", "none (stored)", "stor"},
    {METHOD_SHRUNK, "Shrunk", "shrunk", "shrk"},
    {METHOD_REDUCED_1, "Reduce1", "reduced (factor 1)", "re:1"},
    {METHOD_REDUCED_2, "Reduce2", "reduced (factor 2)", "re:2"},
    {METHOD_REDUCED_3, "Reduce3", "reduced (factor 3)", "re:3"},
    {METHOD_REDUCED_4, "Reduce4", "reduced (factor 4)", "re:4"},
    {METHOD_IMPLODED, "Implode", "imploded", nullptr},
    {METHOD_TOKENIZED, "Token", "tokenized", "tokn"},
    {METHOD_DEFLATED, nullptr, "deflated", nullptr},
    {METHOD_DEFLATE64, "Def64", "deflated (Deflate64)", "df64"},
    {METHOD_BZIP2, "BZip2", "bzip2", "bzp2"},
    {METHOD_LZMA, "LZMA", "LZMA", "lzma"},
    {METHOD_ZSTD_OLD, "Zstd", "Zstandard", "zstd"},
    {METHOD_ZSTD, "Zstd", "Zstandard", "zstd"},
    {METHOD_XZ, "XZ", "XZ", "xz"},
};

}  // namespace

const MethodNames* known_method(uint16_t method) {
    for (const MethodNames& m : METHOD_TABLE)
        if (m.method == method) return &m;
    return nullptr;
}

uint16_t listed_method(const CentralEntry& e, const ArchiveReader& reader) {
    return actual_method(e.method, reader.extra_field.get(), reader.extra_field_length());
}
