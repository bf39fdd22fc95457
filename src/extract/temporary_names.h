// The names extracted files have while they are written, and how a later extraction tells the
// ones a killed extraction left behind.
#pragma once

#include <cstdint>
#include <optional>

#include "common/text.h"

namespace sfx::extract {

// The temporary name of the file `file_name` (a name without folders), in the same folder:
//   <stem>.sfx<8 hex digits: process id><8 hex digits: random>.tmp
// with lowercase digits. The stem is `file_name`, cut at a character boundary to at most
// kMaxTemporaryStemBytes bytes of UTF-8, so that the name stays within what file systems store
// (255 bytes or UTF-16 units).
inline constexpr size_t kMaxTemporaryStemBytes = 200;
WideString TemporaryFileName(const WideString& file_name, uint32_t process_id, uint32_t random);

// The random parts of one thread's temporary names: seeded once (from the system), then one
// SplitMix64 step per name, without a system call.
class TemporaryNameRandom {
 public:
  explicit TemporaryNameRandom(uint64_t seed) : state_(seed) {}
  uint32_t Next();

 private:
  uint64_t state_;
};

// The stem TemporaryFileName puts before the suffix for `file_name`.
WideString TemporaryNameStem(const WideString& file_name);

// A name made by TemporaryFileName, taken apart.
struct TemporaryNameParts {
  WideString stem;
  uint32_t process_id = 0;
};

// The parts of `name` when it has exactly the form TemporaryFileName gives (a suffix of other
// case, digit count or letters does not), or nothing.
std::optional<TemporaryNameParts> ParseTemporaryName(const WideString& name);

}  // namespace sfx::extract
