// The platform HTTP client against the loopback fake service: natively libcurl talking to a
// service this program starts, under Wine WinINet reaching it through the system's proxy
// settings (tests/web/wine_http_test.sh).
#include "platform/http_client.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "platform/threads.h"
#include "support/status_matchers.h"
#include "web/fake_service_fixture.h"

namespace sfx {
namespace {

using namespace std::chrono_literals;
using fixtures::FakeServiceEndpoint;
using fixtures::RecordedRequest;
using fixtures::RequestsWithParam;
using fixtures::SignedForm;
using platform::HttpPost;
using platform::HttpPostRequest;
using platform::HttpProxy;
using ::testing::HasSubstr;

// The body of a successful answer, or the failure's message marked as such, so that a test
// that expects a body shows why there was none.
std::string BodyOrWhy(const Result<std::string>& answer) {
  return answer ? answer.value() : "(failed: " + answer.message() + ")";
}

// Binary mode keeps CR LF as it is under Windows too. A file that cannot be opened gives an empty
// string, not a failure.
std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Tests share one service and its record, so a test finds its own requests by case id. The fixture
// borrows the endpoint and never frees it.
class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    service_ = fixtures::FakeServiceForTests(why);
    // A skip in SetUp keeps the test body from running, so the tests use service_ without checking
    // it for null.
    if (service_ == nullptr) GTEST_SKIP() << why;
  }

  // A request for the service's method `method`, told apart from other tests' requests by its
  // "case" line.
  HttpPostRequest Request(const std::string& method, const std::string& case_id) const {
    HttpPostRequest request;
    request.url = service_->ApiUrl();
    // The case id travels inside the signed body, so it adds no header or address part that the
    // format checks would have to allow for.
    request.body = SignedForm({"case=" + case_id, "m=" + method});
    request.connect_timeout = 5s;
    request.total_timeout = 10s;
    return request;
  }

  // Gives back all the requests recorded under the id. A test that counts them therefore needs an
  // id that no other call uses.
  std::vector<RecordedRequest> Recorded(const std::string& case_id) const {
    return RequestsWithParam(*service_, "case=" + case_id);
  }

  // The empty user means that no Proxy-Authorization header is expected.
  HttpProxy ServiceAsProxy() const { return HttpProxy{"127.0.0.1", service_->port, "", ""}; }

  const FakeServiceEndpoint* service_ = nullptr;
};

// Host, User-Agent, Accept, Content-Type, Content-Length, and Proxy-Authorization when the
// proxy has a user: nothing else.
void ExpectNoOtherHeaders(const RecordedRequest& sent) {
  const auto lower = [](std::string text) {
    // std::tolower is undefined for negative values, hence the cast to unsigned char first.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  const std::set<std::string> fixed = {"host",         "user-agent",     "accept",
                                       "content-type", "content-length", "proxy-authorization"};
  std::vector<std::string> others;
  std::set<std::string> seen;
  for (const auto& [name, value] : sent.headers) {
    // The insert runs only for a permitted name and reports false on a repeat, so a second "Host"
    // is listed just like an unknown header.
    if (!fixed.count(lower(name)) || !seen.insert(lower(name)).second) {
      others.push_back(name + ": " + value);
    }
  }
  // Only extra headers fail here. A missing one passes, so the tests check the required headers by
  // value themselves.
  EXPECT_TRUE(others.empty()) << ::testing::PrintToString(others);
}

TEST_F(HttpClientTest, ReturnsTheBodyOfA2xxAnswerByteForByte) {
  const Result<std::string> answer = HttpPost(Request("plain", "plain"));
  // Stops the test on a failed answer, which has no body to dereference below.
  ASSERT_THAT(answer, IsOk());
  // CR LF, UTF-8, a control byte and 0xFF come back untouched.
  EXPECT_EQ(*answer, FileText(fixtures::WebFixturePath("answer.xml")));

  EXPECT_EQ(BodyOrWhy(HttpPost(Request("created", "created"))), "<created/>");
}

