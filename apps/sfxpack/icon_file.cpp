// Icon files (.ico) read for --icon.
#include <string>

#include "branding.h"

namespace sfx::pack {
namespace {

using namespace std::string_view_literals;

// The file: reserved (0), type (1 icon, 2 cursor), count; then 16-byte entries: width, height,
// colour count, reserved, planes, bits per pixel, size of the picture, its offset in the file.
constexpr size_t kFileHeaderSize = 6;
constexpr size_t kEntrySize = 16;
constexpr uint16_t kTypeIcon = 1;
constexpr uint16_t kTypeCursor = 2;
constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n"sv;
constexpr uint32_t kMinBitmapHeader = 40;

std::string Picture(size_t index) { return "picture " + std::to_string(index + 1); }

// Why a bitmap picture could not be loaded; empty when it can. Checks that the header, the
// palette and both masks (colour, then transparency; the height counts both) fit its data.
std::string BitmapProblem(IconImage& image) {
  const std::string_view data = image.data;
  if (data.size() < kMinBitmapHeader) return "is neither a PNG nor a bitmap";
  const uint32_t header = Le32(data, 0);
  const auto width = static_cast<int32_t>(Le32(data, 4));
  const auto height = static_cast<int32_t>(Le32(data, 8));
  const uint16_t planes = Le16(data, 12);
  const uint16_t bits = Le16(data, 14);
  const uint32_t colors_used = Le32(data, 32);
  if (header < kMinBitmapHeader || header > data.size()) return "is neither a PNG nor a bitmap";
  if (planes != 1 ||
      (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)) {
    return "is a bitmap of " + std::to_string(planes) + " planes of " + std::to_string(bits) +
           " bits, which is not a picture of an icon";
  }
  if (width < 1 || width > 256 || height < 2 || height > 512 || height % 2 != 0) {
    return "is a bitmap of " + std::to_string(width) + " by " + std::to_string(height / 2) +
           " pixels; icons have 1 to 256 a side";
  }
  const uint64_t rows = static_cast<uint64_t>(height) / 2;
  const uint64_t palette = bits <= 8 ? 4ull * (colors_used != 0 ? colors_used : 1u << bits) : 0;
  const uint64_t color_mask = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4 * rows;
  const uint64_t alpha_mask = (static_cast<uint64_t>(width) + 31) / 32 * 4 * rows;
  if (header + palette + color_mask + alpha_mask > data.size()) {
    return "is a bitmap cut short (its pixels need more bytes than it has)";
  }
  if (image.bit_count == 0) image.bit_count = bits;
  image.planes = 1;
  return {};
}

}  // namespace

Result<std::vector<IconImage>> ParseIconFile(std::string_view file) {
  using R = Result<std::vector<IconImage>>;
  if (file.size() < kFileHeaderSize || Le16(file, 0) != 0) {
    return R::Failure("not an icon file (.ico)");
  }
  const uint16_t type = Le16(file, 2);
  if (type == kTypeCursor) return R::Failure("a cursor (.cur), not an icon");
  if (type != kTypeIcon) return R::Failure("not an icon file (.ico)");
  const size_t count = Le16(file, 4);
  if (count == 0) return R::Failure("the icon file holds no picture");
  if ((file.size() - kFileHeaderSize) / kEntrySize < count) {
    return R::Failure("the icon file is cut short (its directory lists " + std::to_string(count) +
                      " pictures)");
  }
  std::vector<IconImage> images;
  for (size_t i = 0; i < count; ++i) {
    const size_t at = kFileHeaderSize + kEntrySize * i;
    IconImage image;
    image.width = static_cast<uint8_t>(file[at]);
    image.height = static_cast<uint8_t>(file[at + 1]);
    image.colors = static_cast<uint8_t>(file[at + 2]);
    image.planes = Le16(file, at + 4);
    image.bit_count = Le16(file, at + 6);
    const uint32_t size = Le32(file, at + 8);
    const uint32_t offset = Le32(file, at + 12);
    if (size == 0 || offset < kFileHeaderSize + kEntrySize * count || offset > file.size() ||
        file.size() - offset < size) {
      return R::Failure(Picture(i) + " lies beyond the end of the file or inside its directory");
    }
    image.data = std::string(file.substr(offset, size));
    if (image.data.starts_with(kPngSignature)) {
      // Windows chooses among the pictures by these fields; a PNG's are often left 0.
      image.planes = 1;
      if (image.bit_count == 0) image.bit_count = 32;
    } else if (const std::string problem = BitmapProblem(image); !problem.empty()) {
      return R::Failure(Picture(i) + " " + problem);
    }
    images.push_back(std::move(image));
  }
  return images;
}

}  // namespace sfx::pack
