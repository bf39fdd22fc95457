/*
 * Holds the standard language pack against the table of built-in texts, looking up each number in
 * Russian and in English. The fallback passed is empty, so that a text missing from the pack
 * cannot pass for the built-in default.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "localization/languages.h"
#include "localization/text_ids.h"

namespace sfx {
namespace tests {
// A const at namespace scope has internal linkage unless declared extern.
extern const std::string_view kStandardPackForTests;
}  // namespace tests
namespace {

TEST(StandardPackTest, RussianRepeatsTheDefaultsAndEnglishTranslatesEveryText) {
  TLanguages languages;
  ASSERT_TRUE(languages.LoadPack(tests::kStandardPackForTests));
  ASSERT_EQ(languages.GetLanguages()->size(), 2u);
  for (const texts::TextId& text : texts::kAll) {
    languages.SetCurrentCode("ru");
    EXPECT_EQ(languages.GetText(text.Number, u""), text.Default) << text.Number;
    languages.SetCurrentCode("en");
    const WideString english = languages.GetText(text.Number, u"");
    EXPECT_FALSE(english.empty()) << text.Number;
    // The one built-in text that is already English stays as it is.
    if (text.Number != texts::kUnexpectedError.Number) {
      EXPECT_NE(english, text.Default) << text.Number;
    }
  }
}

}  // namespace
}  // namespace sfx
