// The codes a failed Status carries.
//
// A number is shown to users ("Error 11120: ...") and language packs word it by number, so a
// number keeps its meaning forever and is never reused. Codes other than kOk and kFailed lie in
// 11000-11999, away from the language pack's own text numbers (1-99 and 100000 up):
//   11001-11099  the zip archive as a whole (opening, central directory)
//   11101-11199  one zip entry's headers and data
//   11201-11299  features of a zip entry the engine does not support
//   11301-11399  the extraction (unsafe names, writing files)
//   11401-11499  the package as the installer prepares it
//   11501-11599  LZMA, LZMA2 and .xz streams
// The zip engine calls them StatusCode and gives them their English text (zip/zip_error.h).
#pragma once

#include <cstdint>

namespace sfx {

enum class StatusCode : int32_t {
  kOk = 0,
  kFailed = -1,  // a failure with no code of its own: its message says it all

  kReadFailed = 11001,           // the archive file could not be read
  kNotZip = 11002,               // no end of central directory record
  kMultiDisk = 11003,            // split over several disks
  kBadEndRecord = 11004,         // end record, Zip64 end record or locator damaged
  kBadCentralDirectory = 11005,  // central directory missing, cut short or damaged
  kEntryCountMismatch = 11006,   // the end record's entry count differs from the directory
  kCancelled = 11007,            // the caller stopped the operation
  kBadExtraField = 11008,        // an extra field runs past its header or is malformed
  kOverlappingEntries = 11009,   // entries share bytes with each other or the directory
  kCentralDirectoryTooLarge = 11010,

  kBadLocalHeader = 11101,       // missing, cut short or outside the archive
  kLocalHeaderMismatch = 11102,  // name, method, flags, CRC or sizes differ from the directory
  kPasswordRequired = 11110,
  kWrongPassword = 11111,
  kCrcMismatch = 11120,
  kBadCompressedData = 11121,  // invalid deflate stream, or bytes after its end
  kDataTooLong = 11122,        // more data than the declared size
  kDataTooShort = 11123,       // less data than the declared size
  kBadDataDescriptor = 11124,  // missing, or different from the directory

  kUnsupportedMethod = 11201,  // a method number with no name of its own here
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

  kUnsafeName = 11301,     // the name would land outside the destination folder
  kReservedName = 11302,   // characters or a device name Windows cannot store
  kSymlinkEntry = 11303,   // links are never made
  kDuplicateName = 11304,  // two entries would write one path
  kCreateFolderFailed = 11305,
  kCreateFileFailed = 11306,
  kWriteFailed = 11307,
  kNotEnoughSpace = 11308,
  kLockName = 11309,  // the installer's lock file has that name in the destination

  kPayloadUnusable = 11401,   // the payload archive cannot be read or is empty
  kBlockedByService = 11402,  // the publisher's web service blocks the package

  kXzBadFormat = 11501,        // an .xz stream's header, footer, block header or index damaged
  kXzUnsupported = 11502,      // a filter, check or option this decoder does not have
  kXzCheckMismatch = 11503,    // a block's check (CRC-32, CRC-64, SHA-256) differs
  kLzmaBadData = 11504,        // damaged LZMA or LZMA2 data
  kLzmaTruncated = 11505,      // the stream ends before its end
  kLzmaLimitExceeded = 11506,  // a dictionary or block larger than the decoder's limits
  kXzSizeMismatch = 11507,     // sizes in headers, index and data disagree
};

}  // namespace sfx
