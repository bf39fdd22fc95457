#include "platform/md5.h"

#include <gtest/gtest.h>

#include <string>

namespace sfx::platform {
namespace {

TEST(Md5Test, KnownDigestsInUppercaseHex) {
  struct Case {
    std::string input;
    const char* digest;
  };
  const Case cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {std::string("\x00\xff", 2), "D07D34EFAC6328007AD67C7E0A985E00"},
      {std::string(1000000, 'a'), "7707D6AE4E027C70EEA2A935C2296F21"},
  };
  for (const auto& c : cases) EXPECT_EQ(Md5Hex(c.input), c.digest) << c.input.substr(0, 20);
}

}  // namespace
}  // namespace sfx::platform
