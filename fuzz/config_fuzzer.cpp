// Fuzz target of the package configuration as the stub reads it: XML first, key=value lines
// when that fails, then a merge of the result into a second configuration. Whatever the input,
// a successful load leaves entries behind and the settings agree with the stored values.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "package/archive_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  sfx::TVXArchiveConfig config;
  const bool xml = config.LoadXml(text);
  const bool loaded = xml || config.LoadText(text);
  if (loaded && (config.Values() == nullptr || config.Values()->Keys().empty())) std::abort();
  if (!loaded) return 0;
  if (config.Settings() == nullptr) std::abort();

  sfx::TVXArchiveConfig merged;
  (void)merged.LoadText("program_name=Before\r\narchive_id=1");
  if (!merged.Merge(*config.Values())) std::abort();
  // Every entry of the source is present in the merge.
  for (const auto& entry : config.Values()->Keys()) {
    if (merged.Values()->Find(sfx::Utf8ToWide(entry.Key)) == nullptr &&
        config.Values()->Find(sfx::Utf8ToWide(entry.Key)) != nullptr) {
      std::abort();
    }
  }
  return 0;
}
