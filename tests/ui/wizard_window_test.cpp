// The wizard window in this process, at 96 DPI and at 150 %: its size, its fonts, and room for
// every text in every language of the standard pack. (Fonts cannot be read from another
// process under Wine, which is why these checks run here and not through the package.)
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "driver.h"
#include "localization/form_localizer.h"
#include "localization/format_text.h"
#include "localization/languages.h"
#include "ui/win32/appearance.h"
#include "ui/win32/wizard_controls.h"
#include "ui/win32/wizard_window.h"
#include "wizard/wizard_texts.h"

namespace sfx::tests {
extern const std::string_view kStandardPackForTests;
}

namespace sfx::ui {
namespace {

LOGFONTW FontInfo(HFONT font) {
  LOGFONTW info{};
  ::GetObjectW(font, sizeof(info), &info);
  return info;
}

// The size a control's text needs with the control's font: wrapped to its width for labels.
SIZE Needed(HWND control, bool wrap) {
  const WideString text = WindowText(control);
  const HDC dc = ::GetDC(control);
  const HGDIOBJ old =
      ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)));
  RECT client{};
  ::GetClientRect(control, &client);
  RECT rect{0, 0, client.right, 0};
  ::DrawTextW(dc, reinterpret_cast<const wchar_t*>(text.c_str()), -1, &rect,
              DT_CALCRECT | (wrap ? DT_WORDBREAK : DT_SINGLELINE));
  ::SelectObject(dc, old);
  ::ReleaseDC(control, dc);
  return SIZE{rect.right, rect.bottom};
}

class WizardWindowLayout : public ::testing::TestWithParam<unsigned> {};

TEST_P(WizardWindowLayout, SizeFontsAndRoomForEveryText) {
  const unsigned dpi = GetParam();
  ASSERT_TRUE(gLanguages.LoadPack(tests::kStandardPackForTests));
  std::vector<std::string> codes;
  for (const auto& language : *gLanguages.GetLanguages()) codes.push_back(language->FCode);
  ASSERT_GE(codes.size(), 20u);
  for (const std::string& language : codes) {
    // A language whose letters this run's fonts lack is measured in the other run
    // (run_wizard_tests.sh): boxes in place of letters would measure nothing.
    if (!e2e::FontsDraw(language)) continue;
    SCOPED_TRACE(language);
    gLanguages.SetCurrentCode(language);
    WizardWindow window(dpi);
    ASSERT_TRUE(window.Create());
    window.EnsureAllPages();
    LocalizeForm(window.Form(), [](int number, const WideString& fallback) {
      return gLanguages.GetText(number, fallback);
    });

    RECT client{};
    ::GetClientRect(window.handle(), &client);
    EXPECT_EQ(client.right, Scale(495, dpi));
    EXPECT_EQ(client.bottom, Scale(358, dpi));

    const struct {
      int id;
      int height;
      bool bold;
      const wchar_t* face;
    } fonts[] = {{kIdNext, 11, false, L"Tahoma"},
                 {kIdFolderNotice, 11, false, L"Tahoma"},
                 {kIdStage, 16, true, L"Tahoma"},
                 {kIdCheckNotice, 13, true, L"Tahoma"},
                 {kIdFolder, 11, false, L"MS Sans Serif"}};
    for (const auto& font : fonts) {
      SCOPED_TRACE(font.id);
      const LOGFONTW info = FontInfo(window.FontOf(font.id));
      EXPECT_EQ(info.lfHeight, -Scale(font.height, dpi));
      EXPECT_EQ(info.lfWeight, font.bold ? FW_BOLD : FW_NORMAL);
      EXPECT_EQ(std::wstring(info.lfFaceName), font.face);
    }

    // The longest texts that code composes go in too: every heading and both Cancel captions.
    const WideString product = u"Demo Tool";
    for (const WizardStage stage :
         {WizardStage::Welcome, WizardStage::Details, WizardStage::PackageCheck,
          WizardStage::Extraction, WizardStage::Finish}) {
      const WideString heading = StageHeading(stage, product);
      ::SetWindowTextW(window.Control(kIdStage), reinterpret_cast<const wchar_t*>(heading.c_str()));
      const SIZE need = Needed(window.Control(kIdStage), true);
      RECT box{};
      ::GetClientRect(window.Control(kIdStage), &box);
      EXPECT_LE(need.cy, box.bottom) << "heading of stage " << static_cast<int>(stage);
    }
    for (const texts::TextId& id : {texts::kCancelButton, texts::kCloseButton}) {
      const WideString caption = Text(id);
      ::SetWindowTextW(window.Control(kIdCancel),
                       reinterpret_cast<const wchar_t*>(caption.c_str()));
      RECT box{};
      ::GetClientRect(window.Control(kIdCancel), &box);
      EXPECT_LE(Needed(window.Control(kIdCancel), false).cx, box.right - Scale(8, dpi));
    }

    // Every label, button and check box holds its text.
    const struct {
      int id;
      bool wrap;
      int extra;  // room the control itself takes (the check box's box)
    } texts_to_fit[] = {
        {kIdFolderNotice, true, 0},   {kIdCheckNotice, true, 0},  {kIdCheckCaption, true, 0},
        {kIdCompleteNotice, true, 0}, {kIdFinishNotice, true, 0}, {kIdBrowse, false, 8},
        {kIdOpenFolder, false, 8},    {kIdComplain, false, 8},    {kIdBack, false, 8},
        {kIdNext, false, 8},          {kIdRunProgram, false, 20},
    };
    for (const auto& item : texts_to_fit) {
      const HWND control = window.Control(item.id);
      SCOPED_TRACE(WideToUtf8(WindowText(control)));
      RECT box{};
      ::GetClientRect(control, &box);
      const SIZE need = Needed(control, item.wrap);
      if (item.wrap) {
        EXPECT_LE(need.cy, box.bottom);
      } else {
        EXPECT_LE(need.cx + Scale(item.extra, dpi), box.right);
        EXPECT_LE(need.cy, box.bottom);
      }
    }
  }
  gLanguages.Clear();
}

