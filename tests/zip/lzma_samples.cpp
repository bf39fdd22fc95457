/*
 * Builds small-effort LZMA and .xz data by hand, without a compression library. One path codes
 * each byte as a literal through an adaptive range encoder, which must be flushed before its
 * output is complete. The other wraps the data in stored LZMA2 chunks and appends the index and
 * footer, whose sizes and CRCs are taken from the bytes already written, so the order of the
 * writes matters.
 */
#include "zip/lzma_samples.h"

#include <cstdint>
#include <vector>

#include "common/crc32.h"

namespace sfx::zip::testing {
namespace {

// LZMA's range encoder: adaptive bits, the carry held back in `cache` until it is known.
class RangeEncoder {
 public:
  explicit RangeEncoder(std::string* out) : out_(out) {}
  void Bit(uint16_t* prob, unsigned bit) {
    // `*prob` is the chance of a zero out of 2048. At 1024 the full range gives a bound of
    // 0x7FFFFC00; a zero then raises the value to 1056 and a one lowers it to 992.
    const uint32_t bound = (range_ >> 11) * *prob;
    if (bit == 0) {
      range_ = bound;
      *prob = static_cast<uint16_t>(*prob + ((2048 - *prob) >> 5));
    } else {
      low_ += bound;
      range_ -= bound;
      *prob = static_cast<uint16_t>(*prob - (*prob >> 5));
    }
    while (range_ < (1u << 24)) {
      range_ <<= 8;
      ShiftLow();
    }
  }
  void Flush() {
    // Five shifts push out the held byte and the four bytes of `low_`.
    for (int i = 0; i < 5; ++i) ShiftLow();
  }

 private:
  void ShiftLow() {
    // A top byte of 0xFF could still pass a later carry on, so it is only counted. With 0x12 held
    // and two such bytes waiting, a carry writes 13 00 00.
    if (static_cast<uint32_t>(low_) < 0xFF000000u || (low_ >> 32) != 0) {
      const auto carry = static_cast<uint8_t>(low_ >> 32);
      uint8_t byte = cache_;
      do {
        out_->push_back(static_cast<char>(static_cast<uint8_t>(byte + carry)));
        byte = 0xFF;
      } while (--cache_size_ != 0);
      cache_ = static_cast<uint8_t>(low_ >> 24);
    }
    ++cache_size_;
    low_ = (low_ & 0x00FFFFFFu) << 8;
  }

  std::string* out_;
  uint64_t low_ = 0;
  uint32_t range_ = 0xFFFFFFFFu;
  uint8_t cache_ = 0;
  // Starts at one so that the first shift writes the zero byte with which an LZMA stream begins.
  uint64_t cache_size_ = 1;
};

void Put32(std::string* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>(value >> (8 * i)));
}

// Seven bits per byte, lowest first: 300 becomes AC 02, and zero still takes one byte.
void PutVarint(std::string* out, uint64_t value) {
  while (value >= 0x80) {
    out->push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out->push_back(static_cast<char>(value));
}

void PadToFour(std::string* out, size_t from) {
  while ((out->size() - from) % 4 != 0) out->push_back('\0');
}

}  // namespace

std::string LzmaEntryOfLiterals(const std::string& data) {
  std::string out = {'\x10', '\x02', '\x05', '\x00', '\x5D'};  // version, size 5, lc/lp/pb
  Put32(&out, 1u << 16);
  // After a literal the state stays 0: one is-match bit per position state, and the literal's
  // tree under the previous byte's top three bits.
  std::vector<uint16_t> is_match(4, 1024);
  std::vector<uint16_t> literals(0x300 * 8, 1024);
  RangeEncoder encoder(&out);
  uint8_t previous = 0;
  for (size_t pos = 0; pos < data.size(); ++pos) {
    encoder.Bit(&is_match[pos & 3], 0);
    // After 'a' (0x61) the group is 3, at offset 0x900.
    uint16_t* probs = literals.data() + 0x300 * (previous >> 5);
    const auto byte = static_cast<uint8_t>(data[pos]);
    // The leading one keeps prefixes of different lengths on separate probabilities.
    unsigned symbol = 1;
    for (int bit = 7; bit >= 0; --bit) {
      const unsigned b = (byte >> bit) & 1;
      encoder.Bit(probs + symbol, b);
      symbol = (symbol << 1) | b;
    }
    previous = byte;
  }
  encoder.Flush();
  return out;
}

std::string XzOfUncompressedChunks(const std::string& data) {
  std::string xz = {'\xFD', '7', 'z', 'X', 'Z', '\0', '\0', '\x01'};  // CRC-32 check
  Put32(&xz, Crc32Update(0, xz.data() + 6, 2));
  const size_t block = xz.size();
  // The block header: its size, no sizes, one filter (LZMA2, a 4 KiB dictionary).
  const std::string header = {'\x02', '\x00', '\x21', '\x01', '\x00', '\x00', '\x00', '\x00'};
  xz += header;
  // With this CRC the header is 12 bytes, matching its size byte: (2 + 1) * 4.
  Put32(&xz, Crc32Update(0, header.data(), header.size()));
  for (size_t pos = 0; pos < data.size(); pos += 65536) {
    const size_t size = std::min<size_t>(65536, data.size() - pos);
    // The first chunk must reset the dictionary; later ones keep it.
    xz.push_back(pos == 0 ? '\x01' : '\x02');
    // Stored as size minus one, high byte first, so 65536 fits as FF FF.
    xz.push_back(static_cast<char>((size - 1) >> 8));
    xz.push_back(static_cast<char>(size - 1));
    xz.append(data, pos, size);
  }
  xz.push_back('\0');
  // Taken before padding, which the index excludes, with 4 for the check: five data bytes give 21
  // + 4 = 25.
  const uint64_t unpadded = xz.size() - block + 4;
  PadToFour(&xz, block);
  Put32(&xz, Crc32Update(0, data.data(), data.size()));
  // The index: one record, padding, its CRC-32; then the footer.
  const size_t index = xz.size();
  xz.push_back('\0');
  PutVarint(&xz, 1);
  PutVarint(&xz, unpadded);
  PutVarint(&xz, data.size());
  PadToFour(&xz, index);
  Put32(&xz, Crc32Update(0, xz.data() + index, xz.size() - index));
  std::string footer;
  Put32(&footer, static_cast<uint32_t>((xz.size() - index) / 4 - 1));
  footer += std::string("\0\x01", 2);
  // The footer's CRC precedes the fields it covers, so they are built apart.
  Put32(&xz, Crc32Update(0, footer.data(), footer.size()));
  xz += footer;
  xz += "YZ";
  return xz;
}

}  // namespace sfx::zip::testing
