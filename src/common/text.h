// Text kinds and the conversions between them that do not depend on the system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sfx {

// Wide text: UTF-16 code units, for paths, names and everything the user sees. On Windows it is
// handed to the W functions as it is; on POSIX paths are converted to UTF-8 at the system call.
using WideString = std::u16string;
using WideStringView = std::u16string_view;

// UTF-8 to UTF-16. Invalid or overlong sequences become U+FFFD; never fails.
WideString Utf8ToWide(std::string_view text);
// UTF-16 to UTF-8. Unpaired surrogates become U+FFFD; never fails.
std::string WideToUtf8(WideStringView text);

// `text` with every control character (C0, DEL, C1), bidirectional override and unpaired
// surrogate shown as '?', so that a name from an archive cannot move a terminal's cursor, start
// an escape sequence or reorder the line.
WideString PrintableText(WideStringView text);
// PrintableText of UTF-8 text, in UTF-8 (bytes that are not UTF-8 become U+FFFD first): how a
// name from an archive enters a message.
std::string PrintableUtf8(std::string_view text);

// `value` in decimal, padded on the left with `fill` to at least `width` characters. For the
// fixed columns and time stamps the programs print, without the printf family (which would
// bring its own formatter, floating point included, into the Windows stub).
std::string PaddedDecimal(uint64_t value, size_t width = 0, char fill = ' ');

}  // namespace sfx