TEST_F(HttpClientTest, SendsAnHttp10PostWithTheFixedHeadersOnly) {
  const HttpPostRequest request = Request("plain", "format");
  ASSERT_THAT(HttpPost(request), IsOk());

  const std::vector<RecordedRequest> recorded = Recorded("format");
  // Guards recorded[0], and also shows that the client sent the request exactly once.
  ASSERT_EQ(recorded.size(), 1u);
  const RecordedRequest& sent = recorded[0];
  // A proxy needs the absolute address in the request line, while a service reached directly gets
  // the path alone.
  const std::string target =
      service_->through_environment_proxy ? service_->ProxiedApiUrl() : "/api.php";
  EXPECT_EQ(sent.line, "POST " + target + " HTTP/1.0");
  EXPECT_EQ(sent.body, request.body);
  EXPECT_EQ(sent.signature, "good");

  // Host names the service the address asks for, so it differs between the two routes while the
  // port stays the same.
  const std::string host = service_->through_environment_proxy ? "api.localhost" : "127.0.0.1";
  EXPECT_EQ(sent.HeaderValues("Host"),
            std::vector<std::string>{host + ":" + std::to_string(service_->port)});
  EXPECT_EQ(sent.HeaderValues("User-Agent"),
            std::vector<std::string>{"Mozilla/3.0 (compatible; Indy Library)"});
  EXPECT_EQ(sent.HeaderValues("Accept"), std::vector<std::string>{"text/html, */*"});
  EXPECT_EQ(sent.HeaderValues("Content-Type"),
            std::vector<std::string>{"application/x-www-form-urlencoded"});
  EXPECT_EQ(sent.HeaderValues("Content-Length"),
            std::vector<std::string>{std::to_string(request.body.size())});
  ExpectNoOtherHeaders(sent);
}

TEST_F(HttpClientTest, EveryOutcomeOtherThan2xxFailsAndSaysWhy) {
  struct Case {
    const char* method;
    const char* what;
    const char* reason;
  };
  const Case cases[] = {
      {"moved", "302 redirect", "the service answered with status 302"},
      {"failing", "500 with a well-formed body", "the service answered with status 500"},
      {"missing", "404", "the service answered with status 404"},
      {"cut", "connection closed before the announced length", "the connection closed early"},
      {"large", "2 MiB answer without a length, past the 1 MiB limit",
       "the answer is longer than 1048576 bytes"},
  };
  // The method name doubles as the case id, so "moved" is recorded under "case=moved", which the
  // last check counts.
  for (const Case& c : cases) {
    EXPECT_THAT(HttpPost(Request(c.method, c.method)),
                StatusIs(StatusCode::kFailed, HasSubstr(c.reason)))
        << c.what;
  }
  // The redirect was not followed: nothing asked for its target.
  for (const RecordedRequest& request : fixtures::ReadRecordedRequests(service_->record_path)) {
    // Looks through the whole record, not just one case, because a followed redirect need not
    // repeat the body that holds the case line.
    EXPECT_EQ(request.line.find("followed-redirect"), std::string::npos) << request.line;
  }
  // Shows that the redirected request did reach the record, so the search above did not pass
  // merely because nothing was recorded.
  EXPECT_EQ(Recorded("moved").size(), 1u);
}

TEST_F(HttpClientTest, AnswerLimitIsInclusive) {
  // Taken from the fixture file, so the test follows changes to it. The file must not be empty,
  // since 0 - 1 would wrap to the largest size_t.
  const size_t size = FileText(fixtures::WebFixturePath("answer.xml")).size();
  HttpPostRequest request = Request("plain", "limit");
  request.max_answer_bytes = size;
  EXPECT_THAT(HttpPost(request), IsOk());
  request.max_answer_bytes = size - 1;
  EXPECT_THAT(HttpPost(request),
              StatusIs(StatusCode::kFailed,
                       "the answer is longer than " + std::to_string(size - 1) + " bytes"));
}

// The service stalls after part of the body (or before answering), or sends the headers or
// the body a byte every half second, or headers without end, far longer than the request may
// take: the call must give up by its own deadline, whatever each read waits.
TEST_F(HttpClientTest, GivesUpAtTheTotalTimeout) {
  // The drip methods catch a limit that restarts with each read: at a byte every 500 ms no single
  // read waits 1500 ms, yet the whole call must end after about three bytes.
  for (const char* method : {"stall", "slow", "drip-headers", "drip-body", "endless-headers"}) {
    HttpPostRequest request = Request(method, std::string("timeout-") + method);
    request.total_timeout = 1500ms;
    // The steady clock is not moved by changes to the system time.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THAT(HttpPost(request), StatusIs(StatusCode::kFailed,
                                            "no complete answer within the time limit of 1500 ms"))
        << method;
    // Far below the service's own stall (minutes) or delay: proves the deadline ended the call.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 6s) << method;
  }
}

