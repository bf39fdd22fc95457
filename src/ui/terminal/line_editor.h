// One line being edited: its code points, the cursor, what each editing key does, Tab's
// completion, and where the text and the cursor fall in a terminal's columns. Portable: the
// terminal (terminal.h) reads the keys and draws what this computes.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sfx::terminal {

enum class EditKey {
  kLeft,
  kRight,
  kHome,
  kEnd,
  kBackspace,
  kDelete,
  kKillToStart,       // Ctrl+U
  kKillToEnd,         // Ctrl+K
  kDeleteWordBefore,  // Ctrl+W: blanks, then the word before the cursor
};

// Code points of UTF-8 text; a byte that starts no valid sequence stands for itself.
std::u32string DecodeUtf8(std::string_view text);
std::string EncodeUtf8(std::u32string_view text);

class LineEditor {
 public:
  // The text typed before the cursor; gives the candidates that may take its place.
  using Completer = std::function<std::vector<std::string>(const std::string& typed)>;

  // `initial` already typed, the cursor after it.
  explicit LineEditor(std::string_view initial);

  void Insert(char32_t c);
  void Apply(EditKey key);
  // Tab: the text before the cursor becomes the one candidate, or the longest start that all
  // candidates share when that is longer than what is typed. Returns the candidates to show
  // when that changed nothing and there are several; else none.
  std::vector<std::string> Complete(const Completer& completer);

  const std::u32string& Text() const { return text_; }
  size_t Cursor() const { return cursor_; }
  std::string Utf8() const { return EncodeUtf8(text_); }

 private:
  std::u32string text_;
  size_t cursor_ = 0;
};

// Where a prompt of `prompt_width` columns followed by `text` falls on a terminal `columns`
// wide, lines wrapping at its edge (a wide character that would cross it moves to the next
// row): the rows it takes, and the row and column of the position before `text[cursor]`.
struct LineLayout {
  size_t rows = 1;
  size_t cursor_row = 0;
  size_t cursor_column = 0;
  size_t end_row = 0;
  size_t end_column = 0;
};
LineLayout LayOutLine(size_t prompt_width, std::u32string_view text, size_t cursor, size_t columns);

// Candidates laid out in columns of the terminal's width, one string per row.
std::vector<std::string> CandidateRows(const std::vector<std::string>& candidates, size_t columns);

}  // namespace sfx::terminal
