/*
 * Runs the setup wizard on a terminal and turns its outcome into the process's exit code.
 * RunStartup comes first and may call back for the language list, whose answer becomes the current
 * code in gLanguages. Only a ready package goes on to the view and the wizard, which work on the
 * shared gArchiveFile.
 */
#include "ui/terminal/terminal_app.h"

#include <cstdlib>
#include <string>

#include "localization/languages.h"
#include "platform/console.h"
#include "platform/system.h"
#include "setup/unattended.h"
#include "ui/terminal/terminal_view.h"
#include "wizard/wizard.h"

namespace sfx::terminal {

void TerminalStartupUi::ReportCorrupted() { platform::WriteErrorLine(kPackageCorruptedText); }

void TerminalStartupUi::ChooseLanguage() {
  const LanguageList list = FillLanguageList(gLanguages);
  // A pack without languages (or no pack) offers nothing to choose: the chooser is not shown.
  if (list.Items.empty()) return;
  const std::string bold = terminal_.Colour() ? "\x1b[1m" : "";
  const std::string plain = terminal_.Colour() ? "\x1b[0m" : "";
  std::string text = bold + "Choose your language" + plain + "\n";
  for (size_t i = 0; i < list.Items.size(); ++i) {
    text +=
        "  " + std::to_string(i + 1) + ") " + WideToUtf8(PrintableText(list.Items[i].Text)) + "\n";
  }
  terminal_.Write(text);
  // A negative Selected means no selection, so the first entry stands in; Selected 2 prompts with
  // "[3] ".
  const size_t preselected = list.Selected < 0 ? 0 : static_cast<size_t>(list.Selected);
  size_t chosen = preselected;
  while (true) {
    // The number belongs to the prompt and the initial text stays empty, so a bare Enter returns
    // an empty answer on either kind of terminal.
    const std::optional<std::string> answer =
        terminal_.ReadLine("[" + std::to_string(preselected + 1) + "] ", std::string(), false);
    if (!answer || answer->empty()) break;
    char* end = nullptr;
    const unsigned long number = std::strtoul(answer->c_str(), &end, 10);
    // With three languages, "0", "4", "2x" and "abc" all ask again; "-1" wraps to a huge value and
    // fails the upper bound.
    if (end != answer->c_str() && *end == '\0' && number >= 1 && number <= list.Items.size()) {
      chosen = number - 1;
      break;
    }
  }
  gLanguages.SetCurrentCode(list.Items[chosen].Language->FCode);
}

int RunTerminalWizard(const SetupCommandLine& command_line, InstallLog& log) {
  Terminal terminal;
  TerminalStartupUi ui(terminal);
  switch (RunStartup(platform::ExePath(), ui, command_line.Language, log)) {
    case StartupResult::kReady: break;
    case StartupResult::kCorrupted: return kExitCorrupted;
    case StartupResult::kUnknownLanguage:
      platform::WriteErrorLine(UnknownLanguageMessage(command_line.Language));
      return kExitUsage;
  }
  if (command_line.Folder) gArchiveFile->DestFolder = platform::AbsolutePath(*command_line.Folder);

  TerminalView view(terminal, gArchiveFile->ProgramName(), !command_line.NoProgress);
  int exit_code = kExitCancelled;
  {
    // The inner block destroys the wizard before the view and the terminal it uses.
    Wizard wizard(view, *gArchiveFile, log);
    // Must precede Run, whose questions call the wizard without a null check.
    view.Attach(wizard);
    wizard.FormCreate();
    view.Run();
    exit_code = wizard.ExitCode();
  }  // the wizard waits for its threads; their calls to the view return at once by now
  return exit_code;
}

}  // namespace sfx::terminal
