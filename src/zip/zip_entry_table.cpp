#include "zip/zip_entry_table.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>

#include "zip/zip_bytes.h"

namespace sfx::zip {

namespace {

// What follows the name in the arena, in this order: the time (8-byte seconds, 4-byte
// fraction), the Unicode Path name and the comment (each a 2-byte length and the bytes).
enum RecordBits : uint8_t {
  kHasModified = 1,
  kHasUnicodePath = 2,
  kHasComment = 4,
  kHasAesExtra = 8,
  kIsDirectory = 16,
  kIsSymlink = 32,
};
constexpr size_t kTimeBytes = 12;

std::string_view TakeCounted(const char*& p) {
  const uint16_t length = LoadLe16(p);
  const std::string_view text(p + 2, length);
  p += 2 + size_t{length};
  return text;
}

void PutCounted(char*& p, std::string_view text) {
  p[0] = static_cast<char>(text.size() & 0xFF);
  p[1] = static_cast<char>(text.size() >> 8);
  std::memcpy(p + 2, text.data(), text.size());
  p += 2 + text.size();
}

}  // namespace

ZipEntryTable::Record& ZipEntryTable::At(size_t index) {
  static_assert(sizeof(Record) <= 64, "a record should stay within 64 bytes");
  return blocks_[index / kRecordsPerBlock][index % kRecordsPerBlock];
}

const ZipEntryTable::Record& ZipEntryTable::At(size_t index) const {
  return blocks_[index / kRecordsPerBlock][index % kRecordsPerBlock];
}

void ZipEntryTable::Clear() {
  blocks_.clear();
  chunks_.clear();
  count_ = 0;
  chunk_used_ = kChunkSize;
}

bool ZipEntryTable::Reserve(size_t size, uint32_t* pos, char** out) {
  if (chunks_.empty() || size > kChunkSize - chunk_used_) {
    if (((chunks_.size() + 1) << kChunkBits) - 1 > std::numeric_limits<uint32_t>::max())
      return false;
    chunks_.push_back(std::make_unique<char[]>(kChunkSize));
    chunk_used_ = 0;
  }
  *pos = static_cast<uint32_t>(((chunks_.size() - 1) << kChunkBits) | chunk_used_);
  *out = chunks_.back().get() + chunk_used_;
  chunk_used_ += size;
  return true;
}

bool ZipEntryTable::Add(const ZipEntry& entry) {
  // Lengths come from 16-bit fields of the directory, so an entry's bytes fit in one chunk.
  static_assert(3 * (2 + 0xFFFF) + kTimeBytes <= kChunkSize);
  uint8_t bits = 0;
  size_t bytes = entry.raw_name.size();
  if (entry.modified) {
    bits |= kHasModified;
    bytes += kTimeBytes;
  }
  if (entry.unicode_path) {
    bits |= kHasUnicodePath;
    bytes += 2 + entry.unicode_path->size();
  }
  if (!entry.comment.empty()) {
    bits |= kHasComment;
    bytes += 2 + entry.comment.size();
  }
  if (entry.has_aes_extra) bits |= kHasAesExtra;
  if (entry.is_directory) bits |= kIsDirectory;
  if (entry.is_symlink) bits |= kIsSymlink;

  uint32_t pos = 0;
  char* p = nullptr;
  // File order is worked out on 32-bit indexes (AssignSpaces).
  if (count_ == std::numeric_limits<uint32_t>::max() || !Reserve(bytes, &pos, &p)) return false;
  if (count_ % kRecordsPerBlock == 0 && count_ / kRecordsPerBlock == blocks_.size()) {
    blocks_.push_back(std::make_unique<Record[]>(kRecordsPerBlock));
  }
  std::memcpy(p, entry.raw_name.data(), entry.raw_name.size());
  p += entry.raw_name.size();
  if (entry.modified) {
    std::memcpy(p, &entry.modified->seconds, 8);
    std::memcpy(p + 8, &entry.modified->nanoseconds, 4);
    p += kTimeBytes;
  }
  if (entry.unicode_path) PutCounted(p, *entry.unicode_path);
  if (!entry.comment.empty()) PutCounted(p, entry.comment);

  Record& record = At(count_++);
  record.local_header_offset = entry.local_header_offset;
  record.compressed_size = entry.compressed_size;
  record.size = entry.size;
  record.space_end = 0;
  record.crc = entry.crc;
  record.external_attributes = entry.external_attributes;
  record.arena_pos = pos;
  record.name_length = static_cast<uint16_t>(entry.raw_name.size());
  record.version_made_by = entry.version_made_by;
  record.version_needed = entry.version_needed;
  record.flags = entry.flags;
  record.method = entry.method;
  record.dos_time = entry.dos_time;
  record.dos_date = entry.dos_date;
  record.internal_attributes = entry.internal_attributes;
  record.bits = bits;
  return true;
}

ZipEntry ZipEntryTable::Get(size_t index) const {
  const Record& record = At(index);
  ZipEntry entry;
  const char* p =
      chunks_[record.arena_pos >> kChunkBits].get() + (record.arena_pos & (kChunkSize - 1));
  entry.raw_name = std::string_view(p, record.name_length);
  p += record.name_length;
  if ((record.bits & kHasModified) != 0) {
    ZipTimestamp time;
    std::memcpy(&time.seconds, p, 8);
    std::memcpy(&time.nanoseconds, p + 8, 4);
    entry.modified = time;
    p += kTimeBytes;
  }
  if ((record.bits & kHasUnicodePath) != 0) entry.unicode_path = TakeCounted(p);
  if ((record.bits & kHasComment) != 0) entry.comment = TakeCounted(p);
  entry.has_aes_extra = (record.bits & kHasAesExtra) != 0;
  entry.is_directory = (record.bits & kIsDirectory) != 0;
  entry.is_symlink = (record.bits & kIsSymlink) != 0;
  entry.local_header_offset = record.local_header_offset;
  entry.compressed_size = record.compressed_size;
  entry.size = record.size;
  entry.space_end = record.space_end;
  entry.crc = record.crc;
  entry.external_attributes = record.external_attributes;
  entry.version_made_by = record.version_made_by;
  entry.version_needed = record.version_needed;
  entry.flags = record.flags;
  entry.method = record.method;
  entry.dos_time = record.dos_time;
  entry.dos_date = record.dos_date;
  entry.internal_attributes = record.internal_attributes;
  return entry;
}

void ZipEntryTable::AssignSpaces(uint64_t directory_offset) {
  // Indexes in file order; most archives list their entries in that order already, and then
  // nothing needs sorting.
  std::vector<uint32_t> order(count_);
  std::iota(order.begin(), order.end(), uint32_t{0});
  const auto before = [this](uint32_t a, uint32_t b) {
    return At(a).local_header_offset < At(b).local_header_offset;
  };
  // Heapsort: the rare archive out of order is sorted in n log n all the same, with a fraction
  // of std::sort's code.
  if (!std::is_sorted(order.begin(), order.end(), before)) {
    std::make_heap(order.begin(), order.end(), before);
    std::sort_heap(order.begin(), order.end(), before);
  }
  for (size_t k = 0; k < order.size(); ++k) {
    Record& record = At(order[k]);
    const uint64_t offset = record.local_header_offset;
    uint64_t next = directory_offset;
    if (k + 1 < order.size()) next = std::min(next, At(order[k + 1]).local_header_offset);
    // Entries that share a local header are what overlap bombs are made of: none of them gets
    // room for anything.
    if (k > 0 && At(order[k - 1]).local_header_offset == offset) next = std::min(next, offset);
    record.space_end = next;
  }
}

}  // namespace sfx::zip
