// GoogleMock matchers for Status and Result<T>, and how GoogleTest prints them:
//   EXPECT_THAT(archive.Open(file), IsOk());
//   EXPECT_THAT(reader.Read(...), StatusIs(StatusCode::kCrcMismatch));
//   EXPECT_THAT(container.GetStream("logo"), StatusIs(StatusCode::kFailed, HasSubstr("logo")));
// A failed match shows the code (with the zip engine's text for zip codes) and the message.
#pragma once

#include <gmock/gmock.h>

#include <ostream>

#include "common/result.h"
#include "zip/zip_error.h"

namespace sfx {

inline void PrintTo(StatusCode code, std::ostream* out) {
  const char* text = zip::ZipErrorText(code);
  *out << static_cast<int>(code);
  if (code == StatusCode::kFailed) {
    *out << " (failed)";
  } else if (text != nullptr) {
    *out << " (" << text << ")";
  }
}

inline void PrintTo(const Status& status, std::ostream* out) {
  if (status.ok()) {
    *out << "ok";
    return;
  }
  *out << "code ";
  PrintTo(status.code(), out);
  *out << ", message \"" << status.message() << "\"";
}

template <typename T>
void PrintTo(const Result<T>& result, std::ostream* out) {
  if (result.ok()) {
    *out << "a value";
  } else {
    PrintTo(result.status(), out);
  }
}

namespace testing_internal {

inline const Status& StatusOf(const Status& status) { return status; }
template <typename T>
const Status& StatusOf(const Result<T>& result) {
  return result.status();
}

}  // namespace testing_internal

// Matches a successful Status, or a Result that holds a value.
MATCHER(IsOk, "is ok") {
  const Status& status = testing_internal::StatusOf(arg);
  if (!status.ok()) *result_listener << "fails: " << ::testing::PrintToString(status);
  return status.ok();
}

// Matches a status with `code`: a failure with that code, or success for kOk.
MATCHER_P(StatusIs, code, "has code " + ::testing::PrintToString(static_cast<StatusCode>(code))) {
  const Status& status = testing_internal::StatusOf(arg);
  *result_listener << ::testing::PrintToString(status);
  return status.code() == code;
}

// Matches a status with `code` whose message matches `message` (a string or a string matcher).
MATCHER_P2(StatusIs, code, message,
           "has code " + ::testing::PrintToString(static_cast<StatusCode>(code)) +
               " and a message that " +
               ::testing::DescribeMatcher<const std::string&>(message, negation)) {
  const Status& status = testing_internal::StatusOf(arg);
  *result_listener << ::testing::PrintToString(status);
  if (status.code() != code) return false;
  ::testing::StringMatchResultListener message_listener;
  const bool matched = ::testing::ExplainMatchResult(message, status.message(), &message_listener);
  if (!message_listener.str().empty()) *result_listener << "; " << message_listener.str();
  return matched;
}

}  // namespace sfx
