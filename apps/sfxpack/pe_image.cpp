/*
 * Decodes a PE32 or PE32+ image held in memory into a PeHeaders value and answers questions about
 * it. Parsing follows a chain in which one structure gives the place or size of the next: DOS
 * header, COFF header, optional header, data directories, section table. Room for a structure is
 * checked before it is read, because the little-endian helpers do no checking themselves. The
 * section list filled here then lets SectionAt map an address to a section, and BytesAt map it on
 * to bytes of the file.
 */
#include "pe_image.h"

#include <algorithm>

namespace sfx::pack {
namespace {

using namespace std::string_view_literals;

constexpr size_t kPeHeaderPointer = 0x3C;
constexpr size_t kCoffHeaderSize = 20;
constexpr size_t kSectionHeaderSize = 40;
constexpr uint16_t kPe32Magic = 0x010B;
constexpr uint16_t kPe32PlusMagic = 0x020B;
constexpr uint32_t kMaxDirectories = 16;

}  // namespace

uint16_t Le16(std::string_view bytes, size_t at) {
  // The casts to uint8_t come first because char may be signed: a byte of 0x80 would otherwise
  // widen to a negative number and set the high bits. The bytes 34 12 read as 0x1234.
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1])
                                                                     << 8);
}
uint32_t Le32(std::string_view bytes, size_t at) {
  return static_cast<uint32_t>(Le16(bytes, at)) | static_cast<uint32_t>(Le16(bytes, at + 2)) << 16;
}
void PutLe16(std::string& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}
void PutLe32(std::string& bytes, size_t at, uint32_t value) {
  PutLe16(bytes, at, static_cast<uint16_t>(value & 0xFFFF));
  PutLe16(bytes, at + 2, static_cast<uint16_t>(value >> 16));
}
void AppendLe16(std::string& bytes, uint16_t value) {
  bytes.push_back(static_cast<char>(value & 0xFF));
  bytes.push_back(static_cast<char>(value >> 8));
}
void AppendLe32(std::string& bytes, uint32_t value) {
  AppendLe16(bytes, static_cast<uint16_t>(value & 0xFFFF));
  AppendLe16(bytes, static_cast<uint16_t>(value >> 16));
}

const PeSection* PeHeaders::SectionAt(uint32_t rva) const {
  for (const PeSection& section : sections) {
    // The larger size counts, so an address in a zero-filled tail or in stored padding still finds
    // its section. Subtracting after the lower bound is known avoids the wrap that virtual_address
    // + extent could have.
    const uint32_t extent = std::max(section.virtual_size, section.raw_size);
    if (rva >= section.virtual_address && rva - section.virtual_address < extent) return &section;
  }
  return nullptr;
}

uint64_t PeHeaders::SectionsEnd() const {
  uint64_t end = size_of_headers;
  for (const PeSection& section : sections) {
    // The raw_pointer of a section without stored data says nothing about the file, so it must not
    // move the end.
    if (section.raw_size != 0) {
      end = std::max<uint64_t>(end, uint64_t{section.raw_pointer} + section.raw_size);
    }
  }
  return end;
}

