// Which extracted files get the package's zone (the Mark of the Web).
#pragma once

#include "common/text.h"

namespace sfx::extract {

// True for a file name Windows warns about when it comes from the internet: programs and
// scripts, installers, shortcuts, documents that can carry macros or scripts, web pages, and
// archives and disk images, which carry the zone on to what is taken out of them. Decided by
// the extension, in any letter case.
bool TakesZoneMark(WideStringView name);

}  // namespace sfx::extract
