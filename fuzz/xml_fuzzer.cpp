// Fuzz target of the XML reader. Any input must either fail with a positioned message or give
// a tree that survives being written back and parsed again, with and without white space
// preserved; the selection helpers must agree with the tree.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "xml/xml_document.h"
#include "xml/xml_test_support.h"

namespace {

[[noreturn]] void Abort(const std::string& problem) {
  std::fprintf(stderr, "%s\n", problem.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string problem = sfx::xml::testing::CheckRoundTrip(bytes);
  if (!problem.empty()) Abort(problem);

  const sfx::Result<sfx::xml::XmlDocument> document = sfx::xml::ParseXml(bytes);
  if (!document) return 0;
  const sfx::xml::XmlNode root = document->DocumentElement();
  const auto first = document->FindFirst(root.Name());
  if (!first || !(*first == root)) Abort("FindFirst misses the document element");
  for (const sfx::xml::XmlNode& child : root.ChildNodes()) {
    if (!(child.Parent() == root)) Abort("a child's parent is not its element");
    if (!child.IsElement()) continue;
    const std::vector<sfx::xml::XmlNode> same_name = root.ChildElements(child.Name());
    if (std::find(same_name.begin(), same_name.end(), child) == same_name.end()) {
      Abort("ChildElements misses a child");
    }
  }
  return 0;
}
