// liblzma as the oracle of the LZMA decoder and the .xz reader: streams it makes, its verdict on
// streams, and our decoder driven the ways its users drive it.
#pragma once

#include <lzma.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "zip/lzma_limits.h"

namespace sfx::zip::testing {

// How liblzma makes a stream.
struct XzOptions {
  uint32_t preset = 6;  // may carry LZMA_PRESET_EXTREME
  lzma_check check = LZMA_CHECK_CRC64;
  uint32_t dictionary_size = 0;   // 0: the preset's
  int lc = -1, lp = -1, pb = -1;  // -1: the preset's
  bool x86 = false;
  uint32_t x86_start = 0;
  size_t block_size = 0;  // 0: one block; else a new block every so many input bytes
};

// An .xz stream of `data` made by liblzma.
std::string XzCompress(const std::string& data, const XzOptions& options = {});

// A raw LZMA stream (zip's method 14) of `data`: with an end marker, or with none (the size
// known to the reader).
std::string LzmaCompress(const std::string& data, uint32_t preset, bool end_marker,
                         uint32_t dictionary_size = 0);

// liblzma's decoding of .xz data (concatenated streams and padding), or nullopt when it refuses
// it (damaged, cut short, an unsupported check, more memory than `memory_limit`).
std::optional<std::string> XzDecodeWithLiblzma(const std::string& xz,
                                               uint64_t memory_limit = UINT64_MAX);

// liblzma's decoding of a raw LZMA stream with those properties and size (UINT64_MAX unknown).
std::optional<std::string> LzmaDecodeWithLiblzma(const std::string& stream, uint8_t properties,
                                                 uint32_t dictionary_size, uint64_t size,
                                                 bool end_marker_allowed);

// Our streaming reader, given at most `in_piece` input bytes and `out_piece` output bytes per
// call; the failure's Status on refusal.
Result<std::string> XzDecodeStreaming(const std::string& xz, size_t in_piece, size_t out_piece,
                                      const LzmaLimits& limits = kDefaultLzmaLimits);

// Our random access: the index read from the data, then each block decoded whole into a buffer
// of its size, the blocks joined.
Result<std::string> XzDecodeByIndex(const std::string& xz,
                                    const LzmaLimits& limits = kDefaultLzmaLimits);

// Our raw LZMA decoder, in pieces.
Result<std::string> LzmaDecodeStreaming(const std::string& stream, uint8_t properties,
                                        uint32_t dictionary_size, uint64_t size,
                                        bool end_marker_allowed, size_t in_piece, size_t out_piece);

// Text-like bytes: words from a small vocabulary with numbers, lines and indentation.
std::string TextLike(size_t size, uint32_t seed);

// The bytes of a file, or empty when it cannot be read.
std::string ReadFileBytes(const char* path);

}  // namespace sfx::zip::testing
