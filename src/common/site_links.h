// Addresses of the publisher's site and web API, assembled from the build's hosts (kept
// scrambled in the binary), the package's choice between them, and two overrides.
#pragma once

#include <string>

namespace sfx {

enum class SiteLinkKind { ApiEndpoint, ComplaintPage };

// State set once by the start-up sequence before any request, only read afterwards: links may
// then be built on any thread.
void SetUseAltHosts(bool use_alt_hosts);
// Empty clears the override.
void SetSiteBaseOverride(std::string base);
void SetApiBaseOverride(std::string base);

// Site host (or the site override) followed by "/".
std::string SiteBase();
// The API override followed by "/", or SiteBase().
std::string ApiBase();
// ApiEndpoint: "http://api." + ApiBase() + "api.php". ComplaintPage: the build's complaint
// address, whatever the overrides say. Assembled anew on every call.
std::string SiteLink(SiteLinkKind kind);

}  // namespace sfx
