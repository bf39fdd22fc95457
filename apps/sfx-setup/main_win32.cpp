// Windows stub entry point: it chooses between the wizard window (no arguments, or only /D=)
// and the unattended installation (/S), which writes to the console of whoever started it.
#include <windows.h>

#include "common/text.h"
#include "platform/console.h"
#include "platform/system.h"
#include "setup/command_line.h"
#include "setup/startup.h"
#include "setup/unattended.h"
#include "ui/win32/wizard_app.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Before anything can load a DLL: only System32 is searched, never the folder of the
  // executable (a Downloads folder may hold planted DLLs) nor the current folder.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);

  const sfx::TSetupCommandLine command_line = sfx::ParseWindowsCommandLine(
      sfx::WideString(reinterpret_cast<const char16_t*>(GetCommandLineW())));
  if (command_line.Silent || !command_line.Error.empty()) sfx::platform::UseParentConsole();

  if (!command_line.Error.empty()) {
    const sfx::WideString text = u"setup: " + sfx::Utf8ToWide(command_line.Error) + u"\n" +
                                 sfx::Utf8ToWide(sfx::kSetupUsage);
    if (sfx::platform::HasErrorOutput()) {
      sfx::platform::WriteErrorLine(text);
    } else {
      MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(text.c_str()),
                  reinterpret_cast<const wchar_t*>(sfx::kSetupTitle), MB_OK | MB_ICONERROR);
    }
    return sfx::kExitUsage;
  }
  if (command_line.Silent) return sfx::RunSilentInstall(command_line);

  sfx::ui::TWindowStartupUi ui;
  if (!sfx::RunStartup(sfx::platform::ExePath(), ui)) return sfx::kExitCorrupted;
  if (command_line.Folder) {
    sfx::gArchiveFile->DestFolder = sfx::platform::AbsolutePath(*command_line.Folder);
  }
  return sfx::ui::RunWizardWindow(*sfx::gArchiveFile);
}
