/*
 * Starts sfxpack on POSIX: converts the arguments after the program name from UTF-8, describes the
 * output streams and the terminal, and returns RunSfxpack's result as the exit code.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "common/free_text.h"
#include "platform/program.h"
#include "sfxpack.h"
#include "stub_search.h"

int main(int argc, char** argv) {
  std::vector<sfx::WideString> args;
  for (int i = 1; i < argc; ++i) args.push_back(sfx::Utf8ToWide(argv[i]));
  const sfx::pack::Environment environment{sfx::pack::StubFolders(sfx::platform::ExeFolder())};
  sfx::pack::Console console{stdout, stderr, isatty(STDERR_FILENO) == 1};
  winsize size{};
  // When the ioctl fails, err_columns keeps its default.
  if (console.err_is_terminal && ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0) {
    console.err_columns = size.ws_col;
  }
  return sfx::pack::RunSfxpack(args, environment, console);
}
