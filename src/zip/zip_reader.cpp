#include "zip/zip_reader.h"

#include <algorithm>
#include <optional>
#include <utility>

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

// The end of `extent` in a file of `file_size` bytes; a failure when it lies outside.
Result<int64_t> ExtentEnd(ZipExtent extent, int64_t file_size) {
  if (extent.start < 0 || extent.start > file_size ||
      (extent.size >= 0 && extent.size > file_size - extent.start)) {
    return ZipFailure(StatusCode::kReadFailed, "the archive's extent lies outside the file");
  }
  return extent.size < 0 ? file_size : extent.start + extent.size;
}

// Whether a local header's signature lies where the first entry in `entries` starts, for an
// archive whose offset 0 is at `base`.
bool LeadsToLocalHeader(const ExtentReader& reader, const ZipEntryTable& entries, int64_t base) {
  uint64_t first = entries.Get(0).local_header_offset;
  for (size_t i = 1; i < entries.size(); ++i) {
    first = std::min(first, entries.Get(i).local_header_offset);
  }
  const auto room = static_cast<uint64_t>(reader.end() - base);
  if (room < 4 || first > room - 4) return false;
  std::string storage;
  std::string_view header;
  return reader.View(base + static_cast<int64_t>(first), 4, &storage, &header).ok() &&
         LoadLe32(header.data()) == kLocalHeaderSignature;
}

}  // namespace

// How far an attempt to open got; the failure of the attempt that got furthest is reported.
enum class ZipReader::FailureDepth {
  kNoEndRecord = 0,
  kDirectoryNotThere = 1,  // the directory is not where the records say
  kBadEndRecord = 2,
  kBadDirectory = 3,  // the directory was found and is damaged
};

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

Status ZipReader::TryEndRecord(const ExtentReader& reader, const EndRecord& record, BaseRule rule,
                               std::optional<DirectoryLocation>& location, FailureDepth& depth) {
  Status located = LocateDirectory(reader, record, rule, location);
  if (!located) {
    // LocateDirectory fails with kBadCentralDirectory when the records place the directory
    // where it cannot be; its other failures are faults of the records themselves.
    depth = located.code() == StatusCode::kBadCentralDirectory ? FailureDepth::kDirectoryNotThere
                                                               : FailureDepth::kBadEndRecord;
    return located;
  }
  if (!location) return Status::Ok();
  if (location->directory_size == 0 && location->entries != 0) {
    depth = FailureDepth::kBadDirectory;
    return ZipFailure(StatusCode::kEntryCountMismatch,
                      "entries declared but the central directory is empty");
  }
  Status parsed = ParseCentralDirectory(reader, location->directory_pos, location->directory_size,
                                        location->entries, location->zip64, &entries_);
  if (parsed.code() == StatusCode::kNotZip) {
    depth = FailureDepth::kDirectoryNotThere;
    return ZipFailure(StatusCode::kBadCentralDirectory,
                      {"no central directory at offset ",
                       static_cast<uint64_t>(location->directory_pos - location->base)});
  }
  if (!parsed) {
    depth = FailureDepth::kBadDirectory;
    return parsed;
  }
  // A guessed prefix must lead to a local header, or the guess was wrong.
  if (rule == BaseRule::kFromRecordPositions && entries_.size() > 0 &&
      !LeadsToLocalHeader(reader, entries_, location->base)) {
    depth = FailureDepth::kDirectoryNotThere;
    return ZipFailure(StatusCode::kBadCentralDirectory,
                      "no local header where the first entry should start");
  }
  return Status::Ok();
}

Status ZipReader::Open(const platform::RandomAccessFile& file, ZipExtent extent) {
  Clear();
  const Result<int64_t> file_size = file.Size();
  if (!file_size) return ZipFailure(StatusCode::kReadFailed, file_size.message());
  SFX_ASSIGN_OR_RETURN(const int64_t end, ExtentEnd(extent, *file_size));
  ExtentReader reader(file, extent.start, end);
  SFX_RETURN_IF_ERROR(reader.LoadTail(kTailSize));

  const FoundEndRecords found = FindEndRecords(reader);
  Status best = found.comment_overrun
                    ? ZipFailure(StatusCode::kBadEndRecord, "the archive comment runs past the end")
                    : ZipFailure(StatusCode::kNotZip, "no end of central directory record");
  FailureDepth best_depth = FailureDepth::kNoEndRecord;
  for (const BaseRule rule : {BaseRule::kExtentStart, BaseRule::kFromRecordPositions}) {
    for (size_t i = 0; i < found.count; ++i) {
      const EndRecord& record = found.records[i];
      std::optional<DirectoryLocation> location;
      FailureDepth depth = FailureDepth::kNoEndRecord;
      Status failure = TryEndRecord(reader, record, rule, location, depth);
      if (failure.ok()) {
        if (!location) continue;  // the rule does not apply to this record
        entries_.AssignSpaces(static_cast<uint64_t>(location->directory_pos - location->base));
        file_ = &file;
        extent_start_ = extent.start;
        extent_end_ = end;
        base_ = location->base;
        directory_pos_ = location->directory_pos;
        zip64_ = location->zip64;
        const int64_t comment_pos = record.pos + kEndRecordSize;
        comment_.assign(reader.tail().substr(static_cast<size_t>(comment_pos - reader.tail_pos()),
                                             record.comment_length));
        return Status::Ok();
      }
      // A directory that cannot be read ends the search: other records would read the same.
      if (depth == FailureDepth::kBadDirectory && failure.code() == StatusCode::kReadFailed) {
        return Failed(std::move(failure));
      }
      if (depth > best_depth || best_depth == FailureDepth::kNoEndRecord) {
        best = std::move(failure);
        best_depth = depth;
      }
    }
  }
  return Failed(std::move(best));
}

}  // namespace sfx::zip
