/*
 * Answers queries over a parsed tree whose nodes lie in one flat array in document order. A node
 * handle is a tree pointer plus an index, so nothing here changes the tree. Each record's `end` is
 * the index just past its subtree: walking every index up to it visits all descendants, while
 * jumping from `end` to `end` visits direct children only.
 */
#include "xml/xml_document.h"

#include "xml/xml_tree.h"

namespace sfx::xml {

namespace {

// No element can share this name, since '#' cannot start an XML name.
constexpr std::string_view kTextNodeName = "#text";

}  // namespace

XmlDocument::XmlDocument(std::unique_ptr<const XmlTree> tree) : tree_(std::move(tree)) {}
// Moving hands over the heap-allocated tree without changing its address, which is why existing
// nodes keep working.
XmlDocument::XmlDocument(XmlDocument&&) noexcept = default;
XmlDocument& XmlDocument::operator=(XmlDocument&&) noexcept = default;
XmlDocument::~XmlDocument() = default;

// The parser refuses text outside the root and stores an element before its content, so index 0 is
// the root.
XmlNode XmlDocument::DocumentElement() const { return XmlNode(tree_.get(), 0); }

std::optional<XmlNode> XmlDocument::FindFirst(std::string_view name) const {
  const auto& nodes = tree_->nodes;
  for (uint32_t i = 0; i < nodes.size(); ++i) {
    // `value` is a name for an element but the characters for a text node; without the kind check,
    // the text "b" would match a search for "b".
    if (nodes[i].kind == XmlNodeKind::kElement && tree_->View(nodes[i].value) == name) {
      return XmlNode(tree_.get(), i);
    }
  }
  return std::nullopt;
}

std::vector<XmlNode> XmlDocument::FindAll(std::string_view name) const {
  std::vector<XmlNode> found;
  const auto& nodes = tree_->nodes;
  for (uint32_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].kind == XmlNodeKind::kElement && tree_->View(nodes[i].value) == name) {
      found.push_back(XmlNode(tree_.get(), i));
    }
  }
  return found;
}

XmlNodeKind XmlNode::Kind() const { return tree_->nodes[index_].kind; }

std::string_view XmlNode::Name() const {
  const XmlNodeRecord& node = tree_->nodes[index_];
  return node.kind == XmlNodeKind::kElement ? tree_->View(node.value) : kTextNodeName;
}

std::string XmlNode::Text() const {
  const XmlNodeRecord& node = tree_->nodes[index_];
  if (node.kind == XmlNodeKind::kText) return std::string(tree_->View(node.value));
  std::string text;
  // For <a>x<b>y</b></a> the records are a, "x", b, "y"; a has `end` 4, so indexes 1 to 3 are
  // scanned and give "xy".
  for (uint32_t i = index_ + 1; i < node.end; ++i) {
    const XmlNodeRecord& inner = tree_->nodes[i];
    if (inner.kind == XmlNodeKind::kText) text += tree_->View(inner.value);
  }
  return text;
}

std::optional<std::string_view> XmlNode::Attribute(std::string_view name) const {
  const XmlNodeRecord& node = tree_->nodes[index_];
  for (uint32_t i = 0; i < node.attribute_count; ++i) {
    const XmlAttributeRecord& attribute = tree_->attributes[node.first_attribute + i];
    // The parser rejects duplicate attributes, so the first match is the only one.
    if (tree_->View(attribute.name) == name) return tree_->View(attribute.value);
  }
  return std::nullopt;
}

std::vector<XmlAttribute> XmlNode::Attributes() const {
  const XmlNodeRecord& node = tree_->nodes[index_];
  std::vector<XmlAttribute> attributes;
  attributes.reserve(node.attribute_count);
  for (uint32_t i = 0; i < node.attribute_count; ++i) {
    const XmlAttributeRecord& attribute = tree_->attributes[node.first_attribute + i];
    attributes.push_back({tree_->View(attribute.name), tree_->View(attribute.value)});
  }
  return attributes;
}

std::vector<XmlNode> XmlNode::ChildNodes() const {
  std::vector<XmlNode> children;
  const uint32_t end = tree_->nodes[index_].end;
  // A text node's `end` is its own index plus one, so the loop always advances. In
  // <a>x<b>y</b></a> it goes from 1 to 2 and then to 4, passing over "y".
  for (uint32_t i = index_ + 1; i < end; i = tree_->nodes[i].end) {
    children.push_back(XmlNode(tree_, i));
  }
  return children;
}

std::vector<XmlNode> XmlNode::ChildElements(std::string_view name) const {
  std::vector<XmlNode> children;
  const uint32_t end = tree_->nodes[index_].end;
  for (uint32_t i = index_ + 1; i < end; i = tree_->nodes[i].end) {
    const XmlNodeRecord& child = tree_->nodes[i];
    if (child.kind == XmlNodeKind::kElement && tree_->View(child.value) == name) {
      children.push_back(XmlNode(tree_, i));
    }
  }
  return children;
}

std::optional<XmlNode> XmlNode::Parent() const {
  const uint32_t parent = tree_->nodes[index_].parent;
  if (parent == XmlTree::kNoParent) return std::nullopt;
  return XmlNode(tree_, parent);
}

}  // namespace sfx::xml
