// The standard language pack (lang/*.xml joined by the build): every language has every text
// the program asks for, with the placeholders the code fills, and keyboard shortcuts that do
// not clash.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "localization/languages.h"
#include "localization/mnemonic.h"
#include "localization/text_ids.h"

namespace sfx {
namespace tests {
// A const at namespace scope has internal linkage unless declared extern.
extern const std::string_view kStandardPackForTests;
}  // namespace tests
namespace {

// The placeholders of a text in order ("ds" for "%d ... %s"); '?' for a "%" that starts none,
// which FormatText would show as it is.
std::string Placeholders(WideStringView text) {
  std::string kinds;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'%') continue;
    const char16_t next = i + 1 < text.size() ? text[i + 1] : u'\0';
    if (next == u'%') {
      ++i;
    } else if (next == u'd' || next == u's') {
      kinds += static_cast<char>(next);
      ++i;
    } else {
      kinds += '?';
    }
  }
  return kinds;
}

std::string Utf8Of(const WideString& text) { return WideToUtf8(text); }

class StandardPackTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(languages_.LoadPack(tests::kStandardPackForTests)); }
  const std::vector<std::unique_ptr<TLanguage>>& All() const { return *languages_.GetLanguages(); }
  WideString TextIn(const TLanguage& language, int number) const {
    return language.FStrings.GetValue(Utf8ToWide(std::to_string(number)));
  }
  TLanguages languages_;
};

TEST_F(StandardPackTest, HoldsTwentyLanguagesRussianAndEnglishFirst) {
  std::vector<std::string> codes;
  for (const auto& language : All()) codes.push_back(language->FCode);
  ASSERT_GE(codes.size(), 20u);
  EXPECT_EQ(codes[0], "ru");
  EXPECT_EQ(codes[1], "en");
  for (const char* wanted : {"uk", "de", "fr", "es", "pt", "it", "pl", "cs", "tr", "nl", "sv", "ja",
                             "zh", "ko", "ar", "he", "el", "hu"}) {
    EXPECT_EQ(std::count(codes.begin(), codes.end(), wanted), 1) << wanted;
  }
  for (const auto& language : All()) {
    // "langname (engname)", both given.
    EXPECT_EQ(language->FDisplayName.find(u" ("), language->FDisplayName.find(u'(') - 1)
        << language->FCode;
    EXPECT_NE(language->FDisplayName.substr(0, 2), u" (") << language->FCode;
    EXPECT_NE(language->FDisplayName.substr(language->FDisplayName.size() - 2), u"()")
        << language->FCode;
  }
}

TEST_F(StandardPackTest, EveryLanguageHasEveryTextWithTheEnglishPlaceholders) {
  const TLanguage& english = *All()[1];
  for (const auto& language : All()) {
    SCOPED_TRACE(language->FCode);
    for (const texts::TextId& id : texts::kAll) {
      const WideString text = TextIn(*language, id.Number);
      EXPECT_FALSE(text.empty()) << "no text " << id.Number;
      const std::string wanted = Placeholders(TextIn(english, id.Number));
      EXPECT_EQ(Placeholders(text), wanted) << "text " << id.Number << ": " << Utf8Of(text);
      EXPECT_EQ(text.find(u"\\"), WideString::npos) << "a stray backslash in " << id.Number;
    }
    // No number the program never asks for: a typo would leave its text unused.
    for (const AssocEntry& entry : language->FStrings.Keys()) {
      const bool known = std::any_of(
          std::begin(texts::kAll), std::end(texts::kAll),
          [&](const texts::TextId& id) { return entry.Key == std::to_string(id.Number); });
      EXPECT_TRUE(known) << "unknown text number " << entry.Key;
    }
  }
  // The English placeholders are the built-in ones, which the code fills.
  for (const texts::TextId& id : texts::kAll) {
    EXPECT_EQ(Placeholders(TextIn(english, id.Number)), Placeholders(id.Default)) << id.Number;
  }
}

TEST_F(StandardPackTest, RussianRepeatsTheDefaultsBesidesKeyboardShortcuts) {
  languages_.SetCurrentCode("ru");
  for (const texts::TextId& id : texts::kAll) {
    EXPECT_EQ(WithoutMnemonic(languages_.GetText(id.Number, u"")), id.Default) << id.Number;
  }
}

