// The container appended behind the stub: constants shared by the reader and the writer, so
// that sfxpack and the stub cannot drift apart. All integers are little-endian.
#pragma once

#include <cstdint>
#include <string_view>

namespace sfx::container {

// Container header: signature (4), version (1), three zero bytes.
inline constexpr std::string_view kSignature = "WXCF";        // what the writer stores
inline constexpr std::string_view kLegacySignature = "VXCF";  // also accepted by the reader
inline constexpr uint8_t kVersion = 1;
inline constexpr int kHeaderSize = 8;
// The header sits at a multiple of kAlignment, at most kMaxHeaderOffset (still probed).
inline constexpr int64_t kAlignment = 512;
inline constexpr int64_t kMaxHeaderOffset = 8 * 1024 * 1024;

// Block header: signature "VBL\0" (4), size (8, signed, counts from offset 12 to the block's end),
// crc (4), flags (1), key (1), name length (2, unsigned), name, data.
inline constexpr std::string_view kBlockSignature{"VBL\0", 4};
inline constexpr int kBlockFixedSize = 20;     // bytes before the name
inline constexpr int kBlockSizeFieldEnd = 12;  // the size field counts from here
inline constexpr int kBlockSizeOverhead = 8;   // crc + flags + key + name length

inline constexpr uint8_t kFlagCheckCrc = 0x01;
inline constexpr uint8_t kFlagScrambled = 0x02;
inline constexpr uint8_t kFlagBit2 = 0x04;
inline constexpr int kFlagsShift = 4;  // bits 4-7 are kept as a number

// Our setup program carries these bytes (apps/sfx-setup/stub_marker.cpp); sfxpack builds a
// package only on an executable that holds them. Change the text when the setup program stops
// reading the containers that sfxpack writes. A program that looks for the marker must not hold
// its bytes, or it would pass for a stub itself: sfxpack uses it in constant expressions only.
inline constexpr std::string_view kStubMarker = "sfxkit setup program, container WXCF 1";

// Block names the stub reads.
inline constexpr std::string_view kConfigBlock = "config";
inline constexpr std::string_view kLanguagePackBlock = "lpk";
inline constexpr std::string_view kLogoBlock = "logo";
inline constexpr std::string_view kDescriptionBlockPrefix = "desc_";
inline constexpr std::string_view kZipBlock = "zip";

}  // namespace sfx::container
