/*
 * Builds two modal dialogs from plain child controls and wraps the shell's folder picker. Both
 * dialog classes derive from Window: Run creates the window and its controls, then waits in
 * RunModalLoop, while HandleMessage turns commands and closing into a call of Finish, which sets
 * the done_ flag the loop watches. The window is only hidden at that point, so its controls can
 * still be read; the Window destructor destroys it when the dialog object goes out of scope. An
 * object serves one run, because done_ is never reset.
 */
#include "ui/win32/dialogs.h"

#include <commctrl.h>
#include <shlobj.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ui/win32/window.h"
#include "ui/win32/wizard_controls.h"

namespace sfx::ui {
namespace {

constexpr DWORD kDialogExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;

// Views the UTF-16 text as wchar_t, which is 16 bits wide on Windows. The pointer holds only while
// `text` lives unchanged.
const wchar_t* W(const WideString& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

// For a child window the menu argument carries the control's id, which comes back in the low word
// of WM_COMMAND's wparam. The control does not own `font`: the caller keeps it alive while the
// control is in use.
HWND AddControl(HWND parent, const wchar_t* window_class, const wchar_t* text, DWORD style, int id,
                const RECT& rect, HFONT font) {
  // A mirrored dialog (a right-to-left language) reads its texts right to left.
  const DWORD ex_style =
      (::GetWindowLongW(parent, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0 ? WS_EX_RTLREADING : 0;
  const HWND control = ::CreateWindowExW(
      ex_style, window_class, text, WS_CHILD | WS_VISIBLE | style, rect.left, rect.top,
      rect.right - rect.left, rect.bottom - rect.top, parent,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleW(nullptr), nullptr);
  ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return control;
}

// Measures without drawing (DT_CALCRECT). With DT_WORDBREAK the text wraps at `max_width` and the
// height grows; with DT_SINGLELINE the rectangle widens to the text, so 0 will do as the width.
SIZE TextSize(HFONT font, const wchar_t* text, int max_width, UINT format) {
  const HDC dc = ::GetDC(nullptr);
  const HGDIOBJ old = ::SelectObject(dc, font);
  RECT rect{0, 0, max_width, 0};
  ::DrawTextW(dc, text, -1, &rect, format | DT_CALCRECT);
  ::SelectObject(dc, old);
  ::ReleaseDC(nullptr, dc);
  return SIZE{rect.right, rect.bottom};
}

// Moves a window of `size` (outer) to the middle of `over`, or of the screen's work area.
POINT Centred(SIZE size, HWND over) {
  RECT area{};
  if (over != nullptr && ::IsWindowVisible(over)) {
    ::GetWindowRect(over, &area);
  } else {
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  }
  // For example, 400 x 200 in a work area of 1920 x 1040 at the origin goes to (760, 420).
  return POINT{area.left + (area.right - area.left - size.cx) / 2,
               area.top + (area.bottom - area.top - size.cy) / 2};
}

// Ends a dialog's modal loop. The loop waits in GetMessage, which returns only for a posted
// message: an answer that arrives as a sent message (from another program, or from a control
// that sends its notification) would otherwise leave it waiting.
void Finish(HWND dialog, bool* done) {
  *done = true;
  ::ShowWindow(dialog, SW_HIDE);
  ::PostMessageW(dialog, WM_NULL, 0, 0);
}

class ConfirmDialog final : public Window {
 public:
  // Measures the text and captions first, since the window's size follows from them. A failed
  // creation, or a loop that ends without an answer, gives kCancel.
  PromptAnswer Run(HWND owner, const WideString& text, unsigned buttons, HFONT font, unsigned dpi) {
    const auto S = [dpi](int value) { return Scale(value, dpi); };
    struct ButtonEntry {
      unsigned flag;
      int id;
      const wchar_t* caption;
    };
    const ButtonEntry entries[] = {{kButtonYes, IDYES, L"&Yes"},
                                   {kButtonNo, IDNO, L"&No"},
                                   {kButtonCancel, IDCANCEL, L"Cancel"},
                                   {kButtonNoToAll, kIdNoToAll, L"N&o to All"},
                                   {kButtonYesToAll, kIdYesToAll, L"Yes to &All"}};
    has_yes_ = (buttons & kButtonYes) != 0;

    const SIZE text_size = TextSize(font, W(text), S(380), DT_WORDBREAK | DT_NOPREFIX);
    // The buttons shown, with their widths: at most every one of `entries`.
    std::pair<const ButtonEntry*, int> shown[std::size(entries)];
    size_t shown_count = 0;
    int row_width = 0;
    for (const ButtonEntry& entry : entries) {
      if ((buttons & entry.flag) == 0) continue;
      // A button is at least 75 units wide; a longer caption gets 20 units of room. At 96 DPI a
      // 64-pixel caption makes 84.
      const int width =
          std::max<int>(S(75), TextSize(font, entry.caption, 0, DT_SINGLELINE).cx + S(20));
      shown[shown_count++] = {&entry, width};
      // The gap counts from the second button on: three buttons of 75 make 75 + 81 + 81 = 237 at
      // 96 DPI.
      row_width += width + (row_width > 0 ? S(6) : 0);
    }
    const int icon = S(32);
    const int margin = S(12);
    // The wider of the text row and the button row decides. At 96 DPI a 200-pixel text needs 12 +
    // 32 + 12 + 200 + 12 = 268, and a button row of 237 needs 261, so the client area is 268 wide.
    const int client_width =
        std::max<int>(margin + icon + margin + text_size.cx + margin, margin + row_width + margin);
    // A text lower than the icon still gets the icon's height: at 96 DPI, 26 pixels of text give a
    // body of 32, buttons at 60 and a client height of 95.
    const int body_height = std::max(icon, static_cast<int>(text_size.cy));
    const int buttons_top = margin + body_height + S(16);
    const int client_height = buttons_top + S(23) + margin;

    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    const SIZE outer = OuterSize(client_width, client_height, style, kDialogExStyle, dpi);
    const POINT at = Centred(outer, owner);
    if (Create(kConfirmDialogClass, ::GetSysColorBrush(COLOR_BTNFACE), kDialogExStyle, style,
               L"Confirm", RECT{at.x, at.y, at.x + outer.cx, at.y + outer.cy}, owner) == nullptr) {
      return PromptAnswer::kCancel;
    }
    const HWND icon_control = AddControl(handle(), WC_STATICW, L"", SS_ICON, -1,
                                         RECT{margin, margin, margin + icon, margin + icon}, font);
    ::SendMessageW(icon_control, STM_SETICON,
                   reinterpret_cast<WPARAM>(::LoadIconW(nullptr, IDI_QUESTION)), 0);
    const int text_left = margin + icon + margin;
    AddControl(handle(), WC_STATICW, W(text), SS_NOPREFIX, -1,
               RECT{text_left, margin, text_left + text_size.cx, margin + text_size.cy}, font);
    // Centres the button row: (268 - 237) / 2 puts the first button at 15.
    int x = (client_width - row_width) / 2;
    HWND first = nullptr;
    for (size_t i = 0; i < shown_count; ++i) {
      const auto& [entry, width] = shown[i];
      const DWORD kind = entry->id == IDYES ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
      const HWND button =
          AddControl(handle(), WC_BUTTONW, entry->caption, kind | WS_TABSTOP, entry->id,
                     RECT{x, buttons_top, x + width, buttons_top + S(23)}, font);
      if (first == nullptr) first = button;
      x += width + S(6);
    }
    ::ShowWindow(handle(), SW_SHOW);
    // The keyboard starts on the first button shown, in the order of `entries`.
    if (first != nullptr) ::SetFocus(first);
    RunModalLoop(handle(), owner, &done_);
    return answer_;
  }

 private:
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) noexcept override {
    switch (message) {
      case WM_COMMAND:
        switch (LOWORD(wparam)) {
          case IDYES: Answer(PromptAnswer::kYes); break;
          case IDNO: Answer(PromptAnswer::kNo); break;
          // Escape arrives here too: IsDialogMessageW turns it into an IDCANCEL command, whether
          // or not a Cancel button is shown.
          case IDCANCEL: Answer(PromptAnswer::kCancel); break;
          case kIdNoToAll: Answer(PromptAnswer::kNoToAll); break;
          case kIdYesToAll: Answer(PromptAnswer::kYesToAll); break;
          default: break;
        }
        return 0;
      // IsDialogMessageW asks for the default button when Enter is pressed. Without a Yes button
      // there is none to report.
      case DM_GETDEFID: return has_yes_ ? MAKELRESULT(IDYES, DC_HASDEFID) : 0;
      case WM_CTLCOLORSTATIC:
        ::SetBkColor(reinterpret_cast<HDC>(wparam), ::GetSysColor(COLOR_BTNFACE));
        // Static controls paint their background with this brush, so the icon and text blend into
        // the dialog. System colour brushes belong to the system and are not deleted.
        return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
      // Not passed on, because DefWindowProcW would destroy the window here; that is left to the
      // destructor.
      case WM_CLOSE: Answer(PromptAnswer::kCancel); return 0;
      default: return Window::HandleMessage(message, wparam, lparam);
    }
  }
  void Answer(PromptAnswer answer) {
    // The first answer counts: messages that still arrive before the loop ends must not replace
    // it.
    if (done_) return;
    answer_ = answer;
    Finish(handle(), &done_);
  }

  bool done_ = false;
  bool has_yes_ = false;
  PromptAnswer answer_ = PromptAnswer::kCancel;
};

class LanguageChooser final : public Window {
 public:
  // Creates the window at a provisional size and fits it once the list's real height is known. If
  // creation fails, the preselected language stands.
  int Run(const LanguageList& list) {
    const unsigned dpi = WindowDpi(nullptr);
    const auto S = [dpi](int value) { return Scale(value, dpi); };
    font_ = MakeFont(11, FW_NORMAL, L"Tahoma", dpi);
    // No buttons in the title bar: the choice ends with OK (or Enter, or Escape).
    const DWORD style = WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN;
    if (Create(kLanguageChooserClass, ::GetSysColorBrush(COLOR_BTNFACE), kDialogExStyle, style,
               L"Choose your language", RECT{0, 0, S(300), S(80)}, nullptr) == nullptr) {
      return list.Selected;
    }
    // The 200 units of height include the dropped-down list; the closed box takes its height from
    // the font.
    list_ = AddControl(handle(), WC_COMBOBOXW, L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP,
                       kIdLanguageList, RECT{S(14), S(14), S(14 + 178), S(14 + 200)}, font_.get());
    // Items are added in list order and the box does not sort, so its selection index is also the
    // index into list.Items.
    for (const LanguageListItem& item : list.Items) {
      ::SendMessageW(list_, CB_ADDSTRING, 0,
                     reinterpret_cast<LPARAM>(W(item.Language->FDisplayName)));
    }
    if (list.Selected >= 0)
      ::SendMessageW(list_, CB_SETCURSEL, static_cast<WPARAM>(list.Selected), 0);
    // The closed box's actual height, which sets the height of the OK button and of the window.
    RECT list_rect{};
    ::GetWindowRect(list_, &list_rect);
    const int list_height = list_rect.bottom - list_rect.top;
    AddControl(handle(), WC_BUTTONW, L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, IDOK,
               RECT{S(206), S(14), S(206 + 75), S(14) + list_height}, font_.get());

    // The width is 14 + 178 + 14 + 75 + 14 = 295 units: margins, list, gap and button.
    const SIZE outer = OuterSize(S(178 + 117), list_height + S(28), style, kDialogExStyle, dpi);
    const POINT at = Centred(outer, nullptr);
    ::SetWindowPos(handle(), nullptr, at.x, at.y, outer.cx, outer.cy, SWP_NOZORDER);
    ::ShowWindow(handle(), SW_SHOW);
    ::SetForegroundWindow(handle());
    ::SetFocus(list_);
    RunModalLoop(handle(), nullptr, &done_);
    // CB_GETCURSEL gives CB_ERR, which is -1, when nothing is selected; the caller has to check
    // for it.
    return static_cast<int>(::SendMessageW(list_, CB_GETCURSEL, 0, 0));
  }

 private:
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) noexcept override {
    switch (message) {
      case WM_COMMAND:
        // Escape (IDCANCEL) accepts the current selection just as OK does. The list's own
        // notifications carry its id and are ignored.
        if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) Finish(handle(), &done_);
        return 0;
      case DM_GETDEFID: return MAKELRESULT(IDOK, DC_HASDEFID);
      case WM_CLOSE: Finish(handle(), &done_); return 0;
      default: return Window::HandleMessage(message, wparam, lparam);
    }
  }

  bool done_ = false;
  HWND list_ = nullptr;
  FontHandle font_;
};

bool IsFolder(const WideString& path) {
  const DWORD attributes = ::GetFileAttributesW(W(path));
  // The failure value has all bits set, the directory bit included, so it must be ruled out first.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The last parameter is BROWSEINFOW's lParam, here the path to select or 0 for none. TRUE tells
// the dialog that it is a string and not an item list.
int CALLBACK BrowseCallback(HWND dialog, UINT message, LPARAM, LPARAM start) {
  if (message == BFFM_INITIALIZED && start != 0) {
    ::SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, start);
  }
  return 0;
}

}  // namespace

PromptAnswer RunConfirmDialog(HWND owner, const WideString& text, unsigned buttons, HFONT font,
                              unsigned dpi) {
  ConfirmDialog dialog;
  return dialog.Run(owner, text, buttons, font, dpi);
}

int RunLanguageChooser(const LanguageList& list) {
  LanguageChooser chooser;
  return chooser.Run(list);
}

WideString BrowseForFolder(HWND owner, const WideString& title, const WideString& initial) {
  // The folder to select first: the one given, or the nearest one above it that exists (the
  // default folder is usually made by the installation itself).
  WideString start = initial;
  while (!start.empty() && !IsFolder(start)) {
    while (!start.empty() && (start.back() == u'\\' || start.back() == u'/')) start.pop_back();
    const size_t separator = start.find_last_of(u"\\/");
    // The separator is kept so that a drive's root stays "C:\"; "C:" alone means the current
    // folder on that drive.
    start = separator == WideString::npos ? WideString() : start.substr(0, separator + 1);
  }
  BROWSEINFOW info{};
  wchar_t display_name[MAX_PATH] = {};
  info.hwndOwner = owner;
  info.pszDisplayName = display_name;
  info.lpszTitle = W(title);
  // The new dialog style needs COM initialised on this thread, which RunWizardWindow does.
  info.ulFlags = BIF_NEWDIALOGSTYLE | BIF_RETURNONLYFSDIRS;
  info.lpfn = &BrowseCallback;
  // Points into `start`, which must stay unchanged until SHBrowseForFolderW returns.
  info.lParam = start.empty() ? 0 : reinterpret_cast<LPARAM>(W(start));
  const PIDLIST_ABSOLUTE item = ::SHBrowseForFolderW(&info);
  if (item == nullptr) return WideString();
  wchar_t path[MAX_PATH] = {};
  // Fails for items without a file-system path. The item list is ours to free in either case.
  const bool has_path = ::SHGetPathFromIDListW(item, path) != FALSE;
  ::CoTaskMemFree(item);
  return has_path ? WideString(reinterpret_cast<const char16_t*>(path)) : WideString();
}

}  // namespace sfx::ui
