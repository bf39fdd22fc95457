/*
 * Drives the windows of another process from outside. It starts the program with an edited
 * environment block, polls until a window, dialog or focus appears, and then acts on the handles
 * through messages. Searches by process id go through WindowsOf, which sees visible top-level
 * windows only; controls are then looked up beneath such a window. A capture is copied off the
 * screen into a Picture, and the colour measurements and the PNG writer work on that copy alone.
 * ReaderLog runs its own thread, whose hook callback finds the object through a global pointer and
 * shares its list with callers under a lock.
 */
#include "driver.h"

#include <oleacc.h>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cwchar>
#include <map>

namespace sfx::e2e {
namespace {

// Carries the filter into the enumeration callback and the matches back out; a null class_name
// accepts every class.
struct FindData {
  DWORD process_id;
  const wchar_t* class_name;
  std::vector<HWND> found;
};

BOOL CALLBACK CollectTopLevel(HWND window, LPARAM data) {
  auto* find = reinterpret_cast<FindData*>(data);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  // TRUE means "go on enumerating", so a window that does not match is skipped without ending the
  // search.
  if (owner != find->process_id || !::IsWindowVisible(window)) return TRUE;
  if (find->class_name == nullptr || ClassOf(window) == find->class_name)
    find->found.push_back(window);
  return TRUE;
}

void PutBe32(std::string& out, uint32_t value) {
  // Most significant byte first: 13 is written as 00 00 00 0D. The cast keeps the low eight bits
  // of each shifted value.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

void PutChunk(std::string& out, const char* type, const std::string& data) {
  PutBe32(out, static_cast<uint32_t>(data.size()));
  // The length field counts the data only, but the checksum covers type and data, so the two are
  // joined first. `type` must point to at least four characters.
  const std::string body = std::string(type, 4) + data;
  out += body;
  PutBe32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                           static_cast<uInt>(body.size()))));
}

std::wstring StripAmpersands(std::wstring text) {
  std::wstring out;
  for (const wchar_t c : text) {
    if (c != L'&') out.push_back(c);
  }
  return out;
}

}  // namespace

std::wstring Env(const wchar_t* name) {
  wchar_t buffer[4096];
  const DWORD length = ::GetEnvironmentVariableW(name, buffer, 4096);
  // On success the length excludes the terminator; when the buffer is too small it is the size
  // needed, which is above 4096. A value that does not fit therefore reads as empty, like an unset
  // one.
  return length > 0 && length < 4096 ? std::wstring(buffer, length) : std::wstring();
}

bool FontsDraw(const std::string& language) {
  const std::wstring list = Env(L"SFX_UI_LANGUAGES");
  if (list.empty()) return true;
  const bool except = list[0] == L'-';
  // Commas at both ends let only whole codes match: "-ja,zh" becomes ",ja,zh," and "ja" is sought
  // as ",ja,".
  const std::wstring codes = L"," + list.substr(except ? 1 : 0) + L",";
  const bool listed = codes.find(L"," + std::wstring(language.begin(), language.end()) + L",") !=
                      std::wstring::npos;
  // With "ja,zh", "ja" gives true != false, so it is drawn. With "-ja,zh", "ja" gives true !=
  // true, so it is not, while "en" gives false != true and is.
  return listed != except;
}

