/*
 * Turns one archive entry's compressed bytes back into its data and checks the result against the
 * central directory. Open comes first: it resets the per-entry state, loads the local header into
 * the input window, sets up the cipher and starts the decoder. Read then goes through ReadDecoded,
 * which takes the whole-entry path or Decode; when no more bytes come out, Finish runs the closing
 * checks. The paths share cursor_, the archive offset of the next compressed byte, and must leave
 * it exact, because window reads, decryption and Finish rely on it. Open and Read store a failure
 * through Fail.
 */
#include "zip/zip_entry_reader.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>
#include <string>

#include "common/crc32.h"
#include "common/whole_inflate.h"
#include "zip/zip_bytes.h"
#include "zip/zip_central_directory.h"
#include "zip/zip_extra_fields.h"
#include "zip/zip_format.h"

namespace sfx::zip {
namespace {

// Stored data at least this large goes from the file straight into the caller's buffer.
constexpr size_t kDirectReadMinimum = 64 * 1024;
// A 4-byte signature, a 4-byte CRC and two 8-byte sizes: 4 + 4 + 16 = 24.
constexpr int kLongestDataDescriptor = 24;

// The error for a feature this reader cannot unpack or a method it has no decoder for (`method`
// is the entry's row of the table, nullptr when there is none), or kOk.
StatusCode UnsupportedFeature(const ZipEntry& entry, const ZipMethod* method) {
  // The flags and the AES mark are tested before the table row: an entry whose method has a
  // decoder is still refused when they say that its bytes are not plain input for it.
  if ((entry.flags & kFlagStrongEncryption) != 0) return StatusCode::kStrongEncryptionNotSupported;
  if (entry.method == kMethodAes || entry.has_aes_extra) return StatusCode::kAesNotSupported;
  if ((entry.flags & kFlagPatchedData) != 0) return StatusCode::kPatchedDataNotSupported;
  return method != nullptr ? StatusCode::kOk : UnsupportedMethod(entry.method);
}

}  // namespace

ZipEntryReader::ZipEntryReader(size_t whole_inflate_limit) : whole_limit_(whole_inflate_limit) {}

ZipEntryReader::~ZipEntryReader() = default;

// Keeps the failure in status_, which Read tests first, so the entry stays failed until the next
// Open resets it.
Status ZipEntryReader::Fail(Status status) {
  status_ = std::move(status);
  return status_;
}

// Builds the message from *entry_, so it may be called only once Open has set entry_.
Status ZipEntryReader::Fail(StatusCode code, std::initializer_list<TextPiece> detail) {
  return Fail(EntryFailure(code, *entry_, detail));
}

Status ZipEntryReader::Open(const ZipReader& archive, size_t index, std::string_view password) {
  // Everything that belongs to the previous entry is reset here, while input_, the decoders and
  // the whole-entry buffers stay allocated. Emptying the window matters: its offsets may belong to
  // another archive, and Available would take old bytes for this entry's data.
  archive_ = &archive;
  current_ = archive.entry(index);
  entry_ = &current_;
  method_ = FindZipMethod(entry_->method);
  decoder_ = nullptr;
  base_ = archive.base();
  status_ = Status::Ok();
  cipher_.reset();
  stream_ended_ = false;
  whole_tried_ = false;
  whole_ = false;
  whole_size_ = 0;
  whole_taken_ = 0;
  finished_ = false;
  crc_ = 0;
  produced_ = 0;
  window_pos_ = 0;
  window_size_ = 0;

  const StatusCode unsupported = UnsupportedFeature(*entry_, method_);
  if (unsupported != StatusCode::kOk) {
    return Fail(unsupported, {"method ", entry_->method});
  }
  // An empty password counts as none, so an encrypted entry fails here before anything is read
  // from the file.
  if (entry_->encrypted() && password.empty()) {
    return Fail(StatusCode::kPasswordRequired, {"no password given"});
  }
  if (!input_) input_ = std::make_unique<char[]>(kInputBufferSize);
  Status status = OpenLocalHeader();
  if (!status) return Fail(std::move(status));

  if (entry_->encrypted()) {
    // The encryption header is counted in compressed_size, so a smaller size cannot hold even the
    // header.
    if (entry_->compressed_size < kEncryptionHeaderSize) {
      return Fail(StatusCode::kBadCompressedData, {"shorter than its encryption header"});
    }
    cipher_.emplace(password);
    // OpenLocalHeader filled the window before the cipher existed, so the data already in it is
    // still encrypted. It is decrypted here once; later windows are decrypted by Refill. The
    // cipher's state runs on from byte to byte, so skipping or repeating any would garble all that
    // follows.
    DecryptWindowFrom(data_pos_);
    unsigned char header[kEncryptionHeaderSize];
    status = TakeInput(header, sizeof header);
    if (!status) return Fail(std::move(status));
    // Writers that stream (flag bit 3) do not know the CRC when they write this header and
    // check against the time instead.
    const uint8_t expected = (local_flags_ & kFlagDataDescriptor) != 0
                                 ? static_cast<uint8_t>(local_time_ >> 8)
                                 : static_cast<uint8_t>(entry_->crc >> 24);
    // The check compares a single byte, so about one wrong password in 256 gets past it and shows
    // up later as data that does not decode or as a CRC mismatch.
    if (header[kEncryptionHeaderSize - 1] != expected) {
      return Fail(StatusCode::kWrongPassword, {"the password check failed"});
    }
  }

  return StartDecoder();
}

Status ZipEntryReader::StartDecoder() {
  // The slot is the method's row number, taken as a pointer difference, so method_ must point into
  // the ZipMethods() table and not at a copy of a row.
  std::unique_ptr<EntryDecoder>& kept = decoders_[method_ - ZipMethods().data()];
  if (!kept) {
    kept = method_->make_decoder();
    if (!kept) return Fail(StatusCode::kBadCompressedData, {"out of memory"});
  }
  decoder_ = kept.get();
  // cursor_ already stands behind any encryption header, so the first value counts just the bytes
  // meant for the decoder.
  decoder_->Start({data_end_ - cursor_, entry_->size, entry_->flags});
  return Status::Ok();
}

// Reads the header together with as much of what follows as the window and the entry's space
// allow, so a small entry often needs no further read. It sets the data range and cursor_ only
// after all its checks have passed.
Status ZipEntryReader::OpenLocalHeader() {
  const ZipEntry& entry = *entry_;
  const uint64_t offset = entry.local_header_offset;
  space_end_ = entry.space_end;
  // The first comparison guards the unsigned subtraction: with an offset of 500 and a space end of
  // 400 the difference would wrap to a huge number and pass as room.
  if (space_end_ <= offset || space_end_ - offset < static_cast<uint64_t>(kLocalHeaderSize)) {
    return EntryFailure(StatusCode::kOverlappingEntries, entry,
                        {"its local header overlaps another entry or the central directory"});
  }
  const size_t want =
      static_cast<size_t>(std::min<uint64_t>(kInputBufferSize, space_end_ - offset));
  auto read = archive_->file()->ReadAt(base_ + static_cast<int64_t>(offset), input_.get(), want);
  if (!read) return ZipFailure(StatusCode::kReadFailed, read.message());
  window_pos_ = offset;
  window_size_ = *read;
  if (window_size_ < static_cast<size_t>(kLocalHeaderSize)) {
    return EntryFailure(StatusCode::kBadLocalHeader, entry, {"the local header is cut short"});
  }
  const char* p = input_.get();
  if (LoadLe32(p) != kLocalHeaderSignature) {
    return EntryFailure(StatusCode::kBadLocalHeader, entry, {"no local header at offset ", offset});
  }
  local_flags_ = LoadLe16(p + 6);
  const uint16_t method = LoadLe16(p + 8);
  local_time_ = LoadLe16(p + 10);
  const uint32_t crc = LoadLe32(p + 14);
  const uint32_t compressed_size = LoadLe32(p + 18);
  const uint32_t size = LoadLe32(p + 22);
  const uint16_t name_length = LoadLe16(p + 26);
  const uint16_t extra_length = LoadLe16(p + 28);
  const size_t header_size = kLocalHeaderSize + size_t{name_length} + extra_length;
  // The window is big enough for any header: 30 + 65535 + 65535 = 131100 bytes against 262144. A
  // header that does not fit therefore runs past the entry's space or the end of the file.
  if (header_size > window_size_) {
    return EntryFailure(StatusCode::kBadLocalHeader, entry,
                        {"the local header's name or extra field runs past its space"});
  }
  const std::string_view name(p + kLocalHeaderSize, name_length);
  const std::string_view extra(p + kLocalHeaderSize + name_length, extra_length);
  // Names are compared byte for byte as stored, without decoding. Both name and extra point into
  // input_ and are valid only until the window is refilled.
  if (name != entry.raw_name) {
    return EntryFailure(StatusCode::kLocalHeaderMismatch, entry,
                        {"the local header names '", PrintableUtf8(name), "'"});
  }
  // Of the flags only the encryption bit has to agree. The data descriptor bit is taken from the
  // local header alone, here and in Finish.
  if (method != entry.method || (local_flags_ & kFlagEncrypted) != (entry.flags & kFlagEncrypted)) {
    return EntryFailure(StatusCode::kLocalHeaderMismatch, entry,
                        {"method or encryption differs in the local header"});
  }
  Zip64Needs needs;
  // A local Zip64 field always holds both sizes.
  needs.size = needs.compressed_size = size == kZip64Marker32 || compressed_size == kZip64Marker32;
  ExtraFields fields;
  Status parsed = ParseExtraFields(extra, needs, name, &fields);
  if (!parsed) {
    return EntryFailure(parsed.code(), entry, {"local header: ", parsed.message()});
  }
  local_zip64_ = fields.has_zip64;
  // With the descriptor bit set, the CRC and sizes may be unknown when the header is written, so
  // they are not compared here; CheckDataDescriptor compares the values behind the data instead.
  if ((local_flags_ & kFlagDataDescriptor) == 0) {
    const uint64_t local_size = needs.size ? fields.zip64_size : size;
    const uint64_t local_compressed =
        needs.compressed_size ? fields.zip64_compressed_size : compressed_size;
    if (crc != entry.crc || local_size != entry.size || local_compressed != entry.compressed_size) {
      return EntryFailure(StatusCode::kLocalHeaderMismatch, entry,
                          {"CRC or sizes differ in the local header"});
    }
  }
  data_pos_ = offset + header_size;
  // The header was found to fit in the space, so the subtraction cannot wrap, and comparing this
  // way avoids adding a huge compressed_size to data_pos_. With data at 100 and a space end of
  // 1000, sizes up to 900 pass.
  if (entry.compressed_size > space_end_ - data_pos_) {
    return EntryFailure(StatusCode::kOverlappingEntries, entry,
                        {"its data runs into the next entry or the central directory"});
  }
  data_end_ = data_pos_ + entry.compressed_size;
  cursor_ = data_pos_;
  return Status::Ok();
}

// Decrypts the window in place from pos up to the end of the data. It stops at data_end_ because
// the data descriptor behind it is not encrypted. Each stretch must be passed exactly once and in
// file order.
void ZipEntryReader::DecryptWindowFrom(uint64_t pos) {
  if (!cipher_) return;
  const uint64_t window_end = window_pos_ + window_size_;
  const uint64_t stop = std::min(window_end, data_end_);
  if (pos < window_pos_ || pos >= stop) return;
  cipher_->Decrypt(input_.get() + (pos - window_pos_), static_cast<size_t>(stop - pos));
}

// Counts the unread data bytes in the window, leaving out a descriptor behind them: with a window
// of 100 to 400, data ending at 300 and cursor_ at 250 it gives 50. A cursor_ outside the window,
// as after a direct read, gives 0. It relies on cursor_ not passing data_end_.
size_t ZipEntryReader::Available() const {
  const uint64_t window_end = window_pos_ + window_size_;
  if (cursor_ < window_pos_ || cursor_ >= window_end) return 0;
  return static_cast<size_t>(std::min(window_end, data_end_) - cursor_);
}

// Replaces the whole window, so callers use it only when Available() is 0 and cursor_ is before
// data_end_. Unread bytes would otherwise be lost, and for an encrypted entry decrypted a second
// time.
Status ZipEntryReader::Refill() {
  // Reading on to the end of the entry's space brings the data descriptor in with the last
  // block of data.
  const size_t want =
      static_cast<size_t>(std::min<uint64_t>(kInputBufferSize, space_end_ - cursor_));
  auto read = archive_->file()->ReadAt(base_ + static_cast<int64_t>(cursor_), input_.get(), want);
  if (!read) return ZipFailure(StatusCode::kReadFailed, read.message());
  window_pos_ = cursor_;
  window_size_ = *read;
  // A short read is accepted, since the next Refill goes on from there; no bytes at all means that
  // the file has ended.
  if (window_size_ == 0) {
    return EntryFailure(StatusCode::kReadFailed, *entry_, {"the file ends in its data"});
  }
  DecryptWindowFrom(cursor_);
  return Status::Ok();
}

// Copies exactly size bytes of already decrypted data, refilling the window as often as needed,
// and fails when the entry's data ends first. Open uses it for the encryption header.
Status ZipEntryReader::TakeInput(void* out, size_t size) {
  auto* bytes = static_cast<char*>(out);
  while (size > 0) {
    if (cursor_ >= data_end_) {
      return EntryFailure(StatusCode::kDataTooShort, *entry_, {"data cut short"});
    }
    if (Available() == 0) {
      SFX_RETURN_IF_ERROR(Refill());
    }
    const size_t n = std::min(size, Available());
    std::memcpy(bytes, input_.get() + (cursor_ - window_pos_), n);
    bytes += n;
    size -= n;
    cursor_ += n;
  }
  return Status::Ok();
}

Status ZipEntryReader::Read(void* buffer, size_t capacity, size_t* produced) {
  assert(capacity > 0);
  *produced = 0;
  if (!status_) return status_;
  if (entry_ == nullptr) return ZipFailure(StatusCode::kBadLocalHeader, "no entry was opened");
  if (finished_) return Status::Ok();
  auto* out = static_cast<char*>(buffer);
  Status status = ReadDecoded(out, capacity, produced);
  if (!status) {
    *produced = 0;
    return Fail(std::move(status));
  }
  // A count below capacity is not the end; only 0 is. A 10-byte entry read with a 4-byte buffer
  // gives 4, 4, 2 and then, once Finish has passed, 0. The CRC is taken over the bytes handed out,
  // so it covers every decoding path alike.
  if (*produced > 0) {
    crc_ = Crc32Update(crc_, out, *produced);
    produced_ += *produced;
    return Status::Ok();
  }
  status = Finish();
  if (!status) return Fail(std::move(status));
  finished_ = true;
  return Status::Ok();
}

bool ZipEntryReader::Reserve(std::unique_ptr<char[]>* buffer, size_t* capacity, size_t size) {
  if (*capacity >= size) return true;
  // The old buffer goes before the new one is allocated, so the two never take memory together;
  // its contents are lost. Capacity drops to 0 with it, so both still agree if the allocation
  // fails.
  buffer->reset();
  *capacity = 0;
  // Grown by whole MiB, so that a run of slightly larger entries does not allocate each time.
  constexpr size_t kStep = 1024 * 1024;
  // Rounds up to the next MiB: 1 byte becomes 1 MiB, 1.5 MiB becomes 2 MiB, and exactly 2 MiB
  // stays as it is.
  const size_t rounded = (size + kStep - 1) / kStep * kStep;
  buffer->reset(new (std::nothrow) char[rounded]);
  if (!*buffer) return false;
  *capacity = rounded;
  return true;
}

// Returning false is not an error: it sends the entry to the streaming path. Until the decoder has
// succeeded, cursor_, stream_ended_ and the window stay untouched, so that path still starts at
// the first byte and overwrites whatever was left in out.
bool ZipEntryReader::DecodeWhole(char* out, size_t capacity, size_t* produced) {
  // The build's whole-buffer inflater is what decodes whole entries: without one (the Windows
  // stub) this path is left out at compile time.
  if (!kHasWholeInflater || whole_limit_ == 0 || cipher_ || !decoder_->decodes_whole()) {
    return false;
  }
  const uint64_t compressed = entry_->compressed_size;
  const uint64_t size = entry_->size;
  // Subtracting from the limit keeps the sum of two 64-bit sizes from overflowing: with a limit of
  // 4 MiB and 1 MiB compressed, up to 3 MiB of data qualify. An empty entry is left to the
  // one-byte probe of the streaming path.
  if (size == 0 || compressed > whole_limit_ || size > whole_limit_ - compressed) return false;
  const size_t in_size = static_cast<size_t>(compressed);
  const size_t out_size = static_cast<size_t>(size);
  const char* in = nullptr;
  if (data_pos_ >= window_pos_ && data_end_ <= window_pos_ + window_size_) {
    in = input_.get() + (data_pos_ - window_pos_);
  } else {
    if (!Reserve(&whole_input_, &whole_input_capacity_, in_size)) return false;
    // A failed or short read is left to the streaming path to report.
    auto read = archive_->file()->ReadAt(base_ + static_cast<int64_t>(data_pos_),
                                         whole_input_.get(), in_size);
    if (!read || *read != in_size) return false;
    in = whole_input_.get();
  }
  const bool direct = out_size <= capacity;
  if (!direct && !Reserve(&whole_output_, &whole_output_capacity_, out_size)) return false;
  auto* const target = reinterpret_cast<uint8_t*>(direct ? out : whole_output_.get());
  if (!decoder_->DecodeWhole(reinterpret_cast<const uint8_t*>(in), in_size, target, out_size)) {
    return false;
  }
  // Marks all input as used, which Finish requires. For a direct decode whole_taken_ equals
  // whole_size_, so the next Read finds nothing left and goes on to the checks.
  cursor_ = data_end_;
  stream_ended_ = true;
  whole_size_ = out_size;
  whole_taken_ = direct ? out_size : 0;
  *produced = direct ? out_size : 0;
  return true;
}

Status ZipEntryReader::ReadDecoded(char* out, size_t capacity, size_t* produced) {
  // The whole-entry path is tried once, before any piece is decoded. If it filled whole_output_
  // instead of out, *produced is still 0 and control falls through to the copy below.
  if (!whole_tried_) {
    whole_tried_ = true;
    whole_ = DecodeWhole(out, capacity, produced);
    if (*produced > 0) return Status::Ok();
  }
  if (kHasWholeInflater && whole_) {
    // An entry decoded straight into the caller's buffer has nothing left, and no buffer.
    const size_t n = std::min(capacity, whole_size_ - whole_taken_);
    if (n == 0) {
      *produced = 0;
      return Status::Ok();
    }
    std::memcpy(out, whole_output_.get() + whole_taken_, n);
    whole_taken_ += n;
    *produced = n;
    return Status::Ok();
  }
  if (stream_ended_) return Status::Ok();
  // At the declared size the data must end without another byte: a one-byte probe tells.
  uint8_t probe = 0;
  // Cannot wrap, because the target is capped at the room left. For a size of 10, after 10 bytes
  // the room is 0 and the next call probes into a local byte, so a surplus byte does not reach the
  // caller's buffer.
  const uint64_t room = entry_->size - produced_;
  const bool probing = room == 0;
  auto* const target = probing ? &probe : reinterpret_cast<uint8_t*>(out);
  const size_t target_size = probing ? 1 : static_cast<size_t>(std::min<uint64_t>(capacity, room));
  size_t done = 0;
  SFX_RETURN_IF_ERROR(Decode(target, target_size, &done));
  if (probing) {
    if (done > 0) {
      return EntryFailure(StatusCode::kDataTooLong, *entry_,
                          {method_->past_size, entry_->size, " bytes"});
    }
    return Status::Ok();
  }
  *produced = done;
  return Status::Ok();
}

// Runs until the target is full or the stream ends. It returns with *done at 0 only when the
// stream has ended, which is what lets Read take 0 bytes for the end.
Status ZipEntryReader::Decode(uint8_t* target, size_t target_size, size_t* done) {
  const bool in_place = decoder_->decodes_in_place();
  while (*done < target_size && !stream_ended_) {
    size_t available = Available();
    const uint8_t* in = reinterpret_cast<const uint8_t*>(input_.get()) +
                        (available > 0 ? cursor_ - window_pos_ : 0);
    // A direct read needs an empty window and an untouched target, since it writes from the
    // target's start. Shorter requests, such as a tail below 64 KiB, go through Refill, which can
    // bring in the data descriptor too.
    if (available == 0 && in_place && *done == 0 && target_size >= kDirectReadMinimum &&
        cursor_ < data_end_) {
      // Read from the file straight into the caller's buffer, and decoded there.
      available = static_cast<size_t>(std::min<uint64_t>(target_size, data_end_ - cursor_));
      auto read =
          archive_->file()->ReadAt(base_ + static_cast<int64_t>(cursor_), target, available);
      if (!read) return ZipFailure(StatusCode::kReadFailed, read.message());
      if (*read != available) {
        return EntryFailure(StatusCode::kReadFailed, *entry_, {"the file ends in its data"});
      }
      if (cipher_) cipher_->Decrypt(reinterpret_cast<char*>(target), available);
      in = target;
    }
    size_t consumed = 0;
    size_t made = 0;
    // The decoder is called even with no input available, as it may still have output to give. The
    // window is refilled only when a call neither consumed nor made anything.
    const EntryDecoder::Result result =
        decoder_->Decode(in, available, &consumed, target + *done, target_size - *done, &made);
    // A decoder in place takes all it is given: the cipher has gone past it already.
    assert(in != target || consumed == available || result != EntryDecoder::Result::kMore);
    cursor_ += consumed;
    *done += made;
    if (result == EntryDecoder::Result::kEnd) {
      stream_ended_ = true;
    } else if (result == EntryDecoder::Result::kError) {
      return DecoderFailure();
    } else if (consumed == 0 && made == 0) {
      // A decoder stops only when it has used up its input or filled the output: it needs more
      // (one that stops with input left has nothing to decode it with either).
      if (available > 0 || cursor_ >= data_end_) {
        return EntryFailure(StatusCode::kBadCompressedData, *entry_,
                            {"the compressed data ends inside the ", method_->name, " stream"});
      }
      // What the window held goes out first, so that the next data of a decoder in place is
      // read from the file straight into the caller's buffer.
      if (in_place && *done > 0) break;
      SFX_RETURN_IF_ERROR(Refill());
    }
  }
  return Status::Ok();
}

Status ZipEntryReader::DecoderFailure() const {
  const Status& failure = decoder_->failure();
  // Data that does not decode is what a wrong password looks like once it passed the check.
  const bool password = cipher_ && failure.code() == StatusCode::kBadCompressedData;
  return EntryFailure(failure.code(), *entry_,
                      {failure.message(), password ? " (or the password is wrong)" : ""});
}

Status ZipEntryReader::Finish() {
  // The stream ended before the declared compressed data did. This comes first because surplus
  // input means the sizes are wrong, whatever the CRC says.
  if (cursor_ != data_end_) {
    return EntryFailure(
        StatusCode::kBadCompressedData, *entry_,
        {data_end_ - cursor_, " bytes follow the end of the ", method_->name, " stream"});
  }
  if (produced_ != entry_->size) {
    return EntryFailure(StatusCode::kDataTooShort, *entry_,
                        {produced_, " bytes of ", entry_->size});
  }
  if (crc_ != entry_->crc) {
    return EntryFailure(
        StatusCode::kCrcMismatch, *entry_,
        {"computed ", TextPiece::Hex(crc_), ", stored ", TextPiece::Hex(entry_->crc)});
  }
  if ((local_flags_ & kFlagDataDescriptor) != 0) return CheckDataDescriptor();
  return Status::Ok();
}

Status ZipEntryReader::CheckDataDescriptor() {
  const size_t size =
      static_cast<size_t>(std::min<uint64_t>(kLongestDataDescriptor, space_end_ - data_end_));
  char bytes[kLongestDataDescriptor];
  const uint64_t window_end = window_pos_ + window_size_;
  // The last window often holds the descriptor already, undecrypted as it should be. After a
  // direct read or a separate whole-entry read it may not, and then it is read from the file.
  if (data_end_ >= window_pos_ && data_end_ + size <= window_end) {
    std::memcpy(bytes, input_.get() + (data_end_ - window_pos_), size);
  } else {
    auto read = archive_->file()->ReadAt(base_ + static_cast<int64_t>(data_end_), bytes, size);
    if (!read) return ZipFailure(StatusCode::kReadFailed, read.message());
    if (*read != size) {
      return EntryFailure(StatusCode::kBadDataDescriptor, *entry_, {"cut short"});
    }
  }
  // The signature is optional and the sizes are 4 or 8 bytes wide (8 when the local header has a
  // Zip64 field, but not every writer agrees): the layout that matches the directory wins.
  const bool has_signature = size >= 4 && LoadLe32(bytes) == kDataDescriptorSignature;
  // The layout without a signature is tried even when the first four bytes look like one, because
  // a CRC can have that same value.
  for (const bool signed_layout : {true, false}) {
    if (signed_layout && !has_signature) continue;
    for (const bool wide : {local_zip64_, !local_zip64_}) {
      const size_t start = signed_layout ? 4 : 0;
      // The possible lengths are 16 or 24 bytes with the signature and 12 or 20 without. A layout
      // longer than the entry's remaining space is skipped, so no field is read beyond the bytes
      // loaded.
      const size_t length = start + 4 + (wide ? 16 : 8);
      if (length > size) continue;
      const char* p = bytes + start;
      const uint32_t crc = LoadLe32(p);
      const uint64_t compressed = wide ? LoadLe64(p + 4) : LoadLe32(p + 4);
      const uint64_t uncompressed = wide ? LoadLe64(p + 12) : LoadLe32(p + 8);
      if (crc == entry_->crc && compressed == entry_->compressed_size &&
          uncompressed == entry_->size) {
        return Status::Ok();
      }
    }
  }
  return EntryFailure(StatusCode::kBadDataDescriptor, *entry_,
                      {size < 12 ? "missing" : "differs from the directory"});
}

}  // namespace sfx::zip
