// Helpers shared by the XML reader's tests, its fuzz target and its libxml2 comparison.
#pragma once

#include <string>
#include <string_view>

#include "xml/xml_document.h"

namespace sfx::xml::testing {

// One line per item in document order: "<name" opens an element, "@name=value" is one of its
// attributes, "\"text" a text node, ">" closes the element. Control characters and backslashes
// are written as \n, \r, \t, \\ and \xHH, so that every item stays on its line.
std::string CanonicalDump(const XmlDocument& document);

// Appends `text` to `out` with the escapes of CanonicalDump.
void AppendEscaped(std::string& out, std::string_view text);

// Writes the tree back as UTF-8 XML that parses into the same tree: texts and attribute values
// escaped, adjacent text nodes kept apart by an empty comment.
std::string WriteXml(const XmlDocument& document);

// Parses `bytes`; when they are well-formed, writes the tree back, parses that again and
// compares the two. Returns an empty string when all is well, else what went wrong.
std::string CheckRoundTrip(std::string_view bytes);

}  // namespace sfx::xml::testing
