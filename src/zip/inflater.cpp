#include "zip/inflater.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "zip/zip_bytes.h"

namespace sfx::zip {
namespace {

// A table entry, 32 bits: the value (16), the kind (8) and the number of bits the code takes
// (8). A link's value is where its subtable starts, its kind says how many bits index it, and
// its length is the root's; a subtable's entries hold the whole length of their codes.
constexpr uint32_t kLiteral = 0x00;  // the value is the byte (or the code length)
constexpr uint32_t kBase = 0x10;     // | extra bits: the value is a length or distance base
constexpr uint32_t kEndOfBlock = 0x20;
constexpr uint32_t kInvalid = 0x40;  // a code that the format leaves unused
constexpr uint32_t kLink = 0x80;     // | subtable bits

constexpr uint32_t Entry(uint32_t value, uint32_t kind, uint32_t length) {
  return value << 16 | kind << 8 | length;
}
constexpr uint32_t EntryValue(uint32_t entry) { return entry >> 16; }
constexpr uint32_t EntryKind(uint32_t entry) { return (entry >> 8) & 0xFF; }
constexpr uint32_t EntryLength(uint32_t entry) { return entry & 0xFF; }
constexpr uint64_t LowBits(unsigned count) { return (uint64_t{1} << count) - 1; }

// The entry that `bits` (the next input bits, the first lowest) select in `table`, whose root is
// indexed by `root_bits`: through its link when the code is longer than the root.
inline uint32_t Lookup(const uint32_t* table, unsigned root_bits, uint64_t bits) {
  const uint32_t entry = table[bits & LowBits(root_bits)];
  if ((EntryKind(entry) & kLink) == 0) return entry;
  return table[EntryValue(entry) + ((bits >> root_bits) & LowBits(EntryKind(entry) & 0x0F))];
}

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistanceBase[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
// The order in which a dynamic block gives the lengths of the code-length code.
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                          11, 4,  12, 3, 13, 2, 14, 1, 15};

enum class CodeKind { kCodeLengths, kLitLen, kDistance };

uint32_t SymbolEntry(CodeKind kind, unsigned symbol, unsigned length) {
  switch (kind) {
    case CodeKind::kCodeLengths: return Entry(symbol, kLiteral, length);
    case CodeKind::kLitLen:
      if (symbol < 256) return Entry(symbol, kLiteral, length);
      if (symbol == 256) return Entry(0, kEndOfBlock, length);
      if (symbol < 286) {
        return Entry(kLengthBase[symbol - 257], kBase | kLengthExtra[symbol - 257], length);
      }
      return Entry(0, kInvalid, length);
    case CodeKind::kDistance:
      if (symbol < 30) {
        // Distance codes 4 and up take (code / 2 - 1) extra bits.
        const unsigned extra = symbol < 4 ? 0 : symbol / 2 - 1;
        return Entry(kDistanceBase[symbol], kBase | extra, length);
      }
      return Entry(0, kInvalid, length);
  }
  return Entry(0, kInvalid, length);
}

unsigned Reverse(unsigned code, unsigned length) {
  unsigned reversed = 0;
  for (unsigned i = 0; i < length; ++i, code >>= 1) reversed = reversed << 1 | (code & 1);
  return reversed;
}

// Builds the table of the canonical code whose lengths are lengths[0, count): the root indexed by
// the first `root` bits of the input, then a subtable for each prefix that longer codes share.
// Fails on an over-subscribed code, and on an incomplete one unless zlib takes it: an empty
// literal/length or distance code, or one with a single code of length 1 (the other half then
// decodes as invalid).
bool BuildTable(CodeKind kind, const uint8_t* lengths, unsigned count, unsigned root,
                uint32_t* table, size_t capacity) {
  unsigned counts[16] = {};
  for (unsigned i = 0; i < count; ++i) ++counts[lengths[i]];
  counts[0] = 0;
  unsigned longest = 15;
  while (longest > 0 && counts[longest] == 0) --longest;
  const unsigned root_size = 1u << root;
  if (longest == 0) {
    if (kind == CodeKind::kCodeLengths) return false;
    std::fill_n(table, root_size, Entry(0, kInvalid, 1));
    return true;
  }
  int left = 1;
  for (unsigned length = 1; length <= 15; ++length) {
    left = left * 2 - static_cast<int>(counts[length]);
    if (left < 0) return false;
  }
  if (left > 0) {
    if (kind == CodeKind::kCodeLengths || longest != 1) return false;
    std::fill_n(table, root_size, Entry(0, kInvalid, 1));
  }

  // Symbols sorted by length, then by value: the order of their canonical codes.
  unsigned offsets[16];
  offsets[1] = 0;
  for (unsigned length = 1; length < 15; ++length) {
    offsets[length + 1] = offsets[length] + counts[length];
  }
  const unsigned total = offsets[15] + counts[15];
  uint16_t sorted[288];
  for (unsigned i = 0; i < count; ++i) {
    if (lengths[i] != 0) sorted[offsets[lengths[i]]++] = static_cast<uint16_t>(i);
  }

  unsigned code = 0;  // the canonical code, first bit highest
  unsigned code_length = lengths[sorted[0]];
  size_t next_subtable = root_size;
  unsigned subtable_prefix = root_size;  // none yet
  size_t subtable = 0;
  unsigned subtable_bits = 0;
  for (unsigned i = 0; i < total; ++i) {
    const unsigned symbol = sorted[i];
    const unsigned length = lengths[symbol];
    if (i > 0) {
      code = (code + 1) << (length - code_length);
      code_length = length;
    }
    const unsigned reversed = Reverse(code, length);  // the input gives the first bit lowest
    const uint32_t entry = SymbolEntry(kind, symbol, length);
    if (length <= root) {
      for (unsigned j = reversed; j < root_size; j += 1u << length) table[j] = entry;
      continue;
    }
    const unsigned prefix = reversed & (root_size - 1);
    if (prefix != subtable_prefix) {
      // Codes that share a prefix are consecutive, the longest last: the subtable is indexed by
      // the bits that the longest has after the root.
      unsigned longest_here = length;
      unsigned next_code = code;
      unsigned next_length = length;
      for (unsigned k = i + 1; k < total; ++k) {
        const unsigned length_k = lengths[sorted[k]];
        next_code = (next_code + 1) << (length_k - next_length);
        next_length = length_k;
        if (next_code >> (length_k - root) != code >> (length - root)) break;
        longest_here = length_k;
      }
      subtable_bits = longest_here - root;
      if (next_subtable + (size_t{1} << subtable_bits) > capacity) return false;
      subtable = next_subtable;
      next_subtable += size_t{1} << subtable_bits;
      subtable_prefix = prefix;
      table[prefix] = Entry(static_cast<uint32_t>(subtable), kLink | subtable_bits, root);
    }
    for (unsigned j = reversed >> root; j < (1u << subtable_bits); j += 1u << (length - root)) {
      table[subtable + j] = entry;
    }
  }
  return true;
}

// The fixed code's tables (block type 1), built at the first use, once for all threads.
struct FixedTables {
  uint32_t lit_len[1 << Inflater::kLitLenTableBits];
  uint32_t distances[1 << Inflater::kDistanceTableBits];

