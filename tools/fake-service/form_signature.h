// The publisher's view of a request body: form decoding and the signature check.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fake_service {

// The four integers the 64-character signing key is built from.
struct SignKeyParams {
  uint64_t seed = 0;
  uint64_t step = 0;
  uint64_t modulus = 1;
  uint64_t offset = 0;
};

// The key: a running number starts at the seed; for each character it becomes
// (running + step) mod modulus, and the character running + offset is appended.
std::string BuildSignKey(const SignKeyParams& params);

// Decodes a form body once: pieces split at "&", "+" becomes a space, "%XX" the byte XX (a "%"
// not followed by two hexadecimal digits stays as it is). An empty last piece (the body ends
// with "&") is dropped; other empty pieces are kept.
std::vector<std::string> DecodeFormLines(std::string_view body);

// The value of the last line named `name` ("name=value"); empty when there is none.
std::string LastValueOf(const std::vector<std::string>& lines, std::string_view name);

enum class SignatureVerdict { kGood, kBad, kMissing };
const char* VerdictName(SignatureVerdict verdict);

// Checks the "sign" line: the last line named "sign" is removed, the others are sorted by bytes,
// concatenated, the key appended, and the uppercase MD5 of that must equal the sign value.
SignatureVerdict CheckSignature(const std::vector<std::string>& lines, std::string_view sign_key);

}  // namespace fake_service
