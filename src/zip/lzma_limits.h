// The memory the LZMA and .xz decoders may be asked for, in one place: a stream whose header asks
// for more is refused before anything is allocated (kLzmaLimitExceeded, naming the size and the
// limit). Every decoder takes the limits as a parameter; these are the defaults.
#pragma once

#include <cstdint>

namespace sfx::zip {

struct LzmaLimits {
  // The largest dictionary a stream may declare (LZMA's properties, LZMA2's dictionary byte).
  // A streaming decoder allocates a ring of the stream's own dictionary size, up to this.
  uint64_t max_dictionary = uint64_t{64} << 20;
  // The largest uncompressed block that is decoded as a whole into one buffer (an .xz block
  // decoded flat, a block of the index).
  uint64_t max_block = uint64_t{64} << 20;
};

inline constexpr LzmaLimits kDefaultLzmaLimits{};

}  // namespace sfx::zip
