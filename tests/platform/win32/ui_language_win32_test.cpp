#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "localization/languages.h"

namespace sfx {
namespace {

// Run by a ctest entry that starts Wine with a Russian locale and sets SFX_EXPECT_UI_LANGUAGE;
// in the ordinary run the system's language is whatever the machine has.
TEST(SystemLanguageCodeWin32Test, IsTheTwoLetterCodeOfTheUserInterfaceLanguage) {
  const char* expected = std::getenv("SFX_EXPECT_UI_LANGUAGE");
  const std::string code = SystemLanguageCode();
  if (expected == nullptr) {
    EXPECT_TRUE(code.empty() || (code.size() >= 2 && code.size() <= 3)) << code;
    GTEST_SKIP() << "the expected language is given by the locale test run only";
  }
  EXPECT_EQ(code, expected);
}

}  // namespace
}  // namespace sfx
