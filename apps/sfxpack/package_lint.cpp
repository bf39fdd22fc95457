/*
 * Finds the places where the setup program would ignore, replace or misread what a package holds,
 * and words each as one line. LintPackage runs a Linter once over the LintInput. The language pack
 * is loaded before the configuration is checked, because CheckLanguage looks its value up there.
 * CheckEntries comes before CheckProgramName, which keeps quiet about what was already reported,
 * and CheckLanguage before CheckDescriptions, which goes by the language it stored. Without a
 * readable configuration the pack, the descriptions and the logo are still checked.
 */
#include "package_lint.h"

#include <algorithm>
#include <array>
#include <set>

#include "common/free_text.h"
#include "localization/languages.h"
#include "package/archive_config.h"
#include "package/setting_digests.h"
#include "platform/code_page.h"
#include "platform/file.h"
#include "platform/md5.h"
#include "suggest.h"
#include "wizard/logo.h"

namespace sfx::pack {
namespace {

using namespace std::string_view_literals;

// Entries whose names start so are the publisher's own, for the web service alone.
constexpr std::string_view kOwnPrefix = "x_";

// Every name the setup program reads, and what it does when the entry is absent. Settings are
// recognised by the digest of their exact name; the plain keys by name, without regard to
// case.
struct KnownSetting {
  // The name is also what CheckValue, WhenAbsent and CheckLanguage compare with, so a change here
  // has to be made in them too.
  std::string_view name;
  std::string_view digest;  // empty: a plain key
  // CheckEntries appends this after ", and ", so it reads as the end of a sentence: no capital, no
  // full stop.
  std::string_view when_absent;
};
// Keep the 14 in step with the entries: a larger number would leave blank ones at the end, and
// KnownSettingNames would hand out their empty names.
constexpr std::array<KnownSetting, 14> kKnownSettings = {{
    {"archive_id", setting_digests::kArchiveId,
     "the complaint page (\"Report this content\") gets the number 0"},
    {"program_name", setting_digests::kProgramName,
     ""},  // WhenAbsent words it with the package's file name
    {"description", setting_digests::kDescription,
     "the welcome page shows the language pack's standard welcome text"},
    {"name_from_exe", setting_digests::kNameFromExe, "the program's name comes from program_name"},
    {"language", setting_digests::kLanguage, "the wizard first asks which language to speak"},
    {"lang", setting_digests::kLanguageShort, "the wizard first asks which language to speak"},
    {"alt_hosts", setting_digests::kAltHosts, "the first set of site addresses applies"},
    {"details_labels_ru", setting_digests::kDetailsLabelsRu,
     "the details page is not shown to Russian users"},
    {"details_labels", setting_digests::kDetailsLabels,
     "the details page is not shown in languages other than Russian"},
    {"alt_base_url", {}, "the built-in site address applies"},
    {"alt_api_base_url", {}, "the built-in address of the web service applies"},
    {"version", {}, "sfx-setup --info shows no version"},
    {"mark_of_the_web",
     {},
     "programs and documents installed from a package downloaded from the internet carry its "
     "zone"},
    {"appearance", setting_digests::kAppearance,
     "the wizard follows the system's light or dark app theme"},
}};

constexpr size_t kMaxDetailsFields = 5;
constexpr size_t kMaxListedNumbers = 8;

// The known setting that `key` names for the setup program, or null.
const KnownSetting* RecognisedSetting(std::string_view key) {
  // The digest is taken of the key as spelt, so "Language" does not match "language", while
  // "VERSION" does match the plain key "version".
  const std::string digest = platform::Md5Hex(key);
  for (const KnownSetting& known : kKnownSettings) {
    if (known.digest.empty() ? platform::AnsiEqualsIgnoreCase(key, known.name)
                             : digest == known.digest) {
      return &known;
    }
  }
  return nullptr;
}

// The table entry of that exact name. CheckEntries passes a name that NearestName picked from
// KnownSettingNames, so it is in the table.
const KnownSetting& Known(std::string_view name) {
  for (const KnownSetting& known : kKnownSettings) {
    if (known.name == name) return known;
  }
  return kKnownSettings[0];  // not reached: callers name table entries
}

// True when ParseInt reads the whole of `value`: blanks, a sign, then decimal digits, or
// hexadecimal ones after "$", "x" or "0x", and nothing after them.
bool ReadsAsWritten(std::string_view value) {
  // Only spaces are skipped; a leading tab fails the digit test below. An empty or blank value
  // holds no number.
  size_t at = value.find_first_not_of(' ');
  if (at == std::string_view::npos) return false;
  if (value[at] == '+' || value[at] == '-') ++at;
  const auto is_hex = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  };
  bool hex = false;
  // The two-character prefix has to be tried before plain digits, or the "x" in "0x1F" would fail
  // as a decimal digit. "-0x1F" passes: the sign is skipped, then the prefix, and 1F is
  // hexadecimal.
  if (value.substr(at, 2) == "0x"sv || value.substr(at, 2) == "0X"sv) {
    at += 2;
    hex = true;
  } else if (at < value.size() && (value[at] == '$' || value[at] == 'x' || value[at] == 'X')) {
    ++at;
    hex = true;
  }
  // A sign or prefix with nothing after it, such as "-" or "$", is not a number.
  if (at == value.size()) return false;
  for (; at < value.size(); ++at) {
    if (hex ? !is_hex(value[at]) : !(value[at] >= '0' && value[at] <= '9')) return false;
  }
  return true;
}

// "ru, en" for a list of codes; "none" for no code.
std::string CodeList(const std::vector<std::string>& codes) {
  std::string out;
  for (const std::string& code : codes) {
    if (!out.empty()) out += ", ";
    out += code;
  }
  return out.empty() ? std::string("none") : out;
}

// "4, 5, 10 and 3 more" for string numbers.
std::string NumberList(const std::vector<std::string>& numbers) {
  std::string out;
  for (size_t i = 0; i < numbers.size() && i < kMaxListedNumbers; ++i) {
    if (i > 0) out += ", ";
    out += numbers[i];
  }
  // With 11 numbers, eight are listed and " and 3 more" follows.
  if (numbers.size() > kMaxListedNumbers) {
    out += " and " + std::to_string(numbers.size() - kMaxListedNumbers) + " more";
  }
  return out;
}

// The string numbers of a language that hold a text.
std::set<std::string> TextNumbers(const TLanguage& language) {
  std::set<std::string> numbers;
  for (const AssocEntry& entry : language.FStrings.Keys()) {
    // A string that is present but empty is left out, so CheckPack counts it as missing.
    if (!entry.Value.empty()) numbers.insert(entry.Key);
  }
  return numbers;
}

// By length, then by text: plain numbers in their numeric order ("4" before "10").
std::vector<std::string> SortedNumbers(const std::set<std::string>& numbers) {
  std::vector<std::string> sorted(numbers.begin(), numbers.end());
  // Text order alone would put "10" before "4". Comparing lengths first gives numeric order as
  // long as the numbers have no leading zeros.
  std::stable_sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return sorted;
}

// Findings quote names and values from the package: control characters go out as \xNN, so that
// none can move the terminal's cursor or break the one-line-per-finding output.
std::string Printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char c : text) {
    // Where char is signed, the bytes of UTF-8 text from 0x80 up would be negative and pass for
    // control characters below 0x20 without this cast.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      out += "\\x";
      // Two digits, high half first: a line feed, 0x0A, goes out as \x0a.
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 15]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The state of a single run: Run moves findings_ out at its end. The input is held by reference
// and the standard pack as a view, so both must outlive the object.
class Linter {
 public:
  Linter(const LintInput& input, std::string_view standard_pack)
      : input_(input), standard_pack_(standard_pack) {}

