// WinINet's system proxy settings under Wine, which reads them from http_proxy: the Wine run
// (tests/web/wine_http_test.sh) points it at the fake service.
#include "platform/proxy_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/http_client.h"
#include "web/fake_service_fixture.h"
#include "web/proxy.h"

namespace sfx {
namespace {

class WineHttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    service_ = fixtures::FakeServiceForTests(why);
    if (service_ == nullptr) GTEST_SKIP() << why;
  }
  const fixtures::FakeServiceEndpoint* service_ = nullptr;
};

TEST_F(WineHttpTest, SystemSettingsNameTheEnvironmentProxy) {
  const std::optional<platform::SystemProxySettings> settings = platform::ReadSystemProxySettings();
  ASSERT_TRUE(settings.has_value());
  EXPECT_TRUE(settings->uses_proxy);
  const TProxySetting setting = ParseProxySetting(*settings, "http");
  EXPECT_EQ(setting.Server, "127.0.0.1") << settings->proxy_list;
  EXPECT_EQ(setting.Port, std::to_string(service_->port)) << settings->proxy_list;
}

// The whole chain: discovery, the proxy switched on by "use", and a request through it.
TEST_F(WineHttpTest, DiscoveredProxyCarriesARequestWhenSwitchedOn) {
  std::unique_ptr<TConfig> config = DiscoverProxy();
  ASSERT_NE(config, nullptr);
  config->SetValue(u"use", u"1");
  const std::optional<platform::HttpProxy> proxy = ProxyFromConfig(config.get());
  ASSERT_TRUE(proxy.has_value());

  platform::HttpPostRequest request;
  request.url = service_->ProxiedApiUrl();
  request.body = fixtures::SignedForm({"case=discovered", "m=created"});
  request.proxy = proxy;
  const Result<std::string> answer = platform::HttpPost(request);
  ASSERT_TRUE(answer.ok()) << answer.message();
  EXPECT_EQ(*answer, "<created/>");
  EXPECT_EQ(fixtures::RequestsWithParam(*service_, "case=discovered").size(), 1u);
}

// Only a plain HTTP address with a host is asked for; anything else fails before any
// connection is made.
TEST(WinInetAddressTest, RefusesAnythingButAPlainHttpAddressWithAHost) {
  for (const char* url : {"https://example.test/api.php", "ftp://example.test/api.php",
                          "http:///api.php", "not an address"}) {
    platform::HttpPostRequest request;
    request.url = url;
    const Result<std::string> answer = platform::HttpPost(request);
    EXPECT_FALSE(answer.ok()) << url;
    EXPECT_EQ(answer.message(), "the address is not a plain HTTP address") << url;
  }
}

}  // namespace
}  // namespace sfx
