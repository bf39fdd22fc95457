// POSIX stub entry point: the same core as the Windows stub, on the console. It installs
// unattended; without arguments it says how.
#include <signal.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/system.h"
#include "setup/command_line.h"
#include "setup/startup.h"
#include "setup/unattended.h"

namespace {

volatile std::sig_atomic_t gInterrupted = 0;

extern "C" void OnInterrupt(int) { gInterrupted = 1; }

void PrintLine(const std::string& text) {
  std::fputs(text.c_str(), stderr);
  std::fputc('\n', stderr);
}

// Start-up without a window: the configured language applies, else the system's.
class TConsoleStartupUi final : public sfx::TStartupUi {
 public:
  void ReportCorrupted() override { PrintLine(sfx::WideToUtf8(sfx::kPackageCorruptedText)); }
  void ChooseLanguage() override {}
};

void CatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<sfx::WideString> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(sfx::Utf8ToWide(argv[i]));
  const sfx::TSetupCommandLine command_line = sfx::ParseSetupArguments(arguments);
  if (!command_line.Error.empty()) {
    PrintLine("setup: " + command_line.Error);
    std::fputs(sfx::kSetupUsage, stderr);
    return sfx::kExitUsage;
  }

  TConsoleStartupUi ui;
  if (!sfx::RunStartup(sfx::platform::ExePath(), ui)) return sfx::kExitCorrupted;

  if (!command_line.Silent) {
    PrintLine("setup: this build installs unattended only; run it with /S or --silent");
    std::fputs(sfx::kSetupUsage, stderr);
    return sfx::kExitUsage;
  }

  CatchInterrupts();
  sfx::TUnattendedIo io;
  io.Message = [](const sfx::WideString& text) { PrintLine(sfx::WideToUtf8(text)); };
  io.Interrupted = [] { return gInterrupted != 0; };
  const sfx::WideString folder =
      command_line.Folder ? sfx::platform::AbsolutePath(*command_line.Folder) : sfx::WideString();
  return sfx::RunUnattended(*sfx::gArchiveFile, folder, io);
}
