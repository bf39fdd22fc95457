#include "zip/zip_end_record.h"

#include <algorithm>

#include "zip/zip_bytes.h"
#include "zip/zip_format.h"

namespace sfx::zip {
namespace {

// LocateDirectory's answer when its rule does not apply to the record.
std::optional<DirectoryLocation> NotApplicable() { return std::nullopt; }

// The Zip64 end record's fields that matter here.
struct Zip64EndRecord {
  uint32_t disk = 0;
  uint32_t directory_disk = 0;
  uint64_t entries_on_disk = 0;
  uint64_t entries = 0;
  uint64_t directory_size = 0;
  uint64_t directory_offset = 0;
};

Zip64EndRecord ParseZip64EndRecord(std::string_view bytes) {
  const char* p = bytes.data();
  Zip64EndRecord record;
  record.disk = LoadLe32(p + 16);
  record.directory_disk = LoadLe32(p + 20);
  record.entries_on_disk = LoadLe64(p + 24);
  record.entries = LoadLe64(p + 32);
  record.directory_size = LoadLe64(p + 40);
  record.directory_offset = LoadLe64(p + 48);
  return record;
}

// A classic field agrees with its Zip64 twin when it holds the marker or the same value.
template <typename Narrow>
bool Agrees(Narrow classic, uint64_t wide) {
  return classic == static_cast<Narrow>(~Narrow{0}) || classic == wide;
}

}  // namespace

Status ExtentReader::LoadTail(size_t size) {
  const int64_t length = std::min<int64_t>(static_cast<int64_t>(size), end_ - start_);
  tail_pos_ = end_ - length;
  tail_.assign(static_cast<size_t>(length), '\0');
  auto read = file_.ReadAt(tail_pos_, tail_.data(), tail_.size());
  if (!read) return ZipFailure(ZipError::kReadFailed, read.message());
  if (*read != tail_.size()) return ZipFailure(ZipError::kReadFailed, "the file is shorter than expected");
  return Status::Ok();
}

Status ExtentReader::View(int64_t pos, size_t size, std::string* storage,
                             std::string_view* out) const {
  if (pos >= tail_pos_ && static_cast<uint64_t>(end_ - pos) >= size &&
      static_cast<uint64_t>(pos - tail_pos_) + size <= tail_.size()) {
    *out = std::string_view(tail_).substr(static_cast<size_t>(pos - tail_pos_), size);
    return Status::Ok();
  }
  if (pos < start_ || pos > end_ || static_cast<uint64_t>(end_ - pos) < size) {
    return ZipFailure(ZipError::kReadFailed, "read outside the archive");
  }
  storage->assign(size, '\0');
  auto read = file_.ReadAt(pos, storage->data(), size);
  if (!read) return ZipFailure(ZipError::kReadFailed, read.message());
  if (*read != size) return ZipFailure(ZipError::kReadFailed, "the file is shorter than expected");
  *out = *storage;
  return Status::Ok();
}

std::vector<EndRecord> FindEndRecords(const ExtentReader& reader, size_t limit,
                                      bool* comment_overrun) {
  *comment_overrun = false;
  std::vector<EndRecord> records;
  const std::string_view tail = reader.tail();
  if (tail.size() < static_cast<size_t>(kEndRecordSize)) return records;
  for (size_t i = tail.size() - kEndRecordSize + 1; i-- > 0 && records.size() < limit;) {
    const char* p = tail.data() + i;
    if (LoadLe32(p) != kEndRecordSignature) continue;
    EndRecord record;
    record.pos = reader.tail_pos() + static_cast<int64_t>(i);
    record.disk = LoadLe16(p + 4);
    record.directory_disk = LoadLe16(p + 6);
    record.entries_on_disk = LoadLe16(p + 8);
    record.entries = LoadLe16(p + 10);
    record.directory_size = LoadLe32(p + 12);
    record.directory_offset = LoadLe32(p + 16);
    record.comment_length = LoadLe16(p + 20);
    if (i + kEndRecordSize + record.comment_length > tail.size()) {
      *comment_overrun = true;
      continue;
    }
    records.push_back(record);
  }
  return records;
}

Result<std::optional<DirectoryLocation>> LocateDirectory(const ExtentReader& reader,
                                                         const EndRecord& record, BaseRule rule) {
  const int64_t start = reader.start();
  uint64_t entries_on_disk = record.entries_on_disk;
  uint64_t entries = record.entries;
  uint64_t size = record.directory_size;
  uint64_t offset = record.directory_offset;
  uint64_t disk = record.disk;
  uint64_t directory_disk = record.directory_disk;
  int64_t directory_limit = record.pos;  // the directory ends at or before this
  int64_t base = start;
  bool zip64 = false;
  bool saw_locator = false;

  std::string storage;
  std::string_view bytes;
  const int64_t locator_pos = record.pos - kZip64LocatorSize;
  if (locator_pos >= start) {
    SFX_RETURN_IF_ERROR(reader.View(locator_pos, kZip64LocatorSize, &storage, &bytes));
    saw_locator = LoadLe32(bytes.data()) == kZip64LocatorSignature;
  }
  if (saw_locator) {
    const uint32_t record_disk = LoadLe32(bytes.data() + 4);
    const uint64_t record_offset = LoadLe64(bytes.data() + 8);
    const uint32_t total_disks = LoadLe32(bytes.data() + 16);
    int64_t record_pos = -1;
    if (rule == BaseRule::kExtentStart) {
      if (record_offset <= static_cast<uint64_t>(locator_pos - start)) {
        record_pos = start + static_cast<int64_t>(record_offset);
      }
    } else {
      // The Zip64 end record sits right before its locator; its declared offset then tells how
      // much data precedes the archive.
      record_pos = locator_pos - kZip64EndRecordSize;
      if (record_pos < start || record_offset > static_cast<uint64_t>(record_pos - start)) {
        record_pos = -1;
      } else {
        base = record_pos - static_cast<int64_t>(record_offset);
        if (base <= start) return NotApplicable();  // no data in front: the first rule covers it
      }
    }
    if (record_pos >= start && locator_pos - record_pos >= kZip64EndRecordSize) {
      std::string record_storage;
      std::string_view record_bytes;
      SFX_RETURN_IF_ERROR(
          reader.View(record_pos, kZip64EndRecordSize, &record_storage, &record_bytes));
      if (LoadLe32(record_bytes.data()) == kZip64EndRecordSignature) {
        const uint64_t size_field = LoadLe64(record_bytes.data() + 4);
        if (size_field != static_cast<uint64_t>(locator_pos - record_pos) -
                              kZip64EndRecordSizeFieldEnd) {
          return ZipFailure(ZipError::kBadEndRecord,
                            "the Zip64 end record does not end where its locator begins");
        }
        if (record_disk != 0 || total_disks > 1) {
          return ZipFailure(ZipError::kMultiDisk, "the Zip64 locator names several disks");
        }
        const Zip64EndRecord wide = ParseZip64EndRecord(record_bytes);
        if (!Agrees(record.disk, wide.disk) || !Agrees(record.directory_disk, wide.directory_disk) ||
            !Agrees(record.entries_on_disk, wide.entries_on_disk) ||
            !Agrees(record.entries, wide.entries) ||
            !Agrees(record.directory_size, wide.directory_size) ||
            !Agrees(record.directory_offset, wide.directory_offset)) {
          return ZipFailure(ZipError::kBadEndRecord,
                            "the end record and the Zip64 end record disagree");
        }
        disk = wide.disk;
        directory_disk = wide.directory_disk;
        entries_on_disk = wide.entries_on_disk;
        entries = wide.entries;
        size = wide.directory_size;
        offset = wide.directory_offset;
        directory_limit = record_pos;
        zip64 = true;
      }
    }
  }

  if (!zip64) {
    if (saw_locator && (record.entries == kZip64Marker16 ||
                        record.directory_size == kZip64Marker32 ||
                        record.directory_offset == kZip64Marker32)) {
      return ZipFailure(ZipError::kBadEndRecord,
                        "no Zip64 end record where the Zip64 locator points");
    }
    if (rule == BaseRule::kFromRecordPositions) {
      // The directory ends right before the end record; its declared offset then tells how
      // much data precedes the archive.
      const uint64_t room = static_cast<uint64_t>(record.pos - start);
      if (size > room || offset > room - size) return NotApplicable();
      base = record.pos - static_cast<int64_t>(size + offset);
      if (base <= start) return NotApplicable();
    }
  }

  if (disk != 0 || directory_disk != 0) {
    return ZipFailure(ZipError::kMultiDisk,
                      "the end record names disk " + std::to_string(disk) +
                          " of a split archive");
  }
  if (entries_on_disk != entries) {
    return ZipFailure(ZipError::kBadEndRecord,
                      "the entry counts of this disk and of the archive differ");
  }
  if (rule == BaseRule::kFromRecordPositions && entries == 0) {
    return NotApplicable();  // no local header to confirm the guess by
  }
  const uint64_t room = static_cast<uint64_t>(directory_limit - base);
  // An empty directory has nothing to show where it is, so it must sit right before its end
  // record: an end record in data appended to a package must not pass for an empty archive.
  if (size == 0 && offset != room) {
    return ZipFailure(ZipError::kBadCentralDirectory,
                      "the empty central directory is not where the end record says");
  }
  if (offset > room || size > room - offset) {
    return ZipFailure(ZipError::kBadCentralDirectory,
                      "the central directory (offset " + std::to_string(offset) + ", " +
                          std::to_string(size) + " bytes) does not end before its end record");
  }
  if (size > kMaxDirectorySize) {
    return ZipFailure(ZipError::kCentralDirectoryTooLarge, std::to_string(size) + " bytes");
  }
  DirectoryLocation location;
  location.base = base;
  location.directory_pos = base + static_cast<int64_t>(offset);
  location.directory_size = size;
  location.entries = entries;
  location.zip64 = zip64;
  return std::optional<DirectoryLocation>(location);
}

}  // namespace sfx::zip
