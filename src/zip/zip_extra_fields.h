// The extra fields of local and central headers: a list of (id, length, data) records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zip/zip_error.h"
#include "zip/zip_time.h"

namespace sfx::zip {

// Which values of a header are Zip64 markers, so that the Zip64 field must supply them, in
// this order.
struct Zip64Needs {
  bool size = false;
  bool compressed_size = false;
  bool local_header_offset = false;
  bool disk = false;
};

// What the reader takes from a header's extra fields. Views point into the parsed block.
struct ExtraFields {
  bool has_zip64 = false;
  uint64_t zip64_size = 0;  // valid where Zip64Needs asked for them
  uint64_t zip64_compressed_size = 0;
  uint64_t zip64_local_header_offset = 0;
  uint32_t zip64_disk = 0;
  std::optional<ZipTimestamp> unix_modified;  // extended timestamp (0x5455)
  std::optional<ZipTimestamp> ntfs_modified;  // NTFS times (0x000A)
  // The UTF-8 name of the Info-ZIP Unicode Path field (0x7075), only when the field's CRC
  // matches `raw_name` and the name is well-formed UTF-8.
  std::optional<std::string_view> unicode_path;
  bool has_aes = false;
};

// Walks the records of `block`. Fails (kBadExtraField, its message the detail alone, for the
// caller to place with ZipFailure) when a record runs past
// the block, when 1-3 bytes are left over that are not zero padding, when the Zip64 field
// appears twice or is shorter than `needs` asks, and when `needs` asks for values but the Zip64
// field is absent. Fields of other kinds and malformed optional fields (times, Unicode path) are
// skipped.
Status ParseExtraFields(std::string_view block, const Zip64Needs& needs, std::string_view raw_name,
                        ExtraFields* out);

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsValidUtf8(std::string_view text);

}  // namespace sfx::zip
