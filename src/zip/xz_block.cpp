/*
 * Decodes the LZMA2 data of an .xz block, undoes the x86 filter where the header has it, and
 * verifies sizes, padding and check value. DecodeXzBlockWhole does so in one pass over a complete
 * block. XzBlockDecoder works in pieces: after a successful Start, Decode moves through data,
 * padding and check by phase_, going on to the next within the same call while input lasts.
 * DecodeData supplies the output, which Decode counts and feeds to the check. A failure is kept in
 * status_ and phase_ until the next Start.
 */
#include "zip/xz_block.h"

#include <algorithm>
#include <cstring>

#include "zip/zip_error.h"

namespace sfx::zip {

Status DecodeXzBlockWhole(LzmaDecoder* decoder, const uint8_t* block, size_t block_size,
                          xz::CheckKind check, uint8_t* out, size_t out_size,
                          const LzmaLimits& limits, uint64_t block_offset) {
  if (out_size > limits.max_block) {
    return ZipFailure(StatusCode::kLzmaLimitExceeded,
                      {"a block of ", uint64_t{out_size}, " bytes, over the limit of ",
                       limits.max_block, ", at offset ", block_offset});
  }
  const size_t check_size = xz::CheckSize(static_cast<unsigned>(check));
  // A zero first byte marks the index in the .xz format, not a block. The size test also keeps the
  // subtraction for data_room below from wrapping around.
  if (block_size < 8 || block[0] == 0 || xz::BlockHeaderSize(block[0]) + check_size > block_size) {
    return xz::XzFailure(StatusCode::kXzBadFormat, "no block header that fits the block",
                         block_offset);
  }
  const size_t header_size = xz::BlockHeaderSize(block[0]);
  SFX_ASSIGN_OR_RETURN(const xz::BlockHeader header,
                       xz::ParseBlockHeader(block, header_size, block_offset, limits));
  if (header.uncompressed_size != xz::kUnknownSize && header.uncompressed_size != out_size) {
    return xz::XzFailure(StatusCode::kXzSizeMismatch,
                         "an uncompressed size other than the index's in the block header",
                         block_offset);
  }
  const uint8_t* const data = block + header_size;
  const size_t data_room = block_size - header_size - check_size;
  size_t data_size = 0;
  // data_room still includes the padding; the LZMA2 stream marks its own end, and data_size then
  // tells where the padding begins.
  SFX_RETURN_IF_ERROR(decoder->DecodeLzma2Whole(data, data_room, &data_size, out, out_size,
                                                header.dictionary_size, limits,
                                                block_offset + header_size));
  if (header.compressed_size != xz::kUnknownSize && header.compressed_size != data_size) {
    return xz::XzFailure(StatusCode::kXzSizeMismatch,
                         "a compressed size other than its data's in the block header",
                         block_offset);
  }
  // Padding to a multiple of four from the stream's start, then the check, then the end.
  const size_t padding = (4 - (header_size + data_size) % 4) % 4;
  // With a 12-byte header and 101 bytes of data, 113 % 4 is 1, so 3 bytes of padding follow; with
  // 100 bytes of data the outer % 4 turns 4 into 0. The exact match also keeps the reads of
  // padding and check below inside the block.
  if (header_size + data_size + padding + check_size != block_size) {
    return xz::XzFailure(StatusCode::kXzSizeMismatch, "a block whose size differs from the index's",
                         block_offset);
  }
  for (size_t i = 0; i < padding; ++i) {
    if (data[data_size + i] != 0) {
      return xz::XzFailure(StatusCode::kXzBadFormat, "a block's padding is not zero",
                           block_offset + header_size + data_size + i);
    }
  }
  // This has to wait until all data is decoded: `out` served as the dictionary, and converting
  // earlier would change bytes that later matches copy. The check follows because it covers the
  // converted bytes.
  if (header.x86) {
    BcjX86Decoder bcj(header.x86_start);
    bcj.Convert(out, out_size);
  }
  if (check_size > 0) {
    xz::Check running;
    running.Reset(check);
    running.Update(out, out_size);
    uint8_t value[32];
    running.Finish(value);
    if (std::memcmp(value, data + data_size + padding, check_size) != 0) {
      return xz::XzFailure(StatusCode::kXzCheckMismatch, xz::CheckName(check), block_offset);
    }
  }
  return Status::Ok();
}

XzBlockDecoder::XzBlockDecoder() = default;
XzBlockDecoder::~XzBlockDecoder() = default;

// A 12-byte header, 101 bytes of data and an 8-byte check give 121; the 3 bytes of padding are
// left out.
uint64_t XzBlockDecoder::unpadded_size() const {
  return header_.header_size + compressed_ + xz::CheckSize(static_cast<unsigned>(check_kind_));
}

Status XzBlockDecoder::Start(const xz::BlockHeader& header, xz::CheckKind check,
                             const LzmaLimits& limits, uint64_t data_offset) {
  // Stays kError until the steps below have succeeded, so that Decode refuses to run after a
  // failed Start.
  phase_ = Phase::kError;
  status_ = lzma_.StartLzma2(header.dictionary_size, limits, data_offset);
  if (!status_.ok()) return status_;
  header_ = header;
  check_kind_ = check;
  check_.Reset(check);
  data_offset_ = data_offset;
  compressed_ = 0;
  uncompressed_ = 0;
  check_have_ = 0;
  lzma_ended_ = false;
  emit_ = final_ = have_ = 0;
  if (header.x86) {
    // The buffer is kept for later blocks, and blocks without the filter do without it.
    if (!bcj_buffer_) bcj_buffer_.reset(new uint8_t[kBcjBufferSize]);
    bcj_.Reset(header.x86_start);
  }
  phase_ = Phase::kData;
  return Status::Ok();
}

XzBlockDecoder::Result XzBlockDecoder::Fail(StatusCode code, const char* what, uint64_t at) {
  status_ = xz::XzFailure(code, what, at);
  phase_ = Phase::kError;
  return Result::kError;
}

// The compressed data's end: the sizes its header gives must be the ones it has.
Status XzBlockDecoder::DataEnded() {
  if (header_.compressed_size != xz::kUnknownSize && header_.compressed_size != compressed_) {
    return xz::XzFailure(StatusCode::kXzSizeMismatch,
                         "a compressed size other than its data's in the block header",
                         data_offset_);
  }
  if (header_.uncompressed_size != xz::kUnknownSize && header_.uncompressed_size != uncompressed_) {
    return xz::XzFailure(StatusCode::kXzSizeMismatch,
                         "an uncompressed size other than its data's in the block header",
                         data_offset_);
  }
  return Status::Ok();
}

// Without the filter the LZMA decoder writes straight to `out`. With it, output is converted in
// bcj_buffer_, or in `out` itself when there is room, and a tail that the converter can't settle
// yet waits in the buffer for the bytes after it.
XzBlockDecoder::Result XzBlockDecoder::DecodeData(const uint8_t* in, size_t in_size,
                                                  size_t* consumed, uint8_t* out, size_t out_size,
                                                  size_t* produced) {
  *consumed = 0;
  *produced = 0;
  if (!header_.x86) {
    const Result result = lzma_.Decode(in, in_size, consumed, out, out_size, produced);
    if (result == Result::kError) status_ = lzma_.status();
    lzma_ended_ = result == Result::kEnd;
    return result;
  }
  uint8_t* const buffer = bcj_buffer_.get();
  for (;;) {
    // Converted bytes first.
    const size_t give = std::min(final_ - emit_, out_size - *produced);
    std::memcpy(out + *produced, buffer + emit_, give);
    emit_ += give;
    *produced += give;
    if (emit_ < final_) return Result::kMore;
    if (lzma_ended_) {
      // The stream's last bytes are final as they are.
      if (final_ < have_) {
        final_ = have_;
        continue;
      }
      return Result::kEnd;
    }
    // The bytes not yet converted to the front, then more output behind them.
    std::memmove(buffer, buffer + final_, have_ - final_);
    have_ -= final_;
    emit_ = final_ = 0;
    if (out_size - *produced >= kBcjBufferSize) {
      // Room enough: decoded and converted in the output itself, behind the bytes held back,
      // and only the last few bytes, which the next ones may change, held back again.
      uint8_t* const target = out + *produced;
      // The held tail goes in front so that the converter sees it joined to the bytes that follow
      // it. Converting in `out` does not disturb later matches, which the streaming LZMA decoder
      // copies from its own ring.
      std::memcpy(target, buffer, have_);
      size_t used = 0;
      size_t made = 0;
      const Result result = lzma_.Decode(in + *consumed, in_size - *consumed, &used, target + have_,
                                         out_size - *produced - have_, &made);
      *consumed += used;
      if (result == Result::kError) {
        status_ = lzma_.status();
        return result;
      }
      lzma_ended_ = result == Result::kEnd;
      const size_t total = have_ + made;
      size_t converted = bcj_.Convert(target, total);
      if (lzma_ended_) converted = total;  // the stream's last bytes are final as they are
      // If 3 bytes were held, 5000 made and 4999 converted, the total is 5003: 4999 count as
      // produced and 4 go back to the buffer. Their copies in `out` lie past *produced and are not
      // yet output.
      have_ = total - converted;
      std::memcpy(buffer, target + converted, have_);
      *produced += converted;
      // There was output room, so no progress means that more input is needed; looping on would
      // not end.
      if (used == 0 && made == 0 && !lzma_ended_) return Result::kMore;
      continue;
    }
    size_t used = 0;
    size_t made = 0;
    const Result result = lzma_.Decode(in + *consumed, in_size - *consumed, &used, buffer + have_,
                                       kBcjBufferSize - have_, &made);
    *consumed += used;
    if (result == Result::kError) {
      status_ = lzma_.status();
      return result;
    }
    lzma_ended_ = result == Result::kEnd;
    have_ += made;
    final_ = bcj_.Convert(buffer, have_);
    if (used == 0 && made == 0 && !lzma_ended_) return Result::kMore;
  }
}

XzBlockDecoder::Result XzBlockDecoder::Decode(const uint8_t* in, size_t in_size, size_t* consumed,
                                              uint8_t* out, size_t out_size, size_t* produced) {
  *consumed = 0;
  *produced = 0;
  if (phase_ == Phase::kError) return Result::kError;
  if (phase_ == Phase::kData) {
    const Result result = DecodeData(in, in_size, consumed, out, out_size, produced);
    compressed_ += *consumed;
    check_.Update(out, *produced);
    uncompressed_ += *produced;
    if (result == Result::kError) {
      phase_ = Phase::kError;
      return result;
    }
    // Tested after each call, so that a block declaring 1000 bytes fails once more than 1000 have
    // come out, without waiting for the stream's end.
    if (header_.uncompressed_size != xz::kUnknownSize &&
        uncompressed_ > header_.uncompressed_size) {
      return Fail(StatusCode::kXzSizeMismatch, "the block gives more data than its header declares",
                  data_offset_ + compressed_);
    }
    if (header_.compressed_size != xz::kUnknownSize && compressed_ > header_.compressed_size) {
      return Fail(StatusCode::kXzSizeMismatch,
                  "the block's data runs past the compressed size its header declares",
                  data_offset_ + header_.compressed_size);
    }
    if (result == Result::kMore) return result;
    status_ = DataEnded();
    if (!status_.ok()) {
      phase_ = Phase::kError;
      return Result::kError;
    }
    phase_ = Phase::kPadding;
    // step_left_ counts down the padding first, then the check's bytes. It can be set only now
    // that compressed_ is final.
    step_left_ = static_cast<unsigned>((4 - (header_.header_size + compressed_) % 4) % 4);
  }
  size_t pos = *consumed;
  if (phase_ == Phase::kPadding) {
    for (; step_left_ > 0 && pos < in_size; ++pos, --step_left_) {
      if (in[pos] != 0) {
        *consumed = pos;
        // The offset is that of the offending byte: with 3 bytes of padding and the second one
        // wrong, step_left_ is still 2, so 3 - 2 = 1 is added to the data's end.
        return Fail(StatusCode::kXzBadFormat, "a block's padding is not zero",
                    data_offset_ + compressed_ +
                        ((4 - (header_.header_size + compressed_) % 4) % 4) - step_left_);
      }
    }
    if (step_left_ == 0) {
      phase_ = Phase::kCheck;
      step_left_ = static_cast<unsigned>(xz::CheckSize(static_cast<unsigned>(check_kind_)));
    }
  }
  if (phase_ == Phase::kCheck) {
    // The check value may arrive split over several calls; check_have_ is where its next part
    // goes. With a check size of 0 nothing is taken and the block ends at once, even without
    // input.
    const size_t take = std::min<size_t>(step_left_, in_size - pos);
    std::memcpy(check_value_ + check_have_, in + pos, take);
    check_have_ += static_cast<unsigned>(take);
    step_left_ -= static_cast<unsigned>(take);
    pos += take;
    if (step_left_ == 0) {
      uint8_t computed[32];
      check_.Finish(computed);
      *consumed = pos;
      if (std::memcmp(computed, check_value_, check_have_) != 0) {
        status_ =
            xz::XzFailure(StatusCode::kXzCheckMismatch, xz::CheckName(check_kind_), data_offset_);
        phase_ = Phase::kError;
        return Result::kError;
      }
      phase_ = Phase::kEnd;
    }
  }
  *consumed = pos;
  // Once in kEnd, further calls consume nothing and return kEnd again.
  return phase_ == Phase::kEnd ? Result::kEnd : Result::kMore;
}

}  // namespace sfx::zip
