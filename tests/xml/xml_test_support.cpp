/*
 * Turns a parsed tree into two kinds of text and checks that a document survives being written and
 * read again. CheckRoundTrip parses the bytes, has WriteXml produce markup, parses that, and
 * compares the CanonicalDump of both trees. Both outputs come from a recursive walk that starts at
 * the document element and appends to one string.
 */
#include "xml/xml_test_support.h"

namespace sfx::xml::testing {

namespace {

void DumpNode(const XmlNode& node, std::string& out) {
  if (!node.IsElement()) {
    out += '"';
    AppendEscaped(out, node.Text());
    out += '\n';
    return;
  }
  out += '<';
  AppendEscaped(out, node.Name());
  out += '\n';
  for (const XmlAttribute& attribute : node.Attributes()) {
    out += '@';
    AppendEscaped(out, attribute.name);
    out += '=';
    AppendEscaped(out, attribute.value);
    out += '\n';
  }
  for (const XmlNode& child : node.ChildNodes()) DumpNode(child, out);
  out += ">\n";
}

// A literal CR would be read back as LF, and a literal tab or LF in an attribute value as a space,
// so these are written as character references. In text, tab and LF come back unchanged and stay
// literal.
void AppendMarkupEscaped(std::string& out, std::string_view text, bool attribute) {
  for (const char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\r': out += "&#13;"; break;
      case '\n': out += attribute ? "&#10;" : "\n"; break;
      case '\t': out += attribute ? "&#9;" : "\t"; break;
      default: out += c;
    }
  }
}

void WriteNode(const XmlNode& node, std::string& out) {
  if (!node.IsElement()) {
    AppendMarkupEscaped(out, node.Text(), false);
    return;
  }
  out += '<';
  out += node.Name();
  for (const XmlAttribute& attribute : node.Attributes()) {
    out += ' ';
    out += attribute.name;
    out += "=\"";
    AppendMarkupEscaped(out, attribute.value, true);
    out += '"';
  }
  out += '>';
  bool after_text = false;
  for (const XmlNode& child : node.ChildNodes()) {
    // Two text nodes side by side would read back as one.
    if (after_text && !child.IsElement()) out += "<!---->";
    // Set after the test above, so that the test sees the kind of the previous sibling.
    after_text = !child.IsElement();
    WriteNode(child, out);
  }
  out += "</";
  out += node.Name();
  out += '>';
}

}  // namespace

void AppendEscaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : text) {
    // Where char is signed, the bytes of a UTF-8 sequence are negative and would pass as below
    // 0x20; as unsigned they are copied unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
}

std::string CanonicalDump(const XmlDocument& document) {
  std::string out;
  DumpNode(document.DocumentElement(), out);
  return out;
}

std::string WriteXml(const XmlDocument& document) {
  std::string out;
  WriteNode(document.DocumentElement(), out);
  return out;
}

std::string CheckRoundTrip(std::string_view bytes) {
  for (const bool preserve : {false, true}) {
    XmlParseOptions options;
    options.preserve_white_space = preserve;
    const Result<XmlDocument> first = ParseXml(bytes, options);
    if (!first) {
      // Malformed input is no failure here, provided its message starts with a position; the other
      // white-space mode is still tried.
      if (first.message().rfind("line ", 0) != 0)
        return "error without a position: " + first.message();
      continue;
    }
    const std::string written = WriteXml(*first);
    // Needs the same options as the first parse, or the two trees could differ in white space
    // alone.
    const Result<XmlDocument> second = ParseXml(written, options);
    if (!second) return "written tree does not parse: " + second.message() + "\n" + written;
    const std::string before = CanonicalDump(*first);
    const std::string after = CanonicalDump(*second);
    if (before != after) return "tree changed on the round trip:\n" + before + "---\n" + after;
  }
  return std::string();
}

}  // namespace sfx::xml::testing
