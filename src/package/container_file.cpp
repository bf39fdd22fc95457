#include "package/container_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "common/hash_index.h"
#include "common/scramble.h"
#include "package/container_format.h"
#include "platform/file.h"
#include "platform/threads.h"

namespace sfx {
namespace {

using container::kAlignment;
using container::kBlockFixedSize;
using container::kBlockSizeFieldEnd;
using container::kBlockSizeOverhead;
using container::kHeaderSize;
using container::kMaxHeaderOffset;
using platform::RandomAccessFile;

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

// The search reads the header region in 64 KiB windows (larger ones cost more than they save on
// an 8 MiB stub); the block chain is read through a window of its own, growing from 16 KiB to
// 256 KiB, so that a chain jumping far away does not throw away the search's window.
constexpr size_t kSearchFirstWindow = 64 * 1024;
constexpr size_t kSearchMaxWindow = 64 * 1024;
constexpr size_t kChainFirstWindow = 16 * 1024;
constexpr size_t kChainMaxWindow = 256 * 1024;

// Verify reads ahead in reads of about this size and hands the data on in chunks.
constexpr int64_t kVerifyReadAhead = 1024 * 1024;

// Rejected candidates remember every kWaypointInterval-th position of their chains (at most
// kMaxWaypoints in all): a later chain that reaches one of them can list nothing more.
constexpr int64_t kWaypointInterval = 64;
constexpr size_t kMaxWaypoints = 256 * 1024;

uint16_t LoadU16(const char* p) {
  return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) | static_cast<uint8_t>(p[1]) << 8);
}

uint32_t LoadU32(const char* p) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(p[i]);
  return value;
}

int64_t LoadI64(const char* p) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(p[i]);
  return static_cast<int64_t>(value);  // two's complement: a set top bit gives a negative size
}

// "<file>: <before>block '<name>'<after>": what went wrong with a block, built in one place.
Status BlockFailure(const WideString& file, std::string_view before, std::string_view name,
                    std::string_view after) {
  std::string message = WideToUtf8(file);
  message += ": ";
  message += before;
  message += "block '";
  message += name;
  message += "'";
  message += after;
  return Status::Failure(std::move(message));
}

// Serves small reads from a window of the file that it fills with one large read, so that
// probing offsets and parsing headers cost no system call each. Never reads at or past `end`.
class WindowedReader {
 public:
  WindowedReader(const RandomAccessFile& file, int64_t end, size_t first_window, size_t max_window)
      : file_(file), end_(end), next_window_(first_window), max_window_(max_window) {}

  // Up to `size` bytes at `offset`: fewer only where the file (or `end`) stops. The view stays
  // valid until the next call.
  Result<std::string_view> Read(int64_t offset, size_t size) {
    if (offset < 0 || offset >= end_) return std::string_view();
    if (offset >= window_pos_ && offset - window_pos_ <= static_cast<int64_t>(window_len_)) {
      const auto skip = static_cast<size_t>(offset - window_pos_);
      const size_t held = window_len_ - skip;
      if (held >= size || window_is_final_) {
        return std::string_view(buffer_.get() + skip, std::min(held, size));
      }
    }
    const auto want = static_cast<size_t>(
        std::min<int64_t>(static_cast<int64_t>(std::max(size, next_window_)), end_ - offset));
    if (capacity_ < want) {
      buffer_ = std::make_unique_for_overwrite<char[]>(want);
      capacity_ = want;
    }
    auto got = file_.ReadAt(offset, buffer_.get(), want);
    if (!got) return std::move(got).status();
    window_pos_ = offset;
    window_len_ = *got;
    // A short read is the end of the file; nothing lies beyond the window either way.
    window_is_final_ = *got < want || offset + static_cast<int64_t>(want) == end_;
    next_window_ = std::min(next_window_ * 2, max_window_);
    return std::string_view(buffer_.get(), std::min(window_len_, size));
  }

 private:
  const RandomAccessFile& file_;
  const int64_t end_;
  size_t next_window_;
  const size_t max_window_;
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0;
  int64_t window_pos_ = 0;
  size_t window_len_ = 0;
  bool window_is_final_ = false;
};

bool IsContainerHeader(std::string_view bytes) {
  const std::string_view signature = bytes.substr(0, 4);
  // Byte 4 is the version and is not examined.
  return (signature == container::kSignature || signature == container::kLegacySignature) &&
         bytes[5] == 0 && bytes[6] == 0 && bytes[7] == 0;
}

