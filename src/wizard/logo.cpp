#include "wizard/logo.h"

#include <algorithm>
#include <cstdint>

namespace sfx {
namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;  // BITMAPINFOHEADER; V4 (108) and V5 (124) extend it
constexpr uint32_t kRgb = 0;              // BI_RGB: no compression
constexpr uint32_t kBitFields = 3;        // BI_BITFIELDS: colour masks
constexpr int kMaxSide = 32768;
constexpr uint64_t kMaxPixelBytes = 64ull << 20;

uint32_t Le32(std::string_view data, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(data[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(data[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(data[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(data[at + 3])) << 24;
}
uint16_t Le16(std::string_view data, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(data[at]) |
                               static_cast<unsigned char>(data[at + 1]) << 8);
}
void StoreLe32(char* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<char>(value >> (8 * i));
}
void StoreLe16(char* at, uint16_t value) {
  at[0] = static_cast<char>(value);
  at[1] = static_cast<char>(value >> 8);
}

// Reads the info header at the start of `dib` and the pixels at `pixel_offset` (counted from
// the start of `dib`; none: right after the colour table) and builds a clean packed DIB.
std::optional<PackedDib> Pack(std::string_view dib, std::optional<uint64_t> pixel_offset) {
  if (dib.size() < kInfoHeaderSize) return std::nullopt;
  const uint32_t header_size = Le32(dib, 0);
  if (header_size != 40 && header_size != 52 && header_size != 56 && header_size != 108 &&
      header_size != 124) {
    return std::nullopt;  // the old 12-byte core header and unknown kinds are not drawn
  }
  if (dib.size() < header_size) return std::nullopt;
  const int32_t width = static_cast<int32_t>(Le32(dib, 4));
  const int32_t height = static_cast<int32_t>(Le32(dib, 8));
  const uint16_t planes = Le16(dib, 12);
  const uint16_t bits = Le16(dib, 14);
  const uint32_t compression = Le32(dib, 16);
  uint32_t colours_used = Le32(dib, 32);

  if (planes != 1 || width <= 0 || width > kMaxSide || height == 0 || height < -kMaxSide ||
      height > kMaxSide) {
    return std::nullopt;
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    return std::nullopt;
  }
  const bool bit_fields = compression == kBitFields;
  if (compression != kRgb && !(bit_fields && (bits == 16 || bits == 32))) return std::nullopt;
  const bool top_down = height < 0;
  const uint32_t rows = static_cast<uint32_t>(top_down ? -static_cast<int64_t>(height) : height);

  // What follows the header: the masks (in the header itself from 52 bytes on), then the
  // colour table, which pictures of more than 8 bits per pixel may carry but do not use.
  uint64_t at = header_size;
  std::string_view masks;
  if (bit_fields) {
    if (header_size == kInfoHeaderSize) {
      if (dib.size() < at + 12) return std::nullopt;
      masks = dib.substr(at, 12);
      at += 12;
    } else {
      masks = dib.substr(kInfoHeaderSize, 12);
    }
  }
  const uint32_t max_colours = bits <= 8 ? (1u << bits) : 0;
  if (bits <= 8) {
    if (colours_used == 0) colours_used = max_colours;
    if (colours_used > max_colours) return std::nullopt;
  } else if (colours_used > 256) {
    return std::nullopt;
  }
  const uint64_t table_bytes = 4ull * colours_used;
  if (dib.size() < at + table_bytes) return std::nullopt;
  const std::string_view table = dib.substr(at, table_bytes);
  at += table_bytes;

  const uint64_t stride = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
  const uint64_t pixel_bytes = stride * rows;
  if (pixel_bytes > kMaxPixelBytes) return std::nullopt;
  const uint64_t pixels_at = pixel_offset.value_or(at);
  if (pixels_at > dib.size() || dib.size() - pixels_at < pixel_bytes) return std::nullopt;

  // Only the part the logo column can show is kept: the picture is drawn from its top-left
  // corner and cut to the largest column, so what the window holds (this copy and a screen
  // bitmap of it) does not grow with the picture. In a bottom-up picture the top rows are the
  // last ones.
  const int kept_width = std::min(width, kMaxLogoWidth);
  const uint32_t kept_rows = std::min(rows, static_cast<uint32_t>(kMaxLogoHeight));
  const uint64_t kept_stride = (static_cast<uint64_t>(kept_width) * bits + 31) / 32 * 4;
  const uint64_t first_row = top_down ? 0 : rows - kept_rows;

  PackedDib packed;
  packed.Info = BitmapInfo{kept_width, static_cast<int>(kept_rows), top_down, bits};
  std::string& out = packed.Bytes;
  out.reserve(kInfoHeaderSize + 12 + table_bytes + kept_stride * kept_rows);
  // The header written in place; the fields left zero are the resolution (not used for
  // drawing) and the count of important colours.
  char header[kInfoHeaderSize] = {};
  StoreLe32(header, kInfoHeaderSize);
  StoreLe32(header + 4, static_cast<uint32_t>(kept_width));
  StoreLe32(header + 8, top_down ? 0 - kept_rows : kept_rows);
  StoreLe16(header + 12, 1);
  StoreLe16(header + 14, bits);
  StoreLe32(header + 16, bit_fields ? kBitFields : kRgb);
  StoreLe32(header + 20, static_cast<uint32_t>(kept_stride * kept_rows));
  StoreLe32(header + 32, bits <= 8 ? colours_used : 0);
  out.append(header, sizeof header);
  out += masks;
  if (bits <= 8) out += table;
  for (uint64_t row = first_row; row < first_row + kept_rows; ++row) {
    out += dib.substr(pixels_at + row * stride, kept_stride);
  }
  return packed;
}

}  // namespace

LogoLayout LayoutForPicture(int width, int height) {
  LogoLayout layout;
  layout.LogoWidth = std::clamp(width, kMinLogoWidth, kMaxLogoWidth);
  layout.LogoHeight = std::clamp(height, kMinLogoHeight, kMaxLogoHeight);
  layout.ClientWidth = layout.LogoWidth + kBaseWidth;
  layout.ClientHeight = layout.LogoHeight + kButtonRowHeight;
  layout.BaseLeft = layout.LogoWidth;
  layout.BaseHeight = layout.LogoHeight;
  layout.DelimTop = layout.LogoHeight;
  layout.ButtonsTop = layout.LogoHeight + kButtonRowOffset;
  return layout;
}

std::optional<PackedDib> ReadBitmapFile(std::string_view file) {
  if (file.size() < kFileHeaderSize || file[0] != 'B' || file[1] != 'M') return std::nullopt;
  const uint32_t pixels_at = Le32(file, 10);
  if (pixels_at < kFileHeaderSize) return std::nullopt;
  return Pack(file.substr(kFileHeaderSize), uint64_t{pixels_at} - kFileHeaderSize);
}

std::optional<PackedDib> ReadDib(std::string_view dib) { return Pack(dib, std::nullopt); }

}  // namespace sfx
