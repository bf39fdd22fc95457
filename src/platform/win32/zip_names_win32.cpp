// Entry names in the system's OEM code page, which zip writers on Windows use when they do not
// mark a name as UTF-8.
#include <windows.h>

#include <climits>

#include "platform/win32/win_text.h"
#include "platform/zip_names.h"

namespace sfx::platform {

std::u16string OemToWide(std::string_view name) {
  if (name.empty() || name.size() > INT_MAX) return std::u16string();
  const int length = static_cast<int>(name.size());
  // MB_USEGLYPHCHARS gives the IBM PC glyphs for control bytes, as DOS showed them, so that a
  // name never turns into control characters. An OEM code page never needs more UTF-16 units
  // than bytes.
  std::u16string out(name.size(), u'\0');
  const int written = ::MultiByteToWideChar(CP_OEMCP, MB_USEGLYPHCHARS, name.data(), length,
                                            AsWin(out.data()), length);
  if (written <= 0) {
    // Cannot happen for an installed OEM code page; keep the ASCII bytes readable anyway.
    for (size_t i = 0; i < name.size(); ++i) {
      const auto byte = static_cast<unsigned char>(name[i]);
      out[i] = byte < 0x80 ? byte : u'?';
    }
    return out;
  }
  out.resize(static_cast<size_t>(written));
  return out;
}

}  // namespace sfx::platform
