// Damaged .xz streams judged by liblzma and by us: our verdict must be liblzma's.
#include <gtest/gtest.h>

#include <string>

#include "zip/lzma_oracle/xz_oracle.h"

namespace sfx::zip::testing {
namespace {

// Makes small streams with XzCompress, spoils them by cutting, flipping a bit or appending bytes,
// and decodes each variant with liblzma, the streaming reader and the index reader. If liblzma
// decodes it, both readers must return the same bytes; if not, both must fail and the streaming
// reader must give a message. The tests therefore never state which damage is fatal. `what` names
// the variant in a failure.
void ExpectSameVerdict(const std::string& xz, const char* what) {
  const std::optional<std::string> expected = XzDecodeWithLiblzma(xz);
  const Result<std::string> streaming = XzDecodeStreaming(xz, 13, 4099);
  const Result<std::string> by_index = XzDecodeByIndex(xz);
  if (expected) {
    EXPECT_TRUE(streaming.ok() && *streaming == *expected) << what << ": " << streaming.message();
    EXPECT_TRUE(by_index.ok() && *by_index == *expected) << what << ": " << by_index.message();
  } else {
    EXPECT_FALSE(streaming.ok()) << what << ": liblzma refuses, the streaming reader decodes";
    EXPECT_FALSE(by_index.ok()) << what << ": liblzma refuses, the index reader decodes";
    EXPECT_FALSE(streaming.message().empty());
  }
}

TEST(XzInvalidTest, CutShortAnywhere) {
  XzOptions options;
  // 10000 bytes give blocks of 3000, 3000, 3000 and 1000, so cuts also land between blocks and in
  // the index.
  options.block_size = 3000;
  const std::string xz = XzCompress(TextLike(10000, 1), options);
  for (size_t size = 0; size < xz.size(); ++size) {
    ExpectSameVerdict(xz.substr(0, size), ("cut to " + std::to_string(size)).c_str());
  }
}

TEST(XzInvalidTest, EveryBitFlipped) {
  for (const lzma_check check : {LZMA_CHECK_CRC32, LZMA_CHECK_NONE}) {
    XzOptions options;
    options.check = check;
    options.block_size = 1500;
    // Without a check, altered data can still decode, so here the comparison of bytes matters.
    options.x86 = check == LZMA_CHECK_NONE;
    const std::string xz = XzCompress(TextLike(4000, 2), options);
    for (size_t bit = 0; bit < xz.size() * 8; ++bit) {
      std::string damaged = xz;
      // Bit 13, for example, is mask 0x20 in byte 1.
      damaged[bit / 8] = static_cast<char>(damaged[bit / 8] ^ (1 << (bit % 8)));
      ExpectSameVerdict(damaged, ("bit " + std::to_string(bit)).c_str());
    }
  }
}

TEST(XzInvalidTest, BytesAfterTheStream) {
  const std::string xz = XzCompress("hello");
  // Stream padding must be a multiple of four zero bytes, hence lengths on both sides of that
  // rule.
  for (const std::string& tail : {std::string("\0", 1), std::string(3, '\0'), std::string("abcd"),
                                  std::string(4, '\0') + "\xFD", std::string(8, '\0')}) {
    ExpectSameVerdict(xz + tail, "bytes after");
  }
}

}  // namespace
}  // namespace sfx::zip::testing
