// The system's raw proxy settings, as the system words them. Interpreting the list is the web
// client's business (web/proxy.h).
#pragma once

#include <optional>
#include <string>

namespace sfx::platform {

struct SystemProxySettings {
  bool uses_proxy = false;
  // Windows: the Internet settings' proxy list ("host:port", "http=host:port;ftp=...").
  // POSIX: "host:port" from the environment.
  std::string proxy_list;
  // The list of hosts reached directly, as the system words it.
  std::string bypass;
};

// Windows: InternetQueryOptionA(INTERNET_OPTION_PROXY) of WININET.DLL, loaded from System32 for
// the call and unloaded after it; nothing when the library or the function is missing, the call
// fails, or the settings say direct access.
// POSIX: http_proxy, else HTTP_PROXY, without any "scheme://", "user:password@" or trailing
// path ("http://u:p@127.0.0.1:3128/" gives "127.0.0.1:3128"); the bypass list from no_proxy,
// else NO_PROXY. Nothing when neither proxy variable is set or non-empty.
// Any thread may call it.
std::optional<SystemProxySettings> ReadSystemProxySettings();

}  // namespace sfx::platform
