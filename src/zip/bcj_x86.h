// The x86 branch converter of .xz streams (filter 0x04), decoding: the operands of CALL (E8)
// and JMP (E9) instructions, which the encoder made absolute for better compression, are made
// relative again.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sfx::zip {

// One stream at a time: the state carries over from one piece of the stream to the next.
class BcjX86Decoder {
 public:
  // `start_offset` is the filter's start offset property (0 when it has none).
  explicit BcjX86Decoder(uint32_t start_offset = 0) { Reset(start_offset); }
  void Reset(uint32_t start_offset);

  // Converts `data` (`size` bytes, which continue what the earlier calls were given) in place
  // and returns how many of its first bytes are final. The rest (at most 4 bytes, which may be
  // an instruction's start) must be given again at the start of the next call, followed by the
  // stream's next bytes; at the stream's end they are final as they are.
  size_t Convert(uint8_t* data, size_t size);

 private:
  uint32_t position_ = 0;        // of data[0] in the stream, plus the start offset
  uint32_t last_opcode_ = 0;     // position of the last E8 or E9 byte seen
  uint32_t recent_opcodes_ = 0;  // which of the bytes just before were E8 or E9, as bits
};

}  // namespace sfx::zip
