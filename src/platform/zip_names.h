// Names of zip entries made without the UTF-8 flag: they are in the OEM code page of the
// system that made the archive, which for most archives is IBM PC code page 437.
#pragma once

#include <string>
#include <string_view>

namespace sfx::platform {

// Decodes an entry name in the OEM code page: on Windows the system's OEM code page (with the
// glyphs of the IBM PC character set for control bytes); elsewhere code page 437, whose bytes
// 0x01-0x1F and 0x7F are the glyphs the IBM PC shows for them (U+263A ...), not control
// characters. A NUL byte stays U+0000. Never fails.
std::u16string OemToWide(std::string_view name);

}  // namespace sfx::platform