// The offset of the first container header at `from` (a multiple of 512) or later, or -1.
Result<int64_t> FindSignature(WindowedReader& reader, int64_t from) {
  for (int64_t pos = from; pos <= kMaxHeaderOffset; pos += kAlignment) {
    auto bytes = reader.Read(pos, kHeaderSize);
    if (!bytes) return std::move(bytes).status();
    // A short read is the end of the file, and every later probe would be short as well.
    if (bytes->size() < static_cast<size_t>(kHeaderSize)) break;
    if (IsContainerHeader(*bytes)) return pos;
  }
  return int64_t{-1};
}

// One step of the chain: reads the block at `pos` into `block` (every member) and returns
// whether it is listed; `next` becomes where the next block starts (none: the chain ends here).
Result<bool> ReadBlockHeader(WindowedReader& reader, int64_t pos, TVXArchiveBlock& block,
                             std::optional<int64_t>& next) {
  next.reset();
  auto fixed = reader.Read(pos, kBlockFixedSize);
  if (!fixed) return std::move(fixed).status();
  if (fixed->substr(0, 4) != container::kBlockSignature) return false;
  // A header cut short by the end of the file has no block behind it.
  if (fixed->size() < static_cast<size_t>(kBlockFixedSize)) return false;
  const char* p = fixed->data();
  const int64_t size = LoadI64(p + 4);
  if (size < 0) return false;
  const uint32_t crc = LoadU32(p + 12);
  const auto flag_byte = static_cast<uint8_t>(p[16]);
  const auto key = static_cast<uint8_t>(p[17]);
  const uint16_t name_len = LoadU16(p + 18);

  // pos + 12 + size may not be representable; such a block would end past any file anyway.
  if (size <= kInt64Max - kBlockSizeFieldEnd - pos) next = pos + kBlockSizeFieldEnd + size;
  const int64_t data_size = size - kBlockSizeOverhead - name_len;
  if (data_size <= 0) return false;  // not listed, but the chain goes on

  auto name = reader.Read(pos + kBlockFixedSize, name_len);
  if (!name) return std::move(name).status();
  if (name->size() < name_len) {
    next.reset();  // the name runs past the end of the file
    return false;
  }
  block.HeaderPos = pos;
  block.Size = size;
  block.Crc = crc;
  block.Flags = static_cast<uint8_t>(flag_byte >> container::kFlagsShift);
  block.CheckCrc = (flag_byte & container::kFlagCheckCrc) != 0;
  block.Scrambled = (flag_byte & container::kFlagScrambled) != 0;
  block.Bit2 = (flag_byte & container::kFlagBit2) != 0;
  block.Key = key;
  block.NameLen = name_len;
  block.Name.assign(*name);
  // Names are scrambled whatever the flags say.
  XorBuffer(block.Name.data(), block.Name.size(), key);
  block.DataPos = pos + kBlockFixedSize + name_len;
  block.DataSize = data_size;
  return true;
}

// Positions from which a chain is known to list nothing. A hostile file can put a header at
// every 512-byte boundary whose chain walks through all the later ones; remembering where
// rejected chains went keeps the search linear instead of quadratic.
class DeadEnds {
 public:
  bool Contains(int64_t pos) const { return Find(pos).has_value(); }
  void Add(const std::vector<int64_t>& waypoints) {
    for (int64_t pos : waypoints) {
      if (positions_.size() >= kMaxWaypoints) return;
      if (Find(pos)) continue;
      positions_.push_back(pos);
      index_.Insert(Hash(pos), static_cast<uint32_t>(positions_.size() - 1));
    }
  }

 private:
  static uint32_t Hash(int64_t pos) { return FinishHash(static_cast<uint64_t>(pos)); }
  std::optional<uint32_t> Find(int64_t pos) const {
    return index_.Find(Hash(pos), [&](uint32_t at) { return positions_[at] == pos; });
  }

  std::vector<int64_t> positions_;
  HashIndex index_;
};

// Sets `blocks` to the blocks listed by the chain that starts at `start`.
Status ReadBlockChain(WindowedReader& reader, int64_t start, DeadEnds& dead_ends,
                      std::vector<TVXArchiveBlock>& blocks) {
  blocks.clear();
  std::vector<int64_t> waypoints;
  size_t name_bytes = 0;
  int64_t steps = 0;
  TVXArchiveBlock block;
  std::optional<int64_t> next;
  for (std::optional<int64_t> pos = start; pos; ++steps) {
    if (dead_ends.Contains(*pos)) break;
    if (steps % kWaypointInterval == 0 && waypoints.size() < kMaxWaypoints) {
      waypoints.push_back(*pos);
    }
    auto listed = ReadBlockHeader(reader, *pos, block, next);
    if (!listed) return std::move(listed).status();
    if (*listed) {
      name_bytes += block.Name.size();
      if (blocks.size() == kMaxListedBlocks || name_bytes > kMaxListedNameBytes) break;
      blocks.push_back(std::move(block));
    }
    pos = next;
  }
  if (blocks.empty()) dead_ends.Add(waypoints);
  return Status::Ok();
}

