// codecs.h -- CRC-32, the Huffman table builder and the decompressors.
//
// These know nothing of archives or options.  The decoders take their byte
// source and their output routine as a template parameter (an "Io" policy
// class, see inflate.h), so that dexar and tralex share one decoder and the
// hot loops make no indirect call per byte.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- CRC-32 (ISO 3309 / ITU-T V.42, reflected generator 0xEDB88320) ----

// dexar builds the table at run time into storage the extraction pass
// provides; tralex uses the constant table.  The derived tables used by the
// fast update are built alongside.
struct CrcTables;                 // defined in crc32.cpp
extern const uint32_t crc_table_constant[256];
extern const uint32_t* crc_table; // the table in force (null outside a pass in dexar)

void crc32_make_table(uint32_t* storage);        // fills 256 entries
uint32_t crc32_update(uint32_t crc, const uint8_t* bytes, uint32_t count);
inline uint32_t crc32_byte(uint32_t crc, uint8_t byte) {
    return crc_table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}
uint32_t crc32_accumulate(const uint8_t* bytes, uint32_t count); // tralex
