/*
 * Finds a running process other than the caller in a snapshot of the system's processes. The
 * parent is preferred; if it has ended, the first other process confirmed as running is used, and
 * 0 means none was found.
 */
#include <windows.h>

#include <tlhelp32.h>

#include "platform/system.h"
#include "support/running_process.h"

namespace sfx::fixtures {

uint32_t AnotherRunningProcessId() {
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  const DWORD own = ::GetCurrentProcessId();
  DWORD parent = 0;
  DWORD other = 0;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the size is filled in first.
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
       more = ::Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == own) parent = entry.th32ParentProcessID;
    if (entry.th32ProcessID != own && entry.th32ProcessID != 0 && other == 0 &&
        platform::ProcessIsRunning(entry.th32ProcessID)) {
      other = entry.th32ProcessID;
    }
  }
  ::CloseHandle(snapshot);
  // A process keeps its parent's id after the parent has ended, hence the check.
  return parent != 0 && platform::ProcessIsRunning(parent) ? parent : other;
}

}  // namespace sfx::fixtures
