// The headers of a Windows program (PE32 or PE32+), read from its bytes: what sfxpack needs to
// rebuild the stub's resources and to look at a package's signature.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace sfx::pack {

// Data directories used here.
inline constexpr int kResourceDirectory = 2;
inline constexpr int kCertificateDirectory = 4;  // a file offset, not an address
inline constexpr int kBaseRelocationDirectory = 5;

inline constexpr uint32_t kSectionInitializedData = 0x00000040;

struct PeSection {
  std::string name;  // up to 8 bytes, without the padding
  uint32_t virtual_size = 0;
  uint32_t virtual_address = 0;
  uint32_t raw_size = 0;
  uint32_t raw_pointer = 0;
  uint32_t characteristics = 0;
  size_t header_at = 0;  // where its 40-byte header lies in the file
};

struct PeDirectory {
  uint32_t address =
      0;  // an address relative to the image base; a file offset for kCertificateDirectory
  uint32_t size = 0;
};

// Offsets of header fields in the file, and the values sfxpack reads. Every offset has been
// checked to lie within the bytes parsed.
struct PeHeaders {
  size_t coff_at = 0;      // the COFF header, after "PE\0\0"
  size_t optional_at = 0;  // the optional header
  bool pe32_plus = false;
  uint32_t section_alignment = 0;
  uint32_t file_alignment = 0;
  uint32_t size_of_headers = 0;
  uint32_t symbol_table = 0;  // file offset of the COFF symbol table; 0 when stripped
  std::vector<PeDirectory> directories;
  std::vector<PeSection> sections;  // in the order of the section table

  size_t checksum_at() const { return optional_at + 64; }
  size_t size_of_image_at() const { return optional_at + 56; }
  size_t initialized_data_at() const { return optional_at + 8; }
  size_t directory_at(int index) const {
    return optional_at + (pe32_plus ? 112 : 96) + 8 * static_cast<size_t>(index);
  }
  size_t symbol_table_at() const { return coff_at + 8; }
  PeDirectory directory(int index) const {
    return index < static_cast<int>(directories.size()) ? directories[index] : PeDirectory{};
  }
  // The section holding the address `rva`, if any.
  const PeSection* SectionAt(uint32_t rva) const;
  // The end of the sections' data in the file: where whatever follows them (an overlay, a
  // package's container) begins.
  uint64_t SectionsEnd() const;
};

// Reads the headers of `image`, the file's first bytes: the whole file, or as much as holds the
// headers when `file_size` gives the whole file's size. Fails, with a message that does not
// name the file, when they are cut short or point outside the file. Values are not judged
// beyond that (an alignment may be 0): users check what they rely on.
Result<PeHeaders> ParsePeHeaders(std::string_view image,
                                 std::optional<uint64_t> file_size = std::nullopt);

// The bytes at address `rva`, `size` of them, within one section's data in the file. Nothing
// when they lie outside every section's data in `image`.
std::optional<std::string_view> BytesAt(const PeHeaders& headers, std::string_view image,
                                        uint32_t rva, uint32_t size);

// The header checksum of `image` as the linker and ImageHlp compute it: the 16-bit one's
// complement sum of the file (without the checksum field itself), plus the file's length.
uint32_t PeChecksum(std::string_view image, size_t checksum_at);

// Little-endian fields; the caller has checked that they lie within the bytes.
uint16_t Le16(std::string_view bytes, size_t at);
uint32_t Le32(std::string_view bytes, size_t at);
void PutLe16(std::string& bytes, size_t at, uint16_t value);
void PutLe32(std::string& bytes, size_t at, uint32_t value);
void AppendLe16(std::string& bytes, uint16_t value);
void AppendLe32(std::string& bytes, uint32_t value);

inline uint64_t AlignUp(uint64_t value, uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

}  // namespace sfx::pack
