#include "platform/posix/name_resolver_posix.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace sfx::platform {
namespace {

constexpr uint16_t kTypeA = 1;
constexpr uint16_t kTypeAaaa = 28;

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return LowerAscii(x) == LowerAscii(y);
         });
}

// `raw` (4 or 16 bytes) with `port` as a socket address.
SocketAddress MakeAddress(std::string_view raw, uint16_t port) {
  SocketAddress out;
  if (raw.size() == 4) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    std::memcpy(&in.sin_addr, raw.data(), 4);
    std::memcpy(&out.address, &in, sizeof(in));
    out.length = sizeof(in);
  } else {
    sockaddr_in6 in6{};
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(port);
    std::memcpy(&in6.sin6_addr, raw.data(), 16);
    std::memcpy(&out.address, &in6, sizeof(in6));
    out.length = sizeof(in6);
  }
  return out;
}

// The 4 or 16 bytes of an address written as text; nothing for any other text.
std::optional<std::string> NumericAddress(std::string_view text) {
  const std::string copy(text);
  unsigned char raw[16];
  if (::inet_pton(AF_INET, copy.c_str(), raw) == 1) return std::string(raw, raw + 4);
  if (::inet_pton(AF_INET6, copy.c_str(), raw) == 1) return std::string(raw, raw + 16);
  return std::nullopt;
}

