#include "zip/lzma_decoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "zip/zip_error.h"

// The decoder follows the published description of LZMA: a range decoder over adaptive binary
// probabilities (11 bits, moved by 1/32 of the distance to the bit's end), twelve states after
// literals and matches, literals coded in a tree of 256 leaves under their context (the previous
// byte's top lc bits and the position's low lp bits), after a match with the byte at the last
// distance as a guide, lengths of 2 to 273 in three ranges by the position's low pb bits, and
// distances by a 6-bit slot and its footer bits (reverse trees below slot 14, direct bits and a
// 4-bit aligned tree above). LZMA2 cuts a stream into chunks: uncompressed ones, and LZMA ones
// whose header gives both sizes and says what to reset (state, properties, dictionary).

#define SFX_LZMA_INLINE inline __attribute__((always_inline))
// Out of line and made for size: the careful path, which only a chunk's last bytes and input in
// small pieces take.
#if defined(__clang__)
#define SFX_LZMA_FOR_SIZE __attribute__((noinline, minsize))
#else
#define SFX_LZMA_FOR_SIZE __attribute__((noinline, optimize("Os")))
#endif

namespace sfx::zip {

enum class LzmaDecoder::Step : uint8_t {
  kProgress,  // the room is used up, or the input (more is needed)
  kEnd,       // the stream ended
  kError,     // status_ says why
};

enum class LzmaDecoder::Phase : uint8_t {
  kIdle,          // no stream started
  kControl,       // LZMA2: the next chunk's control byte
  kChunkHeader,   // LZMA2: the rest of the chunk's header
  kUncompressed,  // LZMA2: the bytes of an uncompressed chunk
  kRangeInit,     // the five bytes that start the range decoder
  kSymbols,       // LZMA symbols
  kEndMarker,     // a raw stream of known size: its end marker, where one may follow
  kEnd,
  kError,
};

namespace {

constexpr uint32_t kTop = 1u << 24;
constexpr unsigned kProbBits = 11;
constexpr unsigned kMoveBits = 5;
constexpr uint16_t kProbInit = 1u << (kProbBits - 1);
constexpr unsigned kStates = 12;
constexpr unsigned kMatchMax = 273;
// The most input bytes one symbol takes: each bit decoded takes at most one, and a match with
// the longest length code and the largest distance slot decodes 48 bits.
constexpr size_t kSymbolInputMax = 48;
constexpr unsigned kLiteralCoders = 0x300;
constexpr unsigned kMaxLcPlusLp = 4;
constexpr uint32_t kMinDictionary = 4096;
// Bytes of a ring past the dictionary: the fast loop's match copies may write up to seven bytes
// past a match's end, which must not be history a later match reads.
constexpr size_t kRingSlack = 16;

struct LengthProbs {
  uint16_t choice;
  uint16_t choice2;
  uint16_t low[16][8];
  uint16_t mid[16][8];
  uint16_t high[256];
};

enum class Symbol : uint8_t { kLiteral, kShortRep, kRep, kMatch };

uint8_t StateAfterLiteral(unsigned state) {
  return static_cast<uint8_t>(state < 4 ? 0 : state < 10 ? state - 3 : state - 6);
}

}  // namespace

struct LzmaDecoder::Probabilities {
  uint16_t is_match[kStates][16];
  uint16_t is_rep[kStates];
  uint16_t is_rep0[kStates];
  uint16_t is_rep1[kStates];
  uint16_t is_rep2[kStates];
  uint16_t is_rep0_long[kStates][16];
  uint16_t slot[4][64];
  uint16_t special[115];  // the reverse trees of slots 4 to 13, each from its base + 1
  uint16_t align[16];
  LengthProbs match_length;
  LengthProbs rep_length;
  uint16_t literal[kLiteralCoders << kMaxLcPlusLp];
};

namespace {

// The range decoder over `in`. The checked coder (kChecked) reads no further than `end`: reading
// past it marks the run as starved instead; and in a dry run (`learn` false) it learns nothing,
// the probabilities and the distances staying as they are. The fast coder reads without a check
// and always learns.
template <bool kChecked>
struct Coder {
  uint32_t range;
  uint32_t code;
  const uint8_t* in;
  const uint8_t* end;
  bool starved;
  bool learn;

