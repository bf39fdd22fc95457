// The fake service of the Wine run: wine_http_test.sh starts it natively and names it in the
// environment.
#include <cstdlib>
#include <string>

#include "web/fake_service_fixture.h"

namespace sfx::fixtures {
namespace {

// An unset variable and a text that does not start with a number both give 0, which
// FakeServiceForTests treats as missing.
int PortFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? 0 : std::atoi(value);
}

FakeServiceEndpoint FromEnvironment() {
  FakeServiceEndpoint endpoint;
  endpoint.port = PortFromEnvironment("SFX_FAKE_SERVICE_PORT");
  endpoint.closed_port = PortFromEnvironment("SFX_FAKE_SERVICE_CLOSED_PORT");
  const char* record = std::getenv("SFX_FAKE_SERVICE_RECORD");
  if (record != nullptr) endpoint.record_path = record;
  endpoint.through_environment_proxy = true;
  return endpoint;
}

}  // namespace

// The environment is read once, on the first call, so later changes to it have no effect. The
// result points to a static object that callers must not free; when it is null, why holds the
// reason, and otherwise why is left untouched.
const FakeServiceEndpoint* FakeServiceForTests(std::string& why) {
  static const FakeServiceEndpoint endpoint = FromEnvironment();
  if (endpoint.port == 0 || endpoint.closed_port == 0 || endpoint.record_path.empty()) {
    why =
        "no fake service: SFX_FAKE_SERVICE_PORT, SFX_FAKE_SERVICE_CLOSED_PORT and "
        "SFX_FAKE_SERVICE_RECORD are set by tests/web/wine_http_test.sh";
    return nullptr;
  }
  return &endpoint;
}

}  // namespace sfx::fixtures
