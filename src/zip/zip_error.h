// Error codes of the zip engine and the status that carries them.
//
// The numbers are shown to users ("Error 11120: ...") and language packs word them by number,
// so a number keeps its meaning forever and is never reused. They lie in 11000-11999, away from
// the language pack's own text numbers (1-99 and 100000 up):
//   11001-11099  the archive as a whole (opening, central directory)
//   11101-11199  one entry's headers and data
//   11201-11299  features of an entry this engine does not support
//   11301-11399  reserved for the extraction (unsafe names, writing files)
#pragma once

#include <cstdint>
#include <string>

namespace sfx::zip {

enum class ZipError : int32_t {
  kOk = 0,

  kReadFailed = 11001,            // the archive file could not be read
  kNotZip = 11002,                // no end of central directory record
  kMultiDisk = 11003,             // split over several disks
  kBadEndRecord = 11004,          // end record, Zip64 end record or locator damaged
  kBadCentralDirectory = 11005,   // central directory missing, cut short or damaged
  kEntryCountMismatch = 11006,    // the end record's entry count differs from the directory
  kCancelled = 11007,             // the caller stopped the operation
  kBadExtraField = 11008,         // an extra field runs past its header or is malformed
  kOverlappingEntries = 11009,    // entries share bytes with each other or the directory
  kCentralDirectoryTooLarge = 11010,

  kBadLocalHeader = 11101,        // missing, cut short or outside the archive
  kLocalHeaderMismatch = 11102,   // name, method, flags, CRC or sizes differ from the directory
  kPasswordRequired = 11110,
  kWrongPassword = 11111,
  kCrcMismatch = 11120,
  kBadCompressedData = 11121,     // invalid deflate stream, or bytes after its end
  kDataTooLong = 11122,           // more data than the declared size
  kDataTooShort = 11123,          // less data than the declared size
  kBadDataDescriptor = 11124,     // missing, or different from the directory

  kUnsupportedMethod = 11201,     // a method number with no name of its own here
  kShrinkNotSupported = 11202,
  kReduceNotSupported = 11203,
  kImplodeNotSupported = 11204,
  kDeflate64NotSupported = 11205,
  kBzip2NotSupported = 11206,
  kLzmaNotSupported = 11207,
  kZstdNotSupported = 11208,
  kXzNotSupported = 11209,
  kPpmdNotSupported = 11210,
  kAesNotSupported = 11211,
  kStrongEncryptionNotSupported = 11212,
  kPatchedDataNotSupported = 11213,

  kUnsafeName = 11301,            // the name would land outside the destination folder
  kReservedName = 11302,          // characters or a device name Windows cannot store
  kSymlinkEntry = 11303,          // links are never made
  kDuplicateName = 11304,         // two entries would write one path
  kCreateFolderFailed = 11305,
  kCreateFileFailed = 11306,
  kWriteFailed = 11307,
  kNotEnoughSpace = 11308,
};

// The English text of a code ("wrong password"; "no error" for 0), or nullptr for a number
// that is not one of the codes above.
const char* ZipErrorText(int32_t code);
inline const char* ZipErrorText(ZipError code) { return ZipErrorText(static_cast<int32_t>(code)); }

// Success, or a zip error code with a detail that names what failed ("entry 'a.txt': computed
// 71beeff9, stored e8b7be43").
class [[nodiscard]] ZipStatus {
 public:
  ZipStatus() = default;
  ZipStatus(ZipError code, std::string detail) : code_(code), detail_(std::move(detail)) {}
  static ZipStatus Ok() { return ZipStatus(); }

  bool ok() const { return code_ == ZipError::kOk; }
  explicit operator bool() const { return ok(); }
  ZipError code() const { return code_; }
  const std::string& detail() const { return detail_; }
  // The code's text followed by the detail; empty for success.
  std::string message() const;

 private:
  ZipError code_ = ZipError::kOk;
  std::string detail_;
};

// `value` in lowercase hexadecimal with at least `digits` digits, for details ("crc 3bb935c6").
std::string HexText(uint64_t value, int digits = 8);

}  // namespace sfx::zip
