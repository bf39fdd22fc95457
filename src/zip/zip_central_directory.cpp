#include "zip/zip_central_directory.h"

#include <algorithm>
#include <numeric>

#include "platform/zip_names.h"
#include "zip/zip_bytes.h"
#include "zip/zip_extra_fields.h"
#include "zip/zip_format.h"

namespace sfx::zip {
namespace {

WideString DecodeName(std::string_view raw, uint16_t flags, const ExtraFields& extra) {
  if ((flags & kFlagUtf8) != 0) return Utf8ToWide(raw);
  if (extra.unicode_path) return Utf8ToWide(*extra.unicode_path);
  // Printable ASCII reads the same in every OEM code page; most names are nothing else, and
  // they skip the table (or, on Windows, the system call).
  const bool printable_ascii = std::all_of(raw.begin(), raw.end(), [](char c) {
    return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
  });
  if (printable_ascii) return WideString(raw.begin(), raw.end());
  return platform::OemToWide(raw);
}

bool IsDirectory(const ZipEntry& entry) {
  if (!entry.raw_name.empty() && entry.raw_name.back() == '/') return true;
  if (const auto mode = entry.unix_mode()) {
    if ((*mode & kUnixTypeMask) == kUnixDirectory) return true;
  }
  return entry.host_system() == kHostDos && (entry.external_attributes & kDosDirectory) != 0;
}

bool IsSymlink(const ZipEntry& entry) {
  const auto mode = entry.unix_mode();
  return mode && (*mode & kUnixTypeMask) == kUnixSymlink;
}

}  // namespace

std::string EntryLabel(const ZipEntry& entry) {
  return "entry '" + WideToUtf8(entry.name) + "'";
}

ZipStatus ParseCentralDirectory(std::string_view directory, uint64_t declared_entries,
                                bool zip64, std::vector<ZipEntry>* entries) {
  entries->clear();
  entries->reserve(static_cast<size_t>(
      std::min<uint64_t>(declared_entries, directory.size() / kCentralHeaderSize)));
  ByteCursor cursor(directory);
  while (cursor.remaining() > 0) {
    const std::string where = "central header " + std::to_string(entries->size() + 1);
    std::string_view fixed;
    if (!cursor.ReadBytes(kCentralHeaderSize, &fixed) ||
        LoadLe32(fixed.data()) != kCentralHeaderSignature) {
      return ZipStatus(ZipError::kBadCentralDirectory, where + ": no header signature");
    }
    const char* p = fixed.data();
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
    const uint16_t name_length = LoadLe16(p + 28);
    const uint16_t extra_length = LoadLe16(p + 30);
    const uint16_t comment_length = LoadLe16(p + 32);
    const uint16_t disk = LoadLe16(p + 34);
    entry.internal_attributes = LoadLe16(p + 36);
    entry.external_attributes = LoadLe32(p + 38);
    const uint32_t local_header_offset = LoadLe32(p + 42);

    std::string_view name;
    std::string_view extra;
    std::string_view comment;
    if (!cursor.ReadBytes(name_length, &name) || !cursor.ReadBytes(extra_length, &extra) ||
        !cursor.ReadBytes(comment_length, &comment)) {
      return ZipStatus(ZipError::kBadCentralDirectory,
                       where + ": name, extra field or comment runs past the directory");
    }
    entry.raw_name.assign(name);
    entry.comment.assign(comment);

    Zip64Needs needs;
    needs.size = size == kZip64Marker32;
    needs.compressed_size = compressed_size == kZip64Marker32;
    needs.local_header_offset = local_header_offset == kZip64Marker32;
    needs.disk = disk == kZip64Marker16;
    ExtraFields fields;
    ZipStatus parsed = ParseExtraFields(extra, needs, name, &fields);
    if (!parsed) {
      return ZipStatus(parsed.code(), where + " ('" + std::string(name) + "'): " + parsed.detail());
    }
    entry.size = needs.size ? fields.zip64_size : size;
    entry.compressed_size = needs.compressed_size ? fields.zip64_compressed_size : compressed_size;
    entry.local_header_offset =
        needs.local_header_offset ? fields.zip64_local_header_offset : local_header_offset;
    const uint32_t start_disk = needs.disk ? fields.zip64_disk : disk;
    if (start_disk != 0) {
      return ZipStatus(ZipError::kMultiDisk, where + ": entry starts on disk " +
                                                 std::to_string(start_disk));
    }
    entry.modified = fields.ntfs_modified ? fields.ntfs_modified : fields.unix_modified;
    entry.has_aes_extra = fields.has_aes;
    entry.name = DecodeName(name, entry.flags, fields);
    entry.is_directory = IsDirectory(entry);
    entry.is_symlink = IsSymlink(entry);
    entries->push_back(std::move(entry));
  }

  const uint64_t found = entries->size();
  const bool counts_agree =
      found == declared_entries || (!zip64 && found > 0xFFFF && (found & 0xFFFF) == declared_entries);
  if (!counts_agree) {
    return ZipStatus(ZipError::kEntryCountMismatch,
                     "the end record declares " + std::to_string(declared_entries) +
                         " entries, the central directory holds " + std::to_string(found));
  }
  return ZipStatus::Ok();
}

void AssignEntrySpaces(std::vector<ZipEntry>& entries, uint64_t directory_offset) {
  std::vector<size_t> order(entries.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(), [&entries](size_t a, size_t b) {
    return entries[a].local_header_offset < entries[b].local_header_offset;
  });
  for (size_t k = 0; k < order.size(); ++k) {
    ZipEntry& entry = entries[order[k]];
    const uint64_t offset = entry.local_header_offset;
    uint64_t next = directory_offset;
    if (k + 1 < order.size()) next = std::min(next, entries[order[k + 1]].local_header_offset);
    // Entries that share a local header are what overlap bombs are made of: none of them gets
    // room for anything.
    if (k > 0 && entries[order[k - 1]].local_header_offset == offset) next = std::min(next, offset);
    entry.space_end = next;
  }
}

}  // namespace sfx::zip
