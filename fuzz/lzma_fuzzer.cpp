// Fuzz target of the LZMA/LZMA2 decoder and the .xz reader, with liblzma as the oracle where the
// build has it (SFX_FUZZ_LIBLZMA). The first byte chooses how the decoders are fed (input and
// output pieces down to single bytes) and what the rest is:
//   mode 0, 1  .xz data: the streaming reader, and the index reader with whole blocks;
//   mode 2     a raw LZMA2 stream whose dictionary byte comes first: streaming and whole;
//   mode 3     a raw LZMA stream as zip's method 14 holds it: a properties byte, a dictionary
//              byte (a power of two), a byte for the size (unknown or the next two bytes) and
//              whether an end marker may follow it.
// Where liblzma decodes, our decoders must give the same bytes (and stop at the same byte of a
// raw stream); where it fails, they must fail. Without liblzma (the Windows replay), the
// streaming result must not depend on the pieces. Output is followed up to a cap.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#ifdef SFX_FUZZ_LIBLZMA
#include <lzma.h>
#endif

#include "zip/lzma_decoder.h"
#include "zip/xz_block.h"
#include "zip/xz_index.h"
#include "zip/xz_stream.h"

namespace {

using sfx::zip::LzmaDecoder;

constexpr size_t kOutputCap = 1 << 20;
// Small limits, so that an input costs little; liblzma is given a memory limit that refuses the
// same dictionaries (none lies between 8 and 9 MiB).
constexpr sfx::zip::LzmaLimits kLimits{uint64_t{8} << 20, uint64_t{4} << 20};

enum class Outcome { kEnd, kFailed, kCapped };

struct Decoded {
  Outcome outcome = Outcome::kFailed;
  std::string out;
  size_t left_over = 0;  // input bytes after a raw stream's end
};

[[noreturn]] void Abort(const char* problem) {
  std::fprintf(stderr, "%s\n", problem);
  std::abort();
}

struct RawLzma {
  uint8_t properties = 0;
  uint32_t dictionary_size = 0;
  uint64_t size = sfx::zip::kLzmaUnknownSize;
  bool end_marker = false;
};

class MemoryFile : public sfx::platform::RandomAccessFile {
 public:
  MemoryFile(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  sfx::Result<size_t> ReadAt(int64_t offset, void* buffer, size_t size) const override {
    if (offset < 0 || static_cast<uint64_t>(offset) >= size_) return size_t{0};
    const size_t count = std::min(size, size_ - static_cast<size_t>(offset));
    std::memcpy(buffer, data_ + offset, count);
    return count;
  }
  sfx::Result<int64_t> Size() const override { return static_cast<int64_t>(size_); }

 private:
  const uint8_t* data_;
  size_t size_;
};

// Drives a decoder with Decode(in, size, &consumed, out, size, &produced) in pieces.
template <typename Decoder>
Decoded Stream(Decoder* decoder, const uint8_t* data, size_t size, size_t in_piece,
               size_t out_piece, bool finish) {
  Decoded decoded;
  std::vector<uint8_t> buffer(out_piece);
  size_t pos = 0;
  for (;;) {
    const size_t in_size = std::min(in_piece, size - pos);
    const size_t out_size = std::min(out_piece, kOutputCap - decoded.out.size());
    size_t consumed = 0;
    size_t produced = 0;
    const auto result =
        decoder->Decode(data + pos, in_size, &consumed, buffer.data(), out_size, &produced);
    if (consumed > in_size || produced > out_size) Abort("used more than it was given");
    pos += consumed;
    decoded.out.append(reinterpret_cast<const char*>(buffer.data()), produced);
    if (result == LzmaDecoder::Result::kEnd) {
      decoded.outcome = Outcome::kEnd;
      decoded.left_over = size - pos;
      return decoded;
    }
    if (result == LzmaDecoder::Result::kError) {
      if (decoder->status().ok() || decoder->status().message().empty()) {
        Abort("an error without a message");
      }
      return decoded;
    }
    if (consumed != in_size && produced != out_size) Abort("stopped with input and room left");
    if (decoded.out.size() == kOutputCap) {
      decoded.outcome = Outcome::kCapped;
      return decoded;
    }
    if (consumed == 0 && produced == 0) break;
  }
  if (finish) {
    if constexpr (std::is_same_v<Decoder, sfx::zip::XzDecoder>) {
      if (decoder->Finish().ok()) decoded.outcome = Outcome::kEnd;
    }
  }
  return decoded;
}

Decoded XzStreaming(const uint8_t* data, size_t size, size_t in_piece, size_t out_piece) {
  static const auto decoder = std::make_unique<sfx::zip::XzDecoder>(kLimits);
  decoder->Reset();
  return Stream(decoder.get(), data, size, in_piece, out_piece, true);
}

// The index, then each block whole; nullopt when the index reader refuses.
std::optional<std::string> XzByIndex(const uint8_t* data, size_t size) {
  const MemoryFile file(data, size);
  auto index = sfx::zip::ReadXzIndex(file, sfx::zip::ZipExtent{}, kLimits);
  if (!index.ok()) return std::nullopt;
  if (index->uncompressed_size > kOutputCap) return std::nullopt;
  std::string out(index->uncompressed_size, '\0');
  static const auto decoder = std::make_unique<LzmaDecoder>();
  for (const sfx::zip::XzBlockInfo& block : index->blocks) {
    if (block.compressed_offset + block.compressed_size > size) Abort("a block past the data");
    const sfx::Status status = sfx::zip::DecodeXzBlockWhole(
        decoder.get(), data + block.compressed_offset, block.compressed_size, block.check,
        reinterpret_cast<uint8_t*>(out.data()) + block.uncompressed_offset, block.uncompressed_size,
        kLimits, block.compressed_offset);
    if (!status.ok()) {
      if (status.message().empty()) Abort("an error without a message");
      return std::nullopt;
    }
  }
  return out;
}

Decoded RawStreaming(const uint8_t* data, size_t size, const RawLzma* lzma1,
                     uint32_t dictionary_size, size_t in_piece, size_t out_piece) {
  static const auto decoder = std::make_unique<LzmaDecoder>();
  sfx::Status started;
  if (lzma1 != nullptr) {
    sfx::zip::LzmaProperties properties;
    started = sfx::zip::ParseLzmaPropertiesByte(lzma1->properties, &properties);
    properties.dictionary_size = lzma1->dictionary_size;
    if (started.ok())
      started = decoder->StartLzma(properties, lzma1->size, lzma1->end_marker, kLimits);
  } else {
    started = decoder->StartLzma2(dictionary_size, kLimits);
  }
  if (!started.ok()) return Decoded{};
  return Stream(decoder.get(), data, size, in_piece, out_piece, false);
}

#ifdef SFX_FUZZ_LIBLZMA
Decoded WithLiblzma(const uint8_t* data, size_t size, const lzma_filter* filters) {
  Decoded decoded;
  lzma_stream stream = LZMA_STREAM_INIT;
  const lzma_ret init = filters == nullptr
                            ? lzma_stream_decoder(&stream, kLimits.max_dictionary + (1 << 20),
                                                  LZMA_CONCATENATED | LZMA_TELL_UNSUPPORTED_CHECK)
                            : lzma_raw_decoder(&stream, filters);
  if (init != LZMA_OK) {
    lzma_end(&stream);
    return decoded;
  }
  decoded.out.resize(kOutputCap);
  stream.next_in = data;
  stream.avail_in = size;
  stream.next_out = reinterpret_cast<uint8_t*>(decoded.out.data());
  stream.avail_out = kOutputCap;
  lzma_ret ret = LZMA_OK;
  while (ret == LZMA_OK && stream.avail_out > 0) ret = lzma_code(&stream, LZMA_FINISH);
  decoded.out.resize(kOutputCap - stream.avail_out);
  if (ret == LZMA_STREAM_END) {
    decoded.outcome = Outcome::kEnd;
    decoded.left_over = stream.avail_in;
  } else if (ret == LZMA_OK && stream.avail_out == 0) {
    decoded.outcome = Outcome::kCapped;
  }
  lzma_end(&stream);
  return decoded;
}

void Compare(const Decoded& expected, const Decoded& decoded, bool raw) {
  switch (expected.outcome) {
    case Outcome::kEnd:
      if (decoded.out != expected.out) Abort("the output differs from liblzma's");
      if (decoded.outcome == Outcome::kCapped && expected.out.size() == kOutputCap) break;
      if (decoded.outcome != Outcome::kEnd) Abort("liblzma decodes the stream, we not");
      if (raw && decoded.left_over != expected.left_over) Abort("the stream ends elsewhere");
      break;
    case Outcome::kFailed:
      if (decoded.outcome == Outcome::kEnd) Abort("liblzma fails on the stream, we not");
      break;
    case Outcome::kCapped:
      if (decoded.outcome == Outcome::kFailed) Abort("we fail where liblzma goes on");
      if (decoded.out.substr(0, expected.out.size()) !=
          expected.out.substr(0, decoded.out.size())) {
        Abort("the output differs from liblzma's");
      }
      break;
  }
}
#else
// Without an oracle: the decoding in pieces against the decoding in one piece. The same
// verdict and, where both end, the same bytes; where both fail, what each gave before failing
// is the start of the same output.
void SamePieceless(const Decoded& whole, const Decoded& pieces, bool raw) {
  if (whole.outcome == Outcome::kCapped || pieces.outcome == Outcome::kCapped) return;
  if (whole.outcome != pieces.outcome) Abort("the pieces change the verdict");
  const size_t common = std::min(whole.out.size(), pieces.out.size());
  if (whole.out.compare(0, common, pieces.out, 0, common) != 0) {
    Abort("the pieces change the output");
  }
  if (whole.outcome == Outcome::kEnd &&
      (whole.out.size() != pieces.out.size() || (raw && whole.left_over != pieces.left_over))) {
    Abort("the pieces change where the stream ends");
  }
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static constexpr size_t kInPieces[8] = {1, 2, 3, 7, 16, 64, 4096, SIZE_MAX};
  static constexpr size_t kOutPieces[8] = {1, 2, 7, 273, 274, 1000, 4099, 65536};
  const size_t in_piece = kInPieces[data[0] & 7];
  const size_t out_piece = kOutPieces[(data[0] >> 3) & 7];
  const unsigned mode = data[0] >> 6;
  ++data;
  --size;

  if (mode < 2) {
    const Decoded decoded = XzStreaming(data, size, in_piece, out_piece);
    const std::optional<std::string> by_index = XzByIndex(data, size);
#ifdef SFX_FUZZ_LIBLZMA
    const Decoded expected = WithLiblzma(data, size, nullptr);
    Compare(expected, decoded, false);
    if (by_index && (expected.outcome != Outcome::kEnd || *by_index != expected.out)) {
      Abort("the index reader decodes what liblzma does not, or otherwise");
    }
    if (expected.outcome == Outcome::kEnd && !by_index && expected.out.size() < kOutputCap / 4) {
      // The index reader refuses only over its block limit where liblzma decodes.
      const MemoryFile file(data, size);
      const auto index = sfx::zip::ReadXzIndex(file, sfx::zip::ZipExtent{}, kLimits);
      if (index.ok() || index.code() != sfx::StatusCode::kLzmaLimitExceeded) {
        Abort("liblzma decodes what the index reader refuses");
      }
    }
#else
    const Decoded whole = XzStreaming(data, size, SIZE_MAX, kOutputCap);
    SamePieceless(whole, decoded, false);
    if (by_index && (whole.outcome != Outcome::kEnd || whole.out != *by_index)) {
      Abort("the index reader and the streaming reader disagree");
    }
#endif
    return 0;
  }

  if (size < 1) return 0;
  RawLzma lzma1;
  uint32_t dictionary_size = 0;
  if (mode == 2) {
    auto parsed = sfx::zip::Lzma2DictionarySize(data[0]);
    if (!parsed.ok() || *parsed > kLimits.max_dictionary) return 0;
    dictionary_size = *parsed;
    ++data;
    --size;
  } else {
    if (size < 5) return 0;
    lzma1.properties = data[0];
    lzma1.dictionary_size = 1u << (12 + data[1] % 12);
    lzma1.end_marker = (data[2] & 1) != 0;
    if ((data[2] & 2) != 0) lzma1.size = data[3] | uint32_t{data[4]} << 8;
    data += 5;
    size -= 5;
  }
  const Decoded decoded =
      RawStreaming(data, size, mode == 3 ? &lzma1 : nullptr, dictionary_size, in_piece, out_piece);
  // Whole: into a buffer of the size streaming found.
  if (mode == 2 && decoded.outcome == Outcome::kEnd) {
    static const auto whole = std::make_unique<LzmaDecoder>();
    std::string out(decoded.out.size(), '\0');
    size_t consumed = 0;
    const sfx::Status status =
        whole->DecodeLzma2Whole(data, size, &consumed, reinterpret_cast<uint8_t*>(out.data()),
                                out.size(), dictionary_size, kLimits);
    if (!status.ok() || out != decoded.out || consumed != size - decoded.left_over) {
      Abort("whole and streaming LZMA2 disagree");
    }
  }
#ifdef SFX_FUZZ_LIBLZMA
  lzma_options_lzma options{};
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  if (mode == 2) {
    options.dict_size = dictionary_size;
  } else {
    filters[0].id = LZMA_FILTER_LZMA1EXT;
    options.dict_size = lzma1.dictionary_size;
    options.lc = lzma1.properties % 9;
    options.lp = (lzma1.properties / 9) % 5;
    options.pb = lzma1.properties / 45;
    options.ext_flags = lzma1.end_marker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
    lzma_set_ext_size(options, lzma1.size);
  }
  Compare(WithLiblzma(data, size, filters), decoded, true);
#else
  const Decoded whole =
      RawStreaming(data, size, mode == 3 ? &lzma1 : nullptr, dictionary_size, SIZE_MAX, kOutputCap);
  SamePieceless(whole, decoded, true);
#endif
  return 0;
}
