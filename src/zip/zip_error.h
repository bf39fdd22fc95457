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
#include "common/text_piece.h"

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

// ZipFailure with the detail put together from `detail`.
Status ZipFailure(StatusCode code, std::initializer_list<TextPiece> detail);

}  // namespace sfx::zip
