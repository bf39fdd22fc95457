// Reader of .xz data in pieces: streams (header, blocks, index, footer), one after another with
// stream padding between them, or one stream alone (as a zip entry of method 95 holds it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/result.h"
#include "zip/lzma_limits.h"
#include "zip/xz_block.h"
#include "zip/xz_format.h"

namespace sfx::zip {

// Not thread-safe itself; objects are independent. Allocates a ring of each block's dictionary
// (refused over `limits.max_dictionary`), and remembers the sizes of the current stream's blocks
// until its index has been checked against them (16 bytes a block).
class XzDecoder {
 public:
  using Result = LzmaDecoder::Result;

  // `concatenated`: streams may follow one another, with stream padding (an .xz file); else the
  // first stream's end is the end (kEnd, the input after it not consumed).
  explicit XzDecoder(const LzmaLimits& limits = kDefaultLzmaLimits, bool concatenated = true);

  // Forgets the data read so far and any error.
  void Reset();

  // As LzmaDecoder::Decode. With `concatenated`, never kEnd: the input's end is told by Finish.
  Result Decode(const uint8_t* in, size_t in_size, size_t* consumed, uint8_t* out, size_t out_size,
                size_t* produced);

  // The input has ended: success when it ended after a whole stream and its padding (a multiple
  // of four bytes), else why not (kLzmaTruncated: cut short, or the status of an earlier error).
  Status Finish();

  const Status& status() const { return status_; }

 private:
  enum class Phase : uint8_t {
    kStreamHeader,
    kBlockStart,  // a block header's first byte, or the index indicator
    kBlockHeader,
    kBlock,
    kIndex,
    kFooter,
    kPadding,
    kEnd,
    kError,
  };

  Result Fail(Status status);
  Status StartBlock();
  Status CheckFooter();

  LzmaLimits limits_;
  bool concatenated_;
  Phase phase_ = Phase::kStreamHeader;
  uint64_t offset_ = 0;        // of the next byte of input, from the first stream's start
  uint64_t stream_start_ = 0;  // of the current stream
  uint64_t index_start_ = 0;
  uint64_t padding_ = 0;  // bytes of stream padding since the last stream
  xz::CheckKind check_ = xz::CheckKind::kNone;
  uint8_t buffer_[xz::kBlockHeaderMax];  // a header or footer being read
  size_t buffer_have_ = 0;
  size_t buffer_need_ = 0;
  uint64_t block_start_ = 0;
  XzBlockDecoder block_;
  std::vector<xz::IndexRecord> blocks_;  // of the current stream, as decoded
  std::vector<xz::IndexRecord> index_;   // of the current stream, as its index lists them
  xz::IndexParser index_parser_;
  bool any_stream_ = false;
  Status status_;
};

}  // namespace sfx::zip
