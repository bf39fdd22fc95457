// POSIX stub entry point: the same core as the Windows stub, on the console. It chooses between
// the terminal wizard (no command, on a terminal), the unattended installation and the commands
// that look into the package.
#include <cstdio>
#include <vector>

#include "common/text.h"
#include "platform/console.h"
#include "setup/command_line.h"
#include "setup/stub_commands.h"
#include "setup/unattended.h"
#include "ui/terminal/terminal_app.h"

int main(int argc, char** argv) {
  std::vector<sfx::WideString> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(sfx::Utf8ToWide(argv[i]));
  const sfx::TSetupCommandLine command_line = sfx::ParseSetupArguments(arguments);
  if (!command_line.Error.empty()) {
    sfx::platform::WriteErrorLine(u"setup: " + sfx::Utf8ToWide(command_line.Error));
    std::fputs(sfx::kSetupUsage, stderr);
    return sfx::kExitUsage;
  }
  switch (command_line.Command) {
    case sfx::TSetupCommand::kHelp:
      std::fputs(sfx::kSetupUsage, stdout);
      return 0;
    case sfx::TSetupCommand::kInstall:
      return sfx::RunSilentInstall(command_line);
    case sfx::TSetupCommand::kList:
    case sfx::TSetupCommand::kVerify:
    case sfx::TSetupCommand::kInfo:
      return sfx::RunPackageCommand(command_line);
    case sfx::TSetupCommand::kWizard:
      break;
  }
  // The wizard asks questions: without a terminal nobody could answer them.
  if (!sfx::terminal::TTerminal::Available()) {
    sfx::platform::WriteErrorLine(
        u"setup: the setup wizard needs a terminal; to install without one, run with --silent");
    return sfx::kExitUsage;
  }
  return sfx::terminal::RunTerminalWizard(command_line);
}