  std::vector<std::string> Run() {
    LoadPack();
    if (LoadConfiguration()) {
      CheckEntries();
      CheckProgramName();
      CheckLanguage();
    }
    CheckPack();
    CheckDescriptions();
    CheckLogo();
    return std::move(findings_);
  }

 private:
  // All findings are added through here, which is what guarantees that names and values quoted
  // from the package go through Printable.
  void Add(const std::string& where, const std::string& text) {
    findings_.push_back(Printable(where + ": " + text));
  }

  // How messages name an entry: as --set gave it, or as a setting of the configuration.
  std::string EntryWhere(std::string_view key) const {
    // Names from --set are matched without regard to case, so the message still names the option
    // when only the letter case of the key differs.
    for (const auto& [set_key, name] : input_.entry_names) {
      if (platform::AnsiEqualsIgnoreCase(set_key, key)) return name;
    }
    return input_.config_name + ": setting '" + std::string(key) + "'";
  }

  void LoadPack() {
    if (!input_.pack) return;
    // The flag also requires the list of languages, so code that has tested it can walk
    // GetLanguages() without a null check.
    pack_loaded_ = pack_.LoadPack(*input_.pack) && pack_.GetLanguages() != nullptr;
    if (!pack_loaded_) return;
    for (const auto& language : *pack_.GetLanguages()) {
      // A later language with a code already taken is not the object FindLanguage returns, so its
      // code is not listed twice.
      if (pack_.FindLanguage(language->FCode) == language.get()) codes_.push_back(language->FCode);
    }
  }

