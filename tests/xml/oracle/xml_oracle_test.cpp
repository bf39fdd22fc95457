// The reader and libxml2 judge the same documents: both must agree on well-formedness and, for
// well-formed documents, on the tree as the installer sees it (names, attributes, trimmed
// texts in document order). The corpus list marks deliberate differences, which must still
// show: a note that no longer holds is a failure too.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "xml/xml_document.h"
#include "xml/xml_test_support.h"

namespace sfx::xml {
namespace {

using testing::AppendEscaped;
using testing::CanonicalDump;

struct XmlDocFree {
  void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
using LibxmlDocument = std::unique_ptr<xmlDoc, XmlDocFree>;

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  EXPECT_TRUE(file.is_open()) << path;
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string AsText(const xmlChar* text) { return text ? reinterpret_cast<const char*>(text) : ""; }

std::string Trimmed(std::string text) {
  const char* const kSpace = " \t\n\r";
  const size_t begin = text.find_first_not_of(kSpace);
  if (begin == std::string::npos) return std::string();
  return text.substr(begin, text.find_last_not_of(kSpace) - begin + 1);
}

std::string QualifiedName(const xmlNs* ns, const xmlChar* name) {
  return ns && ns->prefix ? AsText(ns->prefix) + ":" + AsText(name) : AsText(name);
}

// libxml2's tree in the form of CanonicalDump: adjacent text and CDATA nodes form one text, as
// they do in the reader; namespace declarations are attributes, listed first.
void DumpLibxmlElement(const xmlNode* element, std::string& out) {
  out += '<';
  AppendEscaped(out, QualifiedName(element->ns, element->name));
  out += '\n';
  for (const xmlNs* ns = element->nsDef; ns; ns = ns->next) {
    out += '@';
    out += ns->prefix ? "xmlns:" + AsText(ns->prefix) : "xmlns";
    out += '=';
    AppendEscaped(out, Trimmed(AsText(ns->href)));
    out += '\n';
  }
  for (const xmlAttr* attribute = element->properties; attribute; attribute = attribute->next) {
    xmlChar* value = xmlNodeGetContent(reinterpret_cast<const xmlNode*>(attribute));
    out += '@';
    AppendEscaped(out, QualifiedName(attribute->ns, attribute->name));
    out += '=';
    AppendEscaped(out, Trimmed(AsText(value)));
    out += '\n';
    xmlFree(value);
  }
  std::string run;
  const auto flush = [&] {
    const std::string text = Trimmed(run);
    run.clear();
    if (text.empty()) return;
    out += '"';
    AppendEscaped(out, text);
    out += '\n';
  };
  for (const xmlNode* child = element->children; child; child = child->next) {
    switch (child->type) {
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE: run += AsText(child->content); break;
      case XML_ELEMENT_NODE:
        flush();
        DumpLibxmlElement(child, out);
        break;
      case XML_ENTITY_REF_NODE:
        run += "&" + AsText(child->name) + ";";  // the reader never leaves one unexpanded
        break;
      default:  // comments and processing instructions end a text, as in the reader
        flush();
    }
  }
  flush();
  out += ">\n";
}

void IgnoreMessage(void*, const char*, ...) {}

LibxmlDocument ParseWithLibxml(const std::string& bytes) {
  // Encoding errors go to the generic handler whatever the parse options say.
  xmlSetGenericErrorFunc(nullptr, IgnoreMessage);
  return LibxmlDocument(xmlReadMemory(
      bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOBLANKS));
}

TEST(XmlOracle, AgreesWithLibxml2OnTheCorpus) {
  std::istringstream expected(ReadFile(SFX_XML_CORPUS_DIR "/EXPECTED"));
  std::string line;
  int compared = 0;
  while (std::getline(expected, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name;
    std::string verdict;
    std::string differs;
    fields >> name >> verdict >> differs;
    SCOPED_TRACE(name);
    const std::string bytes = ReadFile(SFX_XML_CORPUS_DIR "/" + name);

    const Result<XmlDocument> ours = ParseXml(bytes);
    const LibxmlDocument theirs = ParseWithLibxml(bytes);
    const std::string our_tree = ours ? CanonicalDump(*ours) : "not well-formed";
    std::string their_tree = "not well-formed";
    if (theirs) {
      their_tree.clear();
      DumpLibxmlElement(xmlDocGetRootElement(theirs.get()), their_tree);
    }
    EXPECT_EQ(ours.ok(), verdict == "ok") << ours.message();
    if (differs == "differs:") {
      EXPECT_NE(our_tree, their_tree) << "listed as a difference, but libxml2 agrees";
    } else {
      EXPECT_EQ(our_tree, their_tree) << ours.message();
    }
    ++compared;
  }
  EXPECT_GT(compared, 0);
}

}  // namespace
}  // namespace sfx::xml
