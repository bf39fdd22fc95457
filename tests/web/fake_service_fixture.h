// The loopback fake web service (tools/fake-service) as the HTTP tests see it: where it listens,
// what it recorded, and request bodies it accepts as signed.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sfx::fixtures {

struct FakeServiceEndpoint {
  int port = 0;
  int closed_port = 0;  // a loopback port bound without listening: connecting is refused
  std::string record_path;
  // True in the Wine run: the system's proxy settings (http_proxy) route every request through
  // the service, and "api.localhost" resolves nowhere else.
  bool through_environment_proxy = false;
  // Endpoint address the tests post to: 127.0.0.1 directly, or api.localhost through the proxy.
  std::string ApiUrl() const;
  // The address as a proxy receives it, e.g. "http://api.localhost:PORT/api.php".
  std::string ProxiedApiUrl() const;
};

// The service of this test run, one implementation per system. On POSIX it is started on first
// use with tests/web/fake_service_rules.txt and stopped when the program ends; a service that
// cannot start fails the calling test. On Windows it is the one wine_http_test.sh started, named
// by SFX_FAKE_SERVICE_PORT, SFX_FAKE_SERVICE_CLOSED_PORT and SFX_FAKE_SERVICE_RECORD; without
// them (the plain unit test run) there is none. Null when there is none; `why` then says why.
const FakeServiceEndpoint* FakeServiceForTests(std::string& why);

// One request as the service recorded it.
struct RecordedRequest {
  std::string line;  // "POST /api.php HTTP/1.0"
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::vector<std::string> params;  // decoded form lines
  std::string signature;            // good, bad or missing
  std::string method;

  // Values of the header `name`, compared without regard to case.
  std::vector<std::string> HeaderValues(std::string_view name) const;
  bool HasParam(std::string_view param) const;
};

std::vector<RecordedRequest> ReadRecordedRequests(const std::string& record_path);
// The recorded requests that carry the form line `param` ("case=redirect").
std::vector<RecordedRequest> RequestsWithParam(const FakeServiceEndpoint& service,
                                               std::string_view param);

// The path of a file under tests/web/fixtures/; empty when the tests were built without
// tests/web/CMakeLists.txt.
std::string WebFixturePath(std::string_view name);

// A form body of `lines` (letters, digits and "=" only, so that nothing needs encoding) with the
// "sign" line the service expects last, joined by "&" with a trailing "&".
std::string SignedForm(std::vector<std::string> lines);

}  // namespace sfx::fixtures
