// Decoder of LZMA and LZMA2 data: raw LZMA streams as zip entries of method 14 hold them, and
// LZMA2 streams as .xz blocks hold them (zip/xz_block.h reads the blocks around them).
//
// Two ways to use it:
//  - streaming (StartLzma2 or StartLzma, then Decode): input and output in pieces of any size,
//    down to one byte; the dictionary is a ring of the stream's own size, bounded by the limits;
//  - whole (DecodeLzma2Whole): a complete LZMA2 stream decoded into one caller buffer that holds
//    its entire output; the buffer is the dictionary (no ring, no copy).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/result.h"
#include "zip/lzma_limits.h"

namespace sfx::zip {

inline constexpr uint64_t kLzmaUnknownSize = UINT64_MAX;

// The literal context, literal position and position bits of an LZMA stream, and its dictionary.
struct LzmaProperties {
  unsigned lc = 3;
  unsigned lp = 0;
  unsigned pb = 2;
  uint32_t dictionary_size = 0;
};

// The properties byte of LZMA ((pb * 5 + lp) * 9 + lc) into `properties` (the dictionary is
// left alone). Fails when the byte is out of range, or when lc + lp is over 4, the most that
// LZMA2 allows and that this decoder keeps tables for.
Status ParseLzmaPropertiesByte(uint8_t byte, LzmaProperties* properties);

// The dictionary size of LZMA2's dictionary byte (the .xz filter's property), or a failure when
// the byte is not one.
Result<uint32_t> Lzma2DictionarySize(uint8_t byte);

// One stream at a time; a Start or DecodeLzma2Whole starts the next. The object holds the
// probability tables (about 28 KiB) and, while streaming, owns its ring; keep one per thread.
// Not thread-safe itself; objects are independent and share nothing.
//
// Failures are Statuses whose message names what is wrong and the offset in the stream: the
// offset of the first byte given counts as `offset_base` (so that a caller that knows where the
// data sits in a file or a container can have its offsets in the messages).
class LzmaDecoder {
 public:
  enum class Result {
    kMore,   // stopped for input or output: all the input was consumed, or the output is full
    kEnd,    // the stream ended; input after it was not consumed
    kError,  // not a valid stream (status() says why); every later call returns kError again
  };

  LzmaDecoder();
  ~LzmaDecoder();
  LzmaDecoder(const LzmaDecoder&) = delete;
  LzmaDecoder& operator=(const LzmaDecoder&) = delete;

  // Starts an LZMA2 stream whose container declares `dictionary_size`. Refuses a dictionary
  // over the limit (kLzmaLimitExceeded) before allocating its ring.
  Status StartLzma2(uint32_t dictionary_size, const LzmaLimits& limits = kDefaultLzmaLimits,
                    uint64_t offset_base = 0);

  // Starts a raw LZMA stream: its properties, its uncompressed size (kLzmaUnknownSize when the
  // stream ends only with an end marker), and whether an end marker may follow a known size.
  // At a known size the end is told once there is output room again (kEnd, or kDataTooLong
  // when the stream goes on); an end marker before it is kDataTooShort.
  Status StartLzma(const LzmaProperties& properties, uint64_t uncompressed_size,
                   bool end_marker_allowed, const LzmaLimits& limits = kDefaultLzmaLimits,
                   uint64_t offset_base = 0);

  // Decodes from `in` (`in_size` bytes) into `out` (`out_size` bytes), and stores how many bytes
  // of each were consumed and produced; bytes consumed but not yet decoded are kept inside. After
  // kMore, call again with the rest of the input and new output room; after kEnd or kError, only
  // a Start begins again. Without a Start first, kError.
  Result Decode(const uint8_t* in, size_t in_size, size_t* consumed, uint8_t* out, size_t out_size,
                size_t* produced);

  // Why the stream failed, after kError; success before.
  const Status& status() const { return status_; }

