#include "web/request.h"

#include <algorithm>
#include <utility>

#include "common/site_links.h"
#include "platform/code_page.h"
#include "platform/md5.h"
#include "sfx/build_settings.h"
#include "web/proxy.h"

namespace sfx {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr size_t kSignKeyLength = 64;

bool IsAsciiAlnum(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Letters and digits stay, and with `url_marks` also "-._~"; a space becomes "+"; every other
// byte "%XX". One function for both encodings, so that the stub holds its loop once.
std::string FormEncode(std::string_view bytes, bool url_marks) {
  std::string out;
  out.reserve(bytes.size() * 3);
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsAsciiAlnum(c) || (url_marks && (c == '-' || c == '.' || c == '_' || c == '~'))) {
      out.push_back(ch);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHexDigits[c >> 4]);
      out.push_back(kHexDigits[c & 15]);
    }
  }
  return out;
}

// Overwrites a string's bytes before it is freed, so the key does not linger in memory.
void Wipe(std::string& secret) {
  volatile char* bytes = secret.data();
  for (size_t i = 0; i < secret.size(); ++i) bytes[i] = 0;
}

}  // namespace

std::string UrlEncode(std::string_view bytes) { return FormEncode(bytes, true); }

std::string BodyEncode(std::string_view bytes) { return FormEncode(bytes, false); }

ParamList ConfigToParams(const TConfig& config) {
  ParamList lines;
  for (const AssocEntry& entry : config.Keys()) {
    const WideString& value = entry.Value;
    lines.push_back(entry.Key + "=" + UrlEncode(WideToUtf8(value)));
  }
  return lines;
}

std::string BuildSignKey(uint32_t seed, uint32_t step, uint32_t modulus, uint32_t offset) {
  std::string key;
  key.reserve(kSignKeyLength);
  uint64_t running = seed;
  for (size_t i = 0; i < kSignKeyLength; ++i) {
    running = (running + step) % modulus;
    key.push_back(static_cast<char>(running + offset));
  }
  return key;
}

std::string SignRequestWithKey(ParamList& lines, std::string_view sign_key) {
  // std::string compares char_traits<char>, which orders bytes as unsigned values. A heap sort:
  // n log n for a configuration of any size, in less code than std::sort's three algorithms.
  std::make_heap(lines.begin(), lines.end());
  std::sort_heap(lines.begin(), lines.end());
  std::string signed_text;
  for (const std::string& line : lines) signed_text += line;
  signed_text += sign_key;
  std::string digest = platform::Md5Hex(signed_text);
  Wipe(signed_text);
  return digest;
}

std::string SignRequest(ParamList& lines) {
  std::string key = BuildSignKey(build_settings::kSignSeed, build_settings::kSignStep,
                                 build_settings::kSignModulus, build_settings::kSignOffset);
  std::string digest = SignRequestWithKey(lines, key);
  Wipe(key);
  return digest;
}

std::string ComposeBody(const ParamList& lines) {
  std::string body;
  for (const std::string& line : lines) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
      body += line;
    } else {
      body.append(line, 0, eq + 1);
      body += BodyEncode(std::string_view(line).substr(eq + 1));
    }
    body.push_back('&');
  }
  return body;
}

namespace {

Result<std::string> Post(const ParamList& lines, ApiExchange* exchange,
                         const HttpTransport& transport) {
  platform::HttpPostRequest request;
  request.url = SiteLink(SiteLinkKind::ApiEndpoint);
  request.body = ComposeBody(lines);
  request.proxy = ProxyForRequests();
  if (exchange != nullptr) {
    exchange->Url = request.url;
    if (request.proxy) {
      exchange->Proxy = request.proxy->host;
      exchange->Proxy += ':';
      exchange->Proxy += std::to_string(request.proxy->port);
    }
  }
  Result<std::string> answer = transport ? transport(request) : platform::HttpPost(request);
  if (exchange != nullptr) exchange->Answer = answer;
  return answer;
}

}  // namespace

std::string CallApi(std::string_view method, ParamList lines, ApiExchange* exchange,
                    const HttpTransport& transport) {
  if (method.empty()) return {};
  // Each line begun from its text as a view: one way of adding a line, whatever its length.
  const auto add = [&lines](std::string_view text) -> std::string& {
    return lines.emplace_back(text);
  };
  add("v=2");
  add("version=25");
  add("m=") += method;
  const std::string sign = SignRequest(lines);
  add("sign=") += sign;
  Result<std::string> answer = Post(lines, exchange, transport);
  if (exchange != nullptr) {
    // The lines in signing order, without the signature: moved, not copied.
    lines.pop_back();
    exchange->Lines = std::move(lines);
  }
  return answer ? std::move(answer).value() : std::string();
}

std::string PostRequest(const ParamList& lines, const HttpTransport& transport) {
  Result<std::string> answer = Post(lines, nullptr, transport);
  return answer ? std::move(answer).value() : std::string();
}

}  // namespace sfx
