#include <windows.h>

#include <string>

#include "platform/console.h"
#include "platform/win32/win_text.h"

namespace sfx::platform {
namespace {

// Set on the thread the system starts for the handler; nothing here resets it.
volatile LONG gInterrupted = 0;

BOOL WINAPI OnConsoleControl(DWORD) {
  ::InterlockedExchange(&gInterrupted, 1);
  return TRUE;  // handled: the installer stops at its next check and cleans up
}

HANDLE StdHandle(DWORD which) {
  const HANDLE handle = ::GetStdHandle(which);
  // A missing stream is already null, so callers test one value for both cases.
  return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

void WriteLine(HANDLE output, WideStringView text) {
  if (output == nullptr) return;
  const WideString line = WideString(text) + u"\r\n";
  DWORD mode = 0;
  DWORD written = 0;
  if (::GetConsoleMode(output, &mode)) {
    ::WriteConsoleW(output, AsWin(line.data()), static_cast<DWORD>(line.size()), &written, nullptr);
  } else {
    const std::string bytes = WideToUtf8(line);
    ::WriteFile(output, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  }
}

}  // namespace

void UseParentConsole() { ::AttachConsole(ATTACH_PARENT_PROCESS); }

bool HasErrorOutput() { return StdHandle(STD_ERROR_HANDLE) != nullptr; }

void WriteErrorLine(WideStringView text) { WriteLine(StdHandle(STD_ERROR_HANDLE), text); }

bool HasOutput() { return StdHandle(STD_OUTPUT_HANDLE) != nullptr; }

void WriteOutputLine(WideStringView text) { WriteLine(StdHandle(STD_OUTPUT_HANDLE), text); }

void CatchInterrupts() { ::SetConsoleCtrlHandler(&OnConsoleControl, TRUE); }

// Swapping 0 for 0 changes nothing: this is an atomic read.
bool Interrupted() { return ::InterlockedCompareExchange(&gInterrupted, 0, 0) != 0; }

}  // namespace sfx::platform
