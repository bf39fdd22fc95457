// The deflate decoder against zlib: streams zlib makes, at every level and strategy, decoded in
// pieces down to single bytes; and hand-made streams for the cases zlib's compressor never
// writes (incomplete codes, invalid symbols, bad repeats), each checked against zlib's verdict.
#include "zip/inflater.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zip/zip_test_support.h"

namespace sfx::zip {
namespace {

// The decoded stream, or nullopt when it is invalid or cut short. `in_piece` and `out_piece`
// are the most the decoder is given of each per call; bytes after the stream are left over.
std::optional<std::string> Decode(Inflater* inflater, const std::string& stream, size_t in_piece,
                                  size_t out_piece, size_t* left_over = nullptr) {
  // Starting with Reset lets one decoder serve many streams in turn, even when the last one ended
  // in an error or was left half read.
  inflater->Reset();
  std::string out;
  std::vector<uint8_t> buffer(out_piece);
  size_t pos = 0;
  for (;;) {
    // Once all input has been handed over, size is 0 and the calls go on, because output may still
    // be pending. With out_piece 1, a 258-byte match takes many calls after its bits were read.
    const size_t size = std::min(in_piece, stream.size() - pos);
    size_t consumed = 0;
    size_t produced = 0;
    const Inflater::Result result =
        inflater->Inflate(reinterpret_cast<const uint8_t*>(stream.data()) + pos, size, &consumed,
                          buffer.data(), buffer.size(), &produced);
    EXPECT_LE(consumed, size);
    EXPECT_LE(produced, buffer.size());
    pos += consumed;
    out.append(reinterpret_cast<const char*>(buffer.data()), produced);
    if (result == Inflater::Result::kError) {
      EXPECT_NE(inflater->error(), nullptr);
      return std::nullopt;
    }
    // The output was appended above, so bytes produced by the same call that reports the end are
    // kept.
    if (result == Inflater::Result::kEnd) break;
    // kMore: the input given was used up, or the output filled.
    EXPECT_TRUE(consumed == size || produced == buffer.size());
    // kMore without progress means the input ran out before the final block ended. This is also
    // what ends the loop, which would otherwise spin on a truncated stream. Callers get the same
    // nullopt as for an invalid stream.
    if (consumed == 0 && produced == 0) return std::nullopt;  // cut short
  }
  // Written only on success; after a rejected stream the caller's value stays as it was.
  if (left_over != nullptr) *left_over = stream.size() - pos;
  return out;
}

// zlib's raw inflate of the whole stream, the oracle.
// Whether `decoded` is `expected`; else where they part (the data is too long to print).
::testing::AssertionResult Decoded(const std::optional<std::string>& decoded,
                                   const std::string& expected) {
  if (!decoded) return ::testing::AssertionFailure() << "rejected";
  if (*decoded == expected) return ::testing::AssertionSuccess();
  // The four-iterator form stops at the end of the shorter string, so a missing tail is reported
  // at its length: "aaa" for "aaaa" reads 3 bytes instead of 4, differing from byte 3.
  const auto [first, ignored] =
      std::mismatch(decoded->begin(), decoded->end(), expected.begin(), expected.end());
  return ::testing::AssertionFailure() << decoded->size() << " bytes instead of " << expected.size()
                                       << ", differing from byte " << (first - decoded->begin());
}

// The reference verdict for the hand-made streams: the output if zlib reached the end of the
// stream, nullopt if it found an error or ran out of input, the same two outcomes that Decode
// gives.
std::optional<std::string> ZlibDecode(const std::string& stream) {
  z_stream z{};
  // Negative window bits select raw deflate, without a zlib or gzip header and checksum; 15 means
  // the full 32 KiB window.
  inflateInit2(&z, -15);
  std::string out;
  std::vector<Bytef> buffer(64 * 1024);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  int result = Z_OK;
  // An error or the end of the stream leaves the loop through its condition, after the output of
  // that last call has been appended.
  while (result == Z_OK) {
    z.next_out = buffer.data();
    z.avail_out = static_cast<uInt>(buffer.size());
    result = inflate(&z, Z_NO_FLUSH);
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - z.avail_out);
    // With the input used up and room left in the buffer, zlib has nothing more to give. The
    // result is then not Z_STREAM_END, so a truncated stream falls through to nullopt.
    if (result == Z_BUF_ERROR || (result == Z_OK && z.avail_in == 0 && z.avail_out > 0)) break;
  }
  inflateEnd(&z);
  if (result != Z_STREAM_END) return std::nullopt;
  return out;
}

// A linear congruential generator on a caller-held state, wrapping modulo 2^32. It starts from a
// constant in Samples, so a failing sample comes back in the next run.
uint32_t Next(uint32_t* state) {
  *state = *state * 1103515245u + 12345u;
  // The low bits of such a generator repeat after short periods, so they are dropped. The result
  // has 24 bits: state 1 becomes 1103527590 and gives 4310654.
  return *state >> 8;
}

struct Sample {
  const char* name;
  std::string data;
};

// The order matters: the mixed-block test takes the text by its index, 2. The samples also share
// one generator state, so drawing more or fewer numbers for one changes the random ones after it.
std::vector<Sample> Samples() {
  std::vector<Sample> samples;
  samples.push_back({"empty", ""});
  samples.push_back({"one byte", "x"});
  uint32_t state = 1;
  std::string text;
  while (text.size() < 300000) {
    // Only 5000 different words exist, so 300000 characters repeat them often and give the
    // compressor matches at many distances.
    text += "word" + std::to_string(Next(&state) % 5000) + (Next(&state) % 13 ? " " : ".\n");
  }
  samples.push_back({"text", text});
  std::string binary;
  while (binary.size() < 200000) {
    // Each round adds up to 63 bytes of only seven values, then as many of any value, so stretches
    // that compress well alternate with ones that hardly compress. A run of 0 adds nothing.
    const uint32_t run = Next(&state) % 64;
    for (uint32_t i = 0; i < run; ++i) binary += static_cast<char>(Next(&state) % 7);
    for (uint32_t i = 0; i < run; ++i) binary += static_cast<char>(Next(&state));
  }
  samples.push_back({"binary", binary});
  // Symbol frequencies halving from one to the next: codes of the longest length (15).
  std::string skewed;
  // 'A' occurs 2^19 times, 'B' 2^18, down to once for the twentieth symbol: 1048575 bytes in
  // total.
  for (int symbol = 0; symbol < 20; ++symbol) {
    skewed += std::string(size_t{1} << (19 - symbol), static_cast<char>('A' + symbol));
  }
  std::string shuffled = skewed;
  // A Fisher-Yates shuffle keeps the counts but breaks up the long runs, which would otherwise be
  // coded as matches and leave few literals. The 24 bits of Next are enough to reach every index
  // here.
  for (size_t i = shuffled.size() - 1; i > 0; --i)
    std::swap(shuffled[i], shuffled[Next(&state) % (i + 1)]);
  samples.push_back({"skewed", shuffled});
  // A random 32 KiB repeated: matches at the longest distance.
  std::string far;
  for (int i = 0; i < 32768; ++i) far += static_cast<char>(Next(&state));
  // The right side is built before the append, giving 32768 + 32768 + 1000 = 66536 bytes, where
  // each byte after the first 32768 equals the one 32768 before it.
  far += far + far.substr(0, 1000);
  samples.push_back({"far matches", far});
  samples.push_back({"one run", std::string(100000, 'z')});
  return samples;
}

TEST(InflaterTest, DecodesWhatZlibMakes) {
  const auto inflater = std::make_unique<Inflater>();
  // The settings steer zlib to different block contents: level 0 stores the data, Z_HUFFMAN_ONLY
  // uses no matches, Z_RLE only matches at distance 1, and Z_FIXED never sends a dynamic code.
  const struct {
    int level;
    int strategy;
  } settings[] = {{0, Z_DEFAULT_STRATEGY},
                  {1, Z_DEFAULT_STRATEGY},
                  {6, Z_DEFAULT_STRATEGY},
                  {9, Z_DEFAULT_STRATEGY},
                  {6, Z_FILTERED},
                  {6, Z_HUFFMAN_ONLY},
                  {6, Z_RLE},
                  {6, Z_FIXED},
                  {9, Z_FIXED}};
  for (const Sample& sample : Samples()) {
    for (const auto& setting : settings) {
      SCOPED_TRACE(::testing::Message() << sample.name << ", level " << setting.level
                                        << ", strategy " << setting.strategy);
      const std::string stream = testing::Deflate(sample.data, setting.level, setting.strategy);
      // Starts at 1 so that a decode that fails, and so never writes it, cannot pass the check for
      // 0 below.
      size_t left_over = 1;
      // An output piece of 1 << 20 is larger than every sample (the longest has 1048575 bytes), so
      // here the whole result fits into one call.
      EXPECT_TRUE(
          Decoded(Decode(inflater.get(), stream, stream.size(), 1 << 20, &left_over), sample.data));
      EXPECT_EQ(left_over, 0u);
      // Pieces that cut items anywhere, and outputs smaller than a match.
      EXPECT_TRUE(Decoded(Decode(inflater.get(), stream, 7, 300), sample.data));
      // An output piece above 32 KiB lets a single call write more than a whole window, so later
      // matches must still find the right history.
      EXPECT_TRUE(Decoded(Decode(inflater.get(), stream, 4096, 70000), sample.data));
      // Byte-wise decoding needs about one call per byte, so it is kept to small cases. The text,
      // binary and skewed samples are out by their data size, the single run at level 0 by its
      // stream size.
      if (stream.size() <= 40000 && sample.data.size() <= 140000) {
        EXPECT_TRUE(Decoded(Decode(inflater.get(), stream, 1, 1), sample.data));
      }
    }
  }
}

// Blocks of every type in one stream, with empty stored blocks between them (flush points).
TEST(InflaterTest, DecodesMixedBlocksAndFlushes) {
  const std::string text = Samples()[2].data;
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // deflate is called once per part and its output is never drained, so the buffer must hold the
  // whole stream from the start.
  std::string stream(text.size() * 2, '\0');
  z.next_out = reinterpret_cast<Bytef*>(stream.data());
  z.avail_out = static_cast<uInt>(stream.size());
  const int parts[][2] = {{6, Z_DEFAULT_STRATEGY},
                          {0, Z_DEFAULT_STRATEGY},
                          {6, Z_FIXED},
                          {1, Z_HUFFMAN_ONLY},
                          {9, Z_RLE},
                          {6, Z_DEFAULT_STRATEGY}};
  const size_t part = text.size() / std::size(parts);
  size_t pos = 0;
  for (size_t i = 0; i < std::size(parts); ++i) {
    // The settings change only after the previous part was flushed, so no input is waiting that
    // would be coded with the old ones.
    ASSERT_EQ(deflateParams(&z, parts[i][0], parts[i][1]), Z_OK);
    // The last part also takes the remainder of the division, so all of the text is covered.
    const size_t size = i + 1 == std::size(parts) ? text.size() - pos : part;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data() + pos));
    z.avail_in = static_cast<uInt>(size);
    // A full flush closes the current block, adds an empty stored block up to a byte boundary and
    // makes later data independent of earlier data. Z_FINISH on the last part writes the final
    // block.
    ASSERT_NE(deflate(&z, i + 1 == std::size(parts) ? Z_FINISH : Z_FULL_FLUSH), Z_STREAM_ERROR);
    pos += size;
  }
  stream.resize(z.total_out);
  deflateEnd(&z);
  const auto inflater = std::make_unique<Inflater>();
  EXPECT_TRUE(Decoded(Decode(inflater.get(), stream, stream.size(), 1 << 20), text));
  EXPECT_TRUE(Decoded(Decode(inflater.get(), stream, 3, 1000), text));
}

