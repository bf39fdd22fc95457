/*
 * Walks a header's extra-field block record by record and hands each known id to a small reader
 * that fills the shared ExtraFields. Zip64 data is mandatory once the header announces it, so its
 * faults come back as a Status and end the walk. The timestamp, NTFS and Unicode path readers
 * return nothing: on data they cannot use they leave their optional as it was, so an earlier valid
 * field of the same kind survives a later bad one. After a failure the output may be partly
 * filled.
 */
#include "zip/zip_extra_fields.h"

#include "common/scramble.h"
#include "zip/zip_bytes.h"
#include "zip/zip_error.h"
#include "zip/zip_format.h"

namespace sfx::zip {
namespace {

constexpr uint8_t kTimestampHasModified = 0x01;
constexpr uint16_t kNtfsTimesTag = 0x0001;
constexpr uint16_t kNtfsTimesSize = 24;
constexpr uint8_t kUnicodePathVersion = 1;

// The detail alone: the caller adds where the field is and makes the message (ZipFailure).
Status BadExtra(std::initializer_list<TextPiece> detail) {
  std::string text;
  AppendPieces(text, detail);
  return Status(StatusCode::kBadExtraField, std::move(text));
}
Status BadExtra(const char* detail) {
  // Spelled out: clang would take `{detail}` for a const char* and call this function again.
  return BadExtra(std::initializer_list<TextPiece>{TextPiece(detail)});
}

// The data carries no tags, so `needs` alone decides what each value means: with only
// compressed_size set, the first 8 bytes are the compressed size. Reading in another order would
// silently swap values. Bytes left after the last needed value are ignored.
Status ReadZip64(std::string_view data, const Zip64Needs& needs, ExtraFields* out) {
  ByteCursor cursor(data);
  // Values appear only for the header fields that hold a marker, in this fixed order.
  if (needs.size && !cursor.Read64(&out->zip64_size)) return BadExtra("Zip64 field lacks the size");
  if (needs.compressed_size && !cursor.Read64(&out->zip64_compressed_size)) {
    return BadExtra("Zip64 field lacks the compressed size");
  }
  if (needs.local_header_offset && !cursor.Read64(&out->zip64_local_header_offset)) {
    return BadExtra("Zip64 field lacks the local header offset");
  }
  if (needs.disk && !cursor.Read32(&out->zip64_disk)) {
    return BadExtra("Zip64 field lacks the disk number");
  }
  return Status::Ok();
}

void ReadTimestamp(std::string_view data, ExtraFields* out) {
  ByteCursor cursor(data);
  uint8_t flags = 0;
  uint32_t modified = 0;
  // The central copy holds the modification time only, whatever the flags say of the others.
  if (!cursor.Read8(&flags) || (flags & kTimestampHasModified) == 0) return;
  if (!cursor.Read32(&modified)) return;
  // The cast keeps the 32 bits as a signed count, so 0xFFFFFFFF becomes -1, a second before 1970.
  out->unix_modified = ZipTimestamp{static_cast<int32_t>(modified), 0};
}

void ReadNtfs(std::string_view data, ExtraFields* out) {
  ByteCursor cursor(data);
  if (!cursor.Skip(4)) return;  // reserved
  uint16_t tag = 0;
  uint16_t size = 0;
  // Attributes with another tag or size are stepped over; the first one that matches ends the
  // search, even when its time is zero and so counts as absent.
  while (cursor.Read16(&tag) && cursor.Read16(&size)) {
    std::string_view value;
    if (!cursor.ReadBytes(size, &value)) return;
    if (tag == kNtfsTimesTag && size == kNtfsTimesSize) {
      const uint64_t modified = LoadLe64(value.data());
      if (modified != 0) out->ntfs_modified = FromNtfsTime(modified);
      return;
    }
  }
}

void ReadUnicodePath(std::string_view data, std::string_view raw_name, ExtraFields* out) {
  ByteCursor cursor(data);
  uint8_t version = 0;
  uint32_t name_crc = 0;
  if (!cursor.Read8(&version) || version != kUnicodePathVersion || !cursor.Read32(&name_crc)) {
    return;
  }
  // A CRC that differs means the name was changed by a tool that did not know the field.
  if (name_crc != Crc32(raw_name)) return;
  const std::string_view path = cursor.rest();
  if (path.empty() || !IsValidUtf8(path)) return;
  out->unicode_path = path;
}

}  // namespace

Status ParseExtraFields(std::string_view block, const Zip64Needs& needs, std::string_view raw_name,
                        ExtraFields* out) {
  *out = ExtraFields{};
  ByteCursor cursor(block);
  // With at least 4 bytes left, neither header read below can fail, which is why their results are
  // dropped.
  while (cursor.remaining() >= kExtraHeaderSize) {
    uint16_t id = 0;
    uint16_t length = 0;
    (void)cursor.Read16(&id);
    (void)cursor.Read16(&length);
    std::string_view data;
    if (!cursor.ReadBytes(length, &data)) {
      return BadExtra({"extra field ", TextPiece::Hex(id, 4), " runs past the extra fields"});
    }
    switch (id) {
      case kExtraZip64: {
        if (out->has_zip64) return BadExtra("two Zip64 fields");
        out->has_zip64 = true;
        SFX_RETURN_IF_ERROR(ReadZip64(data, needs, out));
        break;
      }
      case kExtraTimestamp: ReadTimestamp(data, out); break;
      case kExtraNtfs: ReadNtfs(data, out); break;
      case kExtraUnicodePath: ReadUnicodePath(data, raw_name, out); break;
      case kExtraAes: out->has_aes = true; break;
      default: break;
    }
  }
  // Aligning tools (zipalign) pad with up to three zero bytes; anything else is damage.
  for (const char c : cursor.rest()) {
    if (c != 0) return BadExtra("bytes after the last extra field");
  }
  // This has to wait until the walk is over, because the Zip64 record may stand anywhere in the
  // block.
  if ((needs.size || needs.compressed_size || needs.local_header_offset || needs.disk) &&
      !out->has_zip64) {
    return BadExtra("Zip64 values announced but no Zip64 field");
  }
  return Status::Ok();
}

bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t extra = 0;
    char32_t code = 0;
    char32_t min = 0;
    if ((lead & 0xE0) == 0xC0) {
      extra = 1, code = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, code = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, code = lead & 0x07, min = 0x10000;
    } else {
      return false;
    }
    // `i` is below the size, so the subtraction cannot wrap. A three-byte lead with 2 bytes left,
    // itself included, gives 2 <= 2 and fails before text[i + k] could read past the end.
    if (text.size() - i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // C0 80 decodes to 0, below its minimum of 0x80; ED A0 80 gives 0xD800, a surrogate; F4 90 80
    // 80 gives 0x110000, past the last code point.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace sfx::zip
