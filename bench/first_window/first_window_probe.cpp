// Times how long a Windows program takes to show its first window: from just before the
// process is created to the moment a visible top-level window of it exists and the program
// waits for input with nothing left to do (its first paint done). Prints one time per run in
// milliseconds, then ends the program.
// Usage: first_window_probe <runs> <command line>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Search {
  DWORD process_id;
  bool found;
};

BOOL CALLBACK FindVisible(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  if (owner == search->process_id && ::IsWindowVisible(window) &&
      ::GetWindowTextLengthW(window) > 0) {
    search->found = true;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fputs("usage: first_window_probe <runs> <command line>\n", stderr);
    return 64;
  }
  const int runs = std::wcstol(argv[1], nullptr, 10);
  std::wstring command;
  for (int i = 2; i < argc; ++i) {
    if (i > 2) command += L' ';
    command += argv[i];
  }
  LARGE_INTEGER frequency;
  ::QueryPerformanceFrequency(&frequency);
  for (int run = 0; run < runs; ++run) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    std::wstring line = command;
    LARGE_INTEGER start;
    ::QueryPerformanceCounter(&start);
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &info)) {
      std::fprintf(stderr, "cannot start the program (error %lu)\n", ::GetLastError());
      return 1;
    }
    double elapsed = -1;
    for (int polls = 0; polls < 60000; ++polls) {
      Search search{info.dwProcessId, false};
      ::EnumWindows(&FindVisible, reinterpret_cast<LPARAM>(&search));
      if (search.found && ::WaitForInputIdle(info.hProcess, 0) == 0) {
        LARGE_INTEGER now;
        ::QueryPerformanceCounter(&now);
        elapsed = 1000.0 * static_cast<double>(now.QuadPart - start.QuadPart) /
                  static_cast<double>(frequency.QuadPart);
        break;
      }
      if (::WaitForSingleObject(info.hProcess, 1) == WAIT_OBJECT_0) break;
    }
    ::TerminateProcess(info.hProcess, 0);
    ::WaitForSingleObject(info.hProcess, 10000);
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    if (elapsed < 0) {
      std::fputs("the program showed no window\n", stderr);
      return 1;
    }
    std::printf("%.1f\n", elapsed);
    std::fflush(stdout);
  }
  return 0;
}
