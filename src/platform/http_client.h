// One HTTP POST to the publisher's web service: libcurl on POSIX, WinINet on Windows (loaded
// from System32 at run time, never through the import table).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "common/result.h"

namespace sfx::platform {

// An HTTP proxy given explicitly; texts in UTF-8. An empty user sends no credentials. A request
// whose proxy has an empty host or a port outside 1..65535 fails.
struct HttpProxy {
  std::string host;
  int port = 0;
  std::string user;
  std::string password;
};

// How long connecting may take, and the whole exchange (connecting, sending, every wait for
// the answer and reading it) at most, whatever the service sends or withholds.
inline constexpr std::chrono::milliseconds kHttpConnectTimeLimit{15000};
inline constexpr std::chrono::milliseconds kHttpExchangeTimeLimit{30000};

// HttpPost's failure messages for the outcomes both implementations tell apart the same way.
// HttpFailure: `before`, the number, `after`.
Status HttpFailure(const char* before, uint64_t number, const char* after);
Status HttpBadProxyFailure();                   // no host, or a port outside 1..65535
inline Status HttpStatusFailure(long status) {  // a status outside 2xx
  return HttpFailure("the service answered with status ", static_cast<uint64_t>(status), "");
}
inline Status HttpTimeLimitFailure(std::chrono::milliseconds limit) {  // the whole exchange's
  return HttpFailure("no complete answer within the time limit of ",
                     static_cast<uint64_t>(limit.count()), " ms");
}
inline Status HttpTooLongFailure(size_t limit) {  // past max_answer_bytes
  return HttpFailure("the answer is longer than ", limit, " bytes");
}
inline Status HttpClosedEarlyFailure() {  // short of the announced length
  return Status::Failure("the connection closed early, before the announced length");
}

struct HttpPostRequest {
  std::string url;   // "http://api.<host>/api.php"; plain HTTP only
  std::string body;  // sent as it is, already form-encoded
  std::string content_type = "application/x-www-form-urlencoded";
  // The proxy to go through, whatever the system says. Without it the system's choice applies:
  // on POSIX libcurl's reading of the environment (http_proxy, no_proxy), on Windows the
  // Internet settings (INTERNET_OPEN_TYPE_PRECONFIG).
  std::optional<HttpProxy> proxy;
  std::chrono::milliseconds connect_timeout = kHttpConnectTimeLimit;
  // Limit for the whole exchange, connecting included: a service that sends a byte now and
  // then, or headers without end, is given up at it all the same.
  std::chrono::milliseconds total_timeout = kHttpExchangeTimeLimit;
  size_t max_answer_bytes = 1 << 20;
};

// Sends one HTTP/1.0 POST and returns the body of a 2xx answer as bytes, without any character
// conversion (possibly empty). Fails (kFailed) for every other outcome, with a message that
// names the step that failed: an unusable address or proxy, connecting, sending, reading, the
// time limit, a status outside 2xx ("the service answered with status 404"; redirects
// included), an answer cut short of its announced length ("the connection closed early"), or
// an answer longer than max_answer_bytes ("longer than"). The message never holds the body or
// the credentials.
//
// Follows no redirect, keeps no cookie, uses no cache, asks nothing of the user. Sends the
// headers User-Agent "Mozilla/3.0 (compatible; Indy Library)" and Accept "text/html, */*", and
// besides them only what the request needs: Host, Content-Type, Content-Length, and
// Proxy-Authorization when the proxy has a user.
//
// Any thread may call it; each call makes and closes its own connection. Never logs the body
// or the credentials.
Result<std::string> HttpPost(const HttpPostRequest& request);

}  // namespace sfx::platform
