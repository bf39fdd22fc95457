// Small Windows programs made field by field, for the tests of sfxpack's PE code: headers, a
// section table and section data, nothing that runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pe_resources.h"

namespace sfx::pack::testing {

struct FixtureSection {
  std::string name;
  std::string data;
  uint32_t characteristics = kSectionInitializedData;
};

// The layout: sections from address 0x1000 on, one after another at multiples of 0x1000, their
// data from file offset 0x400 at multiples of 0x200. Data directories name sections by index.
struct FixtureImage {
  std::vector<FixtureSection> sections;
  int resource_section = -1;    // the resource directory: this section, whole
  int relocation_section = -1;  // the base relocations: this section, whole
  int exception_section = -1;   // data directory 3 (.pdata): this section, whole
  uint32_t entry_point = 0x1000;
  std::string overlay;  // bytes after the last section
};

inline constexpr uint32_t kFixtureSectionAlignment = 0x1000;
inline constexpr uint32_t kFixtureFileAlignment = 0x200;

// The address the section of `index` gets.
uint32_t FixtureAddress(int index);

// The program's bytes, with a correct checksum.
std::string MakeImage(const FixtureImage& image);

// A fixture with .text, a resource section holding `resources` and .reloc.
std::string MakeProgram(const std::vector<Resource>& resources, std::string overlay = {});

}  // namespace sfx::pack::testing
