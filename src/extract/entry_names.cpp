#include "extract/entry_names.h"

#include <array>
#include <iterator>
#include <string_view>

#include "platform/extract_files.h"

namespace sfx::extract {

namespace {

bool IsReservedCharacter(char16_t c) {
  if (c < 0x20 || c == 0x7F) return true;
  return c == u'<' || c == u'>' || c == u'"' || c == u'|' || c == u'?' || c == u'*';
}

char16_t FoldChar(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 0x20);
  if (c < 0xC0) return c;
  if (c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 0x20);                  // Latin-1
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return static_cast<char16_t>(c + 0x20);  // Greek
  if (c >= 0x410 && c <= 0x42F) return static_cast<char16_t>(c + 0x20);  // Cyrillic А-Я
  if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 0x50);  // Ѐ-Џ
  return c;
}

// A device name, as Windows sees it: the part before the first dot, blanks at its end ignored.
bool IsDeviceName(WideStringView part) {
  static constexpr std::array<std::u16string_view, 6> kPlain = {u"con", u"prn",    u"aux",
                                                                u"nul", u"conin$", u"conout$"};
  WideStringView base = part.substr(0, part.find(u'.'));
  while (!base.empty() && base.back() == u' ') base.remove_suffix(1);
  // No device name is longer than "conout$".
  char16_t folded[7];
  if (base.size() > std::size(folded)) return false;
  for (size_t i = 0; i < base.size(); ++i) folded[i] = FoldChar(base[i]);
  const WideStringView name(folded, base.size());
  for (std::u16string_view device : kPlain) {
    if (name == device) return true;
  }
  if (name.size() == 4 && (name.substr(0, 3) == u"com" || name.substr(0, 3) == u"lpt")) {
    const char16_t digit = name[3];
    // The superscript digits count too: Windows maps COM¹ to a device.
    return (digit >= u'1' && digit <= u'9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
  }
  return false;
}

}  // namespace

WideString FoldNameCase(WideString path) {
  for (char16_t& c : path) c = FoldChar(c);
  return path;
}

namespace {

// Whether `a` and `b` are the same name in any letter case (FoldNameCase), without folded copies.
bool SameFoldedName(WideStringView a, WideStringView b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldChar(a[i]) != FoldChar(b[i])) return false;
  }
  return true;
}

// SplitEntryName's work, into `parts`, which it may leave filled on refusal.
StatusCode SplitParts(const WideString& name, std::vector<WideString>& parts) {
  if (name.empty() || name[0] == u'/' || name[0] == u'\\') return StatusCode::kUnsafeName;
  if (name.find(u':') != WideString::npos) return StatusCode::kUnsafeName;
  StatusCode refusal = StatusCode::kOk;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && name[end] != u'/' && name[end] != u'\\') ++end;
    const WideStringView part = WideStringView(name).substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == u".") continue;
    // ".." is refused before anything else: it is the one part that can leave the folder.
    if (part == u"..") return StatusCode::kUnsafeName;
    if (refusal != StatusCode::kOk) continue;
    for (char16_t c : part) {
      if (IsReservedCharacter(c)) refusal = StatusCode::kReservedName;
    }
    if (part.back() == u'.' || part.back() == u' ' || IsDeviceName(part)) {
      refusal = StatusCode::kReservedName;
    }
    parts.emplace_back(part);
  }
  if (refusal != StatusCode::kOk) return refusal;
  if (parts.empty()) return StatusCode::kUnsafeName;
  if (SameFoldedName(parts.front(), platform::kFolderLockName)) return StatusCode::kLockName;
  return StatusCode::kOk;
}

}  // namespace

StatusCode SplitEntryName(const WideString& name, std::vector<WideString>* parts) {
  parts->clear();
  const StatusCode code = SplitParts(name, *parts);
  if (code != StatusCode::kOk) parts->clear();
  return code;
}

}  // namespace sfx::extract
