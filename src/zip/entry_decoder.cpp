/*
 * Joins the message's pieces into one Status, which the other Fail records.
 */
#include "zip/entry_decoder.h"

namespace sfx::zip {

EntryDecoder::Result EntryDecoder::Fail(StatusCode code, std::initializer_list<TextPiece> message) {
  std::string text;
  AppendPieces(text, message);
  return Fail(Status(code, std::move(text)));
}

}  // namespace sfx::zip
