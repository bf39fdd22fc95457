#include "extract/path_set.h"

#include <gtest/gtest.h>

#include <string>

namespace sfx::extract {
namespace {

// Members are found by their whole text, exactly: a prefix, a case variant or a text that
// differs in its last unit is another text, and adding a member twice keeps one.
TEST(TextSetTest, FindsExactlyTheTextsAdded) {
  TextSet set;
  EXPECT_FALSE(set.Contains(u""));
  EXPECT_FALSE(set.Contains(u"C:\\dest"));
  set.Insert(u"C:\\dest");
  set.Insert(u"C:\\dest");
  set.Insert(u"");
  EXPECT_TRUE(set.Contains(u"C:\\dest"));
  EXPECT_TRUE(set.Contains(u""));
  for (const char16_t* other : {u"C:\\des", u"C:\\dest\\", u"c:\\dest", u"C:\\desu"}) {
    EXPECT_FALSE(set.Contains(other)) << WideToUtf8(other);
  }
  const WideString with_nul(u"a\0b", 3);
  set.Insert(with_nul);
  EXPECT_TRUE(set.Contains(with_nul));
  EXPECT_FALSE(set.Contains(u"a"));
}

// The table grows many times over; every member stays found and no other text is.
TEST(TextSetTest, KeepsEveryMemberAsItGrows) {
  TextSet set;
  for (int i = 0; i < 5000; i += 2) set.Insert(u"folder\\" + Utf8ToWide(std::to_string(i)));
  for (int i = 0; i < 5000; ++i) {
    EXPECT_EQ(set.Contains(u"folder\\" + Utf8ToWide(std::to_string(i))), i % 2 == 0) << i;
  }
}

}  // namespace
}  // namespace sfx::extract
