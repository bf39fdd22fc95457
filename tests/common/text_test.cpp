/*
 * Checks that PaddedDecimal fills on the left up to the width and treats the width as a minimum: 7
 * at width 3 gives "007", while 12345 at width 3 keeps its five digits.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace sfx {
namespace {

TEST(PaddedDecimalTest, PadsToWidthAndNeverCuts) {
  struct Case {
    uint64_t value;
    size_t width;
    char fill;
    std::string expected;
  };
  const Case cases[] = {
      {0, 0, ' ', "0"},
      {7, 3, '0', "007"},
      {42, 9, ' ', "       42"},
      {12345, 3, ' ', "12345"},
      {std::numeric_limits<uint64_t>::max(), 0, ' ', "18446744073709551615"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PaddedDecimal(c.value, c.width, c.fill), c.expected) << c.value;
  }
}

}  // namespace
}  // namespace sfx
