#include "localization/languages.h"

#include <gtest/gtest.h>

#include <string>

namespace sfx {
namespace {

const WideString kWelcome = u"Вас приветствует мастер установки %s";

// In a raw string the \n of text 30 is a backslash and a letter, not a line feed, so the
// conversion to CR LF is left to the code under test.
constexpr char kPack[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<pack version="7">
  <lang langid="en" langname="English" engname="English">
    <str id="23">Welcome to %s</str>
    <str id="24">First</str>
    <str id="24">Second wins</str>
    <str id="010">leading zero</str>
    <str id=" 30 ">Two\nlines</str>
    <str id="31">   </str>
    <group><str id="32">not a direct child</str></group>
  </lang>
  <lang langid="de" langname="Deutsch" engname="German">
    <str id="23">Willkommen bei %s</str>
  </lang>
  <nested><deeper>
    <lang langid="ru" langname="Русский" engname="Russian"><str id="23">Привет %s</str></lang>
  </deeper></nested>
  <lang langid="de" langname="Deutsch 2" engname="German"><str id="23">Zweite</str></lang>
</pack>)";

class LanguagesTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests may take the pack as
  // loaded.
  void SetUp() override { ASSERT_TRUE(languages_.LoadPack(kPack)); }
  WideString Text(int number, const WideString& fallback = u"default") {
    return languages_.GetText(number, fallback);
  }
  TLanguages languages_;
};

TEST(LanguagesNoPackTest, DefaultsWithoutAPack) {
  TLanguages languages;
  languages.SetCurrentCode("en");
  EXPECT_EQ(languages.GetText(23, kWelcome), kWelcome);
  EXPECT_EQ(languages.GetLanguages(), nullptr);
  // Malformed and empty input both fail, and neither leaves an empty list behind: GetLanguages
  // stays null.
  EXPECT_FALSE(languages.LoadPack("not xml"));
  EXPECT_FALSE(languages.LoadPack(""));
  EXPECT_EQ(languages.GetLanguages(), nullptr);
}

TEST_F(LanguagesTest, LookupRules) {
  struct Case {
    const char* code;
    int number;
    WideString expected;
  };
  const Case cases[] = {
      {"en", 23, u"Welcome to %s"},
      {"en", 24, u"Second wins"},        // a repeated id replaces the earlier text
      {"en", 10, u"default"},            // "010" is never found by its number
      {"en", 30, u"Two\r\nlines"},       // trimmed id is found; \n becomes CR LF
      {"en", 31, u"default"},            // blank text counts as absent
      {"en", 32, u"default"},            // only direct children of "lang"
      {"fr", 23, u"Welcome to %s"},      // unknown language: English
      {"fr", 99, u"default"},            // ... and its missing strings: the default
      {"de", 24, u"default"},            // known language lacking the string: never English
      {"de", 23, u"Willkommen bei %s"},  // duplicate codes: the first language
      {"DE", 23, u"Willkommen bei %s"},  // codes match without regard to case
      {"ru", 23, u"Привет %s"},          // "lang" found at any depth
      {"RU", 23, u"Привет %s"},
  };
  for (const auto& c : cases) {
    // A new object for each case, so that no case depends on the code set by the one before.
    TLanguages languages;
    ASSERT_TRUE(languages.LoadPack(kPack));
    languages.SetCurrentCode(c.code);
    EXPECT_EQ(languages.GetText(c.number, u"default"), c.expected) << c.code << " " << c.number;
  }
}

TEST_F(LanguagesTest, EmptyCurrentCodeMeansRussian) {
  // The code itself reads back empty; it is the lookup and IsDefaultLanguage that treat it as
  // Russian.
  EXPECT_EQ(languages_.GetCurrentCode(), "");
  EXPECT_TRUE(languages_.IsDefaultLanguage());
  EXPECT_EQ(Text(23), u"Привет %s");
  languages_.SetCurrentCode("");  // ignored
  EXPECT_EQ(languages_.GetCurrentCode(), "");
  languages_.SetCurrentCode("RU");
  // This comparison is exact, unlike the one in GetText, which finds the Russian texts under "RU"
  // as well.
  EXPECT_FALSE(languages_.IsDefaultLanguage());
  languages_.SetCurrentCode("ru");
  EXPECT_TRUE(languages_.IsDefaultLanguage());
  languages_.SetCurrentCode("");
  EXPECT_EQ(languages_.GetCurrentCode(), "ru");
}

TEST_F(LanguagesTest, PackFieldsAndReloading) {
  EXPECT_EQ(languages_.PackVersion(), 7);
  // The reference belongs to the pack loaded in SetUp and is not used after the reloads below.
  const auto& all = *languages_.GetLanguages();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[2]->FCode, "ru");
  EXPECT_EQ(all[2]->FDisplayName, u"Русский (Russian)");

  languages_.SetCurrentCode("en");
  EXPECT_FALSE(languages_.LoadPack("<broken>"));  // a failed load keeps the pack
  EXPECT_EQ(Text(23), u"Welcome to %s");
  EXPECT_TRUE(languages_.LoadPack("<pack/>"));  // a pack without languages
  EXPECT_TRUE(languages_.GetLanguages()->empty());
  EXPECT_EQ(Text(23), u"default");
  EXPECT_EQ(languages_.PackVersion(), 0);
}

