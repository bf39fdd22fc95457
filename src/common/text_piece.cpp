/*
 * Renders tagged pieces as UTF-8 text. AppendPieces walks its list in order and each piece appends
 * itself to the one shared string; the top three bits of size_ choose the conversion, and the bits
 * below carry a text length or a digit count.
 */
#include "common/text_piece.h"

namespace sfx {

TextPiece::TextPiece(const char* text) : TextPiece(std::string_view(text)) {}

void TextPiece::AppendTo(std::string& text) const {
  const uint64_t length = size_ & ~kKindBits;
  switch (size_ & kKindBits) {
    case kNarrow: text.append(static_cast<const char*>(data_), length); break;
    case kWide:
      text += WideToUtf8(WideStringView(static_cast<const char16_t*>(data_), length));
      break;
    case kHex: text += HexText(number_, static_cast<int>(length)); break;
    default: {  // kNumber, kNegative
      const bool negative = (size_ & kKindBits) == kNegative;
      if (negative) text += '-';
      // A negative number is stored sign-extended, so unsigned 0 - number_ wraps to its magnitude:
      // -5 is held as 2^64 - 5 and gives 5. The lowest int64_t works too, with no signed overflow.
      text += std::to_string(negative ? 0 - number_ : number_);
      break;
    }
  }
}

void AppendPieces(std::string& text, std::initializer_list<TextPiece> pieces) {
  for (const TextPiece& piece : pieces) piece.AppendTo(text);
}

std::string HexText(uint64_t value, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  // The body runs before the test, so zero still gives one digit; 0x1f with four digits gives
  // "001f".
  do {
    text.insert(text.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0 || static_cast<int>(text.size()) < digits);
  return text;
}

}  // namespace sfx
