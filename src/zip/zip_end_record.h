// Finding an archive's central directory from its end: the end of central directory record,
// and the Zip64 locator and end record when there are any. Used by ZipReader::Open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "zip/zip_error.h"

namespace sfx::zip {

// The bytes of an archive's extent [start, end) of a file. Keeps the extent's last bytes from
// one read, since the end records and, in most archives, the central directory lie there.
class ExtentReader {
 public:
  ExtentReader(const platform::RandomAccessFile& file, int64_t start, int64_t end)
      : file_(file), start_(start), end_(end) {}

  // Reads the last `size` bytes of the extent (all of it when it is shorter).
  Status LoadTail(size_t size);
  // The bytes [pos, pos + size), which must lie inside the extent: a view into the tail when it
  // holds them, else read into `storage`. Fails when the file is shorter than expected.
  Status View(int64_t pos, size_t size, std::string* storage, std::string_view* out) const;

  int64_t start() const { return start_; }
  int64_t end() const { return end_; }
  int64_t tail_pos() const { return tail_pos_; }
  std::string_view tail() const { return tail_; }

 private:
  const platform::RandomAccessFile& file_;
  int64_t start_;
  int64_t end_;
  int64_t tail_pos_ = 0;
  std::string tail_;
};

// An end of central directory record as stored.
struct EndRecord {
  int64_t pos = 0;  // file offset of its signature
  uint16_t disk = 0;
  uint16_t directory_disk = 0;
  uint16_t entries_on_disk = 0;
  uint16_t entries = 0;
  uint32_t directory_size = 0;
  uint32_t directory_offset = 0;
  uint16_t comment_length = 0;
};

// End records looked at. Real archives have one; more are decoys or damage.
inline constexpr size_t kMaxEndRecords = 16;

struct FoundEndRecords {
  EndRecord records[kMaxEndRecords];
  size_t count = 0;
  bool comment_overrun = false;  // a record was passed over: its comment runs past the extent
};

// End records in the tail whose comment ends inside the extent, nearest the end first, at most
// kMaxEndRecords of them. Data after a record's comment is allowed: it is what a signature
// appended to a signed package looks like when the whole file is opened.
FoundEndRecords FindEndRecords(const ExtentReader& reader);

// How the archive's offsets relate to the file.
enum class BaseRule {
  // Offsets count from the extent's start: archives made for the extent, and self-extractors
  // whose offsets were adjusted to count from the file's start.
  kExtentStart,
  // Offsets count from a later point that the end records' own positions reveal: an archive
  // behind data it does not know about (a stub, or junk), its offsets not adjusted.
  kFromRecordPositions,
};

struct DirectoryLocation {
  int64_t base = 0;           // file offset of the archive's offset 0
  int64_t directory_pos = 0;  // file offset of the central directory
  uint64_t directory_size = 0;
  uint64_t entries = 0;  // as the end record declares
  bool zip64 = false;
};

// Applies `rule` to `record`: reads the Zip64 records when a locator precedes it, checks that
// the records agree with each other and with a single-disk archive, and sets `location` to where
// the central directory lies. `location` stays empty, without a failure, when `rule` does not
// apply (kFromRecordPositions finds no data in front); a failure when the records are damaged or
// contradict each other (kBadCentralDirectory when they place the directory where it cannot be,
// another code when the records themselves are at fault). The Zip64 locator counts only when the
// Zip64 end record is where it points: a locator found in the last bytes of a file name must not
// lead the reader astray.
Status LocateDirectory(const ExtentReader& reader, const EndRecord& record, BaseRule rule,
                       std::optional<DirectoryLocation>& location);

// Largest central directory Open reads into memory.
inline constexpr uint64_t kMaxDirectorySize = 512ull * 1024 * 1024;

}  // namespace sfx::zip