  bool LoadConfiguration() {
    // As the setup program reads it: XML, else key=value lines.
    if (!config_.LoadXml(input_.config) && !config_.LoadText(input_.config)) {
      Add(input_.config_name,
          "holds no entry the setup program can read; it reports the package as corrupted");
      return false;
    }
    return true;
  }

  // The entry's value by its exact key (settings are read by their exact names); none when the
  // configuration has no entry of that spelling.
  std::optional<WideString> Exact(std::string_view name) const {
    for (const AssocEntry& entry : config_.Values()->Keys()) {
      if (entry.Key == name) return entry.Value;
    }
    return std::nullopt;
  }

  // Each entry goes one of three ways: a recognised setting has its value checked, a name with the
  // publisher's prefix passes without a word, and anything else is reported, with the nearest
  // known name when NearestName offers one.
  void CheckEntries() {
    const std::vector<std::string_view> names = KnownSettingNames();
    for (const AssocEntry& entry : config_.Values()->Keys()) {
      const std::string& key = entry.Key;
      const std::string where = EntryWhere(key);
      if (const KnownSetting* known = RecognisedSetting(key)) {
        // Both forms are passed on: the number checks work on the ANSI text, the switch and the
        // labels on the wide one.
        CheckValue(where, *known, platform::WideToAnsi(entry.Value), entry.Value);
        continue;
      }
      if (key.starts_with(kOwnPrefix)) continue;
      const std::string nearest = NearestName(key, names);
      if (nearest.empty()) {
        Add(where,
            "the setup program knows no such setting; it only passes it to the web "
            "service (entries meant for the service alone pass unremarked when their "
            "names start with x_)");
        continue;
      }
      const KnownSetting& meant = Known(nearest);
      std::string text =
          platform::AnsiEqualsIgnoreCase(key, nearest)
              ? "the setup program reads setting names in their letter case, so this is not '" +
                    nearest + "'"
              : "the setup program knows no such setting (did you mean '" + nearest + "'?)";
      text += "; it only passes it to the web service";
      // The effect of the missing setting is told only when the correct spelling is absent too.
      // With both "langage" and "language" present, the second one still counts.
      if (!Exact(nearest)) {
        text += ", and " + WhenAbsent(meant);
        // Keeps CheckProgramName from reporting the same absence again. The stored view points
        // into the table, which outlives the run.
        missing_reported_.insert(meant.name);
      }
      Add(where, text);
    }
  }

  // Reports a value the setup program would read differently from how it is written. Settings
  // without a branch here, such as description or version, pass with any value.
  void CheckValue(const std::string& where, const KnownSetting& known, const std::string& value,
                  const WideString& wide_value) {
    const std::string_view name = known.name;
    if (name == "archive_id" && !ReadsAsWritten(value)) {
      Add(where, "'" + value + "' is not a whole number; the setup program reads it as " +
                     std::to_string(ParseInt(value)));
    } else if ((name == "name_from_exe" || name == "alt_hosts") && !ReadsAsWritten(value)) {
      Add(where, "'" + value + "' is not a number; the setup program reads it as " +
                     (ParseFlag(value) ? "on" : "off") + " (write 1 for on, 0 for off)");
    } else if (name == "mark_of_the_web" && ReadSwitch(wide_value) == SwitchValue::kOther) {
      Add(where, "'" + value +
                     "' is neither on nor off; the setup program leaves it on (write 0 to turn "
                     "it off)");
    } else if (name == "details_labels_ru" || name == "details_labels") {
      size_t fields = 0;
      size_t beyond = 0;
      size_t start = 0;
      // Walks the pieces between semicolons. A blank piece is not counted as a label but still
      // takes up a position: in "a;;b;c;d;e" the e is piece 5, so fields is 4, beyond is 1 and the
      // finding speaks of 5 labels.
      for (size_t piece = 0;; ++piece) {
        const size_t end = wide_value.find(u';', start);
        // For the last piece end is npos, and npos - start is at least what is left, so substr
        // runs to the end of the value.
        const WideString label = wide_value.substr(start, end - start);
        const bool shown = label.find_first_not_of(u" \t\r\n") != WideString::npos;
        if (shown) (piece < kMaxDetailsFields ? fields : beyond)++;
        if (end == WideString::npos) break;
        start = end + 1;
      }
      if (beyond > 0) {
        Add(where, std::to_string(fields + beyond) +
                       " labels; the details page shows only the first five fields");
      }
    }
  }

