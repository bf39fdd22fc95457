// Light scrambling of block names, block data, resources and built-in texts, and the CRC-32
// update. Plain functions without state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sfx {

// XORs every byte with the low 8 bits of `key`, in place. Its own inverse.
void XorBuffer(void* buffer, size_t length, unsigned key);
// A copy of `text` with every byte XORed with the low 8 bits of `key`.
std::string XorText(std::string_view text, unsigned key);

// Turns a scrambled text (hexadecimal digits) back into bytes: hex pairs, then the group
// decoding, then the stream unscrambler with the build's SFX_SCRAMBLE_* constants. Returns the
// empty string for an empty text, an invalid hex pair or input longer than 65,535 bytes.
std::string UnscrambleText(std::string_view hex_text);
// The forward direction of UnscrambleText, used by sfxpack and tests; the build has a CMake twin.
// Returns uppercase hexadecimal digits, or an empty string for more than 65,535 bytes.
std::string ScrambleText(std::string_view plain);

// The two inner steps of UnscrambleText, exposed for tests and for the forward direction.
std::string DecodeGroups(std::string_view chars);
std::string EncodeGroups(std::string_view bytes);

// CRC-32 (zip, IEEE 802.3) over `length` bytes, continuing from `running`. Neither presets nor
// complements: start with kCrcPreset and complement the final value.
uint32_t CrcUpdate(const void* buffer, size_t length, uint32_t running);
inline constexpr uint32_t kCrcPreset = 0xFFFFFFFFu;
// The usual CRC-32 of a whole buffer (preset and final complement included).
inline uint32_t Crc32(std::string_view bytes) {
  return CrcUpdate(bytes.data(), bytes.size(), kCrcPreset) ^ 0xFFFFFFFFu;
}

}  // namespace sfx
