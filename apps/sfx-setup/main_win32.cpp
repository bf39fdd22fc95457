// Windows stub entry point.
#include <windows.h>

#include <string>

#include "common/text.h"
#include "package/container_file.h"
#include "platform/system.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Before anything can load a DLL: only System32 is searched, never the folder of the
  // executable (a Downloads folder may hold planted DLLs) nor the current folder.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);

  sfx::TVXContainerFile container;
  if (!container.Open(sfx::platform::ExePath())) {
    MessageBoxW(nullptr, L"Package Corrupted!", L"Setup", MB_OK | MB_ICONERROR);
    return 2;
  }
  return 0;
}
