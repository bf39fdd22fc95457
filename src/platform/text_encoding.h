// Decoding of text in named character encodings (code pages), one implementation per system:
// iconv on POSIX, MultiByteToWideChar on Windows. The set of encodings known differs by system;
// both know the common single-byte pages (windows-1250 to -1258, koi8-r, koi8-u, iso-8859-1 to
// -15, cp866, cp437, cp850) and us-ascii.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sfx::platform {

// Decodes `bytes` written in the encoding named `encoding_name` (an IANA name or a common
// alias, without regard to case) into UTF-8. Returns nothing when the system does not know the
// encoding or when `bytes` hold a sequence that is invalid or undefined in it.
std::optional<std::string> DecodeToUtf8(std::string_view encoding_name, std::string_view bytes);

}  // namespace sfx::platform
