/*
 * Puts the LZMA decoder and the .xz reader behind the EntryDecoder interface. Begin readies an
 * object for an entry, then Decode takes input and output in pieces until it returns kEnd or
 * fails. The LZMA side first gathers a 9-byte header, across calls if need be, and starts its
 * decoder from it; the xz side passes the bytes straight on. Failures of both go through SeamCode
 * and Reason on their way to Fail.
 */
#include "zip/lzma_entry_decoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "zip/lzma_decoder.h"
#include "zip/xz_stream.h"
#include "zip/zip_error.h"

namespace sfx::zip {
namespace {

// The seam's code for a failure of the LZMA decoder or the .xz reader: damaged data is
// kBadCompressedData; refusals and a failed check keep their own.
StatusCode SeamCode(StatusCode code) {
  switch (code) {
    case StatusCode::kLzmaLimitExceeded:
    case StatusCode::kXzUnsupported:
    case StatusCode::kXzCheckMismatch:
    case StatusCode::kDataTooLong:
    case StatusCode::kDataTooShort: return code;
    // kLzmaBadData, kLzmaTruncated and kXzSizeMismatch, among others, end up here.
    default: return StatusCode::kBadCompressedData;
  }
}

// A decoder's failure without its code's text in front, which the reader adds for the code it
// reports.
std::string_view Reason(const Status& status) {
  std::string_view message = status.message();
  const char* text = ZipErrorText(status.code());
  if (text != nullptr) {
    const size_t length = std::strlen(text);
    // The 2 covers the separator after the text: a 10-character text in a 25-character message
    // leaves the last 13. A message with nothing behind the separator is returned whole.
    if (message.size() > length + 2 && message.compare(0, length, text) == 0) {
      message.remove_prefix(length + 2);
    }
  }
  return message;
}

class LzmaEntryDecoder final : public EntryDecoder {
 public:
  LzmaEntryDecoder() : EntryDecoder(/*decodes_in_place=*/false, /*decodes_whole=*/false) {}

  Result Decode(const uint8_t* in, size_t in_size, size_t* consumed, uint8_t* out, size_t out_size,
                size_t* produced) override {
    *consumed = 0;
    *produced = 0;
    if (header_have_ < kHeaderSize) {
      const size_t take = std::min(kHeaderSize - header_have_, in_size);
      std::memcpy(header_ + header_have_, in, take);
      header_have_ += take;
      *consumed = take;
      if (header_have_ < kHeaderSize) return Result::kMore;
      // The version (2 bytes, whatever wrote it), the properties' size, the properties.
      if ((header_[2] | header_[3] << 8) != 5) {
        return Fail(
            StatusCode::kBadCompressedData,
            {"the LZMA properties take ", header_[2] | header_[3] << 8, " bytes instead of 5"});
      }
      LzmaProperties properties;
      Status parsed = ParseLzmaPropertiesByte(header_[4], &properties);
      if (parsed.ok()) {
        // Little-endian: the bytes 00 00 10 00 give 0x100000, which is 1 MiB. The casts keep a
        // last byte of 0x80 or more from being shifted into the sign bit of an int.
        properties.dictionary_size = header_[5] | uint32_t{header_[6]} << 8 |
                                     uint32_t{header_[7]} << 16 | uint32_t{header_[8]} << 24;
        // The base of kHeaderSize makes offsets in messages count from the start of the entry's
        // data, header included.
        parsed = lzma_.StartLzma(properties, size_, /*end_marker_allowed=*/true, kDefaultLzmaLimits,
                                 kHeaderSize);
      }
      if (!parsed.ok()) return Fail(SeamCode(parsed.code()), {Reason(parsed)});
    }
    size_t used = 0;
    // The input that completed the header may already hold the stream's first bytes, so decoding
    // goes on behind them in the same call.
    const LzmaDecoder::Result result =
        lzma_.Decode(in + *consumed, in_size - *consumed, &used, out, out_size, produced);
    *consumed += used;
    if (result == LzmaDecoder::Result::kError) {
      return Fail(SeamCode(lzma_.status().code()), {Reason(lzma_.status())});
    }
    return result == LzmaDecoder::Result::kEnd ? Result::kEnd : Result::kMore;
  }

 private:
  static constexpr size_t kHeaderSize = 9;

  // lzma_ can't be started yet, because its properties come with the data; clearing header_have_
  // makes Decode read them anew for this entry.
  void Begin(const DecoderEntry& entry) override {
    size_ = entry.size;
    header_have_ = 0;
  }

  LzmaDecoder lzma_;
  uint64_t size_ = 0;
  uint8_t header_[kHeaderSize] = {};
  size_t header_have_ = 0;
};

class XzEntryDecoder final : public EntryDecoder {
 public:
  XzEntryDecoder()
      : EntryDecoder(/*decodes_in_place=*/false, /*decodes_whole=*/false),
        xz_(kDefaultLzmaLimits, /*concatenated=*/false) {}

  Result Decode(const uint8_t* in, size_t in_size, size_t* consumed, uint8_t* out, size_t out_size,
                size_t* produced) override {
    const XzDecoder::Result result = xz_.Decode(in, in_size, consumed, out, out_size, produced);
    if (result == XzDecoder::Result::kError) {
      return Fail(SeamCode(xz_.status().code()), {Reason(xz_.status())});
    }
    return result == XzDecoder::Result::kEnd ? Result::kEnd : Result::kMore;
  }

 private:
  // The entry's declared size is not passed on; the .xz stream marks its own end.
  void Begin(const DecoderEntry& /*entry*/) override { xz_.Reset(); }

  XzDecoder xz_;
};

}  // namespace

std::unique_ptr<EntryDecoder> MakeLzmaDecoder() {
  // Without std::nothrow a failed allocation of the object would throw instead of giving nullptr.
  return std::unique_ptr<EntryDecoder>(new (std::nothrow) LzmaEntryDecoder);
}

std::unique_ptr<EntryDecoder> MakeXzDecoder() {
  return std::unique_ptr<EntryDecoder>(new (std::nothrow) XzEntryDecoder);
}

}  // namespace sfx::zip
