// Results that travel between subsystems instead of exceptions.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "common/status_code.h"

namespace sfx {

// Success, or a failure with a code and a message for people. Messages name the file and the
// problem ("package.exe: block 'zip' runs past the end of the file"); a zip failure's message
// starts with its code's text (zip::ZipFailure).
//
// Success is a null pointer, so that making, moving and destroying a successful status (the
// common case, on every path of the stub) costs a pointer; a failure is allocated.
class [[nodiscard]] Status {
 public:
  Status() = default;  // success
  // A failure; `code` is never kOk.
  Status(StatusCode code, std::string message) : failure_(new Rep{code, std::move(message)}) {}
  // The same for a message that is one literal, made out of line (common/result.cpp): a failure
  // is made in this form at many places, each then a call instead of the string's code.
  Status(StatusCode code, const char* message);
  Status(const Status& other) : failure_(other.failure_ ? new Rep(*other.failure_) : nullptr) {}
  Status(Status&&) noexcept = default;
  Status& operator=(const Status& other) {
    if (this != &other) failure_.reset(other.failure_ ? new Rep(*other.failure_) : nullptr);
    return *this;
  }
  Status& operator=(Status&&) noexcept = default;
  ~Status() = default;

  static Status Ok() { return Status(); }
  // A failure with no code of its own (kFailed).
  static Status Failure(std::string message) {
    return Status(StatusCode::kFailed, std::move(message));
  }
  static Status Failure(const char* message) { return Status(StatusCode::kFailed, message); }

  bool ok() const { return failure_ == nullptr; }
  explicit operator bool() const { return ok(); }
  StatusCode code() const { return failure_ ? failure_->code : StatusCode::kOk; }
  // The failure message; empty for success.
  const std::string& message() const {
    static const std::string kNone;
    return failure_ ? failure_->message : kNone;
  }

 private:
  struct Rep {
    StatusCode code;
    std::string message;
  };
  std::unique_ptr<Rep> failure_;
};

// A value, or a failed Status.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}             // NOLINT: implicit by design
  Result(Status failure) : failure_(std::move(failure)) {}  // NOLINT: must be a failure
  static Result Failure(std::string message) { return Result(Status::Failure(std::move(message))); }
  static Result Failure(const char* message) { return Result(Status::Failure(message)); }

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

// Propagation for functions that return a Status or a Result. The expression is evaluated once.

// Returns the failure of `expr`, a Status, from the enclosing function.
#define SFX_RETURN_IF_ERROR(expr)              \
  do {                                         \
    ::sfx::Status sfx_status_ = (expr);        \
    if (!sfx_status_.ok()) return sfx_status_; \
  } while (false)

// Evaluates `expr`, a Result: returns its failure from the enclosing function, or moves its
// value into `lhs` (a declaration such as `auto file`, or an existing variable). Expands to
// several statements: not for the body of an unbraced `if`.
#define SFX_ASSIGN_OR_RETURN(lhs, expr) \
  SFX_ASSIGN_OR_RETURN_IMPL_(SFX_STATUS_CONCAT_(sfx_result_, __LINE__), lhs, expr)

#define SFX_STATUS_CONCAT_INNER_(a, b) a##b
#define SFX_STATUS_CONCAT_(a, b) SFX_STATUS_CONCAT_INNER_(a, b)
// `result` is a name and `lhs` may be a declaration: neither can take parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define SFX_ASSIGN_OR_RETURN_IMPL_(result, lhs, expr)  \
  auto result = (expr);                                \
  if (!result.ok()) return std::move(result).status(); \
  lhs = std::move(result).value()
// NOLINTEND(bugprone-macro-parentheses)