  // Decodes the LZMA2 stream at the start of `in` (`in_size` bytes, the rest after its end left
  // alone) into `out`, which must receive exactly `out_size` bytes, its whole output; `out` is
  // the dictionary. Stores how many bytes the stream took in `consumed`. Fails (kLzmaBadData,
  // kLzmaTruncated, kXzSizeMismatch when it gives more or fewer bytes, kLzmaLimitExceeded for a
  // dictionary over the limit); `out` then holds unspecified bytes.
  Status DecodeLzma2Whole(const uint8_t* in, size_t in_size, size_t* consumed, uint8_t* out,
                          size_t out_size, uint32_t dictionary_size,
                          const LzmaLimits& limits = kDefaultLzmaLimits, uint64_t offset_base = 0);

 private:
  enum class Step : uint8_t;
  enum class Phase : uint8_t;
  struct Probabilities;

  Status Prepare(uint64_t dictionary_size, const LzmaLimits& limits, uint64_t offset_base);
  Status AllocateRing(size_t capacity);
  void SetProperties(unsigned lc, unsigned lp, unsigned pb);
  void ResetState();
  void ResetDictionary();
  Step RunLzma2(const uint8_t** in, const uint8_t* in_end, size_t room);
  Step RunLzma1(const uint8_t** in, const uint8_t* in_end, size_t room);
  Step RunRangeInit(const uint8_t** in, const uint8_t* in_end, uint64_t* budget);
  Step RunSymbols(const uint8_t** in, const uint8_t* in_end, size_t room);
  Step RunEndMarker(const uint8_t** in, const uint8_t* in_end);
  Step CopyPending(size_t stop);
  bool CopyMatch(size_t length, size_t stop);
  Step Fail(int code, const char* what, uint64_t at);

  // The call in progress: where the stream's byte `*in` sits, for messages.
  uint64_t consumed_before_ = 0;
  const uint8_t* call_in_ = nullptr;
  uint64_t offset_base_ = 0;

  // The dictionary: the ring (streaming) or the caller's buffer (whole). pos_ is where the next
  // byte goes; start_ where the dictionary was last reset (0 in a ring, which restarts at 0);
  // wrapped_ whether a ring has been filled once, so that all of it is history.
  uint8_t* window_ = nullptr;
  size_t capacity_ = 0;
  size_t pos_ = 0;
  size_t flushed_ = 0;  // a ring's bytes before this have been given out
  size_t start_ = 0;
  bool wrapped_ = false;
  bool ring_ = false;
  uint32_t dictionary_size_ = 0;  // the furthest distance back a match may reach
  std::unique_ptr<uint8_t[]> ring_memory_;
  size_t ring_memory_size_ = 0;

  // The range decoder and the LZMA state.
  uint32_t range_ = 0;
  uint32_t code_ = 0;
  unsigned init_left_ = 0;  // bytes of the range decoder's start still to read
  unsigned state_ = 0;
  uint32_t reps_[4] = {};
  size_t pending_ = 0;  // bytes of the match in progress not yet copied
  unsigned lc_ = 0;
  unsigned lp_mask_ = 0;
  unsigned pb_mask_ = 0;
  std::unique_ptr<Probabilities> probs_;

  // Input bytes consumed but not yet decoded, for a symbol that may need more than was given.
  static constexpr unsigned kTailSize = 64;
  uint8_t tail_[kTailSize];
  unsigned tail_size_ = 0;

  // Where the stream stands.
  Phase phase_{};  // kIdle, its first value
  bool lzma2_ = false;
  bool need_dictionary_reset_ = false;
  bool need_properties_ = false;
  bool end_marker_allowed_ = false;
  uint64_t unpacked_left_ = 0;  // of the LZMA2 chunk, or of a raw stream of known size
  uint64_t packed_left_ = 0;    // of the LZMA2 chunk
  unsigned header_left_ = 0;    // bytes of the LZMA2 chunk header still to read
  uint8_t control_ = 0;
  Status status_;
};

}  // namespace sfx::zip
