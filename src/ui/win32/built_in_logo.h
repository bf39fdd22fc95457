// The logo column's picture when the package brings none.
#pragma once

#include <windows.h>

namespace sfx::ui {

// Draws the built-in 163 x 314 picture (scaled to `dpi`) into `area`.
void DrawBuiltInLogo(HDC dc, const RECT& area, unsigned dpi);

}  // namespace sfx::ui
