// build --icon and --version-info: the publisher's icon and version resource in the copy of
// the stub that goes into the package.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "pe_resources.h"

namespace sfx::pack {

// One picture of an icon file, with the fields of its directory entry as the group resource
// stores them.
struct IconImage {
  uint8_t width = 0;   // 0 means 256
  uint8_t height = 0;  // 0 means 256
  uint8_t colors = 0;
  uint16_t planes = 1;
  uint16_t bit_count = 0;
  std::string data;  // a PNG file, or a bitmap without its file header (BITMAPINFOHEADER first)
};

// The pictures of an icon file (.ico). Fails, with a message that does not name the file, on
// anything Windows could not load as an icon: a file that is not an icon (a cursor included),
// one without pictures, a directory or a picture cut short or beyond the end of the file, a
// picture that is neither a PNG nor a bitmap of 1 to 256 pixels a side, a PNG whose header
// chunk is missing, damaged or of another size than its directory entry states, or whose chunks
// stop before the end chunk.
Result<std::vector<IconImage>> ParseIconFile(std::string_view file);

// The version resource's strings that --version-info sets.
inline constexpr std::string_view kVersionKeys[] = {
    "ProductName",    "FileDescription", "CompanyName", "FileVersion",  "ProductVersion",
    "LegalCopyright", "LegalTrademarks", "Comments",    "InternalName", "OriginalFilename"};

// A version resource (VS_VERSIONINFO) holding `strings` (key and UTF-8 value, keys from
// kVersionKeys, each at most once) for US English in Unicode. Its fixed part takes the file
// version from FileVersion and the product version from the numbers ProductVersion starts
// with, else from FileVersion. Fails on a key not in kVersionKeys, a key given twice, or a
// FileVersion that is not one to four numbers from 0 to 65535 separated by dots.
Result<std::string> VersionResource(
    const std::vector<std::pair<std::string, std::string>>& strings);

struct Branding {
  std::vector<IconImage> icon;  // none: the stub keeps its icon
  std::string version;          // a version resource; empty: the stub keeps its own
};

// The language the new resources are stored under (US English, as the stub's manifest).
inline constexpr uint16_t kBrandingLanguage = 0x0409;
// The icon group's name when the stub has none: the one the wizard's window shows.
inline constexpr uint16_t kWindowIconId = 1;

// A copy of the stub `image` with `branding` in its resources: the icon replaces the stub's
// first icon group (taking its name and language) and the pictures that group used, or becomes
// group kWindowIconId; the version resource replaces every version resource of the stub. See
// ReplaceResources for what the copy keeps and when it fails.
Result<std::string> ApplyBranding(std::string_view image, const Branding& branding);

}  // namespace sfx::pack