TEST_F(LanguagesTest, IncompleteElementsAreSkippedOrReadAsEmpty) {
  // A language without a code is dropped, and so is a text without an id. Missing names only read
  // as empty, which leaves a display name of a space and empty brackets.
  ASSERT_TRUE(
      languages_.LoadPack("<p><lang langname='No code' engname='x'><str id='1'>a</str></lang>"
                          "<lang langid='en'><str>no id</str><str id='2'>b</str></lang></p>"));
  const auto& all = *languages_.GetLanguages();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0]->FDisplayName, u" ()");
  languages_.SetCurrentCode("en");
  EXPECT_EQ(Text(2), u"b");
  EXPECT_EQ(all[0]->FStrings.Keys().size(), 1u);
}

TEST(LanguagesDirectionTest, RightToLeftFollowsTheLanguageWhoseTextsAreShown) {
  TLanguages languages;
  EXPECT_FALSE(languages.IsRightToLeft());  // no pack
  ASSERT_TRUE(languages.LoadPack(
      "<p><lang langid='en'/><lang langid='he' dir='rtl'/><lang langid='ar' dir='RTL'/>"
      "<lang langid='ru' dir='ltr'/></p>"));
  const struct {
    const char* code;
    bool right_to_left;
  } cases[] = {{"he", true},  {"HE", true},  {"ar", false} /* the value is matched exactly */,
               {"en", false}, {"ru", false}, {"xx", false} /* English texts */};
  for (const auto& c : cases) {
    languages.SetCurrentCode(c.code);
    EXPECT_EQ(languages.IsRightToLeft(), c.right_to_left) << c.code;
  }
  // A code the pack lacks shows English texts, and English's direction.
  ASSERT_TRUE(languages.LoadPack("<lang langid='en' dir='rtl'/>"));
  languages.SetCurrentCode("xx");
  EXPECT_TRUE(languages.IsRightToLeft());
}

// Codes are found through an index: every language of a large pack by its own code in any
// case, the first of duplicates, and after a reload the new pack's positions only.
TEST_F(LanguagesTest, ManyLanguagesAreFoundByCodeAndAReloadForgetsThem) {
  constexpr int kCount = 3000;
  std::string pack = "<p>";
  for (int i = 0; i < kCount; ++i) {
    const std::string n = std::to_string(i);
    pack += "<lang langid='c" + n + "'><str id='1'>" + n + "</str></lang>";
  }
  pack += "<lang langid='C7'><str id='1'>second c7</str></lang></p>";
  ASSERT_TRUE(languages_.LoadPack(pack));
  for (int i = 0; i < kCount; i += 7) {
    languages_.SetCurrentCode((i % 2 == 0 ? "C" : "c") + std::to_string(i));
    ASSERT_EQ(Text(1), Utf8ToWide(std::to_string(i))) << i;
  }
  languages_.SetCurrentCode("c7");
  EXPECT_EQ(Text(1), u"7");

  ASSERT_TRUE(
      languages_.LoadPack("<p><lang langid='x'/><lang langid='c1'><str id='1'>new"
                          "</str></lang></p>"));
  EXPECT_EQ(Text(1), u"default");  // c7 is gone, and there is no "en"
  languages_.SetCurrentCode("c1");
  EXPECT_EQ(Text(1), u"new");
}

TEST_F(LanguagesTest, ChooserListsEveryLanguageAndPreselectsTheLastExactMatch) {
  struct Case {
    const char* code;
    int selected;
  };
  // "de" selects 3 and not 1 because the last exact match wins. "RU" matches no entry exactly and
  // gets 0, just as the unknown "xx" does.
  const Case cases[] = {{"de", 3}, {"ru", 2}, {"RU", 0}, {"xx", 0}};
  for (const auto& c : cases) {
    languages_.SetCurrentCode(c.code);
    const LanguageList list = FillLanguageList(languages_);
    ASSERT_EQ(list.Items.size(), 4u);
    EXPECT_EQ(list.Items[3].Text, u"Deutsch 2 (German)");
    EXPECT_EQ(list.Selected, c.selected) << c.code;
  }
  // Choosing the second "de" makes the first one's texts current.
  languages_.SetCurrentCode(FillLanguageList(languages_).Items[3].Language->FCode);
  // Only the code is handed over, and a lookup by code stops at the first "de", so "Zweite" is not
  // reached.
  EXPECT_EQ(Text(23), u"Willkommen bei %s");

  EXPECT_EQ(FillLanguageList(TLanguages()).Selected, -1);
}

TEST(ExpandLineBreaksTest, Cases) {
  struct Case {
    WideString in, out;
  };
  // Doubled backslashes are single ones in the strings. Of two backslashes and an n, the first
  // stays and the second forms the line break; a backslash at the end is kept.
  const Case cases[] = {{u"", u""},           {u"plain", u"plain"},  {u"a\\nb", u"a\r\nb"},
                        {u"\\n", u"\r\n"},    {u"\\\\n", u"\\\r\n"}, {u"a\\", u"a\\"},
                        {u"x \\n", u"x \r\n"}};
  for (const auto& c : cases) EXPECT_EQ(ExpandLineBreaks(c.in), c.out);
}

TEST(LanguageCodeTest, FromLocaleNames) {
  // The part before "_", "-" or "." is put in lower case. C and POSIX name no language and give an
  // empty code.
  const std::pair<const char*, const char*> cases[] = {
      {"ru_RU.UTF-8", "ru"}, {"en_US", "en"}, {"de", "de"},         {"C", ""},       {"POSIX", ""},
      {"C.UTF-8", ""},       {"", ""},        {"uk_UA@euro", "uk"}, {"en-GB", "en"}, {"RU", "ru"}};
  for (const auto& [locale, code] : cases) EXPECT_EQ(LanguageCodeFromLocaleName(locale), code);
}

}  // namespace
}  // namespace sfx
