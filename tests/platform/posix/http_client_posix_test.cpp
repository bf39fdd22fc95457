// libcurl's part of the proxy rules: without an explicit proxy the environment's applies; an
// explicit one applies whatever the environment says.
#include "platform/http_client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "web/fake_service_fixture.h"

namespace sfx {
namespace {

using namespace std::chrono_literals;

class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value == nullptr) {
      ::unsetenv(name);
    } else {
      ::setenv(name, value, 1);
    }
  }
  ~ScopedVariable() {
    if (saved_) {
      ::setenv(name_, saved_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

class HttpClientProxyEnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    service_ = fixtures::FakeServiceForTests(why);
    if (service_ == nullptr) GTEST_SKIP() << why;
  }

  platform::HttpPostRequest Request(const std::string& case_id) const {
    platform::HttpPostRequest request;
    request.url = service_->ProxiedApiUrl();
    request.body = fixtures::SignedForm({"case=" + case_id, "m=created"});
    request.total_timeout = 10s;
    return request;
  }

  std::vector<std::string> RecordedLines(const std::string& case_id) const {
    std::vector<std::string> lines;
    for (const auto& request : fixtures::RequestsWithParam(*service_, "case=" + case_id)) {
      lines.push_back(request.line);
    }
    return lines;
  }

  const fixtures::FakeServiceEndpoint* service_ = nullptr;
};

TEST_F(HttpClientProxyEnvironmentTest, HttpProxyVariableCarriesRequestsWithoutAnExplicitProxy) {
  const std::string proxy = "http://127.0.0.1:" + std::to_string(service_->port);
  const ScopedVariable http_proxy("http_proxy", proxy.c_str());
  const ScopedVariable no_proxy("no_proxy", nullptr);
  const ScopedVariable no_proxy_upper("NO_PROXY", nullptr);
  const Result<std::string> answer = platform::HttpPost(Request("env-proxy"));
  ASSERT_TRUE(answer.ok()) << answer.message();
  EXPECT_EQ(*answer, "<created/>");
  EXPECT_EQ(RecordedLines("env-proxy"),
            std::vector<std::string>{"POST " + service_->ProxiedApiUrl() + " HTTP/1.0"});
}

TEST_F(HttpClientProxyEnvironmentTest, ExplicitProxyOverridesTheEnvironment) {
  const std::string refused = "http://127.0.0.1:" + std::to_string(service_->closed_port);
  const ScopedVariable http_proxy("http_proxy", refused.c_str());
  const ScopedVariable no_proxy("no_proxy", "*");
  platform::HttpPostRequest request = Request("explicit-over-env");
  request.proxy = platform::HttpProxy{"127.0.0.1", service_->port, "", ""};
  const Result<std::string> answer = platform::HttpPost(request);
  ASSERT_TRUE(answer.ok()) << answer.message();
  EXPECT_EQ(*answer, "<created/>");
  EXPECT_EQ(RecordedLines("explicit-over-env"),
            std::vector<std::string>{"POST " + service_->ProxiedApiUrl() + " HTTP/1.0"});
}

}  // namespace
}  // namespace sfx
