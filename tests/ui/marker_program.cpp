// The program that test packages install and the wizard starts: it writes "ran.txt" beside
// itself, so that a test can see it was started. Built without the C runtime, so that it stays
// small: a small payload keeps the paced package check short.
#include <windows.h>

extern "C" void WINAPI MarkerEntry() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  UINT code = 1;
  if (length > 0 && length < MAX_PATH - 8) {
    wchar_t* name = path + length;
    while (name > path && name[-1] != L'\\') --name;
    lstrcpyW(name, L"ran.txt");
    const HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      WriteFile(file, "ran", 3, &written, nullptr);
      CloseHandle(file);
      code = 0;
    }
  }
  ExitProcess(code);
}
