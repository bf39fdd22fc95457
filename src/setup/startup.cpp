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

bool RunStartup(const WideString& package_path, TStartupUi& ui) {
  InitProxyConfig();
  gLanguages.SetCurrentCode(SystemLanguageCode());

  gArchiveFile = std::make_unique<TVXArchiveFile>();
  if (!gArchiveFile->Open(package_path)) {
    ui.ReportCorrupted();
    return false;
  }

  if (gLanguages.GetLanguages() == nullptr) {
    (void)gLanguages.LoadPackResource(kRcData, u"LPK");
  }
  if (gLanguages.GetLanguages() == nullptr) {
    (void)gLanguages.LoadPack(gArchiveFile->Container->GetString("lpk"));
  }

  const TVXArchiveSettings* settings = gArchiveFile->Settings();
  if (settings != nullptr && !settings->Language.empty()) {
    gLanguages.SetCurrentCode(settings->Language);
  } else {
    ui.ChooseLanguage();
  }

  SetUseAltHosts(settings != nullptr && settings->AltHosts);
  const std::string site_base = PlainSetting(*gArchiveFile->Config, "alt_base_url");
  if (!site_base.empty()) SetSiteBaseOverride(site_base);
  const std::string api_base = PlainSetting(*gArchiveFile->Config, "alt_api_base_url");
  if (!api_base.empty()) SetApiBaseOverride(api_base);
  return true;
}

}  // namespace sfx
