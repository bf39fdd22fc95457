// The first steps of reading a document, shared by the parser: finding the encoding (byte-order
// mark, XML declaration), decoding to UTF-8, and turning an error offset into a line and column.
// Not part of the reader's interface.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/text_piece.h"

namespace sfx::xml {

// A problem at a byte offset of the decoded text.
struct XmlError {
  size_t offset = 0;
  std::string problem;
};

// Sets `error` to a fixed problem and returns false. Most problems are a fixed text: one call
// of this each, where building a string at the call would repeat the string's code.
[[gnu::noinline]] bool FailAt(XmlError& error, size_t offset, const char* problem);
// The same for a problem put together from parts, which are joined without a separator.
bool FailAt(XmlError& error, size_t offset, std::initializer_list<TextPiece> parts);

// "line L, column C: problem". Lines and columns count from 1; columns count characters (UTF-8
// sequences) and a CR LF pair, a lone CR or a lone LF ends a line. `text` must be valid UTF-8
// up to `error.offset`.
std::string FormatXmlError(std::string_view text, const XmlError& error);
// "line L, column C" of an offset, as above.
std::string FormatXmlPosition(std::string_view text, size_t offset);

struct XmlDeclaration {
  bool present = false;
  size_t end = 0;             // offset just after "?>"
  std::string_view encoding;  // empty when not declared
  size_t encoding_offset = 0;
};

// Reads the XML declaration at the start of `text` when there is one ("<?xml" and white
// space). Returns false with `error` set when the declaration is malformed.
bool ParseXmlDeclaration(std::string_view text, XmlDeclaration& declaration, XmlError& error);

// A document's text in UTF-8, after any byte-order mark. Not yet checked to be valid UTF-8 when
// it was given as UTF-8.
class DecodedXml {
 public:
  static DecodedXml Borrowed(std::string_view text) { return DecodedXml(text, {}, false); }
  static DecodedXml Owned(std::string text) { return DecodedXml({}, std::move(text), true); }
  std::string_view Text() const { return owned_ ? std::string_view(storage_) : borrowed_; }

 private:
  DecodedXml(std::string_view borrowed, std::string storage, bool owned)
      : borrowed_(borrowed), storage_(std::move(storage)), owned_(owned) {}
  std::string_view borrowed_;
  std::string storage_;
  bool owned_;
};

// Finds the encoding of `bytes` and decodes them. UTF-8 text is borrowed from `bytes`, which
// must then outlive the result. Fails with a formatted message ("line 1, column 31: unknown
// encoding 'x'") for an unknown encoding, bytes invalid in the declared one, UTF-16 with an
// unpaired surrogate, and a declaration that contradicts the byte-order mark.
Result<DecodedXml> DecodeXml(std::string_view bytes);

}  // namespace sfx::xml
