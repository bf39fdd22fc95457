#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "package/assoc_array.h"
#include "platform/code_page.h"

namespace sfx::platform {
namespace {

// Under Wine the ANSI code page follows the environment's locale; these cases need one
// without U+4E2D and U+221E, which every single-byte page is.
bool AnsiIsSingleByte() {
  CPINFO info;
  return ::GetACP() != CP_UTF8 && ::GetCPInfo(CP_ACP, &info) && info.MaxCharSize == 1;
}

TEST(CodePageWin32Test, CharactersThePageLacksBecomeQuestionMarks) {
  if (!AnsiIsSingleByte()) GTEST_SKIP() << "ANSI code page " << ::GetACP();
  EXPECT_EQ(WideToAnsi(u"a\u4e2d"
                       u"b"),
            "a?b");
  // No best-fit look-alike: the infinity sign must not become '8'.
  EXPECT_EQ(WideToAnsi(u"\u221e"), "?");
  TAssocArray store;
  store.SetValue(u"k", u"\u4e2d");
  EXPECT_EQ(store.ToLines(), std::vector<std::string>{"k=?"});
  EXPECT_EQ(store.GetValue(u"k"), u"\u4e2d");
}

TEST(CodePageWin32Test, AsciiRoundTripsAndMatchesWithoutCase) {
  EXPECT_EQ(WideToAnsi(u"Key=1"), "Key=1");
  EXPECT_EQ(AnsiToWide("Key=1"), u"Key=1");
  EXPECT_EQ(WideToAnsi(u""), "");
  EXPECT_TRUE(AnsiEqualsIgnoreCase("Alt_Base_Url", "ALT_BASE_URL"));
  EXPECT_TRUE(AnsiEqualsIgnoreCase("", ""));
  EXPECT_FALSE(AnsiEqualsIgnoreCase("key", "kez"));
  EXPECT_FALSE(AnsiEqualsIgnoreCase("key", "key2"));
  EXPECT_FALSE(AnsiEqualsIgnoreCase("", "a"));
}

TEST(CodePageWin32Test, CaseKeyAgreesWithTheComparison) {
  const std::pair<std::string, std::string> pairs[] = {
      {"Alt_Base_Url", "ALT_BASE_URL"},
      {"key", "kez"},
      {"key", "key2"},
      {"", ""},
      {"", "a"},
      {"a\x01"
       "b",
       "ab"},
      {"co-op", "coop"},
      {WideToAnsi(u"\u00c9t\u00e9"), WideToAnsi(u"\u00e9T\u00c9")},
      {WideToAnsi(u"\u00c6"), "AE"},
      {"\xad"
       "x",
       "x"}};
  for (const auto& [a, b] : pairs) {
    EXPECT_EQ(AnsiCaseKey(a) == AnsiCaseKey(b), AnsiEqualsIgnoreCase(a, b)) << a << " / " << b;
  }
}

TEST(CodePageWin32Test, ActiveCodePageRoundTripsItsOwnCharacters) {
  // Whatever the page, a character it holds comes back unchanged and matches its other case.
  const WideString upper = AnsiToWide(WideToAnsi(u"\u00c9"));
  if (upper != u"\u00c9") GTEST_SKIP() << "ANSI code page " << ::GetACP() << " lacks U+00C9";
  EXPECT_TRUE(AnsiEqualsIgnoreCase(WideToAnsi(u"\u00c9t\u00e9"), WideToAnsi(u"\u00e9T\u00c9")));
}

}  // namespace
}  // namespace sfx::platform