  std::string WhenAbsent(const KnownSetting& known) const {
    if (known.name != "program_name") return std::string(known.when_absent);
    return "the wizard names the program after the package's file, '" +
           WideToUtf8(ExtractTitle(input_.package_path)) + "'";
  }

  void CheckProgramName() {
    const TVXArchiveSettings& settings = *config_.Settings();
    const WideString title = ExtractTitle(input_.package_path);
    const std::string fallback = WhenAbsent(Known("program_name"));
    // With name_from_exe on, a program_name that is given has no effect and is reported, while a
    // missing one needs no word. With it off, it is the other way round.
    if (settings.NameFromExe) {
      if (!settings.ProgramName.empty()) {
        Add(EntryWhere("program_name"), "not used, as name_from_exe is on: " + fallback);
      }
      return;
    }
    if (!settings.ProgramName.empty() || missing_reported_.contains("program_name")) return;
    Add(input_.config_name, "no program_name: " + fallback + " (\"Welcome to the " +
                                WideToUtf8(title) +
                                " Setup Wizard\") and installs into a folder of that name");
  }

  void CheckLanguage() {
    // The later of the two names wins, as the setup program reads them in order.
    std::string key;
    std::string value;
    int entries = 0;
    std::string first_value;
    for (const AssocEntry& entry : config_.Values()->Keys()) {
      const KnownSetting* known = RecognisedSetting(entry.Key);
      if (known == nullptr || (known->name != "language" && known->name != "lang")) continue;
      // The first value is kept to compare with the last: two entries that both say "en" agree and
      // give no finding.
      if (entries++ == 0) first_value = platform::WideToAnsi(entry.Value);
      key = entry.Key;
      value = platform::WideToAnsi(entry.Value);
    }
    if (entries == 0) return;
    // key is by now that of the last matching entry, so the findings below point at the one that
    // takes effect.
    const std::string where = EntryWhere(key);
    if (entries > 1 && first_value != value) {
      Add(where, "both 'language' and 'lang' are set; the setup program uses the later one, '" +
                     value + "'");
    }
    // language_ stays empty on this path, so CheckDescriptions measures the descriptions against
    // all the pack's codes.
    if (value.empty()) return;  // the wizard asks: meant so
    if (!pack_loaded_) {
      if (value != "ru") {
        Add(where, "'" + value +
                       "', but the package has no language pack; the wizard speaks its built-in "
                       "Russian");
      }
      return;
    }
    const TLanguage* found = pack_.FindLanguage(value);
    if (found == nullptr) {
      const bool english = pack_.FindLanguage("en") != nullptr;
      std::string text =
          "the language pack has no language '" + value + "' (it has " + CodeList(codes_);
      // Someone who wrote "german" may have meant a code, so the value is also tried as a
      // language's name.
      if (const TLanguage* named = LanguageNamed(value)) {
        text += "; languages go by their codes: did you mean '" + named->FCode + "'?";
      }
      Add(where, text + "); the wizard speaks " + (english ? "English" : "its built-in Russian") +
                     " instead");
    } else if (found->FCode != value) {
      Add(where, "'" + value + "' is spelt '" + found->FCode +
                     "' in the language pack; the texts are found, but the welcome page looks "
                     "for the description desc_" +
                     value + " and the details page counts it as not Russian");
    }
    // Keeps the configured spelling rather than the pack's, because CheckDescriptions compares it
    // exactly with the code in each description's name. It is set even when the pack lacks the
    // language.
    language_ = value;
  }

  // The language whose own or English name `name` is ("english", "Deutsch"), or null. The
  // chooser shows the two as "own (English)".
  const TLanguage* LanguageNamed(std::string_view name) const {
    for (const auto& language : *pack_.GetLanguages()) {
      const WideString& shown = language->FDisplayName;
      // The last " (" is taken, so an own name with a bracket in it stays whole. In "Deutsch
      // (German)", 16 characters, open is 7: own is the first 7 characters and english the 16 - 7
      // - 3 = 6 from position 9.
      const size_t open = shown.rfind(u" (");
      if (open == WideString::npos || !shown.ends_with(u')')) continue;
      const WideString own = shown.substr(0, open);
      const WideString english = shown.substr(open + 2, shown.size() - open - 3);
      if (platform::AnsiEqualsIgnoreCase(name, platform::WideToAnsi(own)) ||
          platform::AnsiEqualsIgnoreCase(name, platform::WideToAnsi(english))) {
        return language.get();
      }
    }
    return nullptr;
  }

