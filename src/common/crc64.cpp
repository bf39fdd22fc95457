#include "common/crc64.h"

namespace sfx {

namespace {

constexpr uint64_t kReflectedPolynomial = 0xC96C5795D7870F42u;

// Entry i of table k is the CRC of byte i followed by k zero bytes, so that eight bytes are
// taken at once.
struct Tables {
  uint64_t entries[8][256];
  Tables() {
    for (uint64_t i = 0; i < 256; ++i) {
      uint64_t c = i;
      for (int bit = 0; bit < 8; ++bit) c = (c >> 1) ^ (kReflectedPolynomial & (0u - (c & 1)));
      entries[0][i] = c;
    }
    for (int k = 1; k < 8; ++k) {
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
  for (; size >= 8; p += 8, size -= 8) {
    uint64_t word = 0;
    for (int i = 7; i >= 0; --i) word = (word << 8) | p[i];
    const uint64_t a = crc ^ word;
    crc = t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][(a >> 24) & 0xFF] ^
          t[3][(a >> 32) & 0xFF] ^ t[2][(a >> 40) & 0xFF] ^ t[1][(a >> 48) & 0xFF] ^ t[0][a >> 56];
  }
  for (; size > 0; ++p, --size) crc = t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

}  // namespace sfx
