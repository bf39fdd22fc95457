/*
 * Forwards the running CRC to Crc32Folded, which does both complements itself.
 */
#include "common/crc32.h"
#include "common/crc32_folding.h"

namespace sfx {

uint32_t Crc32Update(uint32_t crc, const void* data, size_t size) {
  return Crc32Folded(crc, data, size);
}

}  // namespace sfx
