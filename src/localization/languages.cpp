#include "localization/languages.h"

#include <cctype>

#include "common/free_text.h"
#include "platform/code_page.h"
#include "platform/program.h"
#include "platform/ui_language.h"
#include "xml/xml_document.h"

namespace sfx {

TLanguages gLanguages;

namespace {

std::string_view AttributeText(const xml::XmlNode& node, std::string_view name) {
  return node.Attribute(name).value_or(std::string_view());
}

}  // namespace

bool TLanguages::LoadPack(std::string_view text) {
  auto document = xml::ParseXml(text);
  if (!document) return false;

  Clear();
  FLanguages = std::make_unique<std::vector<std::unique_ptr<TLanguage>>>();
  FPackVersion = ParseInt(AttributeText(document->DocumentElement(), "version"));

  for (const xml::XmlNode& lang : document->FindAll("lang")) {
    // A language without a code could never be chosen or found: it is left out. Missing
    // names read as empty.
    const auto code = lang.Attribute("langid");
    if (!code) continue;
    auto language = std::make_unique<TLanguage>();
    language->FCode = platform::WideToAnsi(Utf8ToWide(*code));
    std::string name(AttributeText(lang, "langname"));
    name += " (";
    name += AttributeText(lang, "engname");
    name += ')';
    language->FDisplayName = Utf8ToWide(name);
    language->FRightToLeft = AttributeText(lang, "dir") == "rtl";
    for (const xml::XmlNode& str : lang.ChildElements("str")) {
      const auto id = str.Attribute("id");
      if (!id) continue;
      language->FStrings.SetValue(Utf8ToWide(*id), ExpandLineBreaks(Utf8ToWide(str.Text())));
    }
    if (FindLanguage(language->FCode) == nullptr) {
      FCodeIndex.Insert(HashBytes(platform::AnsiCaseKey(language->FCode)),
                        static_cast<uint32_t>(FLanguages->size()));
    }
    FLanguages->push_back(std::move(language));
  }
  return true;
}

bool TLanguages::LoadPackResource(int type, std::u16string_view name) {
  return LoadPack(platform::LoadResourceText(type, name, /*unscramble=*/true));
}

const std::vector<std::unique_ptr<TLanguage>>* TLanguages::GetLanguages() const {
  return FLanguages.get();
}

void TLanguages::SetCurrentCode(std::string_view code) {
  // Ignoring an empty code lets a caller pass on a result such as SystemLanguageCode(), which may
  // be empty, without losing an earlier choice.
  if (!code.empty()) FCurrentCode = std::string(code);
}

WideString TLanguages::GetText(int32_t number, const WideString& fallback) const {
  return GetTextByKey(Utf8ToWide(std::to_string(number)), fallback);
}

WideString TLanguages::GetTextByKey(WideStringView key, const WideString& fallback) const {
  return GetTextIn(key, FCurrentCode, fallback);
}

const TLanguage* TLanguages::FindLanguage(std::string_view code) const {
  if (!FLanguages) return nullptr;
  // Case keys are equal exactly when the codes match without regard to case.
  const std::optional<uint32_t> found =
      FCodeIndex.Find(HashBytes(platform::AnsiCaseKey(code)), [&](uint32_t position) {
        return platform::AnsiEqualsIgnoreCase((*FLanguages)[position]->FCode, code);
      });
  return found ? (*FLanguages)[*found].get() : nullptr;
}

WideString TLanguages::GetTextIn(WideStringView key, std::string_view code,
                                 const WideString& fallback) const {
  if (!FLanguages) return fallback;  // no pack loaded
  // With a pack of "ru" and "en", the code "de" finds nothing and gets the English text, while an
  // empty code gets the Russian one.
  const TLanguage* language = FindLanguage(code.empty() ? std::string_view("ru") : code);
  // Only a language missing altogether falls back to English; a language that lacks the string
  // gives the default.
  if (language == nullptr) language = FindLanguage("en");
  if (language == nullptr) return fallback;
  WideString text = language->FStrings.GetValue(key);
  // An empty translation counts as missing, so a pack cannot blank out a text.
  return text.empty() ? fallback : text;
}

bool TLanguages::IsRightToLeft() const {
  const TLanguage* language = FindLanguage(FCurrentCode.empty() ? "ru" : FCurrentCode);
  if (language == nullptr) language = FindLanguage("en");
  return language != nullptr && language->FRightToLeft;
}

bool TLanguages::IsDefaultLanguage() const { return FCurrentCode.empty() || FCurrentCode == "ru"; }

void TLanguages::Clear() {
  FLanguages.reset();
  FCodeIndex.Clear();
}

std::string LanguageCodeFromLocaleName(std::string_view locale) {
  std::string code;
  for (const char c : locale) {
    if (c == '_' || c == '-' || c == '.' || c == '@') break;
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF, which a plain char above 127 can be.
    code.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  // The C locale ("C", "C.UTF-8", "POSIX") names no language.
  if (code == "c" || code == "posix") return {};
  return code;
}

WideString Text(const texts::TextId& id) { return gLanguages.GetText(id.Number, id.Default); }

std::string SystemLanguageCode() {
  return LanguageCodeFromLocaleName(platform::SystemUiLanguage());
}

WideString ExpandLineBreaks(WideStringView text) {
  WideString out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A backslash before another character, or at the very end, is copied as it stands; the length
    // test keeps the look-ahead in range.
    if (text[i] == u'\\' && i + 1 < text.size() && text[i + 1] == u'n') {
      out += u"\r\n";
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

LanguageList FillLanguageList(const TLanguages& languages) {
  LanguageList list;
  const auto* all = languages.GetLanguages();
  if (all == nullptr) return list;
  for (const auto& language : *all) {
    if (language->FCode == languages.GetCurrentCode()) {
      // The item is added below, so the list's present size is its future index.
      list.Selected = static_cast<int>(list.Items.size());
    }
    list.Items.push_back({language->FDisplayName, language.get()});
  }
  if (list.Selected < 0 && !list.Items.empty()) list.Selected = 0;
  return list;
}

}  // namespace sfx
