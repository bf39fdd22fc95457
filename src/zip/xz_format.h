// The .xz container's records: stream header and footer, block headers, the index, and the
// checks a stream names; shared by the streaming reader (zip/xz_stream.h), the whole-block
// decoder (zip/xz_block.h) and the index reader (zip/xz_index.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/result.h"
#include "common/sha256.h"
#include "zip/lzma_limits.h"

namespace sfx::zip::xz {

inline constexpr uint8_t kHeaderMagic[6] = {0xFD, '7', 'z', 'X', 'Z', 0x00};
inline constexpr uint8_t kFooterMagic[2] = {'Y', 'Z'};
inline constexpr size_t kStreamHeaderSize = 12;
inline constexpr size_t kStreamFooterSize = 12;
inline constexpr size_t kBlockHeaderMax = 1024;
inline constexpr uint64_t kUnknownSize = UINT64_MAX;
// Sizes and counts are variable-length integers of at most 63 bits.
inline constexpr uint64_t kVarintMax = UINT64_MAX / 2;

inline constexpr uint64_t kFilterX86 = 0x04;
inline constexpr uint64_t kFilterLzma2 = 0x21;

// The check kinds this reader verifies; the other ids are reserved and refused.
enum class CheckKind : uint8_t { kNone = 0x00, kCrc32 = 0x01, kCrc64 = 0x04, kSha256 = 0x0A };

// The size of the check of id `id` (0 to 15), reserved ids included.
inline size_t CheckSize(unsigned id) { return id == 0 ? 0 : size_t{4} << ((id - 1) / 3); }

// A failure with `code`: the code's text, then "<what> at offset <at>". Out of line, so that each
// of the readers' failures costs a call.
Status XzFailure(StatusCode code, const char* what, uint64_t at);

// "CRC-32", "CRC-64", "SHA-256" or "none".
const char* CheckName(CheckKind kind);

// A variable-length integer from `*p`, advancing it; false when it is not one (runs past `end`,
// over 9 bytes, or ends with a zero byte after the first).
bool ReadVarint(const uint8_t** p, const uint8_t* end, uint64_t* value);

// The stream flags' check of a stream header (12 bytes at `bytes`, at offset `at` for
// messages): kXzBadFormat for no magic, a damaged CRC or reserved flags, kXzUnsupported for a
// reserved check id.
Result<CheckKind> ParseStreamHeader(const uint8_t* bytes, uint64_t at);

struct StreamFooter {
  uint64_t index_size = 0;  // the Backward Size, in bytes
  CheckKind check = CheckKind::kNone;
};
// A stream footer (12 bytes at `bytes`).
Result<StreamFooter> ParseStreamFooter(const uint8_t* bytes, uint64_t at);

struct BlockHeader {
  size_t header_size = 0;
  uint64_t compressed_size = kUnknownSize;  // of the compressed data, when the header says
  uint64_t uncompressed_size = kUnknownSize;
  uint32_t dictionary_size = 0;
  bool x86 = false;  // the x86 converter runs after LZMA2
  uint32_t x86_start = 0;
};
// The block header's size from its first byte (not the index indicator, 0).
inline size_t BlockHeaderSize(uint8_t first) { return (size_t{first} + 1) * 4; }
// A whole block header (`size` bytes at `bytes`, as its first byte says). Its filter chain must
// be LZMA2 alone or x86 then LZMA2 (else kXzUnsupported naming the filter); a dictionary over
// the limit is refused (kLzmaLimitExceeded).
Result<BlockHeader> ParseBlockHeader(const uint8_t* bytes, size_t size, uint64_t at,
                                     const LzmaLimits& limits);

struct IndexRecord {
  uint64_t unpadded_size = 0;
  uint64_t uncompressed_size = 0;
};

// Reads an index byte by byte: its records, padding and CRC-32.
class IndexParser {
 public:
  enum class Result { kMore, kEnd, kError };
  // `at` is the offset of the index indicator, which is consumed by the first Feed.
  void Reset(uint64_t at);
  // Takes bytes up to the end of the index; stores how many it took. Each record is appended
  // to `records`.
  Result Feed(const uint8_t* data, size_t size, size_t* used, std::vector<IndexRecord>* records);
  const Status& status() const { return status_; }
  uint64_t size() const { return size_; }  // bytes taken so far

 private:
  Result Fail(const char* what);

  enum class Phase : uint8_t { kIndicator, kCount, kUnpadded, kUncompressed, kPadding, kCrc };
  Phase phase_ = Phase::kIndicator;
  uint64_t at_ = 0;
  uint64_t size_ = 0;
  uint64_t count_ = 0;
  uint64_t value_ = 0;
  unsigned shift_ = 0;
  uint64_t unpadded_ = 0;
  uint32_t crc_ = 0;
  uint32_t stored_crc_ = 0;
  unsigned crc_bytes_ = 0;
  Status status_;
};

// The running check of a block's uncompressed data.
class Check {
 public:
  void Reset(CheckKind kind);
  void Update(const uint8_t* data, size_t size);
  // Writes the check's bytes as the stream stores them (CheckSize of the kind).
  void Finish(uint8_t* value);

 private:
  CheckKind kind_ = CheckKind::kNone;
  uint32_t crc32_ = 0;
  uint64_t crc64_ = 0;
  Sha256 sha256_;
};

}  // namespace sfx::zip::xz
