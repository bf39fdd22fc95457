// Installs a package file unattended as the POSIX stub installs itself: the same start-up and
// unattended installer, given the package's path instead of the running program's. So the
// native core installs a Windows package (a signed one, say), which no POSIX program can run.
// Usage: install_probe <package> <folder>; the exit codes are the stub's.
#include "common/text.h"
#include "platform/console.h"
#include "setup/startup.h"
#include "setup/unattended.h"

namespace {

class ConsoleStartupUi final : public sfx::StartupUi {
 public:
  void ReportCorrupted() override { sfx::platform::WriteErrorLine(sfx::kPackageCorruptedText); }
  void ChooseLanguage() override {}
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return sfx::kExitUsage;
  ConsoleStartupUi ui;
  if (!sfx::RunStartup(sfx::Utf8ToWide(argv[1]), ui)) return sfx::kExitCorrupted;
  sfx::UnattendedIo io;
  io.Message = [](const sfx::WideString& text) { sfx::platform::WriteErrorLine(text); };
  io.Interrupted = [] { return false; };
  return sfx::RunUnattended(*sfx::gArchiveFile, sfx::Utf8ToWide(argv[2]), io);
}