// Bits in the order deflate sends them.
class BitWriter {
 public:
  // `count` bits of `value`, lowest first (header fields, extra bits).
  BitWriter& Bits(uint64_t value, unsigned count) {
    // For example, Bits(2, 2) sends 0, then 1. The value is 64 bits wide because the header cases
    // send 57 zeros in one call.
    for (unsigned i = 0; i < count; ++i) Bit((value >> i) & 1);
    return *this;
  }
  // A Huffman code, highest bit first.
  BitWriter& Code(uint32_t code, unsigned length) {
    // The reverse of Bits: Code(2, 2) sends 1, then 0. Decoders extend a Huffman code bit by bit
    // from its top, so mixing up the two methods yields a different stream.
    for (unsigned i = length; i > 0; --i) Bit((code >> (i - 1)) & 1);
    return *this;
  }
  // A symbol of the fixed literal/length code; a distance code of the fixed code (5 bits).
  BitWriter& Fixed(unsigned symbol) {
    // The four ranges have 8, 9, 7 and 8 bits. 'a' (97) becomes 0x91 in 8 bits, 256 seven zeros,
    // 257 the 7-bit code 1. 286 and 287 have codes too, which lets the tests send them although
    // they stand for no length.
    if (symbol < 144) return Code(0x30 + symbol, 8);
    if (symbol < 256) return Code(0x190 + symbol - 144, 9);
    if (symbol < 280) return Code(symbol - 256, 7);
    return Code(0xC0 + symbol - 280, 8);
  }
  // Pads with zeros to a byte boundary first, as a stored block requires between its 3-bit header
  // and its length field.
  BitWriter& Bytes(const std::string& bytes) {
    while (count_ % 8 != 0) Bit(0);
    for (const char c : bytes) Bits(static_cast<uint8_t>(c), 8);
    return *this;
  }
  // The unused high bits of the last byte are zero. A decoder reads them as further input, which
  // matters for the streams that stop early.
  std::string Done() const { return bytes_; }

