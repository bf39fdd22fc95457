// The blocks of .xz data in a file, from its indexes, without decoding any: where each block
// lies compressed and uncompressed, for decoding blocks on their own (one per thread) and
// finding the one that holds a given uncompressed offset.
#pragma once

#include <cstdint>
#include <vector>

#include "common/result.h"
#include "platform/file.h"
#include "zip/lzma_limits.h"
#include "zip/xz_format.h"
#include "zip/zip_reader.h"

namespace sfx::zip {

struct XzBlockInfo {
  uint64_t compressed_offset = 0;  // of the block header, from the extent's start
  uint64_t compressed_size = 0;    // header, data, padding and check: what DecodeXzBlockWhole takes
  uint64_t uncompressed_offset = 0;  // in the data of all the streams, one after another
  uint64_t uncompressed_size = 0;
  uint32_t dictionary_size = 0;                // from the block's header
  xz::CheckKind check = xz::CheckKind::kNone;  // of the block's stream
};

struct XzIndex {
  std::vector<XzBlockInfo> blocks;  // in the order of the data
  uint64_t uncompressed_size = 0;   // of all the blocks
  uint64_t stream_count = 0;
};

// Reads the .xz data that fills `extent` of `file` (one stream or several, with stream padding)
// from its end: each stream's footer, index and header, and each block's header, checking that
// they agree (flags, the index's size and CRC-32, the blocks' positions, the sizes a block header
// gives against its index record). Refuses a block whose uncompressed size or dictionary is over
// `limits` (kLzmaLimitExceeded), so that a caller may allocate each block's buffer by its
// record. Failures name the offset from the extent's start; a failed read is the file's Status.
Result<XzIndex> ReadXzIndex(const platform::RandomAccessFile& file, const ZipExtent& extent,
                            const LzmaLimits& limits = kDefaultLzmaLimits);

}  // namespace sfx::zip
