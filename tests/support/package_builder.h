// Test fixtures for packages: a builder that lays out package bytes field by field (so that
// reader tests do not depend on the writer, and hostile layouts are easy to make), an in-memory
// file, and a scratch folder removed after the test.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "platform/file.h"

namespace sfx::fixtures {

// How AddBlock stores a block. Fields left empty take the value a correct writer would store.
struct BlockOptions {
  uint8_t flag_byte = 0x03;  // CRC checked, data scrambled
  uint8_t key = 0x5A;
  std::optional<uint32_t> crc = std::nullopt;             // default: CRC-32 of the plain data
  std::optional<int64_t> size_field = std::nullopt;       // default: 8 + name length + data length
  std::optional<uint16_t> name_len_field = std::nullopt;  // default: the name's length
};

// Where AddBlock put a block.
struct PlacedBlock {
  int64_t header_pos = 0;
  int64_t data_pos = 0;
  int64_t data_size = 0;
  int64_t end = 0;  // first byte after the data
};

class PackageBuilder {
 public:
  // Zero bytes up to `offset` (which must not lie behind the current end).
  PackageBuilder& PadTo(int64_t offset);
  // Appends bytes as they are.
  PackageBuilder& Raw(std::string_view bytes);
  // A container header: signature, version byte, and the three bytes that must be zero.
  PackageBuilder& Header(uint8_t version = 1, std::string_view signature = "WXCF",
                         std::string_view tail = std::string_view("\0\0\0", 3));
  // A block header with its name and data. The name is XORed with the key, the data too when
  // flag bit 1 is set.
  PackageBuilder& AddBlock(std::string_view name, std::string_view data,
                           const BlockOptions& fields = {});
  // Flips every bit of the byte at `offset`.
  PackageBuilder& CorruptByte(int64_t offset);
  // Cuts the package to `size` bytes.
  PackageBuilder& Truncate(int64_t size);

  const std::string& bytes() const { return bytes_; }
  int64_t size() const { return static_cast<int64_t>(bytes_.size()); }
  // The blocks added so far, in order.
  const std::vector<PlacedBlock>& blocks() const { return blocks_; }

 private:
  std::string bytes_;
  std::vector<PlacedBlock> blocks_;
};

// The 20 fixed bytes of a block header, with any field values, for hostile layouts.
std::string RawBlockHeader(int64_t size_field, uint16_t name_len, uint8_t flag_byte = 0,
                           uint8_t key = 0, uint32_t crc = 0);

// Little-endian field encoders, for tests that write headers by hand.
std::string Le16(uint16_t value);
std::string Le32(uint32_t value);
std::string Le64(int64_t value);

// A file held in memory. `ReadAt` hands out at most `max_read` bytes per call when set, and
// remembers the largest read it was asked for.
class MemoryFile final : public platform::RandomAccessFile {
 public:
  explicit MemoryFile(std::string data) : data_(std::move(data)) {}
  Result<size_t> ReadAt(int64_t offset, void* buffer, size_t size) const override;
  Result<int64_t> Size() const override { return static_cast<int64_t>(data_.size()); }

  std::string& data() { return data_; }
  size_t largest_read() const { return largest_read_; }
  int reads() const { return reads_; }

 private:
  std::string data_;
  mutable size_t largest_read_ = 0;
  mutable int reads_ = 0;
};

// A fresh folder under the system's temporary folder, removed with everything in it when the
// object is destroyed.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // The wide path of `name` inside the folder.
  WideString PathOf(std::string_view name) const;
  // Writes `bytes` to `name` inside the folder and returns its wide path.
  WideString Write(std::string_view name, std::string_view bytes) const;
  // Removes `name` from the folder.
  void Remove(std::string_view name) const;

 private:
  std::filesystem::path path_;
};

}  // namespace sfx::fixtures
