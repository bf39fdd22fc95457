// Traditional PKWARE encryption ("ZipCrypto"): a stream cipher keyed by the password, with a
// 12-byte header in front of the data whose last byte checks the password.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sfx::zip {

class TraditionalCipher {
 public:
  explicit TraditionalCipher(std::string_view password);

  // Decrypts `size` bytes in place.
  void Decrypt(void* data, size_t size);
  // Encrypts `size` bytes in place (tests make encrypted entries with it).
  void Encrypt(void* data, size_t size);

 private:
  uint8_t KeyByte() const;
  void Update(uint8_t plain);

  uint32_t key0_ = 0x12345678;
  uint32_t key1_ = 0x23456789;
  uint32_t key2_ = 0x34567890;
};

}  // namespace sfx::zip
