// Message digests for verify, through the system's cryptography: CNG on Windows (bcrypt.dll,
// loaded from System32), OpenSSL on POSIX (digest_win32.cpp, digest_posix.cpp).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"

namespace sfx::pack {

enum class DigestAlgorithm { kSha1, kSha256, kSha384, kSha512 };

// "SHA-1", "SHA-256", ...
constexpr std::string_view DigestName(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::kSha1: return "SHA-1";
    case DigestAlgorithm::kSha256: return "SHA-256";
    case DigestAlgorithm::kSha384: return "SHA-384";
    case DigestAlgorithm::kSha512: return "SHA-512";
  }
  return "?";
}

// The size of the algorithm's digest in bytes.
constexpr size_t DigestSize(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::kSha1: return 20;
    case DigestAlgorithm::kSha256: return 32;
    case DigestAlgorithm::kSha384: return 48;
    case DigestAlgorithm::kSha512: return 64;
  }
  return 0;
}

// One digest being computed. Not for several threads at once.
class Digest {
 public:
  virtual ~Digest() = default;
  virtual Status Update(std::string_view bytes) = 0;
  // The digest of everything given, as raw bytes; the object takes no more after it.
  virtual Result<std::string> Finish() = 0;
};

// A new digest. Fails, saying so, when the system's cryptography cannot give this algorithm.
Result<std::unique_ptr<Digest>> StartDigest(DigestAlgorithm algorithm);

}  // namespace sfx::pack
