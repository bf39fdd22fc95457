#include "zip/entry_decoder.h"

namespace sfx::zip {

void EntryDecoder::Start(const DecoderEntry& entry) {
  failure_ = Status();
  Begin(entry);
}

EntryDecoder::Result EntryDecoder::Fail(StatusCode code, std::initializer_list<TextPiece> message) {
  std::string text;
  AppendPieces(text, message);
  failure_ = Status(code, std::move(text));
  return Result::kError;
}

}  // namespace sfx::zip
