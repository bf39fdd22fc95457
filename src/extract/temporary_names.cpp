#include "extract/temporary_names.h"

namespace sfx::extract {

namespace {

constexpr char16_t kTag[] = u".sfx";
constexpr char16_t kExtension[] = u".tmp";
constexpr size_t kTagLength = 4;
constexpr size_t kDigits = 16;
constexpr size_t kExtensionLength = 4;
constexpr char16_t kHexDigits[] = u"0123456789abcdef";

void AppendHex(WideString& out, uint32_t value) {
  for (int shift = 28; shift >= 0; shift -= 4) out.push_back(kHexDigits[(value >> shift) & 15]);
}

std::optional<uint32_t> ReadHex(WideStringView text) {
  uint32_t value = 0;
  for (const char16_t c : text) {
    uint32_t digit = 0;
    if (c >= u'0' && c <= u'9') {
      digit = c - u'0';
    } else if (c >= u'a' && c <= u'f') {
      digit = c - u'a' + 10;
    } else {
      return std::nullopt;
    }
    value = value << 4 | digit;
  }
  return value;
}

// Bytes of the code point that starts at `text[i]` in UTF-8, and the UTF-16 units it takes.
void MeasureCodePoint(const WideString& text, size_t i, size_t* bytes, size_t* units) {
  const char16_t c = text[i];
  const bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                    text[i + 1] <= 0xDFFF;
  *units = pair ? 2 : 1;
  // A lone surrogate becomes U+FFFD, three bytes, when converted.
  *bytes = pair ? 4 : c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
}

}  // namespace

WideString TemporaryNameStem(const WideString& file_name) {
  size_t bytes = 0;
  size_t i = 0;
  while (i < file_name.size()) {
    size_t code_point_bytes = 0;
    size_t units = 0;
    MeasureCodePoint(file_name, i, &code_point_bytes, &units);
    if (bytes + code_point_bytes > kMaxTemporaryStemBytes) break;
    bytes += code_point_bytes;
    i += units;
  }
  return file_name.substr(0, i);
}

uint32_t TemporaryNameRandom::Next() {
  state_ += 0x9E3779B97F4A7C15u;
  uint64_t mixed = state_;
  mixed = (mixed ^ (mixed >> 30)) * 0xBF58476D1CE4E5B9u;
  mixed = (mixed ^ (mixed >> 27)) * 0x94D049BB133111EBu;
  return static_cast<uint32_t>((mixed ^ (mixed >> 31)) >> 32);
}

WideString TemporaryFileName(const WideString& file_name, uint32_t process_id, uint32_t random) {
  WideString name = TemporaryNameStem(file_name);
  name += kTag;
  AppendHex(name, process_id);
  AppendHex(name, random);
  name += kExtension;
  return name;
}

std::optional<TemporaryNameParts> ParseTemporaryName(const WideString& name) {
  constexpr size_t kSuffixLength = kTagLength + kDigits + kExtensionLength;
  if (name.size() <= kSuffixLength) return std::nullopt;
  const WideStringView view(name);
  const size_t stem_length = name.size() - kSuffixLength;
  if (view.substr(stem_length, kTagLength) != kTag ||
      view.substr(name.size() - kExtensionLength) != kExtension) {
    return std::nullopt;
  }
  const WideStringView digits = view.substr(stem_length + kTagLength, kDigits);
  const std::optional<uint32_t> process_id = ReadHex(digits.substr(0, 8));
  if (!process_id || !ReadHex(digits.substr(8))) return std::nullopt;
  return TemporaryNameParts{name.substr(0, stem_length), *process_id};
}

}  // namespace sfx::extract
