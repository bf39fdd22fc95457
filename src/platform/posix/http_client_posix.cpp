// The POSIX stub's HTTP client of its own: one plain HTTP/1.0 POST over a socket, the answer
// read as HTTP/1.0 or 1.1 (a length, chunks, or up to the close). The service speaks plain
// http://, so no TLS library is needed, and a static program cannot use the C library's name
// service modules: names go through name_resolver_posix.h.
//
// Left out against libcurl: HTTPS and every other scheme, HTTP/2, keep-alive and pipelining,
// compressed answers, cookies, redirects (never followed here anyway), proxy authentication
// other than Basic, SOCKS and HTTPS proxies, IDN names, and no_proxy's CIDR ranges.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http_client.h"
#include "platform/posix/name_resolver_posix.h"
#include "platform/threads.h"

namespace sfx::platform {
namespace {

using Clock = MonotonicClock;

constexpr char kUserAgent[] = "Mozilla/3.0 (compatible; Indy Library)";
constexpr char kAccept[] = "text/html, */*";
constexpr size_t kMaxHeaderBytes = 64 * 1024;

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), LowerAscii);
  return out;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// A port in 1..65535 written in decimal, else nothing.
std::optional<int> ParsePort(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  int port = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + (c - '0');
  }
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

struct Authority {
  std::string host;  // IPv6 without its brackets
  int port = 0;
};

// "host", "host:port", "[v6]" or "[v6]:port".
std::optional<Authority> ParseAuthority(std::string_view text, int default_port) {
  Authority out;
  out.port = default_port;
  std::string_view port;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    out.host = std::string(text.substr(1, close - 1));
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
    }
  } else {
    const size_t colon = text.rfind(':');
    out.host = std::string(text.substr(0, colon));
    if (colon != std::string_view::npos) port = text.substr(colon + 1);
  }
  if (out.host.empty() || out.host.find_first_of(" \t\r\n/@") != std::string::npos) {
    return std::nullopt;
  }
  if (!port.empty()) {
    const std::optional<int> number = ParsePort(port);
    if (!number) return std::nullopt;
    out.port = *number;
  }
  return out;
}

struct Target {
  Authority authority;
  std::string host_header;  // as the address spells it: "api.example:8080"
  std::string path;         // from the first "/", or "/"
};

