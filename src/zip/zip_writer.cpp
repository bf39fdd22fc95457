/*
 * Writes a zip archive front to back into a sink, never seeking back. Each added entry is checked,
 * its local header and data go out through one output buffer, and its central header is collected
 * in memory until Finish writes the directory and end records. Files up to the memory limit are
 * compressed whole, so their header is exact; larger ones are streamed in pieces, with a data
 * descriptor behind them. The running output offset supplies the positions in the directory. A
 * failure that may leave partial output marks the writer broken, and it then refuses further
 * calls.
 */
#include "zip/zip_writer.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "common/crc32.h"
#include "zip/zip_bytes.h"
#include "zip/zip_extra_fields.h"
#include "zip/zip_format.h"
#include "zip/zip_time.h"

namespace sfx::zip {
namespace {

constexpr size_t kOutputBufferSize = 1024 * 1024;
// The high byte names Unix, so readers take the upper 16 bits of the external attributes as a Unix
// mode; the low byte is 45, giving 0x032D.
constexpr uint16_t kVersionMadeBy = (uint16_t{kHostUnix} << 8) | kVersionZip64;
constexpr uint32_t kDefaultFileMode = 0644;
constexpr uint32_t kDefaultFolderMode = 0755;
constexpr uint32_t kPermissionBits = 07777;
constexpr uint16_t kTimestampLength = 5;  // flags and the modification time
// A negative value makes zlib produce raw deflate data without its own header and checksum, which
// is the form zip entries hold; 15 selects a 32 KiB window.
constexpr int kRawDeflateWindowBits = -15;
constexpr int kDeflateMemoryLevel = 8;

std::string Quoted(std::string_view name) { return "zip entry '" + std::string(name) + "'"; }

// The extended timestamp stores the time as a signed 32-bit number, so times outside that range
// must be kept out of it.
bool FitsTimestamp(int64_t seconds) { return seconds >= INT32_MIN && seconds <= INT32_MAX; }

// Adds 9 bytes: the 4-byte field header, the flags byte and the 4-byte time. A time that does not
// fit adds nothing, and the entry then carries only its DOS date and time.
void AppendTimestamp(std::string& extra, int64_t modified) {
  if (!FitsTimestamp(modified)) return;
  AppendLe16(extra, kExtraTimestamp);
  AppendLe16(extra, kTimestampLength);
  extra.push_back(1);  // the modification time follows
  AppendLe32(extra, static_cast<uint32_t>(static_cast<int32_t>(modified)));
}

bool IsAsciiOnly(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

uInt ClampToUInt(size_t value) { return static_cast<uInt>(std::min<size_t>(value, UINT_MAX)); }

}  // namespace

// What the two header writers and the data descriptor need to know about one entry. The name must
// not be empty, and a trailing '/' marks a folder. While a streamed entry's local header is
// written, its CRC and compressed size are still 0.
struct ZipWriter::EntryRecord {
  std::string name;
  uint16_t flags = 0;
  uint16_t method = kMethodStored;
  DosFields dos;
  uint32_t crc = 0;
  uint64_t compressed_size = 0;
  uint64_t size = 0;
  uint64_t offset = 0;
  uint32_t external_attributes = 0;
  int64_t modified = 0;
  bool streamed = false;     // sizes and CRC in a data descriptor
  bool zip64_sizes = false;  // the local header holds a Zip64 field with the sizes
};

ZipWriter::ZipWriter(ZipSink sink, ZipWriterOptions options)
    : sink_(std::move(sink)), options_(options) {
  // The limit is also the length of a streamed piece: with 0, ReadPiece would return empty pieces
  // and the loop in WriteStreamed would never advance.
  options_.memory_limit = std::max<size_t>(options_.memory_limit, 1024);
  // Level 0 means that files are stored without calling deflate. Negative levels become 0 too, so
  // zlib's -1 for its default level is not passed on.
  options_.level = std::clamp(options_.level, 0, 9);
}

// Only releases the deflate state. Without a successful Finish, buffered output is dropped and the
// archive has no directory.
ZipWriter::~ZipWriter() {
  if (deflate_ready_) deflateEnd(deflate_.get());
}

// Records that the output can no longer be completed, since bytes may be lost or an entry cut
// short, and hands the status back so that callers can return it directly.
Status ZipWriter::Broken(Status status) {
  broken_ = true;
  return status;
}

Status ZipWriter::CheckUsable() const {
  if (broken_) return Status::Failure("the zip archive is incomplete after an earlier failure");
  if (finished_) return Status::Failure("the zip archive is already finished");
  return Status::Ok();
}

Status ZipWriter::Flush() {
  if (output_.empty()) return Status::Ok();
  Status status = sink_(output_.data(), output_.size());
  // The buffer is emptied even when the sink fails, so the same bytes are never offered twice; the
  // writer is broken by then anyway.
  output_.clear();
  if (!status) return Broken(std::move(status));
  return Status::Ok();
}

// Passes bytes on in order, through the buffer where they fit. With 1,000,000 bytes waiting,
// 100,000 more would exceed 1,048,576, so the buffer is flushed first and then holds just the new
// 100,000.
Status ZipWriter::Emit(const void* data, size_t size) {
  if (size == 0) return Status::Ok();
  // Counts bytes accepted, not bytes the sink has seen, so an entry's offset is right while
  // earlier data still waits in the buffer.
  offset_ += size;
  if (output_.size() + size <= kOutputBufferSize) {
    output_.append(static_cast<const char*>(data), size);
    return Status::Ok();
  }
  SFX_RETURN_IF_ERROR(Flush());
  // The buffer is empty here, so a block of its full size or more can go straight to the sink
  // without overtaking anything.
  if (size < kOutputBufferSize) {
    output_.append(static_cast<const char*>(data), size);
    return Status::Ok();
  }
  if (Status status = sink_(data, size); !status) return Broken(std::move(status));
  return Status::Ok();
}

// Checks a name before any output and sets `key` to its form for finding duplicates: without the
// folder's trailing '/' and with ASCII letters in lower case, so folder "Docs/" and file "docs"
// collide. The key is not added to names_ here; callers do that once the entry is written, so a
// rejected entry does not reserve its name.
Status ZipWriter::CheckName(std::string_view name, bool directory, std::string* key) const {
  if (!directory && !name.empty() && name.back() == '/') {
    return Status::Failure(Quoted(name) + ": a file name must not end in '/'");
  }
  std::string_view path = name;
  if (directory && !path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return Status::Failure("zip entry with an empty name");
  // The extra byte leaves room for the '/' that AddDirectory may append, as the header's length
  // field has 16 bits. The longest path is thus 65,534 bytes, for files as well.
  if (path.size() + 1 > kZip64Marker16) return Status::Failure(Quoted(name) + ": name too long");
  if (!IsValidUtf8(path)) return Status::Failure(Quoted(name) + ": name is not valid UTF-8");
  // Names must stay inside the folder they are extracted to, on every system: no absolute
  // paths, drives, streams, backslashes or dot folders.
  if (path.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos) {
    return Status::Failure(Quoted(name) + ": name holds a backslash, colon or NUL");
  }
  // Looks at each part between slashes. The `<=` matters: folder "a//" arrives here as "a/", and
  // only the round with begin equal to the size sees the empty last part. A leading '/' gives an
  // empty first part, which rejects absolute paths.
  size_t begin = 0;
  while (begin <= path.size()) {
    const size_t end = std::min(path.find('/', begin), path.size());
    const std::string_view part = path.substr(begin, end - begin);
    if (part.empty() || part == "." || part == "..") {
      return Status::Failure(Quoted(name) + ": empty, '.' or '..' folder in the name");
    }
    begin = end + 1;
  }
  key->assign(path);
  // Names that differ only in case would land on one file on Windows.
  for (char& c : *key) {
    // Bytes of multi-byte UTF-8 characters are 0x80 or above, so this byte-wise change leaves them
    // intact.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (names_.count(*key) != 0) {
    return Status::Failure(Quoted(name) + ": the archive already holds this name");
  }
  return Status::Ok();
}

// Prepares one deflate state and one output buffer that serve all entries. Must run before the
// first DeflateInto of each entry, or the data would continue the previous entry's stream.
void ZipWriter::ResetDeflate() {
  if (!deflate_) deflate_ = std::make_unique<z_stream_s>();
  if (deflate_ready_) {
    deflateReset(deflate_.get());
  } else {
    *deflate_ = z_stream_s{};
    // A failed initialization is not reported here: deflate then returns Z_STREAM_ERROR, which
    // DeflateInto turns into a failure.
    deflate_ready_ = deflateInit2(deflate_.get(), options_.level, Z_DEFLATED, kRawDeflateWindowBits,
                                  kDeflateMemoryLevel, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  if (!compressed_) {
    // The bound depends on the level and window, so it is asked for after the state is set up. It
    // covers a full piece, because DeflateInto cannot drain the buffer when it keeps the output
    // there.
    compressed_capacity_ =
        static_cast<size_t>(deflateBound(deflate_.get(), ClampToUInt(options_.memory_limit))) +
        1024;
    compressed_ = std::make_unique<char[]>(compressed_capacity_);
  }
}

// Deflates `size` bytes of input. With `emit`, output goes to the sink as it comes; without,
// it must fit in compressed_ (which holds the bound of a whole piece) and stays there.
Status ZipWriter::DeflateInto(const char* input, size_t size, int flush, bool emit,
                              size_t* output) {
  z_stream_s& z = *deflate_;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input));
  z.avail_in = ClampToUInt(size);
  *output = 0;
  for (;;) {
    // With `emit`, every round reuses the buffer from its start, as the previous output has been
    // passed on; without, output is appended after what is already there.
    z.next_out = reinterpret_cast<Bytef*>(compressed_.get() + (emit ? 0 : *output));
    z.avail_out = ClampToUInt(compressed_capacity_ - (emit ? 0 : *output));
    const int result = deflate(&z, flush);
    // Z_BUF_ERROR is let through: it can come when the previous round filled the buffer exactly
    // and nothing is left to do. That round then produces 0 bytes and leaves avail_out untouched,
    // which ends a flush other than Z_FINISH.
    if (result == Z_STREAM_ERROR) return Broken(Status::Failure("deflate failed"));
    const size_t produced =
        (emit ? compressed_capacity_ : compressed_capacity_ - *output) - z.avail_out;
    if (emit) {
      SFX_RETURN_IF_ERROR(Emit(compressed_.get(), produced));
    }
    *output += produced;
    // Z_FINISH is complete only at Z_STREAM_END. For other flushes, space left in the output means
    // that zlib has taken all the input and has no more to hand over for now.
    const bool done = flush == Z_FINISH ? result == Z_STREAM_END : z.avail_out != 0;
    if (done) break;
    if (!emit && z.avail_out == 0)
      return Broken(Status::Failure("deflate output exceeds its bound"));
  }
  return Status::Ok();
}

// Writes the header ahead of the entry's data, so method, flags and zip64_sizes must be settled
// before the call.
Status ZipWriter::WriteLocalHeader(const EntryRecord& record) {
  std::string extra;
  // A local Zip64 field holds both sizes, 16 bytes, even if only one is large. A streamed entry
  // has zeros here, as its real sizes follow in the descriptor.
  if (record.zip64_sizes) {
    AppendLe16(extra, kExtraZip64);
    AppendLe16(extra, 16);
    AppendLe64(extra, record.streamed ? 0 : record.size);
    AppendLe64(extra, record.streamed ? 0 : record.compressed_size);
  }
  AppendTimestamp(extra, record.modified);
  std::string header;
  header.reserve(kLocalHeaderSize + record.name.size() + extra.size());
  AppendLe32(header, kLocalHeaderSignature);
  // Zip64 outranks the other cases. Folders need version 2.0 like deflated files, though they are
  // stored; they are recognized by the trailing '/'.
  const uint16_t needed = record.zip64_sizes ? kVersionZip64
                          : record.method == kMethodDeflate || record.name.back() == '/'
                              ? kVersionDeflate
                              : kVersionStored;
  AppendLe16(header, needed);
  AppendLe16(header, record.flags);
  AppendLe16(header, record.method);
  AppendLe16(header, record.dos.time);
  AppendLe16(header, record.dos.date);
  if (record.streamed) {
    AppendLe32(header, 0);
    AppendLe32(header, record.zip64_sizes ? kZip64Marker32 : 0);
    AppendLe32(header, record.zip64_sizes ? kZip64Marker32 : 0);
  } else {
    AppendLe32(header, record.crc);
    // The header has the compressed size first and the plain size second, the reverse of the order
    // in the Zip64 field above.
    AppendLe32(header,
               record.zip64_sizes ? kZip64Marker32 : static_cast<uint32_t>(record.compressed_size));
    AppendLe32(header, record.zip64_sizes ? kZip64Marker32 : static_cast<uint32_t>(record.size));
  }
  AppendLe16(header, static_cast<uint16_t>(record.name.size()));
  AppendLe16(header, static_cast<uint16_t>(extra.size()));
  header += record.name;
  header += extra;
  return Emit(header.data(), header.size());
}

// Adds the entry's directory record to central_ only, so it cannot fail on the sink. It must run
// after the data is written, when the CRC and both sizes are final.
void ZipWriter::AppendCentralHeader(const EntryRecord& record) {
  const uint64_t limit = options_.zip64_threshold;
  // A value equal to the threshold is already moved to the Zip64 field. With a threshold of
  // 0xFFFFFFFF, a size of exactly that value is therefore not mistaken for the marker.
  const bool wide_size = record.size >= limit;
  const bool wide_compressed = record.compressed_size >= limit;
  const bool wide_offset = record.offset >= limit;
  std::string extra;
  // Unlike the local field, this one holds just the values whose header fields carry the marker,
  // in this fixed order. If only the offset is wide, the field is 8 bytes long and holds the
  // offset alone.
  if (wide_size || wide_compressed || wide_offset) {
    AppendLe16(extra, kExtraZip64);
    AppendLe16(extra, static_cast<uint16_t>(8 * (wide_size + wide_compressed + wide_offset)));
    if (wide_size) AppendLe64(extra, record.size);
    if (wide_compressed) AppendLe64(extra, record.compressed_size);
    if (wide_offset) AppendLe64(extra, record.offset);
  }
  AppendTimestamp(extra, record.modified);
  // A streamed entry may have got a local Zip64 field from its estimated size and still end up
  // small; the version then stays 45, in line with its local header.
  const bool zip64 = wide_size || wide_compressed || wide_offset || record.zip64_sizes;
  const uint16_t needed = zip64 ? kVersionZip64
                          : record.method == kMethodDeflate || record.name.back() == '/'
                              ? kVersionDeflate
                              : kVersionStored;
  std::string& out = central_;
  AppendLe32(out, kCentralHeaderSignature);
  AppendLe16(out, kVersionMadeBy);
  AppendLe16(out, needed);
  AppendLe16(out, record.flags);
  AppendLe16(out, record.method);
  AppendLe16(out, record.dos.time);
  AppendLe16(out, record.dos.date);
  AppendLe32(out, record.crc);
  AppendLe32(out, wide_compressed ? kZip64Marker32 : static_cast<uint32_t>(record.compressed_size));
  AppendLe32(out, wide_size ? kZip64Marker32 : static_cast<uint32_t>(record.size));
  AppendLe16(out, static_cast<uint16_t>(record.name.size()));
  AppendLe16(out, static_cast<uint16_t>(extra.size()));
  AppendLe16(out, 0);  // comment
  AppendLe16(out, 0);  // disk
  AppendLe16(out, 0);  // internal attributes
  AppendLe32(out, record.external_attributes);
  AppendLe32(out, wide_offset ? kZip64Marker32 : static_cast<uint32_t>(record.offset));
  out += record.name;
  out += extra;
}

Status ZipWriter::AddDirectory(std::string_view name, const ZipItemInfo& info) {
  SFX_RETURN_IF_ERROR(CheckUsable());
  std::string key;
  SFX_RETURN_IF_ERROR(CheckName(name, true, &key));
  EntryRecord record;
  record.name.assign(name);
  // Readers tell a folder by this slash. CheckName has left room for it in the length field.
  if (record.name.back() != '/') record.name.push_back('/');
  record.flags = IsAsciiOnly(record.name) ? 0 : kFlagUtf8;
  record.dos = EncodeDosDateTime(LocalCivilTime(info.modified));
  record.modified = info.modified;
  record.offset = offset_;
  // A mode of 0 counts as not given. File type bits in the caller's mode are masked off, since the
  // type is set below.
  const uint32_t mode = info.unix_mode != 0 ? info.unix_mode & kPermissionBits : kDefaultFolderMode;
  // The default mode gives 040755, or 0x41ED, in the high half, and the DOS folder bit in the low
  // half: 0x41ED0010.
  record.external_attributes = ((kUnixDirectory | mode) << 16) | kDosDirectory;
  SFX_RETURN_IF_ERROR(WriteLocalHeader(record));
  AppendCentralHeader(record);
  names_.insert(std::move(key));
  ++entries_;
  return Status::Ok();
}

Status ZipWriter::AddFile(std::string_view name, const platform::RandomAccessFile& data,
                          const ZipItemInfo& info) {
  SFX_RETURN_IF_ERROR(CheckUsable());
  std::string key;
  SFX_RETURN_IF_ERROR(CheckName(name, false, &key));
  // The size is read once and decides between the two ways of writing; a file that turns out
  // shorter later is an error.
  auto size = data.Size();
  if (!size) return Status::Failure(Quoted(name) + ": " + size.message());

  EntryRecord record;
  record.name.assign(name);
  record.flags = IsAsciiOnly(record.name) ? 0 : kFlagUtf8;
  record.dos = EncodeDosDateTime(LocalCivilTime(info.modified));
  record.modified = info.modified;
  record.offset = offset_;
  record.size = static_cast<uint64_t>(*size);
  const uint32_t mode = info.unix_mode != 0 ? info.unix_mode & kPermissionBits : kDefaultFileMode;
  record.external_attributes = (kUnixRegular | mode) << 16;
  // Allocated for the first file and then reused. A whole small file or one streamed piece fits in
  // it.
  if (!input_) input_ = std::make_unique<char[]>(options_.memory_limit);

  // A file of exactly the limit still fits in the buffer. WriteStreamed relies on getting more
  // than one full piece.
  if (record.size > options_.memory_limit) {
    SFX_RETURN_IF_ERROR(WriteStreamed(data, record));
  } else {
    const size_t length = static_cast<size_t>(record.size);
    auto read = data.ReadAt(0, input_.get(), length);
    // Nothing of this entry has been emitted yet, so the failure does not break the writer and
    // other entries can still be added.
    if (!read) return Status::Failure(Quoted(name) + ": " + read.message());
    if (*read != length)
      return Status::Failure(Quoted(name) + ": the file shrank while it was read");
    record.crc = Crc32Update(0, input_.get(), length);
    const char* payload = input_.get();
    record.compressed_size = record.size;
    if (options_.level > 0 && length > 0) {
      ResetDeflate();
      size_t compressed = 0;
      SFX_RETURN_IF_ERROR(DeflateInto(input_.get(), length, Z_FINISH, false, &compressed));
      // Deflated data is used only when strictly smaller; 1000 bytes that deflate to 1000 or more
      // are stored. Empty files skip deflate altogether.
      if (compressed < length) {
        record.method = kMethodDeflate;
        record.compressed_size = compressed;
        payload = compressed_.get();
      }
    }
    // Both sizes are known before the header is written, so Zip64 is chosen by the real values and
    // no descriptor is needed.
    record.zip64_sizes = record.size >= options_.zip64_threshold ||
                         record.compressed_size >= options_.zip64_threshold;
    SFX_RETURN_IF_ERROR(WriteLocalHeader(record));
    SFX_RETURN_IF_ERROR(Emit(payload, static_cast<size_t>(record.compressed_size)));
  }
  AppendCentralHeader(record);
  names_.insert(std::move(key));
  ++entries_;
  return Status::Ok();
}

// A file too large to hold: its local header goes out before its CRC and compressed size are
// known, and a data descriptor carries them after the data. The first piece decides between
// deflate and store.
Status ZipWriter::WriteStreamed(const platform::RandomAccessFile& data, EntryRecord& record) {
  // Nothing is written before the first piece is read: a failure leaves the writer usable.
  SFX_ASSIGN_OR_RETURN(size_t length, ReadPiece(data, record, 0));
  uint32_t crc = Crc32Update(0, input_.get(), length);
  SFX_ASSIGN_OR_RETURN(const size_t first_output, ChooseStreamedMethod(record, length));
  SFX_RETURN_IF_ERROR(WriteLocalHeader(record));
  const char* first = record.method == kMethodDeflate ? compressed_.get() : input_.get();
  SFX_RETURN_IF_ERROR(Emit(first, first_output));
  uint64_t compressed = first_output;
  // With a limit of 1 MiB, a file of 2.5 MiB has pieces at 0, 1 and 2 MiB, the last of them half a
  // MiB long. As the file is larger than one piece, this loop runs at least once, and its last
  // round is the one that finishes the deflate stream.
  for (uint64_t position = length; position < record.size; position += length) {
    Result<size_t> read = ReadPiece(data, record, position);
    // The local header is out by now, so a read failure leaves a truncated entry and must break
    // the writer.
    if (!read) return Broken(std::move(read).status());
    length = *read;
    crc = Crc32Update(crc, input_.get(), length);
    SFX_ASSIGN_OR_RETURN(const size_t output,
                         WritePiece(record, length, position + length == record.size));
    compressed += output;
  }
  // ReadPiece notices a file that shrinks, but reads stop at the size first seen, so growth shows
  // only here.
  const Result<int64_t> size_now = data.Size();
  if (!size_now || static_cast<uint64_t>(*size_now) != record.size) {
    return Broken(
        Status::Failure(Quoted(record.name) + ": the file changed size while it was read"));
  }
  record.crc = crc;
  record.compressed_size = compressed;
  return WriteDataDescriptor(record);
}

// Reads the piece of `data` at `position` into the input buffer; its length.
Result<size_t> ZipWriter::ReadPiece(const platform::RandomAccessFile& data,
                                    const EntryRecord& record, uint64_t position) {
  const size_t want =
      static_cast<size_t>(std::min<uint64_t>(options_.memory_limit, record.size - position));
  auto read = data.ReadAt(static_cast<int64_t>(position), input_.get(), want);
  if (!read) return Status::Failure(Quoted(record.name) + ": " + read.message());
  // A short read counts as a failure: the piece lengths must add up to the size declared for the
  // entry.
  if (*read != want)
    return Status::Failure(Quoted(record.name) + ": the file shrank while it was read");
  return want;
}

// Deflates the first piece (in the input buffer) as a probe and sets the record's method by
// the outcome, and its flags and size fields for a streamed entry. The bytes the piece
// becomes: deflated in the compressed buffer, or stored as it is.
Result<size_t> ZipWriter::ChooseStreamedMethod(EntryRecord& record, size_t first_piece) {
  size_t output = first_piece;
  bool deflated = false;
  if (options_.level > 0) {
    ResetDeflate();
    size_t probe = 0;
    // The sync flush pushes out everything the piece compresses to, so the sizes can be compared,
    // yet keeps the stream open for later pieces. If the piece is stored instead, the unfinished
    // stream is dropped and the next ResetDeflate starts anew.
    SFX_RETURN_IF_ERROR(DeflateInto(input_.get(), first_piece, Z_SYNC_FLUSH, false, &probe));
    deflated = probe < first_piece;
    if (deflated) output = probe;
  }
  record.method = deflated ? kMethodDeflate : kMethodStored;
  record.flags |= kFlagDataDescriptor;
  record.streamed = true;
  // Deflate may grow incompressible data a little; its bound decides whether the sizes could
  // need eight bytes.
  const uint64_t largest = deflated ? record.size + record.size / 1000 + 1024 : record.size;
  // The choice must be made before the local header goes out. For 4,294,000,000 bytes to be
  // deflated the bound is 4,298,295,024, which passes a threshold of 0xFFFFFFFF although the file
  // itself does not.
  record.zip64_sizes = largest >= options_.zip64_threshold;
  return output;
}

// Writes the next `length` bytes of the input buffer as the record's method has them; the
// bytes written.
Result<size_t> ZipWriter::WritePiece(const EntryRecord& record, size_t length, bool last) {
  if (record.method != kMethodDeflate) {
    SFX_RETURN_IF_ERROR(Emit(input_.get(), length));
    return length;
  }
  // zlib may hold data back between pieces, so a piece can yield 0 bytes and a later one more than
  // its share; only the sum over all pieces is the compressed size.
  size_t output = 0;
  SFX_RETURN_IF_ERROR(
      DeflateInto(input_.get(), length, last ? Z_FINISH : Z_NO_FLUSH, true, &output));
  return output;
}

Status ZipWriter::WriteDataDescriptor(const EntryRecord& record) {
  std::string descriptor;
  AppendLe32(descriptor, kDataDescriptorSignature);
  AppendLe32(descriptor, record.crc);
  // The width follows the choice made for the local header, not the final sizes, because readers
  // infer it from there. The descriptor takes 24 bytes with Zip64 and 16 without.
  if (record.zip64_sizes) {
    AppendLe64(descriptor, record.compressed_size);
    AppendLe64(descriptor, record.size);
  } else {
    AppendLe32(descriptor, static_cast<uint32_t>(record.compressed_size));
    AppendLe32(descriptor, static_cast<uint32_t>(record.size));
  }
  return Emit(descriptor.data(), descriptor.size());
}

// Writes the directory and the end records; no entries can be added afterwards.
Status ZipWriter::Finish() {
  SFX_RETURN_IF_ERROR(CheckUsable());
  // Taken before the directory is emitted, because Emit advances offset_.
  const uint64_t directory_offset = offset_;
  const uint64_t directory_size = central_.size();
  SFX_RETURN_IF_ERROR(Emit(central_.data(), central_.size()));
  const uint64_t count = entries_;
  const bool wide_count = count >= options_.zip64_count_threshold;
  const bool wide_size = directory_size >= options_.zip64_threshold;
  const bool wide_offset = directory_offset >= options_.zip64_threshold;
  std::string tail;
  if (wide_count || wide_size || wide_offset) {
    // The Zip64 end record comes first in `tail`, so the current offset is its position, which the
    // locator below has to give.
    const uint64_t record_offset = offset_;
    AppendLe32(tail, kZip64EndRecordSignature);
    // The size field leaves out the signature and itself: 56 - 12 = 44.
    AppendLe64(tail, kZip64EndRecordSize - kZip64EndRecordSizeFieldEnd);
    AppendLe16(tail, kVersionMadeBy);
    AppendLe16(tail, kVersionZip64);
    AppendLe32(tail, 0);  // this disk
    AppendLe32(tail, 0);  // disk of the central directory
    // The count appears twice, for this disk and for the whole archive, which are the same in a
    // single-disk archive.
    AppendLe64(tail, count);
    AppendLe64(tail, count);
    AppendLe64(tail, directory_size);
    AppendLe64(tail, directory_offset);
    AppendLe32(tail, kZip64LocatorSignature);
    AppendLe32(tail, 0);  // disk of the Zip64 end record
    AppendLe64(tail, record_offset);
    AppendLe32(tail, 1);  // disks in all
  }
  // Each end record field gets its marker separately; values below their threshold stay readable
  // here even when a Zip64 record is present.
  const uint16_t count16 = wide_count ? kZip64Marker16 : static_cast<uint16_t>(count);
  AppendLe32(tail, kEndRecordSignature);
  AppendLe16(tail, 0);
  AppendLe16(tail, 0);
  AppendLe16(tail, count16);
  AppendLe16(tail, count16);
  AppendLe32(tail, wide_size ? kZip64Marker32 : static_cast<uint32_t>(directory_size));
  AppendLe32(tail, wide_offset ? kZip64Marker32 : static_cast<uint32_t>(directory_offset));
  AppendLe16(tail, 0);  // comment
  SFX_RETURN_IF_ERROR(Emit(tail.data(), tail.size()));
  // The last bytes may still be in the buffer, so the archive counts as finished only once the
  // sink has accepted them.
  SFX_RETURN_IF_ERROR(Flush());
  finished_ = true;
  // Swapping with an empty string releases the directory's memory, whereas clear() would normally
  // keep the capacity.
  std::string().swap(central_);
  return Status::Ok();
}

}  // namespace sfx::zip