// The lines of a small settings file; none when it cannot be read. Read without streams, which
// would bring the C++ library's locale machinery into the stub.
std::vector<std::string> FileLines(const std::string& path) {
  std::vector<std::string> lines;
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return lines;
  std::string text;
  char buffer[4096];
  while (text.size() < (1u << 20)) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

void SortIpv4First(std::vector<std::string>& raw) {
  std::stable_sort(raw.begin(), raw.end(),
                   [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
}

std::vector<std::string> FromHostsFile(const std::string& path, std::string_view host) {
  std::vector<std::string> found;
  for (std::string& line : FileLines(path)) {
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::vector<std::string_view> words;
    std::string_view rest = line;
    while (!rest.empty()) {
      const size_t start = rest.find_first_not_of(" \t\r");
      if (start == std::string_view::npos) break;
      rest.remove_prefix(start);
      const size_t end = std::min(rest.find_first_of(" \t\r"), rest.size());
      words.push_back(rest.substr(0, end));
      rest.remove_prefix(end);
    }
    if (words.size() < 2) continue;
    const bool named = std::any_of(words.begin() + 1, words.end(),
                                   [&](std::string_view word) { return EqualsNoCase(word, host); });
    if (!named) continue;
    if (std::optional<std::string> raw = NumericAddress(words[0])) {
      if (std::find(found.begin(), found.end(), *raw) == found.end()) found.push_back(*raw);
    }
  }
  SortIpv4First(found);
  return found;
}

struct DnsSettings {
  std::vector<std::string> servers;  // raw addresses
  std::vector<std::string> search;
  int ndots = 1;
  int timeout_seconds = 5;
  int attempts = 2;
};

DnsSettings ReadResolvConf(const std::string& path) {
  DnsSettings settings;
  for (std::string& line : FileLines(path)) {
    if (const size_t hash = line.find_first_of("#;"); hash != std::string::npos) line.resize(hash);
    std::vector<std::string> words;
    size_t at = 0;
    while (at < line.size()) {
      const size_t start = line.find_first_not_of(" \t\r", at);
      if (start == std::string::npos) break;
      const size_t end = std::min(line.find_first_of(" \t\r", start), line.size());
      words.push_back(line.substr(start, end - start));
      at = end;
    }
    if (words.empty()) continue;
    if (words[0] == "nameserver" && words.size() >= 2 && settings.servers.size() < 3) {
      if (std::optional<std::string> raw = NumericAddress(words[1])) {
        settings.servers.push_back(*raw);
      }
    } else if ((words[0] == "search" || words[0] == "domain") && words.size() >= 2) {
      settings.search.assign(words.begin() + 1, words.end());  // the last such line wins
    } else if (words[0] == "options") {
      for (size_t i = 1; i < words.size(); ++i) {
        const auto number = [&](std::string_view prefix, int& value, int low, int high) {
          if (words[i].rfind(prefix, 0) != 0) return;
          const int read = std::atoi(words[i].c_str() + prefix.size());
          value = std::clamp(read, low, high);
        };
        number("ndots:", settings.ndots, 0, 15);
        number("timeout:", settings.timeout_seconds, 1, 30);
        number("attempts:", settings.attempts, 1, 5);
      }
    }
  }
  // Without a server the C library asks the local one.
  if (settings.servers.empty()) settings.servers.emplace_back("\x7f\0\0\x01", 4);
  return settings;
}

int MillisecondsUntil(MonotonicClock::time_point deadline) {
  const auto left = deadline - MonotonicClock::now();
  return static_cast<int>(std::clamp<int64_t>(left.count(), 0, 1 << 30));
}

// Waits until `fd` is ready for `events` or `deadline` passes; false at the deadline.
bool WaitFor(int fd, short events, MonotonicClock::time_point deadline) {
  while (true) {
    pollfd one{fd, events, 0};
    const int ready = ::poll(&one, 1, MillisecondsUntil(deadline));
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return false;
  }
}

// One question over TCP, for an answer that did not fit a datagram.
std::optional<std::string> AskOverTcp(const SocketAddress& server, const std::string& query,
                                      MonotonicClock::time_point deadline) {
  const Descriptor fd(
      ::socket(server.address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0) return std::nullopt;
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&server.address), server.length) != 0) {
    if (errno != EINPROGRESS || !WaitFor(fd.get(), POLLOUT, deadline)) return std::nullopt;
    int error = 0;
    socklen_t size = sizeof(error);
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
      return std::nullopt;
    }
  }
  std::string framed;
  framed.push_back(static_cast<char>(query.size() >> 8));
  framed.push_back(static_cast<char>(query.size() & 0xFF));
  framed += query;
  size_t sent = 0;
  while (sent < framed.size()) {
    if (!WaitFor(fd.get(), POLLOUT, deadline)) return std::nullopt;
    const ssize_t n = ::send(fd.get(), framed.data() + sent, framed.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return std::nullopt;
    sent += static_cast<size_t>(n);
  }
  std::string answer;
  size_t wanted = 2;
  char buffer[4096];
  while (answer.size() < wanted) {
    if (!WaitFor(fd.get(), POLLIN, deadline)) return std::nullopt;
    const ssize_t n = ::recv(fd.get(), buffer, sizeof(buffer), 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return std::nullopt;
    answer.append(buffer, static_cast<size_t>(n));
    if (answer.size() >= 2 && wanted == 2) {
      wanted =
          2 + (static_cast<unsigned char>(answer[0]) << 8 | static_cast<unsigned char>(answer[1]));
    }
  }
  return answer.substr(2, wanted - 2);
}

// Asks each server in turn, each attempt waiting the configured time (never past `deadline`).
// Nothing when no server answered; an empty list when one answered without such addresses.
Result<std::vector<std::string>> AskServers(const DnsSettings& settings, uint16_t port,
                                            const std::string& name, uint16_t type,
                                            MonotonicClock::time_point deadline) {
  // A query id that a spoofed answer cannot guess; kernels without getrandom (before 3.17)
  // get one from the clock and the process.
  uint16_t id = 0;
  if (::getentropy(&id, sizeof(id)) != 0) {
    id = static_cast<uint16_t>(MonotonicClock::now().time_since_epoch().count() * 2654435761u ^
                               static_cast<unsigned>(::getpid()));
  }
  const std::string query = DnsQuery(id, name, type);
  if (query.empty()) return Status::Failure("not a name DNS can look up");
  Status last = Status::Failure("no name server answered");
  for (int attempt = 0; attempt < settings.attempts; ++attempt) {
    for (const std::string& raw : settings.servers) {
      if (MonotonicClock::now() >= deadline) return last;
      const SocketAddress server = MakeAddress(raw, port);
      const Descriptor fd(
          ::socket(server.address.ss_family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
      if (fd.get() < 0) continue;
      if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&server.address), server.length) !=
              0 ||
          ::send(fd.get(), query.data(), query.size(), MSG_NOSIGNAL) < 0) {
        continue;
      }
      const auto try_deadline = std::min(
          deadline, MonotonicClock::now() + std::chrono::seconds(settings.timeout_seconds));
      char buffer[4096];
      while (WaitFor(fd.get(), POLLIN, try_deadline)) {
        const ssize_t n = ::recv(fd.get(), buffer, sizeof(buffer), 0);
        if (n < 0) {
          if (errno == EINTR || errno == EAGAIN) continue;
          break;  // refused: no server listens there
        }
        bool truncated = false;
        Result<std::vector<std::string>> addresses = DnsAnswerAddresses(
            std::string_view(buffer, static_cast<size_t>(n)), id, type, truncated);
        if (addresses.ok() && truncated) {
          if (std::optional<std::string> whole = AskOverTcp(server, query, deadline)) {
            addresses = DnsAnswerAddresses(*whole, id, type, truncated);
          }
        }
        if (addresses.ok()) return addresses;
        last = addresses.status();
        if (last.message() != "the answer is not for this query") break;
      }
    }
  }
  return last;
}

// The names to ask for, in order, by the search list and ndots as the C library does.
std::vector<std::string> Candidates(std::string_view host, const DnsSettings& settings) {
  std::string name(host);
  if (!name.empty() && name.back() == '.') {
    name.pop_back();
    return {name};
  }
  const auto dots = static_cast<int>(std::count(name.begin(), name.end(), '.'));
  std::vector<std::string> names;
  if (dots >= settings.ndots) names.push_back(name);
  for (const std::string& domain : settings.search) {
    if (!domain.empty() && domain != ".") names.push_back(name + '.' += domain);
  }
  if (dots < settings.ndots) names.push_back(name);
  return names;
}

uint16_t Read16(std::string_view message, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(message[at]) << 8 |
                               static_cast<unsigned char>(message[at + 1]));
}