std::optional<Target> ParseUrl(std::string_view url) {
  constexpr std::string_view kScheme = "http://";
  if (url.size() < kScheme.size() || Lower(url.substr(0, kScheme.size())) != kScheme) {
    return std::nullopt;
  }
  url.remove_prefix(kScheme.size());
  const size_t slash = std::min(url.find_first_of("/?#"), url.size());
  Target target;
  const std::string_view authority = url.substr(0, slash);
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  std::optional<Authority> parsed = ParseAuthority(authority, 80);
  if (!parsed) return std::nullopt;
  target.authority = *parsed;
  target.host_header = std::string(authority);
  target.path = slash < url.size() && url[slash] == '/' ? std::string(url.substr(slash))
                                                        : "/" + std::string(url.substr(slash));
  if (const size_t hash = target.path.find('#'); hash != std::string::npos)
    target.path.resize(hash);
  return target;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string Base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
    out.push_back(kDigits[(group >> 18) & 63]);
    out.push_back(kDigits[(group >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? kDigits[(group >> 6) & 63] : '=');
    out.push_back(i + 2 < bytes.size() ? kDigits[group & 63] : '=');
  }
  return out;
}

std::string EnvironmentValue(const char* name, const char* fallback) {
  for (const char* candidate : {name, fallback}) {
    const char* value = std::getenv(candidate);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

// no_proxy: names separated by commas or blanks; "*" takes every host; an entry takes its
// host and the hosts below it ("example.com" and ".example.com" both take "api.example.com").
bool Bypassed(std::string_view host, std::string_view list) {
  const std::string name = Lower(host);
  while (!list.empty()) {
    const size_t end = std::min(list.find_first_of(", \t"), list.size());
    std::string entry = Lower(Trim(list.substr(0, end)));
    list.remove_prefix(std::min(end + 1, list.size()));
    if (entry == "*") return true;
    if (!entry.empty() && entry.front() == '[' && entry.back() == ']') {
      entry = entry.substr(1, entry.size() - 2);
    }
    // An entry may carry a port ("host:8080"); it applies to the host whatever the port.
    if (const size_t colon = entry.rfind(':');
        colon != std::string::npos && entry.find(':') == colon) {
      entry.resize(colon);
    }
    while (!entry.empty() && entry.front() == '.') entry.erase(0, 1);
    if (entry.empty()) continue;
    if (name == entry) return true;
    if (name.size() > entry.size() &&
        name.compare(name.size() - entry.size(), entry.size(), entry) == 0 &&
        name[name.size() - entry.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

// The proxy of the environment for `host`: http_proxy (else HTTP_PROXY), unless no_proxy
// (else NO_PROXY) names the host. An address without a port means 1080, as libcurl took it.
Result<std::optional<HttpProxy>> EnvironmentProxy(std::string_view host) {
  const std::string value = EnvironmentValue("http_proxy", "HTTP_PROXY");
  if (value.empty() || Bypassed(host, EnvironmentValue("no_proxy", "NO_PROXY"))) {
    return std::optional<HttpProxy>();
  }
  std::string_view rest = value;
  if (const size_t scheme = rest.find("://"); scheme != std::string_view::npos) {
    if (Lower(rest.substr(0, scheme)) != "http") {
      return Status::Failure("the proxy of http_proxy is not an http:// proxy");
    }
    rest.remove_prefix(scheme + 3);
  }
  rest = rest.substr(0, std::min(rest.find('/'), rest.size()));
  HttpProxy proxy;
  if (const size_t at = rest.rfind('@'); at != std::string_view::npos) {
    const std::string_view credentials = rest.substr(0, at);
    const size_t colon = credentials.find(':');
    proxy.user = PercentDecoded(credentials.substr(0, colon));
    if (colon != std::string_view::npos)
      proxy.password = PercentDecoded(credentials.substr(colon + 1));
    rest.remove_prefix(at + 1);
  }
  const std::optional<Authority> authority = ParseAuthority(rest, 1080);
  if (!authority) return Status::Failure("the proxy of http_proxy has no usable address");
  proxy.host = authority->host;
  proxy.port = authority->port;
  return std::optional<HttpProxy>(std::move(proxy));
}

class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() { Reset(); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Socket& operator=(Socket&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  int get() const { return fd_; }

 private:
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
};

int MillisecondsUntil(Clock::time_point deadline) {
  const auto left = deadline - Clock::now();
  return static_cast<int>(std::clamp<int64_t>(left.count(), 0, 1 << 30));
}

// Waits for `events` on `fd`; false when `deadline` passed first.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  while (true) {
    pollfd one{fd, events, 0};
    const int ready = ::poll(&one, 1, MillisecondsUntil(deadline));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

// The exchange with its deadline: every wait ends there.
class Exchange {
 public:
  Exchange(const HttpPostRequest& request, bool through_proxy)
      : request_(request),
        through_proxy_(through_proxy),
        start_(Clock::now()),
        deadline_(start_ + std::max(request.total_timeout, std::chrono::milliseconds(1))) {}

  Status TimeLimit() const { return HttpTimeLimitFailure(request_.total_timeout); }
  bool Expired() const { return Clock::now() >= deadline_; }

  Status Connect(const std::string& host, int port) {
    const char* whom = through_proxy_ ? "the proxy" : "the service";
    Result<std::vector<SocketAddress>> addresses =
        ResolveHost(host, static_cast<uint16_t>(port), deadline_);
    if (!addresses.ok()) {
      if (Expired()) return TimeLimit();
      return Status::Failure(std::string("cannot resolve ") + whom + "'s name (" + host +
                             "): " + addresses.message());
    }
    const auto connect_deadline = std::min(
        deadline_, start_ + std::max(request_.connect_timeout, std::chrono::milliseconds(1)));
    int last_error = 0;
    for (const SocketAddress& address : *addresses) {
      Socket fd(::socket(address.address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
      if (fd.get() < 0) {
        last_error = errno;
        continue;
      }
      if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address.address),
                    address.length) != 0) {
        if (errno != EINPROGRESS) {
          last_error = errno;
          continue;
        }
        if (!WaitFor(fd.get(), POLLOUT, connect_deadline)) {
          if (Expired()) return TimeLimit();
          last_error = ETIMEDOUT;
          continue;
        }
        int error = 0;
        socklen_t size = sizeof(error);
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
          last_error = error != 0 ? error : errno;
          continue;
        }
      }
      const int one = 1;
      (void)::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
      socket_ = std::move(fd);
      return Status::Ok();
    }
    return Status::Failure(std::string("cannot connect to ") + whom + ": " +
                           (last_error == ETIMEDOUT ? "no answer within the connect time limit"
                                                    : std::string(std::strerror(last_error))));
  }

  Status Send(std::string_view bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      if (!WaitFor(socket_.get(), POLLOUT, deadline_)) return TimeLimit();
      const ssize_t n =
          ::send(socket_.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        return Status::Failure(std::string("sending the request failed: ") + std::strerror(errno));
      }
      sent += static_cast<size_t>(n);
    }
    return Status::Ok();
  }

  // Reads more into `input_`; false at the end of the stream. Fails at the deadline.
  Result<bool> Fill() {
    char buffer[16 * 1024];
    while (true) {
      if (!WaitFor(socket_.get(), POLLIN, deadline_)) return TimeLimit();
      const ssize_t n = ::recv(socket_.get(), buffer, sizeof(buffer), 0);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n < 0) {
        return Status::Failure(std::string("reading the answer failed: ") + std::strerror(errno));
      }
      if (n == 0) return false;
      input_.append(buffer, static_cast<size_t>(n));
      return true;
    }
  }

  std::string& input() { return input_; }

 private:
  const HttpPostRequest& request_;
  const bool through_proxy_;
  const Clock::time_point start_;
  const Clock::time_point deadline_;
  Socket socket_;
  std::string input_;
};

struct AnswerHead {
  int status = 0;
  bool chunked = false;
  std::optional<uint64_t> length;
};

// Reads the status line and headers (skipping interim 1xx answers), leaving what follows
// them in the exchange's input.
Result<AnswerHead> ReadHead(Exchange& exchange) {
  std::string& input = exchange.input();
  while (true) {
    size_t end = input.find("\r\n\r\n");
    size_t separator = 4;
    if (const size_t bare = input.find("\n\n"); bare != std::string::npos && bare < end) {
      end = bare;
      separator = 2;
    }
    if (end == std::string::npos) {
      if (input.size() > kMaxHeaderBytes) {
        return Status::Failure("the answer's headers are longer than " +
                               std::to_string(kMaxHeaderBytes) + " bytes");
      }
      SFX_ASSIGN_OR_RETURN(const bool more, exchange.Fill());
      if (!more) {
        return Status::Failure(input.empty()
                                   ? "reading the answer failed: the service sent nothing"
                                   : "reading the answer failed: it ends within its headers");
      }
      continue;
    }
    const std::string head = input.substr(0, end);
    input.erase(0, end + separator);
    AnswerHead out;
    size_t line_end = std::min(head.find('\n'), head.size());
    const std::string_view status_line = Trim(std::string_view(head).substr(0, line_end));
    const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    if (status_line.size() < 12 || status_line.substr(0, 7) != "HTTP/1." || status_line[8] != ' ' ||
        !std::all_of(status_line.begin() + 9, status_line.begin() + 12, is_digit) ||
        (status_line.size() > 12 && status_line[12] != ' ')) {
      return Status::Failure("the answer is not HTTP");
    }
    out.status =
        (status_line[9] - '0') * 100 + (status_line[10] - '0') * 10 + (status_line[11] - '0');
    if (out.status >= 100 && out.status < 200) continue;  // interim: the real answer follows
    std::string_view rest = std::string_view(head).substr(std::min(line_end + 1, head.size()));
    while (!rest.empty()) {
      line_end = std::min(rest.find('\n'), rest.size());
      const std::string_view line = rest.substr(0, line_end);
      rest.remove_prefix(std::min(line_end + 1, rest.size()));
      const size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      const std::string name = Lower(Trim(line.substr(0, colon)));
      const std::string_view value = Trim(line.substr(colon + 1));
      if (name == "transfer-encoding" && Lower(value).find("chunked") != std::string::npos) {
        out.chunked = true;
      } else if (name == "content-length") {
        uint64_t length = 0;
        if (value.empty() || value.size() > 18 ||
            !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
          return Status::Failure("the answer's length is not a number");
        }
        for (const char c : value) length = length * 10 + static_cast<uint64_t>(c - '0');
        if (out.length && *out.length != length) {
          return Status::Failure("the answer announces two different lengths");
        }
        out.length = length;
      }
    }
    if (out.chunked) out.length.reset();  // the chunks say where it ends
    return out;
  }
}

// A body of `length` bytes, or up to the close when there is no length.
Result<std::string> ReadPlainBody(Exchange& exchange, std::optional<uint64_t> length,
                                  size_t limit) {
  std::string& input = exchange.input();
  if (length && *length > limit) return HttpTooLongFailure(limit);
  while (!length || input.size() < *length) {
    if (input.size() > limit) return HttpTooLongFailure(limit);
    SFX_ASSIGN_OR_RETURN(const bool more, exchange.Fill());
    if (!more) {
      if (length) return HttpClosedEarlyFailure();
      break;
    }
  }
  if (length) input.resize(*length);
  if (input.size() > limit) return HttpTooLongFailure(limit);
  return std::move(input);
}

// A chunked body: sizes in hexadecimal lines, each chunk followed by CR LF, a chunk of size 0
// last (trailers after it are not read).
Result<std::string> ReadChunkedBody(Exchange& exchange, size_t limit) {
  std::string& input = exchange.input();
  std::string body;
  size_t at = 0;
  const auto need = [&](size_t bytes) -> Status {
    while (input.size() - at < bytes) {
      SFX_ASSIGN_OR_RETURN(const bool more, exchange.Fill());
      if (!more) return HttpClosedEarlyFailure();
    }
    return Status::Ok();
  };
  while (true) {
    size_t line_end = 0;
    while ((line_end = input.find('\n', at)) == std::string::npos) {
      if (input.size() - at > 1024) return Status::Failure("a chunk's size line is too long");
      SFX_RETURN_IF_ERROR(need(input.size() - at + 1));
    }
    uint64_t size = 0;
    size_t digits = 0;
    for (size_t i = at; i < line_end && HexValue(input[i]) >= 0; ++i, ++digits) {
      if (size > (uint64_t{1} << 40)) return HttpTooLongFailure(limit);
      size = size * 16 + static_cast<uint64_t>(HexValue(input[i]));
    }
    if (digits == 0) return Status::Failure("a chunk's size is not a number");
    at = line_end + 1;
    if (size == 0) return body;
    if (size > limit - body.size()) return HttpTooLongFailure(limit);
    SFX_RETURN_IF_ERROR(need(static_cast<size_t>(size) + 2));
    body.append(input, at, static_cast<size_t>(size));
    at += static_cast<size_t>(size);
    if (input[at] == '\r') ++at;
    if (input[at] != '\n') return Status::Failure("a chunk does not end where its size says");
    ++at;
    input.erase(0, at);
    at = 0;
  }
}

std::string RequestText(const HttpPostRequest& request, const Target& target,
                        const std::optional<HttpProxy>& proxy) {
  // Through a proxy the request line names the whole address, as proxies want it.
  std::string text = "POST " +
                     (proxy ? request.url.substr(0, request.url.find('#')) : target.path) +
                     " HTTP/1.0\r\nHost: " + target.host_header + "\r\n";
  if (proxy && !proxy->user.empty()) {
    text += "Proxy-Authorization: Basic " + Base64(proxy->user + ":" + proxy->password) + "\r\n";
  }
  text += std::string("User-Agent: ") + kUserAgent + "\r\nAccept: " + kAccept +
          "\r\nContent-Type: " + request.content_type +
          "\r\nContent-Length: " + std::to_string(request.body.size()) + "\r\n\r\n";
  return text;
}

}  // namespace

Result<std::string> HttpPost(const HttpPostRequest& request) {
  if (request.proxy &&
      (request.proxy->host.empty() || request.proxy->port < 1 || request.proxy->port > 65535)) {
    return HttpBadProxyFailure();
  }
  const std::optional<Target> target = ParseUrl(request.url);
  if (!target) return Status::Failure("the service's address is not a plain http:// address");
  std::optional<HttpProxy> proxy = request.proxy;
  if (!proxy) {
    SFX_ASSIGN_OR_RETURN(proxy, EnvironmentProxy(target->authority.host));
  }
  Exchange exchange(request, proxy.has_value());
  if (proxy) {
    SFX_RETURN_IF_ERROR(exchange.Connect(proxy->host, proxy->port));
  } else {
    SFX_RETURN_IF_ERROR(exchange.Connect(target->authority.host, target->authority.port));
  }
  SFX_RETURN_IF_ERROR(exchange.Send(RequestText(request, *target, proxy) + request.body));
  SFX_ASSIGN_OR_RETURN(const AnswerHead head, ReadHead(exchange));
  if (head.status < 200 || head.status > 299) return HttpStatusFailure(head.status);
  if (head.chunked) return ReadChunkedBody(exchange, request.max_answer_bytes);
  return ReadPlainBody(exchange, head.length, request.max_answer_bytes);
}

}  // namespace sfx::platform
