#include "xml/xml_encoding.h"

#include <cstdint>
#include <optional>

#include "platform/text_encoding.h"
#include "xml/xml_chars.h"

namespace sfx::xml {

using namespace std::string_view_literals;

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

enum class Family { kUtf8, kUtf16, kOther };

Family FamilyOf(std::string_view name) {
  if (EqualsIgnoreAsciiCase(name, "utf-8") || EqualsIgnoreAsciiCase(name, "utf8")) {
    return Family::kUtf8;
  }
  if (EqualsIgnoreAsciiCase(name, "utf-16") || EqualsIgnoreAsciiCase(name, "utf-16le") ||
      EqualsIgnoreAsciiCase(name, "utf-16be")) {
    return Family::kUtf16;
  }
  return Family::kOther;
}

// UTF-16 to UTF-8, refusing unpaired surrogates and a trailing odd byte. On failure `out` holds
// the text before the fault, so that its end is the error position.
bool Utf16ToUtf8(std::string_view bytes, bool big_endian, std::string& out, XmlError& error) {
  const auto unit_at = [&](size_t i) -> char32_t {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return big_endian ? (a << 8 | b) : (b << 8 | a);
  };
  out.reserve(bytes.size() + bytes.size() / 2);
  size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    char32_t c = unit_at(i);
    if (c >= 0xD800 && c <= 0xDBFF && i + 3 < bytes.size()) {
      const char32_t low = unit_at(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    if (c >= 0xD800 && c <= 0xDFFF) {
      return FailAt(error, out.size(), "unpaired UTF-16 surrogate");
    }
    AppendUtf8(out, c);
  }
  if (i < bytes.size()) {
    return FailAt(error, out.size(), "UTF-16 text ends in the middle of a character");
  }
  return true;
}

Status Failure(std::string_view text, const XmlError& error) {
  return Status::Failure(FormatXmlError(text, error));
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// A problem with the declared encoding, reported at its name: `before`, the name, `after`.
Status EncodingFailure(std::string_view text, const XmlDeclaration& declaration, const char* before,
                       const char* after) {
  XmlError error;
  (void)FailAt(error, declaration.encoding_offset, {before, declaration.encoding, after});
  return Failure(text, error);
}

// Decoded UTF-16: a declaration, if any, must name UTF-16 too.
Result<DecodedXml> FinishUtf16(std::string_view bytes, bool big_endian) {
  std::string text;
  XmlError error;
  if (!Utf16ToUtf8(bytes, big_endian, text, error)) return Failure(text, error);
  XmlDeclaration declaration;
  if (!ParseXmlDeclaration(text, declaration, error)) return Failure(text, error);
  if (!declaration.encoding.empty() && FamilyOf(declaration.encoding) != Family::kUtf16) {
    return EncodingFailure(text, declaration, "encoding '",
                           "' contradicts the document's UTF-16 encoding");
  }
  return DecodedXml::Owned(std::move(text));
}

}  // namespace

bool FailAt(XmlError& error, size_t offset, const char* problem) {
  error.offset = offset;
  error.problem = problem;
  return false;
}

bool FailAt(XmlError& error, size_t offset, std::initializer_list<TextPiece> parts) {
  error.offset = offset;
  error.problem.clear();
  AppendPieces(error.problem, parts);
  return false;
}

std::string FormatXmlPosition(std::string_view text, size_t offset) {
  size_t line = 1;
  size_t column = 1;
  const size_t end = offset < text.size() ? offset : text.size();
  for (size_t i = 0; i < end; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      // The LF of a CR LF pair belongs to the line break the CR started.
      if (i == 0 || text[i - 1] != '\r') ++line;
      column = 1;
    } else if (c == '\r') {
      ++line;
      column = 1;
    } else if ((c & 0xC0) != 0x80) {
      ++column;
    }
  }
  std::string position;
  AppendPieces(position, {"line ", line, ", column ", column});
  return position;
}

std::string FormatXmlError(std::string_view text, const XmlError& error) {
  std::string message = FormatXmlPosition(text, error.offset);
  AppendPieces(message, {": ", error.problem});
  return message;
}

bool ParseXmlDeclaration(std::string_view text, XmlDeclaration& declaration, XmlError& error) {
  declaration = XmlDeclaration();
  if (!StartsWith(text, "<?xml") || text.size() < 6 || !IsSpace(text[5])) return true;
  declaration.present = true;
  size_t pos = 5;
  const auto fail = [&](size_t offset, const char* problem) {
    return FailAt(error, offset, problem);
  };
  const auto skip_space = [&] {
    const size_t start = pos;
    while (pos < text.size() && IsSpace(text[pos])) ++pos;
    return pos > start;
  };

  // Pseudo-attributes in their fixed order: version, then encoding, then standalone.
  enum Stage { kVersion, kEncoding, kStandalone, kDone } stage = kVersion;
  while (true) {
    const bool had_space = skip_space();
    if (StartsWith(text.substr(pos), "?>")) {
      if (stage == kVersion) return fail(pos, "the XML declaration has no version");
      declaration.end = pos + 2;
      return true;
    }
    if (pos >= text.size()) return fail(pos, "the XML declaration is not closed");
    if (!had_space) return fail(pos, "expected white space or '?>' in the XML declaration");
    const size_t name_start = pos;
    while (pos < text.size() && text[pos] >= 'a' && text[pos] <= 'z') ++pos;
    const std::string_view name = text.substr(name_start, pos - name_start);
    // The pseudo-attribute's stage: the one it is read in; kDone for any other name. Each may
    // follow those before it, and the first must be the version.
    static constexpr std::string_view kNames[] = {"version"sv, "encoding"sv, "standalone"sv};
    int found = kVersion;
    while (found < kDone && name != kNames[found]) ++found;
    if (stage == kVersion && found != kVersion) {
      return fail(name_start, "the XML declaration must start with the version");
    }
    if (found == kDone || found < stage) {
      return FailAt(error, name_start, {"unexpected '"sv, name, "' in the XML declaration"sv});
    }
    skip_space();
    if (pos >= text.size() || text[pos] != '=') return fail(pos, "expected '='");
    ++pos;
    skip_space();
    if (pos >= text.size() || (text[pos] != '"' && text[pos] != '\'')) {
      return fail(pos, "expected a quoted value");
    }
    const char quote = text[pos++];
    const size_t value_start = pos;
    while (pos < text.size() && text[pos] != quote && text[pos] != '<' && text[pos] != '>') ++pos;
    if (pos >= text.size() || text[pos] != quote) return fail(pos, "unterminated value");
    const std::string_view value = text.substr(value_start, pos - value_start);
    ++pos;

    if (found == kVersion) {
      bool valid = value.size() > 2 && StartsWith(value, "1.");
      for (size_t i = 2; valid && i < value.size(); ++i) valid = value[i] >= '0' && value[i] <= '9';
      if (!valid) return FailAt(error, value_start, {"unsupported XML version '"sv, value, "'"sv});
    } else if (found == kEncoding) {
      // EncName: a letter, then letters, digits, '.', '_' and '-'.
      bool valid = !value.empty() && LowerAscii(value[0]) >= 'a' && LowerAscii(value[0]) <= 'z';
      for (size_t i = 1; valid && i < value.size(); ++i) {
        const char c = LowerAscii(value[i]);
        valid =
            (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
      }
      if (!valid) return FailAt(error, value_start, {"invalid encoding name '"sv, value, "'"sv});
      declaration.encoding = value;
      declaration.encoding_offset = value_start;
    } else if (value != "yes" && value != "no") {
      return fail(value_start, "standalone must be 'yes' or 'no'");
    }
    stage = static_cast<Stage>(found + 1);
  }
}

namespace {

// The starts of a document that tell its encoding before any declaration is read.
struct ByteOrderSign {
  char bytes[4];
  uint8_t length;
  uint8_t skip;  // bytes of the mark itself
  int8_t utf16;  // 0: little-endian UTF-16, 1: big-endian, -1: UTF-32 (refused)
};
constexpr ByteOrderSign kByteOrderSigns[] = {
    // UTF-32 and UCS-4 are recognised only to be refused clearly.
    {{0, 0, '\xFE', '\xFF'}, 4, 0, -1},
    {{0, 0, 0, 0x3C}, 4, 0, -1},
    {{'\xFF', '\xFE', 0, 0}, 4, 0, -1},
    {{0x3C, 0, 0, 0}, 4, 0, -1},
    {{'\xFF', '\xFE'}, 2, 2, 0},
    {{'\xFE', '\xFF'}, 2, 2, 1},
    // UTF-16 without a byte-order mark shows itself by the "<?" of its declaration.
    {{0x3C, 0, 0x3F, 0}, 4, 0, 0},
    {{0, 0x3C, 0, 0x3F}, 4, 0, 1},
};

}  // namespace

Result<DecodedXml> DecodeXml(std::string_view bytes) {
  for (const ByteOrderSign& sign : kByteOrderSigns) {
    if (bytes.substr(0, sign.length) != std::string_view(sign.bytes, sign.length)) continue;
    if (sign.utf16 < 0) {
      return Status::Failure("line 1, column 1: UTF-32 documents are not supported");
    }
    return FinishUtf16(bytes.substr(sign.skip), sign.utf16 != 0);
  }

  const bool utf8_mark = bytes.substr(0, 3) == "\xEF\xBB\xBF";
  const std::string_view text = utf8_mark ? bytes.substr(3) : bytes;
  XmlDeclaration declaration;
  XmlError error;
  if (!ParseXmlDeclaration(text, declaration, error)) return Failure(text, error);
  if (declaration.encoding.empty()) return DecodedXml::Borrowed(text);
  const std::string_view name = declaration.encoding;
  switch (FamilyOf(name)) {
    case Family::kUtf8: return DecodedXml::Borrowed(text);
    case Family::kUtf16:
      return EncodingFailure(text, declaration, "encoding '",
                             "' declared, but the document is not UTF-16");
    case Family::kOther: break;
  }
  if (utf8_mark) {
    return EncodingFailure(text, declaration, "encoding '",
                           "' contradicts the UTF-8 byte-order mark");
  }
  std::optional<std::string> decoded = platform::DecodeToUtf8(name, text);
  if (!decoded) {
    // The platform says only that it failed; tell an unknown name from bad bytes by asking it
    // about the declaration alone, which is plain ASCII.
    const bool known = platform::DecodeToUtf8(name, text.substr(0, declaration.end)).has_value();
    return EncodingFailure(text, declaration,
                           known ? "the document is not valid " : "unknown encoding '",
                           known ? "" : "'");
  }
  // The declaration was read as ASCII; an encoding that does not keep ASCII as it is (UTF-32,
  // EBCDIC) would have read something else.
  if (!StartsWith(*decoded, text.substr(0, declaration.end))) {
    return EncodingFailure(text, declaration, "encoding '",
                           "' does not match the XML declaration's bytes");
  }
  return DecodedXml::Owned(std::move(*decoded));
}

}  // namespace sfx::xml