  SFX_LZMA_INLINE bool Learns() const { return !kChecked || learn; }
  SFX_LZMA_INLINE void Normalize() {
    if (range < kTop) {
      range <<= 8;
      if (kChecked && in == end) {
        starved = true;
        code <<= 8;
      } else {
        code = (code << 8) | *in++;
      }
    }
  }
  SFX_LZMA_INLINE unsigned BitBody(uint16_t* prob) {
    const uint32_t p = *prob;
    const uint32_t bound = (range >> kProbBits) * p;
    unsigned bit;
    if (code < bound) {
      range = bound;
      if (Learns()) *prob = static_cast<uint16_t>(p + (((1u << kProbBits) - p) >> kMoveBits));
      bit = 0;
    } else {
      range -= bound;
      code -= bound;
      if (Learns()) *prob = static_cast<uint16_t>(p - (p >> kMoveBits));
      bit = 1;
    }
    Normalize();
    return bit;
  }
  // The fast coder's bits are inlined; the checked coder's go through one small function.
  SFX_LZMA_INLINE unsigned Bit(uint16_t* prob);
  // A tree of `bits` levels, the leaves numbered from 0.
  SFX_LZMA_INLINE unsigned Tree(uint16_t* probs, unsigned bits) {
    unsigned m = 1;
    for (unsigned i = 0; i < bits; ++i) m = (m << 1) | Bit(probs + m);
    return m - (1u << bits);
  }
  // A tree whose bits come lowest first.
  SFX_LZMA_INLINE unsigned ReverseTree(uint16_t* probs, unsigned bits) {
    unsigned m = 1;
    unsigned symbol = 0;
    for (unsigned i = 0; i < bits; ++i) {
      const unsigned bit = Bit(probs + m);
      m = (m << 1) | bit;
      symbol |= bit << i;
    }
    return symbol;
  }
  SFX_LZMA_INLINE uint32_t Direct(unsigned bits) {
    uint32_t result = 0;
    do {
      range >>= 1;
      code -= range;
      const uint32_t mask = 0u - (code >> 31);
      code += range & mask;
      Normalize();
      result = (result << 1) + (mask + 1);
    } while (--bits != 0);
    return result;
  }
  SFX_LZMA_INLINE unsigned Length(LengthProbs* l, unsigned pos_state) {
    if (Bit(&l->choice) == 0) return 2 + Tree(l->low[pos_state], 3);
    if (Bit(&l->choice2) == 0) return 10 + Tree(l->mid[pos_state], 3);
    return 18 + Tree(l->high, 8);
  }
};

SFX_LZMA_FOR_SIZE unsigned CheckedBit(Coder<true>* rc, uint16_t* prob) { return rc->BitBody(prob); }

template <bool kChecked>
SFX_LZMA_INLINE unsigned Coder<kChecked>::Bit(uint16_t* prob) {
  if constexpr (kChecked) {
    return CheckedBit(this, prob);
  } else {
    return BitBody(prob);
  }
}

// What the decoding of one symbol needs to know besides the coder: the dictionary to read
// literal contexts and guide bytes from, and the state. Copied into locals for the decoding
// loop, so that the bytes written to the dictionary cannot be taken to change it.
struct Context {
  const uint8_t* window;
  size_t capacity;
  size_t pos;
  size_t start;
  bool wrapped;
  unsigned state;
  uint32_t rep0, rep1, rep2, rep3;
  unsigned lc, lp_mask, pb_mask;