// round(numerator * 100 / denominator), halves to the even neighbour; denominator > 0.
int RoundedPercent(int64_t numerator, int64_t denominator) {
  using Wide = unsigned __int128;  // numerator * 100 may not fit in 64 bits
  const Wide scaled = static_cast<Wide>(numerator) * 100;
  const auto d = static_cast<Wide>(denominator);
  Wide quotient = scaled / d;
  const Wide twice_remainder = scaled % d * 2;
  if (twice_remainder > d || (twice_remainder == d && quotient % 2 == 1)) ++quotient;
  return static_cast<int>(quotient);
}

// Hands out a block's data in chunks of the caller's choosing while reading the file in large
// reads, so that the chunk sequence (and with it the progress reports) is that of reading each
// chunk on its own, at the cost of far fewer system calls.
class ChunkReader {
 public:
  ChunkReader(const RandomAccessFile& file, int64_t data_pos, int64_t data_size, int64_t chunk)
      : file_(file), next_pos_(data_pos), unread_(data_size) {
    // Whole chunks, so that a read-ahead ends on a chunk boundary in the common case.
    const int64_t capacity = std::max<int64_t>(1, kVerifyReadAhead / chunk) * chunk;
    buffer_.resize(static_cast<size_t>(std::min(capacity, data_size)));
  }

  // Up to `size` bytes (size <= the first chunk), fewer only at the end of the file or of the
  // block. The bytes stay valid and may be changed until the next call.
  Result<std::pair<char*, size_t>> Next(size_t size) {
    if (held_ < size && !at_end_) {
      std::memmove(buffer_.data(), buffer_.data() + start_, held_);
      start_ = 0;
      const auto want = static_cast<size_t>(
          std::min<int64_t>(static_cast<int64_t>(buffer_.size() - held_), unread_));
      if (want > 0) {
        auto got = file_.ReadAt(next_pos_, buffer_.data() + held_, want);
        if (!got) return std::move(got).status();
        next_pos_ += static_cast<int64_t>(*got);
        unread_ -= static_cast<int64_t>(*got);
        held_ += *got;
        if (*got < want) at_end_ = true;
      }
      if (unread_ == 0) at_end_ = true;
    }
    const size_t n = std::min(size, held_);
    char* data = buffer_.data() + start_;
    start_ += n;
    held_ -= n;
    return std::pair<char*, size_t>(data, n);
  }

 private:
  const RandomAccessFile& file_;
  int64_t next_pos_;
  int64_t unread_;
  std::string buffer_;
  size_t start_ = 0;
  size_t held_ = 0;
  bool at_end_ = false;
};

}  // namespace

Status TVXContainerFile::Open(const WideString& file_name) {
  file_name_.clear();
  version_ = 0;
  blocks_.clear();

  SFX_ASSIGN_OR_RETURN(const auto file, platform::OpenForReading(file_name));
  SFX_ASSIGN_OR_RETURN(const int64_t file_size, file->Size());

  WindowedReader search(*file, kMaxHeaderOffset + kHeaderSize, kSearchFirstWindow,
                        kSearchMaxWindow);
  WindowedReader chain(*file, file_size, kChainFirstWindow, kChainMaxWindow);
  DeadEnds dead_ends;
  std::vector<TVXArchiveBlock> blocks;
  bool found_any = false;
  for (int64_t from = 0;;) {
    SFX_ASSIGN_OR_RETURN(const int64_t header_pos, FindSignature(search, from));
    if (header_pos < 0) {
      return Status::Failure(WideToUtf8(file_name) +
                             (found_any ? ": no container header is followed by a block"
                                        : ": no container header found"));
    }
    found_any = true;
    SFX_RETURN_IF_ERROR(ReadBlockChain(chain, header_pos + kHeaderSize, dead_ends, blocks));
    if (!blocks.empty()) {
      SFX_ASSIGN_OR_RETURN(const std::string_view header_bytes,
                           search.Read(header_pos, kHeaderSize));
      version_ = static_cast<uint8_t>(header_bytes[4]);
      blocks_ = std::move(blocks);
      file_name_ = file_name;
      return Status::Ok();
    }
    from = header_pos + kAlignment;
  }
}