  // Measures every language of the pack against one reference set of string numbers and reports,
  // per language, those without a text. English itself is measured too, so it can lack texts that
  // the standard pack has.
  void CheckPack() {
    if (!input_.pack) return;
    if (!pack_loaded_) {
      Add(input_.pack_name,
          "not a language pack the setup program can read; the wizard speaks its built-in "
          "Russian");
      return;
    }
    // English as the standard pack and this pack have it: what every language should have.
    std::set<std::string> reference;
    TLanguages standard;
    if (standard.LoadPack(standard_pack_)) {
      if (const TLanguage* english = standard.FindLanguage("en")) reference = TextNumbers(*english);
    }
    if (const TLanguage* english = pack_.FindLanguage("en")) {
      const std::set<std::string> own = TextNumbers(*english);
      // Texts that only this pack's English has are expected of its other languages as well. When
      // neither pack has English, the set stays empty and no language lacks anything.
      reference.insert(own.begin(), own.end());
    }
    for (const auto& language : *pack_.GetLanguages()) {
      if (pack_.FindLanguage(language->FCode) != language.get()) {
        Add(input_.pack_name,
            "a second language '" + language->FCode +
                "'; the setup program uses the first one's texts, whichever is chosen");
        // The texts of such a duplicate are not compared, since they are not the ones in use.
        continue;
      }
      // Russian needs no texts: the built-in ones are Russian.
      if (platform::AnsiEqualsIgnoreCase(language->FCode, "ru")) continue;
      const std::set<std::string> has = TextNumbers(*language);
      std::set<std::string> missing;
      // set_difference needs both ranges sorted alike, which the sets provide. Their order is by
      // text, so SortedNumbers rearranges the result for the message.
      std::set_difference(reference.begin(), reference.end(), has.begin(), has.end(),
                          std::inserter(missing, missing.end()));
      if (missing.empty()) continue;
      Add(input_.pack_name, "language '" + language->FCode + "' lacks " +
                                std::to_string(missing.size()) + " of the " +
                                std::to_string(reference.size()) + " texts English has (" +
                                NumberList(SortedNumbers(missing)) +
                                "); the wizard shows them in its built-in Russian");
    }
  }

  void CheckDescriptions() {
    for (const LintInput::Description& description : input_.descriptions) {
      const std::string where = description.name;
      if (!language_.empty()) {
        // The comparison is by exact spelling: with "EN" configured, a description for "en" is
        // reported.
        if (description.code != language_) {
          Add(where, "the package's language is '" + language_ +
                         "', so the welcome page shows "
                         "only desc_" +
                         language_ + "; this description is never shown");
        }
        continue;
      }
      // Without a configured language the user chooses one of the pack's.
      const bool offered =
          std::find(codes_.begin(), codes_.end(), description.code) != codes_.end();
      if (!offered) {
        Add(where, "the language pack has no language '" + description.code + "' (it has " +
                       CodeList(codes_) +
                       "), so no one can choose it and this description is never shown");
      }
    }
  }

