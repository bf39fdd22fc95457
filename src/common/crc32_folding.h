// CRC-32 of our own, for the build that has no libdeflate (the Windows stub): by folding with
// carry-less multiplication where the processor has it (checked once, at the first call), else
// by tables, four bytes at a time. Crc32Update (common/crc32.h) goes here in that build; both
// builds compile it, so that the native tests hold it against zlib.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sfx {

// As Crc32Update: start with 0; each value is the CRC-32 of everything so far.
uint32_t Crc32Folded(uint32_t crc, const void* data, size_t size);
// The same by tables, four bytes at a time, whatever the processor has.
uint32_t Crc32ByTable(uint32_t crc, const void* data, size_t size);
// The 256 entries of the byte-at-a-time table (reflected polynomial 0xEDB88320).
const uint32_t* Crc32ByteTable();

}  // namespace sfx
