// The zip format's records and numbers, shared by the reader and the writer so that they cannot
// drift apart. All integers are little-endian (APPNOTE.TXT, section 4).
#pragma once

#include <cstdint>

namespace sfx::zip {

// Record signatures.
inline constexpr uint32_t kLocalHeaderSignature = 0x04034B50;     // "PK\3\4"
inline constexpr uint32_t kCentralHeaderSignature = 0x02014B50;   // "PK\1\2"
inline constexpr uint32_t kEndRecordSignature = 0x06054B50;       // "PK\5\6"
inline constexpr uint32_t kZip64EndRecordSignature = 0x06064B50;  // "PK\6\6"
inline constexpr uint32_t kZip64LocatorSignature = 0x07064B50;    // "PK\6\7"
inline constexpr uint32_t kDataDescriptorSignature = 0x08074B50;  // "PK\7\8"

// Fixed parts of the records, in bytes.
inline constexpr int kLocalHeaderSize = 30;
inline constexpr int kCentralHeaderSize = 46;
inline constexpr int kEndRecordSize = 22;
inline constexpr int kZip64EndRecordSize = 56;  // with no extensible data
inline constexpr int kZip64LocatorSize = 20;
inline constexpr int kZip64EndRecordSizeFieldEnd = 12;  // its size field counts from here
inline constexpr int kMaxCommentLength = 0xFFFF;

// Values that mean "look in the Zip64 record or extra field".
inline constexpr uint16_t kZip64Marker16 = 0xFFFF;
inline constexpr uint32_t kZip64Marker32 = 0xFFFFFFFF;

// General purpose flags.
inline constexpr uint16_t kFlagEncrypted = 0x0001;
inline constexpr uint16_t kFlagDataDescriptor = 0x0008;  // CRC and sizes follow the data
inline constexpr uint16_t kFlagPatchedData = 0x0020;
inline constexpr uint16_t kFlagStrongEncryption = 0x0040;
inline constexpr uint16_t kFlagUtf8 = 0x0800;  // name and comment are UTF-8
inline constexpr uint16_t kFlagMaskedLocalHeader = 0x2000;

// Compression methods.
inline constexpr uint16_t kMethodStored = 0;
inline constexpr uint16_t kMethodShrink = 1;
inline constexpr uint16_t kMethodReduce1 = 2;
inline constexpr uint16_t kMethodReduce4 = 5;
inline constexpr uint16_t kMethodImplode = 6;
inline constexpr uint16_t kMethodDeflate = 8;
inline constexpr uint16_t kMethodDeflate64 = 9;
inline constexpr uint16_t kMethodBzip2 = 12;
inline constexpr uint16_t kMethodLzma = 14;
inline constexpr uint16_t kMethodZstdOld = 20;
inline constexpr uint16_t kMethodZstd = 93;
inline constexpr uint16_t kMethodXz = 95;
inline constexpr uint16_t kMethodPpmd = 98;
inline constexpr uint16_t kMethodAes = 99;

// Extra field ids.
inline constexpr uint16_t kExtraZip64 = 0x0001;
inline constexpr uint16_t kExtraNtfs = 0x000A;
inline constexpr uint16_t kExtraTimestamp = 0x5455;    // "UT": Unix times
inline constexpr uint16_t kExtraUnicodePath = 0x7075;  // "up": Info-ZIP UTF-8 name
inline constexpr uint16_t kExtraAes = 0x9901;
inline constexpr int kExtraHeaderSize = 4;  // id and length

// "Version made by", high byte: the system whose attributes fill the external attributes.
inline constexpr uint8_t kHostDos = 0;
inline constexpr uint8_t kHostUnix = 3;

// "Version needed to extract", times ten.
inline constexpr uint16_t kVersionStored = 10;
inline constexpr uint16_t kVersionDeflate = 20;
inline constexpr uint16_t kVersionZip64 = 45;

// MS-DOS attribute bits, in the low byte of the external attributes.
inline constexpr uint32_t kDosReadOnly = 0x01;
inline constexpr uint32_t kDosDirectory = 0x10;

// Unix file types, in the high 16 bits of the external attributes of Unix-made entries.
inline constexpr uint32_t kUnixTypeMask = 0170000;
inline constexpr uint32_t kUnixRegular = 0100000;
inline constexpr uint32_t kUnixDirectory = 0040000;
inline constexpr uint32_t kUnixSymlink = 0120000;

// Traditional PKWARE encryption: the data starts with a 12-byte header whose last byte checks
// the password.
inline constexpr int kEncryptionHeaderSize = 12;

}  // namespace sfx::zip
