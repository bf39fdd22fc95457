#include "common/crc64.h"

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <emmintrin.h>
#include <wmmintrin.h>
#define SFX_CRC64_CLMUL 1
#endif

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

const Tables& TheTables() {
  static const Tables tables;
  return tables;
}

// By tables, eight bytes at a time, on the inner value (preset and final complement are the
// callers').
uint64_t ByTables(uint64_t crc, const uint8_t* p, size_t size) {
  const auto& t = TheTables().entries;
  for (; size >= 8; p += 8, size -= 8) {
    uint64_t word = 0;
    for (int i = 7; i >= 0; --i) word = (word << 8) | p[i];
    const uint64_t a = crc ^ word;
    crc = t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][(a >> 24) & 0xFF] ^
          t[3][(a >> 32) & 0xFF] ^ t[2][(a >> 40) & 0xFF] ^ t[1][(a >> 48) & 0xFF] ^ t[0][a >> 56];
  }
  for (; size > 0; ++p, --size) crc = t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return crc;
}

#ifdef SFX_CRC64_CLMUL

// Whether the processor multiplies without carries: 0 not asked yet, 1 no, 2 yes.
std::atomic<int> clmul_state{0};

bool HasCarrylessMultiply() {
  int state = clmul_state.load(std::memory_order_relaxed);
  if (state == 0) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    state = __get_cpuid(1, &a, &b, &c, &d) != 0 && (c & bit_PCLMUL) != 0 ? 2 : 1;
    clmul_state.store(state, std::memory_order_relaxed);
  }
  return state == 2;
}

#define SFX_CLMUL_TARGET __attribute__((target("pclmul")))

SFX_CLMUL_TARGET inline __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

SFX_CLMUL_TARGET inline __m128i Fold(__m128i lane, __m128i by, __m128i next) {
  const __m128i low = _mm_clmulepi64_si128(lane, by, 0x00);
  const __m128i high = _mm_clmulepi64_si128(lane, by, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

// Folding with carry-less multiplication, as the CRC-32's (common/crc32_folding.cpp): four
// 128-bit lanes folded 64 bytes ahead, then into one, 16 bytes at a time. The lane left stands
// for everything folded into it, so its 16 bytes through the tables from 0 give the CRC; no
// Barrett reduction is needed. `size` is a multiple of 16, at least 64; on the inner value.
SFX_CLMUL_TARGET uint64_t ByFolding(uint64_t crc, const uint8_t* data, size_t size) {
  // x^575, x^511 (64 bytes ahead) and x^191, x^127 (16 bytes) modulo the polynomial,
  // bit-reflected: the low half of a lane is multiplied by the first of each pair.
  const __m128i by_64 = _mm_set_epi64x(0x081F6054A7842DF4, 0x6AE3EFBB9DD441F3);
  const __m128i by_16 = _mm_set_epi64x(static_cast<int64_t>(0xDABE95AFC7875F40),
                                       static_cast<int64_t>(0xE05DD497CA393AE4));
  __m128i x0 = _mm_xor_si128(Load(data), _mm_cvtsi64_si128(static_cast<int64_t>(crc)));
  __m128i x1 = Load(data + 16);
  __m128i x2 = Load(data + 32);
  __m128i x3 = Load(data + 48);
  for (data += 64, size -= 64; size >= 64; data += 64, size -= 64) {
    x0 = Fold(x0, by_64, Load(data));
    x1 = Fold(x1, by_64, Load(data + 16));
    x2 = Fold(x2, by_64, Load(data + 32));
    x3 = Fold(x3, by_64, Load(data + 48));
  }
  __m128i x = Fold(Fold(Fold(x0, by_16, x1), by_16, x2), by_16, x3);
  for (; size >= 16; data += 16, size -= 16) x = Fold(x, by_16, Load(data));
  uint8_t lane[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lane), x);
  return ByTables(0, lane, sizeof(lane));
}

#endif

}  // namespace

uint64_t Crc64Update(uint64_t crc, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  crc = ~crc;
#ifdef SFX_CRC64_CLMUL
  if (size >= 64 && HasCarrylessMultiply()) {
    const size_t folded = size & ~size_t{15};
    crc = ByFolding(crc, bytes, folded);
    bytes += folded;
    size -= folded;
  }
#endif
  return ~ByTables(crc, bytes, size);
}

}  // namespace sfx
