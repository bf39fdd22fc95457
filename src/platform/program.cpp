#include "platform/program.h"

#include <optional>

#include "common/scramble.h"
#include "platform/file.h"
#include "platform/system.h"
#include "sfx/build_settings.h"

namespace sfx::platform {

WideString ExeFolder() {
  const WideString path = ExePath();
  for (size_t i = path.size(); i > 0; --i) {
    if (IsPathSeparator(path[i - 1])) return path.substr(0, i);
  }
  return WideString();
}

WideString AddTrailingBackslash(WideStringView path) {
  WideString result(path);
  if (result.empty() || result.back() != kPathSeparator) result.push_back(kPathSeparator);
  return result;
}

std::string LoadResourceText(int type, std::u16string_view name, bool unscramble) {
  std::optional<std::string> bytes = LoadResourceBytes(type, name);
  if (!bytes) return std::string();
  if (unscramble) return XorText(*bytes, build_settings::kResourceKey);
  return std::move(*bytes);
}

}  // namespace sfx::platform
