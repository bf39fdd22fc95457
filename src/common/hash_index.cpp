/*
 * Grows and fills an open-addressed table with linear probing; Insert enlarges it before placing,
 * since Place stops only at a free slot.
 */
#include "common/hash_index.h"

namespace sfx {

void HashIndex::Reserve(size_t count) {
  if (CapacityFor(count) > slots_.size()) Resize(CapacityFor(count));
}

void HashIndex::Insert(uint32_t hash, uint32_t reference) {
  // With 16 slots, the seventh member asks for 20, so the table doubles to 32.
  if (CapacityFor(size_ + 1) > slots_.size())
    Resize(std::max(CapacityFor(size_ + 1), 2 * slots_.size()));
  Place(Slot{hash, reference});
  ++size_;
}

void HashIndex::Place(const Slot& slot) {
  size_t i = Home(slot.hash);
  while (slots_[i].reference != kEmpty) i = Next(i);
  slots_[i] = slot;
}

void HashIndex::Resize(size_t capacity) {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(capacity, Slot{});
  for (const Slot& slot : old) {
    if (slot.reference != kEmpty) Place(slot);
  }
}

void HashIndex::Clear() {
  slots_.clear();
  slots_.shrink_to_fit();
  size_ = 0;
}

}  // namespace sfx
