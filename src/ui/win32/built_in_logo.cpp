/*
 * Paints with plain GDI: a vertical gradient in bands, then three polygons for the package's faces
 * and one for the arrow. The gradient must come first, as the shapes are drawn over it.
 * Coordinates and sizes derive from the given area, which is why the DPI goes unused.
 */
#include "ui/win32/built_in_logo.h"

namespace sfx::ui {
namespace {

// Mixes each 8-bit channel in signed arithmetic, so a channel may also fall. From 0x17 to 0x23 at
// step 157 of 314: 23 + 12 * 157 / 314 = 29.
COLORREF Blend(COLORREF from, COLORREF to, int step, int steps) {
  const auto channel = [&](int shift) {
    const int a = (from >> shift) & 0xFF;
    const int b = (to >> shift) & 0xFF;
    return static_cast<COLORREF>(a + (b - a) * step / (steps > 0 ? steps : 1)) << shift;
  };
  return channel(0) | channel(8) | channel(16);
}

void FillPolygon(HDC dc, const POINT* points, int count, COLORREF colour) {
  const HBRUSH brush = ::CreateSolidBrush(colour);
  // The old objects are kept to be selected back: a brush must be out of the DC before it is
  // deleted.
  const HGDIOBJ old_brush = ::SelectObject(dc, brush);
  const HGDIOBJ old_pen = ::SelectObject(dc, ::GetStockObject(NULL_PEN));
  ::Polygon(dc, points, count);
  ::SelectObject(dc, old_pen);
  ::SelectObject(dc, old_brush);
  ::DeleteObject(brush);
}

}  // namespace

// A deep blue to teal gradient with a package and an arrow pointing into it.
void DrawBuiltInLogo(HDC dc, const RECT& area, unsigned /*dpi*/, bool dark) {
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  const COLORREF top = dark ? RGB(0x0B, 0x16, 0x24) : RGB(0x17, 0x33, 0x55);
  const COLORREF bottom = dark ? RGB(0x12, 0x3E, 0x4D) : RGB(0x23, 0x7A, 0x96);
  // Bands of a few pixels: the steps between them stay below what the eye sees.
  const int band_height = 4;
  for (int y = 0; y < height; y += band_height) {
    const HBRUSH brush = ::CreateSolidBrush(Blend(top, bottom, y, height));
    const RECT band{area.left, area.top + y, area.right, area.top + y + band_height};
    ::FillRect(dc, &band, brush);
    ::DeleteObject(brush);
  }

  const int cx = area.left + width / 2;
  const int cy = area.top + height * 64 / 100;
  // An area of 163 x 314 at the origin gives cx 81, cy 200 and s 44, so the package spans y 156 to
  // 244.
  const int s = width * 27 / 100;
  const POINT top_face[] = {{cx, cy - s}, {cx + s, cy - s / 2}, {cx, cy}, {cx - s, cy - s / 2}};
  const POINT left_face[] = {{cx - s, cy - s / 2}, {cx, cy}, {cx, cy + s}, {cx - s, cy + s / 2}};
  const POINT right_face[] = {{cx, cy}, {cx + s, cy - s / 2}, {cx + s, cy + s / 2}, {cx, cy + s}};
  FillPolygon(dc, top_face, 4, RGB(0xF4, 0xC1, 0x5D));
  FillPolygon(dc, left_face, 4, RGB(0xDB, 0x95, 0x2F));
  FillPolygon(dc, right_face, 4, RGB(0xB5, 0x6F, 0x1C));

  const int shaft = s / 5;
  const int arrow_top = cy - s * 27 / 10;
  const int head_top = cy - s * 17 / 10;
  // With those numbers the arrow starts at y 82 and its tip is at 152, four pixels above the
  // package.
  const int tip = cy - s * 11 / 10;
  const POINT arrow[] = {{cx - shaft, arrow_top},
                         {cx + shaft, arrow_top},
                         {cx + shaft, head_top},
                         {cx + shaft * 3, head_top},
                         {cx, tip},
                         {cx - shaft * 3, head_top},
                         {cx - shaft, head_top}};
  FillPolygon(dc, arrow, 7, RGB(0xFF, 0xFF, 0xFF));
}

}  // namespace sfx::ui
