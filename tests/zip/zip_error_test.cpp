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

// Details put together from pieces read as the same text written out by hand.
TEST(ZipFailureTest, DetailFromPieces) {
  struct Case {
    Status status;
    const char* message;
  };
  const Case cases[] = {
      {ZipFailure(StatusCode::kMultiDisk,
                  {"disk ", uint64_t{0}, " of ", uint64_t{18446744073709551615u}}),
       "archives split over several disks are not supported: disk 0 of 18446744073709551615"},
      {ZipFailure(StatusCode::kCrcMismatch, {"computed ", DetailPiece::Hex(0x71beeff9), ", stored ",
                                             DetailPiece::Hex(0xe, 4)}),
       "CRC-32 mismatch: the entry's data is damaged: computed 71beeff9, stored 000e"},
      {ZipFailure(StatusCode::kBadLocalHeader,
                  {std::string_view("ab", 1), uint16_t{65535}, uint32_t{10}}),
       "the local header of an entry is damaged or missing: a6553510"},
      // Pieces that are all empty leave the code's text alone, as an empty detail does.
      {ZipFailure(StatusCode::kWrongPassword, {"", std::string()}), "wrong password"},
      {ZipFailure(StatusCode::kWrongPassword, std::string_view()), "wrong password"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.status.message(), c.message);
}

TEST(ZipFailureTest, TheGenericCodeHasNoZipText) {
  EXPECT_EQ(ZipErrorText(StatusCode::kFailed), nullptr);
}

}  // namespace
}  // namespace sfx::zip
