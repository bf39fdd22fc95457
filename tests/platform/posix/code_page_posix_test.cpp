#include <gtest/gtest.h>

#include <string>

#include "package/assoc_array.h"
#include "platform/code_page.h"

namespace sfx::platform {
namespace {

// On POSIX the 8-bit code page is UTF-8.
TEST(CodePagePosixTest, EightBitTextIsUtf8) {
  const WideString text = u"\u043a\u043b\u044e\u0447 \u4e2d \U0001F600";
  const std::string utf8 = "\xd0\xba\xd0\xbb\xd1\x8e\xd1\x87 \xe4\xb8\xad \xf0\x9f\x98\x80";
  EXPECT_EQ(WideToAnsi(text), utf8);
  EXPECT_EQ(AnsiToWide(utf8), text);
}

TEST(CodePagePosixTest, LoneSurrogatesBecomeQuestionMarks) {
  EXPECT_EQ(WideToAnsi(u"a\xD800"
                       "b"),
            "a?b");
  EXPECT_EQ(WideToAnsi(u"\xDC00\xD800"), "??");
  EXPECT_EQ(WideToAnsi(u"x\xD83D"), "x?");
}

TEST(CodePagePosixTest, CaseIsIgnoredBeyondAscii) {
  struct Case {
    std::string a;
    std::string b;
    bool equal;
  };
  const Case cases[] = {
      {"", "", true},
      {"Key", "kEY", true},
      {"key", "kez", false},
      {"key", "key ", false},
      {"\xd0\x9a\xd0\xbb\xd1\x8e\xd1\x87", "\xd0\xba\xd0\x9b\xd0\xae\xd0\xa7", true},  // Ключ, кЛЮЧ
      {"\xc3\x89t\xc3\xa9", "\xc3\xa9T\xc3\x89", true},  // Été, éTÉ
      {"\xcf\x83", "\xcf\x82", true},                    // σ and final ς fold together
      {"\xe2\x84\xaa", "k", true},                       // Kelvin sign
      {"\xc3\xa9", "e", false},
      {"\xff", "\xfe", false},  // malformed bytes stay distinct
      {"\xff", "\xff", true},
      {"a\xff", "A\xff", true},
      {"\xd0\x9a", "\xd0", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AnsiEqualsIgnoreCase(c.a, c.b), c.equal) << '"' << c.a << "\" \"" << c.b << '"';
    EXPECT_EQ(AnsiEqualsIgnoreCase(c.b, c.a), c.equal) << '"' << c.b << "\" \"" << c.a << '"';
    // The index key agrees with the comparison, also between ASCII and non-ASCII texts.
    EXPECT_EQ(AnsiCaseKey(c.a) == AnsiCaseKey(c.b), c.equal) << '"' << c.a << "\" \"" << c.b << '"';
  }
}

TEST(CodePagePosixTest, StoreReadsUtf8LinesAndMatchesCyrillicKeys) {
  TAssocArray store;
  store.LoadFromText("\xd0\x9a\xd0\xbb\xd1\x8e\xd1\x87=\xe4\xb8\xad");
  EXPECT_EQ(store.GetValue(u"\u041a\u041b\u042e\u0427"), u"\u4e2d");
  EXPECT_EQ(store.ToLines(),
            std::vector<std::string>{"\xd0\x9a\xd0\xbb\xd1\x8e\xd1\x87=\xe4\xb8\xad"});
}

}  // namespace
}  // namespace sfx::platform
