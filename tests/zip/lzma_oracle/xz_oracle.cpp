/*
 * Drives liblzma and the project's own decoders over strings in memory, so that tests can compare
 * their results. The liblzma functions set up a filter chain or decoder, push the input through
 * Run and release the stream with lzma_end. The project's decoders are either fed in bounded
 * pieces, carrying a position forward by what each call consumed, or given whole blocks located
 * through the index. Refused input comes back as nullopt or a failed Result, while a broken
 * expectation of the harness itself aborts.
 */
#include "zip/lzma_oracle/xz_oracle.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "zip/lzma_decoder.h"
#include "zip/xz_block.h"
#include "zip/xz_index.h"
#include "zip/xz_stream.h"

namespace sfx::zip::testing {

namespace {

// The whole of `in` through `stream` with `action`, appended to `out`; the last lzma_code result.
lzma_ret Run(lzma_stream* stream, const uint8_t* in, size_t size, lzma_action action,
             std::string* out) {
  // The input is handed over once and liblzma advances next_in itself; just the output window is
  // renewed on each turn.
  stream->next_in = in;
  stream->avail_in = size;
  std::vector<uint8_t> buffer(1 << 16);
  lzma_ret ret = LZMA_OK;
  for (;;) {
    stream->next_out = buffer.data();
    stream->avail_out = buffer.size();
    ret = lzma_code(stream, action);
    out->append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - stream->avail_out);
    // Success of a flush or finish arrives as LZMA_STREAM_END, not LZMA_OK. Input that is cut
    // short ends here too: once liblzma can make no progress on repeated calls it returns
    // LZMA_BUF_ERROR, so the loop cannot spin.
    if (ret != LZMA_OK) break;
    // LZMA_RUN has no end result of its own. A full output buffer may mean more is pending, so
    // running out of input is not enough to stop.
    if (stream->avail_in == 0 && stream->avail_out != 0 && action == LZMA_RUN) break;
  }
  return ret;
}

// Holds a reference, not a copy: the string must outlive the object and keep its contents.
class MemoryFile : public platform::RandomAccessFile {
 public:
  explicit MemoryFile(const std::string& bytes) : bytes_(bytes) {}
  sfx::Result<size_t> ReadAt(int64_t offset, void* buffer, size_t size) const override {
    if (offset < 0) return sfx::Result<size_t>::Failure("negative offset");
    // Reading at or past the end is a count of zero, not a failure. It also keeps the subtraction
    // below from wrapping; 8 bytes asked at offset 6 of a 10-byte file then give 4.
    if (static_cast<uint64_t>(offset) >= bytes_.size()) return size_t{0};
    const size_t count = std::min(size, bytes_.size() - static_cast<size_t>(offset));
    std::memcpy(buffer, bytes_.data() + offset, count);
    return count;
  }
  sfx::Result<int64_t> Size() const override { return static_cast<int64_t>(bytes_.size()); }

 private:
  const std::string& bytes_;
};

}  // namespace

std::string XzCompress(const std::string& data, const XzOptions& options) {
  lzma_options_lzma lzma{};
  // lzma_lzma_preset returns true on failure. It fills the whole structure, so the overrides must
  // come after it.
  if (lzma_lzma_preset(&lzma, options.preset)) std::abort();
  if (options.dictionary_size != 0) lzma.dict_size = options.dictionary_size;
  if (options.lc >= 0) lzma.lc = static_cast<uint32_t>(options.lc);
  if (options.lp >= 0) lzma.lp = static_cast<uint32_t>(options.lp);
  if (options.pb >= 0) lzma.pb = static_cast<uint32_t>(options.pb);
  lzma_options_bcj bcj{};
  bcj.start_offset = options.x86_start;
  lzma_filter filters[3];
  size_t n = 0;
  // The x86 filter has to precede LZMA2, which must be last in a chain. Null options mean a start
  // offset of zero.
  if (options.x86) filters[n++] = {LZMA_FILTER_X86, options.x86_start != 0 ? &bcj : nullptr};
  filters[n++] = {LZMA_FILTER_LZMA2, &lzma};
  // liblzma finds the chain's end by this entry; three slots are just enough for both filters and
  // the terminator.
  filters[n] = {LZMA_VLI_UNKNOWN, nullptr};
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_stream_encoder(&stream, filters, options.check) != LZMA_OK) std::abort();
  std::string out;
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  size_t pos = 0;
  // The strict comparison leaves the last piece to LZMA_FINISH: 6000 bytes in blocks of 3000 make
  // one flush and a final 3000, not two flushes and an empty finish.
  if (options.block_size != 0) {
    // A new block every block_size bytes: each piece ends its block with a full flush.
    while (data.size() - pos > options.block_size) {
      // LZMA_STREAM_END here says that the flush is complete; the encoder still takes more input.
      if (Run(&stream, bytes + pos, options.block_size, LZMA_FULL_FLUSH, &out) != LZMA_STREAM_END) {
        std::abort();
      }
      pos += options.block_size;
    }
  }
  if (Run(&stream, bytes + pos, data.size() - pos, LZMA_FINISH, &out) != LZMA_STREAM_END) {
    std::abort();
  }
  lzma_end(&stream);
  return out;
}

