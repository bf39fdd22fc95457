// The setup wizard on a terminal, for the POSIX stub: start-up with the terminal's language
// chooser, then the wizard until it ends.
#pragma once

#include "setup/command_line.h"
#include "setup/install_log.h"
#include "setup/startup.h"
#include "ui/terminal/terminal.h"

namespace sfx::terminal {

// Start-up on a terminal: "Package Corrupted!" on standard error; the language chooser as a
// numbered list with the pre-selected language as the answer to Enter (and to Ctrl+C or the
// end of the input, as closing the window's chooser keeps the selection).
class TerminalStartupUi final : public StartupUi {
 public:
  explicit TerminalStartupUi(Terminal& terminal) : terminal_(terminal) {}
  void ReportCorrupted() override;
  void ChooseLanguage() override;

 private:
  Terminal& terminal_;
};

// Runs the wizard for the running package on the terminal (standard input and output must be
// terminals, see Terminal::Available): start-up in the language of --lang, the configured one
// or the chooser's, the folder of /D= or --dir when given, then the wizard's stages. Returns
// the process's exit code (see Wizard::ExitCode; 2 for a corrupted package, 64 for a
// language the package does not have). Start-up and the wizard log to `log`.
int RunTerminalWizard(const SetupCommandLine& command_line, InstallLog& log);

}  // namespace sfx::terminal
