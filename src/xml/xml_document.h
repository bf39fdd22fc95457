// The XML reader: an XML 1.0 document read from bytes into a compact read-only tree.
//
// What the reader accepts: well-formed XML 1.0 in UTF-8, UTF-16 (LE or BE, with or without a
// byte-order mark) or any encoding that the platform's code-page layer decodes (windows-1251,
// koi8-r, iso-8859-1 ...), named in the XML declaration. A DOCTYPE is skipped without being
// read: no external entity is loaded and no declared entity is expanded, so only the five
// predefined entities and character references may be used. Namespaces are not processed; a
// prefixed name is a name with a colon. Comments and processing instructions are dropped.
//
// Text is stored as UTF-8 with line ends normalised to LF. By default white space is not
// preserved: every text node and attribute value is trimmed of leading and trailing tab, LF,
// CR and space, and text nodes that hold only those are dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace sfx::xml {

struct XmlParseOptions {
  // Keeps texts and attribute values as written (after line-end and attribute-value
  // normalisation), white-space-only texts included.
  bool preserve_white_space = false;
  // Elements nested deeper than this are a parse error; the document element has depth 1.
  int max_depth = 256;
};

enum class XmlNodeKind : uint8_t {
  kElement,
  // Character data between markup: text, references and CDATA sections, which are folded into
  // the text around them. Comments, processing instructions and tags end a text node.
  kText,
};

struct XmlAttribute {
  std::string_view name;
  std::string_view value;
};

class XmlNode;
class XmlTree;

// A parsed document. Move-only; the nodes and the views it hands out stay valid while the
// document lives, also after it has been moved.
class XmlDocument {
 public:
  XmlDocument(XmlDocument&&) noexcept;
  XmlDocument& operator=(XmlDocument&&) noexcept;
  ~XmlDocument();

  // The root element. A parsed document always has one.
  XmlNode DocumentElement() const;
  // The first element named `name` anywhere in the document, in document order, the document
  // element included (what the path "//name" selects first); nothing when there is none.
  std::optional<XmlNode> FindFirst(std::string_view name) const;
  // Every element named `name` anywhere in the document, in document order.
  std::vector<XmlNode> FindAll(std::string_view name) const;

 private:
  friend Result<XmlDocument> ParseXml(std::string_view, const XmlParseOptions&);
  explicit XmlDocument(std::unique_ptr<const XmlTree> tree);
  std::unique_ptr<const XmlTree> tree_;
};

// A handle to one node of a document: cheap to copy, valid while its document lives.
class XmlNode {
 public:
  XmlNodeKind Kind() const;
  bool IsElement() const { return Kind() == XmlNodeKind::kElement; }
  // The element's name, or "#text" for a text node.
  std::string_view Name() const;
  // A text node's text; for an element, the concatenation of all text below it in document
  // order.
  std::string Text() const;
  // The value of the attribute `name` (names compare exactly); nothing when the element has no
  // such attribute or this is a text node.
  std::optional<std::string_view> Attribute(std::string_view name) const;
  // The attributes in document order.
  std::vector<XmlAttribute> Attributes() const;
  // Direct children, elements and texts, in document order.
  std::vector<XmlNode> ChildNodes() const;
  // Direct child elements named `name`, in document order.
  std::vector<XmlNode> ChildElements(std::string_view name) const;
  // The enclosing element; nothing for the document element.
  std::optional<XmlNode> Parent() const;

  friend bool operator==(const XmlNode& a, const XmlNode& b) {
    return a.tree_ == b.tree_ && a.index_ == b.index_;
  }

 private:
  friend class XmlDocument;
  XmlNode(const XmlTree* tree, uint32_t index) : tree_(tree), index_(index) {}
  const XmlTree* tree_;
  uint32_t index_;
};

// Parses a whole document. On failure the message reads "line L, column C: problem", with L and
// C counted from 1 in characters of the decoded text (a CR LF pair ends one line).
Result<XmlDocument> ParseXml(std::string_view bytes, const XmlParseOptions& options = {});

}  // namespace sfx::xml
