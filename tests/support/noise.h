// Bytes that do not compress, the same for the same seed: payloads whose size is what it seems.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sfx::fixtures {

inline std::string Noise(size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  uint32_t state = seed * 2654435761u + 1;  // xorshift32, never started at 0
  for (char& c : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

}  // namespace sfx::fixtures
