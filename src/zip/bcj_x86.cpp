#include "zip/bcj_x86.h"

namespace sfx::zip {

namespace {

// Whether a byte is the top byte of a plausible near branch's operand: within 16 MiB either way.
inline bool NearTopByte(uint32_t byte) { return byte == 0x00 || byte == 0xFF; }

}  // namespace

void BcjX86Decoder::Reset(uint32_t start_offset) {
  position_ = start_offset;
  last_opcode_ = start_offset - 5;
  recent_opcodes_ = 0;
}

size_t BcjX86Decoder::Convert(uint8_t* data, size_t size) {
  // Which patterns of recent opcode bytes still allow a conversion, and for each, which byte of
  // the operand is checked again after it.
  static constexpr bool kConvertible[8] = {true, true, true, false, true, false, false, false};
  static constexpr uint8_t kCheckedByte[8] = {0, 1, 2, 2, 3, 3, 3, 3};
  if (size < 5) return 0;
  if (position_ - last_opcode_ > 5) last_opcode_ = position_ - 5;
  uint32_t recent = recent_opcodes_;
  const size_t last = size - 5;
  size_t i = 0;
  while (i <= last) {
    if ((data[i] & 0xFE) != 0xE8) {
      ++i;
      continue;
    }
    const uint32_t here = position_ + static_cast<uint32_t>(i);
    const uint32_t since = here - last_opcode_;
    last_opcode_ = here;
    if (since > 5) {
      recent = 0;
    } else {
      for (uint32_t k = 0; k < since; ++k) recent = (recent & 0x77) << 1;
    }
    const uint32_t top = data[i + 4];
    if (NearTopByte(top) && kConvertible[(recent >> 1) & 7] && (recent >> 1) < 0x10) {
      uint32_t operand =
          data[i + 1] | uint32_t{data[i + 2]} << 8 | uint32_t{data[i + 3]} << 16 | top << 24;
      uint32_t relative;
      for (;;) {
        relative = operand - (here + 5);
        if (recent == 0) break;
        const unsigned shift = 24 - kCheckedByte[recent >> 1] * 8u;
        if (!NearTopByte((relative >> shift) & 0xFF)) break;
        operand = relative ^ ((1u << shift << 8) - 1);
      }
      // The top byte follows bit 24, as a sign.
      data[i + 1] = static_cast<uint8_t>(relative);
      data[i + 2] = static_cast<uint8_t>(relative >> 8);
      data[i + 3] = static_cast<uint8_t>(relative >> 16);
      data[i + 4] = static_cast<uint8_t>(0u - ((relative >> 24) & 1));
      i += 5;
      recent = 0;
    } else {
      ++i;
      recent |= 1;
      if (NearTopByte(top)) recent |= 0x10;
    }
  }
  recent_opcodes_ = recent;
  position_ += static_cast<uint32_t>(i);
  return i;
}

}  // namespace sfx::zip
