// The .xz reader on streams made by xz (3 blocks of text with sizes in their headers and CRC-64;
// x86 then LZMA2 with SHA-256), read streaming, by the index and whole blocks, and the same
// streams damaged: each failure with its code and a message that names the problem and where.
// Runs on both targets (the differential tests against liblzma are native only).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "support/status_matchers.h"
#include "zip/lzma_decoder.h"
#include "zip/xz_block.h"
#include "zip/xz_index.h"
#include "zip/xz_stream.h"

namespace sfx::zip {
namespace {

using ::testing::HasSubstr;

// xz -T2 --block-size=200 --check=crc64 of kText.
const std::string kThreeBlocks = std::string(
    "\xfd\x37\x7a\x58\x5a\x00\x00\x04\xe6\xd6\xb4\x46\x03\xc0\x58\xc8\x01\x21\x01\x16\x00\x00\x00"
    "\x00\x32\xdc\xa2\x85\xe0\x00\xc7\x00\x50\x5d\x00\x29\x99\x4a\x87\x7f\xb7\x81\x4f\x01\x39\x86"
    "\xc5\xd7"
    "\xdf\xfb\x95\xb1\x52\xcf\x62\x6c\x85\xf5\x48\x81\x92\x37\xff\xfd\x38\x94\xf7\xb7\x2f\x04\x37"
    "\x98\xe6\x7d\xe3\x8c\x6c\xcd\xd5\xbb\xf1\xef\x92\x54\x67\xea\x34\x63\x9b\x2f\x8d\xfe\xcb\xf0"
    "\x28\x97"
    "\x00\x09\x18\xa9\x35\xc6\xf7\x55\x69\xc8\xf7\x0c\x69\x74\xc1\x5b\xbd\xc0\x00\x00\x32\x5d\x23"
    "\x1a\x8f\xb0\xaa\x28\x03\xc0\x5a\xc8\x01\x21\x01\x16\x00\x00\x00\x00\x0f\x0c\x57\x81\xe0\x00"
    "\xc7\x00"
    "\x52\x5d\x00\x31\x08\x08\xc7\x33\xf7\xa5\x85\x20\xec\xf7\xdc\xac\x12\x4c\xcd\x35\x39\xfb\xbe"
    "\x0b\xde\xe5\x2f\x27\xc0\xd1\xee\xde\xf8\x13\x33\xfa\x41\xd9\x77\x36\x83\xda\xd9\x5d\x94\x60"
    "\xa9\x47"
    "\x58\xe0\x19\x30\xa4\x75\xeb\x49\x5c\x0c\x6d\x17\x1d\x02\xa8\x24\xff\x70\x7d\xe4\x96\x26\xc6"
    "\x6f\xa5\xae\xcb\x7e\xd5\x22\x00\x7a\xde\xa5\x80\x00\x00\x00\x00\x00\x2d\xc6\x8f\x3f\xf2\x2d"
    "\x20\xb9"
    "\x03\xc0\x4e\x4a\x21\x01\x16\x00\x00\x00\x00\x00\x9f\x0e\x09\x20\x01\x00\x49\x20\x70\x61\x63"
    "\x6b\x61\x67\x65\x73\x20\x61\x72\x65\x20\x6f\x6e\x65\x20\x65\x78\x65\x63\x75\x74\x61\x62\x6c"
    "\x65\x3a"
    "\x20\x74\x68\x65\x20\x73\x74\x75\x62\x20\x66\x6f\x6c\x6c\x6f\x77\x65\x64\x20\x62\x79\x20\x61"
    "\x20\x63\x6f\x6e\x74\x61\x69\x6e\x65\x72\x20\x6f\x66\x20\x62\x6c\x6f\x63\x6b\x73\x2e\x20\x00"
    "\x00\x00"
    "\x9b\x7a\x97\xb0\x33\x39\x6f\x8d\x00\x03\x70\xc8\x01\x72\xc8\x01\x66\x4a\x00\x00\x9a\x50\xa7"
    "\x03\x14\x17\x3b\x30\x03\x00\x00\x00\x00\x04\x59\x5a",
    372);
// xz --check=sha256 --x86 --lzma2=preset=6 of kText.
const std::string kX86Sha256 = std::string(
    "\xfd\x37\x7a\x58\x5a\x00\x00\x0a\xe1\xfb\x0c\xa1\x02\x01\x04\x00\x21\x01\x16\x00\x0d\x86\x35"
    "\x1f\xe0\x01\xd9\x00\x52\x5d\x00\x29\x99\x4a\x87\x7f\xb7\x81\x4f\x01\x39\x86\xc5\xd7\xdf\xfb"
    "\x95\xb1"
    "\x52\xcf\x62\x6c\x85\xf5\x48\x81\x92\x37\xff\xfd\x38\x94\xf7\xb7\x2f\x04\x37\x98\xe6\x7d\xe3"
    "\x8c\x6c\xcd\xd5\xbb\xf1\xef\x92\x54\x67\xea\x34\x63\x9b\x2f\x8d\xfe\xcb\xf0\x28\x97\x00\x09"
    "\x18\xa9"
    "\x35\xc6\xf7\x55\x69\xc8\xf7\x0c\x69\x89\x21\x87\x0a\x47\xa8\x00\x00\x00\x00\x00\xd1\x1d\xb6"
    "\x57\x13\x45\xbe\x62\x50\xbb\x13\x9c\x9d\xd7\xdb\x69\x96\x8f\x00\xf1\x1a\x32\x4d\x55\x55\x62"
    "\x9d\x6d"
    "\x24\xe9\x42\x65\x00\x01\x86\x01\xda\x03\x00\x00\x0c\xed\x73\x7d\xb6\xe9\xdf\x1c\x02\x00\x00"
    "\x00\x00\x0a\x59\x5a",
    172);

// Rebuilds the plain text that both streams above unpack to: six times a sentence of 79 bytes, 474
// in all. Cut every 200 bytes, that makes the three blocks of 200, 200 and 74 bytes the index test
// expects, so a change to the sentence or the count needs new streams.
std::string Text() {
  std::string text;
  for (int i = 0; i < 6; ++i) {
    text += "Setup packages are one executable: the stub followed by a container of blocks. ";
  }
  return text;
}

::testing::AssertionResult Gives(const Result<std::string>& decoded, const std::string& expected) {
  // A refusal is kept apart from wrong output, and carries the reader's own message, so a failing
  // test shows which of the two happened.
  if (!decoded.ok()) return ::testing::AssertionFailure() << "refused: " << decoded.message();
  if (*decoded != expected) return ::testing::AssertionFailure() << "other bytes";
  return ::testing::AssertionSuccess();
}

class MemoryFile : public platform::RandomAccessFile {
 public:
  explicit MemoryFile(const std::string& bytes) : bytes_(bytes) {}
  Result<size_t> ReadAt(int64_t offset, void* buffer, size_t size) const override {
    // A read at or past the end succeeds with 0 bytes instead of failing. Leaving here also keeps
    // the subtraction below from wrapping around.
    if (offset < 0 || static_cast<uint64_t>(offset) >= bytes_.size()) return size_t{0};
    // A read that runs over the end is shortened: 100 bytes asked for at offset 360 of a 372-byte
    // stream give 12.
    const size_t count = std::min(size, bytes_.size() - static_cast<size_t>(offset));
    std::memcpy(buffer, bytes_.data() + offset, count);
    return count;
  }
  Result<int64_t> Size() const override { return static_cast<int64_t>(bytes_.size()); }

