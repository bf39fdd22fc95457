// The installer's start-up.
#include "setup/startup.h"

#include <string>

#include "common/site_links.h"
#include "localization/languages.h"
#include "platform/code_page.h"
#include "web/proxy.h"

namespace sfx {
namespace {

constexpr int kRcData = 10;

std::string PlainSetting(const TVXArchiveConfig& config, std::string_view key) {
  return platform::WideToAnsi(config.GetPlain(key));
}

}  // namespace

std::string PackLanguageCodes() {
  std::string codes;
  const auto* languages = gLanguages.GetLanguages();
  if (languages == nullptr) return codes;
  for (size_t i = 0; i < languages->size(); ++i) {
    const std::string& code = (*languages)[i]->FCode;
    bool seen = false;
    for (size_t k = 0; k < i && !seen; ++k) seen = (*languages)[k]->FCode == code;
    if (seen) continue;
    if (!codes.empty()) codes += ", ";
    codes += code;
  }
  return codes;
}

bool RunStartup(const WideString& package_path, TStartupUi& ui) {
  return RunStartup(package_path, ui, {}) == TStartupResult::kReady;
}

TStartupResult RunStartup(const WideString& package_path, TStartupUi& ui,
                          std::string_view language) {
  gLanguages.SetCurrentCode(SystemLanguageCode());

  gArchiveFile = std::make_unique<TVXArchiveFile>();
  if (!gArchiveFile->Open(package_path)) {
    ui.ReportCorrupted();
    return TStartupResult::kCorrupted;
  }

  if (gLanguages.GetLanguages() == nullptr) {
    (void)gLanguages.LoadPackResource(kRcData, u"LPK");
  }
  if (gLanguages.GetLanguages() == nullptr) {
    (void)gLanguages.LoadPack(gArchiveFile->Container->GetString("lpk"));
  }

  const TVXArchiveSettings* settings = gArchiveFile->Settings();
  if (!language.empty()) {
    // Only a language the pack has: any other code would show the Russian defaults (or the
    // English texts) under a name the user did not ask for.
    // The pack's own spelling becomes current, so that "RU" counts as the default language.
    const std::string* known = nullptr;
    if (const auto* languages = gLanguages.GetLanguages()) {
      for (const auto& item : *languages) {
        if (known == nullptr && platform::AnsiEqualsIgnoreCase(item->FCode, language)) {
          known = &item->FCode;
        }
      }
    }
    if (known == nullptr) return TStartupResult::kUnknownLanguage;
    gLanguages.SetCurrentCode(*known);
  } else if (settings != nullptr && !settings->Language.empty()) {
    gLanguages.SetCurrentCode(settings->Language);
  } else {
    ui.ChooseLanguage();
  }

  SetUseAltHosts(settings != nullptr && settings->AltHosts);
  const std::string site_base = PlainSetting(*gArchiveFile->Config, "alt_base_url");
  if (!site_base.empty()) SetSiteBaseOverride(site_base);
  const std::string api_base = PlainSetting(*gArchiveFile->Config, "alt_api_base_url");
  if (!api_base.empty()) SetApiBaseOverride(api_base);
  return TStartupResult::kReady;
}

}  // namespace sfx
