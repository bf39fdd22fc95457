/*
 * Turns the fake service's record file into request objects that tests can search, and builds form
 * bodies with a matching signature. Each record line is a key, a space and an escaped value; the
 * values gather in one request until an "end" line stores it. Signing is separate from this and
 * touches no file.
 */
#include "web/fake_service_fixture.h"

#include <algorithm>
#include <fstream>

#include "platform/md5.h"
#include "sfx/build_settings.h"

namespace sfx::fixtures {
namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  // The sizes are compared first because std::equal reads as many characters from b as a has. Only
  // A to Z are folded; other bytes must match exactly.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

// Accepts upper case hex digits only; any other character, "a" to "f" included, gives -1.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Undoes the service's escaping of a recorded field.
std::string Unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out.push_back(text[i]);
      continue;
    }
    // Stepping past the character after the backslash keeps an escaped backslash followed by "n"
    // from being read as a line feed.
    const char kind = text[++i];
    if (kind == 'n') {
      out.push_back('\n');
    } else if (kind == 'r') {
      out.push_back('\r');
    } else if (kind == 't') {
      out.push_back('\t');
    } else if (kind == 'x' && i + 2 < text.size()) {
      // Both digits are known to exist here: "\x41" gives 4 * 16 + 1 = 65, the letter A.
      out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(kind);
    }
  }
  return out;
}

}  // namespace

std::string FakeServiceEndpoint::ApiUrl() const {
  return through_environment_proxy ? ProxiedApiUrl()
                                   : "http://127.0.0.1:" + std::to_string(port) + "/api.php";
}

std::string FakeServiceEndpoint::ProxiedApiUrl() const {
  return "http://api.localhost:" + std::to_string(port) + "/api.php";
}

std::vector<std::string> RecordedRequest::HeaderValues(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& [header, value] : headers) {
    if (EqualsIgnoringCase(header, name)) values.push_back(value);
  }
  return values;
}

bool RecordedRequest::HasParam(std::string_view param) const {
  // Compares whole form lines, so "case" does not match "case=redirect".
  return std::find(params.begin(), params.end(), param) != params.end();
}

std::vector<RecordedRequest> ReadRecordedRequests(const std::string& record_path) {
  std::vector<RecordedRequest> requests;
  // Binary mode keeps line ends untranslated. If the file cannot be opened, the loop never runs
  // and the result is empty.
  std::ifstream file(record_path, std::ios::binary);
  std::string text;
  RecordedRequest current;
  while (std::getline(file, text)) {
    // Only the first space separates, so later ones stay in the value. A line without a space is
    // all key.
    const size_t space = text.find(' ');
    const std::string_view key = std::string_view(text).substr(0, space);
    const std::string value = space == std::string::npos
                                  ? std::string()
                                  : Unescape(std::string_view(text).substr(space + 1));
    if (key == "request") {
      // Starting afresh also matters because "end" moves the previous request out of current.
      current = RecordedRequest();
    } else if (key == "line") {
      current.line = value;
    } else if (key == "header") {
      const size_t colon = value.find(": ");
      current.headers.emplace_back(value.substr(0, colon), colon == std::string::npos
                                                               ? std::string()
                                                               : value.substr(colon + 2));
    } else if (key == "body") {
      current.body = value;
    } else if (key == "param") {
      current.params.push_back(value);
    } else if (key == "signature") {
      current.signature = value;
    } else if (key == "method") {
      current.method = value;
    } else if (key == "end") {
      requests.push_back(std::move(current));
    }
  }
  return requests;
}

std::vector<RecordedRequest> RequestsWithParam(const FakeServiceEndpoint& service,
                                               std::string_view param) {
  std::vector<RecordedRequest> found;
  // The file is read again on every call, so requests recorded since the last call are seen too.
  for (RecordedRequest& request : ReadRecordedRequests(service.record_path)) {
    if (request.HasParam(param)) found.push_back(std::move(request));
  }
  return found;
}

std::string WebFixturePath(std::string_view name) {
#ifdef SFX_WEB_TEST_DIR
  return std::string(SFX_WEB_TEST_DIR "/fixtures/") + std::string(name);
#else
  return std::string();
#endif
}

std::string SignedForm(std::vector<std::string> lines) {
  std::string key;
  uint64_t running = build_settings::kSignSeed;
  for (int i = 0; i < 64; ++i) {
    // The step is added before the first character is taken, and the remainder stays below
    // kSignModulus, which bounds the key's 64 characters.
    running = (running + build_settings::kSignStep) % build_settings::kSignModulus;
    key.push_back(static_cast<char>(running + build_settings::kSignOffset));
  }
  std::vector<std::string> sorted = lines;
  // Signing a sorted copy makes the signature independent of the caller's order, while the body
  // keeps that order: "b=2", "a=1" is signed as "a=1b=2" plus the key but sent as
  // "b=2&a=1&sign=...&".
  std::sort(sorted.begin(), sorted.end());
  std::string signed_text;
  for (const std::string& line : sorted) signed_text += line;
  lines.push_back("sign=" + platform::Md5Hex(signed_text + key));
  std::string body;
  for (const std::string& line : lines) body += line + "&";
  return body;
}

}  // namespace sfx::fixtures
