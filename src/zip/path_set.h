// Sets of paths for checking millions of entry names in little memory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/text.h"

namespace sfx::zip {

// A hash of path text, keyed at random for each object: a polynomial over the UTF-16 units
// modulo 2^61 - 1 at a random point, so that two different paths collide with a chance of
// about 2^-32 whatever an archive's author chose, and nobody can build names that all land in
// one slot of a PathSet. The state is rolling: a path's hash passes through the hashes of its
// prefixes.
class PathHasher {
 public:
  PathHasher();
  uint64_t Add(uint64_t state, WideStringView text) const;
  uint64_t Add(uint64_t state, char16_t unit) const;
  // The 32 bits a PathSet takes.
  static uint32_t Finish(uint64_t state);

 private:
  uint64_t point_;
};

// A set of members known by a 32-bit hash and a 32-bit reference: 8 bytes a slot, open
// addressing, at most 70% full. The text behind a member lives elsewhere (or is rebuilt from
// its reference): on a hash match the caller compares, so a member is only ever found by an
// equal path.
class PathSet {
 public:
  // Sizes the table for `count` members at once, so that it never grows (and never holds the
  // old and the new table at once) up to that many.
  void Reserve(size_t count);
  size_t size() const { return size_; }

  // The first member with `hash` for which `same(reference)` is true.
  template <typename Same>
  std::optional<uint32_t> Find(uint32_t hash, const Same& same) const {
    if (slots_.empty()) return std::nullopt;
    for (size_t i = Home(hash);; i = Next(i)) {
      const Slot& slot = slots_[i];
      if (slot.reference == kEmpty) return std::nullopt;
      if (slot.hash == hash && same(slot.reference)) return slot.reference;
    }
  }
  // Adds a member; it is not checked against those present.
  void Insert(uint32_t hash, uint32_t reference);
  void Clear();

 private:
  struct Slot {
    uint32_t hash = 0;
    uint32_t reference = kEmpty;
  };
  static constexpr uint32_t kEmpty = 0xFFFFFFFF;

  // The first slot tried for `hash`: its place scaled to the table, so that the table can
  // have any size, not only powers of two.
  size_t Home(uint32_t hash) const {
    return static_cast<size_t>((uint64_t{hash} * slots_.size()) >> 32);
  }
  size_t Next(size_t i) const { return i + 1 == slots_.size() ? 0 : i + 1; }
  static size_t CapacityFor(size_t count) { return std::max<size_t>(16, count / 7 * 10 + 10); }
  void Resize(size_t capacity);
  void Place(const Slot& slot);

  std::vector<Slot> slots_;
  size_t size_ = 0;
};

// A set of whole texts (folder paths, name stems): each member is kept once, in a vector, and
// found through a PathSet by its hash. Smaller in the program and in memory than an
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
  PathSet set_;  // references: indexes into members_
  std::vector<WideString> members_;
};

}  // namespace sfx::zip