std::unique_ptr<Process> Process::Start(const std::wstring& command_line,
                                        const std::vector<std::wstring>& extra_environment) {
  // An extra entry takes the place of an inherited one of the same name.
  const auto same_name = [](const std::wstring& entry, const wchar_t* other) {
    // The comparison includes the "=", so "PATH=" does not match "PATHEXT=", and it ignores case,
    // as Windows does for variable names. An extra entry without "=" replaces nothing.
    const size_t length = entry.find(L'=');
    return length != std::wstring::npos && ::_wcsnicmp(entry.c_str(), other, length + 1) == 0;
  };
  std::wstring environment;
  wchar_t* inherited = ::GetEnvironmentStringsW();
  // The block is a run of NUL-terminated strings closed by an empty one, hence the step of length
  // plus one.
  for (const wchar_t* entry = inherited; *entry != L'\0'; entry += wcslen(entry) + 1) {
    if (std::any_of(extra_environment.begin(), extra_environment.end(),
                    [&](const std::wstring& extra) { return same_name(extra, entry); })) {
      continue;
    }
    environment += entry;
    environment.push_back(L'\0');
  }
  ::FreeEnvironmentStringsW(inherited);
  for (const std::wstring& entry : extra_environment) {
    environment += entry;
    environment.push_back(L'\0');
  }
  // The empty string that ends the block; without it CreateProcessW would read past the last
  // entry.
  environment.push_back(L'\0');
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  // CreateProcessW may write into its command line, so it gets a copy of its own.
  std::wstring line = command_line;
  // The flag declares the block as wide characters; without it the block would be taken for ANSI
  // text.
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                        environment.data(), nullptr, &startup, &info)) {
    return nullptr;
  }
  ::CloseHandle(info.hThread);
  // The constructor is private, which rules out make_unique. The new object owns the process
  // handle and closes it in its destructor.
  return std::unique_ptr<Process>(new Process(info.hProcess, info.dwProcessId));
}

Process::~Process() {
  // A wait of zero only asks whether the process still runs. Termination is asynchronous, so the
  // second wait lets the process really end before the caller goes on, for example to delete its
  // files.
  if (::WaitForSingleObject(handle_, 0) == WAIT_TIMEOUT) {
    ::TerminateProcess(handle_, 99);
    ::WaitForSingleObject(handle_, 10000);
  }
  ::CloseHandle(handle_);
}

