// The resources of a Windows program: read from its resource section, and written back as a
// new resource section in a copy of the program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "pe_image.h"

namespace sfx::pack {

// Resource types used here.
inline constexpr uint16_t kResourceIcon = 3;
inline constexpr uint16_t kResourceGroupIcon = 14;
inline constexpr uint16_t kResourceVersion = 16;
inline constexpr uint16_t kResourceManifest = 24;

// A resource's type or name: a number, or a name when `text` is not empty.
struct ResourceKey {
  uint16_t id = 0;
  std::u16string text;

  static ResourceKey Id(uint16_t value) { return ResourceKey{value, {}}; }
  bool is_name() const { return !text.empty(); }
  friend bool operator==(const ResourceKey&, const ResourceKey&) = default;
};

// The order of a resource directory: names first, by their UTF-16 code units, then numbers.
bool operator<(const ResourceKey& a, const ResourceKey& b);

struct Resource {
  ResourceKey type;
  ResourceKey name;
  uint16_t language = 0;
  uint32_t code_page = 0;
  std::string data;
};

// Every resource of `image`, in the order of its resource directory; none when it has no
// resource directory. Fails, with a message that does not name the file, when the directory
// is damaged: an entry or data outside the file, more than three levels, a loop.
Result<std::vector<Resource>> ReadResources(const PeHeaders& headers, std::string_view image);

// A resource section's bytes for `resources`, laid out for the address `section_address`:
// the directory tables (types, names, languages, each sorted), the data entries, the names,
// then the data, each piece of data at a multiple of 8. Fails when two resources share type,
// name and language.
Result<std::string> LayOutResources(std::vector<Resource> resources, uint32_t section_address);

// A copy of `image` whose resource section holds `resources` instead. The section keeps its
// place; it may grow or shrink, and the sections behind it (only the base relocations may be
// there, as nothing else refers to them but their data directory) move with it, keeping the
// file's and the sections' alignments. The headers follow: section table, resource and
// relocation directories, size of the image and of its initialised data, and the checksum,
// computed over the new image. Bytes after the last section (none in a stripped program) are
// kept after it. Fails, with a message that does not name the file, on a program this cannot
// rebuild safely: no resource section, one that does not begin with the resource directory,
// other data behind it, a certificate table.
Result<std::string> ReplaceResources(std::string_view image,
                                     const std::vector<Resource>& resources);

}  // namespace sfx::pack