// Moves `at` past a (possibly compressed) name; false when it runs out of the message.
bool SkipName(std::string_view message, size_t& at) {
  while (at < message.size()) {
    const auto length = static_cast<unsigned char>(message[at]);
    if (length == 0) {
      ++at;
      return true;
    }
    if ((length & 0xC0) == 0xC0) {
      at += 2;
      return at <= message.size();
    }
    if ((length & 0xC0) != 0) return false;
    at += 1 + length;
  }
  return false;
}

}  // namespace

std::string DnsQuery(uint16_t id, std::string_view name, uint16_t type) {
  std::string query;
  query.push_back(static_cast<char>(id >> 8));
  query.push_back(static_cast<char>(id & 0xFF));
  query += std::string("\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10);  // RD; one question
  size_t total = 0;
  while (!name.empty()) {
    const size_t dot = std::min(name.find('.'), name.size());
    const std::string_view label = name.substr(0, dot);
    if (label.empty() || label.size() > 63) return {};
    query.push_back(static_cast<char>(label.size()));
    query += label;
    total += label.size() + 1;
    name.remove_prefix(std::min(dot + 1, name.size()));
  }
  if (total == 0 || total > 253) return {};
  query.push_back('\0');
  query.push_back(static_cast<char>(type >> 8));
  query.push_back(static_cast<char>(type & 0xFF));
  query += std::string("\x00\x01", 2);  // class IN
  return query;
}

Result<std::vector<std::string>> DnsAnswerAddresses(std::string_view message, uint16_t id,
                                                    uint16_t type, bool& truncated) {
  truncated = false;
  if (message.size() < 12) return Status::Failure("the answer is too short");
  if (Read16(message, 0) != id || (message[2] & 0x80) == 0) {
    return Status::Failure("the answer is not for this query");
  }
  truncated = (message[2] & 0x02) != 0;
  const int rcode = message[3] & 0x0F;
  if (rcode == 3) return std::vector<std::string>{};  // no such name
  if (rcode != 0)
    return Status::Failure("the name server failed (code " + std::to_string(rcode) + ")");
  const uint16_t questions = Read16(message, 4);
  const uint16_t answers = Read16(message, 6);
  size_t at = 12;
  for (uint16_t i = 0; i < questions; ++i) {
    if (!SkipName(message, at) || at + 4 > message.size()) {
      return Status::Failure("the answer is malformed");
    }
    at += 4;
  }
  std::vector<std::string> found;
  for (uint16_t i = 0; i < answers; ++i) {
    if (!SkipName(message, at) || at + 10 > message.size()) {
      if (truncated) break;  // what came before the cut stands
      return Status::Failure("the answer is malformed");
    }
    const uint16_t record_type = Read16(message, at);
    const uint16_t record_class = Read16(message, at + 2);
    const uint16_t length = Read16(message, at + 8);
    at += 10;
    if (at + length > message.size()) {
      if (truncated) break;
      return Status::Failure("the answer is malformed");
    }
    // The chain of aliases comes with the answer; its addresses are the name's.
    const size_t expected = type == kTypeA ? 4 : 16;
    if (record_type == type && record_class == 1 && length == expected) {
      found.emplace_back(message.substr(at, length));
    }
    at += length;
  }
  return found;
}

Result<std::vector<SocketAddress>> ResolveHost(std::string_view host, uint16_t port,
                                               MonotonicClock::time_point deadline,
                                               const ResolverSettings& settings) {
  const auto to_addresses = [port](const std::vector<std::string>& raw) {
    std::vector<SocketAddress> out;
    out.reserve(raw.size());
    for (const std::string& one : raw) out.push_back(MakeAddress(one, port));
    return out;
  };
  if (host.empty()) return Status::Failure("cannot resolve an empty name");
  if (std::optional<std::string> raw = NumericAddress(host)) return to_addresses({*raw});
  std::string_view plain = host;
  if (plain.back() == '.') plain.remove_suffix(1);
  constexpr std::string_view kLocal = ".localhost";
  if (EqualsNoCase(plain, "localhost") ||
      (plain.size() > kLocal.size() &&
       EqualsNoCase(plain.substr(plain.size() - kLocal.size()), kLocal))) {
    return to_addresses({std::string("\x7f\0\0\x01", 4), std::string(15, '\0') + '\x01'});
  }
  if (std::vector<std::string> listed = FromHostsFile(settings.hosts_path, plain);
      !listed.empty()) {
    return to_addresses(listed);
  }
  const DnsSettings dns = ReadResolvConf(settings.resolv_conf_path);
  Status why = Status::Failure("no such name");
  for (const std::string& name : Candidates(host, dns)) {
    for (const uint16_t type : {kTypeA, kTypeAaaa}) {
      Result<std::vector<std::string>> raw =
          AskServers(dns, settings.dns_port, name, type, deadline);
      if (raw.ok() && !raw->empty()) return to_addresses(*raw);
      if (!raw.ok()) why = raw.status();
      if (MonotonicClock::now() >= deadline) {
        return Status::Failure("cannot resolve " + std::string(host) + ": no answer in time");
      }
    }
  }
  return Status::Failure("cannot resolve " + std::string(host) + ": " + why.message());
}

}  // namespace sfx::platform
