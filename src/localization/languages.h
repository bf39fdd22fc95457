// Language packs: translations of the program's texts by string number, the current language,
// and the choice offered to the user. Every text has a Russian default where the code asks for
// it; a pack only adds translations.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/hash_index.h"
#include "common/text.h"
#include "localization/text_ids.h"
#include "package/assoc_array.h"

namespace sfx {

struct TLanguage {
  std::string FCode;          // "langid", 8-bit
  WideString FDisplayName;    // "langname (engname)"
  TAssocArray FStrings;       // string number -> text
  bool FRightToLeft = false;  // "dir" is "rtl": the language is written right to left
};

// One language manager per program (gLanguages). Filled on the main thread during start-up,
// only read afterwards, from any thread.
class TLanguages {
 public:
  // Parses a pack (XML) and replaces the loaded one. False when the text is not a readable XML
  // document; the earlier pack then stays in force. A document without "lang" elements loads
  // and holds no languages.
  bool LoadPack(std::string_view text);
  // LoadPack of a program resource, unscrambled with the build's resource key. False when the
  // program has no such resource (always on POSIX).
  bool LoadPackResource(int type, std::u16string_view name);

  // The languages in pack order; null while no pack has been loaded.
  const std::vector<std::unique_ptr<TLanguage>>* GetLanguages() const;
  const std::string& GetCurrentCode() const { return FCurrentCode; }
  // An empty code is ignored.
  void SetCurrentCode(std::string_view code);

  // The text of string `number` in the current language: the current language's text if it
  // has one that is not empty; when no language has the current code, the language "en"'s;
  // otherwise `fallback`. An empty current code means "ru".
  WideString GetText(int32_t number, const WideString& fallback) const;
  WideString GetTextByKey(WideStringView key, const WideString& fallback) const;
  WideString GetTextIn(WideStringView key, std::string_view code, const WideString& fallback) const;

  // The first language whose code matches `code` without regard to case, or null (also while
  // no pack is loaded). Constant time, whatever the number of languages: a pack may hold tens
  // of thousands.
  const TLanguage* FindLanguage(std::string_view code) const;

  // True when the current code is empty or exactly "ru".
  bool IsDefaultLanguage() const;
  // True when the language whose texts GetText gives is written right to left.
  bool IsRightToLeft() const;
  void Clear();
  int32_t PackVersion() const { return FPackVersion; }

 private:
  // In pack order; a code is looked up by the first match, and duplicate codes are kept.
  std::unique_ptr<std::vector<std::unique_ptr<TLanguage>>> FLanguages;
  // Positions in FLanguages by the case key of the code (platform::AnsiCaseKey), the first
  // language of each code only.
  HashIndex FCodeIndex;
  std::string FCurrentCode;
  int32_t FPackVersion = 0;
};

extern TLanguages gLanguages;

// gLanguages' text for `id` in the current language, or the built-in default.
WideString Text(const texts::TextId& id);

// The two-letter code of the user's interface language ("ru_RU.UTF-8" gives "ru"); empty when
// the system names none or names the C locale ("C", "C.UTF-8", "POSIX").
std::string SystemLanguageCode();
// The language part of a locale name: lower-case letters before "_", "-", "." or "@".
std::string LanguageCodeFromLocaleName(std::string_view locale);

// Every backslash-n pair becomes CR LF.
WideString ExpandLineBreaks(WideStringView text);

// The language chooser's list, filled as the dialog shows it: one item per language in pack
// order, and the item to pre-select (the last language whose code equals the current code
// exactly, else the first; -1 for an empty list).
struct LanguageListItem {
  WideStringView Text;  // the language's display name, valid while its pack stays loaded
  const TLanguage* Language;
};
struct LanguageList {
  std::vector<LanguageListItem> Items;
  int Selected = -1;
};
LanguageList FillLanguageList(const TLanguages& languages);

}  // namespace sfx
