// The XML parser: one forward pass over the decoded UTF-8 text, with an explicit stack of open
// elements, writing nodes in document order into the tree's arena. Every construct is scanned
// once, so the time is linear in the input; duplicate attributes are found through a hash index
// when an element has many.

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "common/hash_index.h"
#include "xml/xml_chars.h"
#include "xml/xml_document.h"
#include "xml/xml_encoding.h"
#include "xml/xml_tree.h"

namespace sfx::xml {

namespace {

using namespace std::string_view_literals;

// Byte classes for the scanning loops, one bit per class in one table: a byte is "plain" in a
// context when the loop may copy it without a look. Non-ASCII bytes and control characters are
// never plain: they go through the character check. The name classes say which ASCII bytes may
// start and continue a name.
enum ByteClass : uint16_t {
  kTextPlain = 1 << 0,
  kAttributePlain = 1 << 1,
  kCDataPlain = 1 << 2,
  kCommentPlain = 1 << 3,
  kProcessingPlain = 1 << 4,
  kDoctypePlain = 1 << 5,
  kQuotedPlain = 1 << 6,
  kNameStart = 1 << 7,
  kNameChar = 1 << 8,
};

struct PlainStops {
  ByteClass byte_class;
  std::string_view stops;
};
constexpr PlainStops kPlainStops[] = {
    {kTextPlain, "<&]\r"}, {kAttributePlain, "\"'<&\t\n\r"}, {kCDataPlain, "]\r"},
    {kCommentPlain, "-"},  {kProcessingPlain, "?"},          {kDoctypePlain, "\"'[]<>"},
    {kQuotedPlain, "\"'"},
};

constexpr std::array<uint16_t, 256> ByteClasses() {
  std::array<uint16_t, 256> classes{};
  for (const PlainStops& context : kPlainStops) {
    for (int b = 0x20; b < 0x80; ++b) classes[b] |= context.byte_class;
    classes['\t'] |= context.byte_class;
    classes['\n'] |= context.byte_class;
    for (const char stop : context.stops) {
      classes[static_cast<unsigned char>(stop)] &= ~context.byte_class;
    }
  }
  const uint16_t name = kNameStart | kNameChar;
  for (int b = 'a'; b <= 'z'; ++b) classes[b] |= name;
  for (int b = 'A'; b <= 'Z'; ++b) classes[b] |= name;
  classes['_'] |= name;
  classes[':'] |= name;
  for (int b = '0'; b <= '9'; ++b) classes[b] |= kNameChar;
  classes['-'] |= kNameChar;
  classes['.'] |= kNameChar;
  return classes;
}

constexpr std::array<uint16_t, 256> kByteClasses = ByteClasses();

bool InClass(unsigned char byte, ByteClass byte_class) {
  return (kByteClasses[byte] & byte_class) != 0;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Elements with more attributes than this are checked for duplicates through a hash index.
constexpr uint32_t kPairwiseAttributeLimit = 12;

class Parser {
 public:
  Parser(std::string_view text, const XmlParseOptions& options, XmlTree& tree)
      : in_(text), options_(options), tree_(tree), chars_(tree.chars) {}

  bool Parse();
  const XmlError& error() const { return error_; }

 private:
  struct OpenElement {
    uint32_t node;
    size_t offset;  // of its '<', for messages
  };

  bool Fail(size_t offset, const char* problem) { return FailAt(error_, offset, problem); }
  bool Fail(size_t offset, std::initializer_list<TextPiece> parts) {
    return FailAt(error_, offset, parts);
  }
  bool AtEnd() const { return pos_ >= in_.size(); }
  // At a literal of the markup: its length is known where it is written, and one out-of-line
  // comparison serves every call.
  template <size_t N>
  bool LookingAt(const char (&literal)[N]) const {
    return LookingAt(literal, N - 1);
  }
  bool LookingAt(const char* literal, size_t length) const {
    return pos_ <= in_.size() && in_.size() - pos_ >= length &&
           std::memcmp(in_.data() + pos_, literal, length) == 0;
  }
  bool SkipSpace() {
    const size_t start = pos_;
    while (pos_ < in_.size() && IsSpace(in_[pos_])) ++pos_;
    return pos_ > start;
  }
  uint32_t PoolOffset() const { return static_cast<uint32_t>(chars_.size()); }
  XmlSpan SpanFrom(uint32_t start) const { return {start, PoolOffset() - start}; }
  XmlSpan Store(std::string_view text) {
    const uint32_t start = PoolOffset();
    chars_.append(text);
    return SpanFrom(start);
  }

  bool CheckChar();
  bool ScanPlain(ByteClass plain);
  bool ParseName(std::string_view& name, const char* what);
  bool ParseReference(std::string& out);
  bool ParseCharData();
  bool ParseCData();
  bool ParseComment();
  bool ParseProcessingInstruction();
  bool ParseDoctype();
  bool SkipQuoted();
  bool ParseStartTag();
  bool ParseAttributeValue(XmlSpan& value);
  bool CheckDuplicateAttributes(uint32_t first, size_t tag_attribute_base);
  bool ParseEndTag();
  void CloseElement();
  void OpenText();
  void FlushText();
  XmlSpan Trim(uint32_t start);

  std::string_view in_;
  size_t pos_ = 0;
  const XmlParseOptions& options_;
  XmlTree& tree_;
  std::string& chars_;
  XmlError error_;
  std::vector<OpenElement> open_;
  std::vector<size_t> attribute_offsets_;  // of the current tag's attribute names
  bool text_open_ = false;
  uint32_t text_start_ = 0;
  bool seen_root_ = false;
  bool seen_doctype_ = false;
};

// Checks the character at pos_, which the scanning loop did not take as plain, and moves past
// it. Callers have handled their own stop bytes before.
bool Parser::CheckChar() {
  const auto byte = static_cast<unsigned char>(in_[pos_]);
  if (byte < 0x80) {
    if (byte == '\t' || byte == '\n' || byte == '\r' || byte >= 0x20) {
      ++pos_;
      return true;
    }
    return Fail(pos_, {"character "sv, CodePointName(byte), " is not allowed in XML"sv});
  }
  char32_t c = 0;
  const size_t length = DecodeUtf8(in_, pos_, c);
  if (length == 0) return Fail(pos_, "invalid UTF-8");
  if (!IsXmlChar(c))
    return Fail(pos_, {"character "sv, CodePointName(c), " is not allowed in XML"sv});
  pos_ += length;
  return true;
}

// Moves pos_ over plain bytes and valid non-ASCII characters; stops at the end, at a control
// character or at one of the context's stop bytes. False only for a bad character.
bool Parser::ScanPlain(ByteClass plain) {
  while (pos_ < in_.size()) {
    const auto byte = static_cast<unsigned char>(in_[pos_]);
    if (InClass(byte, plain)) {
      ++pos_;
    } else if (byte >= 0xC2 && byte <= 0xDF && pos_ + 1 < in_.size() &&
               (static_cast<unsigned char>(in_[pos_ + 1]) & 0xC0) == 0x80) {
      // Two-byte sequences (U+0080 to U+07FF: Cyrillic, Greek, accented Latin) are all
      // allowed characters; only their shape needs a look.
      pos_ += 2;
    } else if (byte >= 0x80) {
      if (!CheckChar()) return false;
    } else {
      break;
    }
  }
  return true;
}

bool Parser::ParseName(std::string_view& name, const char* what) {
  const size_t start = pos_;
  bool first = true;
  while (pos_ < in_.size()) {
    const auto byte = static_cast<unsigned char>(in_[pos_]);
    if (byte < 0x80) {
      if (!InClass(byte, first ? kNameStart : kNameChar)) break;
      ++pos_;
    } else {
      char32_t c = 0;
      const size_t length = DecodeUtf8(in_, pos_, c);
      if (length == 0) return Fail(pos_, "invalid UTF-8");
      if (!(first ? IsNameStartChar(c) : IsNameChar(c))) break;
      pos_ += length;
    }
    first = false;
  }
  if (pos_ == start) return Fail(pos_, {"expected "sv, what});
  name = in_.substr(start, pos_ - start);
  return true;
}

// At '&': a character reference or one of the five predefined entities, appended to `out`.
bool Parser::ParseReference(std::string& out) {
  const size_t start = pos_;
  ++pos_;
  if (pos_ < in_.size() && in_[pos_] == '#') {
    ++pos_;
    const bool hex = pos_ < in_.size() && in_[pos_] == 'x';
    if (hex) ++pos_;
    const size_t digits_start = pos_;
    char32_t value = 0;
    while (pos_ < in_.size()) {
      const char c = in_[pos_];
      int digit;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (hex && c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else if (hex && c >= 'A' && c <= 'F') {
        digit = c - 'A' + 10;
      } else {
        break;
      }
      // Past U+10FFFF the value is wrong anyway; stop growing it before it overflows.
      if (value <= 0x10FFFF) value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
      ++pos_;
    }
    if (pos_ == digits_start) return Fail(start, "character reference without digits");
    if (pos_ >= in_.size() || in_[pos_] != ';') {
      return Fail(pos_, "character reference not terminated by ';'");
    }
    ++pos_;
    if (!IsXmlChar(value)) {
      const std::string code_point = CodePointName(value);
      return Fail(start, {"character reference to "sv,
                          value > 0x10FFFF ? TextPiece("a value beyond U+10FFFF"sv) : code_point,
                          ", which is not allowed in XML"sv});
    }
    AppendUtf8(out, value);
    return true;
  }
  std::string_view name;
  if (!ParseName(name, "an entity name or '#' after '&'")) return false;
  if (pos_ >= in_.size() || in_[pos_] != ';') {
    return Fail(pos_, "entity reference not terminated by ';'");
  }
  ++pos_;
  if (name == "lt") {
    out.push_back('<');
  } else if (name == "gt") {
    out.push_back('>');
  } else if (name == "amp") {
    out.push_back('&');
  } else if (name == "apos") {
    out.push_back('\'');
  } else if (name == "quot") {
    out.push_back('"');
  } else {
    // Entities declared in a DOCTYPE are never expanded: expansion is how a small document
    // becomes gigabytes, and nothing this reader serves declares any.
    return Fail(start, {"unknown entity '"sv, name, "'"sv});
  }
  return true;
}

void Parser::OpenText() {
  if (text_open_) return;
  text_open_ = true;
  text_start_ = PoolOffset();
}

// The pool holds the text written since `start`; drops leading and trailing white space from
// it unless white space is preserved, and returns what is left.
XmlSpan Parser::Trim(uint32_t start) {
  if (options_.preserve_white_space) return SpanFrom(start);
  size_t begin = start;
  size_t end = chars_.size();
  while (begin < end && IsSpace(chars_[begin])) ++begin;
  while (end > begin && IsSpace(chars_[end - 1])) --end;
  if (begin > start) std::memmove(chars_.data() + start, chars_.data() + begin, end - begin);
  chars_.resize(start + (end - begin));
  return SpanFrom(start);
}

void Parser::FlushText() {
  if (!text_open_) return;
  text_open_ = false;
  const XmlSpan text = Trim(text_start_);
  if (text.length == 0) return;
  XmlNodeRecord node;
  node.kind = XmlNodeKind::kText;
  node.value = text;
  node.parent = open_.back().node;
  node.end = static_cast<uint32_t>(tree_.nodes.size() + 1);
  tree_.nodes.push_back(node);
}

// Character data up to the next '<'.
bool Parser::ParseCharData() {
  OpenText();
  while (pos_ < in_.size()) {
    const size_t run = pos_;
    if (!ScanPlain(kTextPlain)) return false;
    chars_.append(in_.data() + run, pos_ - run);
    if (pos_ >= in_.size()) break;
    switch (in_[pos_]) {
      case '<': return true;
      case '&':
        if (!ParseReference(chars_)) return false;
        break;
      case '\r':
        chars_.push_back('\n');
        ++pos_;
        if (pos_ < in_.size() && in_[pos_] == '\n') ++pos_;
        break;
      case ']':
        if (LookingAt("]]>")) return Fail(pos_, "']]>' is not allowed in text");
        chars_.push_back(']');
        ++pos_;
        break;
      default:
        if (!CheckChar()) return false;  // a control character: refused
    }
  }
  return true;
}

// At "<![CDATA[": the section's characters join the text around it.
bool Parser::ParseCData() {
  const size_t start = pos_;
  pos_ += 9;
  OpenText();
  while (true) {
    const size_t run = pos_;
    if (!ScanPlain(kCDataPlain)) return false;
    chars_.append(in_.data() + run, pos_ - run);
    if (pos_ >= in_.size()) return Fail(start, "CDATA section not closed");
    if (LookingAt("]]>")) {
      pos_ += 3;
      return true;
    }
    if (in_[pos_] == '\r') {
      chars_.push_back('\n');
      ++pos_;
      if (pos_ < in_.size() && in_[pos_] == '\n') ++pos_;
    } else if (in_[pos_] == ']') {
      chars_.push_back(']');
      ++pos_;
    } else if (!CheckChar()) {
      return false;
    }
  }
}

// At "<!--".
bool Parser::ParseComment() {
  const size_t start = pos_;
  pos_ += 4;
  while (true) {
    if (!ScanPlain(kCommentPlain)) return false;
    if (pos_ >= in_.size()) return Fail(start, "comment not closed");
    if (in_[pos_] != '-') {
      if (!CheckChar()) return false;
      continue;
    }
    if (LookingAt("-->")) {
      pos_ += 3;
      return true;
    }
    if (LookingAt("--")) return Fail(pos_, "'--' is not allowed in a comment");
    ++pos_;
  }
}

// At "<?": a processing instruction, checked and dropped.
bool Parser::ParseProcessingInstruction() {
  const size_t start = pos_;
  pos_ += 2;
  std::string_view target;
  if (!ParseName(target, "a processing instruction target")) return false;
  if (target == "xml") {
    return Fail(start, "the XML declaration is allowed only at the start of the document");
  }
  if (!LookingAt("?>") && !SkipSpace()) {
    if (AtEnd()) return Fail(start, "processing instruction not closed");
    return Fail(pos_, "expected white space or '?>' after the processing instruction target");
  }
  while (true) {
    if (!ScanPlain(kProcessingPlain)) return false;
    if (pos_ >= in_.size()) return Fail(start, "processing instruction not closed");
    if (LookingAt("?>")) {
      pos_ += 2;
      return true;
    }
    if (in_[pos_] == '?') {
      ++pos_;
    } else if (!CheckChar()) {
      return false;
    }
  }
}

// At a quote: skips to the matching quote.
bool Parser::SkipQuoted() {
  const size_t start = pos_;
  const char quote = in_[pos_++];
  while (true) {
    if (!ScanPlain(kQuotedPlain)) return false;
    if (pos_ >= in_.size()) return Fail(start, "quoted text not closed");
    const char c = in_[pos_];
    if (c == quote) {
      ++pos_;
      return true;
    }
    if (c == '"' || c == '\'') {
      ++pos_;
    } else if (!CheckChar()) {
      return false;
    }
  }
}

// At "<!DOCTYPE": skipped without reading its declarations. Quotes, comments and processing
// instructions are followed so that a ']' or '>' inside them does not end the scan early.
bool Parser::ParseDoctype() {
  const size_t start = pos_;
  pos_ += 9;
  if (!SkipSpace()) return Fail(pos_, "expected white space after '<!DOCTYPE'");
  std::string_view name;
  if (!ParseName(name, "the document type name")) return false;
  bool in_subset = false;
  bool subset_seen = false;
  while (true) {
    if (!ScanPlain(kDoctypePlain)) return false;
    if (pos_ >= in_.size()) return Fail(start, "DOCTYPE not closed");
    const char c = in_[pos_];
    if (c == '"' || c == '\'') {
      if (!SkipQuoted()) return false;
    } else if (c == '[') {
      if (in_subset || subset_seen) return Fail(pos_, "unexpected '[' in the DOCTYPE");
      in_subset = true;
      ++pos_;
    } else if (c == ']') {
      if (!in_subset) return Fail(pos_, "unexpected ']' in the DOCTYPE");
      in_subset = false;
      subset_seen = true;
      ++pos_;
    } else if (c == '<' && in_subset && LookingAt("<!--")) {
      if (!ParseComment()) return false;
    } else if (c == '<' && in_subset && LookingAt("<?")) {
      if (!ParseProcessingInstruction()) return false;
    } else if (c == '<' || c == '>') {
      if (c == '>' && !in_subset) {
        ++pos_;
        return true;
      }
      if (c == '<' && !in_subset) return Fail(pos_, "unexpected '<' in the DOCTYPE");
      ++pos_;  // the brackets of the subset's own declarations
    } else if (!CheckChar()) {
      return false;
    }
  }
}

// At an opening quote. Line ends were normalised to one LF first; tab, LF and CR written
// literally become spaces, while those from character references stay as they are.
bool Parser::ParseAttributeValue(XmlSpan& value) {
  const char quote = in_[pos_++];
  const uint32_t start = PoolOffset();
  while (true) {
    const size_t run = pos_;
    if (!ScanPlain(kAttributePlain)) return false;
    chars_.append(in_.data() + run, pos_ - run);
    if (pos_ >= in_.size()) return Fail(pos_, "end of document inside an attribute value");
    const char c = in_[pos_];
    if (c == quote) {
      ++pos_;
      break;
    }
    switch (c) {
      case '"':
      case '\'':
        chars_.push_back(c);
        ++pos_;
        break;
      case '<': return Fail(pos_, "'<' is not allowed in an attribute value");
      case '&':
        if (!ParseReference(chars_)) return false;
        break;
      case '\t':
      case '\n':
        chars_.push_back(' ');
        ++pos_;
        break;
      case '\r':
        chars_.push_back(' ');
        ++pos_;
        if (pos_ < in_.size() && in_[pos_] == '\n') ++pos_;
        break;
      default:
        if (!CheckChar()) return false;
    }
  }
  value = Trim(start);
  return true;
}

// The tag's attributes are the last ones in the tree, from `first`; their name offsets in the
// input start at `tag_attribute_base` of attribute_offsets_. Reports the first repeat in
// document order.
bool Parser::CheckDuplicateAttributes(uint32_t first, size_t tag_attribute_base) {
  const auto count = static_cast<uint32_t>(tree_.attributes.size() - first);
  const auto name = [&](uint32_t i) { return tree_.View(tree_.attributes[first + i].name); };
  uint32_t repeat = count;
  if (count <= kPairwiseAttributeLimit) {
    for (uint32_t j = 1; j < count && repeat == count; ++j) {
      for (uint32_t i = 0; i < j; ++i) {
        if (name(i) == name(j)) {
          repeat = j;
          break;
        }
      }
    }
  } else {
    // By hash: the first attribute whose name an earlier one has.
    HashIndex seen;
    seen.Reserve(count);
    for (uint32_t j = 0; j < count; ++j) {
      const uint32_t hash = HashBytes(name(j));
      if (seen.Find(hash, [&](uint32_t i) { return name(i) == name(j); })) {
        repeat = j;
        break;
      }
      seen.Insert(hash, j);
    }
  }
  if (repeat == count) return true;
  return Fail(attribute_offsets_[tag_attribute_base + repeat],
              {"duplicate attribute '"sv, name(repeat), "'"sv});
}

// At '<' followed by a name.
bool Parser::ParseStartTag() {
  const size_t start = pos_;
  ++pos_;
  if (open_.size() >= static_cast<size_t>(std::max(options_.max_depth, 1))) {
    return Fail(start, {"elements nested deeper than "sv, options_.max_depth});
  }
  std::string_view name;
  if (!ParseName(name, "an element name")) return false;
  const auto index = static_cast<uint32_t>(tree_.nodes.size());
  {
    XmlNodeRecord node;
    node.kind = XmlNodeKind::kElement;
    node.value = Store(name);
    node.parent = open_.empty() ? XmlTree::kNoParent : open_.back().node;
    node.first_attribute = static_cast<uint32_t>(tree_.attributes.size());
    tree_.nodes.push_back(node);
  }
  const uint32_t first_attribute = tree_.nodes[index].first_attribute;
  attribute_offsets_.clear();
  bool empty_element = false;
  while (true) {
    const bool had_space = SkipSpace();
    if (pos_ >= in_.size()) return Fail(start, "tag not closed");
    if (in_[pos_] == '>') {
      ++pos_;
      break;
    }
    if (LookingAt("/>")) {
      pos_ += 2;
      empty_element = true;
      break;
    }
    if (!had_space) return Fail(pos_, "expected white space, '>' or '/>'");
    const size_t attribute_start = pos_;
    std::string_view attribute_name;
    if (!ParseName(attribute_name, "an attribute name, '>' or '/>'")) return false;
    XmlAttributeRecord attribute;
    attribute.name = Store(attribute_name);
    SkipSpace();
    if (pos_ >= in_.size() || in_[pos_] != '=') {
      return Fail(pos_, "expected '=' after attribute name");
    }
    ++pos_;
    SkipSpace();
    if (pos_ >= in_.size() || (in_[pos_] != '"' && in_[pos_] != '\'')) {
      return Fail(pos_, "expected a quoted attribute value");
    }
    if (!ParseAttributeValue(attribute.value)) return false;
    tree_.attributes.push_back(attribute);
    attribute_offsets_.push_back(attribute_start);
  }
  if (!CheckDuplicateAttributes(first_attribute, 0)) return false;
  tree_.nodes[index].attribute_count =
      static_cast<uint32_t>(tree_.attributes.size()) - first_attribute;
  seen_root_ = true;
  open_.push_back({index, start});
  if (empty_element) CloseElement();
  return true;
}

void Parser::CloseElement() {
  tree_.nodes[open_.back().node].end = static_cast<uint32_t>(tree_.nodes.size());
  open_.pop_back();
}

// At "</".
bool Parser::ParseEndTag() {
  const size_t start = pos_;
  pos_ += 2;
  std::string_view name;
  if (!ParseName(name, "an element name")) return false;
  SkipSpace();
  if (pos_ >= in_.size() || in_[pos_] != '>') return Fail(pos_, "expected '>'");
  ++pos_;
  const std::string_view open_name = tree_.View(tree_.nodes[open_.back().node].value);
  if (name != open_name) {
    return Fail(start, {"end tag '"sv, name, "' does not match start tag '"sv, open_name, "' at "sv,
                        FormatXmlPosition(in_, open_.back().offset)});
  }
  CloseElement();
  return true;
}

bool Parser::Parse() {
  XmlDeclaration declaration;
  if (!ParseXmlDeclaration(in_, declaration, error_)) return false;
  pos_ = declaration.end;

  while (true) {
    if (!open_.empty()) {
      // Content of the document element.
      if (pos_ >= in_.size()) {
        const OpenElement& element = open_.back();
        return Fail(pos_,
                    {"element '"sv, tree_.View(tree_.nodes[element.node].value), "' opened at "sv,
                     FormatXmlPosition(in_, element.offset), " is not closed"sv});
      }
      if (in_[pos_] != '<') {
        if (!ParseCharData()) return false;
        continue;
      }
      if (LookingAt("<![CDATA[")) {
        if (!ParseCData()) return false;
        continue;
      }
      FlushText();
      if (LookingAt("</")) {
        if (!ParseEndTag()) return false;
      } else if (LookingAt("<!--")) {
        if (!ParseComment()) return false;
      } else if (LookingAt("<?")) {
        if (!ParseProcessingInstruction()) return false;
      } else if (LookingAt("<!")) {
        return Fail(pos_, "markup declaration not allowed in content");
      } else if (!ParseStartTag()) {
        return false;
      }
      continue;
    }

    // Before and after the document element: white space, comments, processing instructions,
    // one DOCTYPE before the element.
    SkipSpace();
    if (pos_ >= in_.size()) break;
    if (in_[pos_] != '<') {
      const size_t text_start = pos_;
      if (!CheckChar()) return false;  // a bad character is reported as such
      return Fail(text_start, seen_root_ ? "text after the document element"
                                         : "text before the document element");
    }
    if (LookingAt("<!--")) {
      if (!ParseComment()) return false;
    } else if (LookingAt("<?")) {
      if (!ParseProcessingInstruction()) return false;
    } else if (LookingAt("<!DOCTYPE")) {
      if (seen_doctype_ || seen_root_) return Fail(pos_, "DOCTYPE not allowed here");
      seen_doctype_ = true;
      if (!ParseDoctype()) return false;
    } else if (LookingAt("<!") || LookingAt("</")) {
      return Fail(pos_, "markup not allowed outside the document element");
    } else if (seen_root_) {
      return Fail(pos_, "a second document element");
    } else if (!ParseStartTag()) {
      return false;
    }
  }
  if (!seen_root_) return Fail(pos_, "no document element");
  return true;
}

}  // namespace

Result<XmlDocument> ParseXml(std::string_view bytes, const XmlParseOptions& options) {
  SFX_ASSIGN_OR_RETURN(const DecodedXml decoded, DecodeXml(bytes));
  const std::string_view text = decoded.Text();
  // Offsets in the tree are 32-bit; the pool never holds more than the decoded text.
  if (text.size() >= std::numeric_limits<uint32_t>::max()) {
    return Status::Failure("line 1, column 1: document larger than 4 GiB");
  }
  auto tree = std::make_unique<XmlTree>();
  // Sized once from the text, so that the arena is never copied while it grows: the pool never
  // holds more than the text, a document has about as many nodes as '<' characters (every tag
  // is one, every text run ends at one) and no more attributes than '=' characters. Pages of a
  // reservation that are never written cost no memory.
  tree->chars.reserve(text.size());
  tree->nodes.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '<')) + 1);
  tree->attributes.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '=')));
  Parser parser(text, options, *tree);
  if (!parser.Parse()) return Status::Failure(FormatXmlError(text, parser.error()));
  // Give back a reservation that turned out far too large (text that is mostly '<' and '='
  // characters).
  if (tree->nodes.capacity() > 2 * tree->nodes.size() + 1024) tree->nodes.shrink_to_fit();
  if (tree->attributes.capacity() > 2 * tree->attributes.size() + 1024) {
    tree->attributes.shrink_to_fit();
  }
  return XmlDocument(std::move(tree));
}

}  // namespace sfx::xml
