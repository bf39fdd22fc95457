// The program's own place and resources, in the terms the subsystems use. Portable: built on
// the per-system functions of system.h and file.h. Plain functions without state; any thread
// may call them.
#pragma once

#include <string>
#include <string_view>

#include "common/text.h"

namespace sfx::platform {

// ExePath() up to and including its last path separator (on Windows also a drive colon);
// empty when it has none.
WideString ExeFolder();
// `path` with the system's path separator appended unless it already ends with it; an empty
// text becomes the separator alone.
WideString AddTrailingBackslash(WideStringView path);

// The bytes of the program's resource `name` of the numeric `type` (10 is RCDATA), XORed with
// the build's resource key when `unscramble`. Empty when the program has no such resource or it
// cannot be loaded (always empty on POSIX).
std::string LoadResourceText(int type, std::u16string_view name, bool unscramble);

}  // namespace sfx::platform
