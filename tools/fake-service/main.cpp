// fake-service: a loopback stand-in for the publisher's web service, for tests only.
//
//   fake-service [--port N] [--script FILE] [--record FILE] [--max-seconds N]
//                [--sign-seed N --sign-step N --sign-modulus N --sign-offset N]
//                [--reserve-closed-port]
//
// Listens on 127.0.0.1 only (port 0 or none: a free port) and prints "listening on
// 127.0.0.1:PORT" as its first line. With --reserve-closed-port it also holds a second loopback
// port bound but not listening, so that connecting to it is refused, and prints "closed port
// 127.0.0.1:PORT" as the second line. Accepts POST /api.php, and POST http://api.<host>/api.php
// as an HTTP proxy receives it; answers by the script (service_rules.h). Every request is
// recorded (see RequestRecorder) before it is answered. Stops on SIGTERM or SIGINT, and by itself
// after --max-seconds (default 300). The signing key's integers default to the build's.
#include <arpa/inet.h>
#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): sigset_t and sigwait are POSIX
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "form_signature.h"
#include "service_rules.h"
#include "sfx/build_settings.h"

namespace fake_service {
namespace {

constexpr int kUsageError = 64;

std::atomic<bool> g_stopping{false};

struct Options {
  int port = 0;
  std::string script;
  std::string record;
  long max_seconds = 300;
  SignKeyParams sign{sfx::build_settings::kSignSeed, sfx::build_settings::kSignStep,
                     sfx::build_settings::kSignModulus, sfx::build_settings::kSignOffset};
  bool reserve_closed_port = false;
};

bool ParseNumber(const char* text, uint64_t& out) {
  const std::string_view view(text);
  const auto [end, ec] = std::from_chars(view.data(), view.data() + view.size(), out);
  return ec == std::errc() && end == view.data() + view.size();
}

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--reserve-closed-port") {
      options.reserve_closed_port = true;
      continue;
    }
    if (i + 1 >= argc) {
      std::cerr << "fake-service: " << name << " needs a value\n";
      return false;
    }
    const char* value = argv[++i];
    uint64_t number = 0;
    const bool numeric = ParseNumber(value, number);
    if (name == "--script") {
      options.script = value;
    } else if (name == "--record") {
      options.record = value;
    } else if (numeric && name == "--port" && number <= 65535) {
      options.port = static_cast<int>(number);
    } else if (numeric && name == "--max-seconds" && number > 0 && number <= 86400) {
      options.max_seconds = static_cast<long>(number);
    } else if (numeric && number <= UINT32_MAX && name == "--sign-seed") {
      options.sign.seed = number;
    } else if (numeric && number <= UINT32_MAX && name == "--sign-step") {
      options.sign.step = number;
    } else if (numeric && number > 0 && number <= UINT32_MAX && name == "--sign-modulus") {
      options.sign.modulus = number;
    } else if (numeric && number <= UINT32_MAX && name == "--sign-offset") {
      options.sign.offset = number;
    } else {
      std::cerr << "fake-service: bad option " << name << " " << value << "\n";
      return false;
    }
  }
  return true;
}

// Makes one field fit on one line of the record: backslash, control bytes and DEL are escaped
// as \\, \n, \r, \t or \xHH; every other byte is kept.
std::string Escape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 15]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Appends one block per request to the record file and flushes it before the request is
// answered, so a client that has its answer can read its request back:
//   request N
//   line POST /api.php HTTP/1.0
//   header Name: value          (one per header, as the client spelled the name)
//   body <raw body>
//   param name=value            (one per decoded form line, in body order)
//   signature good|bad|missing
//   method <value of the last "m" line>
//   end
// Every field is escaped by Escape.
class RequestRecorder {
 public:
  explicit RequestRecorder(const std::string& path) {
    if (!path.empty()) file_.open(path, std::ios::binary | std::ios::trunc);
  }
  bool ok(const std::string& path) const { return path.empty() || file_.is_open(); }

  void Record(const httplib::Request& request, const std::vector<std::string>& lines,
              SignatureVerdict verdict, const std::string& method) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!file_.is_open()) return;
    file_ << "request " << ++count_ << "\n";
    file_ << "line " << Escape(request.method + " " + request.target + " " + request.version)
          << "\n";
    for (const auto& [name, value] : request.headers) {
      // The server library adds the peer's address as pseudo-headers; the client sent none.
      if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
          name == "LOCAL_PORT") {
        continue;
      }
      file_ << "header " << Escape(name) << ": " << Escape(value) << "\n";
    }
    file_ << "body " << Escape(request.body) << "\n";
    for (const std::string& line : lines) file_ << "param " << Escape(line) << "\n";
    file_ << "signature " << VerdictName(verdict) << "\n";
    file_ << "method " << Escape(method) << "\n";
    file_ << "end\n";
    file_.flush();
  }

 private:
  std::mutex mutex_;
  std::ofstream file_;
  int count_ = 0;
};

