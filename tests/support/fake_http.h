// Answers for fake HTTP transports (HttpTransport, web/request.h).
#pragma once

#include <optional>
#include <string>

#include "common/result.h"

namespace sfx::fixtures {

// Why a fake service that cannot be reached gave no answer.
inline constexpr char kUnreachableService[] = "cannot connect to the service";

// `answer` as the transport hands it back; nothing stands for a service that cannot be reached.
inline Result<std::string> FakeHttpAnswer(const std::optional<std::string>& answer) {
  if (!answer) return Status::Failure(kUnreachableService);
  return *answer;
}

}  // namespace sfx::fixtures
