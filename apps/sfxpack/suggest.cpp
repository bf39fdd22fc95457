/*
 * Finds the known name nearest to a word by computing an edit distance to each candidate, row by
 * row, and keeping the smallest within a limit set by the word's length.
 */
#include "suggest.h"

#include <algorithm>
#include <vector>

namespace sfx::pack {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

size_t EditDistance(std::string_view a, std::string_view b) {
  // Three rows of the optimal string alignment table: the one before the previous one, for
  // swaps of two neighbours.
  std::vector<size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const bool same = Lower(a[i - 1]) == Lower(b[j - 1]);
      current[j] =
          std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (same ? 0 : 1)});
      // A swap builds on the row two back: "ab" to "ba" costs before[0] + 1 = 1, not two
      // substitutions.
      if (i > 1 && j > 1 && Lower(a[i - 1]) == Lower(b[j - 2]) &&
          Lower(a[i - 2]) == Lower(b[j - 1])) {
        current[j] = std::min(current[j], before[j - 2] + 1);
      }
    }
    // Rotates the rows without copying: the finished one becomes `previous`, the oldest is
    // overwritten next.
    std::swap(before, previous);
    std::swap(previous, current);
  }
  return previous[b.size()];
}

std::string NearestName(std::string_view word, std::span<const std::string_view> names) {
  const size_t allowed = word.size() <= 4 ? 1 : word.size() <= 8 ? 2 : 3;
  std::string_view nearest;
  // Starting one past the limit makes the strict `<` below reject names too far away.
  size_t nearest_distance = allowed + 1;
  for (const std::string_view name : names) {
    const size_t distance = EditDistance(word, name);
    if (distance < nearest_distance) {
      nearest = name;
      nearest_distance = distance;
    }
  }
  return std::string(nearest);
}

}  // namespace sfx::pack
