/*
 * Builds small Windows images in memory, so that tests can choose every section and directory.
 * MakeImage reserves a header block of 0x400 bytes, then goes through the sections once, filling
 * in each table entry and appending the padded data, so file offsets come from the output's length
 * at that moment. Totals and directories follow, then the overlay, and the checksum last.
 * MakeProgram puts together the usual three sections and hands them to MakeImage.
 */
#include "pe_fixture.h"

namespace sfx::pack::testing {

// The address depends on the index alone (0 gives 0x1000, 1 gives 0x2000), so a section's data
// must fit in 0x1000 bytes to stay clear of the next one.
uint32_t FixtureAddress(int index) {
  return kFixtureSectionAlignment * static_cast<uint32_t>(index + 1);
}

std::string MakeImage(const FixtureImage& image) {
  constexpr size_t kPe = 0x80;
  constexpr size_t kOptional = kPe + 24;
  constexpr size_t kHeaders = 0x400;
  std::string out(kHeaders, '\0');
  out[0] = 'M';
  out[1] = 'Z';
  PutLe32(out, 0x3C, kPe);
  out.replace(kPe, 4, std::string("PE\0\0", 4));
  PutLe16(out, kPe + 4, 0x8664);
  PutLe16(out, kPe + 6, static_cast<uint16_t>(image.sections.size()));
  PutLe16(out, kPe + 20, 240);
  PutLe16(out, kPe + 22, 0x0022);
  PutLe16(out, kOptional, 0x020B);
  PutLe32(out, kOptional + 16, image.entry_point);
  PutLe32(out, kOptional + 32, kFixtureSectionAlignment);
  PutLe32(out, kOptional + 36, kFixtureFileAlignment);
  PutLe32(out, kOptional + 60, kHeaders);
  PutLe16(out, kOptional + 68, 2);  // a GUI program
  PutLe32(out, kOptional + 108, 16);

  uint32_t initialized = 0;
  // The optional header is 112 bytes and 16 directories of 8, so the table starts at 0x188; the
  // header block has room for 15 entries of 40 bytes.
  size_t table = kOptional + 240;
  for (size_t i = 0; i < image.sections.size(); ++i) {
    const FixtureSection& section = image.sections[i];
    const auto raw_size =
        static_cast<uint32_t>(AlignUp(section.data.size(), kFixtureFileAlignment));
    const size_t header = table + 40 * i;
    // Overwrites as many bytes as the name has, so nothing shifts; a name may have at most 8.
    out.replace(header, section.name.size(), section.name);
    PutLe32(out, header + 8, static_cast<uint32_t>(section.data.size()));
    PutLe32(out, header + 12, FixtureAddress(static_cast<int>(i)));
    PutLe32(out, header + 16, raw_size);
    // Must be read before the data is appended: the current end is where this section begins.
    PutLe32(out, header + 20, static_cast<uint32_t>(out.size()));
    PutLe32(out, header + 36, section.characteristics);
    if ((section.characteristics & kSectionInitializedData) != 0) initialized += raw_size;
    out += section.data;
    out.resize(out.size() + raw_size - section.data.size(), '\0');
  }
  const auto directory = [&](int index, int section) {
    // A negative index leaves the directory zero, which means the image has none.
    if (section < 0) return;
    const size_t at = kOptional + 112 + 8 * static_cast<size_t>(index);
    PutLe32(out, at, FixtureAddress(section));
    PutLe32(out, at + 4, static_cast<uint32_t>(image.sections[section].data.size()));
  };
  directory(kResourceDirectory, image.resource_section);
  directory(kBaseRelocationDirectory, image.relocation_section);
  directory(3, image.exception_section);
  PutLe32(out, kOptional + 8, initialized);
  PutLe32(out, kOptional + 56, FixtureAddress(static_cast<int>(image.sections.size())));
  out += image.overlay;
  // Has to come last, since any later change to the bytes would make the checksum wrong.
  PutLe32(out, kOptional + 64, PeChecksum(out, kOptional + 64));
  return out;
}

std::string MakeProgram(const std::vector<Resource>& resources, std::string overlay) {
  FixtureImage image;
  image.sections.push_back({".text", std::string(0x300, '\xC3'), 0x60000020});
  // Resource data is referred to by image address, so it is laid out for the address of index 1,
  // its place in this list.
  image.sections.push_back({".rsrc", *LayOutResources(resources, FixtureAddress(1))});
  std::string relocations;  // one block: page 0x1000, two entries
  AppendLe32(relocations, 0x1000);
  // The block's size: 8 bytes of header and two entries of 2.
  AppendLe32(relocations, 12);
  AppendLe16(relocations, 0xA010);
  AppendLe16(relocations, 0xA020);
  image.sections.push_back({".reloc", relocations, 0x42000040});
  image.resource_section = 1;
  image.relocation_section = 2;
  image.overlay = std::move(overlay);
  return MakeImage(image);
}

}  // namespace sfx::pack::testing
