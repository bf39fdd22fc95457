#include <windows.h>

#include <string>

#include "platform/console.h"

namespace sfx::platform {
namespace {

volatile LONG gInterrupted = 0;

BOOL WINAPI OnConsoleControl(DWORD) {
  ::InterlockedExchange(&gInterrupted, 1);
  return TRUE;  // handled: the installer stops at its next check and cleans up
}

HANDLE ErrorOutput() {
  const HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
  return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

}  // namespace

void UseParentConsole() { ::AttachConsole(ATTACH_PARENT_PROCESS); }

bool HasErrorOutput() { return ErrorOutput() != nullptr; }

void WriteErrorLine(WideStringView text) {
  const HANDLE output = ErrorOutput();
  if (output == nullptr) return;
  const WideString line = WideString(text) + u"\r\n";
  DWORD mode = 0;
  DWORD written = 0;
  if (::GetConsoleMode(output, &mode)) {
    ::WriteConsoleW(output, reinterpret_cast<const wchar_t*>(line.data()),
                    static_cast<DWORD>(line.size()), &written, nullptr);
  } else {
    const std::string bytes = WideToUtf8(line);
    ::WriteFile(output, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  }
}

void CatchInterrupts() { ::SetConsoleCtrlHandler(&OnConsoleControl, TRUE); }

bool Interrupted() { return ::InterlockedCompareExchange(&gInterrupted, 0, 0) != 0; }

}  // namespace sfx::platform
