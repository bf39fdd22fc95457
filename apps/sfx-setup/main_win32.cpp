// Windows stub entry point: it chooses between the wizard window (no command), the unattended
// installation (/S) and the commands that look into the package; these write to the console of
// whoever started the program.
#include <windows.h>

#include "common/text.h"
#include "platform/console.h"
#include "platform/system.h"
#include "setup/command_line.h"
#include "setup/startup.h"
#include "setup/stub_commands.h"
#include "setup/unattended.h"
#include "ui/win32/wizard_app.h"

namespace {

void ShowBox(const sfx::WideString& text, UINT icon) {
  MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(text.c_str()),
              reinterpret_cast<const wchar_t*>(sfx::kSetupTitle), MB_OK | icon);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Before anything can load a DLL: only System32 is searched, never the folder of the
  // executable (a Downloads folder may hold planted DLLs) nor the current folder.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);

  const sfx::TSetupCommandLine command_line = sfx::ParseWindowsCommandLine(
      sfx::WideString(reinterpret_cast<const char16_t*>(GetCommandLineW())));
  if (command_line.Command != sfx::TSetupCommand::kWizard || !command_line.Error.empty()) {
    sfx::platform::UseParentConsole();
  }

  if (!command_line.Error.empty()) {
    const sfx::WideString text = u"setup: " + sfx::Utf8ToWide(command_line.Error) + u"\n" +
                                 sfx::Utf8ToWide(sfx::kSetupUsage);
    if (sfx::platform::HasErrorOutput()) {
      sfx::platform::WriteErrorLine(text);
    } else {
      ShowBox(text, MB_ICONERROR);
    }
    return sfx::kExitUsage;
  }
  switch (command_line.Command) {
    case sfx::TSetupCommand::kHelp:
      // Started from Explorer or a shortcut there is no console to write to.
      if (sfx::platform::HasOutput()) {
        sfx::platform::WriteOutputLine(sfx::Utf8ToWide(sfx::kSetupUsage));
      } else {
        ShowBox(sfx::Utf8ToWide(sfx::kSetupUsage), MB_ICONINFORMATION);
      }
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

  sfx::ui::TWindowStartupUi ui;
  switch (sfx::RunStartup(sfx::platform::ExePath(), ui, command_line.Language)) {
    case sfx::TStartupResult::kReady: break;
    case sfx::TStartupResult::kCorrupted: return sfx::kExitCorrupted;
    case sfx::TStartupResult::kUnknownLanguage:
      sfx::platform::UseParentConsole();
      if (sfx::platform::HasErrorOutput()) {
        sfx::platform::WriteErrorLine(sfx::UnknownLanguageMessage(command_line.Language));
      } else {
        ShowBox(sfx::UnknownLanguageMessage(command_line.Language), MB_ICONERROR);
      }
      return sfx::kExitUsage;
  }
  if (command_line.Folder) {
    sfx::gArchiveFile->DestFolder = sfx::platform::AbsolutePath(*command_line.Folder);
  }
  return sfx::ui::RunWizardWindow(*sfx::gArchiveFile);
}
