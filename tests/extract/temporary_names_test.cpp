#include "extract/temporary_names.h"

#include <gtest/gtest.h>

#include <string>

namespace sfx::extract {
namespace {

TEST(TemporaryNamesTest, NameCarriesTheFileNameTheProcessAndARandomNumber) {
  EXPECT_EQ(TemporaryFileName(u"readme.txt", 0x1A2B, 0xC0FFEE01u),
            u"readme.txt.sfx00001a2bc0ffee01.tmp");
  const auto parts = ParseTemporaryName(u"readme.txt.sfx00001a2bc0ffee01.tmp");
  ASSERT_TRUE(parts.has_value());
  EXPECT_EQ(parts->stem, u"readme.txt");
  EXPECT_EQ(parts->process_id, 0x1A2Bu);
}

// Only a name of exactly the form TemporaryFileName gives is taken apart: a later extraction
// removes such files, so that one letter, digit or dot off must leave a user's file alone.
TEST(TemporaryNamesTest, OnlyTheExactFormIsTakenApart) {
  const char16_t* not_temporary[] = {
      u"readme.txt.sfx00001a2bc0ffee0.tmp",    // 15 digits
      u"readme.txt.sfx00001a2bc0ffee012.tmp",  // 17 digits
      u"readme.txt.sfx00001A2Bc0ffee01.tmp",   // capital digits
      u"readme.txt.SFX00001a2bc0ffee01.tmp",
      u"readme.txt.sfx00001a2bc0ffee01.TMP",
      u"readme.txt.sfx00001a2bc0ffeg01.tmp",  // not a hexadecimal digit
      u"readme.txt.sfx00001a2b-c0ffee0.tmp",
      u"readme.txt-sfx00001a2bc0ffee01.tmp",
      u"readme.txt.sfx00001a2bc0ffee01.tmp.bak",
      u"readme.txt.sfx00001a2bc0ffee01_tmp",
      u"readme.txt.sfx123456.tmp",  // the form of earlier versions
      u".sfx00001a2bc0ffee01.tmp",  // no name before it
      u"sfx00001a2bc0ffee01.tmp",
  };
  for (const char16_t* name : not_temporary) {
    EXPECT_FALSE(ParseTemporaryName(name).has_value()) << WideToUtf8(name);
  }
  const auto dotted = ParseTemporaryName(u"..sfx0000000000000000.tmp");
  ASSERT_TRUE(dotted.has_value());
  EXPECT_EQ(dotted->stem, u".");
}

// Long names are cut to the stem's limit in UTF-8 bytes, at a character boundary: a pair of
// UTF-16 units stays whole, so that the name converts back and forth unchanged.
TEST(TemporaryNamesTest, StemOfALongNameEndsAtACharacterWithinTheLimit) {
  EXPECT_EQ(TemporaryNameStem(std::u16string(255, u'n')), std::u16string(200, u'n'));
  EXPECT_EQ(TemporaryNameStem(std::u16string(127, u'\u044f')), std::u16string(100, u'\u044f'));
  std::u16string boxes;
  for (int i = 0; i < 63; ++i) boxes += u"\U0001F4E6";  // 4 bytes of UTF-8 each
  EXPECT_EQ(TemporaryNameStem(boxes), boxes.substr(0, 100));
  const std::u16string odd = u"x" + boxes;  // 253 bytes: 49 boxes fit after the x
  EXPECT_EQ(TemporaryNameStem(odd), odd.substr(0, 99));
  EXPECT_LE(WideToUtf8(TemporaryFileName(odd, ~0u, ~0u)).size(), 255u);
  EXPECT_EQ(TemporaryNameStem(u"short.txt"), u"short.txt");
}

}  // namespace
}  // namespace sfx::extract