 private:
  // Opens a new byte at each multiple of 8 and fills it from the lowest bit up. `bit` must be 0 or
  // 1, or it would spill into the neighbouring bits.
  void Bit(uint32_t bit) {
    if (count_ % 8 == 0) bytes_.push_back('\0');
    bytes_.back() = static_cast<char>(bytes_.back() | bit << (count_ % 8));
    ++count_;
  }
  std::string bytes_;
  size_t count_ = 0;
};

// The canonical codes of `lengths`.
std::vector<uint32_t> CanonicalCodes(const std::vector<uint8_t>& lengths) {
  // Codes are given out by length, then by symbol, and the counter doubles from one length to the
  // next. With 'a' in 1 bit and 256 and 257 in 2, 'a' gets 0, then 1 doubles to 2, so 256 gets 10
  // and 257 gets 11 in binary. Symbols of length 0 keep 0, which is not a code.
  std::vector<uint32_t> codes(lengths.size());
  uint32_t code = 0;
  for (unsigned length = 1; length <= 15; ++length) {
    for (size_t symbol = 0; symbol < lengths.size(); ++symbol) {
      if (lengths[symbol] == length) codes[symbol] = code++;
    }
    code <<= 1;
  }
  return codes;
}

// A dynamic block's header. The code-length code: 0..15 in 5 bits, 16 in 2, 17 and 18 in 3
// (complete). `lengths` are written one symbol each; `raw` replaces them when given, as pairs
// of a code-length symbol and its extra bits.
struct DynamicHeader {
  // Its size is sent as the count of literal/length codes, even when `raw` supplies the lengths.
  // It must be at least 257, since the header field holds the size less 257.
  std::vector<uint8_t> lit_len;
  std::vector<uint8_t> distances;
  // The second number is the content of the extra bits, not the repeat count: {18, 127} means 11 +
  // 127 = 138 zeros.
  std::vector<std::pair<unsigned, unsigned>> raw;
  std::vector<uint8_t> code_length_lengths;  // in the transmitted order; empty: the one above
};

