// Results that travel between subsystems instead of exceptions.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "common/status_code.h"

namespace sfx {

// Success, or a failure with a code and a message for people. Messages name the file and the
// problem ("package.exe: block 'zip' runs past the end of the file"); a zip failure's message
// starts with its code's text (zip::ZipFailure).
class [[nodiscard]] Status {
 public:
  Status() = default;  // success
  // A failure; `code` is never kOk.
  Status(StatusCode code, std::string message) : code_(code), message_(std::move(message)) {}
  static Status Ok() { return Status(); }
  // A failure with no code of its own (kFailed).
  static Status Failure(std::string message) {
    return Status(StatusCode::kFailed, std::move(message));
  }

  bool ok() const { return code_ == StatusCode::kOk; }
  explicit operator bool() const { return ok(); }
  StatusCode code() const { return code_; }
  // The failure message; empty for success.
  const std::string& message() const { return message_; }

 private:
  StatusCode code_ = StatusCode::kOk;
  std::string message_;
};

// A value, or a failed Status.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Status failure) : failure_(std::move(failure)) {}  // NOLINT: must be a failure
  static Result Failure(std::string message) { return Result(Status::Failure(std::move(message))); }

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  const T& value() const& { return *value_; }
  T& value() & { return *value_; }
  T&& value() && { return std::move(*value_); }
  const T& operator*() const& { return *value_; }
  T& operator*() & { return *value_; }
  const T* operator->() const { return &*value_; }
  T* operator->() { return &*value_; }
  // Success (kOk, empty message) when a value is held.
  const Status& status() const& { return failure_; }
  Status status() && { return std::move(failure_); }
  StatusCode code() const { return failure_.code(); }
  const std::string& message() const { return failure_.message(); }

 private:
  std::optional<T> value_;
  Status failure_;
};

}  // namespace sfx
