/*
 * Runs a stream cipher whose three keys depend on the password and on each plain byte so far. The
 * keys carry over between calls, so a stream goes through in order, header first, in pieces of any
 * size.
 */
#include "zip/zip_crypto.h"

#include "common/crc32_folding.h"

namespace sfx::zip {
namespace {

inline uint32_t CrcByte(uint32_t crc, uint8_t byte) {
  return Crc32ByteTable()[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

}  // namespace

TraditionalCipher::TraditionalCipher(std::string_view password) {
  for (const char c : password) Update(static_cast<uint8_t>(c));
}

uint8_t TraditionalCipher::KeyByte() const {
  const uint32_t temp = (key2_ | 2) & 0xFFFF;
  return static_cast<uint8_t>((temp * (temp ^ 1)) >> 8);
}

void TraditionalCipher::Update(uint8_t plain) {
  key0_ = CrcByte(key0_, plain);
  // Wraps modulo 2^32. Each key takes in the new value of the one before, so the order matters.
  key1_ = (key1_ + (key0_ & 0xFF)) * 134775813u + 1;
  key2_ = CrcByte(key2_, static_cast<uint8_t>(key1_ >> 24));
}

void TraditionalCipher::Decrypt(void* data, size_t size) {
  auto* bytes = static_cast<uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) {
    const auto plain = static_cast<uint8_t>(bytes[i] ^ KeyByte());
    Update(plain);
    bytes[i] = plain;
  }
}

void TraditionalCipher::Encrypt(void* data, size_t size) {
  auto* bytes = static_cast<uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) {
    // Kept because the next line overwrites it, and the keys advance on the plain byte.
    const uint8_t plain = bytes[i];
    bytes[i] = static_cast<uint8_t>(plain ^ KeyByte());
    Update(plain);
  }
}

}  // namespace sfx::zip
