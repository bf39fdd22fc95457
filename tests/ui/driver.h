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

// Writes what the window shows as a PNG file.
bool Screenshot(HWND window, const std::wstring& png_path);

// Files.
bool WriteFileBytes(const std::wstring& path, const std::string& bytes);
std::optional<std::string> ReadFileBytes(const std::wstring& path);
bool Exists(const std::wstring& path);
void RemoveTree(const std::wstring& path);
void MakeFolders(const std::wstring& path);

}  // namespace sfx::e2e
