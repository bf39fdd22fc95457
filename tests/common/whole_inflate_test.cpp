// The whole-buffer inflater's contract: true only for one complete stream that fills the
// output exactly and ends at the input's last byte.
#include "common/whole_inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "zip/zip_test_support.h"

namespace sfx {
namespace {

using zip::testing::Deflate;

TEST(WholeInflater, TakesOnlyAStreamThatFillsTheOutputExactly) {
  const std::unique_ptr<WholeInflater> inflater = WholeInflater::Create();
  // Create gives null in a build without a whole-buffer inflater, so there is nothing to test
  // there.
  if (!inflater) GTEST_SKIP() << "this build streams every entry";
  std::string text;
  // 7 and 1013 share no factor, so the numbers repeat only after 1013 rows, roughly 8 KB; the text
  // holds long repeats for deflate to find.
  for (int i = 0; text.size() < 100'000; ++i) text += "row " + std::to_string(i * 7 % 1013) + ";";
  const std::string stream = Deflate(text);
  struct Case {
    const char* what;
    std::string in;
    size_t out_size;
    bool taken;
  };
  // Each refused row changes one thing about the sound one. The byte 0x07 has its low three bits
  // set: the first marks the last block, the other two give block type 3, which deflate reserves.
  const std::vector<Case> cases = {
      {"sound", stream, text.size(), true},
      {"output one byte short", stream, text.size() - 1, false},
      {"output one byte long", stream, text.size() + 1, false},
      {"cut short", stream.substr(0, stream.size() - 1), text.size(), false},
      {"bytes after the end", stream + "x", text.size(), false},
      {"reserved block type", "\x07" + stream.substr(1), text.size(), false},
      {"empty input", "", text.size(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out(c.out_size, '\0');
    EXPECT_EQ(inflater->Inflate(c.in.data(), c.in.size(), out.data(), out.size()), c.taken);
    if (c.taken) {
      // Compared inside EXPECT_TRUE, so a mismatch does not print two texts of 100,000 bytes. What
      // a refused stream leaves in the output is not checked.
      EXPECT_TRUE(out == text);
    }
  }
}

// Whichever implementation the build has, it is the CRC-32 of zip, in one call or in pieces.
TEST(Crc32Update, KnownValuesWholeAndInPieces) {
  EXPECT_EQ(Crc32Update(0, "", 0), 0u);
  EXPECT_EQ(Crc32Update(0, "123456789", 9), 0xCBF43926u);
  std::string data(100'003, '\0');
  // The low byte of i * 131 alone repeats every 256 bytes; i >> 7 shifts the pattern by one every
  // 128 bytes.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 + (i >> 7));
  const uint32_t whole = Crc32Update(0, data.data(), data.size());
  EXPECT_EQ(whole, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()),
                                               static_cast<uInt>(data.size()))));
  uint32_t pieces = 0;
  // Each result is the next call's starting value. 24 pieces of 4099 bytes cover 98,376, and min
  // cuts the last one to 1,627.
  for (size_t at = 0; at < data.size(); at += 4099) {
    pieces = Crc32Update(pieces, data.data() + at, std::min<size_t>(4099, data.size() - at));
  }
  EXPECT_EQ(pieces, whole);
}

}  // namespace
}  // namespace sfx
