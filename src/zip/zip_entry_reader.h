// Streaming reader of one entry's data at a time, in constant memory whatever the entry's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "zip/entry_decoder.h"
#include "zip/zip_crypto.h"
#include "zip/zip_entry.h"
#include "zip/zip_error.h"
#include "zip/zip_methods.h"
#include "zip/zip_reader.h"

namespace sfx::zip {

// Reads entries of an opened ZipReader: of every method that zip_methods.h's table gives a
// decoder (stored, deflate, ...), plain or with traditional PKWARE encryption. One object reads
// one entry at a time and keeps its buffers (an input buffer of kInputBufferSize bytes, one
// decoder per method it met, made at the method's first entry) from one entry to the next, so a
// worker keeps one object for a whole extraction. Objects are independent: several may read the
// same archive from different threads at once. Not thread-safe itself; it starts no thread and
// takes no lock.
//
// Data goes from the file through the input buffer into the method's decoder (EntryDecoder),
// which decodes it into the caller's buffer; a decoder that decodes in place (stored data) is
// given its input in the caller's buffer, read there from the file without a copy.
//
// Where a decoder decodes whole entries held in memory (the native build's deflate), a plain
// entry whose compressed and uncompressed sizes together are at most the object's whole-inflate
// limit is decoded in one call on its first Read: into the caller's buffer when it fits, else
// into a buffer of the object's that Read then hands out. The object keeps at most the limit in
// such buffers. Data that the decoder does not take whole as it is (damaged, too long or too
// short, bytes after the stream) is decoded by pieces instead, from its start, so results and
// messages do not depend on the path. Encrypted entries are always decoded by pieces.
//
// Guarantees, whatever the archive holds:
//  - never more bytes than the entry's declared size: data that goes on is an error
//    (kDataTooLong), found before any byte past the size is handed out;
//  - never a byte outside the entry's space: its header, data and data descriptor must end
//    before the next local header and before the central directory (kOverlappingEntries);
//  - the CRC, the size and the data descriptor are checked when the data is complete, before
//    Read reports the end. A mismatch is reported after all data was handed out, so that the
//    caller decides what to do with it.
class ZipEntryReader {
 public:
  // `whole_inflate_limit`: see above; 0 decodes every entry by pieces.
  explicit ZipEntryReader(size_t whole_inflate_limit = kDefaultWholeInflateLimit);
  ~ZipEntryReader();
  ZipEntryReader(const ZipEntryReader&) = delete;
  ZipEntryReader& operator=(const ZipEntryReader&) = delete;

  // Starts reading entry `index` of `archive`, which must stay open (and its file alive) while
  // this entry is read. Checks what can be checked before any data: that the method and the
  // encryption are supported, that a password is given for an encrypted entry, that the local
  // header is there, leaves room for the data and agrees with the central directory, and that
  // the password passes the encryption header's check. A failure ends the entry: Read returns it.
  Status Open(const ZipReader& archive, size_t index, std::string_view password = {});

  // Hands out the next bytes of the entry's data: up to `capacity` (> 0) bytes into `buffer`,
  // their count in `*produced`. A count of 0 with success means the data is complete and
  // checked. A failure ends the entry; later calls return it again.
  Status Read(void* buffer, size_t capacity, size_t* produced);

  // Bytes handed out so far for the current entry.
  uint64_t produced() const { return produced_; }
  // The entry being read, or nullptr before the first Open.
  const ZipEntry* entry() const { return entry_; }

  static constexpr size_t kInputBufferSize = 256 * 1024;
  static constexpr size_t kDefaultWholeInflateLimit = 4 * 1024 * 1024;

 private:
  Status Fail(Status status);
  Status Fail(StatusCode code, std::initializer_list<TextPiece> detail);
  Status OpenLocalHeader();
  size_t Available() const;
  Status Refill();
  Status TakeInput(void* out, size_t size);
  Status StartDecoder();
  Status ReadDecoded(char* out, size_t capacity, size_t* produced);
  Status Decode(uint8_t* target, size_t target_size, size_t* done);
  Status DecoderFailure() const;
  bool DecodeWhole(char* out, size_t capacity, size_t* produced);
  static bool Reserve(std::unique_ptr<char[]>* buffer, size_t* capacity, size_t size);
  Status Finish();
  Status CheckDataDescriptor();
  void DecryptWindowFrom(uint64_t pos);

  const ZipReader* archive_ = nullptr;
  ZipEntry current_;
  const ZipEntry* entry_ = nullptr;  // &current_ once an entry was opened
  int64_t base_ = 0;                 // file offset of archive offset 0
  // Archive offsets: the compressed data (with any encryption header) is [data_pos_, data_end_).
  uint64_t data_pos_ = 0;
  uint64_t data_end_ = 0;
  uint64_t space_end_ = 0;
  uint64_t cursor_ = 0;  // next compressed byte not yet taken
  uint16_t local_flags_ = 0;
  uint16_t local_time_ = 0;  // DOS time of the local header: the password check of streamed entries
  bool local_zip64_ = false;  // the local header has a Zip64 field: 8-byte descriptor sizes

  std::unique_ptr<char[]> input_;
  uint64_t window_pos_ = 0;  // archive offset of input_[0]
  size_t window_size_ = 0;
  std::optional<TraditionalCipher> cipher_;

  // The current entry's method and decoder, and the decoders of the methods met so far, by
  // their rows in ZipMethods().
  const ZipMethod* method_ = nullptr;
  EntryDecoder* decoder_ = nullptr;
  std::unique_ptr<EntryDecoder> decoders_[kZipMethodCount];
  bool stream_ended_ = false;

  // The whole-entry path: the compressed data when it is not in input_ already, and the entry's
  // data when it does not fit the caller's buffer (whole_output_[whole_taken_, whole_size_) is
  // still to be handed out).
  const size_t whole_limit_;
  std::unique_ptr<char[]> whole_input_;
  size_t whole_input_capacity_ = 0;
  std::unique_ptr<char[]> whole_output_;
  size_t whole_output_capacity_ = 0;
  bool whole_tried_ = false;  // the current entry's first Read has been made
  bool whole_ = false;        // the current entry was decoded whole
  size_t whole_size_ = 0;
  size_t whole_taken_ = 0;

  uint32_t crc_ = 0;
  uint64_t produced_ = 0;
  bool finished_ = false;
  Status status_;
};

}  // namespace sfx::zip
