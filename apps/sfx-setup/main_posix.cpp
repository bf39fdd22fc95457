// POSIX stub entry point: the same core as the Windows stub, on the console. It installs
// unattended; without arguments it says how.
#include <cstdio>
#include <vector>

#include "common/text.h"
#include "platform/console.h"
#include "setup/command_line.h"
#include "setup/unattended.h"

int main(int argc, char** argv) {
  std::vector<sfx::WideString> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(sfx::Utf8ToWide(argv[i]));
  const sfx::TSetupCommandLine command_line = sfx::ParseSetupArguments(arguments);
  if (!command_line.Error.empty()) {
    sfx::platform::WriteErrorLine(u"setup: " + sfx::Utf8ToWide(command_line.Error));
    std::fputs(sfx::kSetupUsage, stderr);
    return sfx::kExitUsage;
  }
  if (command_line.Silent) return sfx::RunSilentInstall(command_line);

  if (!sfx::RunConsoleStartup()) return sfx::kExitCorrupted;
  sfx::platform::WriteErrorLine(u"setup: this build installs unattended only; run it with /S or --silent");
  std::fputs(sfx::kSetupUsage, stderr);
  return sfx::kExitUsage;
}
