#include <cstdlib>
#include <string_view>

#include "platform/proxy_settings.h"

namespace sfx::platform {
namespace {

// The first of the two variables that is set and not empty.
std::string_view Variable(const char* name, const char* fallback) {
  for (const char* candidate : {name, fallback}) {
    const char* value = std::getenv(candidate);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

// "scheme://user:password@host:port/path" -> "host:port".
std::string HostAndPort(std::string_view url) {
  if (const size_t scheme = url.find("://"); scheme != std::string_view::npos) {
    url.remove_prefix(scheme + 3);
  }
  if (const size_t path = url.find('/'); path != std::string_view::npos) url = url.substr(0, path);
  if (const size_t at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
  return std::string(url);
}

}  // namespace

std::optional<SystemProxySettings> ReadSystemProxySettings() {
  const std::string_view proxy = Variable("http_proxy", "HTTP_PROXY");
  if (proxy.empty()) return std::nullopt;
  SystemProxySettings settings;
  settings.uses_proxy = true;
  settings.proxy_list = HostAndPort(proxy);
  settings.bypass = std::string(Variable("no_proxy", "NO_PROXY"));
  return settings;
}

}  // namespace sfx::platform
