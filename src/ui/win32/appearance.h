// The wizard window's colours: light (the designed ones), dark (our dark palette, when the
// system's app theme or the publisher says so) or high contrast (the system's colours and
// nothing of ours).
#pragma once

#include <windows.h>

#include "wizard/wizard_view.h"

namespace sfx::ui {

// The surfaces of the window, each painted in one colour.
enum Surface : int {
  kPage,   // the content area and its pages
  kFrame,  // the window around them: the logo's column and the buttons' row
  kField,  // the read-only folder box
  kEdit,   // edit boxes and the log
  kSurfaceCount
};

struct Palette {
  bool dark = false;
  bool high_contrast = false;
  COLORREF back[kSurfaceCount];
  COLORREF text;    // every text on those
  COLORREF notice;  // the package check's notice
};

// The palette for `appearance` as the system stands now: high contrast when it is on, else dark
// for kDark, or for kDynamic when the user's app theme is dark (AppsUseLightTheme is 0).
Palette PaletteFor(Appearance appearance);
// The same for a system whose high contrast and app theme are given.
Palette MakePalette(Appearance appearance, bool high_contrast, bool apps_use_dark_theme);

// The title bar and the system-drawn controls (buttons, check boxes) in the palette's light or
// dark form; failures (a system without dark title bars or themes) leave them as they are.
void ApplyDarkTitleBar(HWND window, bool dark);
void ApplyControlTheme(HWND control, bool dark, bool check_box);

}  // namespace sfx::ui
