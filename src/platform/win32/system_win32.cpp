// rand_s is declared only on request, by <stdlib.h> itself (not into std::).
#define _CRT_RAND_S  // NOLINT(bugprone-reserved-identifier)
#include <stdlib.h>  // NOLINT(modernize-deprecated-headers)

#include <windows.h>
// After <windows.h>, which it needs.
#include <shellapi.h>

#include <string>

#include "platform/system.h"
#include "platform/win32/file_support.h"

namespace sfx::platform {

WideString ExePath() {
  // GetModuleFileNameW truncates silently when the buffer is too small; grow until it fits.
  WideString buffer(MAX_PATH, u'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, AsWin(buffer), static_cast<DWORD>(buffer.size()));
    if (length == 0) return WideString();
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    if (buffer.size() >= 32768) return WideString();  // longer than any Windows path
    buffer.resize(buffer.size() * 2);
  }
}

WideString AbsolutePath(const WideString& path) {
  if (path.empty()) return path;
  WideString buffer(MAX_PATH, u'\0');
  for (;;) {
    const DWORD length =
        ::GetFullPathNameW(AsWin(path), static_cast<DWORD>(buffer.size()), AsWin(buffer), nullptr);
    if (length == 0) return path;
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    buffer.resize(length);
  }
}

std::optional<std::string> LoadResourceBytes(int type, std::u16string_view name) {
  const WideString resource_name(name);
  const HMODULE module = ::GetModuleHandleW(nullptr);
  const HRSRC found = ::FindResourceW(module, AsWin(resource_name), MAKEINTRESOURCEW(type));
  if (found == nullptr) return std::nullopt;
  const HGLOBAL loaded = ::LoadResource(module, found);
  if (loaded == nullptr) return std::nullopt;
  const DWORD size = ::SizeofResource(module, found);
  const void* data = ::LockResource(loaded);
  if (data == nullptr) return size == 0 ? std::optional<std::string>(std::string()) : std::nullopt;
  return std::string(static_cast<const char*>(data), size);
}

bool FileExists(const WideString& path) {
  const DWORD attributes = ::GetFileAttributesW(AsWin(path));
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

void ShellOpen(const WideString& target) {
  if (target.empty()) return;
  ::ShellExecuteW(nullptr, L"open", AsWin(target), nullptr, nullptr, SW_SHOW);
}

uint32_t CurrentProcessId() { return ::GetCurrentProcessId(); }

uint64_t RandomBits() {
  unsigned int high = 0;
  unsigned int low = 0;
  if (::rand_s(&high) == 0 && ::rand_s(&low) == 0) return (uint64_t{high} << 32) | low;
  // rand_s fails only without the system's generator: the time and the process still differ.
  LARGE_INTEGER counter;
  ::QueryPerformanceCounter(&counter);
  return static_cast<uint64_t>(counter.QuadPart) * 0x9E3779B97F4A7C15u ^ ::GetCurrentProcessId();
}

bool ProcessIsRunning(uint32_t id) {
  HANDLE process = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  if (process == nullptr) {
    // A process of another user, or a protected one, exists all the same.
    return ::GetLastError() == ERROR_ACCESS_DENIED;
  }
  // The process object outlives the process while handles to it are open.
  const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  ::CloseHandle(process);
  return running;
}

}  // namespace sfx::platform
