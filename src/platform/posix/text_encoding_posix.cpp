// Single-byte code pages from tables of our own (code_page_tables.inc). The POSIX stub is one
// static program: the C library's iconv would load a conversion module for any page but a few,
// which a static program cannot do.
#include <algorithm>
#include <cstddef>
#include <string>

#include "common/text.h"
#include "platform/text_encoding.h"

namespace sfx::platform {
namespace {

struct PageName {
  const char* key;
  unsigned char page;
};

#include "platform/posix/code_page_tables.inc"

constexpr char16_t kUndefined = 0xFFFF;

// A name as the tables hold it: lower case, without "-", "_", ".", ":" and blanks. Anything
// else but letters and digits makes it unknown.
std::optional<std::string> NameKey(std::string_view name) {
  if (name.empty() || name.size() > 64) return std::nullopt;
  std::string key;
  for (const char c : name) {
    if (c == '-' || c == '_' || c == '.' || c == ':' || c == ' ') continue;
    if (c >= 'A' && c <= 'Z') {
      key.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      key.push_back(c);
    } else {
      return std::nullopt;
    }
  }
  return key;
}

bool IsAsciiName(std::string_view key) {
  static constexpr std::string_view kAscii[] = {"usascii", "ascii", "ansix341968", "iso646us",
                                                "646",     "us",    "csascii",     "iso646irv1991"};
  return std::find(std::begin(kAscii), std::end(kAscii), key) != std::end(kAscii);
}

void AppendUtf8(std::string& out, char16_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

std::optional<std::string> DecodeToUtf8(std::string_view encoding_name, std::string_view bytes) {
  const std::optional<std::string> key = NameKey(encoding_name);
  if (!key) return std::nullopt;
  const char16_t* upper = nullptr;  // the page's bytes 0x80..0xFF; none for ASCII
  if (!IsAsciiName(*key)) {
    const auto* found = std::find_if(std::begin(kPageNames), std::end(kPageNames),
                                     [&](const PageName& name) { return *key == name.key; });
    if (found == std::end(kPageNames)) return std::nullopt;
    upper = kPageTables[found->page];
  }
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out.push_back(c);
      continue;
    }
    const char16_t code = upper == nullptr ? kUndefined : upper[byte - 0x80];
    if (code == kUndefined) return std::nullopt;
    AppendUtf8(out, code);
  }
  return out;
}

}  // namespace sfx::platform
