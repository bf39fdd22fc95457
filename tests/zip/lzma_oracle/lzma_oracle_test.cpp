// The LZMA/LZMA2 decoder and the .xz reader against liblzma on streams liblzma makes: every
// preset, every dictionary size its encoder writes, literal and position bits, the x86 filter,
// each check, several blocks and streams with padding, raw LZMA as zip holds it; decoded in
// pieces down to single bytes and whole by the index.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/crc64.h"
#include "support/noise.h"
#include "support/status_matchers.h"
#include "zip/lzma_decoder.h"
#include "zip/lzma_oracle/xz_oracle.h"

namespace sfx::zip::testing {
namespace {

// Whether `decoded` is `expected`; else where they part (the data is too long to print).
::testing::AssertionResult Same(const Result<std::string>& decoded, const std::string& expected) {
  if (!decoded.ok()) return ::testing::AssertionFailure() << "refused: " << decoded.message();
  if (*decoded == expected) return ::testing::AssertionSuccess();
  size_t first = 0;
  while (first < decoded->size() && first < expected.size() &&
         (*decoded)[first] == expected[first]) {
    ++first;
  }
  return ::testing::AssertionFailure() << decoded->size() << " bytes instead of " << expected.size()
                                       << ", differing from byte " << first;
}

// Decoded streaming with a few ways of cutting input and output, and whole by the index.
void ExpectDecodes(const std::string& xz, const std::string& data, bool small_pieces = true) {
  ASSERT_EQ(XzDecodeWithLiblzma(xz), data) << "the oracle itself";
  EXPECT_TRUE(Same(XzDecodeByIndex(xz), data)) << "whole blocks";
  EXPECT_TRUE(Same(XzDecodeStreaming(xz, SIZE_MAX, 1 << 20), data)) << "large pieces";
  EXPECT_TRUE(Same(XzDecodeStreaming(xz, 4096, 333), data)) << "4096 in, 333 out";
  if (small_pieces) {
    EXPECT_TRUE(Same(XzDecodeStreaming(xz, 1, 1), data)) << "single bytes";
    EXPECT_TRUE(Same(XzDecodeStreaming(xz, 7, 65536), data)) << "7 in";
    EXPECT_TRUE(Same(XzDecodeStreaming(xz, 65536, 3), data)) << "3 out";
  }
}

// Text with repeats far back, noise, and runs: what exercises literals, near and far matches.
std::string Mixed(size_t size, uint32_t seed) {
  std::string data = TextLike(size / 2, seed);
  data += fixtures::Noise(size / 8, seed);
  data += std::string(size / 16, 'a');
  data += data.substr(0, size - data.size());
  return data;
}

TEST(XzOracleTest, EveryPreset) {
  const std::string data = Mixed(300 * 1024, 1);
  for (uint32_t preset = 0; preset <= 9; ++preset) {
    for (const uint32_t extreme : {0u, LZMA_PRESET_EXTREME}) {
      if (extreme != 0 && preset != 9 && preset != 0) continue;
      SCOPED_TRACE(preset);
      SCOPED_TRACE(extreme != 0 ? "extreme" : "");
      XzOptions options;
      options.preset = preset | extreme;
      ExpectDecodes(XzCompress(data, options), data, preset == 6 || preset == 9);
    }
  }
}

// Every dictionary size the encoder writes up to the limit, with data longer than the dictionary
// whose matches reach far back, so that the ring wraps: the dictionary byte's sizes are 2^n and
// 3 * 2^(n-1) from 4 KiB.
TEST(XzOracleTest, EveryDictionarySize) {
  for (uint8_t byte = 0; byte <= 28; ++byte) {
    const uint32_t size = (2u | (byte & 1u)) << (byte / 2 + 11);
    SCOPED_TRACE(size);
    // A noise block repeated just inside the dictionary, and text; bounded for the large ones.
    const size_t unit = std::min<size_t>(size - size / 8, 1 << 20);
    std::string data = fixtures::Noise(unit, byte);
    data += TextLike(unit / 2, byte);
    data += data.substr(0, unit);
    data += data.substr(unit / 3, unit);
    XzOptions options;
    options.preset = 1;
    options.dictionary_size = size;
    const std::string xz = XzCompress(data, options);
    ASSERT_EQ(xz[12 + 4], static_cast<char>(byte)) << "the block header's dictionary byte";
    ExpectDecodes(xz, data, byte < 6);
  }
}

TEST(XzOracleTest, LiteralAndPositionBits) {
  const std::string data = Mixed(200 * 1024, 3) + fixtures::Noise(5000, 9);
  const int cases[][3] = {{0, 0, 0}, {4, 0, 4}, {0, 4, 0}, {1, 3, 2}, {3, 1, 1},
                          {2, 2, 4}, {0, 2, 3}, {3, 0, 2}, {4, 0, 0}, {1, 1, 1}};
  for (const auto& [lc, lp, pb] : cases) {
    SCOPED_TRACE(::testing::Message() << "lc " << lc << " lp " << lp << " pb " << pb);
    XzOptions options;
    options.lc = lc;
    options.lp = lp;
    options.pb = pb;
    ExpectDecodes(XzCompress(data, options), data, lc == 1);
  }
}

TEST(XzOracleTest, X86Filter) {
  std::string program = ReadFileBytes("/usr/bin/ls");
  if (program.empty()) GTEST_SKIP() << "no /usr/bin/ls to take x86 code from";
  program.resize(std::min<size_t>(program.size(), 400 * 1024));
  for (const uint32_t start : {0u, 0x1000u, 0xFFFFFFF0u}) {
    SCOPED_TRACE(start);
    XzOptions options;
    options.x86 = true;
    options.x86_start = start;
    ExpectDecodes(XzCompress(program, options), program, start == 0);
    // Several blocks, so that the converter starts again with each.
    options.block_size = 100000;
    ExpectDecodes(XzCompress(program, options), program, false);
  }
  // Odd lengths around the converter's five bytes, with branch opcodes near the end.
  for (size_t size = 0; size < 12; ++size) {
    const std::string data = std::string(size, '\xE8') + "\x01\x02";
    XzOptions options;
    options.x86 = true;
    ExpectDecodes(XzCompress(data, options), data);
  }
}

TEST(XzOracleTest, EveryCheck) {
  const std::string data = Mixed(100 * 1024, 4);
  for (const lzma_check check :
       {LZMA_CHECK_NONE, LZMA_CHECK_CRC32, LZMA_CHECK_CRC64, LZMA_CHECK_SHA256}) {
    SCOPED_TRACE(check);
    XzOptions options;
    options.check = check;
    options.block_size = 30000;
    ExpectDecodes(XzCompress(data, options), data);
  }
}

TEST(XzOracleTest, BlocksStreamsAndPadding) {
  const std::string first = Mixed(150 * 1024, 5);
  const std::string second = TextLike(70000, 6);
  XzOptions options;
  options.block_size = 40000;
  const std::string a = XzCompress(first, options);
  options.check = LZMA_CHECK_SHA256;
  options.block_size = 0;
  const std::string b = XzCompress(second, options);
  const std::string empty = XzCompress("");
  ExpectDecodes(a + b, first + second);
  ExpectDecodes(a + std::string(8, '\0') + b + std::string(4, '\0'), first + second);
  ExpectDecodes(empty + a + empty + std::string(12, '\0'), first);
  ExpectDecodes(empty, "");
  // An empty block: flushes with nothing between them.
  const std::string one_byte = "x";
  ExpectDecodes(XzCompress(one_byte), one_byte);
}

// Blocks of uncompressible data: LZMA2's uncompressed chunks, and LZMA chunks around them.
TEST(XzOracleTest, UncompressedChunks) {
  std::string data = fixtures::Noise(3 << 20, 7);
  data += TextLike(500000, 7);
  data += fixtures::Noise(100000, 8);
  ExpectDecodes(XzCompress(data), data, false);
  XzOptions options;
  options.preset = 0;
  options.dictionary_size = 4096;
  ExpectDecodes(XzCompress(data.substr(2 << 20), options), data.substr(2 << 20), false);
}

// Raw LZMA as zip's method 14 holds it: with an end marker and with the size alone.
TEST(LzmaOracleTest, RawStreams) {
  const std::string data = Mixed(200 * 1024, 8);
  for (const bool end_marker : {false, true}) {
    for (const uint32_t preset : {0u, 6u, 9u}) {
      SCOPED_TRACE(::testing::Message() << "preset " << preset << " marker " << end_marker);
      const std::string stream = LzmaCompress(data, preset, end_marker, 1 << 16);
      const uint8_t properties = (2 * 5 + 0) * 9 + 3;
      ASSERT_EQ(LzmaDecodeWithLiblzma(stream, properties, 1 << 16, data.size(), end_marker), data);
      for (const auto& [in, out] :
           {std::pair<size_t, size_t>{SIZE_MAX, 1 << 20}, {1, 1}, {5, 77}}) {
        EXPECT_TRUE(
            Same(LzmaDecodeStreaming(stream, properties, 1 << 16, data.size(), end_marker, in, out),
                 data));
        if (end_marker) {
          EXPECT_TRUE(Same(
              LzmaDecodeStreaming(stream, properties, 1 << 16, UINT64_MAX, true, in, out), data));
        }
      }
    }
  }
  // An empty stream, both ways.
  for (const bool end_marker : {false, true}) {
    const std::string stream = LzmaCompress("", 6, end_marker);
    EXPECT_TRUE(Same(LzmaDecodeStreaming(stream, 93, 1 << 23, 0, end_marker, 1, 1), ""));
  }
}

TEST(LzmaOracleTest, Crc64AgainstLiblzma) {
  const std::string data = fixtures::Noise(100003, 1);
  for (const size_t piece : {size_t{1}, size_t{3}, size_t{4096}, data.size()}) {
    uint64_t ours = 0;
    for (size_t pos = 0; pos < data.size(); pos += piece) {
      ours = Crc64Update(ours, data.data() + pos, std::min(piece, data.size() - pos));
    }
    EXPECT_EQ(ours, lzma_crc64(reinterpret_cast<const uint8_t*>(data.data()), data.size(), 0));
  }
}

// The limits: a dictionary or block over them is refused with its own code, before anything
// is allocated, naming the size and the limit.
TEST(XzOracleTest, Limits) {
  const std::string data = TextLike(100000, 9);
  XzOptions options;
  options.preset = 0;
  options.dictionary_size = 1 << 20;
  const std::string xz = XzCompress(data, options);
  LzmaLimits small;
  small.max_dictionary = 512 * 1024;
  small.max_block = 1 << 20;
  EXPECT_THAT(
      XzDecodeStreaming(xz, SIZE_MAX, 1 << 20, small),
      StatusIs(StatusCode::kLzmaLimitExceeded,
               ::testing::HasSubstr("a dictionary of 1048576 bytes, over the limit of 524288")));
  EXPECT_THAT(XzDecodeByIndex(xz, small), StatusIs(StatusCode::kLzmaLimitExceeded));
  small.max_dictionary = 1 << 20;
  small.max_block = 99999;
  EXPECT_TRUE(Same(XzDecodeStreaming(xz, SIZE_MAX, 1 << 20, small), data));
  EXPECT_THAT(XzDecodeByIndex(xz, small),
              StatusIs(StatusCode::kLzmaLimitExceeded,
                       ::testing::HasSubstr("a block of 100000 bytes, over the limit of 99999")));
}

}  // namespace
}  // namespace sfx::zip::testing
