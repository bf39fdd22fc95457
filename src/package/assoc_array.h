// The ordered key/value store that holds configuration entries, server answers, proxy settings
// and the strings of each language.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/hash_index.h"
#include "common/text.h"

namespace sfx {

// One entry of a store: the key in the system's 8-bit code page, spelled as it was first
// stored, and its value.
struct AssocEntry {
  std::string Key;
  WideString Value;
};

// Keys are wide text converted to the system's 8-bit code page before they are stored or looked
// up (characters the page lacks become '?'), and match without regard to case as the system's
// collation sees it. Values are wide text. Entries keep their insertion order; no two keys
// match each other, and a key keeps the spelling of its first storing.
//
// The values are held in the entries themselves: a store that takes over entries of another
// copies the text. It is move-only.
//
// Lookups go through an index by each key's case key (platform::AnsiCaseKey), which is equal
// exactly when the system's comparison says two keys match: storing and finding take constant
// time whatever the number of entries (a service answer may carry a hundred thousand).
//
// Not thread-safe: a store must not change while another thread uses it.
class TAssocArray {
 public:
  TAssocArray() = default;
  TAssocArray(TAssocArray&&) = default;
  TAssocArray& operator=(TAssocArray&&) = default;
  TAssocArray(const TAssocArray&) = delete;
  TAssocArray& operator=(const TAssocArray&) = delete;

  // Removes every entry.
  void Clear() {
    keys_.clear();
    case_keys_.clear();
    index_.Clear();
  }

  // The key's value, or null when the key is absent. Valid until any key is stored (the
  // entries may move) or the store is cleared or destroyed.
  const WideString* Find(WideStringView key) const;

  // The entries in insertion order. Read-only: change the store through SetValue.
  const std::vector<AssocEntry>& Keys() const { return keys_; }

  // The key's value; the empty text when the key is absent (indistinguishable from an empty
  // value).
  WideString GetValue(WideStringView key) const;
  // Stores `value` under `key`: appended when the key is absent; otherwise the value is
  // replaced and the entry keeps its position and spelling.
  void SetValue(WideStringView key, WideString value);

  // Adds the entries of 8-bit text of lines "key=value". Only a carriage return followed by a
  // line feed ends a line; a lone CR or LF stays in the value. The key is everything before the
  // first "=", the value everything after it, both as they are (no trimming, no comments), both
  // read in the system's code page. Lines without "=" are skipped. A key given twice keeps its
  // first position and takes the last value.
  void LoadFromText(std::string_view text);

  // One line "key=value" per entry, in order, the value converted to the system's 8-bit code
  // page (characters the page lacks become '?').
  std::vector<std::string> ToLines() const;

 private:
  // Position of the entry whose key matches the 8-bit `key`, or npos.
  size_t IndexOf(std::string_view key) const;

  std::vector<AssocEntry> keys_;
  std::vector<std::string> case_keys_;  // by position: the case key of each entry's key
  HashIndex index_;                     // case key -> position in keys_
};

// The store under the name used for configuration data: the package configuration, the
// server's answers and the proxy settings.
class TConfig : public TAssocArray {
 public:
  using TAssocArray::TAssocArray;
};

}  // namespace sfx
