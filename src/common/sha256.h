// SHA-256 (FIPS 180-4), as the .xz format's SHA-256 check uses it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sfx {

// One digest at a time: Update with the data in pieces of any size, then Finish. Not
// thread-safe itself; objects are independent.
class Sha256 {
 public:
  Sha256() { Reset(); }
  void Reset();
  void Update(const void* data, size_t size);
  // The digest of everything given since the last Reset; the object must be Reset before reuse.
  void Finish(uint8_t digest[32]);

 private:
  void Compress(const uint8_t* block);

  uint32_t state_[8];
  uint64_t length_ = 0;  // bytes given
  uint8_t buffer_[64];
};

}  // namespace sfx
