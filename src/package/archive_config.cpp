#include "package/archive_config.h"

#include "common/free_text.h"
#include "package/setting_digests.h"
#include "platform/code_page.h"
#include "platform/md5.h"
#include "xml/xml_document.h"

namespace sfx {

void AddXmlEntries(const xml::XmlDocument& document, TConfig& config) {
  // Every child node counts, as the name of a text node ("#text") is a key like any other.
  for (const xml::XmlNode& node : document.DocumentElement().ChildNodes()) {
    config.SetValue(Utf8ToWide(node.Name()), Utf8ToWide(node.Text()));
  }
}

TConfig& TVXArchiveConfig::EnsureValues() {
  if (!values_) values_ = std::make_unique<TConfig>();
  return *values_;
}

bool TVXArchiveConfig::LoadXml(std::string_view text) {
  auto document = xml::ParseXml(text);
  if (!document) return false;
  TConfig& values = EnsureValues();
  AddXmlEntries(*document, values);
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
    values.SetValue(platform::AnsiToWide(entry.Key), entry.Value);
  }
  ApplySettings();
  return !values.Keys().empty();
}

namespace {

// What a recognised setting sets: a number, a flag, the 8-bit language code, or a wide text
// (read from the store, so that characters outside the 8-bit code page survive; the line holds
// the value already reduced to that page).
enum class SettingKind : uint8_t { kArchiveId, kNameFromExe, kAltHosts, kLanguage, kWide };

struct SettingRow {
  std::string_view digest;
  SettingKind kind;
  WideString TVXArchiveSettings::*wide;  // for kWide
};

constexpr SettingRow kSettings[] = {
    {setting_digests::kArchiveId, SettingKind::kArchiveId, nullptr},
    {setting_digests::kProgramName, SettingKind::kWide, &TVXArchiveSettings::ProgramName},
    {setting_digests::kDescription, SettingKind::kWide, &TVXArchiveSettings::Description},
    {setting_digests::kNameFromExe, SettingKind::kNameFromExe, nullptr},
    {setting_digests::kLanguage, SettingKind::kLanguage, nullptr},
    {setting_digests::kLanguageShort, SettingKind::kLanguage, nullptr},
    {setting_digests::kAltHosts, SettingKind::kAltHosts, nullptr},
    {setting_digests::kDetailsLabelsRu, SettingKind::kWide, &TVXArchiveSettings::DetailsLabelsRu},
    {setting_digests::kDetailsLabels, SettingKind::kWide, &TVXArchiveSettings::DetailsLabels},
    {setting_digests::kAppearance, SettingKind::kWide, &TVXArchiveSettings::Appearance},
};

}  // namespace

void TVXArchiveConfig::ApplySettings() {
  if (!values_) return;
  if (!settings_) settings_ = std::make_unique<TVXArchiveSettings>();
  TVXArchiveSettings& settings = *settings_;

  // Each entry as the line "key=value" in the 8-bit code page, read up to its first "=".
  for (const AssocEntry& entry : values_->Keys()) {
    const std::string line = entry.Key + "=" + platform::WideToAnsi(entry.Value);
    const size_t eq = line.find('=');
    const std::string_view name = std::string_view(line).substr(0, eq);
    const std::string_view value =
        eq == std::string::npos ? std::string_view() : std::string_view(line).substr(eq + 1);
    const std::string digest = platform::Md5Hex(name);
    for (const SettingRow& row : kSettings) {
      if (digest != row.digest) continue;
      switch (row.kind) {
        case SettingKind::kArchiveId: settings.ArchiveId = ParseInt(value); break;
        case SettingKind::kNameFromExe: settings.NameFromExe = ParseFlag(value); break;
        case SettingKind::kAltHosts: settings.AltHosts = ParseFlag(value); break;
        case SettingKind::kLanguage: settings.Language = std::string(value); break;
        case SettingKind::kWide:
          settings.*row.wide = values_->GetValue(platform::AnsiToWide(name));
          break;
      }
      break;
    }
  }
}

WideString TVXArchiveConfig::GetPlain(std::string_view key) const {
  if (!values_) return {};
  return values_->GetValue(platform::AnsiToWide(key));
}

}  // namespace sfx
