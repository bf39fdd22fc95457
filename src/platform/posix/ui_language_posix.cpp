#include <cstdlib>

#include "platform/ui_language.h"

namespace sfx::platform {

std::string SystemUiLanguage() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

}  // namespace sfx::platform
