// The POSIX stub's own name resolution and the parts of its HTTP client that the fake service
// does not exercise (chunked answers, interim answers), against small servers on loopback.
#include "platform/posix/name_resolver_posix.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/http_client.h"
#include "support/status_matchers.h"

namespace sfx::platform {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

std::string TextOf(const SocketAddress& address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.address.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&address.address);
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text));
  } else {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address.address);
    ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof(text));
  }
  return text;
}

std::vector<std::string> Resolved(std::string_view host, const ResolverSettings& settings,
                                  std::chrono::milliseconds limit = 3s) {
  Result<std::vector<SocketAddress>> found =
      ResolveHost(host, 80, MonotonicClock::now() + limit, settings);
  std::vector<std::string> texts;
  if (!found.ok()) return {"(failed: " + found.message() + ")"};
  for (const SocketAddress& address : *found) texts.push_back(TextOf(address));
  return texts;
}

class TempFile {
 public:
  explicit TempFile(const std::string& text) {
    char name[] = "/tmp/sfx-resolver-XXXXXX";
    const int fd = ::mkstemp(name);
    path_ = name;
    (void)!::write(fd, text.data(), text.size());
    ::close(fd);
  }
  ~TempFile() { ::unlink(path_.c_str()); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A server on a loopback port of its own, answering each datagram (UDP) or connection (TCP)
// with what `answer` makes of the request, until destroyed.
class LoopbackServer {
 public:
  LoopbackServer(int type, std::function<std::string(const std::string&)> answer)
      : fd_(::socket(AF_INET, type, 0)), type_(type), answer_(std::move(answer)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    if (type_ == SOCK_STREAM) ::listen(fd_, 4);
    thread_ = std::thread([this] { Serve(); });
  }
  ~LoopbackServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;
  uint16_t port() const { return port_; }

 private:
  void Serve() {
    while (!stop_) {
      pollfd one{fd_, POLLIN, 0};
      if (::poll(&one, 1, 50) <= 0) continue;
      char buffer[4096];
      if (type_ == SOCK_DGRAM) {
        sockaddr_storage peer{};
        socklen_t length = sizeof(peer);
        const ssize_t got =
            ::recvfrom(fd_, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&peer), &length);
        if (got <= 0) continue;
        const std::string reply = answer_(std::string(buffer, static_cast<size_t>(got)));
        if (!reply.empty()) {
          ::sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&peer), length);
        }
      } else {
        const int client = ::accept(fd_, nullptr, nullptr);
        if (client < 0) continue;
        std::string request;
        while (request.find("\r\n\r\n") == std::string::npos) {
          const ssize_t got = ::recv(client, buffer, sizeof(buffer), 0);
          if (got <= 0) break;
          request.append(buffer, static_cast<size_t>(got));
        }
        const std::string reply = answer_(request);
        (void)!::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
        ::close(client);
      }
    }
  }

  int fd_;
  int type_;
  uint16_t port_ = 0;
  std::function<std::string(const std::string&)> answer_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A DNS answer to `query`: an alias record whose target is a pointer into the question, then
// an A record for the alias, names compressed as servers write them.
std::string AliasAnswer(const std::string& query, const std::string& address) {
  std::string reply = query;
  reply[2] = static_cast<char>(0x81);  // an answer, recursion desired
  reply[3] = static_cast<char>(0x80);  // recursion available, no error
  reply[7] = 2;                        // two answers
  // CNAME: the question's name (offset 12) is "www" + the question's name.
  reply += std::string("\xC0\x0C\x00\x05\x00\x01\x00\x00\x00\x3C\x00\x06\x03www\xC0\x0C", 18);
  // A for the alias (at offset query.size() + 12).
  reply += std::string("\xC0", 1) + static_cast<char>(query.size() + 12) +
           std::string("\x00\x01\x00\x01\x00\x00\x00\x3C\x00\x04", 10);
  in_addr raw{};
  ::inet_pton(AF_INET, address.c_str(), &raw);
  reply.append(reinterpret_cast<const char*>(&raw), 4);
  return reply;
}

