// POSIX stub entry point: the same core as the Windows stub, on the console. It chooses between
// the terminal wizard (no command, on a terminal), the unattended installation and the commands
// that look into the package.
#include <cstdio>
#include <vector>

#include "common/text.h"
#include "platform/console.h"
#include "setup/command_line.h"
#include "setup/install_log.h"
#include "setup/stub_commands.h"
#include "setup/unattended.h"
#include "ui/terminal/terminal_app.h"

namespace {

// The arguments as the log shows them: one blank between them, those with a blank in quotes.
sfx::WideString JoinArguments(const std::vector<sfx::WideString>& arguments) {
  sfx::WideString line;
  for (const sfx::WideString& argument : arguments) {
    if (!line.empty()) line += u' ';
    const bool quote = argument.empty() || argument.find_first_of(u" \t") != sfx::WideString::npos;
    line += quote ? u"\"" + argument + u"\"" : argument;
  }
  return line;
}

// An installation, unattended or with the terminal wizard.
int RunInstallation(const sfx::SetupCommandLine& command_line, sfx::InstallLog& log) {
  if (command_line.Command == sfx::SetupCommand::kInstall) {
    return sfx::RunSilentInstall(command_line, log);
  }
  // The wizard asks questions: without a terminal nobody could answer them.
  if (!sfx::terminal::Terminal::Available()) {
    const sfx::WideString message =
        u"setup: the setup wizard needs a terminal; to install without one, run with --silent";
    sfx::LogLine(log, {"message: ", message});
    sfx::platform::WriteErrorLine(message);
    return sfx::kExitUsage;
  }
  return sfx::terminal::RunTerminalWizard(command_line, log);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<sfx::WideString> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(sfx::Utf8ToWide(argv[i]));
  const sfx::SetupCommandLine command_line = sfx::ParseSetupArguments(arguments);
  if (!command_line.Error.empty()) {
    sfx::platform::WriteErrorLine(u"setup: " + sfx::Utf8ToWide(command_line.Error));
    std::fputs(sfx::PosixSetupUsage(argc > 0 ? argv[0] : "").c_str(), stderr);
    return sfx::kExitUsage;
  }
  switch (command_line.Command) {
    case sfx::SetupCommand::kHelp:
      std::fputs(sfx::PosixSetupUsage(argc > 0 ? argv[0] : "").c_str(), stdout);
      return 0;
    case sfx::SetupCommand::kList:
    case sfx::SetupCommand::kVerify:
    case sfx::SetupCommand::kInfo: return sfx::RunPackageCommand(command_line);
    case sfx::SetupCommand::kInstall:
    case sfx::SetupCommand::kWizard: break;
  }
  // Standard error is the console of the unattended installation and the terminal the wizard
  // runs on: a log that does not work is said there.
  const std::unique_ptr<sfx::InstallLog> log = sfx::OpenInstallLog(
      command_line,
      [](const sfx::WideString& message) { sfx::platform::WriteErrorLine(u"setup: " + message); });
  sfx::LogStart(
      *log, command_line.Command == sfx::SetupCommand::kInstall ? "unattended" : "terminal wizard",
      JoinArguments(arguments));
  const int exit_code = RunInstallation(command_line, *log);
  sfx::LogOutcome(*log, exit_code);
  return exit_code;
}
