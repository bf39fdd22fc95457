// Every decoder of the method table through what all methods share: whole and in pieces down to
// one byte, reused from entry to entry, data cut short, data past the declared size. A method
// added to the table needs its sample encoder in Encode, or these tests fail saying so.
#include "zip/entry_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "support/noise.h"
#include "zip/lzma_samples.h"
#include "zip/zip_format.h"
#include "zip/zip_methods.h"
#include "zip/zip_test_support.h"

namespace sfx::zip {
namespace {

using fixtures::Noise;
using Result = EntryDecoder::Result;

// `data` as entries of `method` hold it; nothing for a method without a sample here.
std::optional<std::string> Encode(uint16_t method, const std::string& data) {
  switch (method) {
    case kMethodStored: return data;
    case kMethodDeflate: return testing::Deflate(data);
    case kMethodLzma: return testing::LzmaEntryOfLiterals(data);
    case kMethodXz: return testing::XzOfUncompressedChunks(data);
    default: return std::nullopt;
  }
}

struct Decoded {
  Result result = Result::kMore;
  std::string data;
  size_t consumed = 0;
  Status failure;
};

// Decodes `in` with input pieces of `in_piece` bytes and output room of `out_piece` bytes (the
// room never past `room`), until the data ends, fails, or the decoder stops with no progress.
Decoded DecodeAll(EntryDecoder& decoder, const std::string& in, size_t in_piece, size_t out_piece,
                  size_t room) {
  Decoded decoded;
  std::vector<uint8_t> out(out_piece);
  while (decoded.result == Result::kMore) {
    const size_t in_size = std::min(in_piece, in.size() - decoded.consumed);
    const size_t out_size = std::min(out_piece, room - decoded.data.size());
    if (out_size == 0) break;
    size_t consumed = 0;
    size_t produced = 0;
    decoded.result = decoder.Decode(reinterpret_cast<const uint8_t*>(in.data()) + decoded.consumed,
                                    in_size, &consumed, out.data(), out_size, &produced);
    decoded.consumed += consumed;
    if (decoded.result == Result::kError) break;
    decoded.data.append(reinterpret_cast<const char*>(out.data()), produced);
    if (decoded.result == Result::kMore && consumed == 0 && produced == 0) break;
  }
  decoded.failure = decoder.failure();
  return decoded;
}

class EntryDecoderTest : public ::testing::TestWithParam<ZipMethod> {
 protected:
  void SetUp() override {
    decoder_ = GetParam().make_decoder();
    ASSERT_NE(decoder_, nullptr);
  }
  // Starts the decoder on `data` encoded, declared `size` bytes long (its own size by default).
  std::string Start(const std::string& data, std::optional<uint64_t> size = std::nullopt) {
    const std::optional<std::string> encoded = Encode(GetParam().number, data);
    EXPECT_TRUE(encoded) << "no sample encoder for method " << GetParam().number << " ("
                         << GetParam().name << "): add one to Encode";
    const std::string in = encoded.value_or(std::string());
    decoder_->Start({in.size(), size.value_or(data.size()), 0});
    return in;
  }
  std::unique_ptr<EntryDecoder> decoder_;
};

TEST_P(EntryDecoderTest, DecodesWholeAndInPiecesDownToOneByte) {
  const std::string data = Noise(20'000, 7) + std::string(30'000, 'a') + Noise(3'000, 8);
  const struct {
    size_t in_piece;
    size_t out_piece;
  } pieces[] = {{1 << 20, 1 << 20}, {1, 1 << 20}, {1 << 20, 1}, {1, 1}, {4093, 333}};
  for (const auto& piece : pieces) {
    SCOPED_TRACE(std::to_string(piece.in_piece) + " in, " + std::to_string(piece.out_piece) +
                 " out");
    const std::string in = Start(data);
    const Decoded decoded =
        DecodeAll(*decoder_, in, piece.in_piece, piece.out_piece, data.size() + 1);
    EXPECT_EQ(decoded.result, Result::kEnd) << decoded.failure.message();
    EXPECT_EQ(decoded.consumed, in.size());
    EXPECT_TRUE(decoded.data == data);
  }
  // Started again, it decodes the next entry from its beginning, an empty one too.
  const std::string in = Start("");
  const Decoded empty = DecodeAll(*decoder_, in, 1, 1, 1);
  EXPECT_EQ(empty.result, Result::kEnd);
  EXPECT_EQ(empty.data, "");
}

TEST_P(EntryDecoderTest, DataCutShortNeverEnds) {
  const std::string data = Noise(5'000, 9);
  const std::string in = Start(data);
  const Decoded decoded =
      DecodeAll(*decoder_, in.substr(0, in.size() / 2), 100, 100, data.size() + 1);
  EXPECT_NE(decoded.result, Result::kEnd);
  EXPECT_LT(decoded.data.size(), data.size());
}

// The reader gives room up to the declared size, then one byte more to learn whether the data
// ends there: the decoder gives that byte (which the reader reports as kDataTooLong, and never
// hands out), or fails.
TEST_P(EntryDecoderTest, DataPastTheDeclaredSizeIsNeverHandedOutAsIfItEnded) {
  const std::string data = Noise(5'000, 10);
  const std::string in = Start(data, 4'000);
  const Decoded decoded = DecodeAll(*decoder_, in, 1000, 1000, 4'000);
  ASSERT_EQ(decoded.result, Result::kMore) << decoded.failure.message();
  EXPECT_TRUE(decoded.data == data.substr(0, 4'000));
  uint8_t probe = 0;
  size_t consumed = 0;
  size_t produced = 0;
  const auto* rest = reinterpret_cast<const uint8_t*>(in.data()) + decoded.consumed;
  const Result result =
      decoder_->Decode(rest, in.size() - decoded.consumed, &consumed, &probe, 1, &produced);
  if (result == Result::kError) {
    EXPECT_THAT(decoder_->failure(), StatusIs(StatusCode::kDataTooLong));
  } else {
    EXPECT_EQ(produced, 1u);
    EXPECT_EQ(probe, static_cast<uint8_t>(data[4'000]));
  }
}

// A decoder that decodes in place gives the same output from its input in the output buffer.
TEST_P(EntryDecoderTest, DecodingInPlaceGivesTheSameBytes) {
  if (!decoder_->decodes_in_place()) GTEST_SKIP() << GetParam().name << " decodes by copying";
  const std::string data = Noise(70'000, 11);
  std::string buffer = Start(data);
  auto* bytes = reinterpret_cast<uint8_t*>(buffer.data());
  size_t consumed = 0;
  size_t produced = 0;
  EXPECT_EQ(decoder_->Decode(bytes, buffer.size(), &consumed, bytes, buffer.size(), &produced),
            Result::kEnd);
  EXPECT_EQ(consumed, buffer.size());
  EXPECT_EQ(produced, data.size());
  EXPECT_TRUE(buffer.substr(0, produced) == data);
}

INSTANTIATE_TEST_SUITE_P(Methods, EntryDecoderTest, ::testing::ValuesIn(ZipMethods()),
                         [](const ::testing::TestParamInfo<ZipMethod>& method) {
                           return std::string(method.param.name);
                         });

TEST(ZipMethodsTest, KnownMethodsWithoutDecoderKeepTheirCodes) {
  EXPECT_EQ(FindZipMethod(kMethodStored)->number, kMethodStored);
  EXPECT_EQ(FindZipMethod(kMethodDeflate)->number, kMethodDeflate);
  EXPECT_EQ(FindZipMethod(kMethodDeflate64), nullptr);
  EXPECT_EQ(UnsupportedMethod(kMethodDeflate64), StatusCode::kDeflate64NotSupported);
  EXPECT_EQ(UnsupportedMethod(kMethodReduce1 + 1), StatusCode::kReduceNotSupported);
  EXPECT_EQ(UnsupportedMethod(7), StatusCode::kUnsupportedMethod);
  for (const ZipMethod& method : ZipMethods()) {
    EXPECT_EQ(UnsupportedMethod(method.number), StatusCode::kUnsupportedMethod)
        << method.name << " has a decoder and a \"not supported\" code";
  }
}

}  // namespace
}  // namespace sfx::zip
