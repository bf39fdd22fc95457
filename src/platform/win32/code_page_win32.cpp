#include <windows.h>

#include <climits>
#include <string>

#include "platform/code_page.h"
#include "platform/win32/file_support.h"

namespace sfx::platform {

namespace {

// Lone surrogates become '?', as unrepresentable characters do in every other code page.
WideString ReplaceLoneSurrogates(WideStringView text) {
  WideString out(text);
  for (size_t i = 0; i < out.size(); ++i) {
    const char16_t c = out[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < out.size() && out[i + 1] >= 0xDC00 &&
        out[i + 1] <= 0xDFFF) {
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      out[i] = u'?';
    }
  }
  return out;
}

}  // namespace

std::string WideToAnsi(WideStringView text) {
  if (text.empty() || text.size() > INT_MAX) return std::string();
  const UINT code_page = ::GetACP();
  WideString replaced;
  WideStringView source = text;
  DWORD flags = 0;
  const char* default_char = nullptr;
  if (code_page == CP_UTF8) {
    // UTF-8 takes neither a default character nor flags other than WC_ERR_INVALID_CHARS.
    replaced = ReplaceLoneSurrogates(text);
    source = replaced;
  } else {
    // No "best fit": a character the page lacks becomes '?' rather than a look-alike
    // (U+221E would otherwise turn into '8').
    flags = WC_NO_BEST_FIT_CHARS;
    default_char = "?";
  }
  const auto* wide = AsWin(source.data());
  const int wide_length = static_cast<int>(source.size());
  const int length =
      ::WideCharToMultiByte(code_page, flags, wide, wide_length, nullptr, 0, default_char, nullptr);
  if (length <= 0) return std::string();
  std::string out(static_cast<size_t>(length), '\0');
  ::WideCharToMultiByte(code_page, flags, wide, wide_length, out.data(), length, default_char,
                        nullptr);
  return out;
}

WideString AnsiToWide(std::string_view text) {
  if (text.empty() || text.size() > INT_MAX) return WideString();
  const int text_length = static_cast<int>(text.size());
  const int length = ::MultiByteToWideChar(CP_ACP, 0, text.data(), text_length, nullptr, 0);
  if (length <= 0) return WideString();
  WideString out(static_cast<size_t>(length), u'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text.data(), text_length, AsWin(out), length);
  return out;
}

bool AnsiEqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() > INT_MAX || b.size() > INT_MAX) return false;
  // An empty view may carry a null pointer, which CompareStringA refuses.
  const char* a_text = a.empty() ? "" : a.data();
  const char* b_text = b.empty() ? "" : b.data();
  return ::CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a_text, static_cast<int>(a.size()),
                          b_text, static_cast<int>(b.size())) == CSTR_EQUAL;
}

std::string AnsiCaseKey(std::string_view text) {
  // Sort keys compare as CompareStringA does with the same flags.
  if (text.empty() || text.size() > INT_MAX / 8) return std::string(text);
  const int length = static_cast<int>(text.size());
  const DWORD flags = LCMAP_SORTKEY | NORM_IGNORECASE;
  const int size = ::LCMapStringA(LOCALE_USER_DEFAULT, flags, text.data(), length, nullptr, 0);
  if (size <= 0) return std::string(text);
  std::string key(static_cast<size_t>(size), '\0');
  const int written =
      ::LCMapStringA(LOCALE_USER_DEFAULT, flags, text.data(), length, key.data(), size);
  key.resize(written > 0 ? static_cast<size_t>(written) : 0);
  return key;
}

}  // namespace sfx::platform