  SFX_LZMA_INLINE size_t Source(uint32_t distance) const {
    // A ring's history before its start sits at its end.
    return distance < pos ? pos - distance - 1 : pos + capacity - distance - 1;
  }
  SFX_LZMA_INLINE uint8_t Previous() const {
    if (pos != start) return window[pos - 1];
    return wrapped ? window[capacity - 1] : 0;
  }
  // Bytes of history: how far back a distance may reach.
  SFX_LZMA_INLINE size_t History() const { return wrapped ? capacity : pos - start; }
};

// Decodes one symbol. A literal's byte goes to `*value`; a match's length to `*length`, and its
// distance (a new one for kMatch, the rep chosen for kRep) becomes rep0 when the coder learns.
template <bool kChecked, typename Probs>
SFX_LZMA_INLINE Symbol DecodeSymbol(Coder<kChecked>& rc, Context& c, Probs* p, unsigned* length,
                                    uint32_t* value) {
  const size_t position = c.pos - c.start;
  const unsigned pos_state = static_cast<unsigned>(position) & c.pb_mask;
  if (rc.Bit(&p->is_match[c.state][pos_state]) == 0) {
    const unsigned context = ((static_cast<unsigned>(position) & c.lp_mask) << c.lc) +
                             (static_cast<unsigned>(c.Previous()) >> (8 - c.lc));
    uint16_t* probs = p->literal + kLiteralCoders * context;
    unsigned symbol = 1;
    if (c.state < 7) {
      // The common case, unrolled.
      // Unrolled: gcc leaves the loop otherwise, and its counter costs a tenth on literals.
#pragma GCC unroll 8
      for (int i = 0; i < 8; ++i) symbol = (symbol << 1) | rc.Bit(probs + symbol);
      *value = symbol & 0xFF;
      return Symbol::kLiteral;
    }
    // After a match: the byte at rep0 guides the tree (the probabilities at 0x100 + 0x100 *
    // its bit) while its bits agree, then the plain tree goes on. `offset` is 0x100 while they
    // agree and 0 after, which picks the tables without a branch.
    unsigned guide = c.window[c.Source(c.rep0)];
    unsigned offset = 0x100;
    do {
      guide <<= 1;
      const unsigned guide_bit = guide & offset;
      const unsigned bit = rc.Bit(probs + offset + guide_bit + symbol);
      symbol = (symbol << 1) | bit;
      offset &= bit != 0 ? guide_bit : ~guide_bit;
    } while (symbol < 0x100);
    *value = symbol & 0xFF;
    return Symbol::kLiteral;
  }
  if (rc.Bit(&p->is_rep[c.state]) == 0) {
    const unsigned len = rc.Length(&p->match_length, pos_state);
    *length = len;
    const unsigned len_state = len < 6 ? len - 2 : 3;
    const unsigned slot = rc.Tree(p->slot[len_state], 6);
    uint32_t distance = slot;
    if (slot >= 4) {
      const unsigned footer = (slot >> 1) - 1;
      distance = (2 | (slot & 1)) << footer;
      if (slot < 14) {
        distance += rc.ReverseTree(p->special + distance - slot, footer);
      } else {
        distance += rc.Direct(footer - 4) << 4;
        distance += rc.ReverseTree(p->align, 4);
      }
    }
    if (rc.Learns()) {
      c.rep3 = c.rep2;
      c.rep2 = c.rep1;
      c.rep1 = c.rep0;
      c.rep0 = distance;
    }
    return Symbol::kMatch;
  }
  if (rc.Bit(&p->is_rep0[c.state]) == 0) {
    if (rc.Bit(&p->is_rep0_long[c.state][pos_state]) == 0) return Symbol::kShortRep;
  } else {
    uint32_t distance;
    if (rc.Bit(&p->is_rep1[c.state]) == 0) {
      distance = c.rep1;
    } else {
      if (rc.Bit(&p->is_rep2[c.state]) == 0) {
        distance = c.rep2;
      } else {
        distance = c.rep3;
        if (rc.Learns()) c.rep3 = c.rep2;
      }
      if (rc.Learns()) c.rep2 = c.rep1;
    }
    if (rc.Learns()) {
      c.rep1 = c.rep0;
      c.rep0 = distance;
    }
  }
  *length = rc.Length(&p->rep_length, pos_state);
  return Symbol::kRep;
}

// One symbol by the checked coder, out of line and made for size: the careful path (a chunk's
// last bytes, input in small pieces) takes it twice a symbol (dry, then for real), and one
// small copy of it is enough.
template <typename Probs>
SFX_LZMA_FOR_SIZE Symbol DecodeChecked(Coder<true>& rc, Context& c, Probs* p, unsigned* length,
                                       uint32_t* value) {
  return DecodeSymbol(rc, c, p, length, value);
}

}  // namespace

Status ParseLzmaPropertiesByte(uint8_t byte, LzmaProperties* properties) {
  if (byte >= 9 * 5 * 5) {
    return ZipFailure(StatusCode::kLzmaBadData,
                      {"the properties byte ", TextPiece::Hex(byte, 2), " is out of range"});
  }
  const unsigned lc = byte % 9;
  const unsigned lp = (byte / 9) % 5;
  const unsigned pb = byte / 45;
  if (lc + lp > kMaxLcPlusLp) {
    return ZipFailure(
        StatusCode::kXzUnsupported,
        {"literal context bits ", lc, " and literal position bits ", lp, ": more than 4 together"});
  }
  properties->lc = lc;
  properties->lp = lp;
  properties->pb = pb;
  return Status::Ok();
}

Result<uint32_t> Lzma2DictionarySize(uint8_t byte) {
  if (byte > 40) {
    return ZipFailure(StatusCode::kXzBadFormat,
                      {"the LZMA2 dictionary byte ", TextPiece::Hex(byte, 2), " is out of range"});
  }
  if (byte == 40) return uint32_t{0xFFFFFFFF};
  return static_cast<uint32_t>((2u | (byte & 1u)) << (byte / 2 + 11));
}

LzmaDecoder::LzmaDecoder() : probs_(new Probabilities) {}
LzmaDecoder::~LzmaDecoder() = default;

LzmaDecoder::Step LzmaDecoder::Fail(int code, const char* what, uint64_t at) {
  status_ = ZipFailure(static_cast<StatusCode>(code), {what, " at offset ", at});
  phase_ = Phase::kError;
  return Step::kError;
}

Status LzmaDecoder::Prepare(uint64_t dictionary_size, const LzmaLimits& limits,
                            uint64_t offset_base) {
  phase_ = Phase::kError;
  status_ = Status::Ok();
  if (dictionary_size > limits.max_dictionary) {
    status_ = ZipFailure(
        StatusCode::kLzmaLimitExceeded,
        {"a dictionary of ", dictionary_size, " bytes, over the limit of ", limits.max_dictionary});
    return status_;
  }
  offset_base_ = offset_base;
  consumed_before_ = 0;
  dictionary_size_ = static_cast<uint32_t>(std::max<uint64_t>(dictionary_size, kMinDictionary));
  pending_ = 0;
  tail_size_ = 0;
  init_left_ = 0;
  pos_ = 0;
  flushed_ = 0;
  start_ = 0;
  wrapped_ = false;
  return Status::Ok();
}

void LzmaDecoder::SetProperties(unsigned lc, unsigned lp, unsigned pb) {
  lc_ = lc;
  lp_mask_ = (1u << lp) - 1;
  pb_mask_ = (1u << pb) - 1;
}

void LzmaDecoder::ResetState() {
  // The tables up to the literal coders the properties use.
  uint16_t* first = &probs_->is_match[0][0];
  uint16_t* last = probs_->literal + (kLiteralCoders << (lc_ + __builtin_popcount(lp_mask_)));
  std::fill(first, last, kProbInit);
  state_ = 0;
  reps_[0] = reps_[1] = reps_[2] = reps_[3] = 0;
}

void LzmaDecoder::ResetDictionary() {
  if (ring_) pos_ = flushed_ = 0;
  start_ = pos_;
  wrapped_ = false;
}

Status LzmaDecoder::AllocateRing(size_t capacity) {
  if (ring_memory_size_ != capacity) {
    ring_memory_.reset();
    ring_memory_size_ = 0;
    ring_memory_.reset(new (std::nothrow) uint8_t[capacity]);
    if (!ring_memory_) {
      status_ = ZipFailure(StatusCode::kLzmaLimitExceeded,
                           {"no memory for a dictionary of ", uint64_t{capacity}, " bytes"});
      return status_;
    }
    ring_memory_size_ = capacity;
  }
  window_ = ring_memory_.get();
  return Status::Ok();
}

Status LzmaDecoder::StartLzma2(uint32_t dictionary_size, const LzmaLimits& limits,
                               uint64_t offset_base) {
  SFX_RETURN_IF_ERROR(Prepare(dictionary_size, limits, offset_base));
  // A ring whose size is a multiple of 16, so that positions in it keep the low bits of the
  // stream's positions that the position bits (at most 4) take.
  const size_t capacity = ((size_t{dictionary_size_} + 15) & ~size_t{15}) + kRingSlack;
  SFX_RETURN_IF_ERROR(AllocateRing(static_cast<size_t>(capacity)));
  capacity_ = capacity;
  ring_ = true;
  lzma2_ = true;
  need_dictionary_reset_ = true;
  need_properties_ = true;
  phase_ = Phase::kControl;
  return Status::Ok();
}

Status LzmaDecoder::StartLzma(const LzmaProperties& properties, uint64_t uncompressed_size,
                              bool end_marker_allowed, const LzmaLimits& limits,
                              uint64_t offset_base) {
  SFX_RETURN_IF_ERROR(Prepare(properties.dictionary_size, limits, offset_base));
  if (properties.lc > 8 || properties.lp > 4 || properties.pb > 4 ||
      properties.lc + properties.lp > kMaxLcPlusLp) {
    status_ = ZipFailure(StatusCode::kXzUnsupported,
                         {"the properties lc ", properties.lc, ", lp ", properties.lp, ", pb ",
                          properties.pb, " (lc + lp at most 4, pb at most 4)"});
    return status_;
  }
  // A stream of known size needs no more dictionary than its size.
  uint64_t capacity = dictionary_size_;
  if (uncompressed_size != kLzmaUnknownSize) {
    capacity = std::min<uint64_t>(capacity, std::max<uint64_t>(uncompressed_size, 16));
  }
  capacity = ((capacity + 15) & ~uint64_t{15}) + kRingSlack;
  SFX_RETURN_IF_ERROR(AllocateRing(static_cast<size_t>(capacity)));
  capacity_ = capacity;
  ring_ = true;
  lzma2_ = false;
  SetProperties(properties.lc, properties.lp, properties.pb);
  ResetState();
  end_marker_allowed_ = end_marker_allowed || uncompressed_size == kLzmaUnknownSize;
  code_ = 0;
  unpacked_left_ = uncompressed_size;
  init_left_ = 5;
  phase_ = Phase::kRangeInit;
  return Status::Ok();
}

LzmaDecoder::Step LzmaDecoder::RunRangeInit(const uint8_t** in, const uint8_t* in_end,
                                            uint64_t* budget) {
  while (init_left_ > 0) {
    if (*in == in_end || *budget == 0) return Step::kProgress;
    const uint8_t byte = *(*in)++;
    --*budget;
    if (init_left_ == 5 && byte != 0) {
      return Fail(static_cast<int>(StatusCode::kLzmaBadData),
                  "the range coder does not start with a zero byte",
                  offset_base_ + consumed_before_ + (*in - call_in_) - 1);
    }
    code_ = (code_ << 8) | byte;
    --init_left_;
  }
  range_ = 0xFFFFFFFF;
  phase_ = Phase::kSymbols;
  return Step::kProgress;
}

// Copies `length` bytes of the match at rep0 to the dictionary, at most up to `stop`; what does
// not fit is left pending. False when the dictionary has no byte at that distance.
bool LzmaDecoder::CopyMatch(size_t length, size_t stop) {
  const uint32_t distance = reps_[0];
  const size_t history = wrapped_ ? capacity_ : pos_ - start_;
  if (distance >= history || distance >= dictionary_size_) return false;
  size_t count = std::min(length, stop - pos_);
  pending_ = length - count;
  uint8_t* out = window_ + pos_;
  size_t from = distance < pos_ ? pos_ - distance - 1 : pos_ + capacity_ - distance - 1;
  pos_ += count;
  // From the ring's end, then its start; a source that overlaps the output repeats itself.
  while (count > 0) {
    const size_t piece = std::min(count, capacity_ - from);
    const uint8_t* source = window_ + from;
    if (source + piece <= out || distance + 1 >= piece) {
      std::memmove(out, source, piece);
    } else {
      for (size_t i = 0; i < piece; ++i) out[i] = source[i];
    }
    out += piece;
    count -= piece;
    from = 0;
  }
  return true;
}

LzmaDecoder::Step LzmaDecoder::CopyPending(size_t stop) {
  if (pending_ == 0) return Step::kProgress;
  const size_t length = pending_;
  CopyMatch(length, stop);  // its distance was checked when the match began
  return Step::kProgress;
}

// Decodes symbols into the dictionary until `room` bytes are written (a match that would go
// further is left pending), the input is used up, or the chunk or stream of known size is
// complete. A match that would pass the end of the chunk or stream is an error.
LzmaDecoder::Step LzmaDecoder::RunSymbols(const uint8_t** in_ptr, const uint8_t* in_end,
                                          size_t room) {
  const bool known = unpacked_left_ != kLzmaUnknownSize;
  if (known) room = static_cast<size_t>(std::min<uint64_t>(room, unpacked_left_));
  const size_t begin = pos_;
  const size_t stop = pos_ + room;
  // Bytes to the end of the chunk or stream, which no match may pass.
  const uint64_t hard_left = unpacked_left_;
  CopyPending(stop);
  const uint8_t* in = *in_ptr;
  Step step = Step::kProgress;
  Probabilities* const p = probs_.get();

  while (pos_ < stop) {
    if (tail_size_ == 0 && static_cast<size_t>(in_end - in) >= kSymbolInputMax &&
        stop - pos_ >= kMatchMax + 8) {
      // The fast loop: enough input for any symbol and room for any match, so neither is
      // checked per symbol; everything it changes lives in locals.
      Context c{window_,  capacity_, pos_,     start_, wrapped_, state_,  reps_[0],
                reps_[1], reps_[2],  reps_[3], lc_,    lp_mask_, pb_mask_};
      uint8_t* const window = window_;
      Coder<false> rc{range_, code_, in, nullptr, false, true};
      const uint8_t* const fast_in_end = in_end - kSymbolInputMax;
      const size_t fast_stop = stop - kMatchMax - 8;
      const uint32_t dictionary_size = dictionary_size_;
      bool bad_distance = false;
      bool end_marker = false;
      while (rc.in <= fast_in_end && c.pos <= fast_stop) {
        unsigned length = 0;
        uint32_t value = 0;
        const Symbol symbol = DecodeSymbol(rc, c, p, &length, &value);
        if (symbol == Symbol::kLiteral) {
          window[c.pos++] = static_cast<uint8_t>(value);
          c.state = StateAfterLiteral(c.state);
          continue;
        }
        if (symbol == Symbol::kMatch) {
          c.state = c.state < 7 ? 7 : 10;
          if (c.rep0 >= dictionary_size || c.rep0 >= c.History()) {
            if (c.rep0 == 0xFFFFFFFF) {
              end_marker = true;
            } else {
              bad_distance = true;
            }
            break;
          }
        } else {
          if (c.pos == c.start && !c.wrapped) {
            bad_distance = true;
            break;
          }
          if (symbol == Symbol::kShortRep) {
            c.state = c.state < 7 ? 9 : 11;
            window[c.pos] = window[c.Source(c.rep0)];
            ++c.pos;
            continue;
          }
          c.state = c.state < 7 ? 8 : 11;
        }
        // The match's bytes: forwards, the pattern repeating where the source overlaps the
        // output; in a ring, from its end when the source lies there (rare).
        uint8_t* out = window + c.pos;
        if (c.rep0 < c.pos) {
          const uint8_t* source = out - c.rep0 - 1;
          if (c.rep0 >= 7) {
            // Eight bytes at a time, each piece read before it is written, and up to seven
            // bytes past the match's end written: they lie before the stop, and in a ring
            // past the furthest distance back (kRingSlack).
            for (unsigned i = 0; i < length; i += 8) std::memcpy(out + i, source + i, 8);
          } else if (c.rep0 == 0) {
            std::memset(out, *source, length);
          } else {
            for (unsigned i = 0; i < length; ++i) out[i] = source[i];
          }
        } else {
          size_t from = c.pos + c.capacity - c.rep0 - 1;
          for (unsigned i = 0; i < length; ++i) {
            out[i] = window[from];
            if (++from == c.capacity) from = 0;
          }
        }
        c.pos += length;
      }
      range_ = rc.range;
      code_ = rc.code;
      in = rc.in;
      pos_ = c.pos;
      state_ = c.state;
      reps_[0] = c.rep0;
      reps_[1] = c.rep1;
      reps_[2] = c.rep2;
      reps_[3] = c.rep3;
      if (end_marker || bad_distance) {
        step = Step::kError;
        if (end_marker) {
          if (!lzma2_ && end_marker_allowed_ && code_ == 0) {
            if (known && hard_left - (pos_ - begin) != 0) {
              step = Fail(static_cast<int>(StatusCode::kDataTooShort),
                          "the end marker comes before the declared size",
                          offset_base_ + consumed_before_ + (in - call_in_));
            } else {
              step = Step::kEnd;
            }
          } else {
            step = Fail(static_cast<int>(StatusCode::kLzmaBadData),
                        lzma2_ ? "an end marker inside an LZMA2 chunk" : "a damaged end marker",
                        offset_base_ + consumed_before_ + (in - call_in_));
          }
        } else {
          step = Fail(static_cast<int>(StatusCode::kLzmaBadData),
                      "a match reaches before the start of the dictionary",
                      offset_base_ + consumed_before_ + (in - call_in_));
        }
        break;
      }
      continue;
    }

    // One symbol at a time, through the tail: the symbol is first decoded dry on what input
    // there is, and only when that suffices for real.
    const size_t take = std::min<size_t>(kTailSize - tail_size_, in_end - in);
    std::memcpy(tail_ + tail_size_, in, take);
    const size_t have = tail_size_ + take;
    Context c{window_,  capacity_, pos_,     start_, wrapped_, state_,  reps_[0],
              reps_[1], reps_[2],  reps_[3], lc_,    lp_mask_, pb_mask_};
    unsigned length = 0;
    uint32_t value = 0;
    {
      Coder<true> dry{range_, code_, tail_, tail_ + have, false, false};
      Context dry_context = c;
      DecodeChecked(dry, dry_context, p, &length, &value);
      if (dry.starved) {
        tail_size_ = static_cast<unsigned>(have);
        in += take;
        break;
      }
    }
    Coder<true> rc{range_, code_, tail_, tail_ + have, false, true};
    const Symbol symbol = DecodeChecked(rc, c, p, &length, &value);
    const size_t used = rc.in - tail_;
    if (used >= tail_size_) {
      in += used - tail_size_;
      tail_size_ = 0;
    } else {
      // The bytes taken from the input this time go back to it.
      std::memmove(tail_, tail_ + used, tail_size_ - used);
      tail_size_ -= static_cast<unsigned>(used);
    }
    range_ = rc.range;
    code_ = rc.code;
    reps_[0] = c.rep0;
    reps_[1] = c.rep1;
    reps_[2] = c.rep2;
    reps_[3] = c.rep3;
    const uint64_t at = offset_base_ + consumed_before_ + (in - call_in_);
    if (symbol == Symbol::kLiteral) {
      window_[pos_++] = static_cast<uint8_t>(value);
      state_ = StateAfterLiteral(state_);
      continue;
    }
    if (symbol == Symbol::kMatch) {
      state_ = state_ < 7 ? 7 : 10;
      if (reps_[0] == 0xFFFFFFFF) {
        if (lzma2_ || !end_marker_allowed_ || code_ != 0) {
          step = Fail(static_cast<int>(StatusCode::kLzmaBadData),
                      lzma2_ ? "an end marker inside an LZMA2 chunk" : "a damaged end marker", at);
        } else if (known && hard_left - (pos_ - begin) != 0) {
          step = Fail(static_cast<int>(StatusCode::kDataTooShort),
                      "the end marker comes before the declared size", at);
        } else {
          step = Step::kEnd;
        }
        break;
      }
    } else {
      if (pos_ == start_ && !wrapped_) {
        step = Fail(static_cast<int>(StatusCode::kLzmaBadData),
                    "a match reaches before the start of the dictionary", at);
        break;
      }
      if (symbol == Symbol::kShortRep) {
        state_ = state_ < 7 ? 9 : 11;
        window_[pos_] = window_[c.Source(reps_[0])];
        ++pos_;
        continue;
      }
      state_ = state_ < 7 ? 8 : 11;
    }
    if (known && length > hard_left - (pos_ - begin)) {
      step = Fail(
          static_cast<int>(StatusCode::kLzmaBadData),
          lzma2_ ? "a match runs past the end of its chunk" : "a match runs past the declared size",
          at);
      break;
    }
    if (!CopyMatch(length, stop)) {
      step = Fail(static_cast<int>(StatusCode::kLzmaBadData),
                  "a match reaches before the start of the dictionary", at);
      break;
    }
  }
  *in_ptr = in;
  if (known && step != Step::kError) unpacked_left_ -= pos_ - begin;
  return step;
}

// A raw stream of known size whose last byte is decoded: done when the range coder is at its
// end; else an end marker must follow, where one may.
LzmaDecoder::Step LzmaDecoder::RunEndMarker(const uint8_t** in_ptr, const uint8_t* in_end) {
  const uint8_t* in = *in_ptr;
  const size_t take = std::min<size_t>(kTailSize - tail_size_, in_end - in);
  std::memcpy(tail_ + tail_size_, in, take);
  const size_t have = tail_size_ + take;
  Context c{window_,  capacity_, pos_,     start_, wrapped_, state_,  reps_[0],
            reps_[1], reps_[2],  reps_[3], lc_,    lp_mask_, pb_mask_};
  unsigned length = 0;
  uint32_t value = 0;
  Coder<true> dry{range_, code_, tail_, tail_ + have, false, false};
  const Symbol symbol = DecodeChecked(dry, c, probs_.get(), &length, &value);
  if (dry.starved) {
    tail_size_ = static_cast<unsigned>(have);
    *in_ptr = in + take;
    return Step::kProgress;
  }
  const size_t used = dry.in - tail_;
  const uint64_t at = offset_base_ + consumed_before_ + (in - call_in_);
  // The dry run decoded the distance without keeping it: decode it again for real.
  Coder<true> rc{range_, code_, tail_, tail_ + have, false, true};
  if (symbol == Symbol::kMatch) DecodeChecked(rc, c, probs_.get(), &length, &value);
  if (symbol != Symbol::kMatch || c.rep0 != 0xFFFFFFFF || rc.code != 0) {
    return Fail(static_cast<int>(StatusCode::kDataTooLong),
                "the stream goes on past its declared size", at);
  }
  *in_ptr = in + (used - tail_size_);
  tail_size_ = 0;
  return Step::kEnd;
}

LzmaDecoder::Step LzmaDecoder::RunLzma1(const uint8_t** in, const uint8_t* in_end, size_t room) {
  const size_t pos_before = pos_;
  if (phase_ == Phase::kRangeInit) {
    uint64_t budget = kLzmaUnknownSize;
    const Step step = RunRangeInit(in, in_end, &budget);
    if (step != Step::kProgress || phase_ == Phase::kRangeInit) return step;
  }
  if (phase_ == Phase::kSymbols) {
    if (unpacked_left_ != 0) {
      const Step step = RunSymbols(in, in_end, room);
      if (step == Step::kEnd) phase_ = Phase::kEnd;
      if (step != Step::kProgress || unpacked_left_ != 0) return step;
    }
    // At the declared size: the end, when the range coder is at its end too. Told when there
    // is room for more output, so that a caller that gives room up to the size, then one byte
    // more, learns then whether the stream ends there.
    if (room == pos_ - pos_before) return Step::kProgress;
    if (code_ == 0) {
      phase_ = Phase::kEnd;
      return Step::kEnd;
    }
    if (!end_marker_allowed_) {
      return Fail(static_cast<int>(StatusCode::kDataTooLong),
                  "the range coder does not end at the declared size",
                  offset_base_ + consumed_before_ + (*in - call_in_));
    }
    phase_ = Phase::kEndMarker;
  }
  if (phase_ == Phase::kEndMarker) {
    const Step step = RunEndMarker(in, in_end);
    if (step == Step::kEnd) phase_ = Phase::kEnd;
    return step;
  }
  return phase_ == Phase::kEnd ? Step::kEnd : Step::kError;
}

LzmaDecoder::Step LzmaDecoder::RunLzma2(const uint8_t** in, const uint8_t* in_end, size_t room) {
  size_t pos_begin = pos_;
  for (;;) {
    const uint64_t at = offset_base_ + consumed_before_ + (*in - call_in_);
    const size_t room_left = room - (pos_ - pos_begin);
    switch (phase_) {
      case Phase::kControl: {
        if (*in == in_end) return Step::kProgress;
        const uint8_t control = *(*in)++;
        if (control == 0) {
          phase_ = Phase::kEnd;
          return Step::kEnd;
        }
        if (control >= 0xE0 || control == 1) {
          // A ring starts again at 0, once what it holds has been given out.
          if (ring_ && pos_ != flushed_) {
            --*in;
            return Step::kProgress;
          }
          need_dictionary_reset_ = false;
          need_properties_ = true;
          ResetDictionary();
          pos_begin = pos_;
        } else if (need_dictionary_reset_) {
          return Fail(static_cast<int>(StatusCode::kLzmaBadData),
                      "the first LZMA2 chunk does not reset the dictionary", at);
        }
        if (control < 0x80 && control > 2) {
          return Fail(static_cast<int>(StatusCode::kLzmaBadData), "an invalid LZMA2 chunk", at);
        }
        if (control >= 0x80 && control < 0xC0 && need_properties_) {
          return Fail(static_cast<int>(StatusCode::kLzmaBadData),
                      "an LZMA2 chunk without the properties it needs", at);
        }
        control_ = control;
        unpacked_left_ = control >= 0x80 ? uint64_t{control & 0x1Fu} << 16 : 0;
        packed_left_ = 0;
        header_left_ = control >= 0xC0 ? 5 : control >= 0x80 ? 4 : 2;
        phase_ = Phase::kChunkHeader;
        break;
      }
      case Phase::kChunkHeader: {
        if (*in == in_end) return Step::kProgress;
        const uint8_t byte = *(*in)++;
        const bool lzma = control_ >= 0x80;
        // Unpacked size - 1 (big-endian, after the control's 5 bits), packed size - 1, and the
        // properties byte.
        const unsigned index = (lzma ? (control_ >= 0xC0 ? 5 : 4) : 2) - header_left_;
        if (index < 2) {
          unpacked_left_ =
              (unpacked_left_ & ~uint64_t{0xFFFF}) | ((unpacked_left_ & 0xFFFF) << 8) | byte;
        } else if (index < 4) {
          packed_left_ = (packed_left_ << 8) | byte;
        } else {
          LzmaProperties properties;
          Status parsed = ParseLzmaPropertiesByte(byte, &properties);
          if (!parsed.ok()) {
            status_ = ZipFailure(parsed.code(), {parsed.message(), " at offset ", at});
            phase_ = Phase::kError;
            return Step::kError;
          }
          SetProperties(properties.lc, properties.lp, properties.pb);
          need_properties_ = false;
        }
        if (--header_left_ > 0) break;
        ++unpacked_left_;
        if (!lzma) {
          phase_ = Phase::kUncompressed;
          break;
        }
        ++packed_left_;
        if (control_ >= 0xA0) ResetState();
        init_left_ = 5;
        code_ = 0;
        tail_size_ = 0;
        pending_ = 0;
        phase_ = Phase::kRangeInit;
        break;
      }
      case Phase::kUncompressed: {
        const size_t count = static_cast<size_t>(
            std::min<uint64_t>({unpacked_left_, room_left, static_cast<size_t>(in_end - *in)}));
        if (count == 0) return Step::kProgress;
        std::memcpy(window_ + pos_, *in, count);
        *in += count;
        pos_ += count;
        unpacked_left_ -= count;
        if (unpacked_left_ == 0) phase_ = Phase::kControl;
        break;
      }
      case Phase::kRangeInit: {
        const Step step = RunRangeInit(in, in_end, &packed_left_);
        if (step != Step::kProgress) return step;
        if (phase_ == Phase::kRangeInit) {
          if (packed_left_ == 0) {
            return Fail(static_cast<int>(StatusCode::kLzmaBadData),
                        "an LZMA2 chunk shorter than its range coder's start", at);
          }
          return Step::kProgress;
        }
        break;
      }
      case Phase::kSymbols: {
        if (unpacked_left_ == 0 && pending_ == 0) {
          // The chunk's end: its packed size used up exactly, the range coder at its end.
          if (packed_left_ != 0 || tail_size_ != 0 || code_ != 0) {
            return Fail(static_cast<int>(StatusCode::kLzmaBadData),
                        "an LZMA2 chunk whose data does not end with it", at);
          }
          phase_ = Phase::kControl;
          break;
        }
        if (room_left == 0) return Step::kProgress;
        const size_t available = static_cast<size_t>(
            std::min<uint64_t>(packed_left_, static_cast<size_t>(in_end - *in)));
        const uint8_t* const before = *in;
        const unsigned tail_before = tail_size_;
        const size_t pos_before = pos_;
        const Step step = RunSymbols(in, *in + available, room_left);
        if (step == Step::kError) return step;
        // Bytes kept in the tail are taken from the chunk too.
        packed_left_ -= static_cast<uint64_t>(*in - before);
        if (*in == before && pos_ == pos_before && tail_size_ == tail_before) {
          // No symbol fits in what is left: more input is needed, unless the chunk has none.
          if (packed_left_ == 0) {
            return Fail(static_cast<int>(StatusCode::kLzmaBadData),
                        "an LZMA2 chunk whose data ends before its output", at);
          }
          return Step::kProgress;
        }
        break;
      }
      case Phase::kEnd: return Step::kEnd;
      default: return Step::kError;
    }
  }
}

LzmaDecoder::Result LzmaDecoder::Decode(const uint8_t* in, size_t in_size, size_t* consumed,
                                        uint8_t* out, size_t out_size, size_t* produced) {
  *consumed = 0;
  *produced = 0;
  if (phase_ == Phase::kIdle) {
    status_ = ZipFailure(StatusCode::kLzmaBadData, "no stream was started");
    phase_ = Phase::kError;
  }
  if (phase_ == Phase::kError) return Result::kError;
  if (phase_ == Phase::kEnd) return Result::kEnd;
  call_in_ = in;
  const uint8_t* next = in;
  const uint8_t* const in_end = in + in_size;
  size_t written = 0;
  Result result = Result::kMore;
  for (;;) {
    const size_t room = std::min(out_size - written, capacity_ - pos_);
    const uint8_t* const in_before = next;
    const Step step = lzma2_ ? RunLzma2(&next, in_end, room) : RunLzma1(&next, in_end, room);
    const size_t count = pos_ - flushed_;
    std::memcpy(out + written, window_ + flushed_, count);
    written += count;
    flushed_ = pos_;
    if (pos_ == capacity_) {
      pos_ = flushed_ = 0;
      wrapped_ = true;
    }
    if (step == Step::kEnd) {
      result = Result::kEnd;
      break;
    }
    if (step == Step::kError) {
      result = Result::kError;
      break;
    }
    if (count == 0 && next == in_before) break;
  }
  *consumed = static_cast<size_t>(next - in);
  *produced = written;
  consumed_before_ += *consumed;
  return result;
}

Status LzmaDecoder::DecodeLzma2Whole(const uint8_t* in, size_t in_size, size_t* consumed,
                                     uint8_t* out, size_t out_size, uint32_t dictionary_size,
                                     const LzmaLimits& limits, uint64_t offset_base) {
  *consumed = 0;
  SFX_RETURN_IF_ERROR(Prepare(dictionary_size, limits, offset_base));
  if (out_size > limits.max_block) {
    status_ = ZipFailure(
        StatusCode::kLzmaLimitExceeded,
        {"a block of ", uint64_t{out_size}, " bytes, over the limit of ", limits.max_block});
    return status_;
  }
  window_ = out;
  capacity_ = out_size;
  ring_ = false;
  lzma2_ = true;
  need_dictionary_reset_ = true;
  need_properties_ = true;
  phase_ = Phase::kControl;
  call_in_ = in;
  const uint8_t* next = in;
  const Step step = RunLzma2(&next, in + in_size, out_size);
  *consumed = static_cast<size_t>(next - in);
  if (step == Step::kError) return status_;
  const uint64_t at = offset_base + *consumed;
  if (step == Step::kEnd) {
    if (pos_ != out_size) {
      return ZipFailure(StatusCode::kXzSizeMismatch,
                        {"the LZMA2 data gives ", uint64_t{pos_}, " bytes instead of ",
                         uint64_t{out_size}, ", ending at offset ", at});
    }
    return Status::Ok();
  }
  if (pos_ == out_size && next != in + in_size) {
    return ZipFailure(StatusCode::kXzSizeMismatch, {"the LZMA2 data gives more than ",
                                                    uint64_t{out_size}, " bytes, at offset ", at});
  }
  return ZipFailure(StatusCode::kLzmaTruncated,
                    {"the LZMA2 data ends at offset ", at, " before its end"});
}

}  // namespace sfx::zip
