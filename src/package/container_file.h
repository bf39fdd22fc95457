// Reader of the container of blocks appended behind the stub.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/text.h"

namespace sfx {

// One listed block. Positions and sizes are 64-bit file offsets and byte counts.
struct TVXArchiveBlock {
  int64_t HeaderPos = 0;  // offset of the block signature
  int64_t Size = 0;       // the length field: bytes from HeaderPos + 12 to the block's end
  uint32_t Crc = 0;       // CRC-32 of the plain data
  uint8_t Flags = 0;      // bits 4-7 of the flag byte, shifted down
  bool CheckCrc = false;
  bool Scrambled = false;
  bool Bit2 = false;
  uint8_t Key = 0;
  uint32_t NameLen = 0;
  std::string Name;  // unscrambled
  int64_t DataPos = 0;
  int64_t DataSize = 0;  // always > 0 for a listed block
};

// Called during Verify with the percentage done; setting `stop` ends the verification.
using TBlockProgressEvent = std::function<void(int percent, bool& stop)>;

// Limits of the listing, so that a hostile file cannot make Open allocate without bound. A chain
// that would list more blocks, or more name bytes in all, ends at the block that would exceed
// the limit; the blocks before it stay listed. Real packages hold a handful of short names.
inline constexpr size_t kMaxListedBlocks = 1'048'576;
inline constexpr size_t kMaxListedNameBytes = 16 * 1024 * 1024;

// Finds the container in a package file, lists its blocks and reads them. Keeps no file open
// between calls: every read opens the file anew by FileName(). Positions are 64-bit throughout,
// so packages over 2 GiB work. Not thread-safe for Open; the read operations only read the
// listed state and may run concurrently.
class TVXContainerFile {
 public:
  using Sleeper = std::function<void(std::chrono::milliseconds)>;

  // Finds the container and lists its blocks. A failure (kFailed, with the file's name in the
  // message) when the file cannot be read or holds no container with at least one listable
  // block.
  // A block header cut short by the end of the file ends the chain without an entry; a block
  // whose data runs past the end is listed (GetStream refuses it, Verify finds a mismatch).
  // Open may be called again; it first forgets what an earlier call listed.
  Status Open(const WideString& file_name);

  // Position in Blocks() of the first block named exactly `name`, or -1.
  int IndexOf(std::string_view name) const;

  // The block's plain data. A failure (kFailed, its message naming the file and the block) when
  // the block is absent, runs past the end of the file or cannot be read. The size is checked
  // against the file before anything is allocated. Loads the whole block: meant for the small
  // blocks, not the payload.
  Result<std::string> GetStream(std::string_view name) const;
  // As GetStream, with the empty string for every failure.
  std::string GetString(std::string_view name) const;

  // Checks the block's data against its CRC, reporting progress and pausing between reports
  // unless `fast`. True when the CRC matches, when the block has no CRC flag, or when the
  // callback stopped the check; false for a missing or empty block or a mismatch (data cut short
  // by the end of the file is a mismatch). A failure (not false) when the file cannot be opened
  // again or read. The callback sees the rounded percentage each time it changes, from the
  // second chunk on (chunks of VerifyChunkSize bytes); each report is followed by the pause of
  // VerifyPauseMs. `progress` may be empty.
  Result<bool> Verify(std::string_view name, bool fast, const TBlockProgressEvent& progress) const;

  const WideString& FileName() const { return file_name_; }
  uint8_t Version() const { return version_; }
  const std::vector<TVXArchiveBlock>& Blocks() const { return blocks_; }

  // Replaces the pause after each progress report, so that tests need not wait. The default
  // sleeps the calling thread.
  void SetSleeperForTesting(Sleeper sleeper) { sleeper_ = std::move(sleeper); }

 private:
  WideString file_name_;
  uint8_t version_ = 0;
  std::vector<TVXArchiveBlock> blocks_;
  Sleeper sleeper_;  // empty: the calling thread sleeps
};

// Verify's pacing, exposed for tests, for a block of `data_size` bytes. The pause after each
// report in milliseconds: none when fast; otherwise 200 below 10,000,000 bytes, 100 below
// 50,000,000, 50 below 100,000,000, none from there on. The chunk: one hundredth of the data,
// rounded half to even, kept within [64, 65536].
int VerifyPauseMs(int64_t data_size, bool fast);
int64_t VerifyChunkSize(int64_t data_size);

}  // namespace sfx
