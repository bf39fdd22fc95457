#include "ui/win32/wizard_app.h"

#include <windows.h>
#include <objbase.h>

#include "localization/languages.h"
#include "platform/win32/win_text.h"
#include "ui/win32/dialogs.h"
#include "ui/win32/wizard_window.h"
#include "wizard/wizard.h"

namespace sfx::ui {

void WindowStartupUi::ReportCorrupted() {
  ::MessageBoxW(nullptr, platform::AsWin(kPackageCorruptedText), platform::AsWin(kSetupTitle),
                MB_OK | MB_ICONERROR);
}

void WindowStartupUi::ChooseLanguage() {
  const LanguageList list = FillLanguageList(gLanguages);
  // A pack without languages (or no pack) offers nothing to choose: the chooser is not shown.
  if (list.Items.empty()) return;
  const int chosen = RunLanguageChooser(list);
  if (chosen >= 0 && static_cast<size_t>(chosen) < list.Items.size()) {
    gLanguages.SetCurrentCode(list.Items[static_cast<size_t>(chosen)].Language->FCode);
  }
}

namespace {

// The wizard in its window until the window closes; its exit code (1 when the window cannot be
// made). The wizard waits for its threads before the window object goes.
int RunWizard(TVXArchiveFile& archive, InstallLog& log) {
  WizardWindow window;
  if (!window.Create()) return 1;
  Wizard wizard(window, archive, log);
  window.Attach(wizard);
  wizard.FormCreate();
  window.Show();
  WizardWindow::RunMessageLoop(window.handle());
  return wizard.ExitCode();
}

}  // namespace

int RunWizardWindow(TVXArchiveFile& archive, InstallLog& log) {
  // The folder dialog needs COM in this thread; every way out lets it go again.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // A language written right to left mirrors every window from here on: the wizard, its
  // dialogs and the system's message boxes and folder dialog.
  if (gLanguages.IsRightToLeft()) ::SetProcessDefaultLayout(LAYOUT_RTL);
  const int exit_code = RunWizard(archive, log);
  if (SUCCEEDED(com)) ::CoUninitialize();
  return exit_code;
}

}  // namespace sfx::ui
