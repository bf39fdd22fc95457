// Pieces of a message or a log line, joined in one place: UTF-8 text, wide text or a whole
// number. A list of pieces at each place that words a message costs less than a chain of
// string additions there, and the pieces are converted once, where they are joined.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/text.h"

namespace sfx {

// One piece. It refers to the text it is made of, which must outlive its use. Two words built
// in place: the kind rides in the top bits of the second word.
class TextPiece {
 public:
  TextPiece(std::string_view text)  // NOLINT: implicit by design
      : data_(text.data()), size_(text.size()) {}
  // Out of line: one copy of the length count for the hundreds of literal pieces, where the
  // optimiser would otherwise keep a copy for each file that words messages.
  TextPiece(const char* text);        // NOLINT: implicit by design
  TextPiece(const std::string& text)  // NOLINT
      : data_(text.data()), size_(text.size()) {}
  TextPiece(const WideString& text)  // NOLINT
      : data_(text.data()), size_(text.size() | kWide) {}
  template <typename Number, std::enable_if_t<std::is_integral_v<Number>, int> = 0>
  TextPiece(Number number)  // NOLINT
      : number_(static_cast<uint64_t>(number)),
        size_(std::is_signed_v<Number> && number < 0 ? kNegative : kNumber) {}
  // `number` in lowercase hexadecimal with at least `digits` (1 to 16) digits.
  static TextPiece Hex(uint64_t number, int digits = 8) {
    return TextPiece(number, kHex | static_cast<uint64_t>(digits));
  }

  void AppendTo(std::string& text) const;

 private:
  // The kinds, in the top three bits of size_; text is narrower than 2^61 units, and a hex
  // piece keeps its digits below its kind.
  static constexpr uint64_t kNarrow = 0;
  static constexpr uint64_t kWide = uint64_t{1} << 61;
  static constexpr uint64_t kNumber = uint64_t{2} << 61;
  static constexpr uint64_t kNegative = uint64_t{3} << 61;
  static constexpr uint64_t kHex = uint64_t{4} << 61;
  static constexpr uint64_t kKindBits = uint64_t{7} << 61;

  TextPiece(uint64_t number, uint64_t size) : number_(number), size_(size) {}

  union {
    const void* data_;  // the text's characters
    uint64_t number_;   // the number
  };
  uint64_t size_;  // the kind, and the text's length or the hex digits
};

// Appends the pieces to `text`, in order.
void AppendPieces(std::string& text, std::initializer_list<TextPiece> pieces);

// `value` in lowercase hexadecimal with at least `digits` digits ("crc 3bb935c6").
std::string HexText(uint64_t value, int digits = 8);

}  // namespace sfx
