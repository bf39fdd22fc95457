#include "der_reader.h"

namespace sfx::pack {
namespace {

constexpr uint8_t kHighTagNumber = 0x1F;
constexpr uint8_t kLongLength = 0x80;
constexpr size_t kMaxLengthBytes = 4;

}  // namespace

std::optional<DerElement> DerReader::Peek() const {
  if (rest_.size() < 2) return std::nullopt;
  const auto tag = static_cast<uint8_t>(rest_[0]);
  if ((tag & kHighTagNumber) == kHighTagNumber) return std::nullopt;
  const auto first = static_cast<uint8_t>(rest_[1]);
  size_t header = 2;
  uint64_t length = first;
  if ((first & kLongLength) != 0) {
    const size_t bytes = first & ~kLongLength;
    if (bytes == 0 || bytes > kMaxLengthBytes || rest_.size() - 2 < bytes) return std::nullopt;
    length = 0;
    for (size_t i = 0; i < bytes; ++i) length = length << 8 | static_cast<uint8_t>(rest_[2 + i]);
    header += bytes;
  }
  if (length > rest_.size() - header) return std::nullopt;
  const auto size = static_cast<size_t>(length);
  return DerElement{tag, rest_.substr(header, size), rest_.substr(0, header + size)};
}

std::optional<DerElement> DerReader::Next() {
  auto element = Peek();
  if (element) rest_.remove_prefix(element->encoding.size());
  return element;
}

std::optional<DerElement> DerReader::Next(uint8_t tag) {
  auto element = Peek();
  if (!element || element->tag != tag) return std::nullopt;
  rest_.remove_prefix(element->encoding.size());
  return element;
}

std::string DottedOid(std::string_view content) {
  std::string dotted;
  uint64_t arc = 0;
  bool first = true;
  bool broken = false;
  for (const char c : content) {
    const auto byte = static_cast<uint8_t>(c);
    if (arc > (UINT64_MAX >> 7)) broken = true;
    arc = arc << 7 | (byte & 0x7F);
    if ((byte & 0x80) != 0) continue;
    if (!dotted.empty()) dotted.push_back('.');
    if (broken) {
      dotted.push_back('?');
    } else if (first) {
      // The first byte holds two arcs: 40 times the first (0, 1 or 2) plus the second.
      const uint64_t top = arc < 80 ? arc / 40 : 2;
      dotted += std::to_string(top) + "." + std::to_string(arc - 40 * top);
    } else {
      dotted += std::to_string(arc);
    }
    first = false;
    broken = false;
    arc = 0;
  }
  if (content.empty() || (static_cast<uint8_t>(content.back()) & 0x80) != 0) {
    if (!dotted.empty()) dotted.push_back('.');
    dotted.push_back('?');
  }
  return dotted;
}

}  // namespace sfx::pack