TEST_F(StandardPackTest, ButtonsAndTheCheckBoxHaveShortcutsThatDoNotClash) {
  // The controls with a shortcut that are shown together (the Cancel button reads "Close" on
  // the last page).
  const std::vector<std::vector<texts::TextId>> shown_together = {
      {texts::kBrowseButton, texts::kNextButton, texts::kCancelButton},
      {texts::kBackButton, texts::kNextButton, texts::kCancelButton},
      {texts::kRunProgramCheckBox, texts::kNextButton},
      {texts::kOpenFolderButton, texts::kComplaintButton, texts::kCloseButton},
  };
  for (const auto& language : All()) {
    SCOPED_TRACE(language->FCode);
    for (const auto& group : shown_together) {
      WideString letters;
      for (const texts::TextId& id : group) {
        const WideString text = TextIn(*language, id.Number);
        const char16_t letter = MnemonicOf(text);
        EXPECT_NE(letter, 0) << "no shortcut in " << Utf8Of(text);
        EXPECT_EQ(std::count(text.begin(), text.end(), u'&'), 1) << Utf8Of(text);
        EXPECT_EQ(letters.find(letter), WideString::npos) << "a clash at " << Utf8Of(text);
        letters += letter;
      }
    }
  }
}

TEST(MnemonicTest, MarksStripsAndAddsAsWindowsDoes) {
  EXPECT_EQ(MnemonicOf(u"B&rowse..."), u'R');
  EXPECT_EQ(MnemonicOf(u"О&тмена"), u'Т');
  EXPECT_EQ(MnemonicOf(u"Tom && Jerry"), 0);
  EXPECT_EQ(MnemonicOf(u"次へ(&N)"), u'N');
  EXPECT_EQ(WithoutMnemonic(u"B&rowse..."), u"Browse...");
  EXPECT_EQ(WithoutMnemonic(u"参照(&R)..."), u"参照...");
  EXPECT_EQ(WithoutMnemonic(u"Tom && Jerry &Co"), u"Tom & Jerry Co");

  struct Case {
    std::vector<std::u16string> texts;
    std::vector<std::u16string> wanted;
  } cases[] = {
      // The first free letter; letters of texts that have one already are taken.
      {{u"Next", u"&Back", u"Cancel"}, {u"&Next", u"&Back", u"&Cancel"}},
      {{u"Next", u"&New", u"Cancel"}, {u"N&ext", u"&New", u"&Cancel"}},
      {{u"Открыть папку", u"Отмена"}, {u"&Открыть папку", u"О&тмена"}},
      // Spaces, digits and punctuation: letters and digits only, case folded.
      {{u"... a", u"A b"}, {u"... &a", u"A &b"}},
      // No letter a keyboard types: a Latin one in brackets, before the dots.
      {{u"参照...", u"次へ"}, {u"参照(&A)...", u"次へ(&B)"}},
      {{u"", u"Tom && Jerry"}, {u"", u"&Tom && Jerry"}},
  };
  for (Case& c : cases) {
    std::vector<MnemonicText> buffers(c.texts.size());
    for (size_t i = 0; i < c.texts.size(); ++i) {
      std::copy(c.texts[i].begin(), c.texts[i].end(), buffers[i]);
      buffers[i][c.texts[i].size()] = 0;
    }
    const uint32_t changed = AddMissingMnemonics(buffers.data(), buffers.size());
    for (size_t i = 0; i < c.texts.size(); ++i) {
      EXPECT_EQ(WideString(buffers[i]), c.wanted[i]);
      EXPECT_EQ((changed >> i & 1) != 0, c.texts[i] != c.wanted[i]) << i;
    }
  }
  // A text that leaves no room for a mark is left alone.
  MnemonicText full;
  std::fill(std::begin(full), std::end(full), u'x');
  full[kMnemonicTextCapacity - 3] = 0;
  EXPECT_EQ(AddMissingMnemonics(&full, 1), 0u);
}

}  // namespace
}  // namespace sfx
