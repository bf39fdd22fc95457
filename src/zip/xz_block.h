// One .xz block: its LZMA2 data, with the x86 converter where its filter chain has it, then its
// padding and check. Decoded whole into one buffer (what a block of a solid payload takes, one
// block per thread), or streaming in pieces (XzBlockDecoder, which zip/xz_stream.h drives).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/result.h"
#include "zip/bcj_x86.h"
#include "zip/lzma_decoder.h"
#include "zip/lzma_limits.h"
#include "zip/xz_format.h"

namespace sfx::zip {

// Decodes the whole block at `block` (`block_size` bytes: header, compressed data, padding and
// check, as the index gives them) of a stream with check `check`, into `out`, which receives
// exactly `out_size` bytes (the block's uncompressed size, as the index gives it). `decoder` is
// the caller's (one per thread; it keeps no reference). Checks that the header's sizes, when it
// has them, and the data agree with `block_size` and `out_size`, and the check. `block_offset`
// is where the block lies, for messages. A block over `limits.max_block` is refused before
// anything is decoded.
Status DecodeXzBlockWhole(LzmaDecoder* decoder, const uint8_t* block, size_t block_size,
                          xz::CheckKind check, uint8_t* out, size_t out_size,
                          const LzmaLimits& limits = kDefaultLzmaLimits, uint64_t block_offset = 0);

// One block at a time, in pieces, after its header has been read. Allocates the LZMA2 ring of
// the block's dictionary at Start.
class XzBlockDecoder {
 public:
  using Result = LzmaDecoder::Result;

  XzBlockDecoder();
  ~XzBlockDecoder();
  XzBlockDecoder(const XzBlockDecoder&) = delete;
  XzBlockDecoder& operator=(const XzBlockDecoder&) = delete;

  // Starts the block whose header is `header`; `data_offset` is where its compressed data
  // starts in the stream, for messages.
  Status Start(const xz::BlockHeader& header, xz::CheckKind check, const LzmaLimits& limits,
               uint64_t data_offset);

  // As LzmaDecoder::Decode; kEnd after the block's check, which matched.
  Result Decode(const uint8_t* in, size_t in_size, size_t* consumed, uint8_t* out, size_t out_size,
                size_t* produced);
  const Status& status() const { return status_; }

  // After kEnd: the block's size without its padding (as the index records it) and its output.
  uint64_t unpadded_size() const;
  uint64_t uncompressed_size() const { return uncompressed_; }

 private:
  enum class Phase : uint8_t { kData, kPadding, kCheck, kEnd, kError };

  Result Fail(StatusCode code, const char* what, uint64_t at);
  Result DecodeData(const uint8_t* in, size_t in_size, size_t* consumed, uint8_t* out,
                    size_t out_size, size_t* produced);
  Status DataEnded();

  LzmaDecoder lzma_;
  xz::BlockHeader header_;
  xz::Check check_;
  xz::CheckKind check_kind_ = xz::CheckKind::kNone;
  Phase phase_ = Phase::kError;
  uint64_t data_offset_ = 0;
  uint64_t compressed_ = 0;    // bytes of compressed data consumed
  uint64_t uncompressed_ = 0;  // bytes given out
  unsigned step_left_ = 0;     // bytes of padding or check still to come
  uint8_t check_value_[32];
  unsigned check_have_ = 0;
  bool lzma_ended_ = false;

  // The x86 converter's output: [emit_, final_) converted and not yet given out, [final_,
  // have_) not yet converted (an instruction that may go on in the next bytes).
  BcjX86Decoder bcj_;
  static constexpr size_t kBcjBufferSize = 4096;
  std::unique_ptr<uint8_t[]> bcj_buffer_;
  size_t emit_ = 0;
  size_t final_ = 0;
  size_t have_ = 0;
  Status status_;
};

}  // namespace sfx::zip
