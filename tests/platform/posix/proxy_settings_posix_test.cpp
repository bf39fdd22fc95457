#include "platform/proxy_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "web/proxy.h"

namespace sfx {
namespace {

// Sets the four proxy variables for one test and puts back what was there.
class ProxyEnvironment {
 public:
  ProxyEnvironment(const char* http_proxy, const char* http_proxy_upper, const char* no_proxy,
                   const char* no_proxy_upper) {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
    Set("http_proxy", http_proxy);
    Set("HTTP_PROXY", http_proxy_upper);
    Set("no_proxy", no_proxy);
    Set("NO_PROXY", no_proxy_upper);
  }
  ~ProxyEnvironment() {
    for (size_t i = 0; i < saved_.size(); ++i)
      Set(kNames[i], saved_[i] ? saved_[i]->c_str() : nullptr);
  }

 private:
  static constexpr const char* kNames[] = {"http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY"};
  static void Set(const char* name, const char* value) {
    if (value == nullptr) {
      ::unsetenv(name);
    } else {
      ::setenv(name, value, 1);
    }
  }
  std::vector<std::optional<std::string>> saved_;
};

TEST(ReadSystemProxySettingsTest, TakesHostAndPortFromTheEnvironment) {
  struct Case {
    const char* http_proxy;
    const char* http_proxy_upper;
    const char* no_proxy;
    const char* no_proxy_upper;
    const char* list;  // null: no settings
    const char* bypass;
  };
  const Case cases[] = {
      {nullptr, nullptr, "localhost", nullptr, nullptr, ""},
      {"", "", nullptr, nullptr, nullptr, ""},
      {"http://127.0.0.1:3128/", nullptr, nullptr, nullptr, "127.0.0.1:3128", ""},
      {"http://user:p%40ss@proxy.example:8080/some/path", nullptr, nullptr, nullptr,
       "proxy.example:8080", ""},
      {"proxy.example:8080", nullptr, nullptr, nullptr, "proxy.example:8080", ""},
      {"socks5://s.example:1080", nullptr, nullptr, nullptr, "s.example:1080", ""},
      {nullptr, "HTTP://upper.example:81", nullptr, nullptr, "upper.example:81", ""},
      {"", "upper.example:81", nullptr, nullptr, "upper.example:81", ""},
      {"lower:1", "upper:2", nullptr, nullptr, "lower:1", ""},
      {"p:1", nullptr, "localhost,.example", "other", "p:1", "localhost,.example"},
      {"p:1", nullptr, "", "LOCAL", "p:1", "LOCAL"},
  };
  for (const Case& c : cases) {
    const ProxyEnvironment environment(c.http_proxy, c.http_proxy_upper, c.no_proxy,
                                       c.no_proxy_upper);
    const std::optional<platform::SystemProxySettings> settings =
        platform::ReadSystemProxySettings();
    const std::string label = std::string(c.http_proxy ? c.http_proxy : "(unset)") + " / " +
                              (c.http_proxy_upper ? c.http_proxy_upper : "(unset)");
    if (c.list == nullptr) {
      EXPECT_EQ(settings.has_value(), false) << label;
      continue;
    }
    ASSERT_TRUE(settings.has_value()) << label;
    EXPECT_TRUE(settings->uses_proxy) << label;
    EXPECT_EQ(settings->proxy_list, c.list) << label;
    EXPECT_EQ(settings->bypass, c.bypass) << label;
  }
}

TEST(DiscoverProxyTest, RecordsTheEnvironmentProxyWithoutSwitchingItOn) {
  {
    const ProxyEnvironment environment("http://127.0.0.1:3128/", nullptr, nullptr, nullptr);
    const std::unique_ptr<TConfig> config = DiscoverProxy();
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->ToLines(), (std::vector<std::string>{"server=127.0.0.1", "port=3128"}));
    EXPECT_EQ(ProxyFromConfig(config.get()), std::nullopt);
    const TProxySetting setting = QueryProxySetting("");
    EXPECT_EQ(setting.Server, "127.0.0.1");
    EXPECT_EQ(setting.Port, "3128");
  }
  {
    const ProxyEnvironment environment(nullptr, nullptr, "localhost", nullptr);
    EXPECT_EQ(DiscoverProxy(), nullptr);
  }
}

// The program's store is made by the first call only; later changes to the settings do not
// reach it.
TEST(InitProxyConfigTest, DiscoversOnce) {
  {
    const ProxyEnvironment environment("first.example:81", nullptr, nullptr, nullptr);
    InitProxyConfig();
  }
  ASSERT_NE(ProxyConfig(), nullptr);
  EXPECT_EQ(ProxyConfig()->GetValue(u"server"), u"first.example");
  {
    const ProxyEnvironment environment("second.example:82", nullptr, nullptr, nullptr);
    InitProxyConfig();
  }
  EXPECT_EQ(ProxyConfig()->GetValue(u"server"), u"first.example");
  EXPECT_EQ(ProxyForRequests(), std::nullopt);
}

}  // namespace
}  // namespace sfx
