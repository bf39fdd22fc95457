// The checks of build and lint: what the setup program will read differently from what the
// publisher meant. Each finding is one line naming the file (or block), the setting or part,
// the problem and what the setup program does instead.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/text.h"

namespace sfx::pack {

// What a package holds, as the checks see it. Every part carries the name that messages give
// it: a file ("config.xml", "--set"), or the package and block ("Setup.exe: config").
struct LintInput {
  std::string config;  // the configuration block's text, as stored
  std::string config_name;
  // Entries that came from elsewhere (--set) by key, named so; matched without regard to case,
  // as the configuration matches keys.
  std::vector<std::pair<std::string, std::string>> entry_names;

  std::optional<std::string> pack;  // the language pack's text; none: no pack
  std::string pack_name;

  std::optional<std::string> logo;  // the logo's bitmap file; none: the built-in picture
  std::string logo_name;

  struct Description {
    std::string code;  // the block is "desc_" + code
    std::string name;
  };
  std::vector<Description> descriptions;

  // The package's file name, which names the program when the configuration does not.
  WideString package_path;
};

// The findings, in the order: configuration, language pack, descriptions, logo. Empty when
// there is nothing to say. Never fails: what cannot be read is itself a finding. Every language
// but Russian is checked against the English texts of `standard_pack` (the standard language
// pack) and of the package's own pack. Control characters quoted from the parts are written as
// \xNN.
std::vector<std::string> LintPackage(const LintInput& input, std::string_view standard_pack);

// The window's limits the logo check applies, at 100 % (96 DPI): the smallest screen it must
// fit, less a taskbar, and the largest frame Windows 10 and 11 draw around it.
inline constexpr int kScreenWidth = 1366;
inline constexpr int kScreenHeight = 768;
inline constexpr int kTaskbarHeight = 40;
inline constexpr int kFrameWidth = 16;
inline constexpr int kFrameHeight = 39;

// The known setting names (the setup program's and the plain ones), for suggestions.
std::vector<std::string_view> KnownSettingNames();

}  // namespace sfx::pack
