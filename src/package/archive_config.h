// The package configuration: every entry of the "config" block (or of the web service's answer
// merged into it) in a key/value store, and the typed settings derived from it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/text.h"
#include "package/assoc_array.h"

namespace sfx {

namespace xml {
class XmlDocument;
}  // namespace xml

// Typed settings. Fields whose entries are absent keep their previous value (zero, empty or
// false at first).
struct TVXArchiveSettings {
  int32_t ArchiveId = 0;
  WideString ProgramName;
  WideString Description;
  bool NameFromExe = false;
  std::string Language;  // 8-bit; empty: the user chooses
  bool AltHosts = false;
  WideString DetailsLabelsRu;
  WideString DetailsLabels;
  WideString Appearance;  // "light", "dark", else the system's app theme (see wizard/)
};

// Stores one entry per child node of the document element: the node's name, its text content.
void AddXmlEntries(const xml::XmlDocument& document, TConfig& config);

class TVXArchiveConfig {
 public:
  // Reads an XML configuration: one entry per child node of the document element (element
  // name -> text). False, with nothing changed, when the text is not well-formed XML; false too
  // when no entry is stored afterwards.
  bool LoadXml(std::string_view text);
  // Reads "key=value" lines (CR LF separated) and merges them. True when entries are stored.
  bool LoadText(std::string_view text);
  // Copies every entry of `source` (replacing values of equal keys), then derives the settings
  // again. True when entries are stored. Never removes an entry.
  bool Merge(const TConfig& source);
  // Derives Settings() from Values(); nothing happens before the first load or merge.
  void ApplySettings();
  // The entry's value by its plain name, without regard to case; empty when absent.
  WideString GetPlain(std::string_view key) const;

  // Null before the first load or merge.
  const TConfig* Values() const { return values_.get(); }
  // Null before the first ApplySettings (every load and merge applies them).
  const TVXArchiveSettings* Settings() const { return settings_.get(); }

 private:
  TConfig& EnsureValues();

  std::unique_ptr<TConfig> values_;
  std::unique_ptr<TVXArchiveSettings> settings_;
};

}  // namespace sfx