TEST_F(HttpClientTest, RefusedConnectionFailsAtConnecting) {
  HttpPostRequest through_proxy = Request("plain", "refused-proxy");
  // Only the proxy's port is closed. The service's own address stays valid, so the failure can
  // come only from the step to the proxy.
  through_proxy.proxy = HttpProxy{"127.0.0.1", service_->closed_port, "", ""};
  EXPECT_THAT(HttpPost(through_proxy),
              StatusIs(StatusCode::kFailed, HasSubstr("cannot connect to the proxy")));

  // With a proxy in the environment the client connects to that proxy instead of the closed port,
  // so this message could not arise.
  if (!service_->through_environment_proxy) {
    HttpPostRequest direct = Request("plain", "refused-direct");
    direct.url = "http://127.0.0.1:" + std::to_string(service_->closed_port) + "/api.php";
    EXPECT_THAT(HttpPost(direct),
                StatusIs(StatusCode::kFailed, HasSubstr("cannot connect to the service")));
  }
}

TEST_F(HttpClientTest, ExplicitProxyReceivesTheAbsoluteAddress) {
  HttpPostRequest request = Request("created", "explicit-proxy");
  request.url = service_->ProxiedApiUrl();
  request.proxy = ServiceAsProxy();
  EXPECT_EQ(BodyOrWhy(HttpPost(request)), "<created/>");

  const std::vector<RecordedRequest> recorded = Recorded("explicit-proxy");
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].line, "POST " + service_->ProxiedApiUrl() + " HTTP/1.0");
  EXPECT_EQ(recorded[0].HeaderValues("Host"),
            std::vector<std::string>{"api.localhost:" + std::to_string(service_->port)});
  // Checked on its own because ExpectNoOtherHeaders permits this header.
  EXPECT_TRUE(recorded[0].HeaderValues("Proxy-Authorization").empty());
  ExpectNoOtherHeaders(recorded[0]);
}

TEST_F(HttpClientTest, ProxyCredentialsAnswerTheChallenge) {
  HttpPostRequest request = Request("guarded", "proxy-user");
  request.url = service_->ProxiedApiUrl();
  // The colon in the password is deliberate: in Basic credentials the user ends at the first
  // colon, so the rest must arrive as "pa55:word".
  request.proxy = HttpProxy{"127.0.0.1", service_->port, "sfx-user", "pa55:word"};
  EXPECT_EQ(BodyOrWhy(HttpPost(request)), "<guarded/>");
  // base64("sfx-user:pa55:word")
  const std::vector<RecordedRequest> recorded = Recorded("proxy-user");
  // A client may send once without credentials and again after the 407, so one or more records are
  // accepted and the last one is examined.
  ASSERT_FALSE(recorded.empty());
  EXPECT_EQ(recorded.back().HeaderValues("Proxy-Authorization"),
            std::vector<std::string>{"Basic c2Z4LXVzZXI6cGE1NTp3b3Jk"});
  ExpectNoOtherHeaders(recorded.back());

  request.proxy->password = "wrong";
  // A new case line changes the signed text, so the form is signed again; the address and the
  // proxy are kept from above.
  request.body = SignedForm({"case=proxy-wrong", "m=guarded"});
  EXPECT_THAT(HttpPost(request),
              StatusIs(StatusCode::kFailed, "the service answered with status 407"));
  // The password is still "wrong" here; clearing the user is what leaves the request without
  // credentials.
  request.proxy->user.clear();
  request.body = SignedForm({"case=proxy-none", "m=guarded"});
  EXPECT_THAT(HttpPost(request),
              StatusIs(StatusCode::kFailed, "the service answered with status 407"));
}

TEST_F(HttpClientTest, ConcurrentCallsEachGetTheirAnswer) {
  constexpr int kThreads = 4;
  // Sized before the threads start, so each one writes its own element without a lock and no
  // element moves.
  std::vector<std::string> answers(kThreads);
  std::vector<platform::Thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value because the loop goes on changing it; the answers are shared
    // by reference and outlive the threads, which are joined below.
    threads.emplace_back([this, i, &answers] {
      answers[i] = BodyOrWhy(
          HttpPost(Request(i % 2 == 0 ? "created" : "plain", "thread" + std::to_string(i))));
    });
  }
  // Joining first makes the threads' writes visible to the comparisons that follow.
  for (platform::Thread& thread : threads) thread.Join();
  const std::string plain = FileText(fixtures::WebFixturePath("answer.xml"));
  for (int i = 0; i < kThreads; ++i) {
    // Threads 0 and 2 expect "<created/>", 1 and 3 the fixture text, so answers swapped between
    // neighbours would show.
    EXPECT_EQ(answers[i], i % 2 == 0 ? "<created/>" : plain) << i;
  }
}

}  // namespace
}  // namespace sfx
