/*
 * Keeps key/value entries in insertion order and finds them without regard to case. keys_ holds
 * the entries, case_keys_ holds the case-folded key at the same position, and index_ leads from a
 * folded key's hash to that position. SetValue only appends or overwrites in place, so positions
 * stay valid; code that removed or reordered entries would have to update all three.
 */
#include "package/assoc_array.h"

#include <optional>

#include "platform/code_page.h"

namespace sfx {

size_t TAssocArray::IndexOf(std::string_view key) const {
  const std::string case_key = platform::AnsiCaseKey(key);
  // Different keys can share a hash, so the callback compares the full folded key.
  const std::optional<uint32_t> found = index_.Find(
      HashBytes(case_key), [&](uint32_t position) { return case_keys_[position] == case_key; });
  return found ? *found : std::string::npos;
}

// The pointer leads into keys_ and may dangle once SetValue adds an entry.
const WideString* TAssocArray::Find(WideStringView key) const {
  const size_t index = IndexOf(platform::WideToAnsi(key));
  return index == std::string::npos ? nullptr : &keys_[index].Value;
}

void TAssocArray::SetValue(WideStringView key, WideString value) {
  std::string ansi_key = platform::WideToAnsi(key);
  std::string case_key = platform::AnsiCaseKey(ansi_key);
  const uint32_t hash = HashBytes(case_key);
  const std::optional<uint32_t> found =
      index_.Find(hash, [&](uint32_t position) { return case_keys_[position] == case_key; });
  if (found) {
    // Only the value changes: the entry keeps its place and the spelling of its first key.
    keys_[*found].Value = std::move(value);
    return;
  }
  keys_.push_back(AssocEntry{std::move(ansi_key), std::move(value)});
  case_keys_.push_back(std::move(case_key));
  index_.Insert(hash, static_cast<uint32_t>(keys_.size() - 1));
}

WideString TAssocArray::GetValue(WideStringView key) const {
  const WideString* value = Find(key);
  return value ? *value : WideString();
}

void TAssocArray::LoadFromText(std::string_view text) {
  constexpr std::string_view kLineEnd = "\r\n";
  // Every line, the last included, ends with the pair; a text without a final pair gets one.
  std::string lines(text);
  // With this pair added, the search below always finds a line end. A text that already had one
  // yields an extra empty line, which is skipped for lack of "=".
  lines += kLineEnd;
  std::string_view rest = lines;
  while (!rest.empty()) {
    const size_t end = rest.find(kLineEnd);
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + kLineEnd.size());
    // The first "=" divides the line, so "a=b=c" stores "b=c" under "a".
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    SetValue(platform::AnsiToWide(line.substr(0, equals)),
             platform::AnsiToWide(line.substr(equals + 1)));
  }
}

std::vector<std::string> TAssocArray::ToLines() const {
  std::vector<std::string> lines;
  lines.reserve(keys_.size());
  for (const AssocEntry& entry : keys_) {
    lines.push_back(entry.Key + "=" + platform::WideToAnsi(entry.Value));
  }
  return lines;
}

}  // namespace sfx