std::optional<DWORD> Process::Wait(DWORD timeout_ms) {
  // Running out of time leaves the process running, so Wait can be called again.
  if (::WaitForSingleObject(handle_, timeout_ms) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  ::GetExitCodeProcess(handle_, &code);
  return code;
}

std::optional<DWORD> Run(const std::wstring& command_line, DWORD timeout_ms) {
  const auto process = Process::Start(command_line);
  // Nothing is returned both when the start fails and when time runs out; in the second case the
  // Process destructor ends the program on return.
  if (!process) return std::nullopt;
  return process->Wait(timeout_ms);
}

bool WaitUntil(const std::function<bool()>& condition, DWORD timeout_ms) {
  const ULONGLONG deadline = ::GetTickCount64() + timeout_ms;
  // The condition is tested before the clock, so it runs at least once even with a timeout of
  // zero, and once more after the last sleep.
  while (!condition()) {
    if (::GetTickCount64() >= deadline) return false;
    ::Sleep(20);
  }
  return true;
}

std::vector<HWND> WindowsOf(DWORD process_id, const wchar_t* class_name) {
  FindData find{process_id, class_name, {}};
  ::EnumWindows(&CollectTopLevel, reinterpret_cast<LPARAM>(&find));
  return find.found;
}

HWND WaitForWindow(DWORD process_id, const wchar_t* class_name, DWORD timeout_ms) {
  HWND found = nullptr;
  WaitUntil(
      [&] {
        const std::vector<HWND> windows = WindowsOf(process_id, class_name);
        found = windows.empty() ? nullptr : windows.front();
        return found != nullptr;
      },
      timeout_ms);
  return found;
}

HWND Child(HWND parent, int id) {
  // The callback has to be a lambda without captures, so the id goes in and the window comes out
  // through this struct. EnumChildWindows also visits nested children, so a control inside a page
  // panel is found from the top-level window; FALSE stops at the first match.
  struct Search {
    int id;
    HWND found;
  } search{id, nullptr};
  ::EnumChildWindows(
      parent,
      [](HWND child, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        if (::GetDlgCtrlID(child) != s->id) return TRUE;
        s->found = child;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::wstring Text(HWND window) {
  // WM_GETTEXT is marshalled between processes; GetWindowText is not for other processes.
  const LRESULT length = ::SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
  // One character more for the terminator that WM_GETTEXT writes. The count it returns leaves the
  // terminator out, so the resize below trims it, and also fits a text that became shorter between
  // the two messages.
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const LRESULT got = ::SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(text.size()),
                                     reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(got));
  return text;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[256];
  const int length = ::GetClassNameW(window, name, 256);
  return std::wstring(name, length > 0 ? static_cast<size_t>(length) : 0);
}

// Both messages are sent, not posted, so the parent has handled the change on return and its
// effects, such as a button becoming enabled, can be read at once.
void TypeInto(HWND edit, const std::wstring& text) {
  // Keys posted to another process do not type characters under Wine: the text is set and the
  // change announced as the edit would.
  ::SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  ::SendMessageW(::GetParent(edit), WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(edit), EN_CHANGE),
                 reinterpret_cast<LPARAM>(edit));
}

void Click(HWND button) {
  // Not SendMessage: a click that opens a modal dialog would not return until it closes. The
  // message that follows returns once the click has been handled (or a modal loop has begun).
  ::SendNotifyMessageW(button, BM_CLICK, 0, 0);
  DWORD_PTR ignored = 0;
  ::SendMessageTimeoutW(button, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &ignored);
}

void PressKey(DWORD process_id, UINT key) {
  HWND target = nullptr;
  WaitUntil(
      [&] {
        // Keyboard focus belongs to a thread, so the thread behind each visible window is asked in
        // turn and the first with a focused window is used.
        for (const HWND window : WindowsOf(process_id, nullptr)) {
          GUITHREADINFO info{};
          info.cbSize = sizeof(info);
          if (::GetGUIThreadInfo(::GetWindowThreadProcessId(window, nullptr), &info) &&
              info.hwndFocus != nullptr) {
            target = info.hwndFocus;
            return true;
          }
        }
        return false;
      },
      10000);
  if (target == nullptr) return;
  // In lParam the low word is the repeat count, bits 16 to 23 the scan code, and bits 30 and 31
  // mark a release. Enter, scan code 0x1C, gives 0x001C0001 down and 0xC01C0001 up.
  const UINT scan = ::MapVirtualKeyW(key, MAPVK_VK_TO_VSC);
  ::PostMessageW(target, WM_KEYDOWN, key, 1 | (static_cast<LPARAM>(scan) << 16));
  ::PostMessageW(target, WM_KEYUP, key, 1 | (static_cast<LPARAM>(scan) << 16) | (3ll << 30));
}

std::optional<Dialog> WaitForDialog(DWORD process_id, DWORD timeout_ms) {
  std::optional<Dialog> result;
  WaitUntil(
      [&] {
        // "#32770" is the system's class for dialogs and message boxes. The first one found is
        // read once, as it stands at that moment.
        for (const HWND window : WindowsOf(process_id, L"#32770")) {
          Dialog dialog{window, Text(window), L""};
          // Message boxes carry their text in a static control (id 0xFFFF on Windows, 100 under
          // Wine): every static with text counts.
          for (HWND child = ::GetWindow(window, GW_CHILD); child != nullptr;
               child = ::GetWindow(child, GW_HWNDNEXT)) {
            if (_wcsicmp(ClassOf(child).c_str(), L"Static") != 0) continue;
            const std::wstring text = Text(child);
            if (text.empty()) continue;
            if (!dialog.text.empty()) dialog.text += L"\n";
            dialog.text += text;
          }
          result = dialog;
          return true;
        }
        return false;
      },
      timeout_ms);
  return result;
}

// Looks at direct children only. Both captions lose their ampersands, so "Yes to &All" and "Yes to
// All" find the same button.
HWND ButtonWithCaption(HWND dialog, const std::wstring& caption) {
  for (HWND child = ::GetWindow(dialog, GW_CHILD); child != nullptr;
       child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (_wcsicmp(ClassOf(child).c_str(), L"Button") == 0 &&
        StripAmpersands(Text(child)) == StripAmpersands(caption)) {
      return child;
    }
  }
  return nullptr;
}

LRESULT SendWithRemoteText(DWORD process_id, HWND window, UINT message, WPARAM wparam,
                           const std::wstring& text) {
  const HANDLE process = ::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, process_id);
  if (process == nullptr) return 0;
  // Counts the terminator: "ab" takes (2 + 1) * 2 = 6 bytes.
  const SIZE_T bytes = (text.size() + 1) * sizeof(wchar_t);
  void* remote =
      ::VirtualAllocEx(process, nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  LRESULT result = 0;
  if (remote != nullptr && ::WriteProcessMemory(process, remote, text.c_str(), bytes, nullptr)) {
    // SendMessageW returns only after the window has handled the message, so the remote block can
    // be freed straight afterwards; the receiver must not keep the pointer.
    result = ::SendMessageW(window, message, wparam, reinterpret_cast<LPARAM>(remote));
  }
  if (remote != nullptr) ::VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  ::CloseHandle(process);
  return result;
}

std::optional<Picture> Capture(HWND window) {
  // Let the window finish painting before the picture is taken.
  ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  DWORD_PTR ignored = 0;
  ::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_BLOCK, 5000, &ignored);
  ::Sleep(150);
  RECT rect{};
  ::GetWindowRect(window, &rect);
  Picture picture;
  picture.left = rect.left;
  picture.top = rect.top;
  picture.width = rect.right - rect.left;
  picture.height = rect.bottom - rect.top;
  // If GetWindowRect fails, rect stays zeroed and ends here too. The test comes before any GDI
  // object is made, so there is nothing to release.
  if (picture.width <= 0 || picture.height <= 0) return std::nullopt;
  // The source is the screen, not the window, so whatever covers the window is in the picture as
  // well.
  const HDC screen = ::GetDC(nullptr);
  const HDC memory = ::CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = picture.width;
  // A negative height stores the top row first, which At relies on. At 32 bits per pixel rows have
  // no padding, so the block can be copied in one piece.
  info.bmiHeader.biHeight = -picture.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  const HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  const HGDIOBJ old = ::SelectObject(memory, bitmap);
  ::BitBlt(memory, 0, 0, picture.width, picture.height, screen, rect.left, rect.top,
           SRCCOPY | CAPTUREBLT);
  ::GdiFlush();
  // The bits may be read directly only after GdiFlush has completed the queued BitBlt, and must be
  // copied before DeleteObject frees them.
  const auto* pixels = static_cast<const uint32_t*>(bits);
  picture.pixels.assign(pixels, pixels + static_cast<size_t>(picture.width) * picture.height);
  ::SelectObject(memory, old);
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
  return picture;
}

double Luminance(uint32_t pixel) {
  // Turns an sRGB channel into linear light. Channels 0 to 10 take the straight part, since 10 /
  // 255 is about 0.039; higher ones take the power curve. The three weights below add up to 1, so
  // white gives 1.
  const auto linear = [](uint32_t channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(pixel >> 16 & 0xFF) + 0.7152 * linear(pixel >> 8 & 0xFF) +
         0.0722 * linear(pixel & 0xFF);
}

uint32_t Picture::Background(const RECT& screen_rect) const {
  std::map<uint32_t, int> counts;
  // Subtracting the picture's origin turns screen coordinates into pixel indices, with right and
  // bottom excluded: with left at 100, a rectangle from 110 to 120 covers x 10 to 19.
  for (int y = screen_rect.top - top; y < screen_rect.bottom - top; ++y) {
    for (int x = screen_rect.left - left; x < screen_rect.right - left; ++x) {
      // Parts outside the picture are skipped, and the unused top byte is masked off so that equal
      // colours count as one.
      if (x >= 0 && y >= 0 && x < width && y < height) ++counts[At(x, y) & 0xFFFFFF];
    }
  }
  uint32_t most = 0;
  int most_count = -1;
  for (const auto& [colour, count] : counts) {
    // The map is ordered and the test is strict, so a tie goes to the lowest colour value. A
    // rectangle without pixels in the picture gives 0.
    if (count > most_count) most = colour, most_count = count;
  }
  return most;
}

double Picture::Contrast(const RECT& screen_rect) const {
  const double back = Luminance(Background(screen_rect));
  double best = 1.0;
  for (int y = screen_rect.top - top; y < screen_rect.bottom - top; ++y) {
    for (int x = screen_rect.left - left; x < screen_rect.right - left; ++x) {
      if (x < 0 || y < 0 || x >= width || y >= height) continue;
      const double l = Luminance(At(x, y));
      // The lighter value is always on top, so the ratio is at least 1, and white on black gives
      // 1.05 / 0.05 = 21.
      const double ratio = (std::max(l, back) + 0.05) / (std::min(l, back) + 0.05);
      best = std::max(best, ratio);
    }
  }
  return best;
}

std::wstring AccessibleName(HWND window) {
  IAccessible* object = nullptr;
  if (FAILED(::AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                          reinterpret_cast<void**>(&object))) ||
      object == nullptr) {
    return L"";
  }
  VARIANT self{};
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR name = nullptr;
  std::wstring text;
  // The call can succeed and still give no name, hence both tests. The caller owns the BSTR, so it
  // is copied and then freed.
  if (SUCCEEDED(object->get_accName(self, &name)) && name != nullptr) {
    text = name;
    ::SysFreeString(name);
  }
  object->Release();
  return text;
}

namespace {
// A WinEvent callback receives no pointer of the caller's, so OnEvent reaches its object through
// this; that is why only one ReaderLog may exist at a time.
ReaderLog* gReaderLog = nullptr;
}  // namespace

// The lock, the global pointer and the event are set up before the thread starts, because the
// thread uses them. The constructor then waits for the hook, so that a program started afterwards
// is heard from its first announcement.
ReaderLog::ReaderLog(DWORD process_id) : process_id_(process_id) {
  ::InitializeCriticalSection(&lock_);
  gReaderLog = this;
  ready_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  thread_ = ::CreateThread(nullptr, 0, &ReaderLog::Listen, this, 0, &thread_id_);
  ::WaitForSingleObject(ready_, 10000);
}

// The callback runs on the listening thread, so that thread is ended before the global pointer is
// cleared and the lock deleted.
ReaderLog::~ReaderLog() {
  ::PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
  ::WaitForSingleObject(thread_, 10000);
  ::CloseHandle(thread_);
  ::CloseHandle(ready_);
  gReaderLog = nullptr;
  ::DeleteCriticalSection(&lock_);
}

// Out-of-context events arrive through the message loop of the thread that set the hook, so hook
// and loop must stay together here. COM is initialised per thread, and OnEvent needs it to read
// names.
DWORD WINAPI ReaderLog::Listen(void* self) {
  auto* log = static_cast<ReaderLog*>(self);
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const HWINEVENTHOOK hook =
      ::SetWinEventHook(EVENT_OBJECT_LIVEREGIONCHANGED, EVENT_OBJECT_LIVEREGIONCHANGED, nullptr,
                        &ReaderLog::OnEvent, log->process_id_, 0, WINEVENT_OUTOFCONTEXT);
  MSG message;
  ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue, for WM_QUIT
  ::SetEvent(log->ready_);
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
  if (hook != nullptr) ::UnhookWinEvent(hook);
  ::CoUninitialize();
  return 0;
}

std::vector<std::wstring> ReaderLog::announcements() const {
  ::EnterCriticalSection(&lock_);
  std::vector<std::wstring> copy = announcements_;
  ::LeaveCriticalSection(&lock_);
  return copy;
}

void CALLBACK ReaderLog::OnEvent(HWINEVENTHOOK, DWORD, HWND window, LONG, LONG, DWORD, DWORD) {
  if (gReaderLog == nullptr) return;
  // Read before the lock is taken: this asks another process and may be slow, and announcements()
  // should not have to wait for it.
  const std::wstring name = AccessibleName(window);
  ::EnterCriticalSection(&gReaderLog->lock_);
  gReaderLog->announcements_.push_back(name);
  ::LeaveCriticalSection(&gReaderLog->lock_);
}

bool Screenshot(HWND window, const std::wstring& png_path) {
  const std::optional<Picture> picture = Capture(window);
  if (!picture) return false;
  return SavePng(*picture, png_path);
}

bool SavePng(const Picture& picture, const std::wstring& png_path) {
  const int width = picture.width;
  const int height = picture.height;
  std::string raw;
  // Each row is one filter byte and three bytes per pixel, so a 2 x 2 picture takes 2 * (2 * 3 +
  // 1) = 14 bytes.
  raw.reserve(static_cast<size_t>(height) * (width * 3 + 1));
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);  // no filter
    for (int x = 0; x < width; ++x) {
      const uint32_t p = picture.At(x, y);
      raw.push_back(static_cast<char>(p >> 16));
      raw.push_back(static_cast<char>(p >> 8));
      raw.push_back(static_cast<char>(p));
    }
  }

  // compressBound gives the worst case to allocate; compress2 then replaces packed_size with the
  // real length, to which the buffer is cut.
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packed_size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
                reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                9) != Z_OK) {
    return false;
  }
  packed.resize(packed_size);
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string header;
  PutBe32(header, static_cast<uint32_t>(width));
  PutBe32(header, static_cast<uint32_t>(height));
  // The explicit length is needed because the literal contains zero bytes and would otherwise end
  // after two. With width and height the header comes to 13 bytes.
  header +=
      std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", packed);
  PutChunk(png, "IEND", "");
  return WriteFileBytes(png_path, png);
}

bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  const HANDLE file =
      ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // A short write counts as a failure too.
  const bool ok =
      ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
      written == bytes.size();
  ::CloseHandle(file);
  return ok;
}

std::optional<std::string> ReadFileBytes(const std::wstring& path) {
  // Sharing for writing allows reading a file that another process still holds open to write, such
  // as a log.
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  DWORD got = 0;
  // A successful read of zero bytes marks the end, so an empty file gives an empty string, not
  // nullopt.
  while (::ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0)
    bytes.append(buffer, got);
  ::CloseHandle(file);
  return bytes;
}

bool Exists(const std::wstring& path) {
  // Holds for folders as well as files.
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void RemoveTree(const std::wstring& path) {
  WIN32_FIND_DATAW entry;
  const HANDLE search = ::FindFirstFileW((path + L"\\*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      // Following these two would recurse into the same folder or climb to its parent. In a
      // do-while, `continue` goes to the condition, so the search still advances.
      if (name == L"." || name == L"..") continue;
      const std::wstring full = path + L"\\" + name;
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        // Contents go first, since RemoveDirectoryW takes only an empty folder; files lose their
        // read-only attribute because DeleteFileW refuses such files.
        RemoveTree(full);
      } else {
        ::SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(full.c_str());
      }
    } while (::FindNextFileW(search, &entry));
    ::FindClose(search);
  }
  ::RemoveDirectoryW(path.c_str());
}

void MakeFolders(const std::wstring& path) {
  // Starts after a drive root such as "C:\". For "C:\a\b" it makes "C:\a" at i = 4 and "C:\a\b" at
  // i = 6; a folder that already exists just makes its call fail, which is ignored.
  for (size_t i = 3; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == L'\\')
      ::CreateDirectoryW(path.substr(0, i).c_str(), nullptr);
  }
}

}  // namespace sfx::e2e
