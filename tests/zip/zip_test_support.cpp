/*
 * Lays out zip archives record by record and reads entries back, so that tests can set header
 * fields independently of the data. A HandEntry starts in StoredEntry or DeflatedEntry, may be
 * altered by a test, and ends in BuildArchive, which turns a list of them into bytes. ReadEntry
 * goes the other way through a ZipEntryReader, while RecordingFile serves bytes from memory and
 * notes which offsets were asked for.
 */
#include "zip/zip_test_support.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "common/scramble.h"
#include "zip/zip_bytes.h"
#include "zip/zip_crypto.h"
#include "zip/zip_format.h"

namespace sfx::zip::testing {

// A failed Open skips the loop, and a successful read of zero bytes marks the end. With a
// keep_limit of 10 and reads of 8, 8 and 4 bytes, data keeps 8 + 2 bytes while produced reaches
// 20.
EntryRead ReadEntry(const ZipReader& archive, size_t index, std::string_view password,
                    size_t capacity, ZipEntryReader* reader, uint64_t keep_limit) {
  ZipEntryReader own;
  if (reader == nullptr) reader = &own;
  EntryRead result;
  result.status = reader->Open(archive, index, password);
  std::vector<char> buffer(capacity);
  while (result.status.ok()) {
    size_t produced = 0;
    result.status = reader->Read(buffer.data(), buffer.size(), &produced);
    if (!result.status.ok() || produced == 0) break;
    result.produced += produced;
    if (result.data.size() < keep_limit) {
      result.data.append(buffer.data(),
                         std::min<uint64_t>(produced, keep_limit - result.data.size()));
    }
  }
  return result;
}

std::string Deflate(std::string_view data, int level, int strategy) {
  z_stream z{};
  // Negative window bits make zlib omit its header and trailer, as zip requires.
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy);
  // The bound is taken after initialisation because it depends on the level and strategy; it lets
  // a single Z_FINISH call complete the stream.
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string Encrypt(std::string_view password, uint8_t check_byte, std::string_view plain) {
  std::string bytes(kEncryptionHeaderSize, '\x5A');
  bytes.back() = static_cast<char>(check_byte);
  bytes += plain;
  TraditionalCipher cipher(password);
  // Header and content go through one call because the cipher's key state after the header carries
  // on into the content.
  cipher.Encrypt(bytes.data(), bytes.size());
  return bytes;
}

HandEntry StoredEntry(std::string name, std::string_view content) {
  HandEntry entry;
  entry.name = std::move(name);
  entry.data.assign(content);
  entry.crc = Crc32(content);
  entry.size = content.size();
  return entry;
}

HandEntry DeflatedEntry(std::string name, std::string_view content) {
  HandEntry entry = StoredEntry(std::move(name), content);
  entry.method = kMethodDeflate;
  // Only the data is replaced: crc and size must go on describing the uncompressed content.
  entry.data = Deflate(content);
  return entry;
}

std::string LocalHeader(const HandEntry& entry) {
  const bool sizes = entry.sizes_in_local_header;
  std::string out;
  AppendLe32(out, kLocalHeaderSignature);
  AppendLe16(out, 20);
  AppendLe16(out, entry.flags);
  AppendLe16(out, entry.method);
  AppendLe16(out, entry.dos_time);
  AppendLe16(out, entry.dos_date);
  AppendLe32(out, sizes ? entry.crc : 0);
  AppendLe32(out, sizes ? static_cast<uint32_t>(entry.data.size()) : 0);
  AppendLe32(out, sizes ? static_cast<uint32_t>(entry.size) : 0);
  // Both lengths must match the bytes appended below, since a reader finds the data by skipping
  // them.
  AppendLe16(out, static_cast<uint16_t>(entry.name.size()));
  AppendLe16(out, static_cast<uint16_t>(entry.local_extra.size()));
  out += entry.name;
  out += entry.local_extra;
  return out;
}

// The directory is gathered separately because it must follow the data of all entries. One stored
// entry "a" holding "hi" takes 30 + 1 + 2 bytes, so the directory starts at 33; with its 47 bytes
// and a 22-byte end record the archive is 102 bytes long.
std::string BuildArchive(const std::vector<HandEntry>& entries, std::string_view comment) {
  std::string out;
  std::string central;
  for (const HandEntry& entry : entries) {
    // Taken before the local header is appended, so it is where that header begins unless
    // recorded_offset overrides it.
    const uint64_t offset = out.size();
    if (entry.write_local_header) {
      out += LocalHeader(entry);
      out += entry.data;
      out += entry.descriptor;
    }
    AppendLe32(central, kCentralHeaderSignature);
    AppendLe16(central, entry.version_made_by);
    AppendLe16(central, 20);
    AppendLe16(central, entry.flags);
    AppendLe16(central, entry.method);
    AppendLe16(central, entry.dos_time);
    AppendLe16(central, entry.dos_date);
    AppendLe32(central, entry.crc);
    // The descriptor is not counted in the compressed size.
    AppendLe32(central, static_cast<uint32_t>(entry.data.size()));
    AppendLe32(central, static_cast<uint32_t>(entry.size));
    AppendLe16(central, static_cast<uint16_t>(entry.name.size()));
    AppendLe16(central, static_cast<uint16_t>(entry.central_extra.size()));
    AppendLe16(central, 0);
    AppendLe16(central, 0);
    AppendLe16(central, 0);
    AppendLe32(central, entry.external_attributes);
    AppendLe32(central, static_cast<uint32_t>(entry.recorded_offset.value_or(offset)));
    central += entry.name;
    central += entry.central_extra;
  }
  const uint64_t directory_offset = out.size();
  out += central;
  AppendLe32(out, kEndRecordSignature);
  AppendLe16(out, 0);
  AppendLe16(out, 0);
  AppendLe16(out, static_cast<uint16_t>(entries.size()));
  AppendLe16(out, static_cast<uint16_t>(entries.size()));
  AppendLe32(out, static_cast<uint32_t>(central.size()));
  AppendLe32(out, static_cast<uint32_t>(directory_offset));
  AppendLe16(out, static_cast<uint16_t>(comment.size()));
  out += comment;
  return out;
}

Result<size_t> RecordingFile::ReadAt(int64_t offset, void* buffer, size_t size) const {
  ++reads_;
  lowest_ = std::min(lowest_, offset);
  const auto start =
      static_cast<size_t>(std::min<int64_t>(offset, static_cast<int64_t>(data_.size())));
  // A read reaching past the end is cut short: 8 bytes asked at offset 6 of 10 give 4, and one
  // starting at the end gives 0.
  const size_t n = std::min(size, data_.size() - start);
  highest_end_ = std::max<int64_t>(highest_end_, offset + static_cast<int64_t>(n));
  std::memcpy(buffer, data_.data() + start, n);
  return n;
}

void RecordingFile::ResetCounts() const {
  reads_ = 0;
  // Starting from the maximum lets the first read set the lowest offset through std::min.
  lowest_ = INT64_MAX;
  highest_end_ = 0;
}

std::optional<std::string> CorpusFolder() {
  const std::filesystem::path folder = std::filesystem::path(SFX_TESTDATA_DIR) / "zip-corpus";
  std::error_code error;
  // The error_code overload reports a missing folder as false instead of throwing.
  if (!std::filesystem::is_regular_file(folder / "MANIFEST.tsv", error)) return std::nullopt;
  return folder.string();
}

std::string ReadFileBytes(const std::string& path) {
  // Binary mode prevents newline translation; a file that cannot be opened yields an empty string.
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace sfx::zip::testing