std::string LzmaCompress(const std::string& data, uint32_t preset, bool end_marker,
                         uint32_t dictionary_size) {
  lzma_options_lzma lzma{};
  if (lzma_lzma_preset(&lzma, preset)) std::abort();
  if (dictionary_size != 0) lzma.dict_size = dictionary_size;
  lzma.ext_flags = end_marker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
  // The macro splits the 64-bit size over two 32-bit fields of the options.
  lzma_set_ext_size(lzma, data.size());
  const lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &lzma}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream stream = LZMA_STREAM_INIT;
  // A raw stream carries no header, so whoever decodes it must be told the properties, dictionary
  // size and, without an end marker, the length.
  if (lzma_raw_encoder(&stream, filters) != LZMA_OK) std::abort();
  std::string out;
  if (Run(&stream, reinterpret_cast<const uint8_t*>(data.data()), data.size(), LZMA_FINISH, &out) !=
      LZMA_STREAM_END) {
    std::abort();
  }
  lzma_end(&stream);
  return out;
}

std::optional<std::string> XzDecodeWithLiblzma(const std::string& xz, uint64_t memory_limit) {
  lzma_stream stream = LZMA_STREAM_INIT;
  // With LZMA_CONCATENATED the decoder needs LZMA_FINISH to know that no further stream follows.
  // The other flag makes an unsupported check end Run with its own code, which counts as a refusal
  // below instead of decoding unverified data.
  if (lzma_stream_decoder(&stream, memory_limit, LZMA_CONCATENATED | LZMA_TELL_UNSUPPORTED_CHECK) !=
      LZMA_OK) {
    std::abort();
  }
  std::string out;
  const lzma_ret ret =
      Run(&stream, reinterpret_cast<const uint8_t*>(xz.data()), xz.size(), LZMA_FINISH, &out);
  lzma_end(&stream);
  if (ret != LZMA_STREAM_END) return std::nullopt;
  return out;
}

std::optional<std::string> LzmaDecodeWithLiblzma(const std::string& stream_bytes,
                                                 uint8_t properties, uint32_t dictionary_size,
                                                 uint64_t size, bool end_marker_allowed) {
  lzma_options_lzma lzma{};
  lzma.dict_size = dictionary_size;
  // The byte packs (pb * 5 + lp) * 9 + lc: 0x5D is 93, giving lc 3, lp 10 % 5 = 0 and pb 2.
  lzma.lc = properties % 9;
  lzma.lp = (properties / 9) % 5;
  lzma.pb = properties / 45;
  lzma.ext_flags = end_marker_allowed ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
  lzma_set_ext_size(lzma, size);
  const lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &lzma}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream stream = LZMA_STREAM_INIT;
  // The properties are part of the input under test, so failing to start is a refusal here, not an
  // abort as in the encoders.
  if (lzma_raw_decoder(&stream, filters) != LZMA_OK) return std::nullopt;
  std::string out;
  const lzma_ret ret = Run(&stream, reinterpret_cast<const uint8_t*>(stream_bytes.data()),
                           stream_bytes.size(), LZMA_FINISH, &out);
  lzma_end(&stream);
  if (ret != LZMA_STREAM_END) return std::nullopt;
  return out;
}

Result<std::string> XzDecodeStreaming(const std::string& xz, size_t in_piece, size_t out_piece,
                                      const LzmaLimits& limits) {
  XzDecoder decoder(limits);
  std::string out;
  std::vector<uint8_t> buffer(out_piece);
  size_t pos = 0;
  for (;;) {
    // Once the input is used up this is zero, and the calls go on until the decoder has no output
    // left to give. Both piece sizes must be nonzero for the loop to advance.
    const size_t size = std::min(in_piece, xz.size() - pos);
    size_t consumed = 0;
    size_t produced = 0;
    const auto result = decoder.Decode(reinterpret_cast<const uint8_t*>(xz.data()) + pos, size,
                                       &consumed, buffer.data(), buffer.size(), &produced);
    // Checked before the counts are used, since a larger value would move `pos` or the append
    // outside its buffer.
    if (consumed > size || produced > buffer.size()) std::abort();
    pos += consumed;
    out.append(reinterpret_cast<const char*>(buffer.data()), produced);
    if (result == XzDecoder::Result::kError) return decoder.status();
    if (result == XzDecoder::Result::kEnd) std::abort();  // concatenated: never
    if (consumed == 0 && produced == 0) {
      if (pos != xz.size()) std::abort();  // stopped with input and room left
      break;
    }
  }
  // A cut stream also leaves the loop by running dry, so Finish has to tell it from a complete
  // one.
  SFX_RETURN_IF_ERROR(decoder.Finish());
  return out;
}

