// On POSIX the 8-bit code page is UTF-8.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>

#include "platform/code_page.h"

namespace sfx::platform {

namespace {

// Decodes UTF-8 into code points. A byte that does not start a well-formed sequence becomes
// a value above the Unicode range of its own, so that two different malformed texts never
// compare equal (decoding both to U+FFFD would make them one key).
std::u32string CodePoints(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t extra = 0;
    char32_t c = lead;
    char32_t min = 0;
    if (lead >= 0xC0 && lead < 0xE0) {
      extra = 1, c = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead < 0xF0) {
      extra = 2, c = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead < 0xF8) {
      extra = 3, c = lead & 0x07, min = 0x10000;
    }
    bool valid = lead < 0x80 || extra > 0;
    for (size_t k = 1; valid && k <= extra; ++k) {
      const auto next = i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
      valid = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    if (valid && (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) valid = false;
    if (valid) {
      out.push_back(c);
      i += 1 + extra;
    } else {
      out.push_back(0x110000 + lead);
      ++i;
    }
  }
  return out;
}

struct CaseFoldRun {
  char32_t first;
  char32_t last;
  int32_t delta;
  uint32_t stride;
};

#include "platform/posix/case_fold_table.inc"

// Simple case folding of one code point: upper then lower case, so that letters with several
// lower forms (final sigma, long s, the Kelvin sign) meet their plain lower form. From a table
// of our own, the same on every system: the C library's case tables come with its locale data,
// which a static program may find missing or of another version.
char32_t Fold(char32_t c) {
  if (c < 0x80) return (c >= U'A' && c <= U'Z') ? c + (U'a' - U'A') : c;
  if (c > 0x10FFFF) return c;
  const CaseFoldRun* run = std::upper_bound(
      std::begin(kCaseFoldRuns), std::end(kCaseFoldRuns), c,
      [](char32_t value, const CaseFoldRun& candidate) { return value < candidate.first; });
  if (run == std::begin(kCaseFoldRuns)) return c;
  --run;
  if (c > run->last || (c - run->first) % run->stride != 0) return c;
  return static_cast<char32_t>(static_cast<int32_t>(c) + run->delta);
}

}  // namespace

std::string WideToAnsi(WideStringView text) {
  WideString copy(text);
  for (size_t i = 0; i < copy.size(); ++i) {
    const char16_t c = copy[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < copy.size() && copy[i + 1] >= 0xDC00 &&
        copy[i + 1] <= 0xDFFF) {
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      copy[i] = u'?';  // not representable in UTF-8
    }
  }
  return WideToUtf8(copy);
}

WideString AnsiToWide(std::string_view text) { return Utf8ToWide(text); }

bool AnsiEqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // Keys are nearly always ASCII (names, string numbers): compare those without decoding. A
  // non-ASCII character may fold to an ASCII one (the Kelvin sign to "k"), so mixed texts take
  // the full path.
  const auto is_ascii = [](std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  };
  if (is_ascii(a) && is_ascii(b)) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
  }
  const std::u32string left = CodePoints(a);
  const std::u32string right = CodePoints(b);
  if (left.size() != right.size()) return false;
  for (size_t i = 0; i < left.size(); ++i) {
    if (Fold(left[i]) != Fold(right[i])) return false;
  }
  return true;
}

std::string AnsiCaseKey(std::string_view text) {
  // The same folding as AnsiEqualsIgnoreCase, written as UTF-8: ASCII texts give their lower
  // case, which is also what their fold looks like when they meet a non-ASCII text.
  std::string key;
  key.reserve(text.size());
  if (std::all_of(text.begin(), text.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    for (const char c : text) key.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
    return key;
  }
  for (const char32_t c : CodePoints(text)) {
    const char32_t folded = Fold(c);
    if (folded > 0x10FFFF) {  // a malformed byte: 0xFF never occurs in UTF-8
      key.push_back('\xFF');
      key.push_back(static_cast<char>(folded - 0x110000));
    } else if (folded < 0x80) {
      key.push_back(static_cast<char>(folded));
    } else if (folded < 0x800) {
      key.push_back(static_cast<char>(0xC0 | (folded >> 6)));
      key.push_back(static_cast<char>(0x80 | (folded & 0x3F)));
    } else if (folded < 0x10000) {
      key.push_back(static_cast<char>(0xE0 | (folded >> 12)));
      key.push_back(static_cast<char>(0x80 | ((folded >> 6) & 0x3F)));
      key.push_back(static_cast<char>(0x80 | (folded & 0x3F)));
    } else {
      key.push_back(static_cast<char>(0xF0 | (folded >> 18)));
      key.push_back(static_cast<char>(0x80 | ((folded >> 12) & 0x3F)));
      key.push_back(static_cast<char>(0x80 | ((folded >> 6) & 0x3F)));
      key.push_back(static_cast<char>(0x80 | (folded & 0x3F)));
    }
  }
  return key;
}

}  // namespace sfx::platform
