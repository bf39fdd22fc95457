#include <windows.h>

#include "platform/ui_language.h"
#include "platform/win32/system_library.h"

namespace sfx::platform {

std::string SystemUiLanguage() {
  // Looked up by name: older systems lack the function, and then there is no answer.
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return {};
  using GetLanguage = LANGID(WINAPI*)();
  const auto get_language = Proc<GetLanguage>(kernel, "GetUserDefaultUILanguage");
  if (get_language == nullptr) return {};
  char name[19] = {};
  const LCID locale = MAKELCID(get_language(), SORT_DEFAULT);
  if (GetLocaleInfoA(locale, LOCALE_SISO639LANGNAME, name, sizeof name) == 0) return {};
  return name;
}

}  // namespace sfx::platform
