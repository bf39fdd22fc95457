/*
 * Builds the list of blocks by walking the extent backwards, since only the end of a stream tells
 * where it starts. Each turn of the main loop skips padding or handles one stream: the footer
 * gives the index's place, the index gives the blocks' total size, and that gives the stream
 * header's place. The block headers are then read forwards and compared with their records. A last
 * pass over all the blocks assigns the uncompressed offsets. Compressed data and the blocks'
 * checks are not read, so damage there goes unnoticed here.
 */
#include "zip/xz_index.h"

#include <algorithm>
#include <memory>

#include "zip/zip_error.h"

namespace sfx::zip {

namespace {

Status Damaged(const char* what, uint64_t at) {
  return xz::XzFailure(StatusCode::kXzBadFormat, what, at);
}

// Reads `size` bytes at `offset` of the extent, all of them.
Status ReadExactly(const platform::RandomAccessFile& file, int64_t start, uint64_t offset,
                   uint8_t* buffer, size_t size) {
  // ReadAt may return less than asked for, so it is repeated until the buffer is full; a count of
  // 0 means the file has ended. The message gives the offset within the extent, without `start`.
  size_t have = 0;
  while (have < size) {
    SFX_ASSIGN_OR_RETURN(
        const size_t count,
        file.ReadAt(start + static_cast<int64_t>(offset + have), buffer + have, size - have));
    if (count == 0) {
      return xz::XzFailure(StatusCode::kLzmaTruncated, "the .xz data ends", offset + have);
    }
    have += count;
  }
  return Status::Ok();
}

}  // namespace

Result<XzIndex> ReadXzIndex(const platform::RandomAccessFile& file, const ZipExtent& extent,
                            const LzmaLimits& limits) {
  uint64_t end = 0;
  // A negative size stands for everything up to the end of the file. A start beyond that end gives
  // 0, which is reported below as no stream.
  if (extent.size >= 0) {
    end = static_cast<uint64_t>(extent.size);
  } else {
    SFX_ASSIGN_OR_RETURN(const int64_t file_size, file.Size());
    end = static_cast<uint64_t>(std::max<int64_t>(file_size - extent.start, 0));
  }
  // `end` stays a multiple of four throughout, as footers, indexes, padded blocks and stream
  // headers all are. So while it is above 0, `end - 4` cannot wrap.
  if (end % 4 != 0) {
    return Damaged("a size that is not a multiple of four, ending", end);
  }
  XzIndex index;
  std::vector<xz::IndexRecord> records;
  constexpr size_t kPiece = 64 * 1024;
  const auto piece = std::make_unique<uint8_t[]>(kPiece);
  uint64_t padding_run = 0;  // bytes of stream padding since the last stream found
  while (end > 0) {
    // Stream padding: zeros, four at a time, before the last stream's footer.
    uint8_t word[4];
    SFX_RETURN_IF_ERROR(ReadExactly(file, extent.start, end - 4, word, 4));
    // A footer cannot be mistaken for padding, because its last two bytes are the magic "YZ".
    if (word[0] == 0 && word[1] == 0 && word[2] == 0 && word[3] == 0) {
      end -= 4;
      padding_run += 4;
      continue;
    }
    // With 24 bytes at least, footer_at is 12 or more, so the subtraction in the index size test
    // below cannot wrap.
    if (end < xz::kStreamHeaderSize + xz::kStreamFooterSize) {
      return Damaged("no whole .xz stream", 0);
    }
    const uint64_t footer_at = end - xz::kStreamFooterSize;
    uint8_t bytes[xz::kStreamFooterSize];
    SFX_RETURN_IF_ERROR(ReadExactly(file, extent.start, footer_at, bytes, sizeof(bytes)));
    SFX_ASSIGN_OR_RETURN(const xz::StreamFooter footer, xz::ParseStreamFooter(bytes, footer_at));
    // Leaves room for the stream header before the index, so index_at is at least 12.
    if (footer.index_size > footer_at - xz::kStreamHeaderSize) {
      return Damaged("an index larger than its stream", footer_at);
    }
    const uint64_t index_at = footer_at - footer.index_size;

    // The index, in pieces.
    records.clear();
    xz::IndexParser parser;
    parser.Reset(index_at);
    uint64_t read = 0;
    xz::IndexParser::Result parsed = xz::IndexParser::Result::kMore;
    // The index is parsed in pieces of at most 64 KiB, so its raw bytes are never held whole; the
    // records are.
    while (read < footer.index_size && parsed == xz::IndexParser::Result::kMore) {
      const size_t size = static_cast<size_t>(std::min<uint64_t>(kPiece, footer.index_size - read));
      SFX_RETURN_IF_ERROR(ReadExactly(file, extent.start, index_at + read, piece.get(), size));
      size_t used = 0;
      parsed = parser.Feed(piece.get(), size, &used, &records);
      read += used;
      if (parsed == xz::IndexParser::Result::kMore && used < size) break;
    }
    if (parsed == xz::IndexParser::Result::kError) return parser.status();
    // The index must end exactly where the footer says. If the footer gives 12 bytes and the
    // parser ends after 8, `read` is 8 and the stream is refused.
    if (parsed != xz::IndexParser::Result::kEnd || read != footer.index_size) {
      return xz::XzFailure(StatusCode::kXzSizeMismatch,
                           "the stream footer gives another size of the index", footer_at);
    }

    // The blocks, which end where the index starts.
    uint64_t blocks_size = 0;
    for (const xz::IndexRecord& record : records) {
      // A record's size leaves out the padding that aligns the block: 37 takes up 40 bytes in the
      // file.
      const uint64_t padded = (record.unpadded_size + 3) & ~uint64_t{3};
      // Comparing with the space still left, rather than adding first, keeps blocks_size at or
      // below index_at, so neither the sum nor the difference wraps.
      if (record.unpadded_size > xz::kVarintMax || padded > index_at - blocks_size) {
        return Damaged("an index whose blocks do not fit before it", index_at);
      }
      blocks_size += padded;
    }
    // The blocks may not reach into the 12 bytes needed for the stream header, or stream_at would
    // wrap.
    if (blocks_size > index_at - xz::kStreamHeaderSize) {
      return Damaged("an index whose blocks do not fit before it", index_at);
    }
    const uint64_t stream_at = index_at - blocks_size - xz::kStreamHeaderSize;
    // `bytes` held the footer and is reused, the two records being of equal size; `footer` is
    // already parsed.
    SFX_RETURN_IF_ERROR(ReadExactly(file, extent.start, stream_at, bytes, xz::kStreamHeaderSize));
    SFX_ASSIGN_OR_RETURN(const xz::CheckKind check, xz::ParseStreamHeader(bytes, stream_at));
    if (check != footer.check) {
      return Damaged("a stream footer whose flags differ from its header's", footer_at);
    }
    const size_t check_size = xz::CheckSize(static_cast<unsigned>(check));

    // Each block's header against its record.
    uint64_t at = stream_at + xz::kStreamHeaderSize;
    std::vector<XzBlockInfo> stream_blocks;
    stream_blocks.reserve(records.size());
    for (const xz::IndexRecord& record : records) {
      uint8_t header_bytes[xz::kBlockHeaderMax];
      // The first byte alone tells the header's size, at most (255 + 1) * 4 = 1024, which is what
      // header_bytes holds.
      SFX_RETURN_IF_ERROR(ReadExactly(file, extent.start, at, header_bytes, 1));
      const size_t header_size = xz::BlockHeaderSize(header_bytes[0]);
      // A first byte of 0 would be an index indicator. The comparison also demands at least one
      // byte of compressed data and keeps data_size below from wrapping.
      if (header_bytes[0] == 0 || header_size + check_size >= record.unpadded_size) {
        return Damaged("a block header that does not fit its index record", at);
      }
      SFX_RETURN_IF_ERROR(ReadExactly(file, extent.start, at, header_bytes, header_size));
      SFX_ASSIGN_OR_RETURN(const xz::BlockHeader header,
                           xz::ParseBlockHeader(header_bytes, header_size, at, limits));
      // For a record of 37 with a header of 12 and a CRC-32 of 4, the data is 21 bytes; three
      // bytes of padding bring the block to 40.
      const uint64_t data_size = record.unpadded_size - header_size - check_size;
      // Both sizes are optional in a block header, and one that is absent has nothing to disagree
      // with.
      if ((header.compressed_size != xz::kUnknownSize && header.compressed_size != data_size) ||
          (header.uncompressed_size != xz::kUnknownSize &&
           header.uncompressed_size != record.uncompressed_size)) {
        return xz::XzFailure(StatusCode::kXzSizeMismatch,
                             "a block header whose sizes differ from its index record", at);
      }
      if (record.uncompressed_size > limits.max_block) {
        return ZipFailure(StatusCode::kLzmaLimitExceeded,
                          {"a block of ", record.uncompressed_size, " bytes, over the limit of ",
                           limits.max_block, ", at offset ", at});
      }
      XzBlockInfo block;
      block.compressed_offset = at;
      block.compressed_size = (record.unpadded_size + 3) & ~uint64_t{3};
      block.uncompressed_size = record.uncompressed_size;
      block.dictionary_size = header.dictionary_size;
      block.check = check;
      stream_blocks.push_back(block);
      // Moves to the next block's header. The padded sizes add up to blocks_size, so after the
      // last record `at` equals index_at.
      at += block.compressed_size;
    }
    // Streams are found last to first while stream_blocks is in file order, so putting each group
    // in front keeps the whole list in the order of the data.
    index.blocks.insert(index.blocks.begin(), stream_blocks.begin(), stream_blocks.end());
    ++index.stream_count;
    end = stream_at;
    // Padding after a stream is allowed, so the run starts again at each stream found. What is
    // left when the loop ends lies before the first stream.
    padding_run = 0;
  }
  if (index.stream_count == 0) return Damaged("no .xz stream", 0);
  if (padding_run > 0) return Damaged("stream padding before the first stream", 0);

  // Offsets have to wait until all the streams are known, because the sizes of earlier ones are
  // found last.
  uint64_t offset = 0;
  for (XzBlockInfo& block : index.blocks) {
    // `offset` never exceeds kVarintMax, so this difference cannot wrap and the sum below stays
    // within 63 bits.
    if (block.uncompressed_size > xz::kVarintMax - offset) {
      return Damaged("uncompressed sizes that add up to more than 2^63 bytes", 0);
    }
    block.uncompressed_offset = offset;
    offset += block.uncompressed_size;
  }
  index.uncompressed_size = offset;
  return index;
}

}  // namespace sfx::zip
