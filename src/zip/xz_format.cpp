/*
 * Parses and verifies the records of .xz data and computes the check of a block's uncompressed
 * data. The stream header and footer parsers compare the magic bytes, then the CRC-32, and only
 * then use the fields it covers; a block header has no magic and starts with its CRC-32. These
 * parsers keep no state and need a whole record in memory. IndexParser and Check instead carry
 * state between calls, so their input may come in pieces of any size, and each needs Reset before
 * a new index or block.
 */
#include "zip/xz_format.h"

#include <cstring>

#include "common/crc32.h"
#include "common/crc64.h"
#include "zip/lzma_decoder.h"
#include "zip/zip_error.h"

namespace sfx::zip::xz {

namespace {

// Assembles a little-endian value whatever the host's byte order or the alignment of `p`: bytes 34
// 12 00 00 give 0x1234. The widening to uint32_t comes before the shift, because a byte promoted
// to int and shifted by 24 could reach the sign bit.
uint32_t Load32(const uint8_t* p) {
  return p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

Status Damaged(const char* what, uint64_t at) {
  return XzFailure(StatusCode::kXzBadFormat, what, at);
}

// The check of a stream's flags (2 bytes).
Result<CheckKind> ParseFlags(const uint8_t* flags, uint64_t at) {
  // With the high four bits refused here, the second byte is the check id itself, 0 to 15.
  if (flags[0] != 0 || (flags[1] & 0xF0) != 0) return Damaged("reserved stream flags", at);
  const unsigned id = flags[1];
  // The four ids let through are exactly the enumerators of CheckKind, so the cast below yields a
  // kind that the switches in this file handle.
  if (id != 0x00 && id != 0x01 && id != 0x04 && id != 0x0A) {
    return ZipFailure(StatusCode::kXzUnsupported,
                      {"the reserved check id ", id, " at offset ", at});
  }
  return static_cast<CheckKind>(id);
}

}  // namespace

Status XzFailure(StatusCode code, const char* what, uint64_t at) {
  return ZipFailure(code, {what, " at offset ", at});
}

const char* CheckName(CheckKind kind) {
  switch (kind) {
    case CheckKind::kCrc32: return "CRC-32";
    case CheckKind::kCrc64: return "CRC-64";
    case CheckKind::kSha256: return "SHA-256";
    case CheckKind::kNone: break;
  }
  return "none";
}

// Seven bits per byte, lowest group first, with the high bit set on each byte but the last: 80 01
// gives 0 + (1 << 7) = 128. On failure neither `*p` nor `*value` is changed.
bool ReadVarint(const uint8_t** p, const uint8_t* end, uint64_t* value) {
  const uint8_t* q = *p;
  uint64_t result = 0;
  // Nine groups of seven bits make 63, so the result never exceeds kVarintMax and kUnknownSize
  // cannot be read from a file.
  for (unsigned i = 0; i < 9; ++i) {
    if (q == end) return false;
    const uint8_t byte = *q++;
    // A zero byte after the first would add nothing to the value, so refusing it leaves one
    // encoding per number.
    if (byte == 0 && i > 0) return false;
    result |= uint64_t{byte & 0x7Fu} << (7 * i);
    if ((byte & 0x80) == 0) {
      *value = result;
      *p = q;
      return true;
    }
  }
  return false;
}

Result<CheckKind> ParseStreamHeader(const uint8_t* bytes, uint64_t at) {
  if (std::memcmp(bytes, kHeaderMagic, sizeof(kHeaderMagic)) != 0) {
    return Damaged("no .xz stream header", at);
  }
  if (Crc32Update(0, bytes + 6, 2) != Load32(bytes + 8)) {
    return Damaged("a stream header whose CRC-32 does not match", at);
  }
  return ParseFlags(bytes + 6, at);
}

Result<StreamFooter> ParseStreamFooter(const uint8_t* bytes, uint64_t at) {
  if (std::memcmp(bytes + 10, kFooterMagic, sizeof(kFooterMagic)) != 0) {
    return Damaged("no .xz stream footer", at);
  }
  // The CRC-32 comes first in the footer and covers the six bytes after it, the size and the
  // flags, but not the magic.
  if (Crc32Update(0, bytes + 4, 6) != Load32(bytes)) {
    return Damaged("a stream footer whose CRC-32 does not match", at);
  }
  SFX_ASSIGN_OR_RETURN(const CheckKind check, ParseFlags(bytes + 8, at));
  StreamFooter footer;
  // The stored number counts units of four bytes, less one: 1 stands for (1 + 1) * 4 = 8 bytes.
  // Widening before the addition keeps 0xFFFFFFFF from wrapping to 0.
  footer.index_size = (uint64_t{Load32(bytes + 4)} + 1) * 4;
  footer.check = check;
  return footer;
}

// `size` must come from BlockHeaderSize of a nonzero first byte, so it is at least 8: the size
// byte, the flags, two more bytes and the CRC-32. A smaller size would make the reads below leave
// the record.
Result<BlockHeader> ParseBlockHeader(const uint8_t* bytes, size_t size, uint64_t at,
                                     const LzmaLimits& limits) {
  BlockHeader header;
  header.header_size = size;
  if (Crc32Update(0, bytes, size - 4) != Load32(bytes + size - 4)) {
    return Damaged("a block header whose CRC-32 does not match", at);
  }
  const uint8_t flags = bytes[1];
  if ((flags & 0x3C) != 0) return Damaged("reserved block flags", at);
  const uint8_t* p = bytes + 2;
  // The fields and the padding stop before the CRC-32, so no number or property can be read out of
  // it.
  const uint8_t* const end = bytes + size - 4;
  if ((flags & 0x40) != 0) {
    if (!ReadVarint(&p, end, &header.compressed_size) || header.compressed_size == 0) {
      return Damaged("a block header's compressed size is invalid", at);
    }
  }
  if ((flags & 0x80) != 0 && !ReadVarint(&p, end, &header.uncompressed_size)) {
    return Damaged("a block header's uncompressed size is invalid", at);
  }
  // The low two flag bits hold the filter count less one, giving 1 to 4 filters.
  const unsigned filters = (flags & 3u) + 1;
  for (unsigned i = 0; i < filters; ++i) {
    uint64_t id = 0;
    uint64_t properties_size = 0;
    // The second ReadVarint has already moved `p` to the properties, so `end - p` is what is left
    // for them. This bound is what allows the reads through `p` below.
    if (!ReadVarint(&p, end, &id) || !ReadVarint(&p, end, &properties_size) ||
        properties_size > static_cast<uint64_t>(end - p)) {
      return Damaged("a block header's filter list is damaged", at);
    }
    const bool last = i + 1 == filters;
    if (id == kFilterLzma2 && last && properties_size == 1) {
      if ((*p & 0xC0) != 0) return Damaged("reserved bits in the LZMA2 dictionary byte", at);
      SFX_ASSIGN_OR_RETURN(header.dictionary_size, Lzma2DictionarySize(*p));
    } else if (id == kFilterX86 && !last && i == 0 &&
               (properties_size == 0 || properties_size == 4)) {
      header.x86 = true;
      if (properties_size == 4) header.x86_start = Load32(p);
    } else if (id == kFilterLzma2 || id == kFilterX86) {
      return XzFailure(StatusCode::kXzUnsupported,
                       "a filter chain other than LZMA2 alone or x86 then LZMA2", at);
    } else {
      return ZipFailure(
          StatusCode::kXzUnsupported,
          {"the filter ", TextPiece::Hex(id, 2), " at offset ", at, " (only LZMA2 and x86 are)"});
    }
    p += properties_size;
  }
  if (!header.x86 && filters != 1) {
    return XzFailure(StatusCode::kXzUnsupported,
                     "a filter chain other than LZMA2 alone or x86 then LZMA2", at);
  }
  // Whatever the filters leave before the CRC-32 must be zero.
  for (; p < end; ++p) {
    if (*p != 0) return Damaged("a block header's padding is not zero", at);
  }
  if (header.dictionary_size > limits.max_dictionary) {
    return ZipFailure(StatusCode::kLzmaLimitExceeded,
                      {"a dictionary of ", header.dictionary_size, " bytes, over the limit of ",
                       limits.max_dictionary, ", in the block header at offset ", at});
  }
  return header;
}

void IndexParser::Reset(uint64_t at) {
  phase_ = Phase::kIndicator;
  at_ = at;
  size_ = 0;
  count_ = 0;
  value_ = 0;
  shift_ = 0;
  crc_ = 0;
  stored_crc_ = 0;
  crc_bytes_ = 0;
  status_ = Status::Ok();
}

// Callers fail before counting the offending byte in size_, so `at_ + size_` is the offset of that
// byte.
IndexParser::Result IndexParser::Fail(const char* what) {
  status_ = ZipFailure(StatusCode::kXzBadFormat, {what, " at offset ", at_ + size_});
  return Result::kError;
}

// Handles one byte per turn, so a number, the padding or the CRC-32 may be split between calls.
// kMore means that all of `data` was taken; at kEnd `*used` stops just after the CRC-32, and the
// bytes behind it belong to the caller.
IndexParser::Result IndexParser::Feed(const uint8_t* data, size_t size, size_t* used,
                                      std::vector<IndexRecord>* records) {
  size_t i = 0;
  Result result = Result::kMore;
  for (; i < size; ++i) {
    const uint8_t byte = data[i];
    if (phase_ == Phase::kCrc) {
      // The stored CRC-32 is gathered low byte first. Its bytes count in size_ but skip the update
      // of crc_ at the loop's end, as the CRC-32 does not cover itself.
      stored_crc_ |= uint32_t{byte} << (8 * crc_bytes_);
      ++size_;
      if (++crc_bytes_ == 4) {
        ++i;
        if (stored_crc_ != crc_) {
          // The last byte was already counted; taking it back makes the message point at it.
          --size_;
          result = Fail("an index whose CRC-32 does not match");
        } else {
          result = Result::kEnd;
        }
        break;
      }
      continue;
    }
    if (phase_ == Phase::kIndicator) {
      if (byte != 0) {
        result = Fail("no index");
        break;
      }
      phase_ = Phase::kCount;
    } else if (phase_ == Phase::kPadding) {
      if (byte != 0) {
        result = Fail("an index's padding is not zero");
        break;
      }
    } else {
      // A variable-length integer's next byte.
      if ((byte == 0 && shift_ > 0) || shift_ >= 63) {
        result = Fail("an invalid number in the index");
        break;
      }
      value_ |= uint64_t{byte & 0x7Fu} << shift_;
      shift_ += 7;
      if ((byte & 0x80) == 0) {
        const uint64_t value = value_;
        value_ = 0;
        shift_ = 0;
        if (phase_ == Phase::kCount) {
          count_ = value;
          phase_ = Phase::kUnpadded;
        } else if (phase_ == Phase::kUnpadded) {
          if (value == 0) {
            result = Fail("an index record of size 0");
            break;
          }
          unpadded_ = value;
          phase_ = Phase::kUncompressed;
        } else {
          // `records` grows only as records arrive. The count from the file is not used to reserve
          // memory, so a huge count in a short index costs nothing.
          records->push_back({unpadded_, value});
          --count_;
          phase_ = Phase::kUnpadded;
        }
      }
    }
    // Reached by each accepted byte before the CRC-32, including the indicator and the padding.
    crc_ = Crc32Update(crc_, &byte, 1);
    ++size_;
    // Covers both an index of no records, right after its count, and the end of the last record.
    if (phase_ == Phase::kUnpadded && count_ == 0) phase_ = Phase::kPadding;
    // Tested after the line above, so an index already aligned gets no padding. With no records,
    // the indicator and the count make 2 bytes, two zeros bring it to 4, and the CRC-32 ends it at
    // 8.
    if (phase_ == Phase::kPadding && size_ % 4 == 0) phase_ = Phase::kCrc;
  }
  *used = i;
  return result;
}

void Check::Reset(CheckKind kind) {
  kind_ = kind;
  crc32_ = 0;
  crc64_ = 0;
  if (kind == CheckKind::kSha256) sha256_.Reset();
}

void Check::Update(const uint8_t* data, size_t size) {
  switch (kind_) {
    case CheckKind::kCrc32: crc32_ = Crc32Update(crc32_, data, size); break;
    case CheckKind::kCrc64: crc64_ = Crc64Update(crc64_, data, size); break;
    case CheckKind::kSha256: sha256_.Update(data, size); break;
    case CheckKind::kNone: break;
  }
}

// `value` needs room for 4, 8 or 32 bytes by kind; for kNone nothing is written. The CRCs go out
// low byte first, so 0x11223344 becomes 44 33 22 11.
void Check::Finish(uint8_t* value) {
  switch (kind_) {
    case CheckKind::kCrc32:
      for (int i = 0; i < 4; ++i) value[i] = static_cast<uint8_t>(crc32_ >> (8 * i));
      break;
    case CheckKind::kCrc64:
      for (int i = 0; i < 8; ++i) value[i] = static_cast<uint8_t>(crc64_ >> (8 * i));
      break;
    case CheckKind::kSha256: sha256_.Finish(value); break;
    case CheckKind::kNone: break;
  }
}

}  // namespace sfx::zip::xz
