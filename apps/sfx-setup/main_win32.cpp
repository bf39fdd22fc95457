// Windows stub entry point. Without /S it runs the wizard window; with /S it installs
// unattended, writing its messages to the parent's console (or wherever standard error leads).
#include <windows.h>

#include <string>

#include "common/text.h"
#include "platform/system.h"
#include "setup/command_line.h"
#include "setup/startup.h"
#include "setup/unattended.h"
#include "ui/win32/wizard_app.h"

namespace {

volatile LONG gInterrupted = 0;

BOOL WINAPI OnConsoleControl(DWORD) {
  InterlockedExchange(&gInterrupted, 1);
  return TRUE;  // handled: the installer stops at its next check and cleans up
}

// Standard error as the parent left it: a console (written as UTF-16), a file or a pipe
// (written as UTF-8). Null when there is none.
HANDLE ErrorOutput() {
  const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

void WriteLine(HANDLE output, const sfx::WideString& text) {
  if (output == nullptr) return;
  const sfx::WideString line = text + u"\r\n";
  DWORD mode = 0;
  DWORD written = 0;
  if (GetConsoleMode(output, &mode)) {
    WriteConsoleW(output, reinterpret_cast<const wchar_t*>(line.data()),
                  static_cast<DWORD>(line.size()), &written, nullptr);
  } else {
    const std::string bytes = sfx::WideToUtf8(line);
    WriteFile(output, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  }
}

void ShowError(const sfx::WideString& text) {
  MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(text.c_str()),
              reinterpret_cast<const wchar_t*>(sfx::kSetupTitle), MB_OK | MB_ICONERROR);
}

// Start-up of the unattended installer: nothing is shown but on standard error.
class TConsoleStartupUi final : public sfx::TStartupUi {
 public:
  explicit TConsoleStartupUi(HANDLE output) : output_(output) {}
  void ReportCorrupted() override { WriteLine(output_, sfx::kPackageCorruptedText); }
  void ChooseLanguage() override {}

 private:
  HANDLE output_;
};

int RunSilent(const sfx::TSetupCommandLine& command_line, HANDLE output) {
  TConsoleStartupUi ui(output);
  if (!sfx::RunStartup(sfx::platform::ExePath(), ui)) return sfx::kExitCorrupted;
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  sfx::TUnattendedIo io;
  io.Message = [output](const sfx::WideString& text) { WriteLine(output, text); };
  io.Interrupted = [] { return InterlockedCompareExchange(&gInterrupted, 0, 0) != 0; };
  const sfx::WideString folder =
      command_line.Folder ? sfx::platform::AbsolutePath(*command_line.Folder) : sfx::WideString();
  return sfx::RunUnattended(*sfx::gArchiveFile, folder, io);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Before anything can load a DLL: only System32 is searched, never the folder of the
  // executable (a Downloads folder may hold planted DLLs) nor the current folder.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);

  const wchar_t* const raw_line = GetCommandLineW();
  const sfx::WideString line(reinterpret_cast<const char16_t*>(raw_line));
  const sfx::TSetupCommandLine command_line = sfx::ParseWindowsCommandLine(line);

  // A GUI program has no console of its own; messages of the unattended mode and of a wrong
  // command line go to the console of whoever started it, when there is one.
  if (command_line.Silent || !command_line.Error.empty()) AttachConsole(ATTACH_PARENT_PROCESS);
  const HANDLE output = ErrorOutput();

  if (!command_line.Error.empty()) {
    const sfx::WideString text =
        u"setup: " + sfx::Utf8ToWide(command_line.Error) + u"\n" + sfx::Utf8ToWide(sfx::kSetupUsage);
    if (output != nullptr) {
      WriteLine(output, text);
    } else {
      ShowError(text);
    }
    return sfx::kExitUsage;
  }
  if (command_line.Silent) return RunSilent(command_line, output);

  sfx::ui::TWindowStartupUi ui;
  if (!sfx::RunStartup(sfx::platform::ExePath(), ui)) return sfx::kExitCorrupted;
  if (command_line.Folder) {
    sfx::gArchiveFile->DestFolder = sfx::platform::AbsolutePath(*command_line.Folder);
  }
  return sfx::ui::RunWizardWindow(*sfx::gArchiveFile);
}
