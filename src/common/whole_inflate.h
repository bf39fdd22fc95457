// Inflation of a whole raw deflate stream held in memory, in one call: faster than zlib's
// streaming inflate, and available only where the build has libdeflate (CMake: SFX_LIBDEFLATE,
// the native build; codec_libdeflate/). The Windows stub has none (codec_builtin/) and streams
// every entry through its own decoder (zip/inflater.h).
#pragma once

#include <cstddef>
#include <memory>

#include "sfx/build_settings.h"

namespace sfx {

// Whether the build has a whole-buffer inflater. Without one, Create gives nullptr, and callers
// may leave out at compile time what serves only the whole-buffer path.
inline constexpr bool kHasWholeInflater = build_settings::kWholeInflate;

// One inflater per thread; not thread-safe itself.
class WholeInflater {
 public:
  // A new inflater, or nullptr when the build has none (or its state cannot be allocated).
  static std::unique_ptr<WholeInflater> Create();
  virtual ~WholeInflater() = default;

  // Inflates `in` into exactly `out_size` bytes at `out`. True only when `in` is one complete
  // raw deflate stream that ends at its last byte and gives exactly `out_size` bytes. False for
  // anything else: damaged data, a stream cut short, one that gives more or fewer bytes, bytes
  // after the stream's end; `out` then holds unspecified bytes, and a streaming inflater tells
  // what is wrong.
  virtual bool Inflate(const void* in, size_t in_size, void* out, size_t out_size) = 0;
};

}  // namespace sfx
