#include "common/free_text.h"

#include <algorithm>
#include <array>
#include <limits>

namespace sfx {

namespace {

constexpr std::array<std::string_view, 22> kReservedDeviceNames = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

constexpr std::string_view kInvalidFileNameChars = "\"*/:<>?\\|";

bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 32; }
bool IsControl(char c) { return static_cast<unsigned char>(c) < 32; }

// Bytes from 128 up are letters of the code page, never blanks: compared unsigned.
std::string_view TrimBlanksAndControls(std::string_view text) {
  while (!text.empty() && IsBlankOrControl(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlankOrControl(text.back())) text.remove_suffix(1);
  return text;
}

int DigitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

int32_t ParseInt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // Magnitudes beyond 32 bits are remembered as overflow rather than wrapped: a huge number must
  // never read as 0 (a flag off, an error code of success) or change its sign.
  constexpr uint64_t kMax32 = 0xFFFFFFFFu;
  uint64_t value = 0;
  bool overflow = false;
  for (; i < text.size(); ++i) {
    const int digit = DigitValue(text[i], hex);
    if (digit < 0) break;
    if (!overflow) {
      value = value * (hex ? 16u : 10u) + static_cast<uint64_t>(digit);
      overflow = value > kMax32;
    }
  }
  // Something after the digits: the sign no longer counts.
  const bool apply_sign = i == text.size() && negative;
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int32_t kMaxInt = std::numeric_limits<int32_t>::max();
  if (overflow) return apply_sign ? kMin : kMaxInt;
  if (hex) {
    // Hexadecimal digits are a 32-bit pattern: "$FFFFFFFF" is -1.
    const auto pattern = static_cast<uint32_t>(value);
    return static_cast<int32_t>(apply_sign ? 0u - pattern : pattern);
  }
  if (apply_sign) return value >= uint64_t{1} << 31 ? kMin : -static_cast<int32_t>(value);
  return value > static_cast<uint64_t>(kMaxInt) ? kMaxInt : static_cast<int32_t>(value);
}

bool ParseFlag(std::string_view text) { return ParseInt(text) != 0; }

SwitchValue ReadSwitch(WideStringView text) {
  while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
  // The words between bars, the value's own too: one search of one text.
  constexpr std::string_view kOff = "|0|no|false|off|";
  constexpr std::string_view kOn = "|1|yes|true|on|";
  char word[8];
  if (text.empty() || text.size() > sizeof word - 2) return SwitchValue::kOther;
  size_t length = 0;
  word[length++] = '|';
  for (const char16_t c : text) {
    if (c >= 0x80 || c == u'|') return SwitchValue::kOther;
    word[length++] = static_cast<char>(c >= u'A' && c <= u'Z' ? c + 0x20 : c);
  }
  word[length++] = '|';
  const std::string_view bounded(word, length);
  if (kOff.find(bounded) != std::string_view::npos) return SwitchValue::kOff;
  if (kOn.find(bounded) != std::string_view::npos) return SwitchValue::kOn;
  return SwitchValue::kOther;
}

std::string StripTrailingChar(std::string_view text, char c) {
  while (!text.empty() && text.back() == c) text.remove_suffix(1);
  return std::string(text);
}

std::string StripTrailingDots(std::string_view text) { return StripTrailingChar(text, '.'); }

bool IsValidFileName(std::string_view name) {
  const std::string stripped = StripTrailingDots(name);
  std::string upper(TrimBlanksAndControls(stripped));
  // Dots and blanks alone ("." , ". ..") name the folder itself or its parent, or nothing.
  if (upper.find_first_not_of(". ") == std::string::npos) return false;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  const std::string_view base = std::string_view(upper).substr(0, upper.rfind('.'));
  if (std::find(kReservedDeviceNames.begin(), kReservedDeviceNames.end(), base) !=
      kReservedDeviceNames.end()) {
    return false;
  }
  return std::none_of(upper.begin(), upper.end(), [](char c) {
    return IsControl(c) || kInvalidFileNameChars.find(c) != std::string_view::npos;
  });
}

std::string CleanFileName(std::string_view text) {
  // Dots go before blanks, so "name. " keeps its dot.
  const std::string stripped = StripTrailingDots(text);
  std::string result;
  for (const char c : TrimBlanksAndControls(stripped)) {
    if (!IsControl(c) && kInvalidFileNameChars.find(c) == std::string_view::npos) {
      result.push_back(c);
    }
  }
  return IsValidFileName(result) ? result : std::string();
}

}  // namespace sfx
