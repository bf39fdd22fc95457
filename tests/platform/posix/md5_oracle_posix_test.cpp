// Our MD5 against OpenSSL's, on lengths around every block boundary and on random bytes.
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/md5.h"
#include "support/noise.h"

namespace sfx::platform {
namespace {

std::string OpenSslMd5Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1) return {};
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 15]);
  }
  return hex;
}

TEST(Md5OracleTest, SameDigestAsOpenSslForEveryLengthUpToThreeBlocks) {
  const std::string noise = fixtures::Noise(4096, 26);
  for (size_t length = 0; length <= 200; ++length) {
    const std::string input = noise.substr(0, length);
    ASSERT_EQ(Md5Hex(input), OpenSslMd5Hex(input)) << "length " << length;
  }
  EXPECT_EQ(Md5Hex(noise), OpenSslMd5Hex(noise));
}

}  // namespace
}  // namespace sfx::platform
