// Reading large language packs: packs of 17,500 and 70,000 languages (one string each, as a
// hostile or careless pack could hold), taken through what start-up does with a pack: it is
// read, its codes are listed for the log and --lang's refusal, and texts are looked up in the
// last language and, for a code the pack lacks, in "en". Prints the best of three runs of each
// and their ratio: four times the languages should take about four times as long. Not a test.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "localization/languages.h"
#include "setup/startup.h"

namespace {

std::string Pack(int languages) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<languages version=\"1\">\n";
  for (int i = 0; i < languages; ++i) {
    const std::string n = std::to_string(i);
    xml += "<lang langid=\"l" + n + "\" langname=\"L" + n + "\" engname=\"E" + n +
           "\"><str id=\"1\">t" + n + "</str></lang>\n";
  }
  // English last, where a lookup that falls back to it has the longest way.
  xml += "<lang langid=\"en\" langname=\"English\" engname=\"English\"><str id=\"1\">en</str>";
  xml += "</lang>\n</languages>\n";
  return xml;
}

void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::exit(1);
}

double BestMs(const std::function<void()>& work) {
  double best = 1e300;
  for (int run = 0; run < 3; ++run) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double, std::milli> elapsed =
        std::chrono::steady_clock::now() - start;
    best = std::min(best, elapsed.count());
  }
  return best;
}

constexpr int kLookups = 100;  // about as many texts as the wizard's pages ask for

struct Figures {
  double read_ms, codes_ms, lookups_ms;
  double Total() const { return read_ms + codes_ms + lookups_ms; }
};

Figures Measure(int languages) {
  const std::string xml = Pack(languages);
  sfx::TLanguages& manager = sfx::gLanguages;
  Figures figures{};
  figures.read_ms = BestMs([&] {
    if (!manager.LoadPack(xml) || manager.GetLanguages()->size() != size_t(languages) + 1) {
      Fail("the pack was not read");
    }
  });
  figures.codes_ms = BestMs([&] {
    if (sfx::PackLanguageCodes().size() < size_t(languages) * 4) Fail("codes are missing");
  });
  const sfx::WideString last = u"t" + sfx::Utf8ToWide(std::to_string(languages - 1));
  figures.lookups_ms = BestMs([&] {
    for (int i = 0; i < kLookups; ++i) {
      manager.SetCurrentCode("l" + std::to_string(languages - 1));
      if (manager.GetText(1, u"") != last) Fail("the last language's text was not found");
      manager.SetCurrentCode("xx");
      if (manager.GetText(1, u"") != u"en") Fail("the English text was not found");
    }
  });
  std::printf(
      "%6d languages (%5zu KB): read %7.1f ms, codes listed %8.1f ms, %d lookups %7.2f ms\n",
      languages, xml.size() / 1000, figures.read_ms, figures.codes_ms, 2 * kLookups,
      figures.lookups_ms);
  return figures;
}

}  // namespace

int main() {
  const Figures small = Measure(17500);
  const Figures large = Measure(70000);
  std::printf(
      "4x the languages: %.1fx as long in all (read %.1fx, codes %.1fx, lookups %.1fx); "
      "linear: about 4x\n",
      large.Total() / small.Total(), large.read_ms / small.read_ms, large.codes_ms / small.codes_ms,
      large.lookups_ms / small.lookups_ms);
  return 0;
}
