/*
 * Decodes form bodies and checks their MD5 signature. DecodeFormLines turns a body into
 * "name=value" lines, which LastValueOf searches and CheckSignature verifies with a key such as
 * BuildSignKey derives.
 */
#include "form_signature.h"

#include <algorithm>

#include "platform/md5.h"

namespace fake_service {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string DecodePiece(std::string_view piece) {
  std::string out;
  for (size_t i = 0; i < piece.size(); ++i) {
    const char c = piece[i];
    if (c == '+') {
      // Incomplete or non-hex escapes stay literal, so "%41+%4" becomes "A %4".
      out.push_back(' ');
    } else if (c == '%' && i + 2 < piece.size() && HexValue(piece[i + 1]) >= 0 &&
               HexValue(piece[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(piece[i + 1]) * 16 + HexValue(piece[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The size test guards the index below, and requiring '=' keeps "sig" from matching "sign=x".
bool HasName(std::string_view line, std::string_view name) {
  return line.size() > name.size() && line.substr(0, name.size()) == name &&
         line[name.size()] == '=';
}

}  // namespace

// The step is applied before each character, so the seed itself is not emitted: seed 5, step 7,
// modulus 10 and offset 48 give "296" first. The modulus must not be zero.
std::string BuildSignKey(const SignKeyParams& params) {
  std::string key;
  uint64_t running = params.seed;
  for (int i = 0; i < 64; ++i) {
    // Inputs are at most 32 bits wide, so the sum cannot overflow.
    running = (running + params.step) % params.modulus;
    key.push_back(static_cast<char>(running + params.offset));
  }
  return key;
}

// Splitting comes before decoding so that an escaped "%26" stays inside its value. Empty pieces
// are kept except at the end: "a=1&&b=2&" gives "a=1", "" and "b=2".
std::vector<std::string> DecodeFormLines(std::string_view body) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    const size_t amp = body.find('&', start);
    const std::string_view piece =
        body.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    if (amp == std::string_view::npos) {
      if (!piece.empty()) lines.push_back(DecodePiece(piece));
      return lines;
    }
    lines.push_back(DecodePiece(piece));
    start = amp + 1;
  }
}

std::string LastValueOf(const std::vector<std::string>& lines, std::string_view name) {
  // Searching backwards makes the last duplicate win.
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (HasName(*it, name)) return it->substr(name.size() + 1);
  }
  return {};
}

const char* VerdictName(SignatureVerdict verdict) {
  switch (verdict) {
    case SignatureVerdict::kGood: return "good";
    case SignatureVerdict::kBad: return "bad";
    case SignatureVerdict::kMissing: return "missing";
  }
  // Reached only by a value outside the enumerators.
  return "bad";
}

SignatureVerdict CheckSignature(const std::vector<std::string>& lines, std::string_view sign_key) {
  std::vector<std::string> signed_lines = lines;
  auto sign_line =
      std::find_if(signed_lines.rbegin(), signed_lines.rend(),
                   [](const std::string& line) { return line.rfind("sign=", 0) == 0; });
  if (sign_line == signed_lines.rend()) return SignatureVerdict::kMissing;
  const std::string sign = sign_line->substr(5);
  // Only the last "sign=" line is removed; earlier ones remain part of the signed text. A reverse
  // iterator's base() lies one element further on, hence std::next.
  signed_lines.erase(std::next(sign_line).base());
  // std::string compares its bytes as unsigned char, which is the order the client signs in.
  std::sort(signed_lines.begin(), signed_lines.end());
  std::string text;
  // Lines are joined without separators, so "b=2" and "a=1" sign as "a=1b=2" plus the key.
  for (const std::string& line : signed_lines) text += line;
  text += sign_key;
  return sfx::platform::Md5Hex(text) == sign ? SignatureVerdict::kGood : SignatureVerdict::kBad;
}

}  // namespace fake_service