// Writes everything up to the first coded symbol of the block and checks nothing, so that callers
// can build invalid headers. The sizes must still fit their fields: at least 257 literal/length
// codes, at least 1 distance code, and 4 to 19 code-length lengths if given.
void WriteDynamicHeader(BitWriter* bits, const DynamicHeader& header, bool final_block = true) {
  bits->Bits(final_block ? 1 : 0, 1).Bits(2, 2);
  bits->Bits(static_cast<uint32_t>(header.lit_len.size() - 257), 5);
  bits->Bits(static_cast<uint32_t>(header.distances.size() - 1), 5);
  // Deflate sends the code-length code in this order, with the rarely needed lengths last, so that
  // a short list can leave them off.
  static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                         11, 4,  12, 3, 13, 2, 14, 1, 15};
  // Complete, as the shares of the code space add up to one: 16 codes of 5 bits take 1/2, one of 2
  // bits 1/4, two of 3 bits 1/4.
  std::vector<uint8_t> code_lengths(19, 5);
  code_lengths[16] = 2;
  code_lengths[17] = code_lengths[18] = 3;
  if (!header.code_length_lengths.empty()) {
    bits->Bits(static_cast<uint32_t>(header.code_length_lengths.size() - 4), 4);
    for (const uint8_t length : header.code_length_lengths) bits->Bits(length, 3);
    // Symbols beyond the end of the given list have length 0 and therefore no code.
    code_lengths.assign(19, 0);
    for (size_t i = 0; i < header.code_length_lengths.size(); ++i) {
      code_lengths[kOrder[i]] = header.code_length_lengths[i];
    }
  } else {
    bits->Bits(19 - 4, 4);
    for (const uint8_t symbol : kOrder) bits->Bits(code_lengths[symbol], 3);
  }
  const std::vector<uint32_t> codes = CanonicalCodes(code_lengths);
  std::vector<std::pair<unsigned, unsigned>> symbols = header.raw;
  if (symbols.empty()) {
    // Both sets of lengths form one sequence with no marker between them; the decoder splits it by
    // the counts sent above.
    for (const uint8_t length : header.lit_len) symbols.emplace_back(length, 0);
    for (const uint8_t length : header.distances) symbols.emplace_back(length, 0);
  }
  for (const auto& [symbol, extra] : symbols) {
    bits->Code(codes[symbol], code_lengths[symbol]);
    // Symbol 16 repeats the previous length 3 to 6 times, 17 gives 3 to 10 zeros, 18 gives 11 to
    // 138; the extra bits hold the count above the minimum.
    if (symbol >= 16) bits->Bits(extra, symbol == 16 ? 2 : symbol == 17 ? 3 : 7);
  }
}

