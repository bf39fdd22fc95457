#include "extract/path_set.h"

#include <cstring>

#include "platform/system.h"

namespace sfx::extract {
namespace {

constexpr uint64_t kPrime = (uint64_t{1} << 61) - 1;

uint64_t MulMod(uint64_t a, uint64_t b) {
  __extension__ using Wide = unsigned __int128;
  const Wide product = static_cast<Wide>(a) * b;
  uint64_t result =
      (static_cast<uint64_t>(product) & kPrime) + static_cast<uint64_t>(product >> 61);
  if (result >= kPrime) result -= kPrime;
  return result;
}

}  // namespace

PathHasher::PathHasher() { point_ = platform::RandomBits() % (kPrime - 2) + 2; }

uint64_t PathHasher::Add(uint64_t state, char16_t unit) const {
  // Units count from 1, so that a leading zero unit changes the hash too.
  uint64_t next = MulMod(state, point_) + unit + 1u;
  if (next >= kPrime) next -= kPrime;
  return next;
}

uint64_t PathHasher::Add(uint64_t state, WideStringView text) const {
  for (const char16_t unit : text) state = Add(state, unit);
  return state;
}

TextSet::TextSet() : key_(platform::RandomBits()) {}

uint32_t TextSet::Hash(WideStringView text) const {
  constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  uint64_t state = key_ ^ (text.size() * kMultiplier);
  size_t i = 0;
  for (; i + 4 <= text.size(); i += 4) {
    uint64_t word = 0;
    std::memcpy(&word, text.data() + i, sizeof word);
    state = (state ^ word) * kMultiplier;
    state ^= state >> 32;
  }
  uint64_t tail = 0;
  for (; i < text.size(); ++i) tail = tail << 16 | text[i];
  state = (state ^ tail) * kMultiplier;
  return FinishHash(state);
}

std::optional<uint32_t> TextSet::Find(WideStringView text, uint32_t hash) const {
  return set_.Find(hash, [&](uint32_t index) { return members_[index] == text; });
}

bool TextSet::Contains(WideStringView text) const { return Find(text, Hash(text)).has_value(); }

void TextSet::Insert(WideStringView text) {
  const uint32_t hash = Hash(text);
  if (Find(text, hash)) return;
  set_.Insert(hash, static_cast<uint32_t>(members_.size()));
  members_.emplace_back(text);
}

}  // namespace sfx::extract
