#include "web/proxy.h"

#include <algorithm>

#include "common/free_text.h"
#include "platform/code_page.h"

namespace sfx {
namespace {

// Blanks and control characters, as the system's own trimming sees them.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(),
                    [](char a, char b) { return AsciiLower(a) == AsciiLower(b); });
}

// Reads the quoted text that starts at `pos` (on the opening quote) and moves `pos` past the
// closing one; an unclosed quote runs to the end of the text.
std::string ReadQuoted(std::string_view text, size_t& pos) {
  std::string entry;
  ++pos;
  while (pos < text.size()) {
    if (text[pos] == '"') {
      if (pos + 1 < text.size() && text[pos + 1] == '"') {
        entry.push_back('"');
        pos += 2;
        continue;
      }
      ++pos;
      return entry;
    }
    entry.push_back(text[pos++]);
  }
  return entry;
}

// The list's entries one after the other: it is split at commas. A quoted text is one entry
// even with commas in it; whatever follows its closing quote before the next comma makes a
// further entry.
class EntryReader {
 public:
  explicit EntryReader(std::string_view text) : text_(text) {}

  // Sets `entry` to the next entry; false when there is none left.
  bool Next(std::string& entry) {
    if (done_) return false;
    if (pos_ < text_.size() && text_[pos_] == '"') {
      entry = ReadQuoted(text_, pos_);
      if (pos_ < text_.size() && text_[pos_] != ',') return true;  // the next entry starts here
    } else {
      const size_t comma = std::min(text_.find(',', pos_), text_.size());
      entry.assign(text_.substr(pos_, comma - pos_));
      pos_ = comma;
    }
    if (pos_ >= text_.size()) {
      done_ = true;
    } else {
      ++pos_;  // past the comma; a comma at the very end still opens an (empty) entry
    }
    return true;
  }

 private:
  const std::string_view text_;
  size_t pos_ = 0;
  bool done_ = false;
};

std::string SpacesToCommas(std::string text) {
  std::replace(text.begin(), text.end(), ' ', ',');
  return text;
}

std::unique_ptr<TConfig>& ProxyConfigStore() {
  static std::unique_ptr<TConfig> store;
  return store;
}

}  // namespace

TProxySetting ParseProxySetting(const platform::SystemProxySettings& settings,
                                std::string_view scheme) {
  TProxySetting result;
  if (!settings.uses_proxy) return result;

  const std::string list = SpacesToCommas(settings.proxy_list);
  EntryReader entries(list);
  // The scheme's own entry (its value trimmed), else the last entry without "=" as it is.
  std::string entry;
  std::string chosen;
  while (entries.Next(entry)) {
    if (entry.size() > scheme.size() && entry[scheme.size()] == '=' &&
        StartsWithIgnoringCase(entry, scheme)) {
      chosen = Trim(std::string_view(entry).substr(entry.find('=') + 1));
      break;
    }
    if (entry.find('=') == std::string::npos) chosen = entry;
  }
  const std::string_view proxy = chosen;
  if (!proxy.empty()) {
    const size_t colon = proxy.find(':');
    if (colon == std::string_view::npos) {
      result.Server.assign(Trim(proxy));
      result.Port = result.Server;
    } else {
      result.Server.assign(Trim(proxy.substr(0, colon)));
      result.Port.assign(Trim(proxy.substr(colon + 1)));
    }
  }
  result.Bypass = SpacesToCommas(settings.bypass);
  return result;
}

TProxySetting QueryProxySetting(std::string_view scheme) {
  const std::optional<platform::SystemProxySettings> settings = platform::ReadSystemProxySettings();
  if (!settings) return TProxySetting();
  return ParseProxySetting(*settings, scheme.empty() ? std::string_view("http") : scheme);
}

std::unique_ptr<TConfig> DiscoverProxy() {
  const TProxySetting setting = QueryProxySetting("http");
  if (setting.Server.empty() && setting.Port.empty()) return nullptr;
  auto config = std::make_unique<TConfig>();
  config->SetValue(u"server", platform::AnsiToWide(setting.Server));
  config->SetValue(u"port", platform::AnsiToWide(setting.Port));
  return config;
}

void InitProxyConfig() {
  // A local static's initialisation runs once, and other callers wait for it.
  [[maybe_unused]] static const bool discovered = [] {
    ProxyConfigStore() = DiscoverProxy();
    return true;
  }();
}

const TConfig* ProxyConfig() {
  InitProxyConfig();
  return ProxyConfigStore().get();
}

namespace {

// The key's value in UTF-8; empty when the key is absent.
std::string Utf8Value(const TConfig& config, const char16_t* key) {
  const WideString* value = config.Find(key);
  return value != nullptr ? WideToUtf8(*value) : std::string();
}

}  // namespace

std::optional<platform::HttpProxy> ProxyFromConfig(const TConfig* config) {
  // Filled in place in the result, which is returned as it is: no proxy is moved into it.
  std::optional<platform::HttpProxy> result;
  if (config == nullptr || !ParseFlag(Utf8Value(*config, u"use"))) return result;
  platform::HttpProxy& proxy = result.emplace();
  proxy.host = Utf8Value(*config, u"server");
  proxy.port = ParseInt(Utf8Value(*config, u"port"));
  proxy.user = Utf8Value(*config, u"login");
  proxy.password = Utf8Value(*config, u"pass");
  return result;
}

std::optional<platform::HttpProxy> ProxyForRequests() { return ProxyFromConfig(ProxyConfig()); }

}  // namespace sfx