// Code lengths for 257 literal/length symbols with the given ones set.
std::vector<uint8_t> Lengths(size_t count,
                             std::initializer_list<std::pair<unsigned, uint8_t>> set) {
  // Length 0 marks a symbol as unused. Each given symbol must be below `count`, as the index is
  // not checked.
  std::vector<uint8_t> lengths(count, 0);
  for (const auto& [symbol, length] : set) lengths[symbol] = length;
  return lengths;
}

// 'a' in 1 bit, end of block and length 3 (symbol 257) in 2: complete.
const std::vector<uint8_t> kSmallLitLen = Lengths(258, {{'a', 1}, {256, 2}, {257, 2}});

// A block of 'a', a match of length 3 and the end of block, where only the distance part varies.
// The literal/length code is valid, so the verdict rests on the distance code; if the sent code
// means distance 1, the result is "aaaa".
std::string SmallDynamic(const std::vector<uint8_t>& distances, uint32_t distance_code,
                         unsigned distance_length) {
  BitWriter bits;
  WriteDynamicHeader(&bits, {kSmallLitLen, distances, {}, {}});
  const std::vector<uint32_t> codes = CanonicalCodes(kSmallLitLen);
  bits.Code(codes['a'], 1).Code(codes[257], 2).Code(distance_code, distance_length);
  bits.Code(codes[256], 2);
  return bits.Done();
}

