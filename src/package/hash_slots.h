// A small hash index over items that the caller keeps in a vector of its own: the index holds
// only positions in that vector. It is what the key/value store and the container's search need
// of a hash table, without the standard library's node-based one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace sfx {

// Open addressing with linear probing; the table doubles when it becomes half full, so a find
// and an insertion take constant time on average whatever the number of items.
class HashSlots {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);

  void Clear() {
    slots_.clear();
    count_ = 0;
  }

  // The position of the item with `hash` for which matches(position) holds; npos when none.
  template <typename Matches>
  size_t Find(uint64_t hash, Matches matches) const {
    if (slots_.empty()) return npos;
    const size_t mask = slots_.size() - 1;
    for (size_t i = static_cast<size_t>(hash) & mask; slots_[i] != 0; i = (i + 1) & mask) {
      if (matches(slots_[i] - 1)) return slots_[i] - 1;
    }
    return npos;
  }

  // Records the item at `position`, whose hash is `hash` and which is not in the index yet.
  // hash_of(p) gives the hash of an item recorded before, for when the table grows.
  template <typename HashOf>
  void Insert(uint64_t hash, size_t position, HashOf hash_of) {
    if ((count_ + 1) * 2 > slots_.size()) {
      const size_t capacity = slots_.empty() ? 16 : slots_.size() * 2;
      std::vector<size_t> old(capacity, 0);
      old.swap(slots_);
      for (const size_t slot : old) {
        if (slot != 0) Place(hash_of(slot - 1), slot);
      }
    }
    Place(hash, position + 1);
    ++count_;
  }

  size_t size() const { return count_; }

 private:
  void Place(uint64_t hash, size_t slot) {
    const size_t mask = slots_.size() - 1;
    size_t i = static_cast<size_t>(hash) & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }

  std::vector<size_t> slots_;  // position + 1; 0 for an empty slot
  size_t count_ = 0;
};

// Spreads every bit of `value` over the low bits that pick a slot.
inline uint64_t MixHash(uint64_t value) {
  value *= 0x9E3779B97F4A7C15u;
  return value ^ (value >> 32);
}

// FNV-1a of the bytes, mixed.
inline uint64_t HashBytes(std::string_view bytes) {
  uint64_t hash = 0xCBF29CE484222325u;
  for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3u;
  return hash ^ (hash >> 32);
}

}  // namespace sfx
