// CRC-64 (as .xz uses it) and SHA-256 against published values, whole and in pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "common/crc64.h"
#include "common/sha256.h"

namespace sfx {
namespace {

std::string Hex(const uint8_t* bytes, size_t size) {
  std::string hex;
  char digits[3];
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(digits, sizeof(digits), "%02x", bytes[i]);
    hex += digits;
  }
  return hex;
}

std::string Sha256Hex(const std::string& data, size_t piece) {
  Sha256 sha;
  for (size_t pos = 0; pos < data.size(); pos += piece) {
    sha.Update(data.data() + pos, std::min(piece, data.size() - pos));
  }
  uint8_t digest[32];
  sha.Finish(digest);
  return Hex(digest, sizeof(digest));
}

TEST(Crc64Test, KnownValues) {
  EXPECT_EQ(Crc64Update(0, "", 0), 0u);
  EXPECT_EQ(Crc64Update(0, "123456789", 9), 0x995DC9BBDF1939FAu);
  // In pieces, across the four-byte steps.
  uint64_t crc = 0;
  for (const char c : std::string("123456789")) crc = Crc64Update(crc, &c, 1);
  EXPECT_EQ(crc, 0x995DC9BBDF1939FAu);
  EXPECT_EQ(Crc64Update(Crc64Update(0, "12345", 5), "6789", 4), 0x995DC9BBDF1939FAu);
}

// Long inputs are folded (where the processor multiplies without carries), short ones go by
// the tables: both ways agree, whatever the pieces.
TEST(Crc64Test, FoldedAndByTablesAgree) {
  std::string data(100003, '\0');
  uint32_t state = 1;
  for (char& c : data) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
  uint64_t by_bytes = 0;
  for (const char c : data) by_bytes = Crc64Update(by_bytes, &c, 1);
  for (const size_t piece : {size_t{63}, size_t{64}, size_t{65}, size_t{4096}, data.size()}) {
    uint64_t crc = 0;
    for (size_t pos = 0; pos < data.size(); pos += piece) {
      crc = Crc64Update(crc, data.data() + pos, std::min(piece, data.size() - pos));
    }
    EXPECT_EQ(crc, by_bytes) << piece;
  }
}

TEST(Sha256Test, KnownValues) {
  const std::string million(1000000, 'a');
  const struct {
    std::string data;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    for (const size_t piece : {size_t{1}, size_t{55}, size_t{64}, size_t{100000}}) {
      if (piece == 1 && c.data.size() > 1000) continue;
      EXPECT_EQ(Sha256Hex(c.data, piece), c.digest) << c.data.size() << " bytes by " << piece;
    }
  }
}

}  // namespace
}  // namespace sfx
