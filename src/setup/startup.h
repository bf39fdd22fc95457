// The installer's start-up: the package, the language and the web addresses, up to the point
// where the wizard (or the unattended installer) takes over.
#pragma once

#include "common/text.h"
#include "setup/archive_file.h"
#include "setup/install_log.h"

namespace sfx {

// What start-up needs from the user interface.
class StartupUi {
 public:
  virtual ~StartupUi() = default;
  // Tells the user that the package cannot be used ("Package Corrupted!"); start-up then ends.
  virtual void ReportCorrupted() = 0;
  // Lets the user choose among the loaded pack's languages and makes the choice current.
  // Called only when the package names no language.
  virtual void ChooseLanguage() = 0;
};

inline constexpr char16_t kPackageCorruptedText[] = u"Package Corrupted!";
inline constexpr char16_t kSetupTitle[] = u"Setup";

enum class StartupResult { kReady, kCorrupted, kUnknownLanguage };

// Creates gArchiveFile, opens `package_path` with it, loads the language pack (the program's
// LPK resource, else the package's "lpk" block, when none is loaded yet), sets the language
// (`language` when not empty, else the configured one, else the user's choice through `ui`),
// and applies the package's host choice and address overrides. The system's interface language
// is current until then. kCorrupted after ui.ReportCorrupted() when the package cannot be
// opened; kUnknownLanguage, with nothing reported, when `language` names no language of the
// loaded pack (see PackLanguageCodes). The package's blocks, its configuration and the
// language chosen go to `log`.
StartupResult RunStartup(const WideString& package_path, StartupUi& ui, std::string_view language,
                         InstallLog& log = NoInstallLog());
// The same without a language from the command line; true when ready.
bool RunStartup(const WideString& package_path, StartupUi& ui);

// The codes of the loaded pack's languages, in pack order, separated by ", "; each code once,
// in the spelling of its first language (codes that match without regard to case are one, as
// for the language from the command line).
std::string PackLanguageCodes();

}  // namespace sfx
