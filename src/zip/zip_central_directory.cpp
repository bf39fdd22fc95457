/*
 * Turns the bytes of a zip central directory into entries of a ZipEntryTable, and decodes entry
 * names for callers and for messages. ParseCentralDirectory clears the table, then walks the
 * directory window by window, handing one ByteCursor per window to ParseHeader until the window
 * has no whole header left. ParseHeader decodes the fixed fields first, since they decide which
 * values the extra fields must supply, and classifies the entry last. The declared entry count is
 * compared only once all headers are in the table. Names are kept as raw bytes during parsing and
 * decoded by ZipEntry::name on each call.
 */
#include "zip/zip_central_directory.h"

#include <algorithm>

#include "platform/zip_names.h"
#include "zip/zip_bytes.h"
#include "zip/zip_extra_fields.h"
#include "zip/zip_format.h"

namespace sfx::zip {
namespace {

bool IsDirectory(const ZipEntry& entry) {
  // A trailing slash settles it whatever the host system or mode says. A Unix mode of another type
  // does not rule a directory out: the DOS attribute is still tried.
  if (!entry.raw_name.empty() && entry.raw_name.back() == '/') return true;
  if (const auto mode = entry.unix_mode()) {
    if ((*mode & kUnixTypeMask) == kUnixDirectory) return true;
  }
  return entry.host_system() == kHostDos && (entry.external_attributes & kDosDirectory) != 0;
}

bool IsSymlink(const ZipEntry& entry) {
  const auto mode = entry.unix_mode();
  // Without a Unix mode an entry is never a symlink. This is computed independently of
  // IsDirectory, so a name ending in '/' with a symlink mode sets both flags.
  return mode && (*mode & kUnixTypeMask) == kUnixSymlink;
}

// The caller goes on to the next header after kAdded, moves the window or reports a cut directory
// after kIncomplete, and stops after kFailed.
enum class HeaderOutcome { kAdded, kIncomplete, kFailed };

// Parses the header at `cursor` and adds its entry. kIncomplete, with the cursor unmoved, when
// the header runs past the bytes the cursor holds; kFailed with `status` telling why.
HeaderOutcome ParseHeader(ByteCursor& cursor, ZipEntryTable* entries, Status* status) {
  const uint64_t ordinal = entries->size() + 1;
  const std::string_view rest = cursor.rest();
  if (rest.size() < kCentralHeaderSize) return HeaderOutcome::kIncomplete;
  const char* p = rest.data();
  if (LoadLe32(p) != kCentralHeaderSignature) {
    *status = ZipFailure(StatusCode::kBadCentralDirectory,
                         {"central header ", ordinal, ": no header signature"});
    return HeaderOutcome::kFailed;
  }
  const uint16_t name_length = LoadLe16(p + 28);
  const uint16_t extra_length = LoadLe16(p + 30);
  const uint16_t comment_length = LoadLe16(p + 32);
  // For example, a name of 8 bytes, 36 of extra fields and no comment give 46 + 8 + 36 = 90.
  const size_t header_size =
      kCentralHeaderSize + size_t{name_length} + extra_length + comment_length;
  if (rest.size() < header_size) return HeaderOutcome::kIncomplete;
  // Cannot fail after the check above; `rest` and `p` still refer to this header.
  cursor.Skip(header_size);

  ZipEntry entry;
  entry.version_made_by = LoadLe16(p + 4);
  entry.version_needed = LoadLe16(p + 6);
  entry.flags = LoadLe16(p + 8);
  entry.method = LoadLe16(p + 10);
  entry.dos_time = LoadLe16(p + 12);
  entry.dos_date = LoadLe16(p + 14);
  entry.crc = LoadLe32(p + 16);
  const uint32_t compressed_size = LoadLe32(p + 20);
  const uint32_t size = LoadLe32(p + 24);
  const uint16_t disk = LoadLe16(p + 34);
  entry.internal_attributes = LoadLe16(p + 36);
  entry.external_attributes = LoadLe32(p + 38);
  const uint32_t local_header_offset = LoadLe32(p + 42);
  entry.raw_name = rest.substr(kCentralHeaderSize, name_length);
  const std::string_view extra = rest.substr(kCentralHeaderSize + name_length, extra_length);
  entry.comment = rest.substr(kCentralHeaderSize + name_length + extra_length, comment_length);

  Zip64Needs needs;
  // A marker in a header field means that the real value is in the Zip64 extra field, so these
  // flags must be set before the extra fields are parsed.
  needs.size = size == kZip64Marker32;
  needs.compressed_size = compressed_size == kZip64Marker32;
  needs.local_header_offset = local_header_offset == kZip64Marker32;
  needs.disk = disk == kZip64Marker16;
  ExtraFields fields;
  Status parsed = ParseExtraFields(extra, needs, entry.raw_name, &fields);
  if (!parsed) {
    *status = ZipFailure(parsed.code(), {"central header ", ordinal, " ('",
                                         PrintableUtf8(entry.raw_name), "'): ", parsed.message()});
    return HeaderOutcome::kFailed;
  }
  entry.size = needs.size ? fields.zip64_size : size;
  entry.compressed_size = needs.compressed_size ? fields.zip64_compressed_size : compressed_size;
  entry.local_header_offset =
      needs.local_header_offset ? fields.zip64_local_header_offset : local_header_offset;
  const uint32_t start_disk = needs.disk ? fields.zip64_disk : disk;
  if (start_disk != 0) {
    *status = ZipFailure(StatusCode::kMultiDisk,
                         {"central header ", ordinal, ": entry starts on disk ", start_disk});
    return HeaderOutcome::kFailed;
  }
  // The NTFS time wins when there is one.
  entry.modified = fields.ntfs_modified ? fields.ntfs_modified : fields.unix_modified;
  entry.has_aes_extra = fields.has_aes;
  // The Unicode Path field only matters where the flag does not already say UTF-8.
  if ((entry.flags & kFlagUtf8) == 0) entry.unicode_path = fields.unicode_path;
  entry.is_directory = IsDirectory(entry);
  entry.is_symlink = IsSymlink(entry);
  if (!entries->Add(entry)) {
    *status = ZipFailure(StatusCode::kCentralDirectoryTooLarge,
                         {"central header ", ordinal, ": too many entries"});
    return HeaderOutcome::kFailed;
  }
  return HeaderOutcome::kAdded;
}

}  // namespace

WideString ZipEntry::name() const {
  // The flag outranks the Unicode Path field, and both outrank the OEM code page, which is the
  // fallback for unmarked names.
  if ((flags & kFlagUtf8) != 0) return Utf8ToWide(raw_name);
  if (unicode_path) return Utf8ToWide(*unicode_path);
  // Printable ASCII reads the same in every OEM code page; most names are nothing else, and
  // they skip the table (or, on Windows, the system call).
  const bool printable_ascii = std::all_of(raw_name.begin(), raw_name.end(), [](char c) {
    return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
  });
  if (printable_ascii) return WideString(raw_name.begin(), raw_name.end());
  return platform::OemToWide(raw_name);
}

std::string EntryLabel(const ZipEntry& entry) {
  return "entry '" + WideToUtf8(PrintableText(entry.name())) + "'";
}

Status EntryFailure(StatusCode code, const ZipEntry& entry,
                    std::initializer_list<TextPiece> detail) {
  std::string text = EntryLabel(entry) + ": ";
  AppendPieces(text, detail);
  return ZipFailure(code, text);
}

Status ParseCentralDirectory(const ExtentReader& reader, int64_t pos, uint64_t size,
                             uint64_t declared_entries, bool zip64, ZipEntryTable* entries) {
  // A failure further on leaves the entries added before it in the table.
  entries->Clear();
  std::string storage;
  uint64_t done = 0;
  while (done < size) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kDirectoryWindow, size - done));
    std::string_view window;
    // The window is a slice of the reader's tail or of `storage`, which the next pass may
    // overwrite.
    SFX_RETURN_IF_ERROR(reader.View(pos + static_cast<int64_t>(done), want, &storage, &window));
    const bool last_window = done + want == size;
    // Tested on the first window only; a wrong signature further on is kBadCentralDirectory from
    // ParseHeader. A directory of size 0 never gets here.
    if (done == 0 && (window.size() < 4 || LoadLe32(window.data()) != kCentralHeaderSignature)) {
      return ZipFailure(StatusCode::kNotZip, "no central header signature");
    }
    ByteCursor cursor(window);
    while (cursor.remaining() > 0) {
      Status failure;
      const HeaderOutcome outcome = ParseHeader(cursor, entries, &failure);
      if (outcome == HeaderOutcome::kFailed) return failure;
      if (outcome == HeaderOutcome::kAdded) continue;
      // A header that runs past the window begins the next one, unless the directory ends.
      if (last_window || cursor.position() == 0) {
        // At position 0 the window held no whole header, so `done` would not advance and the outer
        // loop would never end.
        return ZipFailure(StatusCode::kBadCentralDirectory,
                          {"central header ", uint64_t{entries->size() + 1},
                           cursor.remaining() < kCentralHeaderSize
                               ? ": no header signature"
                               : ": name, extra field or comment runs past the directory"});
      }
      break;
    }
    // Counts whole headers only, so a split one is read again from its start. In a directory of
    // 5,000,000 bytes, a 90-byte header at 4,194,250 has 54 bytes in the first window; the second
    // starts at 4,194,250 and takes the remaining 805,750.
    done += cursor.position();
  }

  const uint64_t found = entries->size();
  // With a classic end record, 70,000 headers match a declared 4,464 (70,000 - 65,536). Zip64
  // counts must match exactly.
  const bool counts_agree = found == declared_entries ||
                            (!zip64 && found > 0xFFFF && (found & 0xFFFF) == declared_entries);
  if (!counts_agree) {
    return ZipFailure(StatusCode::kEntryCountMismatch,
                      {"the end record declares ", declared_entries,
                       " entries, the central directory holds ", found});
  }
  return Status::Ok();
}

}  // namespace sfx::zip
