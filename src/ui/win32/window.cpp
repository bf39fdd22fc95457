/*
 * Ties a Win32 window to a C++ object and supplies the modal loop and the DPI-aware measures that
 * dialogs need. Create passes the object's pointer through CreateWindowExW; Procedure stores it in
 * the window's user data at WM_NCCREATE, routes messages from then on to the virtual
 * HandleMessage, and drops the link at WM_NCDESTROY. Newer user32 functions are looked up at run
 * time, with older calls as the fallback.
 */
#include "ui/win32/window.h"

#include <string>

#include "platform/win32/win_text.h"

namespace sfx::ui {

Window::~Window() {
  if (handle_ == nullptr) return;
  // The derived object is gone: the window's last messages go to the default procedure.
  ::SetWindowLongPtrW(handle_, GWLP_USERDATA, 0);
  ::DestroyWindow(handle_);
}

HWND Window::Create(const wchar_t* class_name, HBRUSH background, DWORD ex_style, DWORD style,
                    const wchar_t* title, const RECT& rect, HWND parent) {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  // A class is registered once per name, so later windows of that name keep the first one's
  // background.
  if (!::GetClassInfoExW(instance, class_name, &window_class)) {
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = &Window::Procedure;
    window_class.hInstance = instance;
    window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = background;
    window_class.lpszClassName = class_name;
    window_class.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(1));
    if (::RegisterClassExW(&window_class) == 0) return nullptr;
  }
  // `this` is a Window* here, so Procedure can cast the untyped pointer straight back to Window*.
  return ::CreateWindowExW(ex_style, class_name, title, style, rect.left, rect.top,
                           rect.right - rect.left, rect.bottom - rect.top, parent, nullptr,
                           instance, this);
}

LRESULT Window::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  return ::DefWindowProcW(handle_, message, wparam, lparam);
}

LRESULT CALLBACK Window::Procedure(HWND window, UINT message, WPARAM wparam,
                                   LPARAM lparam) noexcept {
  auto* self = reinterpret_cast<Window*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_NCCREATE) {
    self = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    self->handle_ = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  // Some messages, such as WM_GETMINMAXINFO, can come before WM_NCCREATE, when no object is bound
  // yet.
  if (self == nullptr) return ::DefWindowProcW(window, message, wparam, lparam);
  const LRESULT result = self->HandleMessage(message, wparam, lparam);
  // The window's last message. The link is cut only after HandleMessage, which still needs
  // handle_; the object must therefore outlive this call.
  if (message == WM_NCDESTROY) {
    ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    self->handle_ = nullptr;
  }
  return result;
}

void RunModalLoop(HWND dialog, HWND owner, const bool* done) {
  // An owner that was already disabled, say by an outer dialog, is left that way at the end.
  const bool owner_enabled = owner != nullptr && ::IsWindowEnabled(owner);
  if (owner_enabled) ::EnableWindow(owner, FALSE);
  MSG message;
  bool quit = false;
  int exit_code = 0;
  // The flag is looked at only between messages, so whoever sets it must also post one, as Finish
  // does in dialogs.cpp.
  while (!*done) {
    const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      quit = true;
      exit_code = static_cast<int>(message.wParam);
      break;
    }
    // GetMessageW returns -1 on an error; the loop then ends with `*done` still unset.
    if (got < 0) break;
    // A message taken here has already been dispatched and must not be handled twice.
    if (::IsDialogMessageW(dialog, &message)) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  // The owner is enabled before the dialog goes, so that it gets the activation back.
  if (owner_enabled) ::EnableWindow(owner, TRUE);
  if (quit) ::PostQuitMessage(exit_code);
}

unsigned WindowDpi(HWND window) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static const auto get_dpi = reinterpret_cast<GetDpiForWindowFn>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  // Without a window, or where the function is missing, the screen's DPI is used.
  if (get_dpi != nullptr && window != nullptr) {
    const UINT dpi = get_dpi(window);
    if (dpi != 0) return dpi;
  }
  const HDC screen = ::GetDC(nullptr);
  const int dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
  ::ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<unsigned>(dpi) : 96;
}

SIZE OuterSize(int width, int height, DWORD style, DWORD ex_style, unsigned dpi) {
  using AdjustForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const auto adjust_for_dpi = reinterpret_cast<AdjustForDpiFn>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
  // The frame grows the rectangle outwards, left and top below zero, so the size is taken as
  // differences.
  RECT rect{0, 0, width, height};
  if (adjust_for_dpi != nullptr) {
    adjust_for_dpi(&rect, style, FALSE, ex_style, dpi);
  } else {
    ::AdjustWindowRectEx(&rect, style, FALSE, ex_style);
  }
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

FontHandle MakeFont(int pixels, int weight, const wchar_t* face, unsigned dpi) {
  // A negative height asks for the character height rather than the cell height. 11 pixels at 144
  // DPI are 16.5, which MulDiv rounds to 17.
  return FontHandle(::CreateFontW(-Scale(pixels, dpi), 0, 0, 0, weight, FALSE, FALSE, FALSE,
                                  DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                  DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face));
}

WideString WindowText(HWND window) {
  const int length = ::GetWindowTextLengthW(window);
  // One more character for the terminator, which the final resize cuts off. A failed or empty read
  // gives an empty string.
  WideString text(static_cast<size_t>(length) + 1, u'\0');
  const int got = ::GetWindowTextW(window, platform::AsWin(text), length + 1);
  text.resize(static_cast<size_t>(got > 0 ? got : 0));
  return text;
}

}  // namespace sfx::ui