 private:
  // Borrowed, not copied: the string has to outlive the file object, so pass a named string and
  // not a temporary.
  const std::string& bytes_;
};

// Decodes through XzDecoder with at most in_piece bytes of input and out_piece bytes of output for
// each call, so one stream can be cut at different places. Both sizes must be above zero, or the
// first call could make no progress and the loop would end at once.
Result<std::string> Streaming(const std::string& xz, size_t in_piece, size_t out_piece) {
  XzDecoder decoder;
  std::string out;
  std::vector<uint8_t> buffer(out_piece);
  size_t pos = 0;
  for (;;) {
    // SIZE_MAX as in_piece hands over all that is left. At the end of the input this is 0 and
    // Decode is still called, so that output it holds back can come out.
    const size_t size = std::min(in_piece, xz.size() - pos);
    size_t consumed = 0;
    size_t produced = 0;
    const auto result = decoder.Decode(reinterpret_cast<const uint8_t*>(xz.data()) + pos, size,
                                       &consumed, buffer.data(), buffer.size(), &produced);
    pos += consumed;
    out.append(reinterpret_cast<const char*>(buffer.data()), produced);
    // Bytes decoded before the error are dropped with `out`; the caller gets the status alone.
    if (result == XzDecoder::Result::kError) return decoder.status();
    // The end is a call that neither takes nor gives anything. Stopping as soon as the input is
    // used up could lose output when out_piece is small.
    if (consumed == 0 && produced == 0) break;
  }
  // Decode is not told whether more input follows, so a stream that stops halfway has to be
  // reported here, once the input is known to be over.
  SFX_RETURN_IF_ERROR(decoder.Finish());
  return out;
}

// Decodes by the other route: the index gives the place and size of each block, and each block is
// decoded whole, straight into its final position. The same limits apply to reading the index and
// to decoding the blocks.
Result<std::string> ByIndex(const std::string& xz, const LzmaLimits& limits = kDefaultLzmaLimits) {
  const MemoryFile file(xz);
  SFX_ASSIGN_OR_RETURN(const XzIndex index, ReadXzIndex(file, ZipExtent{}, limits));
  // Full size from the start, because the blocks are written at their uncompressed_offset and not
  // appended.
  std::string out(index.uncompressed_size, '\0');
  LzmaDecoder decoder;
  for (const XzBlockInfo& block : index.blocks) {
    SFX_RETURN_IF_ERROR(DecodeXzBlockWhole(
        &decoder, reinterpret_cast<const uint8_t*>(xz.data()) + block.compressed_offset,
        block.compressed_size, block.check,
        reinterpret_cast<uint8_t*>(out.data()) + block.uncompressed_offset, block.uncompressed_size,
        limits, block.compressed_offset));
  }
  return out;
}

// `xz` with the block header at `at` changed by `edit` and its CRC-32 made right again.
std::string EditBlockHeader(std::string xz, size_t at, size_t offset, char value) {
  xz[at + offset] = value;
  // The header's first byte stores its size as a quarter less one: 03 means (3 + 1) * 4 = 16
  // bytes, of which the last 4 are the CRC-32 of the 12 before. It is read after the edit, so
  // `offset` should not be 0.
  const size_t size = (static_cast<uint8_t>(xz[at]) + 1u) * 4;
  const uint32_t crc = Crc32Update(0, xz.data() + at, size - 4);
  // The CRC-32 is stored with its lowest byte first.
  for (int i = 0; i < 4; ++i) xz[at + size - 4 + i] = static_cast<char>(crc >> (8 * i));
  return xz;
}

TEST(XzReaderTest, StreamsByPiecesAndByIndex) {
  for (const std::string* xz : {&kThreeBlocks, &kX86Sha256}) {
    // The pairs are input and output piece sizes: single bytes, small uneven pieces, and
    // everything in one call with room for the whole text. Only the first pair names its type; the
    // list takes its element type from it.
    for (const auto& [in, out] : {std::pair<size_t, size_t>{1, 1}, {5, 64}, {SIZE_MAX, 4096}}) {
      EXPECT_TRUE(Gives(Streaming(*xz, in, out), Text()));
    }
    EXPECT_TRUE(Gives(ByIndex(*xz), Text()));
  }
}

TEST(XzReaderTest, IndexListsTheBlocks) {
  const MemoryFile file(kThreeBlocks);
  const Result<XzIndex> index = ReadXzIndex(file, ZipExtent{});
  ASSERT_TRUE(index.ok()) << index.message();
  ASSERT_EQ(index->blocks.size(), 3u);
  EXPECT_EQ(index->uncompressed_size, Text().size());
  EXPECT_EQ(index->stream_count, 1u);
  uint64_t compressed = xz::kStreamHeaderSize;
  for (size_t i = 0; i < 3; ++i) {
    const XzBlockInfo& block = index->blocks[i];
    EXPECT_EQ(block.compressed_offset, compressed);
    EXPECT_EQ(block.uncompressed_offset, 200 * i);
    EXPECT_EQ(block.uncompressed_size, i < 2 ? 200u : Text().size() - 400);
    EXPECT_EQ(block.dictionary_size, 8u << 20);
    EXPECT_EQ(block.check, xz::CheckKind::kCrc64);
    // The sum meets the next block's offset only if compressed_size covers header, data, padding
    // and check. The second block has 16 + 90 + 2 + 8 = 116 bytes, so the third starts at 12 + 112
    // + 116 = 240.
    compressed += block.compressed_size;
  }
  // The same stream inside a larger file: offsets count from the extent.
  const std::string framed = "prefix--" + kThreeBlocks + "trailing bytes";
  const MemoryFile framed_file(framed);
  const Result<XzIndex> inner =
      ReadXzIndex(framed_file, ZipExtent{8, static_cast<int64_t>(kThreeBlocks.size())});
  ASSERT_TRUE(inner.ok()) << inner.message();
  EXPECT_EQ(inner->blocks[1].compressed_offset, index->blocks[1].compressed_offset);
}

TEST(XzReaderTest, DamageIsNamedWithItsPlace) {
  struct Case {
    const char* what;
    std::string xz;
    StatusCode code;
    const char* message;  // a part of the streaming reader's message
  };
  std::string bad_check = kThreeBlocks;
  bad_check[12 + 16 + 88] ^= 1;  // the first block's CRC-64, after its 88 bytes of data
  std::string bad_index = kThreeBlocks;
  // Offset 372 - 12 - 5 = 355, the last byte before the index's own CRC-32, which stands just
  // ahead of the 12-byte footer.
  bad_index[kThreeBlocks.size() - 12 - 5] ^= 0x10;
  std::string bad_magic = kThreeBlocks;
  bad_magic[0] = 'x';
  std::string bad_footer = kThreeBlocks;
  bad_footer[kThreeBlocks.size() - 1] = 'Q';
  std::string reserved_check = kThreeBlocks;
  // The check id is the second of the two flag bytes at 6 and 7. Their CRC-32 at 8 to 11 is
  // renewed below, or the header would fail on that before its id matters.
  reserved_check[7] = 0x02;
  const uint32_t flags_crc = Crc32Update(0, reserved_check.data() + 6, 2);
  for (int i = 0; i < 4; ++i) reserved_check[8 + i] = static_cast<char>(flags_crc >> (8 * i));
  // The EditBlockHeader rows change the first block's header at offset 12: byte 2 is the
  // compressed size (88 becomes 81), byte 3 the low part of the uncompressed size (200 becomes
  // 201), byte 5 the filter id and byte 7 the dictionary size. There 29 stands for 3 << 25 =
  // 100663296 bytes.
  const Case cases[] = {
      {"check", bad_check, StatusCode::kXzCheckMismatch, "CRC-64 at offset"},
      {"index", bad_index, StatusCode::kXzBadFormat, "index"},
      {"magic", bad_magic, StatusCode::kXzBadFormat, "no .xz stream header at offset 0"},
      {"footer", bad_footer, StatusCode::kXzBadFormat, "no .xz stream footer at offset 360"},
      {"reserved check", reserved_check, StatusCode::kXzUnsupported, "the reserved check id 2"},
      {"dictionary over the limit", EditBlockHeader(kThreeBlocks, 12, 7, 29),
       StatusCode::kLzmaLimitExceeded,
       "a dictionary of 100663296 bytes, over the limit of 67108864, in the block header at "
       "offset 12"},
      {"delta filter", EditBlockHeader(kThreeBlocks, 12, 5, 0x03), StatusCode::kXzUnsupported,
       "the filter 03 at offset 12"},
      {"compressed size", EditBlockHeader(kThreeBlocks, 12, 2, 0x51), StatusCode::kXzSizeMismatch,
       "compressed"},
      {"uncompressed size", EditBlockHeader(kThreeBlocks, 12, 3, static_cast<char>(0xC9)),
       StatusCode::kXzSizeMismatch, "uncompressed"},
      {"cut short", kThreeBlocks.substr(0, 200), StatusCode::kLzmaTruncated,
       "the .xz data ends inside a stream at offset 200"},
      {"LZMA2 data",
       [] {
         std::string xz = kThreeBlocks;
         xz[12 + 16] = 0x02;  // an uncompressed chunk that keeps the dictionary it has not got
         return xz;
       }(),
       StatusCode::kLzmaBadData,
       "the first LZMA2 chunk does not reset the dictionary at offset 28"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Pieces of 7 bytes make the offsets in the messages count from the start of the stream, not
    // of the piece. The route by the index must fail too, but may do so with another code.
    EXPECT_THAT(Streaming(c.xz, 7, 100), StatusIs(c.code, HasSubstr(c.message)));
    EXPECT_FALSE(ByIndex(c.xz).ok());
  }
}

TEST(XzReaderTest, TheBlockLimitIsCheckedBeforeDecoding) {
  LzmaLimits limits;
  // One byte less than the first block's 200, so the refusal comes from the smallest possible
  // excess.
  limits.max_block = 199;
  EXPECT_THAT(ByIndex(kThreeBlocks, limits),
              StatusIs(StatusCode::kLzmaLimitExceeded,
                       HasSubstr("a block of 200 bytes, over the limit of 199, at offset 12")));
  // Streaming keeps a ring of the dictionary, not the block.
  EXPECT_TRUE(Gives(Streaming(kThreeBlocks, SIZE_MAX, 4096), Text()));
}

}  // namespace
}  // namespace sfx::zip
