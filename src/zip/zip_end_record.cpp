#include "zip/zip_end_record.h"

#include <algorithm>

#include "zip/zip_bytes.h"
#include "zip/zip_format.h"

namespace sfx::zip {
namespace {

// Where the central directory lies and what it holds, as an end record declares it.
struct DirectoryFields {
  uint64_t disk = 0;
  uint64_t directory_disk = 0;
  uint64_t entries_on_disk = 0;
  uint64_t entries = 0;
  uint64_t directory_size = 0;
  uint64_t directory_offset = 0;
};

DirectoryFields FieldsOf(const EndRecord& record) {
  DirectoryFields fields;
  fields.disk = record.disk;
  fields.directory_disk = record.directory_disk;
  fields.entries_on_disk = record.entries_on_disk;
  fields.entries = record.entries;
  fields.directory_size = record.directory_size;
  fields.directory_offset = record.directory_offset;
  return fields;
}

DirectoryFields ParseZip64EndRecord(std::string_view bytes) {
  const char* p = bytes.data();
  DirectoryFields fields;
  fields.disk = LoadLe32(p + 16);
  fields.directory_disk = LoadLe32(p + 20);
  fields.entries_on_disk = LoadLe64(p + 24);
  fields.entries = LoadLe64(p + 32);
  fields.directory_size = LoadLe64(p + 40);
  fields.directory_offset = LoadLe64(p + 48);
  return fields;
}

// A classic field agrees with its Zip64 twin when it holds the marker or the same value.
template <typename Narrow>
bool Agrees(Narrow classic, uint64_t wide) {
  return classic == static_cast<Narrow>(~Narrow{0}) || classic == wide;
}

bool AgreesWith(const EndRecord& record, const DirectoryFields& wide) {
  return Agrees(record.disk, wide.disk) && Agrees(record.directory_disk, wide.directory_disk) &&
         Agrees(record.entries_on_disk, wide.entries_on_disk) &&
         Agrees(record.entries, wide.entries) &&
         Agrees(record.directory_size, wide.directory_size) &&
         Agrees(record.directory_offset, wide.directory_offset);
}

// Whether one of the end record's fields says that the Zip64 end record holds its value.
bool UsesZip64Markers(const EndRecord& record) {
  return record.entries == kZip64Marker16 || record.directory_size == kZip64Marker32 ||
         record.directory_offset == kZip64Marker32;
}

struct Zip64Locator {
  int64_t pos = 0;  // file offset of its signature
  uint32_t record_disk = 0;
  uint64_t record_offset = 0;
  uint32_t total_disks = 0;
};

// Sets `locator` to the Zip64 locator right before the end record, when there is one.
Status ReadZip64Locator(const ExtentReader& reader, const EndRecord& record,
                        std::optional<Zip64Locator>& locator) {
  const int64_t pos = record.pos - kZip64LocatorSize;
  if (pos < reader.start()) return Status::Ok();
  std::string storage;
  std::string_view bytes;
  SFX_RETURN_IF_ERROR(reader.View(pos, kZip64LocatorSize, &storage, &bytes));
  if (LoadLe32(bytes.data()) != kZip64LocatorSignature) return Status::Ok();
  locator.emplace();
  locator->pos = pos;
  locator->record_disk = LoadLe32(bytes.data() + 4);
  locator->record_offset = LoadLe64(bytes.data() + 8);
  locator->total_disks = LoadLe32(bytes.data() + 16);
  return Status::Ok();
}

// Where `rule` places the Zip64 end record that `locator` points to (`pos`, -1 when there is no
// room for it there), and under kFromRecordPositions the base that follows from its position.
struct Zip64Place {
  int64_t pos = -1;
  int64_t base = 0;
};

Zip64Place PlaceZip64EndRecord(const Zip64Locator& locator, int64_t start, BaseRule rule) {
  Zip64Place place;
  place.base = start;
  if (rule == BaseRule::kExtentStart) {
    if (locator.record_offset <= static_cast<uint64_t>(locator.pos - start)) {
      place.pos = start + static_cast<int64_t>(locator.record_offset);
    }
    return place;
  }
  // The Zip64 end record sits right before its locator; its declared offset then tells how
  // much data precedes the archive.
  const int64_t pos = locator.pos - kZip64EndRecordSize;
  if (pos < start || locator.record_offset > static_cast<uint64_t>(pos - start)) return place;
  place.pos = pos;
  place.base = pos - static_cast<int64_t>(locator.record_offset);
  return place;
}

// Sets `wide` to the fields of the Zip64 end record at `pos`, when there is one there. A
// failure when it does not fit its locator, or contradicts the end record.
Status ReadZip64EndRecord(const ExtentReader& reader, const EndRecord& record,
                          const Zip64Locator& locator, int64_t pos,
                          std::optional<DirectoryFields>& wide) {
  if (pos < reader.start() || locator.pos - pos < kZip64EndRecordSize) return Status::Ok();
  std::string storage;
  std::string_view bytes;
  SFX_RETURN_IF_ERROR(reader.View(pos, kZip64EndRecordSize, &storage, &bytes));
  if (LoadLe32(bytes.data()) != kZip64EndRecordSignature) return Status::Ok();
  const uint64_t size_field = LoadLe64(bytes.data() + 4);
  if (size_field != static_cast<uint64_t>(locator.pos - pos) - kZip64EndRecordSizeFieldEnd) {
    return ZipFailure(StatusCode::kBadEndRecord,
                      "the Zip64 end record does not end where its locator begins");
  }
  if (locator.record_disk != 0 || locator.total_disks > 1) {
    return ZipFailure(StatusCode::kMultiDisk, "the Zip64 locator names several disks");
  }
  const DirectoryFields fields = ParseZip64EndRecord(bytes);
  if (!AgreesWith(record, fields)) {
    return ZipFailure(StatusCode::kBadEndRecord,
                      "the end record and the Zip64 end record disagree");
  }
  wide = fields;
  return Status::Ok();
}

// Under kFromRecordPositions without Zip64 records: the directory ends right before the end
// record, so its declared offset tells how much data precedes the archive. Nothing when that
// leaves no data in front.
std::optional<int64_t> BaseBeforeDirectory(const EndRecord& record, int64_t start) {
  const uint64_t room = static_cast<uint64_t>(record.pos - start);
  const uint64_t size = record.directory_size;
  const uint64_t offset = record.directory_offset;
  if (size > room || offset > room - size) return std::nullopt;
  const int64_t base = record.pos - static_cast<int64_t>(size + offset);
  if (base <= start) return std::nullopt;
  return base;
}

// Checks the declared fields against a single-disk archive whose offset 0 is at `base` and
// whose directory ends at or before `directory_limit`, and sets `location` when they pass.
Status CheckLocation(const DirectoryFields& fields, int64_t base, int64_t directory_limit,
                     bool zip64, BaseRule rule, std::optional<DirectoryLocation>& location) {
  if (fields.disk != 0 || fields.directory_disk != 0) {
    return ZipFailure(StatusCode::kMultiDisk,
                      {"the end record names disk ", fields.disk, " of a split archive"});
  }
  if (fields.entries_on_disk != fields.entries) {
    return ZipFailure(StatusCode::kBadEndRecord,
                      "the entry counts of this disk and of the archive differ");
  }
  if (rule == BaseRule::kFromRecordPositions && fields.entries == 0) {
    return Status::Ok();  // no local header to confirm the guess by
  }
  const uint64_t size = fields.directory_size;
  const uint64_t offset = fields.directory_offset;
  const uint64_t room = static_cast<uint64_t>(directory_limit - base);
  // An empty directory has nothing to show where it is, so it must sit right before its end
  // record: an end record in data appended to a package must not pass for an empty archive.
  if (size == 0 && offset != room) {
    return ZipFailure(StatusCode::kBadCentralDirectory,
                      "the empty central directory is not where the end record says");
  }
  if (offset > room || size > room - offset) {
    return ZipFailure(StatusCode::kBadCentralDirectory,
                      {"the central directory (offset ", offset, ", ", size,
                       " bytes) does not end before its end record"});
  }
  if (size > kMaxDirectorySize) {
    return ZipFailure(StatusCode::kCentralDirectoryTooLarge, {size, " bytes"});
  }
  location.emplace();
  location->base = base;
  location->directory_pos = base + static_cast<int64_t>(offset);
  location->directory_size = size;
  location->entries = fields.entries;
  location->zip64 = zip64;
  return Status::Ok();
}

}  // namespace

Status ExtentReader::LoadTail(size_t size) {
  const int64_t length = std::min<int64_t>(static_cast<int64_t>(size), end_ - start_);
  tail_pos_ = end_ - length;
  tail_.clear();
  // Nothing is in the tail yet: View reads the bytes into it, with its checks.
  std::string_view bytes;
  return View(tail_pos_, static_cast<size_t>(length), &tail_, &bytes);
}

Status ExtentReader::View(int64_t pos, size_t size, std::string* storage,
                          std::string_view* out) const {
  if (pos >= tail_pos_ && static_cast<uint64_t>(end_ - pos) >= size &&
      static_cast<uint64_t>(pos - tail_pos_) + size <= tail_.size()) {
    *out = std::string_view(tail_).substr(static_cast<size_t>(pos - tail_pos_), size);
    return Status::Ok();
  }
  if (pos < start_ || pos > end_ || static_cast<uint64_t>(end_ - pos) < size) {
    return ZipFailure(StatusCode::kReadFailed, "read outside the archive");
  }
  storage->assign(size, '\0');
  auto read = file_.ReadAt(pos, storage->data(), size);
  if (!read) return ZipFailure(StatusCode::kReadFailed, read.message());
  if (*read != size)
    return ZipFailure(StatusCode::kReadFailed, "the file is shorter than expected");
  *out = *storage;
  return Status::Ok();
}

FoundEndRecords FindEndRecords(const ExtentReader& reader) {
  FoundEndRecords found;
  const std::string_view tail = reader.tail();
  if (tail.size() < static_cast<size_t>(kEndRecordSize)) return found;
  for (size_t i = tail.size() - kEndRecordSize + 1; i-- > 0 && found.count < kMaxEndRecords;) {
    const char* p = tail.data() + i;
    if (LoadLe32(p) != kEndRecordSignature) continue;
    EndRecord& record = found.records[found.count];
    record.pos = reader.tail_pos() + static_cast<int64_t>(i);
    record.disk = LoadLe16(p + 4);
    record.directory_disk = LoadLe16(p + 6);
    record.entries_on_disk = LoadLe16(p + 8);
    record.entries = LoadLe16(p + 10);
    record.directory_size = LoadLe32(p + 12);
    record.directory_offset = LoadLe32(p + 16);
    record.comment_length = LoadLe16(p + 20);
    if (i + kEndRecordSize + record.comment_length > tail.size()) {
      found.comment_overrun = true;
      continue;
    }
    ++found.count;
  }
  return found;
}

Status LocateDirectory(const ExtentReader& reader, const EndRecord& record, BaseRule rule,
                       std::optional<DirectoryLocation>& location) {
  location.reset();
  const int64_t start = reader.start();
  std::optional<Zip64Locator> locator;
  SFX_RETURN_IF_ERROR(ReadZip64Locator(reader, record, locator));
  if (locator) {
    const Zip64Place place = PlaceZip64EndRecord(*locator, start, rule);
    if (rule == BaseRule::kFromRecordPositions && place.pos >= 0 && place.base <= start) {
      return Status::Ok();  // no data in front: the first rule covers it
    }
    std::optional<DirectoryFields> wide;
    SFX_RETURN_IF_ERROR(ReadZip64EndRecord(reader, record, *locator, place.pos, wide));
    if (wide) return CheckLocation(*wide, place.base, place.pos, /*zip64=*/true, rule, location);
    if (UsesZip64Markers(record)) {
      return ZipFailure(StatusCode::kBadEndRecord,
                        "no Zip64 end record where the Zip64 locator points");
    }
  }
  int64_t base = start;
  if (rule == BaseRule::kFromRecordPositions) {
    const std::optional<int64_t> found = BaseBeforeDirectory(record, start);
    if (!found) return Status::Ok();  // no data in front
    base = *found;
  }
  return CheckLocation(FieldsOf(record), base, record.pos, /*zip64=*/false, rule, location);
}

}  // namespace sfx::zip