int TVXContainerFile::IndexOf(std::string_view name) const {
  for (size_t i = 0; i < blocks_.size(); ++i) {
    if (blocks_[i].Name == name) return static_cast<int>(i);
  }
  return -1;
}

Result<std::string> TVXContainerFile::GetStream(std::string_view name) const {
  const int index = IndexOf(name);
  if (index < 0) return BlockFailure(file_name_, "no ", name, "");
  const TVXArchiveBlock& block = blocks_[static_cast<size_t>(index)];

  SFX_ASSIGN_OR_RETURN(const auto file, platform::OpenForReading(file_name_));
  SFX_ASSIGN_OR_RETURN(const int64_t file_size, file->Size());
  // Checked before allocating: a hostile size must not become a huge allocation.
  if (block.DataPos <= file_size && block.DataSize <= file_size - block.DataPos) {
    std::string data(static_cast<size_t>(block.DataSize), '\0');
    SFX_ASSIGN_OR_RETURN(const size_t got, file->ReadAt(block.DataPos, data.data(), data.size()));
    if (got == data.size()) {
      if (block.Scrambled) XorBuffer(data.data(), data.size(), block.Key);
      return data;
    }
  }
  // Past the end by its size, or found to be when it was read.
  return BlockFailure(file_name_, "", name, " runs past the end of the file");
}

std::string TVXContainerFile::GetString(std::string_view name) const {
  Result<std::string> data = GetStream(name);
  return data ? std::move(data).value() : std::string();
}

Result<bool> TVXContainerFile::Verify(std::string_view name, bool fast,
                                      const TBlockProgressEvent& progress) const {
  const int index = IndexOf(name);
  if (index < 0) return false;
  const TVXArchiveBlock& block = blocks_[static_cast<size_t>(index)];
  if (block.DataSize <= 0) return false;
  if (!block.CheckCrc) return true;

  const int pause_ms = VerifyPauseMs(block.DataSize, fast);
  int64_t chunk = VerifyChunkSize(block.DataSize);
  auto file = platform::OpenForReading(file_name_);
  if (!file) return std::move(file).status();
  ChunkReader reader(**file, block.DataPos, block.DataSize, chunk);

  uint32_t crc = kCrcPreset;
  int64_t total = 0;
  const auto read_chunk = [&](int64_t size) -> Result<size_t> {
    auto got = reader.Next(static_cast<size_t>(size));
    if (!got) return std::move(got).status();
    auto [data, n] = *got;
    if (block.Scrambled) XorBuffer(data, n, block.Key);
    crc = CrcUpdate(data, n, crc);
    total += static_cast<int64_t>(n);
    return n;
  };

  // The first chunk is not reported.
  auto last_read = read_chunk(std::min(chunk, block.DataSize));
  if (!last_read) return std::move(last_read).status();
  int last_percent = 0;
  while (*last_read > 0) {
    chunk = std::min(chunk, block.DataSize - total);  // shrinks to the rest, never grows back
    last_read = read_chunk(chunk);
    if (!last_read) return std::move(last_read).status();
    const int percent = RoundedPercent(total, block.DataSize);
    if (percent == last_percent) continue;
    bool stop = false;
    if (progress) progress(percent, stop);
    last_percent = percent;
    if (pause_ms > 0) {
      if (sleeper_) {
        sleeper_(std::chrono::milliseconds(pause_ms));
      } else {
        platform::SleepFor(std::chrono::milliseconds(pause_ms));
      }
    }
    if (stop) return true;  // stopped by the caller: the CRC is not compared
  }
  // Data cut short by the end of the file never passes, even when the stored CRC happens to
  // match what could be read (the CRC of nothing is 0).
  return total == block.DataSize && block.Crc == (crc ^ 0xFFFFFFFFu);
}

int VerifyPauseMs(int64_t data_size, bool fast) {
  if (fast) return 0;
  if (data_size < 10'000'000) return 200;
  if (data_size < 50'000'000) return 100;
  if (data_size < 100'000'000) return 50;
  return 0;
}

int64_t VerifyChunkSize(int64_t data_size) {
  int64_t chunk = data_size / 100;
  const int64_t remainder = data_size % 100;
  if (remainder > 50 || (remainder == 50 && chunk % 2 == 1)) ++chunk;
  return std::clamp<int64_t>(chunk, 64, 65536);
}

}  // namespace sfx
