// Name resolution of our own for the POSIX stub's HTTP client: the hosts file, then DNS over
// UDP (TCP when an answer comes truncated) to the servers of resolv.conf. The stub is one
// static program; the C library's getaddrinfo would load the modules that nsswitch.conf names
// (myhostname, mdns, systemd...), which a static program cannot do.
//
// Left out against the C library: nsswitch.conf itself (the order is always files, then DNS),
// mDNS, LDAP and the like, resolv.conf's "rotate", "sortlist" and "edns0", DNSSEC, and
// IDN names (a name is sent as it is written).
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/threads.h"

namespace sfx::platform {

struct SocketAddress {
  sockaddr_storage address{};
  socklen_t length = 0;
};

// Where the resolver reads its settings; tests point them at files of their own.
struct ResolverSettings {
  std::string hosts_path = "/etc/hosts";
  std::string resolv_conf_path = "/etc/resolv.conf";
  uint16_t dns_port = 53;  // the name servers' port (resolv.conf cannot say one)
};

// The addresses of `host` with `port`, IPv4 before IPv6 within each source, by the first
// source that knows the name: an address written as such (IPv6 without brackets), "localhost"
// and names ending in ".localhost" (loopback, as RFC 6761 asks), the hosts file, DNS. Gives up
// at `deadline` however the servers behave. Fails (kFailed) with "cannot resolve <host>" and
// why when no source knows it.
Result<std::vector<SocketAddress>> ResolveHost(std::string_view host, uint16_t port,
                                               MonotonicClock::time_point deadline,
                                               const ResolverSettings& settings = {});

// DNS messages, exposed for the tests. A query for `name` (type 1 for A, 28 for AAAA) with
// recursion desired, or empty when the name cannot be a DNS name.
std::string DnsQuery(uint16_t id, std::string_view name, uint16_t type);
// The addresses of type `type` in the answer section of `message` for query `id`. Fails for a
// malformed message, an answer with an error code, or one that is not for that query; sets
// `truncated` when the server cut the answer (the caller then asks over TCP).
Result<std::vector<std::string>> DnsAnswerAddresses(std::string_view message, uint16_t id,
                                                    uint16_t type, bool& truncated);

}  // namespace sfx::platform
