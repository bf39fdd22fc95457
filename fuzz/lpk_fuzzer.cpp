// Fuzz target of language packs: loading, lookups in every language of the pack and the
// chooser's list. Lookups never fail: an unknown string gives the default.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "localization/languages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  sfx::TLanguages languages;
  if (!languages.LoadPack(text)) {
    if (languages.GetLanguages() != nullptr) std::abort();
    return 0;
  }
  const auto* all = languages.GetLanguages();
  if (all == nullptr) std::abort();
  for (const auto& language : *all) {
    languages.SetCurrentCode(language->FCode);
    for (const int number : {0, 1, 23, 100045, -1}) (void)languages.GetText(number, u"default");
  }
  if (languages.GetText(2147483647, u"fallback").empty() && !all->empty()) {
    // Only a pack entry can replace a default, and none has this number unless the pack says so.
    const auto& strings = all->front()->FStrings;
    if (strings.Find(u"2147483647") == nullptr) std::abort();
  }
  const sfx::LanguageList list = sfx::FillLanguageList(languages);
  if (list.Items.size() != all->size()) std::abort();
  if (!list.Items.empty() &&
      (list.Selected < 0 || list.Selected >= static_cast<int>(list.Items.size()))) {
    std::abort();
  }
  return 0;
}
