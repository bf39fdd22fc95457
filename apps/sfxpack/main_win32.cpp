#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <vector>

#include "common/free_text.h"
#include "platform/program.h"
#include "sfxpack.h"
#include "stub_search.h"

int wmain(int argc, wchar_t** argv) {
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  // Block data goes out byte for byte; messages are UTF-8.
  _setmode(_fileno(stdout), _O_BINARY);
  SetConsoleOutputCP(CP_UTF8);

  std::vector<sfx::WideString> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(reinterpret_cast<const char16_t*>(argv[i]));
  const sfx::pack::Environment environment{sfx::pack::StubFolders(sfx::platform::ExeFolder())};
  // A console, not merely a character device: NUL is one too.
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  sfx::pack::Console console{stdout, stderr, GetConsoleMode(err, &mode) != 0};
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (console.err_is_terminal && GetConsoleScreenBufferInfo(err, &info) != 0) {
    console.err_columns = info.srWindow.Right - info.srWindow.Left + 1;
  }
  return sfx::pack::RunSfxpack(args, environment, console);
}
