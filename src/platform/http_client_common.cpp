// The failure messages both HTTP clients give in the same words.
#include <string>

#include "platform/http_client.h"

namespace sfx::platform {

Status HttpFailure(const char* before, uint64_t number, const char* after) {
  return Status::Failure(before + std::to_string(number) + after);
}

Status HttpBadProxyFailure() {
  return Status::Failure("the proxy has no host or a port outside 1-65535");
}

}  // namespace sfx::platform