// An empty expected string is a valid stream without output, which differs from nullopt.
struct HandCase {
  const char* name;
  std::string stream;
  std::optional<std::string> expected;  // nullopt: rejected
};

std::vector<HandCase> HandCases() {
  std::vector<HandCase> cases;
  // The length 2 and its complement 0xFFFD, low byte first. The explicit size 4 is needed because
  // the literal contains a zero byte, where a plain conversion would stop.
  cases.push_back(
      {"stored",
       BitWriter().Bits(1, 1).Bits(0, 2).Bytes(std::string("\2\0\xFD\xFF", 4)).Bytes("hi").Done(),
       "hi"});
  cases.push_back(
      {"stored length without its complement",
       BitWriter().Bits(1, 1).Bits(0, 2).Bytes(std::string("\2\0\xFD\xFE", 4)).Bytes("hi").Done(),
       std::nullopt});
  // The 16 bits after the header leave the decoder input to go on with, so it has to refuse the
  // type itself, not the lack of data.
  cases.push_back(
      {"block type 3", BitWriter().Bits(1, 1).Bits(3, 2).Bits(0, 16).Done(), std::nullopt});
  cases.push_back(
      {"fixed, match at distance 1",
       BitWriter().Bits(1, 1).Bits(1, 2).Fixed('a').Fixed(257).Code(0, 5).Fixed(256).Done(),
       "aaaa"});
  // Distance code 1 means distance 2, but only one byte has been written.
  cases.push_back(
      {"fixed, distance before the start",
       BitWriter().Bits(1, 1).Bits(1, 2).Fixed('a').Fixed(257).Code(1, 5).Fixed(256).Done(),
       std::nullopt});
  cases.push_back(
      {"fixed, length symbol 286",
       BitWriter().Bits(1, 1).Bits(1, 2).Fixed('a').Fixed(286).Code(0, 5).Fixed(256).Done(),
       std::nullopt});
  cases.push_back(
      {"fixed, length symbol 287",
       BitWriter().Bits(1, 1).Bits(1, 2).Fixed('a').Fixed(287).Code(0, 5).Fixed(256).Done(),
       std::nullopt});
  cases.push_back(
      {"fixed, distance code 30",
       BitWriter().Bits(1, 1).Bits(1, 2).Fixed('a').Fixed(257).Code(30, 5).Fixed(256).Done(),
       std::nullopt});
  cases.push_back(
      {"fixed, distance code 31",
       BitWriter().Bits(1, 1).Bits(1, 2).Fixed('a').Fixed(257).Code(31, 5).Fixed(256).Done(),
       std::nullopt});
  // 3 + 8 bits are followed by 5 zero bits of padding, too few to pass for the 7-bit end of block.
  cases.push_back(
      {"cut short in a block", BitWriter().Bits(1, 1).Bits(1, 2).Fixed('a').Done(), std::nullopt});
  cases.push_back({"no final block", BitWriter().Bits(0, 1).Bits(1, 2).Fixed('a').Fixed(256).Done(),
                   std::nullopt});
  // One code of 1 bit fills only half of the code space, yet deflate allows it for distances. The
  // next case sends the other bit, which has no meaning.
  cases.push_back({"a single distance code of length 1", SmallDynamic({1}, 0, 1), "aaaa"});
  cases.push_back(
      {"the distance code left out of an incomplete code", SmallDynamic({1}, 1, 1), std::nullopt});
  // A single distance length of 0 declares that the block has no matches. The stream is valid as
  // long as no length symbol appears.
  cases.push_back({"no distance code at all, and none used",
                   [] {
                     BitWriter bits;
                     const auto lit_len = Lengths(257, {{'a', 1}, {256, 1}});
                     WriteDynamicHeader(&bits, {lit_len, {0}, {}, {}});
                     bits.Code(0, 1).Code(0, 1).Code(1, 1);
                     return bits.Done();
                   }(),
                   "aa"});
  // The exception for a lone 1-bit code holds in zlib for the literal/length code as well.
  cases.push_back({"only the end of block, in one bit of two",
                   [] {
                     BitWriter bits;
                     WriteDynamicHeader(&bits, {Lengths(257, {{256, 1}}), {0}, {}, {}});
                     bits.Code(0, 1);
                     return bits.Done();
                   }(),
                   ""});
  // 1/2 + 1/4 leaves a quarter of the code space unused, and the exception covers only a single
  // code of length 1. The stream is refused although the code it sends is an assigned one.
  cases.push_back({"two distance codes of lengths 1 and 2 (incomplete)", SmallDynamic({1, 2}, 0, 1),
                   std::nullopt});
  cases.push_back({"literal/length code incomplete",
                   [] {
                     BitWriter bits;
                     WriteDynamicHeader(&bits, {Lengths(257, {{'a', 1}, {256, 2}}), {1}, {}, {}});
                     bits.Code(0, 1).Code(2, 2);
                     return bits.Done();
                   }(),
                   std::nullopt});
  // Three codes of 1 bit would need 3/2 of the code space.
  cases.push_back(
      {"literal/length code over-subscribed",
       [] {
         BitWriter bits;
         WriteDynamicHeader(&bits, {Lengths(257, {{'a', 1}, {'b', 1}, {256, 1}}), {1}, {}, {}});
         bits.Code(0, 1).Code(2, 2);
         return bits.Done();
       }(),
       std::nullopt});
  // The code is complete, but 256 has length 0, so such a block could never end.
  cases.push_back({"no end-of-block code",
                   [] {
                     BitWriter bits;
                     WriteDynamicHeader(&bits, {Lengths(257, {{'a', 1}, {'b', 1}}), {1}, {}, {}});
                     bits.Code(0, 1);
                     return bits.Done();
                   }(),
                   std::nullopt});
  cases.push_back(
      {"repeat with no previous length",
       [] {
         BitWriter bits;
         WriteDynamicHeader(&bits, {Lengths(257, {}), {0}, {{16, 0}, {18, 127}, {18, 127}}, {}});
         return bits.Done();
       }(),
       std::nullopt});
  cases.push_back({"repeat past the last length",
                   [] {
                     BitWriter bits;
                     // 257 + 1 lengths: 138 + 138 zeros run 18 past them.
                     WriteDynamicHeader(&bits, {Lengths(257, {}), {0}, {{18, 127}, {18, 127}}, {}});
                     return bits.Done();
                   }(),
                   std::nullopt});
  cases.push_back(
      {"a repeat across the two codes",
       [] {
         // 'b' in 1 bit, end of block and length 3 in 2; four distance codes in 2. The
         // last repeat (16: 5 times) gives symbol 257 and the four distance codes.
         const auto lit_len = Lengths(258, {{'b', 1}, {256, 2}, {257, 2}});
         BitWriter bits;
         // The lengths in order: 98 zeros for symbols 0 to 97, 1 for 'b' (98), 138 zeros up to
         // 236, 19 zeros up to 255, then 2 for symbol 256, which the repeat copies.
         WriteDynamicHeader(
             &bits, {lit_len,
                     {2, 2, 2, 2},
                     {{18, 98 - 11}, {1, 0}, {18, 138 - 11}, {18, 19 - 11}, {2, 0}, {16, 5 - 3}},
                     {}});
         const auto codes = CanonicalCodes(lit_len);
         bits.Code(codes['b'], 1).Code(codes[257], 2).Code(0, 2).Code(codes[256], 2);
         return bits.Done();
       }(),
       "bbbb"});
  // 257 + 30 = 287 codes, one more than the 286 that a dynamic block may declare.
  cases.push_back({"too many length codes (287)",
                   [] {
                     BitWriter bits;
                     bits.Bits(1, 1).Bits(2, 2).Bits(30, 5).Bits(0, 5).Bits(15, 4);
                     return bits.Bits(0, 19 * 3).Done();
                   }(),
                   std::nullopt});
  // 1 + 30 = 31 codes, while only 30 distance codes have a meaning.
  cases.push_back({"too many distance codes (31)",
                   [] {
                     BitWriter bits;
                     bits.Bits(1, 1).Bits(2, 2).Bits(0, 5).Bits(30, 5).Bits(15, 4);
                     return bits.Bits(0, 19 * 3).Done();
                   }(),
                   std::nullopt});
  cases.push_back(
      {"code-length code of one code of length 1",
       [] {
         BitWriter bits;
         // Code-length symbol 18 alone, in 1 bit: incomplete, which zlib refuses.
         WriteDynamicHeader(&bits, {Lengths(257, {}), {0}, {{18, 127}, {18, 109}}, {0, 0, 1, 0}});
         return bits.Done();
       }(),
       std::nullopt});
  cases.push_back({"code-length code over-subscribed",
                   [] {
                     BitWriter bits;
                     WriteDynamicHeader(&bits, {Lengths(257, {}), {0}, {{18, 127}}, {1, 1, 1, 0}});
                     return bits.Done();
                   }(),
                   std::nullopt});
  return cases;
}

