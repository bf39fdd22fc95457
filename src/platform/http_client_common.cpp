// The failure messages both HTTP clients give in the same words.
#include <string>

#include "platform/http_client.h"

namespace sfx::platform {

Status HttpStatusFailure(long status) {
  return Status::Failure("the service answered with status " + std::to_string(status));
}

Status HttpTimeLimitFailure(std::chrono::milliseconds limit) {
  return Status::Failure("no complete answer within the time limit of " +
                         std::to_string(limit.count()) + " ms");
}

Status HttpTooLongFailure(size_t limit) {
  return Status::Failure("the answer is longer than " + std::to_string(limit) + " bytes");
}

Status HttpClosedEarlyFailure() {
  return Status::Failure("the connection closed early, before the announced length");
}

Status HttpBadProxyFailure() {
  return Status::Failure("the proxy has no host or a port outside 1-65535");
}

}  // namespace sfx::platform
