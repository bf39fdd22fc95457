#include "zip/zip_reader.h"

#include "zip/zip_bytes.h"
#include "zip/zip_central_directory.h"
#include "zip/zip_end_record.h"
#include "zip/zip_format.h"

namespace sfx::zip {
namespace {

// Room for the longest comment and a good deal of data behind the archive (an Authenticode
// signature when a signed package is opened whole). In most archives the central directory
// lies inside too, and then opening takes a single read.
constexpr size_t kTailSize = 256 * 1024;
// End records tried per rule. Real archives have one; more are decoys or damage.
constexpr size_t kMaxEndRecords = 16;

// How far an attempt to open got; the failure of the attempt that got furthest is reported.
enum class FailureDepth {
  kNoEndRecord = 0,
  kDirectoryNotThere = 1,   // the directory is not where the records say
  kBadEndRecord = 2,
  kBadDirectory = 3,        // the directory was found and is damaged
};

struct LocateFailure {
  Status status;
  FailureDepth depth = FailureDepth::kNoEndRecord;
};

// LocateDirectory fails with kBadCentralDirectory when the records place the directory where
// it cannot be; its other failures are faults of the records themselves.
FailureDepth DepthOfLocateFailure(const Status& status) {
  return status.code() == ZipError::kBadCentralDirectory ? FailureDepth::kDirectoryNotThere
                                                         : FailureDepth::kBadEndRecord;
}

}  // namespace

void ZipReader::Clear() {
  file_ = nullptr;
  base_ = extent_start_ = extent_end_ = directory_pos_ = 0;
  zip64_ = false;
  comment_.clear();
  entries_.Clear();
}

Status ZipReader::Failed(Status status) {
  Clear();
  return status;
}

Status ZipReader::Open(const platform::RandomAccessFile& file, ZipExtent extent) {
  Clear();
  auto file_size = file.Size();
  if (!file_size) return ZipFailure(ZipError::kReadFailed, file_size.message());
  if (extent.start < 0 || extent.start > *file_size ||
      (extent.size >= 0 && extent.size > *file_size - extent.start)) {
    return ZipFailure(ZipError::kReadFailed, "the archive's extent lies outside the file");
  }
  const int64_t end = extent.size < 0 ? *file_size : extent.start + extent.size;
  ExtentReader reader(file, extent.start, end);
  Status status = reader.LoadTail(kTailSize);
  if (!status) return status;

  bool comment_overrun = false;
  const std::vector<EndRecord> records = FindEndRecords(reader, kMaxEndRecords, &comment_overrun);
  LocateFailure best{ZipFailure(comment_overrun ? ZipError::kBadEndRecord : ZipError::kNotZip,
                                comment_overrun ? "the archive comment runs past the end"
                                                : "no end of central directory record"),
                     FailureDepth::kNoEndRecord};
  auto remember = [&best](LocateFailure failure) {
    if (failure.depth > best.depth || best.depth == FailureDepth::kNoEndRecord) {
      best = std::move(failure);
    }
  };

  for (const BaseRule rule : {BaseRule::kExtentStart, BaseRule::kFromRecordPositions}) {
    for (const EndRecord& record : records) {
      Result<std::optional<DirectoryLocation>> located = LocateDirectory(reader, record, rule);
      if (!located) {
        const FailureDepth depth = DepthOfLocateFailure(located.status());
        remember({std::move(located).status(), depth});
        continue;
      }
      if (!located->has_value()) continue;  // the rule does not apply to this record
      const DirectoryLocation& location = **located;
      if (location.directory_size == 0 && location.entries != 0) {
        remember({ZipFailure(ZipError::kEntryCountMismatch,
                             "entries declared but the central directory is empty"),
                  FailureDepth::kBadDirectory});
        continue;
      }
      bool not_there = false;
      status = ParseCentralDirectory(reader, location.directory_pos, location.directory_size,
                                     location.entries, location.zip64, &entries_, &not_there);
      if (not_there) {
        remember({ZipFailure(ZipError::kBadCentralDirectory,
                             "no central directory at offset " +
                                 std::to_string(location.directory_pos - location.base)),
                  FailureDepth::kDirectoryNotThere});
        continue;
      }
      if (!status) {
        if (status.code() == ZipError::kReadFailed) return Failed(std::move(status));
        remember({std::move(status), FailureDepth::kBadDirectory});
        continue;
      }
      if (rule == BaseRule::kFromRecordPositions && entries_.size() > 0) {
        // A guessed prefix must lead to a local header, or the guess was wrong.
        uint64_t first = entries_.Get(0).local_header_offset;
        for (size_t i = 1; i < entries_.size(); ++i) {
          first = std::min(first, entries_.Get(i).local_header_offset);
        }
        std::string header_storage;
        std::string_view header;
        const auto room = static_cast<uint64_t>(end - location.base);
        const bool inside = room >= 4 && first <= room - 4;
        if (!inside || !reader.View(location.base + static_cast<int64_t>(first), 4,
                                    &header_storage, &header) ||
            LoadLe32(header.data()) != kLocalHeaderSignature) {
          remember({ZipFailure(ZipError::kBadCentralDirectory,
                               "no local header where the first entry should start"),
                    FailureDepth::kDirectoryNotThere});
          continue;
        }
      }
      const uint64_t directory_offset =
          static_cast<uint64_t>(location.directory_pos - location.base);
      entries_.AssignSpaces(directory_offset);
      file_ = &file;
      extent_start_ = extent.start;
      extent_end_ = end;
      base_ = location.base;
      directory_pos_ = location.directory_pos;
      zip64_ = location.zip64;
      const int64_t comment_pos = record.pos + kEndRecordSize;
      comment_.assign(reader.tail().substr(static_cast<size_t>(comment_pos - reader.tail_pos()),
                                           record.comment_length));
      return Status::Ok();
    }
  }
  return Failed(std::move(best.status));
}

}  // namespace sfx::zip
