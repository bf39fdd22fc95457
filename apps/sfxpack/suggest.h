// "Did you mean": the known name nearest to a mistyped one.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace sfx::pack {

// The number of single-character edits (insertion, deletion, substitution, or swapping two
// neighbours) that turn `a` into `b`, letter case ignored (ASCII).
size_t EditDistance(std::string_view a, std::string_view b);

// The name of `names` nearest to `word` when it is near enough to be what was meant: at most
// one edit for words of up to four characters, two up to eight, three beyond; the first of equally
// near names. Empty when none is.
std::string NearestName(std::string_view word, std::span<const std::string_view> names);

}  // namespace sfx::pack
