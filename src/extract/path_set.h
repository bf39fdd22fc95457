// Sets of paths for checking millions of entry names in little memory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/hash_index.h"
#include "common/text.h"

namespace sfx::extract {

// A hash of path text, keyed at random for each object: a polynomial over the UTF-16 units
// modulo 2^61 - 1 at a random point, so that two different paths collide with a chance of
// about 2^-32 whatever an archive's author chose, and nobody can build names that all land in
// one slot of a HashIndex. The state is rolling: a path's hash passes through the hashes of its
// prefixes.
class PathHasher {
 public:
  PathHasher();
  uint64_t Add(uint64_t state, WideStringView text) const;
  uint64_t Add(uint64_t state, char16_t unit) const;

 private:
  uint64_t point_;
};

// A set of whole texts (folder paths, name stems): each member is kept once, in a vector, and
// found through a HashIndex by its hash. Smaller in the program and in memory than an
// unordered_set of strings, and as quick for a lookup.
class TextSet {
 public:
  TextSet();
  bool Contains(WideStringView text) const;
  // Adds `text` unless it is a member already.
  void Insert(WideStringView text);

 private:
  // A hash keyed at random for each set, over four UTF-16 units at a time: quicker than
  // PathHasher's, which a set of whole texts does not need to roll.
  uint32_t Hash(WideStringView text) const;
  std::optional<uint32_t> Find(WideStringView text, uint32_t hash) const;

  uint64_t key_;
  HashIndex set_;  // references: indexes into members_
  std::vector<WideString> members_;
};

}  // namespace sfx::extract
