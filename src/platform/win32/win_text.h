// Our wide text as the Windows API's, and back: the one bridge between the two. WideString holds
// UTF-16 units in char16_t; the W functions take UTF-16 in wchar_t, which has the same size on
// Windows, so the text goes to them as it is (and the Windows code needs no std::wstring, whose
// template code the stub would carry twice). Windows code only.
#pragma once

#include "common/text.h"

namespace sfx::platform {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wchar_t holds UTF-16 units");

inline const wchar_t* AsWin(const WideString& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}
inline wchar_t* AsWin(WideString& text) { return reinterpret_cast<wchar_t*>(text.data()); }
inline const wchar_t* AsWin(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
inline wchar_t* AsWin(char16_t* text) { return reinterpret_cast<wchar_t*>(text); }

inline const char16_t* FromWin(const wchar_t* text) {
  return reinterpret_cast<const char16_t*>(text);
}

}  // namespace sfx::platform
