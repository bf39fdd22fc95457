// Conversions between wide text and the system's 8-bit ("ANSI") code page. On Windows that is
// the active code page; on POSIX it is UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "common/text.h"

namespace sfx::platform {

// Characters that the code page cannot hold become '?'.
std::string WideToAnsi(WideStringView text);
WideString AnsiToWide(std::string_view text);
// Compares two 8-bit texts without regard to case, as the system's collation does.
bool AnsiEqualsIgnoreCase(std::string_view a, std::string_view b);
// A key for `text` that is equal for two texts exactly when AnsiEqualsIgnoreCase says they are
// equal, for indexing texts by it (Windows: the collation's sort key ignoring case; POSIX: the
// case-folded code points).
std::string AnsiCaseKey(std::string_view text);

}  // namespace sfx::platform
