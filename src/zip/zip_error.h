// Error codes of the zip engine and the failures that carry them.
//
// The codes are StatusCode's (common/status_code.h, where their numbers and ranges are listed):
// one Status type carries the zip engine's failures and everyone else's.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "common/result.h"

namespace sfx::zip {

// The English text of a code ("wrong password"; "no error" for 0), or nullptr for a number
// that is not one of the codes above.
const char* ZipErrorText(int32_t code);
inline const char* ZipErrorText(StatusCode code) {
  return ZipErrorText(static_cast<int32_t>(code));
}

// A failure with `code` whose message is the code's text followed by the detail that names what
// failed ("CRC-32 mismatch: the entry's data is damaged: entry 'a.txt': computed 71beeff9, stored
// e8b7be43"); the code's text alone when `detail` is empty. `code` is one of the zip codes.
Status ZipFailure(StatusCode code, std::string_view detail);

// A piece of a failure's detail: text, or a number in decimal (or in hexadecimal, see Hex).
// Details put together from pieces are written in one go by a single function, instead of a
// chain of string concatenations at every failure.
class DetailPiece {
 public:
  DetailPiece(std::string_view text) : data_(text.data()), value_(text.size()) {}  // NOLINT
  DetailPiece(const char* text) : DetailPiece(std::string_view(text)) {}           // NOLINT
  DetailPiece(const std::string& text) : DetailPiece(std::string_view(text)) {}    // NOLINT
  DetailPiece(uint64_t number) : data_(kNumberMarks), value_(number) {}            // NOLINT
  DetailPiece(uint32_t number) : DetailPiece(uint64_t{number}) {}                  // NOLINT
  DetailPiece(uint16_t number) : DetailPiece(uint64_t{number}) {}                  // NOLINT
  // A number in lowercase hexadecimal with at least `digits` (1 to 16) digits.
  static DetailPiece Hex(uint64_t number, int digits = 8) {
    return DetailPiece(kNumberMarks + digits, number);
  }

  void AppendTo(std::string& text) const;

 private:
  // A number's piece points here instead of at text: at the first byte for decimal, at the
  // `digits`th for hexadecimal. Two words a piece, for the lists written at each failure.
  static constexpr char kNumberMarks[17] = {};

  DetailPiece(const char* mark, uint64_t number) : data_(mark), value_(number) {}
  const char* data_;  // the text, or a place in kNumberMarks
  uint64_t value_;    // the text's length, or the number
};

// ZipFailure with the detail put together from `detail`.
Status ZipFailure(StatusCode code, std::initializer_list<DetailPiece> detail);

// `value` in lowercase hexadecimal with at least `digits` digits, for details ("crc 3bb935c6").
std::string HexText(uint64_t value, int digits = 8);

}  // namespace sfx::zip