INSTANTIATE_TEST_SUITE_P(Dpi, WizardWindowLayout, ::testing::Values(96u, 144u));
double Luminance(COLORREF colour) {
  const auto linear = [](unsigned channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(GetRValue(colour)) + 0.7152 * linear(GetGValue(colour)) +
         0.0722 * linear(GetBValue(colour));
}

double ContrastRatio(COLORREF a, COLORREF b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Wine cannot switch high contrast on, so its palette is checked here, with this process's
// system colours set as Windows' "High Contrast Black" and "High Contrast White" set them.
TEST(WizardPaletteTest, HighContrastTakesTheSystemsColoursWhateverTheAppearance) {
  const int elements[] = {COLOR_WINDOW, COLOR_WINDOWTEXT, COLOR_BTNFACE, COLOR_BTNTEXT};
  COLORREF saved[4];
  for (size_t i = 0; i < 4; ++i) saved[i] = ::GetSysColor(elements[i]);
  const COLORREF schemes[][4] = {
      {RGB(0, 0, 0), RGB(255, 255, 255), RGB(0, 0, 0), RGB(255, 255, 255)},
      {RGB(255, 255, 255), RGB(0, 0, 0), RGB(255, 255, 255), RGB(0, 0, 0)}};
  for (const auto& scheme : schemes) {
    ASSERT_TRUE(::SetSysColors(4, elements, scheme));
    for (const Appearance appearance :
         {Appearance::kLight, Appearance::kDark, Appearance::kDynamic}) {
      const Palette palette = MakePalette(appearance, true, true);
      EXPECT_TRUE(palette.high_contrast);
      EXPECT_FALSE(palette.dark);
      EXPECT_EQ(palette.text, ::GetSysColor(COLOR_WINDOWTEXT));
      EXPECT_EQ(palette.notice, ::GetSysColor(COLOR_WINDOWTEXT));
      for (const Surface surface : {kPage, kField, kEdit}) {
        EXPECT_EQ(palette.back[surface], ::GetSysColor(COLOR_WINDOW));
        EXPECT_GE(ContrastRatio(palette.text, palette.back[surface]), 4.5);
      }
      EXPECT_EQ(palette.back[kFrame], ::GetSysColor(COLOR_BTNFACE));
    }
  }
  ASSERT_TRUE(::SetSysColors(4, elements, saved));
  // Without high contrast: ours, light or dark as asked, every text at 4.5:1 or more.
  for (const bool dark_theme : {false, true}) {
    const Palette palette = MakePalette(Appearance::kDynamic, false, dark_theme);
    EXPECT_EQ(palette.dark, dark_theme);
    for (int surface = 0; surface < kSurfaceCount; ++surface) {
      if (surface == kFrame) continue;
      EXPECT_GE(ContrastRatio(palette.text, palette.back[surface]), 4.5) << surface;
    }
    EXPECT_GE(ContrastRatio(palette.notice, palette.back[kPage]), 4.5);
    EXPECT_EQ(Luminance(palette.back[kPage]) < 0.2, dark_theme);
  }
  EXPECT_FALSE(MakePalette(Appearance::kLight, false, true).dark);
  EXPECT_TRUE(MakePalette(Appearance::kDark, false, false).dark);
}

}  // namespace
}  // namespace sfx::ui
