// The logo column's picture when the package brings none.
#pragma once

#include <windows.h>

namespace sfx::ui {

// Draws the built-in 163 x 314 picture (scaled to `dpi`) into `area`; `dark`: its variant for a
// dark window, a deeper gradient under the same package.
void DrawBuiltInLogo(HDC dc, const RECT& area, unsigned dpi, bool dark = false);

}  // namespace sfx::ui
