/*
 * Builds package bytes in memory and supplies the files and folders that tests read them from. The
 * builder appends each piece to one string, so the order of calls is the layout of the package,
 * and each added block's position is noted as it is placed. Block headers go through the same
 * little-endian encoders that tests can call directly. The finished bytes can then be damaged or
 * cut, served by the in-memory file, or written into a scratch folder.
 */
#include "support/package_builder.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>

#include "common/scramble.h"

namespace sfx::fixtures {

std::string Le16(uint16_t value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

std::string Le32(uint32_t value) {
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}

std::string Le64(int64_t value) {
  // Converted to unsigned so that negative sizes for hostile headers shift cleanly: -1 becomes
  // eight 0xFF bytes.
  const auto bits = static_cast<uint64_t>(value);
  std::string out;
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
  return out;
}

// Stored order differs from parameter order: mark at 0, size at 4, CRC at 12, flags at 16, key at
// 17, name length at 18.
std::string RawBlockHeader(int64_t size_field, uint16_t name_len, uint8_t flag_byte, uint8_t key,
                           uint32_t crc) {
  std::string header("VBL", 4);  // with its terminating zero
  header += Le64(size_field);
  header += Le32(crc);
  header.push_back(static_cast<char>(flag_byte));
  header.push_back(static_cast<char>(key));
  header += Le16(name_len);
  return header;
}

PackageBuilder& PackageBuilder::PadTo(int64_t offset) {
  // Without this check the resize below would silently cut off bytes already laid out. An offset
  // equal to the size adds nothing.
  if (offset < size()) throw std::logic_error("PadTo behind the end of the package");
  bytes_.resize(static_cast<size_t>(offset), '\0');
  return *this;
}

PackageBuilder& PackageBuilder::Raw(std::string_view bytes) {
  bytes_.append(bytes);
  return *this;
}

PackageBuilder& PackageBuilder::Header(uint8_t version, std::string_view signature,
                                       std::string_view tail) {
  bytes_.append(signature);
  bytes_.push_back(static_cast<char>(version));
  bytes_.append(tail);
  return *this;
}

// The default size field counts all that follows it: the header's last 8 bytes, the name and the
// data, so a 4-byte name with 10 data bytes gives 22. The CRC is taken over the data before
// scrambling. The noted positions and data size are the real ones even when `fields` stores false
// values, and later damage or cutting does not update them.
PackageBuilder& PackageBuilder::AddBlock(std::string_view name, std::string_view data,
                                         const BlockOptions& fields) {
  PlacedBlock placed;
  placed.header_pos = size();
  bytes_ += RawBlockHeader(
      fields.size_field.value_or(8 + static_cast<int64_t>(name.size() + data.size())),
      fields.name_len_field.value_or(static_cast<uint16_t>(name.size())), fields.flag_byte,
      fields.key, fields.crc.value_or(Crc32(data)));
  bytes_.append(XorText(name, fields.key));
  placed.data_pos = size();
  bytes_.append((fields.flag_byte & 0x02) != 0 ? XorText(data, fields.key) : std::string(data));
  placed.data_size = static_cast<int64_t>(data.size());
  placed.end = size();
  blocks_.push_back(placed);
  return *this;
}

PackageBuilder& PackageBuilder::CorruptByte(int64_t offset) {
  // at() throws for an offset outside the package. A second call on the same byte restores it.
  bytes_.at(static_cast<size_t>(offset)) ^= '\xFF';
  return *this;
}

PackageBuilder& PackageBuilder::Truncate(int64_t size) {
  // The minimum keeps a larger `size` from growing the package with zeros.
  bytes_.resize(static_cast<size_t>(std::min<int64_t>(size, this->size())));
  return *this;
}

Result<size_t> MemoryFile::ReadAt(int64_t offset, void* buffer, size_t size) const {
  if (offset < 0) return Result<size_t>::Failure("memory file: read at a negative position");
  ++reads_;
  // Records the size asked for, not the size delivered, and counts reads past the end too. Reading
  // 8 bytes at offset 6 of a 10-byte file records 8 and returns 4.
  largest_read_ = std::max(largest_read_, size);
  if (offset >= static_cast<int64_t>(data_.size())) return size_t{0};
  const size_t n = std::min(size, data_.size() - static_cast<size_t>(offset));
  std::memcpy(buffer, data_.data() + offset, n);
  return n;
}

ScratchDir::ScratchDir() {
  static std::atomic<int> counter{0};
  std::random_device random;
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0;; ++attempt) {
    auto candidate =
        base / ("sfx-test-" + std::to_string(random()) + "-" + std::to_string(counter++));
    // False means that the name is already taken, so another one is tried; other errors throw.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
    if (attempt > 100) throw std::runtime_error("cannot create a scratch folder");
  }
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

WideString ScratchDir::PathOf(std::string_view name) const {
  return (path_ / std::string(name)).u16string();
}

WideString ScratchDir::Write(std::string_view name, std::string_view bytes) const {
  const auto path = path_ / std::string(name);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so checking only afterwards also catches a failed last write, as
  // well as a failed open.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
  return path.u16string();
}

void ScratchDir::Remove(std::string_view name) const {
  // A name that does not exist is not an error here.
  std::filesystem::remove(path_ / std::string(name));
}

}  // namespace sfx::fixtures
