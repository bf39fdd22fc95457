/*
 * Fills placeholders in one pass over the pattern, with a single cursor into the arguments that
 * moves only when a placeholder and its argument agree in kind.
 */
#include "localization/format_text.h"

#include <string>

namespace sfx {

WideString FormatText(WideStringView pattern, std::initializer_list<FormatArg> args) {
  WideString out;
  out.reserve(pattern.size() + 32);
  auto next = args.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char16_t c = pattern[i];
    // A % in last place is copied here, which also keeps the read of pattern[i + 1] in range.
    if (c != u'%' || i + 1 == pattern.size()) {
      out += c;
      continue;
    }
    const char16_t kind = pattern[i + 1];
    if (kind == u'%') {
      out += u'%';
      ++i;
      continue;
    }
    if (next != args.end() && kind == u'd' && next->IsNumber()) {
      const std::string digits = std::to_string((next++)->Number());
      out.append(digits.begin(), digits.end());
      ++i;
      continue;
    }
    if (next != args.end() && kind == u's' && !next->IsNumber()) {
      out += (next++)->Text();
      ++i;
      continue;
    }
    // Only the % is written and no argument is used up; the next turn copies the letter. "%s %d"
    // with the single number 7 gives "%s 7".
    out += c;
  }
  return out;
}

}  // namespace sfx
