#include "ui/terminal/line_editor.h"

#include <algorithm>

#include "ui/terminal/display_text.h"

namespace sfx::terminal {
namespace {

bool IsBlank(char32_t c) { return c == U' ' || c == U'\t'; }

size_t Width(std::u32string_view text) {
  size_t width = 0;
  for (const char32_t c : text) width += static_cast<size_t>(CharWidth(c));
  return width;
}

}  // namespace

std::u32string DecodeUtf8(std::string_view text) {
  std::u32string out;
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t extra = lead >= 0xF0 && lead < 0xF8   ? 3
                         : lead >= 0xE0 && lead < 0xF0 ? 2
                         : lead >= 0xC0 && lead < 0xE0 ? 1
                                                       : 0;
    char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    bool valid = lead < 0x80 || extra > 0;
    for (size_t k = 1; valid && k <= extra; ++k) {
      valid = i + k < text.size() && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
      if (valid) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    if (valid) {
      out.push_back(c);
      i += 1 + extra;
    } else {
      out.push_back(lead);
      ++i;
    }
  }
  return out;
}

std::string EncodeUtf8(std::u32string_view text) {
  std::string out;
  for (const char32_t c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

LineEditor::LineEditor(std::string_view initial)
    : text_(DecodeUtf8(initial)), cursor_(text_.size()) {}

void LineEditor::Insert(char32_t c) {
  text_.insert(cursor_, 1, c);
  ++cursor_;
}

void LineEditor::Apply(EditKey key) {
  // A combining mark goes with the character before it: the cursor steps over both.
  const auto step_back = [this](size_t at) {
    while (at > 0) {
      --at;
      if (CharWidth(text_[at]) != 0) break;
    }
    return at;
  };
  const auto step_forward = [this](size_t at) {
    if (at < text_.size()) ++at;
    while (at < text_.size() && CharWidth(text_[at]) == 0) ++at;
    return at;
  };
  switch (key) {
    case EditKey::kLeft: cursor_ = step_back(cursor_); break;
    case EditKey::kRight: cursor_ = step_forward(cursor_); break;
    case EditKey::kHome: cursor_ = 0; break;
    case EditKey::kEnd: cursor_ = text_.size(); break;
    case EditKey::kBackspace: {
      const size_t from = step_back(cursor_);
      text_.erase(from, cursor_ - from);
      cursor_ = from;
      break;
    }
    case EditKey::kDelete: text_.erase(cursor_, step_forward(cursor_) - cursor_); break;
    case EditKey::kKillToStart:
      text_.erase(0, cursor_);
      cursor_ = 0;
      break;
    case EditKey::kKillToEnd: text_.erase(cursor_); break;
    case EditKey::kDeleteWordBefore: {
      size_t from = cursor_;
      while (from > 0 && IsBlank(text_[from - 1])) --from;
      while (from > 0 && !IsBlank(text_[from - 1]) && text_[from - 1] != U'/') --from;
      if (from == cursor_ && from > 0) --from;  // a lone separator goes on its own
      text_.erase(from, cursor_ - from);
      cursor_ = from;
      break;
    }
  }
}

std::vector<std::string> LineEditor::Complete(const Completer& completer) {
  const std::string typed = EncodeUtf8(std::u32string_view(text_).substr(0, cursor_));
  std::vector<std::string> candidates = completer(typed);
  if (candidates.empty()) return {};
  std::string common = candidates.front();
  for (const std::string& candidate : candidates) {
    size_t same = 0;
    while (same < common.size() && same < candidate.size() && common[same] == candidate[same]) {
      ++same;
    }
    common.resize(same);
  }
  // Whole UTF-8 characters only: a shared lead byte alone is not a shared start.
  size_t lead = common.size();
  while (lead > 0 && (static_cast<unsigned char>(common[lead - 1]) & 0xC0) == 0x80) --lead;
  if (lead > 0) {
    const auto byte = static_cast<unsigned char>(common[lead - 1]);
    const size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    if (common.size() - (lead - 1) < length) common.resize(lead - 1);
  }
  const std::u32string replacement = DecodeUtf8(common);
  if (candidates.size() > 1 && replacement.size() <= cursor_) return candidates;
  text_.replace(0, cursor_, replacement);
  cursor_ = replacement.size();
  return {};
}

LineLayout LayOutLine(size_t prompt_width, std::u32string_view text, size_t cursor,
                      size_t columns) {
  columns = std::max<size_t>(columns, 1);
  LineLayout layout;
  size_t row = prompt_width / columns;
  size_t column = prompt_width % columns;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == cursor) {
      layout.cursor_row = row;
      layout.cursor_column = column;
    }
    if (i == text.size()) break;
    const auto width = static_cast<size_t>(CharWidth(text[i]));
    if (column + width > columns) {
      ++row;
      column = 0;
      if (i == cursor) {
        layout.cursor_row = row;
        layout.cursor_column = 0;
      }
    }
    column += width;
    if (column == columns) {
      ++row;
      column = 0;
    }
  }
  layout.end_row = row;
  layout.end_column = column;
  layout.rows = row + 1;
  return layout;
}

std::vector<std::string> CandidateRows(const std::vector<std::string>& candidates, size_t columns) {
  size_t widest = 1;
  for (const std::string& candidate : candidates) {
    widest = std::max(widest, Width(DecodeUtf8(candidate)));
  }
  const size_t per_row = std::max<size_t>(1, (columns > 0 ? columns - 1 : 0) / (widest + 2));
  std::vector<std::string> rows;
  for (size_t i = 0; i < candidates.size(); i += per_row) {
    std::string row;
    for (size_t k = i; k < std::min(candidates.size(), i + per_row); ++k) {
      row += candidates[k];
      if (k + 1 < std::min(candidates.size(), i + per_row)) {
        row += std::string(widest + 2 - Width(DecodeUtf8(candidates[k])), ' ');
      }
    }
    rows.push_back(row);
  }
  return rows;
}

}  // namespace sfx::terminal
