/*
 * Converts the UTF-8 arguments after the program name to wide strings for RunSfxpack, whose return
 * value becomes the exit code.
 */
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "common/free_text.h"
#include "platform/program.h"
#include "sfxpack.h"

int main(int argc, char** argv) {
  std::vector<sfx::WideString> args;
  for (int i = 1; i < argc; ++i) args.push_back(sfx::Utf8ToWide(argv[i]));
  const sfx::WideString default_stub = sfx::platform::ExeFolder() + u"sfx-setup";
  return sfx::pack::RunSfxpack(args, default_stub, {stdout, stderr, isatty(STDERR_FILENO) == 1});
}
