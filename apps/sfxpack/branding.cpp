/*
 * Swaps the icon and version resource of a PE image for the publisher's. ApplyBranding reads the
 * image's resources into a list, edits that list in memory and hands it to ReplaceResources once,
 * so a failed step returns before a new image is built. ReplaceIcon drops the old group and its
 * pictures first, then numbers the new pictures, and GroupIcon writes those same numbers into the
 * new group.
 */
#include "branding.h"

#include <algorithm>
#include <set>
#include <tuple>

namespace sfx::pack {
namespace {

// A group icon resource: the icon file's header, then 14-byte entries that end in the number
// of the icon resource holding the picture, where the file has the picture's offset.
constexpr size_t kGroupHeaderSize = 6;
// 1 + 1 + 1 + 1 + 2 + 2 + 4 + 2 bytes; the last two, at offset 12, are the icon's number.
constexpr size_t kGroupEntrySize = 14;

// The pictures must be stored as first_id, first_id + 1 and so on, in the order of `images`, or
// the entries name the wrong ones. Two pictures from number 4 give 6 + 2 * 14 = 34 bytes, with 4
// at offset 18 and 5 at offset 32.
std::string GroupIcon(const std::vector<IconImage>& images, uint16_t first_id) {
  std::string out;
  AppendLe16(out, 0);
  AppendLe16(out, 1);
  AppendLe16(out, static_cast<uint16_t>(images.size()));
  for (size_t i = 0; i < images.size(); ++i) {
    const IconImage& image = images[i];
    out.push_back(static_cast<char>(image.width));
    out.push_back(static_cast<char>(image.height));
    out.push_back(static_cast<char>(image.colors));
    out.push_back('\0');
    AppendLe16(out, image.planes);
    AppendLe16(out, image.bit_count);
    AppendLe32(out, static_cast<uint32_t>(image.data.size()));
    AppendLe16(out, static_cast<uint16_t>(first_id + i));
  }
  return out;
}

// The icon resources a group names.
std::set<uint16_t> IconsOfGroup(std::string_view group) {
  std::set<uint16_t> ids;
  if (group.size() < kGroupHeaderSize) return ids;
  const size_t count = Le16(group, 4);
  // The count comes from the data, so the size bounds it too: a group of 40 bytes that claims
  // three entries yields two, as the third would end at 48.
  for (size_t i = 0; i < count && kGroupHeaderSize + kGroupEntrySize * (i + 1) <= group.size();
       ++i) {
    ids.insert(Le16(group, kGroupHeaderSize + kGroupEntrySize * i + 12));
  }
  return ids;
}

bool IsType(const Resource& r, uint16_t type) { return !r.type.is_name() && r.type.id == type; }

Status ReplaceIcon(std::vector<Resource>& resources, const std::vector<IconImage>& images) {
  // The first group in the directory's order is the one Explorer shows.
  std::stable_sort(resources.begin(), resources.end(), [](const Resource& a, const Resource& b) {
    return std::tie(a.type, a.name, a.language) < std::tie(b.type, b.name, b.language);
  });
  Resource group{ResourceKey::Id(kResourceGroupIcon),
                 ResourceKey::Id(kWindowIconId),
                 kBrandingLanguage,
                 0,
                 {}};
  std::set<uint16_t> replaced;
  const auto old_group = std::find_if(resources.begin(), resources.end(), [](const Resource& r) {
    return IsType(r, kResourceGroupIcon);
  });
  if (old_group != resources.end()) {
    // Copied now, since the erase below invalidates old_group.
    group.name = old_group->name;
    group.language = old_group->language;
    // Every language of that group goes, with its pictures.
    for (const Resource& r : resources) {
      if (IsType(r, kResourceGroupIcon) && r.name == group.name) {
        replaced.merge(IconsOfGroup(r.data));
      }
    }
  }
  std::erase_if(resources, [&](const Resource& r) {
    return (IsType(r, kResourceGroupIcon) && r.name == group.name) ||
           (IsType(r, kResourceIcon) && !r.name.is_name() && replaced.count(r.name.id) != 0);
  });
  // The pictures take numbers after those of the icons that stay.
  uint16_t first_id = 1;
  // Gaps are not filled: if the old group used 1 and 2 and icon 3 stays, the new pictures start at
  // 4.
  for (const Resource& r : resources) {
    if (IsType(r, kResourceIcon) && !r.name.is_name() && r.name.id >= first_id) {
      first_id = static_cast<uint16_t>(r.name.id + 1);
    }
  }
  if (first_id + images.size() > 0xFFFF) {
    return Status::Failure("the icon resources would need numbers beyond 65535");
  }
  for (size_t i = 0; i < images.size(); ++i) {
    resources.push_back(Resource{ResourceKey::Id(kResourceIcon),
                                 ResourceKey::Id(static_cast<uint16_t>(first_id + i)),
                                 group.language, 0, images[i].data});
  }
  group.data = GroupIcon(images, first_id);
  resources.push_back(std::move(group));
  return Status::Ok();
}

}  // namespace

Result<std::string> ApplyBranding(std::string_view image, const Branding& branding) {
  auto headers = ParsePeHeaders(image);
  if (!headers) return headers.status();
  auto resources = ReadResources(*headers, image);
  if (!resources) return resources.status();
  if (!branding.icon.empty()) {
    if (Status s = ReplaceIcon(*resources, branding.icon); !s) return s;
  }
  if (!branding.version.empty()) {
    std::erase_if(*resources, [](const Resource& r) { return IsType(r, kResourceVersion); });
    // Windows programs look for the version resource under number 1.
    resources->push_back(Resource{ResourceKey::Id(kResourceVersion), ResourceKey::Id(1),
                                  kBrandingLanguage, 0, branding.version});
  }
  return ReplaceResources(image, *resources);
}

}  // namespace sfx::pack
