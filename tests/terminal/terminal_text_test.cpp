// Text laid out for a terminal: widths, cutting, shortening, wrapping and the progress lines.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "ui/terminal/display_text.h"
#include "ui/terminal/progress_text.h"

namespace sfx::terminal {
namespace {

// Measures a finished line in terminal columns. The sequences are removed while the text is still
// UTF-8, then the rest is widened because TextWidth works on UTF-16: "\x1b[32mok\x1b[0m" counts 2,
// so coloured and plain lines can be held to the same limit.
size_t Columns(const std::string& utf8) {
  // Colour sequences take no room.
  return TextWidth(Utf8ToWide(std::regex_replace(utf8, std::regex("\x1b\\[[0-9;]*m"), "")));
}

TEST(DisplayTextTest, WidthsOfCharacters) {
  const struct {
    const char16_t* text;
    size_t width;
  } cases[] = {
      {u"abc", 3},         {u"Привет", 6},
      {u"日本語", 6},      {u"e\u0301", 1},  // a combining accent takes no column
      {u"\U0001F600!", 3},                   // an emoji (a surrogate pair) takes two
      {u"ｆｕｌｌ", 8},                      // full-width Latin
      {u"a\u200Bb", 2},                      // zero-width space
  };
  for (const auto& test : cases)
    EXPECT_EQ(TextWidth(test.text), test.width) << WideToUtf8(test.text);
}

TEST(DisplayTextTest, CutAndShortenNeverExceedTheWidth) {
  // Two of these characters fill 4 of the 5 columns; the result stays a column short, as half a
  // character cannot be shown.
  EXPECT_EQ(CutToWidth(u"日本語", 5), u"日本");  // the third would cross the edge
  EXPECT_EQ(CutToWidth(u"abc", 10), u"abc");
  EXPECT_EQ(ShortenMiddle(u"short.txt", 20), u"short.txt");
  const WideString line = u"Extracting (3/10): very/long/folder/names/end/file-name.txt";
  // The line is plain ASCII, so its size is also its width and every width tried here forces a
  // cut. At 0 nothing but an empty result passes.
  for (size_t width = 0; width < line.size(); ++width) {
    const WideString shortened = ShortenMiddle(line, width);
    EXPECT_LE(TextWidth(shortened), width) << width;
    // The three dots and the four characters checked at either end need 11 columns; below 20 just
    // the limit is tested.
    if (width >= 20) {
      EXPECT_NE(shortened.find(u"..."), WideString::npos);
      EXPECT_EQ(shortened.substr(shortened.size() - 4), u".txt");  // the end is kept
      EXPECT_EQ(shortened.substr(0, 4), u"Extr");
    }
  }
  const WideString wide = u"ファイル/とても長いフォルダの名前/データ.bin";
  for (size_t width = 0; width < 30; ++width)
    EXPECT_LE(TextWidth(ShortenMiddle(wide, width)), width);
}

TEST(DisplayTextTest, WrapKeepsParagraphsAndWidth) {
  const struct {
    const char16_t* text;
    size_t width;
    std::vector<WideString> lines;
  } cases[] = {
      {u"one two three", 7, {u"one two", u"three"}},
      {u"first\r\n\r\nsecond", 20, {u"first", u"", u"second"}},  // an empty line stays
      {u"a\nb\rc\r\n", 5, {u"a", u"b", u"c"}},        // any line break; the last adds nothing
      {u"abcdefghij", 4, {u"abcd", u"efgh", u"ij"}},  // a long word is broken
      {u"  indented text", 20, {u"  indented text"}},
      {u"日本語 日本語", 7, {u"日本語", u"日本語"}},
      {u"word\tword", 20, {u"word word"}},
      {u"", 10, {u""}},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(WrapText(test.text, test.width), test.lines) << WideToUtf8(test.text);
  }
  // At an odd width two double-width characters leave one column free; a wrap that counted
  // characters instead of columns would give lines up to 10 wide.
  for (const WideString& line : WrapText(u"日本語の長い文章を折り返す。ｔｅｓｔ text here", 5)) {
    EXPECT_LE(TextWidth(line), 5u) << WideToUtf8(line);
  }
}

TEST(ProgressTextTest, StatusLinesStayNarrowerThanTheTerminal) {
  const WideString names[] = {u"Extracting (12/3000): data/records/2024/part-00017.csv",
                              u"Сейчас распаковывается (1/2): папка/файл.txt",
                              u"Extracting (1/1): 日本語のとても長いファイル名.txt"};
  for (const bool colour : {false, true}) {
    for (const size_t columns : {10u, 20u, 40u, 41u, 80u, 200u}) {
      for (const WideString& name : names) {
        const StatusLines lines =
            ExtractionStatus(name, 45, 100, 12.5 * 1024 * 1024, columns, colour);
        // Strictly less, not equal: text that reaches the last column can move a terminal's cursor
        // to the next row, and a line redrawn in place would then leave remnants.
        EXPECT_LT(Columns(lines.entry), columns) << columns << " " << lines.entry;
        EXPECT_LT(Columns(lines.archive), columns) << columns << " " << lines.archive;
        if (columns >= 40) {
          EXPECT_NE(lines.entry.find(" 45% "), std::string::npos) << lines.entry;
          EXPECT_NE(lines.archive.find("100%"), std::string::npos) << lines.archive;
        }
      }
      EXPECT_LT(Columns(CheckStatus(57, columns, colour)), columns);
    }
  }
  // The bar has 30 cells, so 50% fills 15. Bar, brackets, padded percentage and blanks take 38
  // columns and the name 54; together 92, which fits in 100 without shortening.
  const StatusLines wide = ExtractionStatus(names[0], 0, 50, 2048.0, 100, false);
  EXPECT_EQ(wide.archive, "[###############---------------]  50% 2.0 KiB/s");
  EXPECT_EQ(wide.entry, "[------------------------------]   0% " + WideToUtf8(names[0]));
}

TEST(ProgressTextTest, Rates) {
  EXPECT_EQ(FormatRate(0), "0 B/s");
  EXPECT_EQ(FormatRate(1023), "1023 B/s");
  EXPECT_EQ(FormatRate(1536), "1.5 KiB/s");
  EXPECT_EQ(FormatRate(12.3 * 1024 * 1024), "12.3 MiB/s");
  // GiB is the largest unit: 3 x 1024 GiB is not turned into a larger one.
  EXPECT_EQ(FormatRate(3.0 * 1024 * 1024 * 1024 * 1024), "3072.0 GiB/s");
}

}  // namespace
}  // namespace sfx::terminal
