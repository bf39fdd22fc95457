#include "zip/zip_error.h"

#include <cstring>

namespace sfx::zip {

namespace {

// The texts of the zip codes in the order of their numbers, each ended by a NUL. A table costs
// less than a switch's chain of compares, one per code.
constexpr char kTexts[] =
    "the archive cannot be read\0"                           // kReadFailed
    "not a zip archive\0"                                    // kNotZip
    "archives split over several disks are not supported\0"  // kMultiDisk
    "the end of central directory record is damaged\0"       // kBadEndRecord
    "the central directory is damaged\0"                     // kBadCentralDirectory
    "the central directory does not hold the number of entries the archive declares\0"  // kEntryCountMismatch
    "cancelled\0"                                                                // kCancelled
    "an extra field is damaged\0"                                                // kBadExtraField
    "entries overlap each other or the central directory (possible zip bomb)\0"  // kOverlappingEntries
    "the central directory is too large\0"                  // kCentralDirectoryTooLarge
    "the local header of an entry is damaged or missing\0"  // kBadLocalHeader
    "the local header of an entry does not match the central directory\0"  // kLocalHeaderMismatch
    "the entry is encrypted and needs a password\0"                        // kPasswordRequired
    "wrong password\0"                                                     // kWrongPassword
    "CRC-32 mismatch: the entry's data is damaged\0"                       // kCrcMismatch
    "the compressed data is damaged\0"                                     // kBadCompressedData
    "the entry holds more data than it declares (possible zip bomb)\0"     // kDataTooLong
    "the entry holds less data than it declares\0"                         // kDataTooShort
    "the data descriptor is missing or does not match the central directory\0"  // kBadDataDescriptor
    "unsupported compression method\0"                    // kUnsupportedMethod
    "unsupported compression method: shrink\0"            // kShrinkNotSupported
    "unsupported compression method: reduce\0"            // kReduceNotSupported
    "unsupported compression method: implode\0"           // kImplodeNotSupported
    "unsupported compression method: deflate64\0"         // kDeflate64NotSupported
    "unsupported compression method: bzip2\0"             // kBzip2NotSupported
    "unsupported compression method: LZMA\0"              // kLzmaNotSupported
    "unsupported compression method: Zstandard\0"         // kZstdNotSupported
    "unsupported compression method: xz\0"                // kXzNotSupported
    "unsupported compression method: PPMd\0"              // kPpmdNotSupported
    "unsupported encryption: AES\0"                       // kAesNotSupported
    "unsupported encryption: PKWARE strong encryption\0"  // kStrongEncryptionNotSupported
    "unsupported feature: patched data\0"                 // kPatchedDataNotSupported
    "the entry's name would place it outside the destination folder\0"                // kUnsafeName
    "the entry's name holds characters or a device name that Windows cannot store\0"  // kReservedName
    "the entry is a symbolic link, which is never created\0"  // kSymlinkEntry
    "two entries of the archive have the same name\0"         // kDuplicateName
    "a folder cannot be created\0"                            // kCreateFolderFailed
    "a file cannot be created\0"                              // kCreateFileFailed
    "a file cannot be written\0"                              // kWriteFailed
    "not enough free space in the destination folder\0"       // kNotEnoughSpace
    "the entry's name is the one the installer's lock file has in the destination folder\0"  // kLockName
    "the .xz stream is damaged\0"                                  // kXzBadFormat
    "the .xz stream uses a feature that is not supported\0"        // kXzUnsupported
    "the .xz block's check does not match: its data is damaged\0"  // kXzCheckMismatch
    "the LZMA data is damaged\0"                                   // kLzmaBadData
    "the compressed stream is cut short\0"                         // kLzmaTruncated
    "the compressed stream needs more memory than the limit\0"     // kLzmaLimitExceeded
    "the sizes of the .xz stream disagree\0";                      // kXzSizeMismatch

// The codes, as runs of consecutive numbers from `first` to `last`, in the order of kTexts.
struct CodeRun {
  StatusCode first;
  StatusCode last;
};
constexpr CodeRun kRuns[] = {
    {StatusCode::kReadFailed, StatusCode::kCentralDirectoryTooLarge},
    {StatusCode::kBadLocalHeader, StatusCode::kLocalHeaderMismatch},
    {StatusCode::kPasswordRequired, StatusCode::kWrongPassword},
    {StatusCode::kCrcMismatch, StatusCode::kBadDataDescriptor},
    {StatusCode::kUnsupportedMethod, StatusCode::kPatchedDataNotSupported},
    {StatusCode::kUnsafeName, StatusCode::kLockName},
    {StatusCode::kXzBadFormat, StatusCode::kXzSizeMismatch},
};

constexpr size_t CountTexts() {
  size_t count = 0;
  for (const char c : kTexts) count += c == '\0' ? 1 : 0;
  return count - 1;  // the literal's own end
}
constexpr size_t CountCodes() {
  size_t count = 0;
  for (const CodeRun& run : kRuns) {
    count +=
        static_cast<size_t>(static_cast<int32_t>(run.last) - static_cast<int32_t>(run.first) + 1);
  }
  return count;
}
static_assert(CountTexts() == CountCodes(), "one text per code of the runs");

}  // namespace

const char* ZipErrorText(int32_t code) {
  if (code == 0) return "no error";
  const char* text = kTexts;
  for (const CodeRun& run : kRuns) {
    const int32_t first = static_cast<int32_t>(run.first);
    const int32_t last = static_cast<int32_t>(run.last);
    // Texts before `code` in its run, or all of the run's when `code` is not in it.
    int32_t skip = last - first + 1;
    if (code >= first && code <= last) skip = code - first;
    for (; skip > 0; --skip) text += std::strlen(text) + 1;
    if (code >= first && code <= last) return text;
  }
  return nullptr;
}

Status ZipFailure(StatusCode code, std::initializer_list<TextPiece> detail) {
  std::string text = ZipErrorText(code);
  text += ": ";
  const size_t start = text.size();
  AppendPieces(text, detail);
  // An empty detail leaves the code's text alone.
  if (text.size() == start) text.resize(start - 2);
  return Status(code, std::move(text));
}

Status ZipFailure(StatusCode code, std::string_view detail) {
  // Spelled out: clang would take `{detail}` for a string_view and call this function again.
  return ZipFailure(code, std::initializer_list<TextPiece>{TextPiece(detail)});
}

}  // namespace sfx::zip
