// The progress lines of the terminal wizard: bars, percentages and the transfer rate, laid out
// to stay narrower than the terminal, so that redrawing them in place never wraps a line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "common/text.h"

namespace sfx::terminal {

// "[#####-----]" with `inner` cells for `percent` (clamped to 0..100); the done part in green
// when `colour`.
std::string ProgressBar(int percent, size_t inner, bool colour);

// "950 B/s", "12.3 KiB/s", "4.0 MiB/s", "1.2 GiB/s".
std::string FormatRate(double bytes_per_second);

// The two lines under the extraction's log: the current entry's bar, its percentage and the
// current-file line (shortened in its middle to fit); the whole archive's bar, its percentage
// and the rate when known. Each is at most `columns` - 1 columns wide (UTF-8).
struct StatusLines {
  std::string entry;
  std::string archive;
};
StatusLines ExtractionStatus(WideStringView file_line, int item_percent, int archive_percent,
                             std::optional<double> bytes_per_second, size_t columns, bool colour);

// The package check's line: a bar and the percentage, at most `columns` - 1 columns wide.
std::string CheckStatus(int percent, size_t columns, bool colour);

}  // namespace sfx::terminal
