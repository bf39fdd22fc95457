/*
 * Builds the status lines as strings and writes nothing itself. Both line builders take the bar
 * length from BarCells, then join ProgressBar and Percent; no state is kept between calls. Room is
 * counted in cells and not in string bytes, because the colour escapes add bytes but take no
 * columns.
 */
#include "ui/terminal/progress_text.h"

#include <algorithm>
#include <cstdio>

#include "ui/terminal/display_text.h"

namespace sfx::terminal {
namespace {

// Width of " 100% " beside a bar.
constexpr size_t kPercentWidth = 6;

std::string Percent(int percent) {
  char text[16];
  std::snprintf(text, sizeof(text), " %3d%% ", std::clamp(percent, 0, 100));
  return text;
}

// Cells of a bar for a line of `columns`: a third of the line, within 5 and 30; none when the
// line has no room for a bar of 5 beside its percentage.
size_t BarCells(size_t columns) {
  // The smallest line with a bar has 14 columns: 5 cells, 2 brackets, 6 for the percentage and 1
  // left free. At 80 columns, 79 / 3 gives 26 cells.
  if (columns < 5 + 2 + kPercentWidth + 1) return 0;
  return std::clamp<size_t>((columns - 1) / 3, 5, 30);
}

}  // namespace

std::string ProgressBar(int percent, size_t inner, bool colour) {
  // Rounds down, so the bar is full only at 100: 26 cells at 99 percent give 25.
  const size_t done = inner * static_cast<size_t>(std::clamp(percent, 0, 100)) / 100;
  std::string bar = "[";
  if (colour && done > 0) bar += "\x1b[32m";
  bar.append(done, '#');
  if (colour && done > 0) bar += "\x1b[0m";
  bar.append(inner - done, '-');
  bar += "]";
  return bar;
}

std::string FormatRate(double bytes_per_second) {
  static const char* const kUnits[] = {"KiB/s", "MiB/s", "GiB/s"};
  char text[32];
  if (bytes_per_second < 1024) {
    std::snprintf(text, sizeof(text), "%.0f B/s", std::max(bytes_per_second, 0.0));
    return text;
  }
  double value = bytes_per_second / 1024;
  size_t unit = 0;
  // Stops at the last unit, so huge rates stay in GiB/s. 5242880 bytes become 5120, then 5.0
  // MiB/s.
  while (value >= 1024 && unit + 1 < sizeof(kUnits) / sizeof(kUnits[0])) {
    value /= 1024;
    ++unit;
  }
  std::snprintf(text, sizeof(text), "%.1f %s", value, kUnits[unit]);
  return text;
}

StatusLines ExtractionStatus(WideStringView file_line, int item_percent, int archive_percent,
                             std::optional<double> bytes_per_second, size_t columns, bool colour) {
  const size_t usable = columns > 1 ? columns - 1 : 0;
  const size_t cells = BarCells(columns);
  StatusLines lines;
  size_t used = 0;
  if (cells > 0) {
    lines.entry = ProgressBar(item_percent, cells, colour) + Percent(item_percent);
    lines.archive = ProgressBar(archive_percent, cells, colour) + Percent(archive_percent);
    used = cells + 2 + kPercentWidth;
  }
  const WideString shown = PrintableText(file_line);
  if (usable > used) lines.entry += WideToUtf8(ShortenMiddle(shown, usable - used));
  if (bytes_per_second) {
    const std::string rate = FormatRate(*bytes_per_second);
    // A rate that does not fit is dropped whole; it is ASCII, so its size is its width.
    if (used + rate.size() <= usable) lines.archive += rate;
  }
  return lines;
}

std::string CheckStatus(int percent, size_t columns, bool colour) {
  const size_t cells = BarCells(columns);
  if (cells == 0) return Percent(percent).substr(1, 4);
  return ProgressBar(percent, cells, colour) + Percent(percent).substr(0, 5);
}

}  // namespace sfx::terminal
