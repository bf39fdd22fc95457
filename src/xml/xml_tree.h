// The storage behind XmlDocument, shared by the parser that fills it and the document that
// reads it. Not part of the reader's interface.
//
// Nodes sit in one vector in document order (pre-order), so an element's descendants are the
// contiguous range (index, end); names, texts and attribute values live in one character pool.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xml/xml_document.h"

namespace sfx::xml {

struct XmlSpan {
  uint32_t offset = 0;
  uint32_t length = 0;
};

struct XmlNodeRecord {
  XmlSpan value;  // element name or text
  uint32_t parent = 0;
  uint32_t end = 0;  // one past the last node of the subtree
  uint32_t first_attribute = 0;
  uint32_t attribute_count = 0;
  XmlNodeKind kind = XmlNodeKind::kElement;
};

struct XmlAttributeRecord {
  XmlSpan name;
  XmlSpan value;
};

class XmlTree {
 public:
  static constexpr uint32_t kNoParent = UINT32_MAX;

  std::string_view View(XmlSpan span) const { return {chars.data() + span.offset, span.length}; }

  std::vector<XmlNodeRecord> nodes;
  std::vector<XmlAttributeRecord> attributes;
  std::string chars;
};

}  // namespace sfx::xml
