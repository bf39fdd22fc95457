// Sends one archive-open request for a fixed configuration and prints the answer, so that a
// test can compare what the native and the Windows builds put on the wire.
// Usage: api_probe <api-base>      e.g. api_probe localhost:8080
#include <cstdio>
#include <string>

#include "common/site_links.h"
#include "package/archive_config.h"
#include "web/api_response.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: api_probe <api-base>\n");
    return 64;
  }
  // Entries with characters that both encodings touch: spaces, "+", "%", "&", "=", Cyrillic.
  constexpr char kConfig[] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<config>\n"
      "  <archive_id>4711</archive_id>\n"
      "  <program_name>Редактор 2 + 2 = 4 &amp; 100%</program_name>\n"
      "  <language>ru</language>\n"
      "  <custom.key>a~b_c-d.e</custom.key>\n"
      "  <empty></empty>\n"
      "</config>\n";
  sfx::TVXArchiveConfig config;
  if (!config.LoadXml(kConfig)) return 70;
  sfx::SetApiBaseOverride(argv[1]);
  const auto response = sfx::ApiArchiveOpen(*config.Values());
  std::printf("errcode %d\n", response->ErrCode());
  if (const auto entries = response->ToConfig()) {
    for (const auto& entry : entries->Keys()) {
      std::printf("entry %s=%s\n", entry.Key.c_str(), sfx::WideToUtf8(entry.Value).c_str());
    }
  }
  return 0;
}
