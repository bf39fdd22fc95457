#include "common/crc32_folding.h"

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <emmintrin.h>
#include <wmmintrin.h>
#define SFX_CRC32_CLMUL 1
#endif

namespace sfx {

namespace {

constexpr uint32_t kReflectedPolynomial = 0xEDB88320u;

// Four tables: the first is the byte-at-a-time table; entry i of table k is the CRC of byte i
// followed by k zero bytes, so that four bytes are taken at once.
struct Tables {
  uint32_t entries[4][256];
  Tables() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int bit = 0; bit < 8; ++bit) c = (c >> 1) ^ (kReflectedPolynomial & (0u - (c & 1)));
      entries[0][i] = c;
    }
    for (int k = 1; k < 4; ++k) {
      for (int i = 0; i < 256; ++i) {
        const uint32_t c = entries[k - 1][i];
        entries[k][i] = entries[0][c & 0xFF] ^ (c >> 8);
      }
    }
  }
};

const Tables& TheTables() {
  static const Tables tables;
  return tables;
}

uint32_t Load32(const uint8_t* p) {
  return p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// By tables, four bytes at a time, on the inner value: preset and final complement are the
// callers'.
uint32_t ByTables(uint32_t crc, const uint8_t* data, size_t size) {
  const auto& t = TheTables().entries;
  for (; size >= 4; data += 4, size -= 4) {
    const uint32_t a = crc ^ Load32(data);
    crc = t[3][a & 0xFF] ^ t[2][(a >> 8) & 0xFF] ^ t[1][(a >> 16) & 0xFF] ^ t[0][a >> 24];
  }
  for (; size > 0; ++data, --size) crc = t[0][(crc ^ *data) & 0xFF] ^ (crc >> 8);
  return crc;
}

#ifdef SFX_CRC32_CLMUL

// Whether the processor multiplies without carries: 0 not asked yet, 1 no, 2 yes. Threads that
// ask at once get the same answer; no guard is needed.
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

// `lane` carried 128 bits (with the 16-byte constants) or 512 bits (the 64-byte ones) ahead,
// onto `next`.
SFX_CLMUL_TARGET inline __m128i Fold(__m128i lane, __m128i by, __m128i next) {
  const __m128i low = _mm_clmulepi64_si128(lane, by, 0x00);
  const __m128i high = _mm_clmulepi64_si128(lane, by, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

// Folding with carry-less multiplication (Gopal et al., "Fast CRC computation for generic
// polynomials using PCLMULQDQ", Intel, 2009), in the bit-reflected domain: four 128-bit lanes
// are folded 64 bytes ahead, then into one lane, which is folded 16 bytes at a time and reduced
// to 32 bits (Barrett). `size` is a multiple of 16, at least 64; on the inner value.
SFX_CLMUL_TARGET uint32_t ByFolding(uint32_t crc, const uint8_t* data, size_t size) {
  // x^(32*k) mod P for the distances folded over, bit-reflected and shifted left by one; the
  // polynomial with its x^32 term and the Barrett constant floor(x^64 / P).
  const __m128i by_64 = _mm_set_epi64x(0x1C6E41596, 0x154442BD4);
  const __m128i by_16 = _mm_set_epi64x(0x0CCAA009E, 0x1751997D0);
  const __m128i by_4 = _mm_set_epi64x(0, 0x163CD6124);
  const __m128i barrett = _mm_set_epi64x(0x1F7011641, 0x1DB710641);
  const __m128i low_32 = _mm_set_epi32(0, -1, 0, -1);

  // Four lanes in four variables: the size-optimised build keeps them in registers then.
  __m128i x0 = _mm_xor_si128(Load(data), _mm_cvtsi32_si128(static_cast<int>(crc)));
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

  // 128 bits to 64, then to 32 + 32 ...
  x = _mm_xor_si128(_mm_clmulepi64_si128(x, by_16, 0x10), _mm_srli_si128(x, 8));
  x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low_32), by_4, 0x00),
                    _mm_srli_si128(x, 4));
  // ... and the remainder by Barrett's reduction.
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low_32), barrett, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low_32), barrett, 0x00);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(_mm_xor_si128(x, t), 4)));
}

#endif

}  // namespace

const uint32_t* Crc32ByteTable() { return TheTables().entries[0]; }

uint32_t Crc32ByTable(uint32_t crc, const void* data, size_t size) {
  return ~ByTables(~crc, static_cast<const uint8_t*>(data), size);
}

uint32_t Crc32Folded(uint32_t crc, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  crc = ~crc;
#ifdef SFX_CRC32_CLMUL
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
