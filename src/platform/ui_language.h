// The user's interface language as the system names it.
#pragma once

#include <string>

namespace sfx::platform {

// Windows: the ISO 639 name of GetUserDefaultUILanguage's language ("ru", "en"). POSIX: the
// first of LC_ALL, LC_MESSAGES and LANG that is set and not empty ("ru_RU.UTF-8"). Empty when
// the system does not say.
std::string SystemUiLanguage();

}  // namespace sfx::platform
