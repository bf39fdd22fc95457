// Little-endian fields: loading from a buffer whose length was checked, a cursor for records
// whose lengths come from the data, and appending for the writer.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace sfx::zip {

// A little-endian field of `T`'s width. On a little-endian machine it is a plain load, which
// the compiler sees as the one instruction it is (and inlines); byte by byte on the others.
template <typename T>
T LoadLe(const char* p) {
  T value = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&value, p, sizeof value);
  } else {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    for (size_t i = 0; i < sizeof value; ++i) value |= static_cast<T>(T{b[i]} << (8 * i));
  }
  return value;
}
inline uint16_t LoadLe16(const char* p) { return LoadLe<uint16_t>(p); }
inline uint32_t LoadLe32(const char* p) { return LoadLe<uint32_t>(p); }
inline uint64_t LoadLe64(const char* p) { return LoadLe<uint64_t>(p); }

inline void AppendLe16(std::string& out, uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}
inline void AppendLe32(std::string& out, uint32_t value) {
  AppendLe16(out, static_cast<uint16_t>(value & 0xFFFF));
  AppendLe16(out, static_cast<uint16_t>(value >> 16));
}
inline void AppendLe64(std::string& out, uint64_t value) {
  AppendLe32(out, static_cast<uint32_t>(value & 0xFFFFFFFF));
  AppendLe32(out, static_cast<uint32_t>(value >> 32));
}

// Reads fields from a byte range. Each call either consumes exactly what it returns or fails
// and leaves the cursor where it was; nothing is ever read past the range.
class ByteCursor {
 public:
  explicit ByteCursor(std::string_view bytes) : bytes_(bytes) {}

  size_t remaining() const { return bytes_.size() - position_; }
  size_t position() const { return position_; }
  std::string_view rest() const { return bytes_.substr(position_); }

  bool Read8(uint8_t* value) {
    if (remaining() < 1) return false;
    *value = static_cast<uint8_t>(bytes_[position_]);
    position_ += 1;
    return true;
  }
  bool Read16(uint16_t* value) {
    if (remaining() < 2) return false;
    *value = LoadLe16(bytes_.data() + position_);
    position_ += 2;
    return true;
  }
  bool Read32(uint32_t* value) {
    if (remaining() < 4) return false;
    *value = LoadLe32(bytes_.data() + position_);
    position_ += 4;
    return true;
  }
  bool Read64(uint64_t* value) {
    if (remaining() < 8) return false;
    *value = LoadLe64(bytes_.data() + position_);
    position_ += 8;
    return true;
  }
  bool ReadBytes(size_t count, std::string_view* value) {
    if (remaining() < count) return false;
    *value = bytes_.substr(position_, count);
    position_ += count;
    return true;
  }
  bool Skip(size_t count) {
    if (remaining() < count) return false;
    position_ += count;
    return true;
  }

 private:
  std::string_view bytes_;
  size_t position_ = 0;
};

}  // namespace sfx::zip
