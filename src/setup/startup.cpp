#include "setup/startup.h"

#include <string>

#include "common/site_links.h"
#include "localization/languages.h"
#include "package/container_format.h"
#include "platform/code_page.h"
#include "web/proxy.h"

namespace sfx {
namespace {

constexpr int kRcData = 10;

std::string PlainSetting(const TVXArchiveConfig& config, std::string_view key) {
  return platform::WideToAnsi(config.GetPlain(key));
}

// The current language as the log names it; no code is the built-in texts.
std::string LanguageForLog() {
  const std::string& code = gLanguages.GetCurrentCode();
  return code.empty() ? std::string("the built-in Russian texts") : code;
}

// The package's blocks and configuration entries, as start-up found them.
void LogPackage(InstallLog& log, const TVXArchiveFile& archive) {
  // Container and Config must be there, so this is called only after a successful Open. Values()
  // may be null, and then no entries are logged.
  LogLine(log,
          {"package: ", archive.FileName(), ": ", archive.Container->Blocks().size(), " blocks"});
  for (const TVXArchiveBlock& block : archive.Container->Blocks()) {
    LogLine(log, {"block: ", block.Name, " (", block.DataSize, " bytes)"});
  }
  if (const TConfig* values = archive.Config->Values()) {
    for (const AssocEntry& entry : values->Keys()) {
      LogLine(log, {"config: ", entry.Key, " = ", entry.Value});
    }
  }
}

}  // namespace

std::string PackLanguageCodes() {
  std::string codes;
  const auto* languages = gLanguages.GetLanguages();
  if (languages == nullptr) return codes;
  for (const auto& language : *languages) {
    // A code that an earlier language has, in any case, names that language (as for --lang).
    if (gLanguages.FindLanguage(language->FCode) != language.get()) continue;
    if (!codes.empty()) codes += ", ";
    codes += language->FCode;
  }
  return codes;
}

// With no language requested, kUnknownLanguage cannot occur, so false means that
// ui.ReportCorrupted() was called.
bool RunStartup(const WideString& package_path, StartupUi& ui) {
  return RunStartup(package_path, ui, {}) == StartupResult::kReady;
}

StartupResult RunStartup(const WideString& package_path, StartupUi& ui, std::string_view language,
                         InstallLog& log) {
  gLanguages.SetCurrentCode(SystemLanguageCode());

  gArchiveFile = std::make_unique<TVXArchiveFile>();
  if (const Status opened = gArchiveFile->OpenPackage(package_path); !opened) {
    LogLine(log, {"package: ", package_path,
                  ": corrupted (no container, or no configuration that can be read): ",
                  opened.message()});
    ui.ReportCorrupted();
    return StartupResult::kCorrupted;
  }
  LogPackage(log, *gArchiveFile);

  std::string_view pack_source = "loaded before";
  if (gLanguages.GetLanguages() == nullptr) {
    pack_source = "the program's own";
    (void)gLanguages.LoadPackResource(kRcData, u"LPK");
  }
  if (gLanguages.GetLanguages() == nullptr) {
    pack_source = "the package's \"lpk\" block";
    (void)gLanguages.LoadPack(gArchiveFile->Container->GetString(container::kLanguagePackBlock));
  }
  if (gLanguages.GetLanguages() == nullptr) {
    log.Write("language pack: none");
  } else {
    LogLine(log, {"language pack: ", pack_source, ": ", PackLanguageCodes()});
  }

  const TVXArchiveSettings* settings = gArchiveFile->Settings();
  // Where the language came from, for the log line that follows the choice.
  std::string_view chosen_by;
  if (!language.empty()) {
    // Only a language the pack has: any other code would show the Russian defaults (or the
    // English texts) under a name the user did not ask for.
    // The pack's own spelling becomes current, so that "RU" counts as the default language.
    const TLanguage* known = gLanguages.FindLanguage(language);
    if (known == nullptr) {
      LogLine(log, {"language: the package has no language '", language, "'"});
      return StartupResult::kUnknownLanguage;
    }
    gLanguages.SetCurrentCode(known->FCode);
    chosen_by = " (from the command line)";
  } else if (settings != nullptr && !settings->Language.empty()) {
    gLanguages.SetCurrentCode(settings->Language);
    chosen_by = " (configured)";
  } else {
    ui.ChooseLanguage();
    chosen_by = " (not configured: the language chooser's, else the system's)";
  }
  LogLine(log, {"language: ", LanguageForLog(), chosen_by});
  LogLine(log, {"program: ", gArchiveFile->ProgramName(),
                "; default folder: ", gArchiveFile->DestFolder});

  SetUseAltHosts(settings != nullptr && settings->AltHosts);
  const std::string site_base = PlainSetting(*gArchiveFile->Config, "alt_base_url");
  if (!site_base.empty()) SetSiteBaseOverride(site_base);
  const std::string api_base = PlainSetting(*gArchiveFile->Config, "alt_api_base_url");
  if (!api_base.empty()) SetApiBaseOverride(api_base);
  return StartupResult::kReady;
}

}  // namespace sfx
