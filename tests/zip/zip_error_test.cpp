#include "zip/zip_error.h"

#include <gtest/gtest.h>

#include <string>

#include "support/status_matchers.h"

namespace sfx::zip {
namespace {

// The text users and logs see is the code's text, then the detail.
TEST(ZipFailureTest, MessageIsTheCodeTextThenTheDetail) {
  const Status crc = ZipFailure(StatusCode::kCrcMismatch, "entry 'a.txt': computed 71beeff9");
  EXPECT_FALSE(crc.ok());
  EXPECT_THAT(crc, StatusIs(StatusCode::kCrcMismatch));
  EXPECT_EQ(static_cast<int32_t>(crc.code()), 11120);
  EXPECT_EQ(crc.message(),
            "CRC-32 mismatch: the entry's data is damaged: entry 'a.txt': computed 71beeff9");

  const Status cancelled = ZipFailure(StatusCode::kCancelled, {});
  EXPECT_EQ(cancelled.message(), "cancelled");
}

TEST(ZipFailureTest, TheGenericCodeHasNoZipText) {
  EXPECT_EQ(ZipErrorText(StatusCode::kFailed), nullptr);
}

}  // namespace
}  // namespace sfx::zip