  FixedTables() {
    uint8_t lengths[288];
    std::fill_n(lengths, 144, 8);
    std::fill_n(lengths + 144, 112, 9);
    std::fill_n(lengths + 256, 24, 7);
    std::fill_n(lengths + 280, 8, 8);
    const bool built_lit_len = BuildTable(CodeKind::kLitLen, lengths, 288,
                                          Inflater::kLitLenTableBits, lit_len, std::size(lit_len));
    std::fill_n(lengths, 32, 5);
    const bool built_distances =
        BuildTable(CodeKind::kDistance, lengths, 32, Inflater::kDistanceTableBits, distances,
                   std::size(distances));
    assert(built_lit_len && built_distances);
    (void)built_lit_len;
    (void)built_distances;
  }
};

const FixedTables& Fixed() {
  static const FixedTables tables;
  return tables;
}

// The fast loop runs while a whole length/distance pair (at most 48 bits) fits in the bits a
// refill leaves (at least 56), a refill may load 8 bytes, and the longest match fits in the
// output with the 8 bytes that word copies may write past it.
constexpr size_t kFastInput = 8;
constexpr size_t kFastOutput = 258 + 8;

// Copies a match of `length` bytes from `distance` back, both within the output, 8 bytes at a
// time; may write up to 7 bytes past the match.
inline uint8_t* CopyMatch(uint8_t* out, unsigned distance, unsigned length) {
  const uint8_t* from = out - distance;
  uint8_t* const end = out + length;
  if (distance == 1) {
    std::memset(out, *from, length);
    return end;
  }
  // With a distance under 8 each word holds `distance` good bytes: step by that much.
  const unsigned step = distance < 8 ? distance : 8;
  do {
    uint64_t word;
    std::memcpy(&word, from, 8);
    std::memcpy(out, &word, 8);
    out += step;
    from += step;
  } while (out < end);
  return end;
}

}  // namespace

void Inflater::Reset() {
  bits_ = 0;
  bit_count_ = 0;
  state_ = State::kHeader;
  final_block_ = false;
  error_ = nullptr;
  window_next_ = 0;
  window_have_ = 0;
}

Inflater::Result Inflater::Inflate(const uint8_t* in, size_t in_size, size_t* consumed,
                                   uint8_t* out, size_t out_size, size_t* produced) {
  in_ = in;
  in_end_ = in + in_size;
  out_begin_ = out_ = out;
  out_end_ = out + out_size;
  const Result result = Run();
  *consumed = static_cast<size_t>(in_ - in);
  *produced = static_cast<size_t>(out_ - out);
  // Once the stream is over, its window is no longer needed.
  if (result == Result::kMore) KeepWindow();
  return result;
}

Inflater::Result Inflater::Fail(const char* error) {
  error_ = error;
  state_ = State::kError;
  return Result::kError;
}

void Inflater::KeepWindow() {
  const size_t size = static_cast<size_t>(out_ - out_begin_);
  if (size >= kWindowSize) {
    std::memcpy(window_, out_ - kWindowSize, kWindowSize);
    window_next_ = 0;
    window_have_ = kWindowSize;
    return;
  }
  const size_t first = std::min<size_t>(size, kWindowSize - window_next_);
  std::memcpy(window_ + window_next_, out_begin_, first);
  std::memcpy(window_, out_begin_ + first, size - first);
  window_next_ = static_cast<unsigned>((window_next_ + size) % kWindowSize);
  window_have_ = static_cast<unsigned>(std::min<size_t>(window_have_ + size, kWindowSize));
}

// Brings the bit buffer to at least `count` bits (at most 32), a byte at a time, so that no
// byte is taken before one of its bits is needed. False when the input runs out first.
bool Inflater::Need(unsigned count) {
  while (bit_count_ < count) {
    if (!TakeByte()) return false;
  }
  return true;
}

// One more input byte into the bit buffer; false when the input has run out.
bool Inflater::TakeByte() {
  if (in_ == in_end_) return false;
  bits_ |= uint64_t{*in_++} << bit_count_;
  bit_count_ += 8;
  return true;
}

uint32_t Inflater::Take(unsigned count) {
  const auto value = static_cast<uint32_t>(bits_ & LowBits(count));
  bits_ >>= count;
  bit_count_ -= count;
  return value;
}

// The entry of the next code, without taking its bits. Bits past those buffered read as zeros,
// which can only give an entry longer than the buffered bits: more input is then brought in.
bool Inflater::Peek(const uint32_t* table, unsigned table_bits, uint32_t* entry) {
  for (;;) {
    const uint32_t found = Lookup(table, table_bits, bits_);
    if (EntryLength(found) <= bit_count_) {
      *entry = found;
      return true;
    }
    if (!TakeByte()) return false;
  }
}

Inflater::Result Inflater::Run() {
  for (;;) {
    switch (state_) {
      case State::kHeader: {
        if (!Need(3)) return Result::kMore;
        final_block_ = Take(1) != 0;
        switch (Take(2)) {
          case 0:
            Take(bit_count_ & 7);  // stored data starts at a byte boundary
            state_ = State::kStoredLengths;
            break;
          case 1:
            lit_len_ = Fixed().lit_len;
            distances_ = Fixed().distances;
            state_ = State::kSymbols;
            break;
          case 2: state_ = State::kTableCounts; break;
          default: return Fail("invalid block type");
        }
        break;
      }
      case State::kStoredLengths: {
        if (!Need(32)) return Result::kMore;
        const uint32_t length = Take(16);
        if (length != (~Take(16) & 0xFFFF)) return Fail("invalid stored block lengths");
        stored_left_ = length;
        state_ = State::kStored;
        break;
      }
      case State::kStored: {
        assert(bit_count_ == 0);
        const size_t size = std::min<size_t>({stored_left_, static_cast<size_t>(in_end_ - in_),
                                              static_cast<size_t>(out_end_ - out_)});
        if (size > 0) std::memcpy(out_, in_, size);
        in_ += size;
        out_ += size;
        stored_left_ -= static_cast<unsigned>(size);
        if (stored_left_ > 0) return Result::kMore;
        state_ = final_block_ ? State::kEnd : State::kHeader;
        break;
      }
      case State::kTableCounts: {
        if (!Need(14)) return Result::kMore;
        lit_len_count_ = 257 + Take(5);
        distance_count_ = 1 + Take(5);
        code_length_count_ = 4 + Take(4);
        if (lit_len_count_ > 286 || distance_count_ > 30) {
          return Fail("too many length or distance symbols");
        }
        lengths_read_ = 0;
        state_ = State::kCodeLengthLengths;
        break;
      }
      case State::kCodeLengthLengths: {
        for (; lengths_read_ < code_length_count_; ++lengths_read_) {
          if (!Need(3)) return Result::kMore;
          lengths_[kCodeLengthOrder[lengths_read_]] = static_cast<uint8_t>(Take(3));
        }
        for (; lengths_read_ < 19; ++lengths_read_) lengths_[kCodeLengthOrder[lengths_read_]] = 0;
        if (!BuildTable(CodeKind::kCodeLengths, lengths_, 19, 7, code_length_table_,
                        std::size(code_length_table_))) {
          return Fail("invalid code lengths set");
        }
        lengths_read_ = 0;
        state_ = State::kCodeLengths;
        break;
      }
      case State::kCodeLengths: {
        if (!ReadCodeLengths()) return state_ == State::kError ? Result::kError : Result::kMore;
        if (lengths_[256] == 0) return Fail("invalid code -- missing end-of-block");
        if (!BuildTable(CodeKind::kLitLen, lengths_, lit_len_count_, kLitLenTableBits,
                        dynamic_lit_len_, std::size(dynamic_lit_len_))) {
          return Fail("invalid literal/lengths set");
        }
        if (!BuildTable(CodeKind::kDistance, lengths_ + lit_len_count_, distance_count_,
                        kDistanceTableBits, dynamic_distances_, std::size(dynamic_distances_))) {
          return Fail("invalid distances set");
        }
        lit_len_ = dynamic_lit_len_;
        distances_ = dynamic_distances_;
        state_ = State::kSymbols;
        break;
      }
      case State::kSymbols: {
        // The fast loop starts between items (fewer than 8 bits buffered), so that the whole
        // bytes it gives back at its end all come from this call's input.
        if (bit_count_ < 8 && static_cast<size_t>(in_end_ - in_) >= kFastInput &&
            static_cast<size_t>(out_end_ - out_) >= kFastOutput) {
          if (!RunFast()) return Result::kError;
          if (state_ != State::kSymbols) break;
        }
        if (out_ == out_end_) return Result::kMore;
        uint32_t entry;
        if (!Peek(lit_len_, kLitLenTableBits, &entry)) return Result::kMore;
        const uint32_t kind = EntryKind(entry);
        if (kind == kLiteral) {
          Take(EntryLength(entry));
          *out_++ = static_cast<uint8_t>(EntryValue(entry));
          break;
        }
        if (kind == kEndOfBlock) {
          Take(EntryLength(entry));
          state_ = final_block_ ? State::kEnd : State::kHeader;
          break;
        }
        if ((kind & kBase) == 0) return Fail("invalid literal/length code");
        // The length's extra bits come with its code, so that nothing is half taken.
        if (!Need(EntryLength(entry) + (kind & 0x0F))) return Result::kMore;
        Take(EntryLength(entry));
        length_ = EntryValue(entry) + Take(kind & 0x0F);
        state_ = State::kDistance;
        break;
      }
      case State::kDistance: {
        uint32_t entry;
        if (!Peek(distances_, kDistanceTableBits, &entry)) return Result::kMore;
        const uint32_t kind = EntryKind(entry);
        if ((kind & kBase) == 0) return Fail("invalid distance code");
        if (!Need(EntryLength(entry) + (kind & 0x0F))) return Result::kMore;
        Take(EntryLength(entry));
        distance_ = EntryValue(entry) + Take(kind & 0x0F);
        if (distance_ > window_have_ + static_cast<size_t>(out_ - out_begin_)) {
          return Fail("invalid distance too far back");
        }
        state_ = State::kCopy;
        break;
      }
      case State::kCopy: {
        for (; length_ > 0; --length_) {
          if (out_ == out_end_) return Result::kMore;
          const size_t written = static_cast<size_t>(out_ - out_begin_);
          *out_ = distance_ <= written
                      ? out_[-static_cast<ptrdiff_t>(distance_)]
                      : window_[(window_next_ + kWindowSize - (distance_ - written)) % kWindowSize];
          ++out_;
        }
        state_ = State::kSymbols;
        break;
      }
      case State::kEnd: return Result::kEnd;
      case State::kError: return Result::kError;
    }
  }
}

// Reads the code lengths of the literal/length and distance codes (they run on from one into
// the other). False when the input runs out (to be resumed) or on an error (state_ is kError).
bool Inflater::ReadCodeLengths() {
  const unsigned total = lit_len_count_ + distance_count_;
  while (lengths_read_ < total) {
    uint32_t entry;
    if (!Peek(code_length_table_, 7, &entry)) return false;
    const unsigned symbol = EntryValue(entry);
    const unsigned length = EntryLength(entry);
    if (symbol < 16) {
      Take(length);
      lengths_[lengths_read_++] = static_cast<uint8_t>(symbol);
      continue;
    }
    // 16: the previous length 3 to 6 times; 17: 3 to 10 zeros; 18: 11 to 138 zeros.
    const unsigned extra = symbol == 16 ? 2 : symbol == 17 ? 3 : 7;
    if (!Need(length + extra)) return false;
    Take(length);
    const unsigned repeat = Take(extra) + (symbol == 18 ? 11 : 3);
    uint8_t value = 0;
    if (symbol == 16) {
      if (lengths_read_ == 0) {
        Fail("invalid bit length repeat");
        return false;
      }
      value = lengths_[lengths_read_ - 1];
    }
    if (repeat > total - lengths_read_) {
      Fail("invalid bit length repeat");
      return false;
    }
    std::memset(lengths_ + lengths_read_, value, repeat);
    lengths_read_ += repeat;
  }
  return true;
}

// Decodes the current block's codes while the input and the output leave room for the longest
// item, with the bit buffer refilled a word at a time. Stops at the end of the block (state_ then
// says what follows) or where the room runs short; false on an error.
bool Inflater::RunFast() {
  const uint8_t* in = in_;
  const uint8_t* const in_end = in_end_;
  uint8_t* out = out_;
  uint8_t* const out_begin = out_begin_;
  uint8_t* const out_end = out_end_;
  uint64_t bits = bits_;
  unsigned bit_count = bit_count_;
  const uint32_t* const lit_len = lit_len_;
  const uint32_t* const distances = distances_;
  const char* error = nullptr;

  while (static_cast<size_t>(in_end - in) >= kFastInput &&
         static_cast<size_t>(out_end - out) >= kFastOutput) {
    // Whole bytes only: the bits above bit_count hold the start of the next byte, which the
    // next refill puts back in the same place.
    bits |= LoadLe64(reinterpret_cast<const char*>(in)) << bit_count;
    in += (63 - bit_count) >> 3;
    bit_count |= 56;

    uint32_t entry = Lookup(lit_len, kLitLenTableBits, bits);
    bits >>= EntryLength(entry);
    bit_count -= EntryLength(entry);
    uint32_t kind = EntryKind(entry);
    if (kind == kLiteral) {
      *out++ = static_cast<uint8_t>(EntryValue(entry));
      // A second literal fits in the bits left (at least 41) without a refill.
      entry = lit_len[bits & LowBits(kLitLenTableBits)];
      if (EntryKind(entry) != kLiteral) continue;
      bits >>= EntryLength(entry);
      bit_count -= EntryLength(entry);
      *out++ = static_cast<uint8_t>(EntryValue(entry));
      continue;
    }
    if ((kind & kBase) == 0) {
      if (kind == kEndOfBlock) {
        state_ = final_block_ ? State::kEnd : State::kHeader;
      } else {
        error = "invalid literal/length code";
      }
      break;
    }
    unsigned length = EntryValue(entry) + static_cast<unsigned>(bits & LowBits(kind & 0x0F));
    bits >>= kind & 0x0F;
    bit_count -= kind & 0x0F;

    entry = Lookup(distances, kDistanceTableBits, bits);
    bits >>= EntryLength(entry);
    bit_count -= EntryLength(entry);
    kind = EntryKind(entry);
    if ((kind & kBase) == 0) {
      error = "invalid distance code";
      break;
    }
    const unsigned distance =
        EntryValue(entry) + static_cast<unsigned>(bits & LowBits(kind & 0x0F));
    bits >>= kind & 0x0F;
    bit_count -= kind & 0x0F;

    const size_t written = static_cast<size_t>(out - out_begin);
    if (distance > written) {
      // The match starts in the window: copy that part, then go on within the output.
      const size_t back = distance - written;
      if (back > window_have_) {
        error = "invalid distance too far back";
        break;
      }
      const size_t from = (window_next_ + kWindowSize - back) % kWindowSize;
      const size_t size = std::min<size_t>(length, back);
      const size_t first = std::min(size, kWindowSize - from);
      std::memcpy(out, window_ + from, first);
      std::memcpy(out + first, window_, size - first);
      out += size;
      length -= static_cast<unsigned>(size);
      if (length == 0) continue;
    }
    out = CopyMatch(out, distance, length);
  }

  // Whole bytes go back to the input, so that no byte is taken before it is needed.
  in -= bit_count >> 3;
  bit_count &= 7;
  bits &= LowBits(bit_count);
  in_ = in;
  out_ = out;
  bits_ = bits;
  bit_count_ = bit_count;
  if (error != nullptr) {
    Fail(error);
    return false;
  }
  return true;
}

}  // namespace sfx::zip
