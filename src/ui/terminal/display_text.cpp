/*
 * Measures UTF-16 text in terminal columns, where a character takes 0, 1 or 2, and fits it to a
 * given width. CharWidth looks a code point up in two range tables; TextWidth, CutToWidth and
 * ShortenMiddle walk the text with CodePointAt, so a surrogate pair counts as one character.
 * WrapText splits text into lines with the help of TextWidth and CutToWidth. Widths are in columns
 * but positions are in code units, and the two must not be mixed.
 */
#include "ui/terminal/display_text.h"

#include <algorithm>
#include <iterator>

namespace sfx::terminal {
namespace {

// Both ends belong to the range. A table must be sorted by `first` and free of overlaps, or the
// binary search in InRanges misses entries.
struct Range {
  char32_t first;
  char32_t last;
};

// Combining marks and zero-width characters of the common scripts.
constexpr Range kZeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2},
    {0x05C4, 0x05C5}, {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670},
    {0x06D6, 0x06DC}, {0x06DF, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0900, 0x0902},
    {0x093A, 0x093A}, {0x093C, 0x093C}, {0x0941, 0x0948}, {0x094D, 0x094D}, {0x0951, 0x0957},
    {0x0962, 0x0963}, {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1160, 0x11FF},
    {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F}, {0x2028, 0x202E}, {0x2060, 0x2064},
    {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0000, 0xE0FFF},
};

// East Asian wide and full-width characters, and the emoji shown two columns wide.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
    {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x303E},
    {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
    {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4},
    {0x17000, 0x18AFF}, {0x1B000, 0x1B2FF}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F251}, {0x1F300, 0x1F320},
    {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA},
    {0x1F3CF, 0x1F3D3}, {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E},
    {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC}, {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E},
    {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596}, {0x1F5A4, 0x1F5A4},
    {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2},
    {0x1F6D5, 0x1F6D7}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB},
    {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FAFF},
    {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// upper_bound finds the first range that begins after `c`, so only the one before it can hold `c`.
// For 0x0301 it stops at 0x0483, and the range before, 0x0300 to 0x036F, contains it. For 0x0041
// it stops at the very first range, so the answer is false.
template <size_t N>
bool InRanges(const Range (&ranges)[N], char32_t c) {
  const Range* found =
      std::upper_bound(std::begin(ranges), std::end(ranges), c,
                       [](char32_t value, const Range& range) { return value < range.first; });
  return found != std::begin(ranges) && c <= (found - 1)->last;
}

// The code point at `i` of `text` and the number of code units it takes.
char32_t CodePointAt(WideStringView text, size_t i, size_t* units) {
  const char16_t c = text[i];
  // Two units are taken only for a high surrogate followed by a low one. A lone surrogate is
  // returned as it is with one unit, so a walk over malformed text still moves on.
  if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
      text[i + 1] < 0xE000) {
    *units = 2;
    // The pair 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    return 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
  }
  *units = 1;
  return c;
}

// A no-break space is not a blank here, so WrapText treats the words it joins as one.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

int CharWidth(char32_t code_point) {
  if (InRanges(kZeroWidth, code_point)) return 0;
  if (InRanges(kWide, code_point)) return 2;
  // Whatever is in neither table takes one column, control characters included.
  return 1;
}

size_t TextWidth(WideStringView text) {
  size_t width = 0;
  for (size_t i = 0, units = 0; i < text.size(); i += units) {
    width += static_cast<size_t>(CharWidth(CodePointAt(text, i, &units)));
  }
  return width;
}

WideString CutToWidth(WideStringView text, size_t width) {
  size_t used = 0;
  size_t end = 0;
  for (size_t i = 0, units = 0; i < text.size(); i += units) {
    const size_t w = static_cast<size_t>(CharWidth(CodePointAt(text, i, &units)));
    // Zero-width marks after the last fitting character still pass, so an accent stays with its
    // letter. Two wide characters cut to width 3 leave one, so the result can be narrower than
    // `width`.
    if (used + w > width) break;
    used += w;
    end = i + units;
  }
  return WideString(text.substr(0, end));
}

