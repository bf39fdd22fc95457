#include "zip/zip_error.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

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
      {ZipFailure(StatusCode::kCrcMismatch,
                  {"computed ", TextPiece::Hex(0x71beeff9), ", stored ", TextPiece::Hex(0xe, 4)}),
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

// The texts are looked up by number: the first and last code of each run of numbers find their
// own text, and the numbers around the runs find none.
TEST(ZipFailureTest, EveryRunOfCodesFindsItsTexts) {
  const std::pair<StatusCode, const char*> texts[] = {
      {StatusCode::kOk, "no error"},
      {StatusCode::kReadFailed, "the archive cannot be read"},
      {StatusCode::kCentralDirectoryTooLarge, "the central directory is too large"},
      {StatusCode::kBadLocalHeader, "the local header of an entry is damaged or missing"},
      {StatusCode::kLocalHeaderMismatch,
       "the local header of an entry does not match the central directory"},
      {StatusCode::kPasswordRequired, "the entry is encrypted and needs a password"},
      {StatusCode::kWrongPassword, "wrong password"},
      {StatusCode::kCrcMismatch, "CRC-32 mismatch: the entry's data is damaged"},
      {StatusCode::kBadDataDescriptor,
       "the data descriptor is missing or does not match the central directory"},
      {StatusCode::kUnsupportedMethod, "unsupported compression method"},
      {StatusCode::kZstdNotSupported, "unsupported compression method: Zstandard"},
      {StatusCode::kPatchedDataNotSupported, "unsupported feature: patched data"},
      {StatusCode::kUnsafeName, "the entry's name would place it outside the destination folder"},
      {StatusCode::kNotEnoughSpace, "not enough free space in the destination folder"},
      {StatusCode::kLockName,
       "the entry's name is the one the installer's lock file has in the destination folder"},
      {StatusCode::kXzBadFormat, "the .xz stream is damaged"},
      {StatusCode::kXzSizeMismatch, "the sizes of the .xz stream disagree"},
  };
  for (const auto& [code, text] : texts) {
    ASSERT_NE(ZipErrorText(code), nullptr) << static_cast<int32_t>(code);
    EXPECT_STREQ(ZipErrorText(code), text);
  }
  for (const int32_t number : {-1, 1, 11000, 11011, 11100, 11103, 11109, 11112, 11119, 11125, 11200,
                               11214, 11300, 11310, 11401, 11402, 11500, 11508}) {
    EXPECT_EQ(ZipErrorText(number), nullptr) << number;
  }
}

}  // namespace
}  // namespace sfx::zip
