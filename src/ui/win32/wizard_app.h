// The wizard as a Windows program: the start-up's dialogs and the wizard window's run.
#pragma once

#include "setup/archive_file.h"
#include "setup/install_log.h"
#include "setup/startup.h"

namespace sfx::ui {

// Start-up with windows: "Package Corrupted!" in a message box, the language chooser.
class WindowStartupUi final : public StartupUi {
 public:
  void ReportCorrupted() override;
  void ChooseLanguage() override;
};

// Shows the wizard for `archive` (opened by start-up) and runs it until its window closes,
// logging to `log`. Returns the process's exit code (see Wizard::ExitCode).
int RunWizardWindow(TVXArchiveFile& archive, InstallLog& log);

}  // namespace sfx::ui