WideString ShortenMiddle(WideStringView text, size_t width) {
  if (TextWidth(text) <= width) return WideString(text);
  constexpr char16_t kDots[] = u"...";
  // There is no room for text beside the dots: width 2 gives two dots, width 0 an empty string.
  if (width <= 3) return CutToWidth(kDots, width);
  const size_t room = width - 3;
  // Two fifths go to the start and the rest to the end: "abcdefghij" at width 8 has room 5, head
  // "ab" and tail "hij", giving "ab...hij". A column the head cannot fill with a wide character
  // goes to the tail.
  const size_t head_room = room * 2 / 5;
  const WideString head = CutToWidth(text, head_room);
  // The end: as many whole characters from the back as fit in what the head left.
  size_t tail_room = room - TextWidth(head);
  size_t start = text.size();
  while (start > 0) {
    size_t begin = start - 1;
    // Steps back over a whole surrogate pair, so that the tail does not begin with its second
    // half.
    if (begin > 0 && text[begin] >= 0xDC00 && text[begin] < 0xE000 && text[begin - 1] >= 0xD800 &&
        text[begin - 1] < 0xDC00) {
      --begin;
    }
    size_t units = 0;
    const size_t w = static_cast<size_t>(CharWidth(CodePointAt(text, begin, &units)));
    if (w > tail_room) break;
    tail_room -= w;
    start = begin;
  }
  return head + kDots + WideString(text.substr(start));
}

std::vector<WideString> WrapText(WideStringView text, size_t width) {
  width = std::max<size_t>(width, 1);
  std::vector<WideString> lines;
  size_t pos = 0;
  while (true) {
    // Each pass takes one paragraph, up to a line break or the end. An empty paragraph still gives
    // an empty line, and so does an empty text.
    size_t end = text.find_first_of(u"\r\n", pos);
    const WideStringView paragraph =
        text.substr(pos, end == WideStringView::npos ? WideStringView::npos : end - pos);

    WideString line;
    size_t line_width = 0;
    size_t i = 0;
    // Tells the paragraph's first word from later ones: only the first keeps its blanks at the
    // start of a line, as an indent.
    bool any = false;
    while (i < paragraph.size()) {
      // One word and the blanks before it.
      size_t blanks = i;
      while (blanks < paragraph.size() && IsBlank(paragraph[blanks])) ++blanks;
      size_t word_end = blanks;
      while (word_end < paragraph.size() && !IsBlank(paragraph[word_end])) ++word_end;
      // Each blank becomes one space, tabs too, so the number of spaces is also their width.
      const WideString spaces(blanks - i, u' ');
      WideString word(paragraph.substr(blanks, word_end - blanks));
      i = word_end;
      if (word.empty()) break;  // trailing blanks are dropped
      const size_t word_width = TextWidth(word);
      // At width 5, "aa bbb" needs 2+1+3 = 6 columns, so "aa" is finished and "bbb" starts the
      // next line without the blank.
      if (line_width > 0 && line_width + spaces.size() + word_width > width) {
        lines.push_back(line);
        line.clear();
        line_width = 0;
      } else if (line_width > 0 || !any) {
        // Blanks between words, and those that indent the paragraph, stay.
        const WideString kept = line_width + spaces.size() <= width ? spaces : WideString();
        // An indent wider than the line has been dropped, so line_width does not pass `width`; the
        // subtraction in the loop below relies on that.
        line += kept;
        line_width += kept.size();
      }
      any = true;
      // A word longer than a line is broken where the line ends.
      while (line_width + TextWidth(word) > width) {
        // "abcdefg" at width 3 gives the full lines "abc" and "def", and "g" is left to start the
        // next one.
        const WideString piece = CutToWidth(word, width - line_width);
        if (piece.empty() && line_width == 0) {  // one character wider than the line
          line += word.substr(0, 1);
          word.erase(0, 1);
        } else {
          line += piece;
          word.erase(0, piece.size());
        }
        lines.push_back(line);
        line.clear();
        line_width = 0;
      }
      line += word;
      line_width += TextWidth(word);
    }
    lines.push_back(line);

    if (end == WideStringView::npos) break;
    // A carriage return followed by a line feed is one break, so it is skipped as two units and
    // adds no empty line between them.
    pos = end + (text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n' ? 2 : 1);
    if (pos == text.size()) break;  // a final line break adds no empty line
  }
  return lines;
}

}  // namespace sfx::terminal
