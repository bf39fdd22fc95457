// Windows stub entry point: it chooses between the wizard window (no command), the unattended
// installation (/S) and the commands that look into the package; these write to the console of
// whoever started the program.
#include <windows.h>

#include "common/text.h"
#include "platform/console.h"
#include "platform/system.h"
#include "platform/win32/system_library.h"
#include "platform/win32/win_text.h"
#include "setup/command_line.h"
#include "setup/install_log.h"
#include "setup/startup.h"
#include "setup/stub_commands.h"
#include "setup/unattended.h"
#include "ui/win32/wizard_app.h"

namespace {

void ShowBox(const sfx::WideString& text, UINT icon) {
  MessageBoxW(nullptr, sfx::platform::AsWin(text), sfx::platform::AsWin(sfx::kSetupTitle),
              MB_OK | icon);
}

// `text` on standard error, or on standard output for information; in a message box when the
// program has no console to write to (started from Explorer or a shortcut).
void Tell(const sfx::WideString& text, UINT icon) {
  const bool error = icon == MB_ICONERROR;
  if (error ? sfx::platform::HasErrorOutput() : sfx::platform::HasOutput()) {
    if (error) {
      sfx::platform::WriteErrorLine(text);
    } else {
      sfx::platform::WriteOutputLine(text);
    }
  } else {
    ShowBox(text, icon);
  }
}

// The wizard window, after start-up with its dialogs.
int RunWizard(const sfx::SetupCommandLine& command_line, sfx::InstallLog& log) {
  sfx::ui::WindowStartupUi ui;
  switch (sfx::RunStartup(sfx::platform::ExePath(), ui, command_line.Language, log)) {
    case sfx::StartupResult::kReady: break;
    case sfx::StartupResult::kCorrupted: return sfx::kExitCorrupted;
    case sfx::StartupResult::kUnknownLanguage:
      sfx::platform::UseParentConsole();
      Tell(sfx::UnknownLanguageMessage(command_line.Language), MB_ICONERROR);
      return sfx::kExitUsage;
  }
  if (command_line.Folder) {
    sfx::gArchiveFile->DestFolder = sfx::platform::AbsolutePath(*command_line.Folder);
  }
  return sfx::ui::RunWizardWindow(*sfx::gArchiveFile, log);
}

// Where a log that does not work is said: on the console of the unattended installation; in a
// message box for the wizard, whose user asked for the log and may still stop and fix the path
// (a box of its own, from whichever thread found the failure).
void ReportLogProblem(bool silent, const sfx::WideString& message) {
  if (silent) {
    sfx::platform::WriteErrorLine(u"setup: " + message);
    return;
  }
  sfx::WideString text = message;
  if (!text.empty() && text[0] >= u'a' && text[0] <= u'z') text[0] = text[0] - u'a' + u'A';
  ShowBox(text + u".", MB_ICONWARNING);
}

// RedirectionGuard: this process follows no junction or directory link that a user without
// privileges made, so a link planted in a folder the installation writes to cannot send its
// files elsewhere. Looked up at run time, like every function newer than the program's oldest
// system; a system that does not know the policy refuses it, and the installation goes on as
// before.
void TurnOnRedirectionGuard() {
  using SetPolicy = BOOL(WINAPI*)(PROCESS_MITIGATION_POLICY, PVOID, SIZE_T);
  const auto set_policy = sfx::platform::Proc<SetPolicy>(GetModuleHandleW(L"kernel32.dll"),
                                                         "SetProcessMitigationPolicy");
  if (set_policy == nullptr) return;
  PROCESS_MITIGATION_REDIRECTION_TRUST_POLICY policy{};
  policy.EnforceRedirectionTrust = 1;
  set_policy(ProcessRedirectionTrustPolicy, &policy, sizeof policy);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Before anything can load a DLL: only System32 is searched, never the folder of the
  // executable (a Downloads folder may hold planted DLLs) nor the current folder.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  TurnOnRedirectionGuard();

  const sfx::SetupCommandLine command_line =
      sfx::ParseWindowsCommandLine(sfx::WideString(sfx::platform::FromWin(GetCommandLineW())));
  if (command_line.Command != sfx::SetupCommand::kWizard || !command_line.Error.empty()) {
    sfx::platform::UseParentConsole();
  }

  if (!command_line.Error.empty()) {
    Tell(u"setup: " + sfx::Utf8ToWide(command_line.Error) + u"\n" +
             sfx::Utf8ToWide(sfx::kSetupUsage),
         MB_ICONERROR);
    return sfx::kExitUsage;
  }
  switch (command_line.Command) {
    case sfx::SetupCommand::kHelp:
      Tell(sfx::Utf8ToWide(sfx::kSetupUsage), MB_ICONINFORMATION);
      return 0;
    case sfx::SetupCommand::kList:
    case sfx::SetupCommand::kVerify:
    case sfx::SetupCommand::kInfo: return sfx::RunPackageCommand(command_line);
    case sfx::SetupCommand::kInstall:
    case sfx::SetupCommand::kWizard: break;
  }

  const bool silent = command_line.Command == sfx::SetupCommand::kInstall;
  const std::unique_ptr<sfx::InstallLog> log = sfx::OpenInstallLog(
      command_line,
      [silent](const sfx::WideString& message) { ReportLogProblem(silent, message); });
  sfx::LogStart(*log, silent ? "unattended" : "wizard window",
                sfx::WideString(sfx::platform::FromWin(GetCommandLineW())));
  const int exit_code =
      silent ? sfx::RunSilentInstall(command_line, *log) : RunWizard(command_line, *log);
  sfx::LogOutcome(*log, exit_code);
  return exit_code;
}
