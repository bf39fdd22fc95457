/*
 * Decodes .xz data as it arrives, with a state machine that can stop at any input byte and resume
 * in the next call. Decode goes from stream header to blocks, index and footer; small records are
 * gathered in buffer_ before being parsed, while block data goes straight through block_ to the
 * caller's output. The sizes of each finished block are kept in blocks_ for comparison with the
 * index. When streams may be concatenated, padding and further streams follow, and only Finish can
 * tell whether the input ended at a permitted place. An error lasts until Reset.
 */
#include "zip/xz_stream.h"

#include <algorithm>
#include <cstring>

#include "zip/zip_error.h"

namespace sfx::zip {

XzDecoder::XzDecoder(const LzmaLimits& limits, bool concatenated)
    : limits_(limits), concatenated_(concatenated) {
  Reset();
}

// check_, block_ and index_parser_ are not touched here, because the phases that come before their
// use set them up again for each stream, block or index.
void XzDecoder::Reset() {
  phase_ = Phase::kStreamHeader;
  offset_ = 0;
  stream_start_ = 0;
  padding_ = 0;
  buffer_have_ = 0;
  buffer_need_ = xz::kStreamHeaderSize;
  blocks_.clear();
  index_.clear();
  any_stream_ = false;
  status_ = Status::Ok();
}

// The phase makes the failure stick: later Decode calls return kError without taking input, and
// Finish returns the same status.
XzDecoder::Result XzDecoder::Fail(Status status) {
  status_ = std::move(status);
  phase_ = Phase::kError;
  return Result::kError;
}

// Needs the whole header in buffer_. The last argument to Start is the offset of the compressed
// data, just after the header.
Status XzDecoder::StartBlock() {
  SFX_ASSIGN_OR_RETURN(const xz::BlockHeader header,
                       xz::ParseBlockHeader(buffer_, buffer_have_, block_start_, limits_));
  return block_.Start(header, check_, limits_, block_start_ + header.header_size);
}

Status XzDecoder::CheckFooter() {
  // gather has already counted the footer, so offset_ lies just past it and the footer began 12
  // bytes earlier.
  SFX_ASSIGN_OR_RETURN(const xz::StreamFooter footer,
                       xz::ParseStreamFooter(buffer_, offset_ - xz::kStreamFooterSize));
  const uint64_t at = offset_ - xz::kStreamFooterSize;
  if (footer.check != check_) {
    return xz::XzFailure(StatusCode::kXzBadFormat,
                         "the stream footer's flags differ from its header's", at);
  }
  // The parser's size includes the indicator, the padding and the CRC-32, as the footer's does. An
  // index of no records is 8 bytes, for which the footer stores 1.
  if (footer.index_size != index_parser_.size()) {
    return xz::XzFailure(StatusCode::kXzSizeMismatch,
                         "the stream footer gives another size of the index", at);
  }
  return Status::Ok();
}

XzDecoder::Result XzDecoder::Decode(const uint8_t* in, size_t in_size, size_t* consumed,
                                    uint8_t* out, size_t out_size, size_t* produced) {
  size_t pos = 0;
  size_t made = 0;
  Result result = Result::kMore;
  // Takes bytes into buffer_ up to buffer_need_; true when it is full.
  auto gather = [&]() {
    const size_t take = std::min(buffer_need_ - buffer_have_, in_size - pos);
    std::memcpy(buffer_ + buffer_have_, in + pos, take);
    buffer_have_ += take;
    pos += take;
    offset_ += take;
    return buffer_have_ == buffer_need_;
  };
  while (result == Result::kMore) {
    const size_t pos_before = pos;
    const size_t made_before = made;
    switch (phase_) {
      case Phase::kStreamHeader: {
        if (!gather()) break;
        auto check = xz::ParseStreamHeader(buffer_, stream_start_);
        if (!check.ok()) {
          result = Fail(std::move(check).status());
          break;
        }
        check_ = *check;
        // The index describes the blocks of its own stream only, so the lists must not carry over
        // from the stream before.
        blocks_.clear();
        index_.clear();
        buffer_have_ = 0;
        phase_ = Phase::kBlockStart;
        break;
      }
      case Phase::kBlockStart: {
        if (pos == in_size) break;
        // The byte is looked at but not taken. A zero is the index indicator, which index_parser_
        // expects as its first byte; another value is the first byte of a block header, which
        // gather must still copy into buffer_.
        if (in[pos] == 0) {
          index_start_ = offset_;
          index_parser_.Reset(offset_);
          phase_ = Phase::kIndex;
          break;
        }
        block_start_ = offset_;
        buffer_have_ = 0;
        buffer_need_ = xz::BlockHeaderSize(in[pos]);
        phase_ = Phase::kBlockHeader;
        break;
      }
      case Phase::kBlockHeader: {
        if (!gather()) break;
        Status started = StartBlock();
        if (!started.ok()) {
          result = Fail(std::move(started));
          break;
        }
        phase_ = Phase::kBlock;
        break;
      }
      case Phase::kBlock: {
        size_t used = 0;
        size_t given = 0;
        // block_ may take input without giving output, or the reverse, so both counts are added
        // even when it ends or fails.
        const Result block =
            block_.Decode(in + pos, in_size - pos, &used, out + made, out_size - made, &given);
        pos += used;
        offset_ += used;
        made += given;
        if (block == Result::kError) {
          result = Fail(block_.status());
        } else if (block == Result::kEnd) {
          // The real sizes are noted in the form of an index record. After this either another
          // block or the index may follow.
          blocks_.push_back({block_.unpadded_size(), block_.uncompressed_size()});
          phase_ = Phase::kBlockStart;
        }
        break;
      }
      case Phase::kIndex: {
        size_t used = 0;
        const auto parsed = index_parser_.Feed(in + pos, in_size - pos, &used, &index_);
        pos += used;
        offset_ += used;
        if (parsed == xz::IndexParser::Result::kError) {
          result = Fail(index_parser_.status());
          break;
        }
        // Each record against the block it stands for, as soon as it is read.
        if (index_.size() > blocks_.size()) {
          result =
              Fail(xz::XzFailure(StatusCode::kXzSizeMismatch,
                                 "the index lists more blocks than the stream has", index_start_));
          break;
        }
        if (!index_.empty()) {
          const xz::IndexRecord& listed = index_.back();
          const xz::IndexRecord& real = blocks_[index_.size() - 1];
          if (listed.unpadded_size != real.unpadded_size ||
              listed.uncompressed_size != real.uncompressed_size) {
            result =
                Fail(xz::XzFailure(StatusCode::kXzSizeMismatch,
                                   "an index record that differs from its block", index_start_));
            break;
          }
        }
        if (parsed == xz::IndexParser::Result::kEnd) {
          // Only at the end of the index can missing records be told from records still to come.
          if (index_.size() != blocks_.size()) {
            result = Fail(xz::XzFailure(StatusCode::kXzSizeMismatch,
                                        "the index lists fewer blocks than the stream has",
                                        index_start_));
            break;
          }
          buffer_have_ = 0;
          buffer_need_ = xz::kStreamFooterSize;
          phase_ = Phase::kFooter;
        }
        break;
      }
      case Phase::kFooter: {
        if (!gather()) break;
        Status footer = CheckFooter();
        if (!footer.ok()) {
          result = Fail(std::move(footer));
          break;
        }
        any_stream_ = true;
        padding_ = 0;
        // A decoder for a single stream stops right after the footer and leaves what follows
        // unconsumed. In concatenated mode Decode does not return kEnd, since another stream may
        // always follow.
        if (!concatenated_) {
          phase_ = Phase::kEnd;
          result = Result::kEnd;
          break;
        }
        phase_ = Phase::kPadding;
        break;
      }
      case Phase::kPadding: {
        // Zeros, four at a time, until the next stream's header.
        while (pos < in_size && in[pos] == 0) {
          ++pos;
          ++offset_;
          ++padding_;
        }
        if (pos == in_size) break;
        // Tested only once a nonzero byte shows that the run is over: 5 zeros before it leave 5 %
        // 4 = 1 and fail. The message names the start of the run.
        if (padding_ % 4 != 0) {
          result = Fail(xz::XzFailure(StatusCode::kXzBadFormat,
                                      "stream padding that is not a multiple of four bytes",
                                      offset_ - padding_));
          break;
        }
        // Any nonzero byte is taken for the start of a stream, so trailing data of another kind
        // fails at the magic, or as truncated if shorter than 12 bytes.
        stream_start_ = offset_;
        buffer_have_ = 0;
        buffer_need_ = xz::kStreamHeaderSize;
        phase_ = Phase::kStreamHeader;
        break;
      }
      case Phase::kEnd: result = Result::kEnd; break;
      case Phase::kError: result = Result::kError; break;
    }
    // A turn without progress does not always mean waiting: kBlockStart changes phase without
    // taking its byte and must go round again. The call ends when the input is used up, or when
    // block_ can neither take nor give anything, as it may with input left but a full output
    // buffer.
    if (result == Result::kMore && pos == pos_before && made == made_before &&
        (phase_ == Phase::kBlock || pos == in_size)) {
      break;
    }
  }
  *consumed = pos;
  *produced = made;
  return result;
}

// To be called once the input has ended. Padding is a valid end only at a multiple of four, which
// includes no padding at all; stopping in another phase, even before the first byte, counts as
// truncated.
Status XzDecoder::Finish() {
  if (phase_ == Phase::kError) return status_;
  if (phase_ == Phase::kEnd || (phase_ == Phase::kPadding && padding_ % 4 == 0)) {
    return Status::Ok();
  }
  if (phase_ == Phase::kPadding) {
    status_ =
        xz::XzFailure(StatusCode::kXzBadFormat,
                      "stream padding that is not a multiple of four bytes", offset_ - padding_);
  } else {
    status_ =
        xz::XzFailure(StatusCode::kLzmaTruncated, "the .xz data ends inside a stream", offset_);
  }
  // Makes the failure permanent, so a second Finish returns the same status.
  phase_ = Phase::kError;
  return status_;
}

}  // namespace sfx::zip
