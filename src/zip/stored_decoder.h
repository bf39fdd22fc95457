// Stored data (method 0) behind the decoder seam: the entry's bytes as they are.
#pragma once

#include <memory>

#include "zip/entry_decoder.h"

namespace sfx::zip {

// A decoder that copies its input, decoding in place (decodes_in_place()). The data ends with its
// input (DecoderEntry::data_size). nullptr when out of memory.
std::unique_ptr<EntryDecoder> MakeStoredDecoder();

}  // namespace sfx::zip
