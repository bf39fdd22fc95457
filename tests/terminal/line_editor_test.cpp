// The terminal's line editor: what the keys do to the text and the cursor, Tab's completion,
// and where wrapped lines put the cursor.
#include "ui/terminal/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sfx::terminal {
namespace {

struct Step {
  enum Kind { kKey, kType } kind;
  EditKey key;
  std::u32string typed;
};
Step Key(EditKey key) { return {Step::kKey, key, {}}; }
Step Type(std::u32string text) { return {Step::kType, EditKey::kLeft, std::move(text)}; }

TEST(LineEditorTest, KeysEditAroundTheCursor) {
  struct Case {
    const char* name;
    std::string initial;
    std::vector<Step> steps;
    std::string text;
    size_t cursor;
  };
  const Case cases[] = {
      {"typed at the end", "/home/ivan", {Type(U"/Apps")}, "/home/ivan/Apps", 15},
      {"home, then typed", "tool", {Key(EditKey::kHome), Type(U"my-")}, "my-tool", 3},
      {"left twice, backspace",
       "abcd",
       {Key(EditKey::kLeft), Key(EditKey::kLeft), Key(EditKey::kBackspace)},
       "acd",
       1},
      {"delete under the cursor", "abcd", {Key(EditKey::kHome), Key(EditKey::kDelete)}, "bcd", 0},
      {"left and right stop at the ends",
       "ab",
       {Key(EditKey::kRight), Key(EditKey::kHome), Key(EditKey::kLeft)},
       "ab",
       0},
      {"kill to the start", "/old/path", {Key(EditKey::kLeft), Key(EditKey::kKillToStart)}, "h", 0},
      {"kill to the end",
       "/old/path",
       {Key(EditKey::kHome), Key(EditKey::kRight), Key(EditKey::kKillToEnd)},
       "/",
       1},
      {"a word, then its separator", "/a/bc d", {Key(EditKey::kDeleteWordBefore)}, "/a/bc ", 6},
      {"word before the blanks", "/a/bc  ", {Key(EditKey::kDeleteWordBefore)}, "/a/", 3},
      {"Cyrillic and wide characters as one each",
       "Папка文件",
       {Key(EditKey::kLeft), Key(EditKey::kBackspace)},
       "Папка件",
       5},
      {"a combining mark goes with its letter",
       "e\xCC\x81x",  // é as e + U+0301, then x
       {Key(EditKey::kLeft), Key(EditKey::kLeft), Key(EditKey::kDelete)},
       "x",
       0},
  };
  for (const Case& c : cases) {
    LineEditor editor(c.initial);
    for (const Step& step : c.steps) {
      if (step.kind == Step::kKey) {
        editor.Apply(step.key);
      } else {
        for (const char32_t ch : step.typed) editor.Insert(ch);
      }
    }
    EXPECT_EQ(editor.Utf8(), c.text) << c.name;
    EXPECT_EQ(editor.Cursor(), c.cursor) << c.name;
  }
}

TEST(LineEditorTest, TabCompletesTheOneCandidateOrTheirSharedStart) {
  const auto folders = [](const std::string& typed) {
    std::vector<std::string> all = {"/srv/Папка/", "/srv/Папки/", "/srv/data/"};
    std::vector<std::string> matches;
    for (const std::string& folder : all) {
      if (folder.compare(0, typed.size(), typed) == 0) matches.push_back(folder);
    }
    return matches;
  };
  LineEditor one("/srv/d");
  EXPECT_TRUE(one.Complete(folders).empty());
  EXPECT_EQ(one.Utf8(), "/srv/data/");
  // The shared start ends before the last letter, whose UTF-8 bytes share their lead.
  LineEditor two("/srv/П");
  EXPECT_TRUE(two.Complete(folders).empty());
  EXPECT_EQ(two.Utf8(), "/srv/Папк");
  EXPECT_EQ(two.Complete(folders), (std::vector<std::string>{"/srv/Папка/", "/srv/Папки/"}));
  EXPECT_EQ(two.Utf8(), "/srv/Папк");
  // Only what is before the cursor is completed; the rest stays after it.
  LineEditor middle("/srv/d/tail");
  for (int i = 0; i < 5; ++i) middle.Apply(EditKey::kLeft);
  EXPECT_TRUE(middle.Complete(folders).empty());
  EXPECT_EQ(middle.Utf8(), "/srv/data//tail");
  EXPECT_EQ(middle.Cursor(), 10u);
  LineEditor none("/nowhere");
  EXPECT_TRUE(none.Complete(folders).empty());
  EXPECT_EQ(none.Utf8(), "/nowhere");
}

TEST(LineEditorTest, LayoutWrapsAtTheEdgeAndMovesWideCharactersThatWouldCrossIt) {
  struct Case {
    const char* name;
    size_t prompt;
    std::u32string text;
    size_t cursor;
    size_t columns;
    LineLayout want;
  };
  const Case cases[] = {
      {"fits", 2, U"abc", 3, 10, {1, 0, 5, 0, 5}},
      {"cursor inside", 2, U"abc", 1, 10, {1, 0, 3, 0, 5}},
      {"ends at the edge: the cursor is on the next row", 2, U"abcdefgh", 8, 10, {2, 1, 0, 1, 0}},
      {"wraps", 2, U"abcdefghijk", 11, 10, {2, 1, 3, 1, 3}},
      {"a wide character that would cross the edge starts the next row",
       2,
       U"abcdefg文",
       7,
       10,
       {2, 1, 0, 1, 2}},
      {"narrower than the prompt", 4, U"ab", 2, 3, {3, 2, 0, 2, 0}},
  };
  for (const Case& c : cases) {
    const LineLayout got = LayOutLine(c.prompt, c.text, c.cursor, c.columns);
    EXPECT_EQ(got.rows, c.want.rows) << c.name;
    EXPECT_EQ(got.cursor_row, c.want.cursor_row) << c.name;
    EXPECT_EQ(got.cursor_column, c.want.cursor_column) << c.name;
    EXPECT_EQ(got.end_row, c.want.end_row) << c.name;
    EXPECT_EQ(got.end_column, c.want.end_column) << c.name;
  }
}

}  // namespace
}  // namespace sfx::terminal
