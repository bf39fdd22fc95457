/*
 * Continues the CRC through libdeflate, whose size_t length needs no splitting.
 */
#include <libdeflate.h>

#include "common/crc32.h"

namespace sfx {

uint32_t Crc32Update(uint32_t crc, const void* data, size_t size) {
  return libdeflate_crc32(crc, data, size);
}

}  // namespace sfx
