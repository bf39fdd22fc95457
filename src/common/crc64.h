// CRC-64 as .xz streams use it (ECMA-182, reflected, as the .xz format's CRC64 check).
#pragma once

#include <cstddef>
#include <cstdint>

namespace sfx {

// `crc` continued over `size` bytes at `data`: start with 0; the value after each call is the
// CRC-64 of everything so far (preset and final complement are inside). The tables are made at
// the first call (thread-safe), four bytes at a time.
uint64_t Crc64Update(uint64_t crc, const void* data, size_t size);

}  // namespace sfx
