// One entry of a zip archive, as its central directory describes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/text.h"
#include "zip/zip_format.h"
#include "zip/zip_time.h"

namespace sfx::zip {

// A value that ZipReader::entry hands out. The views point into the reader's storage: they stay
// valid while the reader stays open on the same archive.
struct ZipEntry {
  // The name and the comment as stored. The name is not checked for safety: it may hold "..",
  // a drive, backslashes, control characters or a NUL; the extraction decides what it accepts.
  std::string_view raw_name;
  std::string_view comment;
  // The UTF-8 name of the Info-ZIP Unicode Path field, kept only when it gives the name: the
  // field's CRC matched the stored name and flag bit 11 is clear.
  std::optional<std::string_view> unicode_path;

  uint16_t version_made_by = 0;
  uint16_t version_needed = 0;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint16_t dos_time = 0;
  uint16_t dos_date = 0;
  uint32_t crc = 0;
  uint64_t compressed_size = 0;  // Zip64 values already applied
  uint64_t size = 0;
  uint16_t internal_attributes = 0;
  uint32_t external_attributes = 0;
  // Counted from the first byte of the archive (see ZipReader::base()).
  uint64_t local_header_offset = 0;

  // Modification time from the NTFS extra field, else the extended timestamp; absent when
  // neither is present, and then only the DOS fields tell the time.
  std::optional<ZipTimestamp> modified;
  bool has_aes_extra = false;

  bool is_directory = false;  // name ends in '/', or a directory attribute
  bool is_symlink = false;    // made on Unix with the symbolic-link file type

  // Where the bytes available to this entry end (archive offset): the next local header in file
  // order, or the central directory. Set by the reader; the entry's header, data and data
  // descriptor must end there. At or below local_header_offset when the entry shares its local
  // header with another or lies behind the central directory: it then has no room at all.
  uint64_t space_end = 0;

  // The name decoded, on every call: from UTF-8 when flag bit 11 is set, else from the Unicode
  // Path field when there is one, else from the OEM code page (CP437 outside Windows).
  WideString name() const;

  bool encrypted() const { return (flags & kFlagEncrypted) != 0; }
  uint8_t host_system() const { return static_cast<uint8_t>(version_made_by >> 8); }
  // The Unix mode bits (type and permissions) of an entry made on Unix.
  std::optional<uint32_t> unix_mode() const {
    if (host_system() != kHostUnix) return std::nullopt;
    return external_attributes >> 16;
  }
  DosDateTime dos_modified() const { return DecodeDosDateTime(dos_date, dos_time); }
};

}  // namespace sfx::zip
