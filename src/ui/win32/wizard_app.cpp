#include "ui/win32/wizard_app.h"

#include <windows.h>
#include <objbase.h>

#include "localization/languages.h"
#include "ui/win32/dialogs.h"
#include "ui/win32/wizard_window.h"
#include "wizard/wizard.h"

namespace sfx::ui {

void WindowStartupUi::ReportCorrupted() {
  ::MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(kPackageCorruptedText),
                reinterpret_cast<const wchar_t*>(kSetupTitle), MB_OK | MB_ICONERROR);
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

int RunWizardWindow(TVXArchiveFile& archive, InstallLog& log) {
  // The folder dialog needs COM in this thread.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  int exit_code = 1;
  // A language written right to left mirrors every window from here on: the wizard, its
  // dialogs and the system's message boxes and folder dialog.
  if (gLanguages.IsRightToLeft()) ::SetProcessDefaultLayout(LAYOUT_RTL);
  {
    WizardWindow window;
    if (!window.Create()) return exit_code;
    Wizard wizard(window, archive, log);
    window.Attach(wizard);
    wizard.FormCreate();
    window.Show();
    WizardWindow::RunMessageLoop(window.handle());
    exit_code = wizard.ExitCode();
  }  // the wizard waits for its threads before the window object goes
  if (SUCCEEDED(com)) ::CoUninitialize();
  return exit_code;
}

}  // namespace sfx::ui
