// The entries of a central directory, kept in little memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "zip/zip_entry.h"

namespace sfx::zip {

// One fixed record of 64 bytes per entry, and an arena beside the records for what varies in
// size or only some entries have: the name as stored, the Unicode Path name, the comment and
// the modification time, each stored once. Both grow in blocks that never move, so that a
// large directory is never copied to grow (which would double the peak), and a ZipEntry handed
// out stays valid until the table is cleared or destroyed.
class ZipEntryTable {
 public:
  ZipEntryTable() = default;
  ZipEntryTable(ZipEntryTable&&) = default;
  ZipEntryTable& operator=(ZipEntryTable&&) = default;

  size_t size() const { return count_; }
  // The entry at `index` (< size()), its views pointing into this table.
  ZipEntry Get(size_t index) const;

  // Appends a copy of `entry` (space_end aside, which AssignSpaces sets). False, with nothing
  // added, when the arena would grow past what its 32-bit positions reach; the directories
  // the reader accepts (kMaxDirectorySize) stay far below.
  bool Add(const ZipEntry& entry);
  void Clear();

  // Sets each entry's space_end: the next local header offset in file order, or
  // `directory_offset` for the last. Entries that share a local header get no space at all.
  void AssignSpaces(uint64_t directory_offset);

 private:
  // 8-byte fields first, so that nothing pads the record but its end.
  struct Record {
    uint64_t local_header_offset;
    uint64_t compressed_size;
    uint64_t size;
    uint64_t space_end;
    uint32_t crc;
    uint32_t external_attributes;
    uint32_t arena_pos;  // the entry's bytes in the arena: the name, then what `bits` announce
    uint16_t name_length;
    uint16_t version_made_by;
    uint16_t version_needed;
    uint16_t flags;
    uint16_t method;
    uint16_t dos_time;
    uint16_t dos_date;
    uint16_t internal_attributes;
    uint8_t bits;
  };
  static constexpr size_t kRecordsPerBlock = 4096;
  static constexpr size_t kChunkBits = 20;
  static constexpr size_t kChunkSize = size_t{1} << kChunkBits;

  Record& At(size_t index);
  const Record& At(size_t index) const;
  // Room for `size` bytes (at most kChunkSize) in one chunk; false past the arena's reach.
  bool Reserve(size_t size, uint32_t* pos, char** out);

  std::vector<std::unique_ptr<Record[]>> blocks_;
  std::vector<std::unique_ptr<char[]>> chunks_;
  size_t count_ = 0;
  size_t chunk_used_ = kChunkSize;  // in the last chunk; full when there is none
};

}  // namespace sfx::zip
