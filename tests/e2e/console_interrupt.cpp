// Test helper (Windows console program): starts a program attached to this console, waits
// until a file that is not empty (or a folder) matches a pattern, then sends the console control
// event a user sends with Ctrl+C or Ctrl+Break, and ends with the program's exit code.
//
// Usage: console_interrupt <ctrl-c|ctrl-break> <pattern> <program> [arguments...]
//   pattern     a path whose last part may hold the wildcards * and ?
//   ctrl-c      the program shares this console's process group; CTRL_C_EVENT goes to every
//               process of the console (this one ignores it)
//   ctrl-break  the program starts a process group of its own (CREATE_NEW_PROCESS_GROUP, which
//               also makes it ignore Ctrl+C, as on Windows); CTRL_BREAK_EVENT goes to that group
// The program's standard handles are this program's. Exit codes besides the program's: 90 the
// event could not be sent (the program is then ended), 91 the program could not be started,
// 92 it ended before the pattern matched, 93 nothing matched within two minutes,
// 64 a wrong command line.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

// The command line from argument `first` on, quoted for CommandLineToArgvW.
std::wstring JoinArguments(int argc, wchar_t** argv, int first) {
  std::wstring line;
  for (int i = first; i < argc; ++i) {
    if (!line.empty()) line += L' ';
    const std::wstring argument = argv[i];
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
      line += argument;
      continue;
    }
    line += L'"';
    size_t backslashes = 0;
    for (const wchar_t c : argument) {
      if (c == L'\\') {
        ++backslashes;
        continue;
      }
      line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
      backslashes = 0;
      line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
  }
  return line;
}

// Whether a folder, or a file of at least one byte, matches `pattern`.
bool Matches(const std::wstring& pattern) {
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool matched = false;
  do {
    matched = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || found.nFileSizeLow != 0 ||
              found.nFileSizeHigh != 0;
  } while (!matched && ::FindNextFileW(search, &found));
  ::FindClose(search);
  return matched;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    std::fwprintf(stderr, L"usage: console_interrupt <ctrl-c|ctrl-break> <path> <program> ...\n");
    return 64;
  }
  const std::wstring event = argv[1];
  const bool ctrl_c = event == L"ctrl-c";
  if (!ctrl_c && event != L"ctrl-break") return 64;
  const std::wstring wait_for = argv[2];

  // The handles this program was given (files or pipes of the test) go to the program, whatever
  // console it gets.
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  // Wine starts a console program without a terminal with no console at all; control events
  // need one, which the program attaches to as it would to a user's.
  DWORD processes[4];
  if (::GetConsoleProcessList(processes, 4) == 0) {
    ::FreeConsole();
    if (!::AllocConsole()) {
      std::fwprintf(stderr, L"console_interrupt: no console (error %lu)\n", ::GetLastError());
      return 90;
    }
  }
  std::wstring command_line = JoinArguments(argc, argv, 3);
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE,
                        ctrl_c ? 0 : CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup,
                        &process)) {
    std::fwprintf(stderr, L"console_interrupt: cannot start %ls (error %lu)\n", argv[3],
                  ::GetLastError());
    return 91;
  }
  ::CloseHandle(process.hThread);
  // This program stays attached to the console and must outlive the event. Only now: a child
  // inherits the choice to ignore Ctrl+C.
  if (ctrl_c) ::SetConsoleCtrlHandler(nullptr, TRUE);

  int waited_ms = 0;
  while (!Matches(wait_for)) {
    if (::WaitForSingleObject(process.hProcess, 10) == WAIT_OBJECT_0) return 92;
    if ((waited_ms += 10) > 120000) {
      ::TerminateProcess(process.hProcess, 93);
      return 93;
    }
  }
  const BOOL sent = ctrl_c ? ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)
                           : ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, process.dwProcessId);
  if (!sent) {
    std::fwprintf(stderr, L"console_interrupt: GenerateConsoleCtrlEvent failed (error %lu)\n",
                  ::GetLastError());
    ::TerminateProcess(process.hProcess, 90);
    return 90;
  }
  // A program that ignores the event is ended after two minutes, so that the test ends.
  if (::WaitForSingleObject(process.hProcess, 120000) != WAIT_OBJECT_0) {
    ::TerminateProcess(process.hProcess, 94);
  }
  DWORD code = 0;
  ::GetExitCodeProcess(process.hProcess, &code);
  return static_cast<int>(code);
}
