// Writer of packages: the stub image, padding, the container header and its blocks, in the
// layout TVXContainerFile reads. Used by sfxpack and by tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/file.h"

namespace sfx {

// Receives the package's bytes in order. A failure stops the writer; it is passed on as it is.
using ByteSink = std::function<Status(const void* data, size_t size)>;

// A sink writing to `file`, which must outlive it. The caller commits the file when the writer
// has finished.
ByteSink SinkToFile(platform::OutputFile& file);
// A sink appending to `out`, which must outlive it.
ByteSink SinkToString(std::string& out);

// How a block is stored. The key is not chosen here: it is BlockKeyFor(name).
struct BlockLayout {
  bool check_crc = false;  // flag bit 0: Verify compares the data with the stored CRC
  bool scrambled = true;   // flag bit 1: the data is XORed with the key
  bool bit2 = false;       // flag bit 2: kept by the reader, means nothing
  uint8_t flags = 0;       // flag bits 4-7, 0 to 15: kept by the reader, mean nothing
};

// The scrambling key of a block: derived from its name, so that the same input gives the same
// package, and never 0 (a key of 0 would leave the name and data readable).
uint8_t BlockKeyFor(std::string_view name);

// Writes one package through a sink, in this order: Begin (stub, padding, header), any blocks,
// at most one AddZip (always the last block), Finish. Every block's name is scrambled with its
// key; the CRC field always holds the real CRC-32 of the plain data, also for blocks whose CRC
// flag is clear. Operations return a failure naming the block and the problem and leave the
// output unchanged when they refuse (a name that is empty, longer than 65,535 bytes or already
// used, empty data, a block after the zip block, calls out of order). After a sink failure the
// output is incomplete and every later call fails.
class ContainerWriter {
 public:
  explicit ContainerWriter(ByteSink sink);

  // Writes the stub image, zeros up to the next multiple of 512, and the container header.
  // Refuses a stub whose padded size exceeds 8,388,608 bytes: the header would lie beyond the
  // offsets the reader searches.
  Status Begin(std::string_view stub);

  // The configuration text: scrambled, CRC flag set.
  Status AddConfig(std::string_view text);
  // A resource (language pack, logo, description): scrambled, CRC flag clear.
  Status AddResource(std::string_view name, std::string_view data);
  // Any block but "zip", stored as `layout` says.
  Status AddBlock(std::string_view name, std::string_view data, const BlockLayout& layout);

  // The payload: the "zip" block, plain, CRC flag set, the last block of the package. Streams
  // `zip` from offset 0 to its size in two passes (CRC, then copy), holding at most one read
  // buffer in memory; fails when the file changes size or content between the passes.
  Status AddZip(const platform::RandomAccessFile& zip);

  // Refuses a container without blocks (the reader would not accept it). Writes nothing.
  Status Finish();

  // The offset of the container header, once Begin succeeded.
  int64_t header_offset() const { return header_offset_; }
  // The bytes handed to the sink so far.
  int64_t bytes_written() const { return bytes_written_; }

  // Largest read and write the writer makes while streaming the zip block.
  static constexpr size_t kCopyBufferSize = 1024 * 1024;

 private:
  enum class Stage { kStart, kBlocks, kAfterZip, kFinished, kBroken };

  Status Write(const void* data, size_t size);
  Status CheckNewBlock(std::string_view name, int64_t data_size);
  Status WriteBlockHeader(std::string_view name, int64_t data_size, uint32_t crc,
                          const BlockLayout& layout);

  ByteSink sink_;
  Stage stage_ = Stage::kStart;
  int64_t header_offset_ = -1;
  int64_t bytes_written_ = 0;
  std::set<std::string, std::less<>> names_;
};

}  // namespace sfx
