/*
 * Builds site and API addresses from three settings shared by the whole process. A site override
 * replaces the unscrambled build host, and the API base falls back to the site base, so a site
 * override moves the API endpoint too unless that has its own.
 */
#include "common/site_links.h"

#include <utility>

#include "common/scramble.h"
#include "sfx/build_settings.h"

namespace sfx {
namespace {

bool gUseAltHosts = false;
std::string gSiteBaseOverride;
std::string gApiBaseOverride;

}  // namespace

void SetUseAltHosts(bool use_alt_hosts) { gUseAltHosts = use_alt_hosts; }
void SetSiteBaseOverride(std::string base) { gSiteBaseOverride = std::move(base); }
void SetApiBaseOverride(std::string base) { gApiBaseOverride = std::move(base); }

std::string SiteBase() {
  if (!gSiteBaseOverride.empty()) return gSiteBaseOverride + "/";
  return UnscrambleText(gUseAltHosts ? build_settings::kAltHostScrambled
                                     : build_settings::kDefaultHostScrambled) +
         "/";
}

std::string ApiBase() {
  if (!gApiBaseOverride.empty()) return gApiBaseOverride + "/";
  return SiteBase();
}

std::string SiteLink(SiteLinkKind kind) {
  switch (kind) {
    // The base already ends in "/" and must carry no scheme of its own.
    case SiteLinkKind::ApiEndpoint: return "http://api." + ApiBase() + "api.php";
    case SiteLinkKind::ComplaintPage:
      return UnscrambleText(build_settings::kComplaintAddressScrambled);
  }
  return {};
}

}  // namespace sfx
