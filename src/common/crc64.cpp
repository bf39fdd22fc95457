#include "common/crc64.h"

namespace sfx {

namespace {

constexpr uint64_t kReflectedPolynomial = 0xC96C5795D7870F42u;

// Entry i of table k is the CRC of byte i followed by k zero bytes, so that four bytes are
// taken at once.
struct Tables {
  uint64_t entries[4][256];
  Tables() {
    for (uint64_t i = 0; i < 256; ++i) {
      uint64_t c = i;
      for (int bit = 0; bit < 8; ++bit) c = (c >> 1) ^ (kReflectedPolynomial & (0u - (c & 1)));
      entries[0][i] = c;
    }
    for (int k = 1; k < 4; ++k) {
      for (int i = 0; i < 256; ++i) {
        const uint64_t c = entries[k - 1][i];
        entries[k][i] = entries[0][c & 0xFF] ^ (c >> 8);
      }
    }
  }
};

}  // namespace

uint64_t Crc64Update(uint64_t crc, const void* data, size_t size) {
  static const Tables tables;
  const auto& t = tables.entries;
  const auto* p = static_cast<const uint8_t*>(data);
  crc = ~crc;
  for (; size >= 4; p += 4, size -= 4) {
    const uint32_t word = p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    const uint32_t a = static_cast<uint32_t>(crc) ^ word;
    crc = (crc >> 32) ^ t[3][a & 0xFF] ^ t[2][(a >> 8) & 0xFF] ^ t[1][(a >> 16) & 0xFF] ^
          t[0][a >> 24];
  }
  for (; size > 0; ++p, --size) crc = t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

}  // namespace sfx
