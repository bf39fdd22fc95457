// Parse time of the XML reader beside libxml2 on generated language packs of about 50 KB, 5 MB
// and 50 MB. Prints the best of several runs for each parser and the ratio; not a test.
#include <libxml/parser.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include <fstream>
#include <iterator>

#include "localization/languages.h"
#include "xml/xml_document.h"

namespace {

// A language pack: languages with numbered strings, Cyrillic and Latin texts, entities.
std::string MakeLanguagePack(size_t target_size) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<languages version=\"3\">\n";
  for (int language = 0; xml.size() < target_size; ++language) {
    xml += "  <lang langid=\"l" + std::to_string(language) +
           "\" langname=\"\xD0\xAF\xD0\xB7\xD1\x8B\xD0\xBA " + std::to_string(language) +
           "\" engname=\"Language " + std::to_string(language) + "\">\n";
    // Both loops test the size, so the text passes the target by little more than one element. The
    // closing tags are added wherever the loops stop, which keeps the document well-formed. Ids
    // run from 100001 to 100060 and repeat in each language.
    for (int id = 1; id <= 60 && xml.size() < target_size; ++id) {
      xml += "    <str id=\"" + std::to_string(100000 + id) + "\">";
      if (id % 2 == 0) {
        // A hex escape takes in every hex digit after it, so text that directly follows one must
        // not begin with 0-9 or a-f. The final \\n puts a backslash and an n into the pack, not a
        // line break.
        xml +=
            "\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB3\xD1\x80\xD0\xB0\xD0\xBC\xD0\xBC\xD0\xB0 "
            "\xD1\x83\xD1\x81\xD1\x82\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2\xD0\xBA\xD0\xB8 %s, "
            "\xD0\xBD\xD0\xB0\xD0\xB6\xD0\xBC\xD0\xB8\xD1\x82\xD0\xB5 &quot;\xD0\x94\xD0\xB0"
            "\xD0\xBB\xD0\xB5\xD0\xB5&quot;\\n";
      } else {
        xml +=
            "Setup will install %s on your computer. Click &quot;Next&quot; to continue, "
            "or &lt;Cancel&gt; to exit Setup.";
      }
      xml += "</str>\n";
    }
    xml += "  </lang>\n";
  }
  xml += "</languages>\n";
  return xml;
}

// Keeps the shortest run, since interruptions by the system only add time. With runs at 0 the
// result stays 1e300.
template <typename Parse>
double BestMilliseconds(int runs, Parse parse) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    parse();
    const std::chrono::duration<double, std::milli> elapsed =
        std::chrono::steady_clock::now() - start;
    best = std::min(best, elapsed.count());
  }
  return best;
}

// Generates the document once, outside the timing, so both parsers read the same bytes. The flags
// set inside the timed calls keep the last run's outcome and decide whether a ratio is printed.
bool Compare(const char* label, size_t size, int runs) {
  const std::string xml = MakeLanguagePack(size);
  size_t our_strings = 0;
  const double ours = BestMilliseconds(runs, [&] {
    const sfx::Result<sfx::xml::XmlDocument> document = sfx::xml::ParseXml(xml);
    // Counting the strings proves that the parse gave content; the lookup is part of the measured
    // time.
    our_strings = document ? document->FindAll("str").size() : 0;
  });
  bool libxml_ok = false;
  const double theirs = BestMilliseconds(runs, [&] {
    xmlDoc* document = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                                     XML_PARSE_NOBLANKS | XML_PARSE_NONET);
    libxml_ok = document != nullptr;
    // Freed inside the timed call, as our document is when its lambda returns, so both times
    // include the release.
    xmlFreeDoc(document);
  });
  if (our_strings == 0 || !libxml_ok) {
    std::fprintf(stderr, "%s: a parser refused the generated document\n", label);
    return false;
  }
  // Times are in milliseconds, hence the division by 1000 below: 5 MB in 20 ms prints as 250 MB/s.
  const double megabytes = static_cast<double>(xml.size()) / (1024.0 * 1024.0);
  std::printf(
      "%-6s %9zu bytes  sfx_xml %8.3f ms (%6.1f MB/s)  libxml2 %8.3f ms (%6.1f MB/s)  "
      "ratio %.2f\n",
      label, xml.size(), ours, megabytes / (ours / 1000.0), theirs, megabytes / (theirs / 1000.0),
      ours / theirs);
  return true;
}

// Loading a language pack as the stub does (parse, languages, string stores) beside libxml2
// only parsing the same bytes.
bool CompareLoadPack(const char* label, const std::string& xml, int runs) {
  bool loaded = false;
  const double ours = BestMilliseconds(runs, [&] {
    // A new object for each run, so no load finds languages left by the one before.
    sfx::TLanguages languages;
    loaded = languages.LoadPack(xml) && !languages.GetLanguages()->empty();
  });
  bool libxml_ok = false;
  const double theirs = BestMilliseconds(runs, [&] {
    xmlDoc* document = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                                     XML_PARSE_NOBLANKS | XML_PARSE_NONET);
    libxml_ok = document != nullptr;
    xmlFreeDoc(document);
  });
  if (!loaded || !libxml_ok) {
    std::fprintf(stderr, "%s: the pack did not load\n", label);
    return false;
  }
  std::printf("LoadPack %-18s %9zu bytes  LoadPack %8.3f ms  libxml2 parse %8.3f ms  ratio %.2f\n",
              label, xml.size(), ours, theirs, ours / theirs);
  return true;
}

}  // namespace

int main() {
  // Done before any timing, so the first libxml2 run does not pay for the library's global setup.
  xmlInitParser();
  std::printf("best of several runs; ratio = sfx_xml time / libxml2 time (below 1: faster)\n");
  // Runs fall as the size grows, and a failed size skips the larger ones. The pack comparisons
  // below still run.
  const bool ok = Compare("50 KB", 50 * 1024, 200) && Compare("5 MB", 5 * 1024 * 1024, 20) &&
                  Compare("50 MB", 50 * 1024 * 1024, 3);
  std::ifstream standard_file(SFX_STANDARD_PACK, std::ios::binary);
  // The extra parentheses keep this from being read as a function declaration. An unreadable file
  // gives an empty string, which libxml2 refuses, so the exit status becomes 1.
  const std::string standard((std::istreambuf_iterator<char>(standard_file)),
                             std::istreambuf_iterator<char>());
  const bool packs_ok = CompareLoadPack("standard pack", standard, 200) &&
                        CompareLoadPack("5 MB pack", MakeLanguagePack(5 * 1024 * 1024), 10);
  xmlCleanupParser();
  return ok && packs_ok ? 0 : 1;
}