Result<PeHeaders> ParsePeHeaders(std::string_view image, std::optional<uint64_t> file_size) {
  using R = Result<PeHeaders>;
  if (image.size() < 0x40 || image.substr(0, 2) != "MZ") return R::Failure("no DOS header");
  const uint32_t pe = Le32(image, kPeHeaderPointer);
  // The size is compared before it is subtracted from, so the unsigned difference cannot wrap. The
  // sv literal keeps both NUL bytes in the comparison.
  if (pe > image.size() || image.size() - pe < 4 + kCoffHeaderSize ||
      image.substr(pe, 4) != "PE\0\0"sv) {
    return R::Failure("no PE header");
  }
  PeHeaders headers;
  headers.coff_at = pe + 4;
  headers.optional_at = headers.coff_at + kCoffHeaderSize;
  const uint16_t section_count = Le16(image, headers.coff_at + 2);
  headers.symbol_table = Le32(image, headers.symbol_table_at());
  const uint16_t optional_size = Le16(image, headers.coff_at + 16);
  if (image.size() - headers.optional_at < optional_size || optional_size < 2) {
    return R::Failure("the optional header is cut short");
  }
  const std::string_view optional = image.substr(headers.optional_at, optional_size);
  const uint16_t magic = Le16(optional, 0);
  if (magic != kPe32Magic && magic != kPe32PlusMagic) {
    return R::Failure("the optional header is neither PE32 nor PE32+");
  }
  headers.pe32_plus = magic == kPe32PlusMagic;
  const size_t count_at = headers.pe32_plus ? 108 : 92;
  // Besides the count, this covers the fixed fields read below and the ones that checksum_at and
  // size_of_image_at point to.
  if (optional.size() < count_at + 4) return R::Failure("the optional header is cut short");
  headers.section_alignment = Le32(optional, 32);
  headers.file_alignment = Le32(optional, 36);
  headers.size_of_headers = Le32(optional, 60);
  const uint32_t directory_count = Le32(optional, count_at);
  // A PE32 header with 16 directories needs 92 + 4 + 128 = 224 bytes.
  if (directory_count > kMaxDirectories ||
      optional.size() < count_at + 4 + size_t{8} * directory_count) {
    return R::Failure("the data directories do not fit the optional header");
  }
  for (uint32_t i = 0; i < directory_count; ++i) {
    const size_t at = count_at + 4 + size_t{8} * i;
    headers.directories.push_back(PeDirectory{Le32(optional, at), Le32(optional, at + 4)});
  }
  // The table starts after the declared size of the optional header, which may be more than the
  // directories fill.
  const size_t table_at = headers.optional_at + optional_size;
  if (table_at > image.size() || (image.size() - table_at) / kSectionHeaderSize < section_count) {
    return R::Failure("the section table is cut short");
  }
  for (uint16_t i = 0; i < section_count; ++i) {
    const size_t at = table_at + kSectionHeaderSize * i;
    PeSection section;
    section.name = std::string(image.substr(at, 8));
    // A name of exactly 8 bytes has no terminator and is kept whole.
    section.name.resize(section.name.find('\0') == std::string::npos ? section.name.size()
                                                                     : section.name.find('\0'));
    section.virtual_size = Le32(image, at + 8);
    section.virtual_address = Le32(image, at + 12);
    section.raw_size = Le32(image, at + 16);
    section.raw_pointer = Le32(image, at + 20);
    section.characteristics = Le32(image, at + 36);
    section.header_at = at;
    // The sum is taken in 64 bits, since two 32-bit fields could wrap to a small, plausible end.
    if (section.raw_size != 0 &&
        uint64_t{section.raw_pointer} + section.raw_size > file_size.value_or(image.size())) {
      return R::Failure("the data of section '" + section.name +
                        "' lies beyond the end of the file");
    }
    headers.sections.push_back(std::move(section));
  }
  return headers;
}

std::optional<std::string_view> BytesAt(const PeHeaders& headers, std::string_view image,
                                        uint32_t rva, uint32_t size) {
  const PeSection* section = headers.SectionAt(rva);
  if (section == nullptr) return std::nullopt;
  const uint64_t within = rva - section->virtual_address;
  // An address beyond the stored data exists only in memory, so there are no bytes to return.
  if (within + size > section->raw_size) return std::nullopt;
  const uint64_t at = section->raw_pointer + within;
  // The image may be just the start of the file, so a valid section can still end beyond it.
  if (at + size > image.size()) return std::nullopt;
  return image.substr(static_cast<size_t>(at), size);
}

uint32_t PeChecksum(std::string_view image, size_t checksum_at) {
  uint64_t sum = 0;
  const size_t size = image.size();
  for (size_t i = 0; i < size; i += 2) {
    uint32_t low = static_cast<uint8_t>(image[i]);
    uint32_t high = i + 1 < size ? static_cast<uint8_t>(image[i + 1]) : 0;
    // The field itself counts as zero.
    if (i >= checksum_at && i < checksum_at + 4) low = 0;
    if (i + 1 >= checksum_at && i + 1 < checksum_at + 4) high = 0;
    sum += low | high << 8;
    // The carry is folded back at once, which keeps the sum within 16 bits: 0xFFFF + 0x0002 =
    // 0x10001 becomes 0x0002.
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint32_t>(sum + size);
}

}  // namespace sfx::pack
