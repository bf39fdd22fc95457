// Icon files (.ico) read for --icon.
#include <string>

#include "branding.h"
#include "common/crc32.h"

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

// PNG: the signature, then chunks of length (4, big-endian), type (4), data, and the CRC-32 of
// type and data. The header chunk comes first: width, height (4 each), bit depth, colour type,
// compression, filter and interlace methods.
constexpr size_t kPngChunkOverhead = 12;
constexpr uint32_t kPngHeaderLength = 13;
constexpr uint32_t kPngMaxChunkLength = 0x7FFFFFFF;

uint32_t Be32(std::string_view bytes, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3]));
}

// The bit depths each colour type allows: grey, -, RGB, palette, grey and alpha, -, RGBA.
bool IsPngKind(uint8_t depth, uint8_t color) {
  switch (color) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6: return depth == 8 || depth == 16;
    default: return false;
  }
}

// Why a PNG picture could not be shown as the picture its directory entry describes; empty
// when it can. Windows decodes such a picture only when it is drawn, so that a damaged one
// would show nothing without a word: its header chunk, its size against the entry's and the
// chain of chunks up to IEND are checked here (the pixel data is not decoded).
std::string PngProblem(const IconImage& image) {
  const std::string_view data = image.data;
  const size_t header_at = kPngSignature.size();
  if (data.size() < header_at + kPngChunkOverhead + kPngHeaderLength ||
      Be32(data, header_at) != kPngHeaderLength || data.substr(header_at + 4, 4) != "IHDR") {
    return "is a PNG without its header chunk (IHDR)";
  }
  const std::string_view header = data.substr(header_at + 4, 4 + kPngHeaderLength);
  if (Crc32Update(0, header.data(), header.size()) != Be32(data, header_at + 4 + header.size())) {
    return "is a PNG whose header chunk is damaged (its CRC does not match)";
  }
  const uint32_t width = Be32(header, 4);
  const uint32_t height = Be32(header, 8);
  const auto depth = static_cast<uint8_t>(header[12]);
  const auto color = static_cast<uint8_t>(header[13]);
  if (!IsPngKind(depth, color)) {
    return "is a PNG of an invalid kind (bit depth " + std::to_string(depth) + ", colour type " +
           std::to_string(color) + ")";
  }
  if (header[14] != 0 || header[15] != 0 || (header[16] != 0 && header[16] != 1)) {
    return "is a PNG with an unknown compression, filter or interlace method";
  }
  const uint32_t entry_width = image.width == 0 ? 256 : image.width;
  const uint32_t entry_height = image.height == 0 ? 256 : image.height;
  if (width != entry_width || height != entry_height) {
    return "is a PNG of " + std::to_string(width) + " by " + std::to_string(height) +
           " pixels, but the icon's directory says " + std::to_string(entry_width) + " by " +
           std::to_string(entry_height);
  }
  bool has_pixels = false;
  for (size_t at = header_at + kPngChunkOverhead + kPngHeaderLength;;) {
    if (data.size() - at < kPngChunkOverhead) {
      return "is a PNG cut short (it ends before its IEND chunk)";
    }
    const uint32_t length = Be32(data, at);
    if (length > kPngMaxChunkLength || data.size() - at - kPngChunkOverhead < length) {
      return "is a PNG cut short (it ends before its IEND chunk)";
    }
    const std::string_view type = data.substr(at + 4, 4);
    if (type == "IEND") break;
    if (type == "IDAT") has_pixels = true;
    at += kPngChunkOverhead + length;
  }
  if (!has_pixels) return "is a PNG without image data (IDAT)";
  return {};
}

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
      if (const std::string problem = PngProblem(image); !problem.empty()) {
        return R::Failure(Picture(i) + " " + problem);
      }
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
