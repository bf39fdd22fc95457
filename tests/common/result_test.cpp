/*
 * Checks that success and failure read the same through ok(), code() and message() on a Status and
 * on a Result. A Result is built straight from a value or from a failed Status, and hands either
 * one on by move.
 */
#include "common/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

namespace sfx {
namespace {

TEST(StatusTest, OkAndFailuresCarryTheirCodeAndMessage) {
  EXPECT_TRUE(Status::Ok().ok());
  EXPECT_TRUE(Status().ok());
  EXPECT_EQ(Status::Ok().code(), StatusCode::kOk);
  EXPECT_EQ(Status::Ok().message(), "");

  // A failure is a failure even with no words to it.
  const Status generic = Status::Failure("");
  // The code decides, not the message: an empty text still leaves kFailed.
  EXPECT_FALSE(generic.ok());
  EXPECT_FALSE(static_cast<bool>(generic));
  EXPECT_EQ(generic.code(), StatusCode::kFailed);

  const Status coded(StatusCode::kWriteFailed, "out.txt: disk full");
  EXPECT_FALSE(coded.ok());
  EXPECT_EQ(coded.code(), StatusCode::kWriteFailed);
  EXPECT_EQ(coded.message(), "out.txt: disk full");
}

TEST(ResultTest, HoldsAValueOrTheFailure) {
  Result<std::unique_ptr<int>> value = std::make_unique<int>(7);
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(**value, 7);
  EXPECT_TRUE(value.status().ok());
  EXPECT_EQ(value.code(), StatusCode::kOk);
  EXPECT_EQ(value.message(), "");
  // unique_ptr cannot be copied, so this compiles only if value() on an rvalue lets the pointer be
  // moved out.
  const std::unique_ptr<int> taken = std::move(value).value();
  EXPECT_EQ(*taken, 7);

  Result<std::string> failed = Status(StatusCode::kNotZip, "not a zip archive");
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(failed.code(), StatusCode::kNotZip);
  EXPECT_EQ(failed.message(), "not a zip archive");
  // Comes after the other reads of `failed`, because the move may leave its message empty.
  const Status moved = std::move(failed).status();
  EXPECT_EQ(moved.code(), StatusCode::kNotZip);
  EXPECT_EQ(moved.message(), "not a zip archive");

  const Result<int> generic = Result<int>::Failure("no answer");
  EXPECT_EQ(generic.code(), StatusCode::kFailed);
  EXPECT_EQ(generic.message(), "no answer");
}

}  // namespace
}  // namespace sfx
