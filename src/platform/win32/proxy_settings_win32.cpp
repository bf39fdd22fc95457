#include <windows.h>

#include <wininet.h>

#include <memory>

#include "platform/proxy_settings.h"
#include "platform/win32/system_library.h"

namespace sfx::platform {
namespace {

// INTERNET_PROXY_INFO as the "A" function fills it: the header's type follows UNICODE.
struct ProxyInfoA {
  DWORD access_type;
  LPCSTR proxy;
  LPCSTR bypass;
};

struct LibraryFreer {
  void operator()(HMODULE dll) const { FreeLibrary(dll); }
};

}  // namespace

std::optional<SystemProxySettings> ReadSystemProxySettings() {
  // Loaded from System32 only, for this call.
  std::unique_ptr<std::remove_pointer_t<HMODULE>, LibraryFreer> dll(
      LoadSystemLibrary(L"wininet.dll"));
  if (!dll) return std::nullopt;
  const auto query = Proc<decltype(&InternetQueryOptionA)>(dll.get(), "InternetQueryOptionA");
  if (query == nullptr) return std::nullopt;

  // The strings are written into the same buffer, after the structure.
  alignas(ProxyInfoA) char buffer[4096];
  DWORD size = sizeof buffer;
  if (!query(nullptr, INTERNET_OPTION_PROXY, buffer, &size) || size < sizeof(ProxyInfoA)) {
    return std::nullopt;
  }
  const auto* info = reinterpret_cast<const ProxyInfoA*>(buffer);
  if (info->access_type != INTERNET_OPEN_TYPE_PROXY) return std::nullopt;
  SystemProxySettings settings;
  settings.uses_proxy = true;
  if (info->proxy != nullptr) settings.proxy_list = info->proxy;
  if (info->bypass != nullptr) settings.bypass = info->bypass;
  return settings;
}

}  // namespace sfx::platform
