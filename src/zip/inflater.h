// Decoder of raw deflate streams (RFC 1951), as zip entries hold them: input in pieces of any
// size, output into buffers of any size, in constant memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sfx::zip {

// Decodes one stream at a time; Reset starts the next. The object holds everything it needs (the
// last 32 KiB of output, which back-references reach into, and the tables of the current
// block's codes, about 45 KiB in all) and allocates nothing: keep one per worker, on the heap.
// Not thread-safe itself; objects are independent (the fixed code's tables are built once and
// shared).
//
// It accepts and rejects what zlib's raw inflate does, with the same incomplete codes allowed
// (an empty distance code, a literal/length or distance code with a single code of length 1).
class Inflater {
 public:
  enum class Result {
    kMore,   // stopped for input or output: all the input was consumed, or the output is full
    kEnd,    // the final block ended; the input after it was not consumed
    kError,  // not a valid stream (error() says why); every later call returns kError again
  };

  Inflater() { Reset(); }

  // Forgets the current stream, its output and any error.
  void Reset();

  // Decodes from `in` (`in_size` bytes) into `out` (`out_size` bytes), and stores how many bytes
  // of each were consumed and produced. May write anywhere in `out`, but only the first
  // `*produced` bytes are output. After kMore, call again with the rest of the input and new
  // output room; after kEnd or kError, only Reset starts again.
  Result Inflate(const uint8_t* in, size_t in_size, size_t* consumed, uint8_t* out, size_t out_size,
                 size_t* produced);

  // What is wrong with the stream, after kError; nullptr before.
  const char* error() const { return error_; }

  static constexpr unsigned kLitLenTableBits = 11;
  static constexpr unsigned kDistanceTableBits = 8;

 private:
  enum class State : uint8_t {
    kHeader,
    kStoredLengths,
    kStored,
    kTableCounts,
    kCodeLengthLengths,
    kCodeLengths,
    kSymbols,
    kDistance,
    kCopy,
    kEnd,
    kError,
  };

  Result Run();
  bool RunFast();
  bool Need(unsigned count);
  bool TakeByte();
  bool Peek(const uint32_t* table, unsigned table_bits, uint32_t* entry);
  uint32_t Take(unsigned count);
  Result Fail(const char* error);
  bool ReadCodeLengths();
  void KeepWindow();

  // The call in progress.
  const uint8_t* in_ = nullptr;
  const uint8_t* in_end_ = nullptr;
  uint8_t* out_begin_ = nullptr;
  uint8_t* out_ = nullptr;
  uint8_t* out_end_ = nullptr;

  // Input bits not yet used, the first in the lowest bit. Between calls, and between the items
  // of the stream, fewer than 8: every whole byte is either used or given back to the input.
  uint64_t bits_ = 0;
  unsigned bit_count_ = 0;

  State state_ = State::kHeader;
  bool final_block_ = false;
  unsigned stored_left_ = 0;
  unsigned length_ = 0;    // of the match being copied
  unsigned distance_ = 0;  // of the match being copied
  unsigned lit_len_count_ = 0;
  unsigned distance_count_ = 0;
  unsigned code_length_count_ = 0;
  unsigned lengths_read_ = 0;
  const char* error_ = nullptr;

  const uint32_t* lit_len_ = nullptr;  // the current block's tables: fixed or dynamic_*
  const uint32_t* distances_ = nullptr;
  uint8_t lengths_[286 + 30];
  uint32_t code_length_table_[1 << 7];
  // The most that a table with these root bits can need, a subtable following the root for each
  // prefix that longer codes share (what zlib's examples/enough.c computes for 288 symbols with
  // 11 root bits and 32 with 8).
  uint32_t dynamic_lit_len_[2342];
  uint32_t dynamic_distances_[402];

  // The last 32 KiB of output before the call in progress, as a ring: window_next_ is where the
  // next byte goes, window_have_ how many bytes it holds.
  static constexpr unsigned kWindowSize = 32768;
  unsigned window_next_ = 0;
  unsigned window_have_ = 0;
  uint8_t window_[kWindowSize];
};

}  // namespace sfx::zip
