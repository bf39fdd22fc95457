// Storing many configuration entries: a service answer of 110,000 entries (about 812 KB, within
// the answer's size limit) applied to a package configuration, and package configurations of
// 100,000 entries read as XML and as key=value lines. Prints the best of three runs of each;
// not a test.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "package/archive_config.h"
#include "web/api_response.h"
#include "web/request.h"

namespace {

// Short distinct element names, as an answer that packs many entries into its size would use.
std::string Key(int i) {
  std::string key = "k";
  do {
    key += "abcdefghijklmnopqrstuvwxyz0123456789"[i % 36];
    i /= 36;
  } while (i > 0);
  return key;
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

}  // namespace

int main() {
  std::string answer = "<r><errcode>0</errcode>";
  for (int i = 0; i < 110000; ++i) answer += "<" + Key(i) + "/>";
  answer += "</r>";
  std::string xml = "<config>";
  std::string lines;
  for (int i = 0; i < 100000; ++i) {
    xml += "<" + Key(i) + ">value</" + Key(i) + ">";
    lines += Key(i) + "=value\r\n";
  }
  xml += "</config>";

  const double answer_ms = BestMs([&] {
    sfx::TVXArchiveConfig config;
    config.LoadText("program_name=Tool\r\narchive_id=1");
    const sfx::TApiResponse response(answer);
    if (!sfx::ApplyArchiveOpenAnswer(response, config) || config.Values()->Keys().size() < 110000) {
      std::fputs("the answer was not applied\n", stderr);
      std::exit(1);
    }
  });
  const double xml_ms = BestMs([&] {
    sfx::TVXArchiveConfig config;
    if (!config.LoadXml(xml) || config.Values()->Keys().size() != 100000) std::exit(1);
  });
  const double lines_ms = BestMs([&] {
    sfx::TVXArchiveConfig config;
    if (!config.LoadText(lines) || config.Values()->Keys().size() != 100000) std::exit(1);
  });
  // The check's request carries every entry of the configuration, sorted for its signature.
  sfx::TVXArchiveConfig loaded;
  if (!loaded.LoadText(lines)) std::exit(1);
  const double sign_ms = BestMs([&] {
    sfx::ParamList params = sfx::ConfigToParams(*loaded.Values());
    if (sfx::SignRequestWithKey(params, "key").size() != 32) std::exit(1);
  });
  std::printf("service answer, 110,000 entries (%zu KB), parsed and merged: %8.1f ms\n",
              answer.size() / 1000, answer_ms);
  std::printf("configuration, 100,000 entries, XML (%zu KB):               %8.1f ms\n",
              xml.size() / 1000, xml_ms);
  std::printf("configuration, 100,000 entries, key=value lines (%zu KB):   %8.1f ms\n",
              lines.size() / 1000, lines_ms);
  std::printf("request of the 100,000-entry configuration, built and signed:  %8.1f ms\n", sign_ms);
  std::puts("goal: each well under a second");
  return 0;
}
