#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <vector>

#include "common/free_text.h"
#include "platform/program.h"
#include "platform/win32/win_text.h"
#include "sfxpack.h"

int wmain(int argc, wchar_t** argv) {
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  // Block data goes out byte for byte; messages are UTF-8.
  _setmode(_fileno(stdout), _O_BINARY);
  SetConsoleOutputCP(CP_UTF8);

  std::vector<sfx::WideString> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(sfx::platform::FromWin(argv[i]));
  const sfx::WideString default_stub = sfx::platform::ExeFolder() + u"sfx-setup.exe";
  // A console, not merely a character device: NUL is one too.
  DWORD mode = 0;
  const bool err_is_console = GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
  return sfx::pack::RunSfxpack(args, default_stub, {stdout, stderr, err_is_console});
}