  void CheckLogo() {
    if (!input_.logo) return;
    const std::string& file = *input_.logo;
    const std::string& where = input_.logo_name;
    // This has to come first: the lambda below reads header bytes without checking the length, and
    // relies on ReadBitmapFile having accepted the file.
    if (!ReadBitmapFile(file)) {
      Add(where, "the wizard cannot draw this picture (" + BitmapProblem(file) +
                     "); it shows its built-in picture instead (save it as an uncompressed "
                     "BMP, 24 bits per pixel)");
      return;
    }
    const auto le32 = [&file](size_t at) {
      return static_cast<int32_t>(
          static_cast<uint32_t>(static_cast<unsigned char>(file[at])) |
          static_cast<uint32_t>(static_cast<unsigned char>(file[at + 1])) << 8 |
          static_cast<uint32_t>(static_cast<unsigned char>(file[at + 2])) << 16 |
          static_cast<uint32_t>(static_cast<unsigned char>(file[at + 3])) << 24);
    };
    const int width = le32(18);
    // A BMP stored from the top row down has a negative height; only the number of rows matters
    // here.
    const int height = std::abs(le32(22));
    const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
    if (width > kMaxLogoWidth || height > kMaxLogoHeight) {
      Add(where, size + "; the wizard shows only the top-left " + std::to_string(kMaxLogoWidth) +
                     " x " + std::to_string(kMaxLogoHeight));
    }
    // The logo's size decides the size of the wizard's client area; the frame is added to get the
    // outer window that has to fit the screen.
    const LogoLayout layout = LayoutForPicture(width, height);
    const int window_width = layout.ClientWidth + kFrameWidth;
    const int window_height = layout.ClientHeight + kFrameHeight;
    // What the taskbar, the window frame and the row of buttons leave of the screen's height; it
    // serves as the advice in the message.
    const int max_logo_height = kScreenHeight - kTaskbarHeight - kFrameHeight - kButtonRowHeight;
    // The finding spells out the screen size as literal text, so it has to change together with
    // kScreenWidth and kScreenHeight.
    if (window_height > kScreenHeight - kTaskbarHeight || window_width > kScreenWidth) {
      Add(where, size + " make the wizard's window " + std::to_string(window_width) + " x " +
                     std::to_string(window_height) +
                     " pixels with its frame, larger than a 1366 x 768 screen shows above its "
                     "taskbar at 100 %, where its buttons are cut off; keep the logo at most " +
                     std::to_string(max_logo_height) + " pixels high");
    }
  }

  // Why ReadBitmapFile refused a picture, in the terms of its header.
  static std::string BitmapProblem(std::string_view file) {
    // 30 bytes reach to the end of the bit count at offset 28; the compression field at 30 needs
    // 34, which is tested separately below.
    if (file.size() < 30 || file.substr(0, 2) != "BM"sv) return "not a BMP file";
    const auto le16 = [file](size_t at) {
      return static_cast<unsigned>(static_cast<unsigned char>(file[at])) |
             static_cast<unsigned>(static_cast<unsigned char>(file[at + 1])) << 8;
    };
    const unsigned header = le16(14) | le16(16) << 16;
    // This header ends at 14 + 12 = 26, before the offsets where bit count and compression are
    // read below, so it has to be told apart first.
    if (header == 12) return "an old OS/2 BMP header";
    if (file.size() < 34) return "cut short";
    const unsigned bits = le16(28);
    const unsigned compression = le16(30) | le16(32) << 16;
    switch (compression) {
      case 0: break;
      case 1: return "RLE-compressed, 8 bits per pixel";
      case 2: return "RLE-compressed, 4 bits per pixel";
      // Like 0, compression 3 (colour masks) stores plain pixels, so for both the bit count is
      // looked at next.
      case 3: break;
      case 4: return "a JPEG inside a BMP";
      case 5: return "a PNG inside a BMP";
      default: return "compression " + std::to_string(compression);
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
      return std::to_string(bits) + " bits per pixel";
    }
    // Reached by elimination: header, compression and bit count are all of an ordinary kind.
    return "its sizes do not agree with its data";
  }

  // The file's name without folder and last extension: "out/My.App.exe" gives "My.App". A name
  // whose only dot comes first, such as ".exe", gives an empty title.
  static WideString ExtractTitle(const WideString& path) {
    size_t start = path.size();
    while (start > 0 && !platform::IsPathSeparator(path[start - 1])) --start;
    WideString name = path.substr(start);
    if (const size_t dot = name.rfind(u'.'); dot != WideString::npos) name.resize(dot);
    return name;
  }

  const LintInput& input_;
  std::string_view standard_pack_;
  TVXArchiveConfig config_;
  TLanguages pack_;
  bool pack_loaded_ = false;
  std::vector<std::string> codes_;  // the pack's languages, each code once, in pack order
  std::string language_;            // the configured language, when there is one
  std::set<std::string_view> missing_reported_;  // settings a misspelt entry was meant to be
  std::vector<std::string> findings_;
};

}  // namespace

std::vector<std::string> LintPackage(const LintInput& input, std::string_view standard_pack) {
  return Linter(input, standard_pack).Run();
}

// The names in table order, which CheckEntries offers to NearestName as candidates. The views
// point at string literals, so they stay valid until the process ends.
std::vector<std::string_view> KnownSettingNames() {
  std::vector<std::string_view> names;
  names.reserve(kKnownSettings.size());
  for (const KnownSetting& known : kKnownSettings) names.push_back(known.name);
  return names;
}

}  // namespace sfx::pack
