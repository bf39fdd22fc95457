/*
 * Turns plain bytes into hexadecimal text and back through three layers: a keyed byte stream,
 * six-bit groups written as characters, and hex pairs. ScrambleText applies them in that order and
 * UnscrambleText undoes them in reverse. Both start from the same build seed and share NextKey, so
 * a change to one layer must be made on both sides. The single-byte XOR and the CRC step stand
 * apart from this chain.
 */
#include "common/scramble.h"

#include <algorithm>

#include "common/crc32.h"
#include "sfx/build_settings.h"

namespace sfx {
namespace {

constexpr size_t kMaxScrambledBytes = 65535;
constexpr char kGroupAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Characters outside the alphabet count as 0.
uint32_t GroupValue(char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<uint32_t>(c - 'A');
  if (c >= 'a' && c <= 'z') return static_cast<uint32_t>(c - 'a' + 26);
  if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0' + 52);
  if (c == '+') return 62;
  if (c == '/') return 63;
  return 0;
}

// The next key depends on the scrambled byte, which both directions have at hand, so they walk
// through the same keys; only the low 16 bits are kept.
uint16_t NextKey(uint8_t scrambled_byte, uint16_t key) {
  return static_cast<uint16_t>((scrambled_byte + key) * build_settings::kScrambleMultiplier +
                               build_settings::kScrambleAddend);
}

}  // namespace

void XorBuffer(void* buffer, size_t length, unsigned key) {
  // Only the low byte counts, so key 256 leaves the buffer as it is.
  const auto k = static_cast<uint8_t>(key & 0xFF);
  if (k == 0) return;
  auto* bytes = static_cast<uint8_t*>(buffer);
  for (size_t i = 0; i < length; ++i) bytes[i] ^= k;
}

std::string XorText(std::string_view text, unsigned key) {
  std::string out(text);
  XorBuffer(out.data(), out.size(), key);
  return out;
}

std::string DecodeGroups(std::string_view chars) {
  std::string out;
  out.reserve(chars.size() / 4 * 3 + 2);
  for (size_t i = 0; i < chars.size(); i += 4) {
    const size_t n = std::min<size_t>(4, chars.size() - i);
    if (n == 1) break;  // a lone last character carries less than a byte
    uint32_t v = 0;
    // The first character holds the lowest six bits, unlike Base64: "BB" gives 1 | 1 << 6 = 65,
    // the single byte "A".
    for (size_t k = 0; k < n; ++k) v |= GroupValue(chars[i + k]) << (6 * k);
    for (size_t k = 0; k + 1 < n; ++k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
  }
  return out;
}

std::string EncodeGroups(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    uint32_t v = 0;
    for (size_t k = 0; k < n; ++k) v |= uint32_t{static_cast<uint8_t>(bytes[i + k])} << (8 * k);
    // n bytes give n + 1 characters without padding, so the length of the last group tells
    // DecodeGroups how many bytes it holds.
    for (size_t k = 0; k <= n; ++k) out.push_back(kGroupAlphabet[(v >> (6 * k)) & 63]);
  }
  return out;
}

std::string UnscrambleText(std::string_view hex_text) {
  std::string bytes;
  bytes.reserve(hex_text.size() / 2);
  for (size_t i = 0; i + 1 < hex_text.size(); i += 2) {
    const int high = HexDigit(hex_text[i]);
    const int low = HexDigit(hex_text[i + 1]);
    if (high < 0 || low < 0) return {};
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  std::string data = DecodeGroups(bytes);
  // The limit is on the decoded bytes, not on the hex digits.
  if (data.size() > kMaxScrambledBytes) return {};
  uint16_t key = build_settings::kScrambleSeed;
  for (char& c : data) {
    // Kept before c is overwritten, because NextKey needs the scrambled value.
    const auto scrambled = static_cast<uint8_t>(c);
    c = static_cast<char>(scrambled ^ (key >> 8));
    key = NextKey(scrambled, key);
  }
  return data;
}

std::string ScrambleText(std::string_view plain) {
  if (plain.size() > kMaxScrambledBytes) return {};
  std::string data(plain);
  uint16_t key = build_settings::kScrambleSeed;
  for (char& c : data) {
    const auto scrambled = static_cast<uint8_t>(static_cast<uint8_t>(c) ^ (key >> 8));
    c = static_cast<char>(scrambled);
    key = NextKey(scrambled, key);
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string hex;
  for (char c : EncodeGroups(data)) {
    hex.push_back(kHex[static_cast<uint8_t>(c) >> 4]);
    hex.push_back(kHex[static_cast<uint8_t>(c) & 15]);
  }
  return hex;
}

// A buffer can be fed in pieces: pass each result as the next running value and complement once,
// after the last piece.
uint32_t CrcUpdate(const void* buffer, size_t length, uint32_t running) {
  // Crc32Update presets and complements inside; undo both so that the caller keeps the raw
  // running value.
  return Crc32Update(running ^ 0xFFFFFFFFu, buffer, length) ^ 0xFFFFFFFFu;
}

}  // namespace sfx
