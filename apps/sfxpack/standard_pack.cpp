/*
 * Hands out the built-in language pack, whole or cut down to a comma-separated list of codes. Each
 * code is checked before anything is built; the pack is then joined from a fixed head, the wanted
 * languages' elements and a fixed tail.
 */
#include "standard_pack.h"

#include <algorithm>

#include "sfxpack.h"

namespace sfx::pack {
namespace {

std::string AvailableCodes() {
  std::string list;
  for (const StandardLanguage& language : kStandardLanguages.languages) {
    if (!list.empty()) list += ',';
    list += language.code;
  }
  return list;
}

}  // namespace

std::string StandardPack() { return std::string(kStandardPack); }

Result<std::string> StandardPackWith(std::string_view codes) {
  std::vector<std::string_view> wanted;
  size_t start = 0;
  // `<=` lets an empty last part through to the check: "de," gives "de", then "" at start 3, the
  // size.
  while (start <= codes.size()) {
    const size_t comma = std::min(codes.find(',', start), codes.size());
    const std::string_view code = codes.substr(start, comma - start);
    start = comma + 1;
    const bool known =
        std::any_of(kStandardLanguages.languages.begin(), kStandardLanguages.languages.end(),
                    [code](const StandardLanguage& language) { return language.code == code; });
    if (!known) {
      return Status::Failure("build: --languages: the standard pack has no language '" +
                             std::string(code) + "' (it has " + AvailableCodes() + ")");
    }
    if (std::find(wanted.begin(), wanted.end(), code) != wanted.end()) {
      return Status::Failure("build: --languages: '" + std::string(code) + "' given twice");
    }
    wanted.push_back(code);
  }
  std::string pack(kStandardLanguages.head);
  // Goes through the table rather than `wanted`, so elements keep the table's order whatever order
  // the codes came in.
  for (const StandardLanguage& language : kStandardLanguages.languages) {
    if (std::find(wanted.begin(), wanted.end(), language.code) != wanted.end()) {
      pack += language.element;
    }
  }
  pack += kStandardLanguages.tail;
  return pack;
}

}  // namespace sfx::pack