TEST(NameResolverTest, HostsFileNamesAndAliasesWithoutRegardToCase) {
  const TempFile hosts(
      "# comment 10.9.9.9 api.example.test\n"
      "10.1.2.3\tother.test  Api.Example.Test # trailing\n"
      "::1 api.example.test\n"
      "10.1.2.4 api.example.test\n");
  ResolverSettings settings;
  settings.hosts_path = hosts.path();
  settings.resolv_conf_path = "/nonexistent";
  EXPECT_EQ(Resolved("API.example.test", settings),
            (std::vector<std::string>{"10.1.2.3", "10.1.2.4", "::1"}));
  EXPECT_EQ(Resolved("127.0.0.5", settings), std::vector<std::string>{"127.0.0.5"});
  EXPECT_EQ(Resolved("api.localhost", settings), (std::vector<std::string>{"127.0.0.1", "::1"}));
}

TEST(NameResolverTest, DnsFollowsTheServersAnswerAndGivesUpAtTheDeadline) {
  const LoopbackServer dns(SOCK_DGRAM, [](const std::string& query) -> std::string {
    // Only A questions for the one name are answered; the rest gets "no such name".
    if (query.find("\x07service\x04test") != std::string::npos && query[query.size() - 3] == 1) {
      return AliasAnswer(query, "10.20.30.40");
    }
    std::string reply = query;
    reply[2] = static_cast<char>(0x81);
    reply[3] = static_cast<char>(0x83);
    return reply;
  });
  const TempFile resolv("nameserver 127.0.0.1\noptions timeout:1 attempts:1\n");
  ResolverSettings settings;
  settings.hosts_path = "/nonexistent";
  settings.resolv_conf_path = resolv.path();
  settings.dns_port = dns.port();
  EXPECT_EQ(Resolved("service.test", settings), std::vector<std::string>{"10.20.30.40"});
  EXPECT_THAT(Resolved("missing.test", settings)[0], HasSubstr("cannot resolve missing.test"));

  // A server that never answers: the resolution ends at the caller's deadline.
  const LoopbackServer silent(SOCK_DGRAM, [](const std::string&) { return std::string(); });
  settings.dns_port = silent.port();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THAT(Resolved("service.test", settings, 700ms)[0], HasSubstr("cannot resolve"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
}

TEST(NameResolverTest, MalformedAnswersAndNamesAreRefused) {
  const std::string query = DnsQuery(0x1234, "a.test", 1);
  ASSERT_FALSE(query.empty());
  EXPECT_TRUE(DnsQuery(1, std::string(64, 'a') + ".test", 1).empty());  // a label too long
  EXPECT_TRUE(DnsQuery(1, "a..test", 1).empty());
  bool truncated = false;
  EXPECT_FALSE(DnsAnswerAddresses(query.substr(0, 8), 0x1234, 1, truncated).ok());
  std::string wrong_id = AliasAnswer(query, "10.0.0.1");
  wrong_id[1] = 0x35;
  EXPECT_FALSE(DnsAnswerAddresses(wrong_id, 0x1234, 1, truncated).ok());
  const std::string cut = AliasAnswer(query, "10.0.0.1");
  EXPECT_FALSE(DnsAnswerAddresses(cut.substr(0, cut.size() - 3), 0x1234, 1, truncated).ok());
  const Result<std::vector<std::string>> whole = DnsAnswerAddresses(cut, 0x1234, 1, truncated);
  ASSERT_TRUE(whole.ok()) << whole.message();
  EXPECT_EQ(whole->size(), 1u);
}

TEST(HttpClientPosixTest, ReadsChunkedAnswersAfterAnInterimAnswer) {
  const LoopbackServer http(SOCK_STREAM, [](const std::string&) {
    return std::string(
        "HTTP/1.1 100 Continue\r\n\r\n"
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
        "5\r\n<resp\r\n"
        "a;ext=1\r\nonse>ok</r\r\n"
        "0\r\n\r\n");
  });
  HttpPostRequest request;
  request.url = "http://127.0.0.1:" + std::to_string(http.port()) + "/api.php";
  request.body = "a=1&";
  request.proxy = std::nullopt;
  const Result<std::string> answer = HttpPost(request);
  ASSERT_TRUE(answer.ok()) << answer.message();
  EXPECT_EQ(*answer, "<response>ok</r");

  request.max_answer_bytes = 9;
  EXPECT_THAT(HttpPost(request), StatusIs(StatusCode::kFailed, HasSubstr("longer than 9 bytes")));
}

}  // namespace
}  // namespace sfx::platform