TEST(InflaterTest, HandMadeStreamsAsZlibJudgesThem) {
  const auto inflater = std::make_unique<Inflater>();
  for (const HandCase& hand : HandCases()) {
    SCOPED_TRACE(hand.name);
    // Checks the expectation itself against zlib, so a wrongly built case fails here and is not
    // blamed on the decoder.
    EXPECT_EQ(ZlibDecode(hand.stream), hand.expected) << "zlib disagrees with the case";
    EXPECT_EQ(Decode(inflater.get(), hand.stream, hand.stream.size(), 1 << 16), hand.expected);
    // In single bytes, each header field, code and repeat must survive being split between calls,
    // and the verdict must not change.
    EXPECT_EQ(Decode(inflater.get(), hand.stream, 1, 1), hand.expected);
  }
}

// What follows the final block is not consumed; a new stream after Reset forgets the last one's
// window (a distance into it is refused).
TEST(InflaterTest, StopsAtTheEndAndForgetsOnReset) {
  const auto inflater = std::make_unique<Inflater>();
  const std::string stream = testing::Deflate("hello, hello, hello", 6, Z_DEFAULT_STRATEGY);
  size_t left_over = 0;
  // The input piece covers the stream and the tail, so the decoder has all of it at hand and must
  // report through `consumed` where the stream ended.
  EXPECT_EQ(Decode(inflater.get(), stream + "tail", stream.size() + 4, 100, &left_over),
            "hello, hello, hello");
  EXPECT_EQ(left_over, 4u);
  // The first item is a match at distance 1, before any output. It could only copy a byte left
  // from the stream decoded just before.
  const std::string far_back =
      BitWriter().Bits(1, 1).Bits(1, 2).Fixed(257).Code(0, 5).Fixed(256).Done();
  EXPECT_EQ(Decode(inflater.get(), far_back, far_back.size(), 100), std::nullopt);
  // Decode also returns nullopt for a truncated stream; the message shows that the distance was
  // what got refused.
  EXPECT_STREQ(inflater->error(), "invalid distance too far back");
}

}  // namespace
}  // namespace sfx::zip
