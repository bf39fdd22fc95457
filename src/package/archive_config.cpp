#include "package/archive_config.h"

#include "common/free_text.h"
#include "package/setting_digests.h"
#include "platform/code_page.h"
#include "platform/md5.h"
#include "xml/xml_document.h"

namespace sfx {

TConfig& TVXArchiveConfig::EnsureValues() {
  if (!values_) values_ = std::make_unique<TConfig>();
  return *values_;
}

bool TVXArchiveConfig::LoadXml(std::string_view text) {
  auto document = xml::ParseXml(text);
  if (!document) return false;
  TConfig& values = EnsureValues();
  // Every child node counts, as the name of a text node ("#text") is a key like any other.
  for (const xml::XmlNode& node : document->DocumentElement().ChildNodes()) {
    values.SetValue(Utf8ToWide(node.Name()), Utf8ToWide(node.Text()));
  }
  ApplySettings();
  return !values.Keys().empty();
}

bool TVXArchiveConfig::LoadText(std::string_view text) {
  TConfig lines;
  lines.LoadFromText(text);
  return Merge(lines);
}

bool TVXArchiveConfig::Merge(const TConfig& source) {
  TConfig& values = EnsureValues();
  for (const AssocEntry& entry : source.Keys()) {
    values.SetValue(platform::AnsiToWide(entry.Key),
                    entry.Value ? entry.Value->Value : WideString());
  }
  ApplySettings();
  return !values.Keys().empty();
}

void TVXArchiveConfig::ApplySettings() {
  if (!values_) return;
  if (!settings_) settings_ = std::make_unique<TVXArchiveSettings>();
  TVXArchiveSettings& settings = *settings_;
  namespace digests = setting_digests;

  for (const std::string& line : values_->ToLines()) {
    const size_t eq = line.find('=');
    const std::string_view name = std::string_view(line).substr(0, eq);
    const std::string_view value =
        eq == std::string::npos ? std::string_view() : std::string_view(line).substr(eq + 1);
    const std::string digest = platform::Md5Hex(name);
    // Wide settings are read from the store, so that characters outside the 8-bit code page
    // survive; the line holds the value already reduced to that page.
    const auto wide = [&] { return values_->GetValue(platform::AnsiToWide(name)); };
    if (digest == digests::kArchiveId) {
      settings.ArchiveId = ParseInt(value);
    } else if (digest == digests::kProgramName) {
      settings.ProgramName = wide();
    } else if (digest == digests::kDescription) {
      settings.Description = wide();
    } else if (digest == digests::kNameFromExe) {
      settings.NameFromExe = ParseFlag(value);
    } else if (digest == digests::kLanguage || digest == digests::kLanguageShort) {
      settings.Language = std::string(value);
    } else if (digest == digests::kAltHosts) {
      settings.AltHosts = ParseFlag(value);
    } else if (digest == digests::kDetailsLabelsRu) {
      settings.DetailsLabelsRu = wide();
    } else if (digest == digests::kDetailsLabels) {
      settings.DetailsLabels = wide();
    }
  }
}

WideString TVXArchiveConfig::GetPlain(std::string_view key) const {
  if (!values_) return {};
  return values_->GetValue(platform::AnsiToWide(key));
}

}  // namespace sfx
