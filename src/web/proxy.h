// The proxy configuration of the web client: the system's proxy list read into a host and a
// port at start-up, and the proxy that requests go through.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "package/assoc_array.h"
#include "platform/http_client.h"
#include "platform/proxy_settings.h"

namespace sfx {

// The proxy chosen for one scheme from the system's settings, as 8-bit texts (the system's code
// page). All three are empty when the system names no proxy.
struct TProxySetting {
  std::string Server;  // proxy host
  std::string Port;    // proxy port as text, unchecked
  std::string Bypass;  // the system's bypass list, spaces turned into commas; kept, not used
};

// Picks the proxy for `scheme` (ASCII, compared without regard to case) from raw settings.
// Nothing is chosen when `settings.uses_proxy` is false. The list's spaces become commas and it
// is split at commas; a text that starts an entry in double quotes is one entry (the quotes
// removed, "" inside standing for one quote); two commas in a row or a comma at the end give an
// empty entry. The first entry starting with "<scheme>=" gives the text after its first "=",
// trimmed; failing that, the last entry without any "=" (possibly an empty one). The chosen
// text is split at its first ":" into Server and Port, both trimmed; without ":" both take the
// whole text, trimmed.
TProxySetting ParseProxySetting(const platform::SystemProxySettings& settings,
                                std::string_view scheme);

// ParseProxySetting of the system's settings; "http" when `scheme` is empty. All fields empty
// when the system says direct access or its settings cannot be read.
TProxySetting QueryProxySetting(std::string_view scheme);

// A new store with "server" and "port" from QueryProxySetting("http") when either is not empty;
// null otherwise. It holds no "use" entry: the discovered proxy is recorded, not switched on.
std::unique_ptr<TConfig> DiscoverProxy();

// Runs DiscoverProxy once, whatever the number of calls and from whichever thread. ProxyConfig()
// runs it on first use (the first request), so that reading the system's settings, which loads
// the system's Internet library, does not delay the window; it is null when nothing was
// discovered. The store lives until the program ends and never changes.
void InitProxyConfig();
const TConfig* ProxyConfig();

// The proxy a request must go through by `config`: none when `config` is null or its "use"
// value does not read as a non-zero integer (ParseFlag); otherwise host "server", port "port"
// read by ParseInt, user "login" and password "pass", in UTF-8.
std::optional<platform::HttpProxy> ProxyFromConfig(const TConfig* config);
// ProxyFromConfig(ProxyConfig()).
std::optional<platform::HttpProxy> ProxyForRequests();

}  // namespace sfx
