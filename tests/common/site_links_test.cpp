/*
 * Checks how links are built from three settings shared by the whole process: the alternative-host
 * flag, a site override and an API override. For the API address, the API override wins over the
 * site override, which wins over the host the flag picks. Tests change the settings through the
 * fixture, which clears them afterwards.
 */
#include "common/site_links.h"

#include <gtest/gtest.h>

#include <string>

#include "sfx/build_settings.h"

namespace sfx {
namespace {

const std::string kDefaultHost = SFX_TEST_DEFAULT_HOST;
const std::string kAltHost = SFX_TEST_ALT_HOST;
const std::string kComplaint = SFX_TEST_COMPLAINT_ADDRESS;

class SiteLinksTest : public ::testing::Test {
 protected:
  // The settings outlive the fixture object; without this reset, SiteBaseAndApiBase, which expects
  // the defaults before it calls Set, would depend on the test order.
  void TearDown() override { Set(false, "", ""); }
  static void Set(bool alt, std::string site, std::string api) {
    SetUseAltHosts(alt);
    SetSiteBaseOverride(std::move(site));
    SetApiBaseOverride(std::move(api));
  }
};

TEST_F(SiteLinksTest, ApiEndpointFollowsHostsAndOverrides) {
  struct Case {
    bool alt;
    std::string site_override;
    std::string api_override;
    std::string endpoint;
  };
  const Case cases[] = {
      {false, "", "", "http://api." + kDefaultHost + "/api.php"},
      {true, "", "", "http://api." + kAltHost + "/api.php"},
      {false, "mirror.test", "", "http://api.mirror.test/api.php"},
      {true, "mirror.test/sub", "", "http://api.mirror.test/sub/api.php"},
      {false, "mirror.test", "localhost:8080", "http://api.localhost:8080/api.php"},
      {true, "", "localhost:8080", "http://api.localhost:8080/api.php"},
      // "/" is always appended, so an override ending in one gives a double slash.
      {false, "", "host.test/", "http://api.host.test//api.php"},
  };
  for (const auto& c : cases) {
    // Sets all three values, so no row inherits from the one before. With the flag on and
    // "mirror.test/sub" as site override, the flag has no effect and "api." goes before the whole
    // override, path included.
    Set(c.alt, c.site_override, c.api_override);
    EXPECT_EQ(SiteLink(SiteLinkKind::ApiEndpoint), c.endpoint)
        << c.alt << " '" << c.site_override << "' '" << c.api_override << "'";
    EXPECT_EQ(SiteLink(SiteLinkKind::ComplaintPage), kComplaint);
  }
}

TEST_F(SiteLinksTest, SiteBaseAndApiBase) {
  EXPECT_EQ(SiteBase(), kDefaultHost + "/");
  EXPECT_EQ(ApiBase(), kDefaultHost + "/");
  Set(false, "site.test", "api.test");
  EXPECT_EQ(SiteBase(), "site.test/");
  EXPECT_EQ(ApiBase(), "api.test/");
}

TEST_F(SiteLinksTest, HostsAreNotStoredInPlainText) {
  EXPECT_EQ(std::string(build_settings::kDefaultHostScrambled).find(kDefaultHost),
            std::string::npos);
  EXPECT_EQ(std::string(build_settings::kComplaintAddressScrambled).find("complaint"),
            std::string::npos);
}

}  // namespace
}  // namespace sfx