Result<std::string> XzDecodeByIndex(const std::string& xz, const LzmaLimits& limits) {
  const MemoryFile file(xz);
  SFX_ASSIGN_OR_RETURN(const XzIndex index, ReadXzIndex(file, ZipExtent{}, limits));
  // The full size is allocated up front because blocks are written at their own offsets instead of
  // being appended.
  std::string out(index.uncompressed_size, '\0');
  LzmaDecoder decoder;
  for (const XzBlockInfo& block : index.blocks) {
    // Offsets and sizes are applied directly to `xz` and `out`, so they must come from the index
    // read from this same string. The first failing block ends the decoding, and one decoder
    // serves all the blocks in turn.
    SFX_RETURN_IF_ERROR(DecodeXzBlockWhole(
        &decoder, reinterpret_cast<const uint8_t*>(xz.data()) + block.compressed_offset,
        block.compressed_size, block.check,
        reinterpret_cast<uint8_t*>(out.data()) + block.uncompressed_offset, block.uncompressed_size,
        limits, block.compressed_offset));
  }
  return out;
}

Result<std::string> LzmaDecodeStreaming(const std::string& stream, uint8_t properties,
                                        uint32_t dictionary_size, uint64_t size,
                                        bool end_marker_allowed, size_t in_piece,
                                        size_t out_piece) {
  LzmaProperties props;
  SFX_RETURN_IF_ERROR(ParseLzmaPropertiesByte(properties, &props));
  // The properties byte does not hold the dictionary size, so it is set separately before
  // StartLzma.
  props.dictionary_size = dictionary_size;
  LzmaDecoder decoder;
  SFX_RETURN_IF_ERROR(decoder.StartLzma(props, size, end_marker_allowed));
  std::string out;
  std::vector<uint8_t> buffer(out_piece);
  size_t pos = 0;
  for (;;) {
    const size_t piece = std::min(in_piece, stream.size() - pos);
    size_t consumed = 0;
    size_t produced = 0;
    const auto result = decoder.Decode(reinterpret_cast<const uint8_t*>(stream.data()) + pos, piece,
                                       &consumed, buffer.data(), buffer.size(), &produced);
    if (consumed > piece || produced > buffer.size()) std::abort();
    pos += consumed;
    out.append(reinterpret_cast<const char*>(buffer.data()), produced);
    if (result == LzmaDecoder::Result::kError) return decoder.status();
    if (result == LzmaDecoder::Result::kEnd) {
      // Input left in the current piece or beyond it makes `pos` fall short of the size, and the
      // stream is refused although it decoded.
      if (pos != stream.size()) return Status::Failure("bytes after the stream's end");
      return out;
    }
    // There is no Finish step here: a call without progress before kEnd is itself the sign of
    // missing input.
    if (consumed == 0 && produced == 0) return Status::Failure("cut short");
  }
}

std::string TextLike(size_t size, uint32_t seed) {
  static const char* const kWords[] = {
      "the",   "of",     "and",   "install", "package", "folder", "file",  "setup", "return",
      "value", "static", "const", "int",     "if",      "else",   "while", "for",   "error",
      "size",  "offset", "block", "stream",  "(",       ")",      "{",     "}",     ";",
      "=",     "==",     "+",     "->",      "::",      "std",    "data",  "void",  "#include"};
  std::string text;
  // Each turn adds at most nine characters, so the overshoot before the final resize fits in the
  // reserve.
  text.reserve(size + 32);
  // Unsigned wraparound makes a seed give the same text on every platform. The added constant
  // starts seed 0 away from zero, a state xorshift can never leave.
  uint32_t state = seed * 2654435761u + 12345;
  auto next = [&]() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  while (text.size() < size) {
    const uint32_t r = next();
    if (r % 11 == 0) {
      text += "\n";
      // Indents by 0, 2, 4 or 6 spaces.
      text.append((r >> 8) % 4 * 2, ' ');
    } else if (r % 7 == 0) {
      text += std::to_string((r >> 4) % 100000);
      text += ' ';
    } else {
      text += kWords[(r >> 5) % std::size(kWords)];
      text += ' ';
    }
  }
  // May cut the last word or number, to give exactly `size` bytes.
  text.resize(size);
  return text;
}

std::string ReadFileBytes(const char* path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

}  // namespace sfx::zip::testing
