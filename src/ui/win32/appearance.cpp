#include "ui/win32/appearance.h"

#include "platform/win32/system_library.h"

namespace sfx::ui {
namespace {

bool HighContrastOn() {
  HIGHCONTRASTW contrast{sizeof(contrast), 0, nullptr};
  return ::SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(contrast), &contrast, 0) &&
         (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

// The user's app theme (Settings, Personalisation, Colours); light where the value is missing.
bool AppsUseDarkTheme() {
  DWORD light = 1;
  DWORD size = sizeof(light);
  return ::RegGetValueW(HKEY_CURRENT_USER,
                        L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                        L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light,
                        &size) == ERROR_SUCCESS &&
         light == 0;
}

}  // namespace

Palette PaletteFor(Appearance appearance) {
  return MakePalette(appearance, HighContrastOn(), AppsUseDarkTheme());
}

Palette MakePalette(Appearance appearance, bool high_contrast, bool apps_use_dark_theme) {
  Palette palette{};
  if (high_contrast) {
    // Texts are written only on window-coloured surfaces: the frame has none.
    palette.high_contrast = true;
    palette.back[kPage] = palette.back[kEdit] = palette.back[kField] = ::GetSysColor(COLOR_WINDOW);
    palette.back[kFrame] = ::GetSysColor(COLOR_BTNFACE);
    palette.text = palette.notice = ::GetSysColor(COLOR_WINDOWTEXT);
    return palette;
  }
  palette.dark = appearance == Appearance::kDark ||
                 (appearance == Appearance::kDynamic && apps_use_dark_theme);
  if (palette.dark) {
    palette.back[kPage] = RGB(0x20, 0x20, 0x20);
    palette.back[kFrame] = palette.back[kEdit] = RGB(0x2B, 0x2B, 0x2B);
    palette.back[kField] = RGB(0x38, 0x38, 0x38);
    palette.text = RGB(0xF0, 0xF0, 0xF0);
    palette.notice = RGB(0x9F, 0xC8, 0xE0);
  } else {
    palette.back[kPage] = palette.back[kEdit] = RGB(0xFF, 0xFF, 0xFF);
    palette.back[kFrame] = RGB(0xE1, 0xE1, 0xE1);
    palette.back[kField] = ::GetSysColor(COLOR_BTNFACE);
    palette.text = ::GetSysColor(COLOR_WINDOWTEXT);
    palette.notice = RGB(0x30, 0x3B, 0x41);
  }
  return palette;
}

void ApplyDarkTitleBar(HWND window, bool dark) {
  using SetAttributeFn = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
  static const auto set_attribute = platform::Proc<SetAttributeFn>(
      platform::LoadSystemLibrary(L"dwmapi.dll"), "DwmSetWindowAttribute");
  if (set_attribute == nullptr) return;
  const BOOL value = dark ? TRUE : FALSE;
  // DWMWA_USE_IMMERSIVE_DARK_MODE is 20 from Windows 10 build 19041 on, 19 before it.
  if (FAILED(set_attribute(window, 20, &value, sizeof(value)))) {
    set_attribute(window, 19, &value, sizeof(value));
  }
}

void ApplyControlTheme(HWND control, bool dark, bool check_box) {
  using SetThemeFn = HRESULT(WINAPI*)(HWND, LPCWSTR, LPCWSTR);
  static const auto set_theme =
      platform::Proc<SetThemeFn>(platform::LoadSystemLibrary(L"uxtheme.dll"), "SetWindowTheme");
  if (set_theme == nullptr) return;
  // The system's dark theme for buttons; a themed check box draws its text black whatever the
  // colours it is given, so in the dark it goes without a theme and takes ours.
  if (!dark) {
    set_theme(control, nullptr, nullptr);
  } else if (check_box) {
    set_theme(control, L"", L"");
  } else {
    set_theme(control, L"DarkMode_Explorer", nullptr);
  }
}

}  // namespace sfx::ui
