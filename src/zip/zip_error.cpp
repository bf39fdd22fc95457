#include "zip/zip_error.h"

namespace sfx::zip {

const char* ZipErrorText(int32_t code) {
  switch (static_cast<ZipError>(code)) {
    case ZipError::kOk: return "no error";
    case ZipError::kFailed: return nullptr;  // not a zip code
    case ZipError::kReadFailed: return "the archive cannot be read";
    case ZipError::kNotZip: return "not a zip archive";
    case ZipError::kMultiDisk: return "archives split over several disks are not supported";
    case ZipError::kBadEndRecord: return "the end of central directory record is damaged";
    case ZipError::kBadCentralDirectory: return "the central directory is damaged";
    case ZipError::kEntryCountMismatch:
      return "the central directory does not hold the number of entries the archive declares";
    case ZipError::kCancelled: return "cancelled";
    case ZipError::kBadExtraField: return "an extra field is damaged";
    case ZipError::kOverlappingEntries:
      return "entries overlap each other or the central directory (possible zip bomb)";
    case ZipError::kCentralDirectoryTooLarge: return "the central directory is too large";
    case ZipError::kBadLocalHeader: return "the local header of an entry is damaged or missing";
    case ZipError::kLocalHeaderMismatch:
      return "the local header of an entry does not match the central directory";
    case ZipError::kPasswordRequired: return "the entry is encrypted and needs a password";
    case ZipError::kWrongPassword: return "wrong password";
    case ZipError::kCrcMismatch: return "CRC-32 mismatch: the entry's data is damaged";
    case ZipError::kBadCompressedData: return "the compressed data is damaged";
    case ZipError::kDataTooLong:
      return "the entry holds more data than it declares (possible zip bomb)";
    case ZipError::kDataTooShort: return "the entry holds less data than it declares";
    case ZipError::kBadDataDescriptor:
      return "the data descriptor is missing or does not match the central directory";
    case ZipError::kUnsupportedMethod: return "unsupported compression method";
    case ZipError::kShrinkNotSupported: return "unsupported compression method: shrink";
    case ZipError::kReduceNotSupported: return "unsupported compression method: reduce";
    case ZipError::kImplodeNotSupported: return "unsupported compression method: implode";
    case ZipError::kDeflate64NotSupported: return "unsupported compression method: deflate64";
    case ZipError::kBzip2NotSupported: return "unsupported compression method: bzip2";
    case ZipError::kLzmaNotSupported: return "unsupported compression method: LZMA";
    case ZipError::kZstdNotSupported: return "unsupported compression method: Zstandard";
    case ZipError::kXzNotSupported: return "unsupported compression method: xz";
    case ZipError::kPpmdNotSupported: return "unsupported compression method: PPMd";
    case ZipError::kAesNotSupported: return "unsupported encryption: AES";
    case ZipError::kStrongEncryptionNotSupported:
      return "unsupported encryption: PKWARE strong encryption";
    case ZipError::kPatchedDataNotSupported: return "unsupported feature: patched data";
    case ZipError::kUnsafeName:
      return "the entry's name would place it outside the destination folder";
    case ZipError::kReservedName:
      return "the entry's name holds characters or a device name that Windows cannot store";
    case ZipError::kSymlinkEntry: return "the entry is a symbolic link, which is never created";
    case ZipError::kDuplicateName: return "two entries of the archive have the same name";
    case ZipError::kCreateFolderFailed: return "a folder cannot be created";
    case ZipError::kCreateFileFailed: return "a file cannot be created";
    case ZipError::kWriteFailed: return "a file cannot be written";
    case ZipError::kNotEnoughSpace: return "not enough free space in the destination folder";
    case ZipError::kPayloadUnusable:
    case ZipError::kBlockedByService: return nullptr;  // not zip codes
  }
  return nullptr;
}

std::string HexText(uint64_t value, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  do {
    text.insert(text.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0 || static_cast<int>(text.size()) < digits);
  return text;
}

Status ZipFailure(ZipError code, std::string_view detail) {
  std::string text = ZipErrorText(code);
  if (!detail.empty()) {
    text += ": ";
    text += detail;
  }
  return Status(code, std::move(text));
}

}  // namespace sfx::zip
