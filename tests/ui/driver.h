// Driving a Windows program's windows from another process, as its user would, through window
// messages: starting it, finding its windows and controls, reading texts, pressing buttons,
// typing into edits, and taking screenshots.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sfx::e2e {

// An environment variable; empty when unset.
std::wstring Env(const wchar_t* name);

// Whether this run's fonts draw `language`'s letters: SFX_UI_LANGUAGES lists the languages
// ("ja,zh,ko"), or those it does not draw after a "-" ("-ja,zh,ko"); unset, every language.
bool FontsDraw(const std::string& language);

class Process {
 public:
  // Starts `command_line` with `extra_environment` ("NAME=value") added to this process's,
  // each in place of an inherited entry of the same name.
  static std::unique_ptr<Process> Start(const std::wstring& command_line,
                                        const std::vector<std::wstring>& extra_environment = {});
  ~Process();  // ends the process if it still runs
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  DWORD id() const { return id_; }
  // The exit code, or nothing while it still runs after `timeout_ms`.
  std::optional<DWORD> Wait(DWORD timeout_ms);

 private:
  Process(HANDLE handle, DWORD id) : handle_(handle), id_(id) {}
  HANDLE handle_;
  DWORD id_;
};

// Runs a command to its end; its exit code, or nothing after `timeout_ms`.
std::optional<DWORD> Run(const std::wstring& command_line, DWORD timeout_ms = 120000);

// Polls `condition` every 20 ms until it holds; false after `timeout_ms`.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeout_ms = 60000);

// A visible top-level window of process `process_id` of class `class_name`; null when none
// appears within `timeout_ms`.
HWND WaitForWindow(DWORD process_id, const wchar_t* class_name, DWORD timeout_ms = 60000);
// The visible top-level windows of the process of class `class_name`.
std::vector<HWND> WindowsOf(DWORD process_id, const wchar_t* class_name);

// The descendant of `parent` with control id `id`; null when there is none.
HWND Child(HWND parent, int id);
std::wstring Text(HWND window);
std::wstring ClassOf(HWND window);
// Sets an edit's text and tells its parent, as typing would.
void TypeInto(HWND edit, const std::wstring& text);
// Presses a button (it must be visible and enabled).
void Click(HWND button);
// Presses and releases a key in the window of the process that has the keyboard focus. (Keys
// posted to another process reach its handlers; they do not type characters under Wine.)
void PressKey(DWORD process_id, UINT key);

// A message box or other dialog of the process: its window, title and the texts of its static
// controls joined by line breaks.
struct Dialog {
  HWND window = nullptr;
  std::wstring title;
  std::wstring text;
};
std::optional<Dialog> WaitForDialog(DWORD process_id, DWORD timeout_ms = 60000);
// The dialog's button with `caption` (ignoring "&"), or null.
HWND ButtonWithCaption(HWND dialog, const std::wstring& caption);

// Copies `text` into the memory of process `process_id` and sends `message` with its address
// as lParam to `window` (for messages that carry a pointer and are not marshalled).
LRESULT SendWithRemoteText(DWORD process_id, HWND window, UINT message, WPARAM wparam,
                           const std::wstring& text);

// What a window shows, as 0x00RRGGBB pixels, and where it is on the screen.
struct Picture {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  // The most frequent colour in a rectangle given in screen coordinates.
  uint32_t Background(const RECT& screen_rect) const;
  // The highest contrast ratio (WCAG 2) of a pixel there against that background: for a text,
  // its strokes against what it is written on.
  double Contrast(const RECT& screen_rect) const;
};
std::optional<Picture> Capture(HWND window);
// WCAG 2's relative luminance of a pixel, 0 (black) to 1 (white).
double Luminance(uint32_t pixel);

// What a screen reader reads of a window: the name of its client object (MSAA), as read from
// another process; empty when it has none.
std::wstring AccessibleName(HWND window);

// The announcements of process `process_id` (0: any), as a screen reader hears them: its live
// regions' changes (EVENT_OBJECT_LIVEREGIONCHANGED, through an out-of-context WinEvent hook on
// a thread of its own that takes each event as it comes), each with the region's name read at
// once. One at a time.
class ReaderLog {
 public:
  explicit ReaderLog(DWORD process_id);
  ~ReaderLog();
  ReaderLog(const ReaderLog&) = delete;
  ReaderLog& operator=(const ReaderLog&) = delete;
  std::vector<std::wstring> announcements() const;

 private:
  static void CALLBACK OnEvent(HWINEVENTHOOK hook, DWORD event, HWND window, LONG object,
                               LONG child, DWORD thread, DWORD time);
  static DWORD WINAPI Listen(void* self);
  DWORD process_id_;
  HANDLE thread_ = nullptr;
  DWORD thread_id_ = 0;
  HANDLE ready_ = nullptr;
  mutable CRITICAL_SECTION lock_;
  std::vector<std::wstring> announcements_;
};

// Writes what the window shows as a PNG file.
bool Screenshot(HWND window, const std::wstring& png_path);
bool SavePng(const Picture& picture, const std::wstring& png_path);

// Files.
bool WriteFileBytes(const std::wstring& path, const std::string& bytes);
std::optional<std::string> ReadFileBytes(const std::wstring& path);
bool Exists(const std::wstring& path);
void RemoveTree(const std::wstring& path);
void MakeFolders(const std::wstring& path);

}  // namespace sfx::e2e
