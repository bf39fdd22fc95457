// Writer of zip archives, for payloads that sfxpack builds from a folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

#include "common/result.h"
#include "platform/file.h"

struct z_stream_s;

namespace sfx::zip {

// Receives the archive's bytes in order. A failure stops the writer and is passed on as it is.
// The archive's offsets count from the first byte the sink receives, so the output can be
// placed anywhere (as the data of a package's "zip" block) without adjusting it.
using ZipSink = std::function<Status(const void* data, size_t size)>;

struct ZipWriterOptions {
  int level = 6;  // zlib compression level 1-9; 0 stores every file
  // Files up to this size are compressed in memory, then written with their sizes in the local
  // header, stored when deflate does not make them smaller. Larger files stream through in
  // pieces of this size, with a data descriptor after the data; they are stored when their
  // first piece does not shrink. The writer holds about twice this much memory.
  size_t memory_limit = 4 * 1024 * 1024;
  // Sizes and offsets from this value on, and entry counts from the count threshold on, take
  // their Zip64 form. The defaults are the format's limits; tests lower them.
  uint64_t zip64_threshold = 0xFFFFFFFF;
  uint64_t zip64_count_threshold = 0xFFFF;
};

// Attributes of a file or folder.
struct ZipItemInfo {
  int64_t modified = 0;    // Unix time in seconds: the extended timestamp, and the DOS time in
                           // this machine's local time
  uint32_t unix_mode = 0;  // permission bits (07777); 0 gives 0644 for files, 0755 for folders
};

// Writes one archive through a sink: any AddFile and AddDirectory calls, then Finish. Names are
// UTF-8 paths inside the archive with '/' between folders (flag bit 11 marks names beyond
// ASCII); each entry gets the DOS time, an extended timestamp and its Unix mode, so that times
// and modes survive. Zip64 records are written where sizes, offsets or the count need them.
//
// A call that refuses (a bad or duplicate name, a call after Finish) writes nothing and leaves
// the writer usable. After a failure of the sink or of an input file, the output is incomplete
// and every later call fails. Output is buffered: bytes reach the sink in pieces of up to a
// megabyte, and all of them by the time Finish returns.
class ZipWriter {
 public:
  explicit ZipWriter(ZipSink sink, ZipWriterOptions options = {});
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Adds a file whose data is all of `data`, read from offset 0 to its size. Fails when the
  // file cannot be read or changes size while it is read.
  Status AddFile(std::string_view name, const platform::RandomAccessFile& data,
                 const ZipItemInfo& info);
  // Adds a folder entry; a trailing '/' is added when `name` lacks it.
  Status AddDirectory(std::string_view name, const ZipItemInfo& info);
  // Writes the central directory and the end records, and hands the rest to the sink.
  Status Finish();

  // Bytes of the archive so far, including those still buffered.
  uint64_t bytes_written() const { return offset_; }
  size_t entry_count() const { return entries_; }

 private:
  struct EntryRecord;

  Status CheckUsable() const;
  Status CheckName(std::string_view name, bool directory, std::string* key) const;
  Status Emit(const void* data, size_t size);
  Status Flush();
  Status Broken(Status status);
  Status WriteStreamed(const platform::RandomAccessFile& data, EntryRecord& record);
  Result<size_t> ReadPiece(const platform::RandomAccessFile& data, const EntryRecord& record,
                           uint64_t position);
  Result<size_t> ChooseStreamedMethod(EntryRecord& record, size_t first_piece);
  Result<size_t> WritePiece(const EntryRecord& record, size_t length, bool last);
  Status WriteDataDescriptor(const EntryRecord& record);
  Status DeflateInto(const char* input, size_t size, int flush, bool emit, size_t* output);
  void ResetDeflate();
  Status WriteLocalHeader(const EntryRecord& record);
  void AppendCentralHeader(const EntryRecord& record);

  ZipSink sink_;
  ZipWriterOptions options_;
  uint64_t offset_ = 0;
  size_t entries_ = 0;
  bool broken_ = false;
  bool finished_ = false;
  std::string output_;                     // bytes not yet handed to the sink
  std::string central_;                    // central directory headers written so far
  std::unordered_set<std::string> names_;  // folded to lower case, without a trailing '/'
  std::unique_ptr<char[]> input_;
  std::unique_ptr<char[]> compressed_;
  size_t compressed_capacity_ = 0;
  std::unique_ptr<z_stream_s> deflate_;
  bool deflate_ready_ = false;
};

}  // namespace sfx::zip
