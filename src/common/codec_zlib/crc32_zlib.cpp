#include <zlib.h>

#include <algorithm>

#include "common/crc32.h"

namespace sfx {

uint32_t Crc32Update(uint32_t crc, const void* data, size_t size) {
  // zlib's length is 32 bits wide on Windows (uLong): longer buffers go in parts.
  uLong value = crc;
  const auto* bytes = static_cast<const Bytef*>(data);
  while (size > 0) {
    const auto part = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
    value = crc32(value, bytes, part);
    bytes += part;
    size -= part;
  }
  return static_cast<uint32_t>(value);
}

}  // namespace sfx
