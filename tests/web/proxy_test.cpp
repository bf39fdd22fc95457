#include "web/proxy.h"

#include <gtest/gtest.h>

#include "common/text.h"

namespace sfx {
namespace {

struct ListCase {
  const char* list;
  const char* scheme;
  const char* server;
  const char* port;
};

// The system's list as Windows words it, and what the "http" (or given) scheme gets from it.
TEST(ParseProxySettingTest, PicksTheSchemeEntryOrTheLastGeneralOne) {
  const ListCase cases[] = {
      {"host:8080", "http", "host", "8080"},
      {"ftp=a:1 http=b:2", "http", "b", "2"},
      {"ftp=a:1; http=b:2", "http", "b", "2"},  // ";" is no separator: "ftp=a:1;" is one entry
      {"ftp=a:1;http=b:2", "http", "", ""},     // one entry, for another scheme
      {"HTTP=h:3", "http", "h", "3"},
      {"ftp=a:1 Http=h:3", "hTTp", "h", "3"},
      {"http=first:1 http=second:2", "http", "first", "1"},
      {"general:1 ftp=a:2", "http", "general", "1"},
      {"one:1 two:2", "http", "two", "2"},  // a later general entry replaces an earlier one
      {"http=b:2 general:1", "http", "b", "2"},
      {"https=s:443 general:1", "http", "general", "1"},  // "https=" does not begin with "http="
      {"http=a=b:1", "http", "a=b", "1"},                 // the text after the first "="
      {"http=\tb\t:\t80\t", "http", "b", "80"},           // tabs are trimmed, not separators
      {"http= b:80", "http", "", ""},  // the blank split it: "http=" chooses an empty text
      {"justahost", "http", "justahost", "justahost"},
      {"http=noport", "http", "noport", "noport"},
      {"h:1:2", "http", "h", "1:2"},
      {":8080", "http", "", "8080"},
      {"host:", "http", "host", ""},
      {"host:8080,", "http", "", ""},  // the comma at the end gives a later, empty, general entry
      {"host:8080 ", "http", "", ""},  // so does a blank
      {"host:8080,,ftp=a:1", "http", "", ""},
      {",host:8080", "http", "host", "8080"},
      {"\"http=q:1\"", "http", "q", "1"},             // quotes removed
      {"\"gen:1,2\" ftp=a:3", "http", "gen", "1,2"},  // a quoted comma does not split
      {"\"gen: 1\"", "http", "gen", ",1"},            // the blank became a comma before the split
      {"\"a\"\"b:1\"", "http", "a\"b", "1"},
      {"\"unclosed:5", "http", "unclosed", "5"},
      {"", "http", "", ""},
      {"ftp=a:1", "ftp", "a", "1"},
  };
  for (const ListCase& c : cases) {
    const TProxySetting setting =
        ParseProxySetting(platform::SystemProxySettings{true, c.list, ""}, c.scheme);
    EXPECT_EQ(setting.Server, c.server) << "list '" << c.list << "' scheme " << c.scheme;
    EXPECT_EQ(setting.Port, c.port) << "list '" << c.list << "' scheme " << c.scheme;
  }
}

TEST(ParseProxySettingTest, BypassKeepsTheListWithBlanksAsCommas) {
  const TProxySetting setting = ParseProxySetting(
      platform::SystemProxySettings{true, "host:1", "<local> *.example;10.*"}, "http");
  EXPECT_EQ(setting.Bypass, "<local>,*.example;10.*");
  // The bypass list is kept even when no proxy is chosen.
  EXPECT_EQ(ParseProxySetting(platform::SystemProxySettings{true, "ftp=a:1", "x y"}, "http").Bypass,
            "x,y");
}

TEST(ParseProxySettingTest, DirectAccessChoosesNothing) {
  const TProxySetting setting =
      ParseProxySetting(platform::SystemProxySettings{false, "host:8080", "bypass"}, "http");
  EXPECT_EQ(setting.Server, "");
  EXPECT_EQ(setting.Port, "");
  EXPECT_EQ(setting.Bypass, "");
}

TEST(ProxyFromConfigTest, AppliesTheProxyOnlyWhenUseReadsNonZero) {
  EXPECT_EQ(ProxyFromConfig(nullptr), std::nullopt);

  TConfig config;
  config.SetValue(u"server", u"proxy.example");
  config.SetValue(u"port", u"3128");
  config.SetValue(u"login", u"\u041F\u0435\u0442\u044F");  // Петя
  config.SetValue(u"pass", u"s3cret");
  EXPECT_EQ(ProxyFromConfig(&config), std::nullopt) << "no \"use\" entry";

  struct UseCase {
    const char16_t* use;
    bool applied;
  };
  const UseCase uses[] = {{u"1", true},  {u"0", false}, {u"true", false}, {u"$10", true},
                          {u" 2", true}, {u"-1", true}, {u"", false},     {u"0x0", false}};
  for (const UseCase& c : uses) {
    config.SetValue(u"use", c.use);
    EXPECT_EQ(ProxyFromConfig(&config).has_value(), c.applied) << WideToUtf8(c.use);
  }

  config.SetValue(u"use", u"1");
  config.SetValue(u"port", u"8080x");  // read leniently: the digits before the letter
  const std::optional<platform::HttpProxy> proxy = ProxyFromConfig(&config);
  ASSERT_TRUE(proxy.has_value());
  EXPECT_EQ(proxy->host, "proxy.example");
  EXPECT_EQ(proxy->port, 8080);
  EXPECT_EQ(proxy->user, "\xD0\x9F\xD0\xB5\xD1\x82\xD1\x8F");
  EXPECT_EQ(proxy->password, "s3cret");
}

}  // namespace
}  // namespace sfx