std::string Base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned value = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kDigits[(value >> shift) & 63]);
  }
  if (i < bytes.size()) {
    unsigned value = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) value |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out.push_back(kDigits[(value >> 18) & 63]);
    out.push_back(kDigits[(value >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? kDigits[(value >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

// Sleeps up to `milliseconds`, waking early when the service stops.
void Pause(long milliseconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!g_stopping && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void Answer(const Rule& rule, httplib::Response& response) {
  Pause(rule.delay_ms);
  response.status = rule.status;
  if (!rule.redirect.empty()) response.set_header("Location", rule.redirect);
  if (rule.huge_mb > 0) {
    // No Content-Length: the client learns the size only by reading.
    const size_t size = static_cast<size_t>(rule.huge_mb) << 20;
    response.set_content_provider(rule.content_type,
                                  [size](size_t offset, httplib::DataSink& sink) {
                                    static const std::string kChunk(64 << 10, 'x');
                                    if (offset >= size) {
                                      sink.done();
                                      return true;
                                    }
                                    const size_t part = std::min(kChunk.size(), size - offset);
                                    return !g_stopping && sink.write(kChunk.data(), part);
                                  });
  } else if (rule.never_end) {
    // Announces more than it sends, sends a little, then holds the connection open for 30 s
    // (or until the service stops) and closes it: a client without a deadline of its own hangs
    // visibly long, yet not forever.
    const std::string body = rule.body.empty() ? std::string("<response>") : rule.body;
    const size_t first = std::min<size_t>(body.size(), 16);
    response.set_content_provider(body.size() + 4096, rule.content_type,
                                  [body, first](size_t offset, size_t, httplib::DataSink& sink) {
                                    if (offset == 0) return sink.write(body.data(), first);
                                    Pause(30000);
                                    return false;
                                  });
  } else if (rule.truncate) {
    const std::string body = rule.body;
    response.set_content_provider(
        body.size(), rule.content_type, [body](size_t offset, size_t, httplib::DataSink& sink) {
          const size_t half = body.size() / 2;
          if (offset < half) return sink.write(body.data() + offset, half - offset);
          return false;  // the connection closes with the rest of the body unsent
        });
  } else {
    response.set_content(rule.body, rule.content_type);
  }
}

// The socket of the connection `request` came on, found among this process's descriptors by its
// two addresses, or -1. cpp-httplib writes the status line and the headers itself in one
// piece; a drip-fed answer is written on the connection directly.
int ConnectionSocket(const httplib::Request& request) {
  DIR* descriptors = ::opendir("/proc/self/fd");
  if (descriptors == nullptr) return -1;
  int found = -1;
  while (const dirent* item = ::readdir(descriptors)) {
    const int fd = std::atoi(item->d_name);
    sockaddr_in local{};
    sockaddr_in peer{};
    socklen_t local_length = sizeof local;
    socklen_t peer_length = sizeof peer;
    if (fd <= 2 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_length) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0 ||
        local.sin_family != AF_INET || peer.sin_family != AF_INET) {
      continue;
    }
    char peer_address[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &peer.sin_addr, peer_address, sizeof peer_address);
    if (ntohs(local.sin_port) == request.local_port &&
        ntohs(peer.sin_port) == request.remote_port && request.remote_addr == peer_address) {
      found = fd;
      break;
    }
  }
  ::closedir(descriptors);
  return found;
}

// Writes the rule's answer on the connection by the rule's `drip`, then shuts the connection,
// so that the answer cpp-httplib writes after the handler goes nowhere.
void DripAnswer(const Rule& rule, const httplib::Request& request) {
  const int fd = ConnectionSocket(request);
  if (fd < 0) return;
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(rule.drip_max_seconds);
  // False once the client is gone, the service stops or the time is up.
  const auto send_all = [&](std::string_view bytes, bool drip) {
    for (size_t i = 0; i < bytes.size();) {
      if (g_stopping || std::chrono::steady_clock::now() >= until) return false;
      const size_t count = drip ? 1 : bytes.size() - i;
      const ssize_t sent = ::send(fd, bytes.data() + i, count, MSG_NOSIGNAL);
      if (sent <= 0) return false;
      i += static_cast<size_t>(sent);
      if (drip) Pause(rule.drip_ms);
    }
    return true;
  };
  const std::string status_line = "HTTP/1.0 " + std::to_string(rule.status) + " OK\r\n";
  if (rule.drip == "endless") {
    if (send_all(status_line, true)) {
      for (int line = 0; send_all("X-Filler-" + std::to_string(line) + ": more\r\n", true);
           ++line) {
      }
    }
  } else {
    const std::string headers = status_line + "Content-Type: " + rule.content_type +
                                "\r\nContent-Length: " + std::to_string(rule.body.size()) +
                                "\r\nConnection: close\r\n\r\n";
    if (send_all(headers, rule.drip == "headers")) send_all(rule.body, rule.drip == "body");
  }
  ::shutdown(fd, SHUT_RDWR);
}

// Binds a loopback port without listening on it: connecting to it is refused, and no other
// program can take it while this one runs. Returns the port, or 0.
int ReserveClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return 0;
  }
  return ntohs(address.sin_port);  // the descriptor stays open until the process ends
}

int Run(const Options& options) {
  std::vector<Rule> rules;
  if (!options.script.empty()) {
    std::string error;
    auto loaded = LoadRules(options.script, error);
    if (!loaded) {
      std::cerr << "fake-service: " << error << "\n";
      return kUsageError;
    }
    rules = std::move(*loaded);
  }
  RequestRecorder recorder(options.record);
  if (!recorder.ok(options.record)) {
    std::cerr << "fake-service: cannot write " << options.record << "\n";
    return kUsageError;
  }
  const std::string sign_key = BuildSignKey(options.sign);

  // Signals are taken by the watcher thread alone; every thread made from here on inherits the
  // mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  httplib::Server server;
  static const std::regex kApiTarget(R"(^(http://api\.[^/]+)?/api\.php$)");
  const auto handle = [&](const httplib::Request& request, httplib::Response& response) {
    const std::vector<std::string> lines =
        request.method == "POST" ? DecodeFormLines(request.body) : std::vector<std::string>();
    const SignatureVerdict verdict = CheckSignature(lines, sign_key);
    const std::string method = LastValueOf(lines, "m");
    recorder.Record(request, lines, verdict, method);
    if (request.method != "POST" || !std::regex_match(request.target, kApiTarget)) {
      response.status = 404;
      response.set_content("not found", "text/plain");
      return;
    }
    const Rule& rule = MatchRule(rules, verdict == SignatureVerdict::kGood, method);
    if (!rule.proxy_auth.empty() &&
        request.get_header_value("Proxy-Authorization") != "Basic " + Base64(rule.proxy_auth)) {
      response.status = 407;
      response.set_header("Proxy-Authenticate", "Basic realm=\"fake-service\"");
      response.set_content("proxy authentication required", "text/plain");
      return;
    }
    if (!rule.drip.empty()) {
      DripAnswer(rule, request);
      return;
    }
    Answer(rule, response);
  };
  server.Post(".*", handle);
  server.Get(".*", handle);
  server.set_payload_max_length(16u << 20);

  const int port = options.port == 0
                       ? server.bind_to_any_port("127.0.0.1")
                       : (server.bind_to_port("127.0.0.1", options.port) ? options.port : -1);
  if (port <= 0) {
    std::cerr << "fake-service: cannot listen on 127.0.0.1:" << options.port << "\n";
    return 1;
  }
  std::cout << "listening on 127.0.0.1:" << port << std::endl;
  if (options.reserve_closed_port) {
    const int closed = ReserveClosedPort();
    if (closed == 0) {
      std::cerr << "fake-service: cannot reserve a closed port\n";
      return 1;
    }
    std::cout << "closed port 127.0.0.1:" << closed << std::endl;
  }

  std::atomic<bool> listening_done{false};
  std::thread watcher([&] {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(options.max_seconds);
    const timespec tick{0, 100 * 1000 * 1000};
    while (std::chrono::steady_clock::now() < deadline) {
      if (sigtimedwait(&stop_signals, nullptr, &tick) > 0) break;
    }
    g_stopping = true;
    // stop() has no effect before the server loop runs; repeat until it has ended.
    while (!listening_done) {
      server.stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  server.listen_after_bind();
  listening_done = true;
  watcher.join();
  return 0;
}

}  // namespace
}  // namespace fake_service

// NOLINTNEXTLINE(bugprone-exception-escape): a test helper; an exception ends it loudly.
int main(int argc, char** argv) {
  fake_service::Options options;
  if (!fake_service::ParseOptions(argc, argv, options)) return fake_service::kUsageError;
  return fake_service::Run(options);
}
