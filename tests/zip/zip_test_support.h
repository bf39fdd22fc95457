// Helpers for the zip tests: reading entries whole, archives laid out record by record (so that
// reader tests do not depend on the writer and hostile layouts are easy), and the shared corpus.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

#include "platform/file.h"
#include "support/status_matchers.h"
#include "zip/zip_entry_reader.h"
#include "zip/zip_reader.h"

namespace sfx::zip::testing {

// What reading one entry gave: the final status, the bytes handed out (kept up to a limit) and
// how many there were.
struct EntryRead {
  Status status;
  std::string data;
  uint64_t produced = 0;
};

// Reads entry `index` to its end (or first failure) with reads of `capacity` bytes. `reader`
// may be reused from entry to entry, as the extraction does.
EntryRead ReadEntry(const ZipReader& archive, size_t index, std::string_view password = {},
                    size_t capacity = 64 * 1024, ZipEntryReader* reader = nullptr,
                    uint64_t keep_limit = 16 * 1024 * 1024);

// Raw deflate of `data` (no zlib header), as zip stores it, with zlib's `level` and `strategy`.
std::string Deflate(std::string_view data, int level = 6, int strategy = Z_DEFAULT_STRATEGY);

// Traditional PKWARE encryption of `plain` with its 12-byte header ending in `check_byte`.
std::string Encrypt(std::string_view password, uint8_t check_byte, std::string_view plain);

// One entry of a hand-made archive. Fields left alone are what a correct writer stores.
struct HandEntry {
  std::string name;
  std::string data;  // the bytes as they lie in the archive (compressed, encrypted)
  uint16_t method = 0;
  uint16_t flags = 0;
  uint16_t dos_time = 0x6000;
  uint16_t dos_date = 0x5821;
  uint32_t crc = 0;
  uint64_t size = 0;                  // the declared uncompressed size
  uint16_t version_made_by = 0x031E;  // Unix
  uint32_t external_attributes = 0100644u << 16;
  std::string local_extra;
  std::string central_extra;
  std::string descriptor;                   // bytes written right after the data
  bool sizes_in_local_header = true;        // false: zeros, as streaming writers store them
  bool write_local_header = true;           // false: listed in the directory only
  std::optional<uint64_t> recorded_offset;  // the local header offset the directory claims
};

// The local header of `entry`, without its data.
std::string LocalHeader(const HandEntry& entry);

// An entry whose data is `content`, stored or deflated, with its CRC and size filled in.
HandEntry StoredEntry(std::string name, std::string_view content);
HandEntry DeflatedEntry(std::string name, std::string_view content);

// Local headers with data and descriptors, then the central directory and the end record.
std::string BuildArchive(const std::vector<HandEntry>& entries, std::string_view comment = {});

// A read-only file in memory that remembers the extent of every read.
class RecordingFile final : public platform::RandomAccessFile {
 public:
  explicit RecordingFile(std::string data) : data_(std::move(data)) {}
  Result<size_t> ReadAt(int64_t offset, void* buffer, size_t size) const override;
  Result<int64_t> Size() const override { return static_cast<int64_t>(data_.size()); }

  int reads() const { return reads_; }
  int64_t lowest_offset() const { return lowest_; }
  int64_t highest_end() const { return highest_end_; }  // one past the last byte read
  void ResetCounts() const;

 private:
  std::string data_;
  mutable int reads_ = 0;
  mutable int64_t lowest_ = INT64_MAX;
  mutable int64_t highest_end_ = 0;
};

// The folder of the shared zip corpus, or nothing when it is absent.
std::optional<std::string> CorpusFolder();
std::string ReadFileBytes(const std::string& path);

}  // namespace sfx::zip::testing
