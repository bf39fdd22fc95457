#include "common/crc32_folding.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>

#include "support/noise.h"

namespace sfx {
namespace {

uint32_t ZlibCrc(uint32_t crc, const char* data, size_t size) {
  return static_cast<uint32_t>(
      crc32(crc, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(size)));
}

// Every length around the folding's steps (under 64 bytes the table does it all; then 64-byte
// blocks, 16-byte blocks and a tail), at every alignment, from a running value that is not 0:
// the same as zlib, by folding (where the processor can) and by table.
TEST(Crc32Folding, MatchesZlibAtEveryLengthAndAlignment) {
  const std::string data = fixtures::Noise(400, 1);
  for (size_t offset = 0; offset < 16; ++offset) {
    for (size_t size = 0; size + offset <= data.size(); ++size) {
      const char* at = data.data() + offset;
      const uint32_t expected = ZlibCrc(0x12345678u, at, size);
      ASSERT_EQ(Crc32Folded(0x12345678u, at, size), expected) << offset << " + " << size;
      ASSERT_EQ(Crc32ByTable(0x12345678u, at, size), expected) << offset << " + " << size;
    }
  }
}

TEST(Crc32Folding, LargeBufferWholeAndInUnevenPieces) {
  const std::string data = fixtures::Noise(1'000'003, 2);
  const uint32_t expected = ZlibCrc(0, data.data(), data.size());
  EXPECT_EQ(Crc32Folded(0, data.data(), data.size()), expected);
  uint32_t pieces = 0;
  for (size_t at = 0, step = 1; at < data.size(); at += step, step = step * 3 + 1) {
    step = std::min(step, data.size() - at);
    pieces = Crc32Folded(pieces, data.data() + at, step);
  }
  EXPECT_EQ(pieces, expected);
  EXPECT_EQ(Crc32Folded(0, "123456789", 9), 0xCBF43926u);
  EXPECT_EQ(Crc32Folded(0, "", 0), 0u);
}

TEST(Crc32Folding, ByteTableIsZlibs) {
  const z_crc_t* zlib_table = get_crc_table();
  for (int i = 0; i < 256; ++i) EXPECT_EQ(Crc32ByteTable()[i], zlib_table[i]) << i;
}

}  // namespace
}  // namespace sfx
