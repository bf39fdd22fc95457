// The compression methods of zip entries: one table from the method number to its decoder (and
// its name, for messages), the one place that knows which methods this reader decodes, and the
// "not supported" codes of the methods it knows and does not decode.
//
// Adding a method takes three things:
//  - its decoder: a class of EntryDecoder (zip/entry_decoder.h) in a file of its own,
//    zip/<method>_decoder.h and .cpp, whose header declares the function that makes it;
//  - its row in zip_methods.cpp's kMethods: the method's number, its words and that function
//    (and kZipMethodCount one higher; a method that had a "not supported" code leaves that
//    table);
//  - its tests: the decoder on its own (tests/zip/entry_decoder_test.cpp runs every decoder of
//    the table through the cases all methods share, and the method's own cases beside them) and
//    entries of that method read through ZipEntryReader.
// ZipEntryReader and everything above it then take the method as they take the others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "common/status_code.h"
#include "sfx/build_settings.h"
#include "zip/entry_decoder.h"

namespace sfx::zip {

// A method this reader decodes.
struct ZipMethod {
  uint16_t number;
  // For messages: "the compressed data ends inside the deflate stream".
  const char* name;
  // How a message says that the data goes on past the entry's declared size, before the size:
  // "inflates past its size of " (1000 bytes).
  const char* past_size;
  // Makes the method's decoder; nullptr when out of memory.
  std::unique_ptr<EntryDecoder> (*make_decoder)();
};

// The rows of kMethods.
inline constexpr size_t kZipMethodCount = build_settings::kZipLzma ? 4 : 2;

// Every method this reader decodes; a row's index in the span is the same for all callers.
std::span<const ZipMethod, kZipMethodCount> ZipMethods();

// The row of method `number`, or nullptr when this reader does not decode it.
const ZipMethod* FindZipMethod(uint16_t number);

// Why method `number`, which FindZipMethod has no row for, cannot be read: the code of a method
// known and not decoded (kDeflate64NotSupported, ...), or kUnsupportedMethod for a number this
// reader does not know.
StatusCode UnsupportedMethod(uint16_t number);

}  // namespace sfx::zip
