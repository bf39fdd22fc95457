// The logo column: the picture shown left of the content area, and the window geometry that
// follows from its size. Pictures come from the package as Windows bitmaps; they are checked
// here, on any system, before a window draws them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sfx {

// Geometry constants, in pixels at 96 DPI.
inline constexpr int kMinLogoWidth = 163;
inline constexpr int kMaxLogoWidth = 600;
inline constexpr int kMinLogoHeight = 314;
inline constexpr int kMaxLogoHeight = 800;
inline constexpr int kBaseWidth = 332;       // the content area right of the logo
inline constexpr int kButtonRowHeight = 44;  // below the logo
inline constexpr int kButtonRowOffset = 12;  // the buttons' top below the logo's bottom
// The built-in picture's size.
inline constexpr int kBuiltInLogoWidth = 163;
inline constexpr int kBuiltInLogoHeight = 314;

// The window's layout for a picture of a given size.
struct LogoLayout {
  int LogoWidth = 0;     // the picture's width within [163, 600]
  int LogoHeight = 0;    // the picture's height within [314, 800]
  int ClientWidth = 0;   // LogoWidth + the content area's width
  int ClientHeight = 0;  // LogoHeight + the button row
  int BaseLeft = 0;      // the content area starts right of the logo, at the top
  int BaseHeight = 0;
  int DelimTop = 0;  // the separator line above the button row
  int ButtonsTop = 0;
};
LogoLayout LayoutForPicture(int width, int height);

// A bitmap that can be drawn safely: every size in its header agrees with its data.
struct BitmapInfo {
  int Width = 0;
  int Height = 0;  // always positive; TopDown tells the row order
  bool TopDown = false;
  int BitsPerPixel = 0;  // 1, 4, 8, 16, 24 or 32
};

// A picture as a packed device-independent bitmap: a 40-byte info header, the colour masks
// (16 and 32 bits per pixel with bit fields) or the colour table (up to 8 bits per pixel), then
// the rows of pixels, each padded to 4 bytes.
struct PackedDib {
  std::string Bytes;
  BitmapInfo Info;
};

// Reads a bitmap file (with its 14-byte file header), as the "logo" block holds it. Nothing
// when the data is not a bitmap that can be drawn: another format, a compression other than
// none or bit fields, a colour depth other than 1, 4, 8, 16, 24 or 32, sizes that the data does
// not hold, or more than 64 MiB of pixels. The result holds only what the logo column can
// show: the top-left kMaxLogoWidth x kMaxLogoHeight pixels at most, and Info gives that size.
std::optional<PackedDib> ReadBitmapFile(std::string_view file);
// The same for a bitmap without the file header, as a program's bitmap resource holds it.
std::optional<PackedDib> ReadDib(std::string_view dib);

// The logo the window shows.
struct Logo {
  PackedDib Picture;  // no bytes: the built-in picture
  LogoLayout Layout;
};

}  // namespace sfx
