// A small base for the program's windows, and owned GDI handles. The window procedure binds the
// object at creation and hands every message to HandleMessage; the object owns its window.
#pragma once

#include <windows.h>

#include <memory>
#include <type_traits>

#include "common/text.h"

namespace sfx::ui {

struct GdiObjectDeleter {
  void operator()(HGDIOBJ object) const noexcept { ::DeleteObject(object); }
};
using FontHandle = std::unique_ptr<std::remove_pointer_t<HFONT>, GdiObjectDeleter>;
using BrushHandle = std::unique_ptr<std::remove_pointer_t<HBRUSH>, GdiObjectDeleter>;
using BitmapHandle = std::unique_ptr<std::remove_pointer_t<HBITMAP>, GdiObjectDeleter>;

class Window {
 public:
  Window() = default;
  // Destroys the window if it still exists; its messages no longer reach the object by then.
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Null before creation and after the window has been destroyed.
  HWND handle() const { return handle_; }

 protected:
  // Registers `class_name` on first use and creates the window, bound to this object from its
  // first message on. Null when the system refuses.
  HWND Create(const wchar_t* class_name, HBRUSH background, DWORD ex_style, DWORD style,
              const wchar_t* title, const RECT& rect, HWND parent);
  // The window's messages; the default hands them to DefWindowProcW.
  virtual LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) noexcept;

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam,
                                    LPARAM lparam) noexcept;
  HWND handle_ = nullptr;
};

// Runs a modal loop for `dialog` until `*done` is set: the owner (may be null) is disabled
// meanwhile, and the keyboard works as in a dialog (Tab, Enter, Escape, mnemonics). A
// WM_QUIT met meanwhile is posted again for the outer loop.
void RunModalLoop(HWND dialog, HWND owner, const bool* done);

// Scales a length at 96 DPI to `dpi`.
inline int Scale(int value, unsigned dpi) { return ::MulDiv(value, static_cast<int>(dpi), 96); }

// The DPI of the monitor the window is on (of the system before Windows 10).
unsigned WindowDpi(HWND window);
// The outer size of a window with `style` whose client area is `width` x `height` at `dpi`.
SIZE OuterSize(int width, int height, DWORD style, DWORD ex_style, unsigned dpi);

// A font of `pixels` (at 96 DPI) scaled to `dpi`, of `weight` and `face`.
FontHandle MakeFont(int pixels, int weight, const wchar_t* face, unsigned dpi);

// The wide text of a window.
WideString WindowText(HWND window);

}  // namespace sfx::ui
