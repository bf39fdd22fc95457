// Reader of a zip archive's directory: opened on a file and the extent the archive occupies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "zip/zip_entry.h"
#include "zip/zip_entry_table.h"
#include "zip/zip_error.h"

namespace sfx::zip {

class ExtentReader;
struct EndRecord;
struct DirectoryLocation;
enum class BaseRule;

// Where an archive lies in a file. For a package: the "zip" block's DataPos and DataSize, so
// that nothing behind the archive (a signature added after the package was built) is read. The
// default is the whole file.
struct ZipExtent {
  int64_t start = 0;
  int64_t size = -1;  // -1: up to the end of the file
};

// Opens an archive and lists its entries; ZipEntryReader reads their data.
//
// Open finds the end of central directory record from the end of the extent (tolerating data
// after it) and reads the central directory in pieces of a few megabytes (one read for most
// archives), keeping its entries in a compact table whose size stays near the directory's. Offsets
// count from the extent's start; when they do not fit there, the archive is taken to follow data it
// does not know about (a self-extractor stub whose offsets were not adjusted, "zip -A" never run),
// and the length of that data is worked out from the records' positions. An archive hidden in
// another's comment does not win over the outer archive: offsets that fit are tried on every end
// record first.
//
// Nothing is allocated according to a declared count or size that the bytes present cannot
// back. Entries whose data would overlap other entries or the central directory open, but
// cannot be read.
//
// After Open, the object is not changed by reading, and any number of ZipEntryReader objects
// may read through it at once, from any threads. The file must outlive the reader and every
// ZipEntryReader using it.
class ZipReader {
 public:
  ZipReader() = default;
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  // Opens the archive in `extent` of `file`. On failure the reader holds no entries and the
  // status tells why; Open may be called again.
  Status Open(const platform::RandomAccessFile& file, ZipExtent extent = {});

  size_t size() const { return entries_.size(); }
  // The entry at `index` (< size()). Its views stay valid while the reader stays open on this
  // archive; each call builds the value anew from the compact table (ZipEntryTable).
  ZipEntry entry(size_t index) const { return entries_.Get(index); }

  // File offset of the archive's offset 0.
  int64_t base() const { return base_; }
  // Bytes of unknown data between the extent's start and the archive (0 when offsets fit).
  int64_t prefix_size() const { return base_ - extent_start_; }
  // File offset of the central directory; entries' data must end before it.
  int64_t directory_pos() const { return directory_pos_; }
  int64_t extent_end() const { return extent_end_; }
  bool zip64() const { return zip64_; }
  const std::string& comment() const { return comment_; }
  const platform::RandomAccessFile* file() const { return file_; }

 private:
  enum class FailureDepth;
  void Clear();
  Status Failed(Status status);
  // Reads the directory that `record` leads to under `rule` into the entries and sets
  // `location`. Neither happens, without a failure, when the rule does not apply to the record;
  // a failure sets `depth` to how far the attempt got.
  Status TryEndRecord(const ExtentReader& reader, const EndRecord& record, BaseRule rule,
                      std::optional<DirectoryLocation>& location, FailureDepth& depth);

  const platform::RandomAccessFile* file_ = nullptr;
  int64_t extent_start_ = 0;
  int64_t extent_end_ = 0;
  int64_t base_ = 0;
  int64_t directory_pos_ = 0;
  bool zip64_ = false;
  std::string comment_;
  ZipEntryTable entries_;
};

}  // namespace sfx::zip
