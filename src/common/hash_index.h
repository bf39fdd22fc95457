// An index of members by hash, for sets and maps that keep their items in a vector of their
// own.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace sfx {

// A set of members known by a 32-bit hash and a 32-bit reference: 8 bytes a slot, open
// addressing, at most 70% full. What a member stands for lives elsewhere (or is rebuilt from
// its reference): on a hash match the caller compares, so a member is only ever found by an
// equal one.
class HashIndex {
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

// The 32 bits a HashIndex takes from a 64-bit hash, every bit of which has a say in them.
inline uint32_t FinishHash(uint64_t state) {
  state ^= state >> 29;
  state *= 0xBF58476D1CE4E5B9ull;
  return static_cast<uint32_t>(state >> 32);
}

// FNV-1a of the bytes, finished for a HashIndex.
inline uint32_t HashBytes(std::string_view bytes) {
  uint64_t hash = 0xCBF29CE484222325u;
  for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3u;
  return FinishHash(hash);
}

}  // namespace sfx
