// Requests to the publisher's web service: form encoding, the signature, and one POST per call.
// The transport knows nothing of what the parameters mean; answers are parsed by api_response.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/assoc_array.h"
#include "platform/http_client.h"

namespace sfx {

// Lines "name=value" with values already UrlEncode'd; names are never encoded.
using ParamList = std::vector<std::string>;

// Letters, digits and "-._~" stay; a space becomes "+"; every other byte "%XX" (uppercase).
std::string UrlEncode(std::string_view bytes);
// The second encoding of a value in the body: letters and digits stay, a space becomes "+",
// every other byte (including "%", "+", "-", ".", "_", "~") "%XX".
std::string BodyEncode(std::string_view bytes);

// One line per entry in the store's order: the key, "=", UrlEncode of the value's UTF-8 bytes.
ParamList ConfigToParams(const TConfig& config);

// Sorts `lines` in place by bytes (unsigned, a prefix first) and returns the MD5 of the lines
// joined without separator followed by the signing key, as 32 uppercase hexadecimal digits.
std::string SignRequest(ParamList& lines);
// The same with a given key, for tests and tools.
std::string SignRequestWithKey(ParamList& lines, std::string_view sign_key);

// The 64-character signing key built from the four integers: a running number starts at
// `seed`; for each character it becomes (running + step) mod modulus, and the character
// running + offset is appended.
std::string BuildSignKey(uint32_t seed, uint32_t step, uint32_t modulus, uint32_t offset);

// The body: each line's value (after its first "=") BodyEncode'd when not empty, lines joined
// with "&", and one more "&" at the end.
std::string ComposeBody(const ParamList& lines);

// One call as it went, for the install log. It never holds the signing key, nor the signature
// made with it (which, with the lines, would let anyone who reads the log test guesses at the
// key).
struct ApiExchange {
  std::string Url;
  // The lines sent, in signing order, without the "sign" line.
  ParamList Lines;
  // "host:port" of the proxy the request was sent through by ProxyForRequests; empty when the
  // system's choice applied.
  std::string Proxy;
  // The answer's body; a failure that says why when the exchange failed (no connection, no
  // answer in time, a status other than 2xx...) or nothing was sent.
  Result<std::string> Answer = Status::Failure("nothing was sent");
};

// How a request reaches the service: empty for the system's HTTP client (platform::HttpPost);
// a test hands in a fake where the request is made.
using HttpTransport = std::function<Result<std::string>(const platform::HttpPostRequest&)>;

// Appends "v=2", "version=25", "m=" + method to `lines`, signs, appends "sign=...", and
// posts through `transport`. The answer's body, or an empty text when the exchange failed in any
// way (also for an empty method, which sends nothing). Callable from any thread. `exchange` (may
// be null) receives what was sent and answered.
std::string CallApi(std::string_view method, ParamList lines, ApiExchange* exchange = nullptr,
                    const HttpTransport& transport = {});
// Posts the lines as a body to the API address, through ProxyForRequests() when one applies.
std::string PostRequest(const ParamList& lines, const HttpTransport& transport = {});

}  // namespace sfx
