/*
 * Turns an entry name into the parts of a relative path, or into the status code that refuses it.
 * SplitEntryName cuts at both kinds of slash, checks each part with the helpers above it, and
 * compares the first with the folder lock's name. FoldNameCase gives the form in which device and
 * lock names are compared, and ExtractPlan builds its path keys with it too.
 */
#include "zip/entry_names.h"

#include <array>
#include <string_view>

#include "platform/extract_files.h"

namespace sfx::zip {

namespace {

// The colon is not listed because SplitEntryName has already refused it as kUnsafeName.
bool IsReservedCharacter(char16_t c) {
  if (c < 0x20 || c == 0x7F) return true;
  return c == u'<' || c == u'>' || c == u'"' || c == u'|' || c == u'?' || c == u'*';
}

// Maps one unit to one unit, so folding keeps a path's length: U+0410 becomes U+0430, U+0400
// becomes U+0450.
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
bool IsDeviceName(const WideString& part) {
  static constexpr std::array<std::u16string_view, 6> kPlain = {u"con", u"prn",    u"aux",
                                                                u"nul", u"conin$", u"conout$"};
  // "Com1 .txt" leaves "Com1" here, which folds to "com1" and matches below.
  WideString base = part.substr(0, part.find(u'.'));
  while (!base.empty() && base.back() == u' ') base.pop_back();
  base = FoldNameCase(base);
  for (std::u16string_view device : kPlain) {
    if (base == device) return true;
  }
  if (base.size() == 4 && (base.compare(0, 3, u"com") == 0 || base.compare(0, 3, u"lpt") == 0)) {
    const char16_t digit = base[3];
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

StatusCode SplitEntryName(const WideString& name, std::vector<WideString>* parts) {
  parts->clear();
  if (name.empty() || name[0] == u'/' || name[0] == u'\\') return StatusCode::kUnsafeName;
  if (name.find(u':') != WideString::npos) return StatusCode::kUnsafeName;
  std::vector<WideString> result;
  StatusCode refusal = StatusCode::kOk;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && name[end] != u'/' && name[end] != u'\\') ++end;
    WideString part = name.substr(start, end - start);
    // A trailing slash costs nothing: "a/" gives one last empty part, which is skipped.
    start = end + 1;
    if (part.empty() || part == u".") continue;
    // ".." is refused before anything else: it is the one part that can leave the folder.
    if (part == u"..") return StatusCode::kUnsafeName;
    // After a refusal the loop runs on only to find a later "..": "a?/../b" gives kUnsafeName, not
    // kReservedName.
    if (refusal != StatusCode::kOk) continue;
    for (char16_t c : part) {
      if (IsReservedCharacter(c)) refusal = StatusCode::kReservedName;
    }
    if (part.back() == u'.' || part.back() == u' ' || IsDeviceName(part)) {
      refusal = StatusCode::kReservedName;
    }
    result.push_back(std::move(part));
  }
  if (refusal != StatusCode::kOk) return refusal;
  if (result.empty()) return StatusCode::kUnsafeName;
  // Only the first part is compared, so the same name deeper down is accepted.
  if (FoldNameCase(result.front()) == FoldNameCase(platform::kFolderLockName)) {
    return StatusCode::kLockName;
  }
  *parts = std::move(result);
  return StatusCode::kOk;
}

}  // namespace sfx::zip
