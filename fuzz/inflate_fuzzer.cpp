// Fuzz target of the deflate decoder, with zlib as the oracle. The first byte chooses how the
// decoder is fed (input and output pieces down to single bytes); the rest is the stream. Where
// zlib's raw inflate decodes the stream, the decoder must give the same bytes and stop at the
// same byte of the input; where zlib fails (invalid or cut short), the decoder must fail too.
// Output is followed up to a cap, so that a bomb costs no more than the cap.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "zip/inflater.h"

namespace {

constexpr size_t kOutputCap = 128 * 1024;

enum class Outcome { kEnd, kFailed, kCapped };

struct Decoded {
  Outcome outcome = Outcome::kFailed;
  std::string out;
  size_t left_over = 0;  // input bytes after the stream's end
};

[[noreturn]] void Abort(const char* problem) {
  std::fprintf(stderr, "%s\n", problem);
  std::abort();
}

Decoded WithZlib(const uint8_t* data, size_t size) {
  Decoded decoded;
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) Abort("inflateInit2 failed");
  decoded.out.resize(kOutputCap);
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = reinterpret_cast<Bytef*>(decoded.out.data());
  z.avail_out = static_cast<uInt>(kOutputCap);
  const int result = inflate(&z, Z_FINISH);
  decoded.out.resize(kOutputCap - z.avail_out);
  if (result == Z_STREAM_END) {
    decoded.outcome = Outcome::kEnd;
    decoded.left_over = z.avail_in;
  } else if (z.avail_out == 0 && result != Z_DATA_ERROR) {
    decoded.outcome = Outcome::kCapped;
  }
  inflateEnd(&z);
  return decoded;
}

Decoded WithInflater(sfx::zip::Inflater* inflater, const uint8_t* data, size_t size,
                     size_t in_piece, size_t out_piece) {
  Decoded decoded;
  inflater->Reset();
  std::vector<uint8_t> buffer(out_piece);
  size_t pos = 0;
  for (;;) {
    const size_t in_size = std::min(in_piece, size - pos);
    const size_t out_size = std::min(out_piece, kOutputCap - decoded.out.size());
    size_t consumed = 0;
    size_t produced = 0;
    const auto result =
        inflater->Inflate(data + pos, in_size, &consumed, buffer.data(), out_size, &produced);
    if (consumed > in_size || produced > out_size) Abort("used more than it was given");
    pos += consumed;
    decoded.out.append(reinterpret_cast<const char*>(buffer.data()), produced);
    if (result == sfx::zip::Inflater::Result::kEnd) {
      decoded.outcome = Outcome::kEnd;
      decoded.left_over = size - pos;
      return decoded;
    }
    if (result == sfx::zip::Inflater::Result::kError) {
      if (inflater->error() == nullptr) Abort("an error without a message");
      return decoded;
    }
    if (consumed != in_size && produced != out_size) Abort("stopped with input and room left");
    if (decoded.out.size() == kOutputCap) {
      decoded.outcome = Outcome::kCapped;
      return decoded;
    }
    if (consumed == 0 && produced == 0) return decoded;  // cut short
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static constexpr size_t kInPieces[8] = {1, 2, 3, 7, 8, 64, 4096, SIZE_MAX};
  static constexpr size_t kOutPieces[8] = {1, 2, 7, 258, 265, 266, 1000, 65536};
  const size_t in_piece = kInPieces[data[0] & 7];
  const size_t out_piece = kOutPieces[(data[0] >> 3) & 7];
  ++data;
  --size;

  static const auto inflater = std::make_unique<sfx::zip::Inflater>();  // reused, as a reader does
  const Decoded expected = WithZlib(data, size);
  const Decoded decoded = WithInflater(inflater.get(), data, size, in_piece, out_piece);
  switch (expected.outcome) {
    case Outcome::kEnd:
      if (decoded.out != expected.out) Abort("the output differs from zlib's");
      // With no room left the Inflater stops before the end of the block that zlib sees.
      if (decoded.outcome == Outcome::kCapped && expected.out.size() == kOutputCap) break;
      if (decoded.outcome != Outcome::kEnd) Abort("zlib decodes the stream, the Inflater not");
      if (decoded.left_over != expected.left_over) Abort("the stream ends elsewhere than zlib's");
      break;
    case Outcome::kFailed:
      if (decoded.outcome != Outcome::kFailed) Abort("zlib fails on the stream, the Inflater not");
      break;
    case Outcome::kCapped:
      if (decoded.outcome != Outcome::kCapped) Abort("the Inflater stops where zlib goes on");
      if (decoded.out != expected.out) Abort("the output differs from zlib's");
      break;
  }
  return 0;
}
