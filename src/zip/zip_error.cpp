#include "zip/zip_error.h"

namespace sfx::zip {

const char* ZipErrorText(int32_t code) {
  switch (static_cast<StatusCode>(code)) {
    case StatusCode::kOk: return "no error";
    case StatusCode::kFailed: return nullptr;  // not a zip code
    case StatusCode::kReadFailed: return "the archive cannot be read";
    case StatusCode::kNotZip: return "not a zip archive";
    case StatusCode::kMultiDisk: return "archives split over several disks are not supported";
    case StatusCode::kBadEndRecord: return "the end of central directory record is damaged";
    case StatusCode::kBadCentralDirectory: return "the central directory is damaged";
    case StatusCode::kEntryCountMismatch:
      return "the central directory does not hold the number of entries the archive declares";
    case StatusCode::kCancelled: return "cancelled";
    case StatusCode::kBadExtraField: return "an extra field is damaged";
    case StatusCode::kOverlappingEntries:
      return "entries overlap each other or the central directory (possible zip bomb)";
    case StatusCode::kCentralDirectoryTooLarge: return "the central directory is too large";
    case StatusCode::kBadLocalHeader: return "the local header of an entry is damaged or missing";
    case StatusCode::kLocalHeaderMismatch:
      return "the local header of an entry does not match the central directory";
    case StatusCode::kPasswordRequired: return "the entry is encrypted and needs a password";
    case StatusCode::kWrongPassword: return "wrong password";
    case StatusCode::kCrcMismatch: return "CRC-32 mismatch: the entry's data is damaged";
    case StatusCode::kBadCompressedData: return "the compressed data is damaged";
    case StatusCode::kDataTooLong:
      return "the entry holds more data than it declares (possible zip bomb)";
    case StatusCode::kDataTooShort: return "the entry holds less data than it declares";
    case StatusCode::kBadDataDescriptor:
      return "the data descriptor is missing or does not match the central directory";
    case StatusCode::kUnsupportedMethod: return "unsupported compression method";
    case StatusCode::kShrinkNotSupported: return "unsupported compression method: shrink";
    case StatusCode::kReduceNotSupported: return "unsupported compression method: reduce";
    case StatusCode::kImplodeNotSupported: return "unsupported compression method: implode";
    case StatusCode::kDeflate64NotSupported: return "unsupported compression method: deflate64";
    case StatusCode::kBzip2NotSupported: return "unsupported compression method: bzip2";
    case StatusCode::kLzmaNotSupported: return "unsupported compression method: LZMA";
    case StatusCode::kZstdNotSupported: return "unsupported compression method: Zstandard";
    case StatusCode::kXzNotSupported: return "unsupported compression method: xz";
    case StatusCode::kPpmdNotSupported: return "unsupported compression method: PPMd";
    case StatusCode::kAesNotSupported: return "unsupported encryption: AES";
    case StatusCode::kStrongEncryptionNotSupported:
      return "unsupported encryption: PKWARE strong encryption";
    case StatusCode::kPatchedDataNotSupported: return "unsupported feature: patched data";
    case StatusCode::kUnsafeName:
      return "the entry's name would place it outside the destination folder";
    case StatusCode::kReservedName:
      return "the entry's name holds characters or a device name that Windows cannot store";
    case StatusCode::kSymlinkEntry: return "the entry is a symbolic link, which is never created";
    case StatusCode::kDuplicateName: return "two entries of the archive have the same name";
    case StatusCode::kCreateFolderFailed: return "a folder cannot be created";
    case StatusCode::kCreateFileFailed: return "a file cannot be created";
    case StatusCode::kWriteFailed: return "a file cannot be written";
    case StatusCode::kNotEnoughSpace: return "not enough free space in the destination folder";
    case StatusCode::kPayloadUnusable:
    case StatusCode::kBlockedByService: return nullptr;  // not zip codes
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

void DetailPiece::AppendTo(std::string& text) const {
  if (digits_ == 0) {
    text += text_;
  } else if (digits_ > 0) {
    text += HexText(number_, digits_);
  } else {
    char digits[20];
    size_t count = 0;
    uint64_t value = number_;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (count > 0) text += digits[--count];
  }
}

Status ZipFailure(StatusCode code, std::initializer_list<DetailPiece> detail) {
  std::string text = ZipErrorText(code);
  text += ": ";
  const size_t start = text.size();
  for (const DetailPiece& piece : detail) piece.AppendTo(text);
  // An empty detail leaves the code's text alone.
  if (text.size() == start) text.resize(start - 2);
  return Status(code, std::move(text));
}

Status ZipFailure(StatusCode code, std::string_view detail) { return ZipFailure(code, {detail}); }

}  // namespace sfx::zip
