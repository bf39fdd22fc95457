// Rebuilding a program's resource section: what is read back, and the headers that must follow
// when the section grows or shrinks and the relocations behind it move.
#include "pe_resources.h"

#include <gtest/gtest.h>

#include "pe_fixture.h"

namespace sfx::pack {
namespace {

using testing::FixtureAddress;
using testing::FixtureImage;
using testing::kFixtureFileAlignment;
using testing::kFixtureSectionAlignment;
using testing::MakeImage;
using testing::MakeProgram;

Resource Make(ResourceKey type, ResourceKey name, uint16_t language, std::string data) {
  return Resource{std::move(type), std::move(name), language, 0, std::move(data)};
}
// A key with text is a name; its number stays 0.
ResourceKey Name(std::u16string text) { return ResourceKey{0, std::move(text)}; }

// Out of directory order on purpose, with named and numbered types and names mixed, one icon in
// two languages, and data of uneven lengths, so that sorting, nesting and padding all get used.
std::vector<Resource> Sample() {
  return {Make(ResourceKey::Id(kResourceManifest), ResourceKey::Id(1), 0x409, "<assembly/>"),
          Make(Name(u"LPK"), Name(u"PACK"), 0, std::string(300, 'p')),
          Make(ResourceKey::Id(kResourceIcon), ResourceKey::Id(2), 0x409, "icon two"),
          Make(ResourceKey::Id(kResourceIcon), ResourceKey::Id(2), 0x419, "icon two, ru"),
          Make(ResourceKey::Id(kResourceIcon), Name(u"B"), 0x409, "named icon"),
          Make(Name(u"A"), ResourceKey::Id(5), 0, "x")};
}

// In directory order: types, names, languages.
std::vector<Resource> Sorted(std::vector<Resource> resources) {
  // Relies on the ordering of ResourceKey itself, so the expected order of names and numbers is
  // the one the resource code defines.
  std::sort(resources.begin(), resources.end(), [](const Resource& a, const Resource& b) {
    return std::tie(a.type, a.name, a.language) < std::tie(b.type, b.name, b.language);
  });
  return resources;
}

void ExpectSame(const std::vector<Resource>& want, const std::vector<Resource>& got) {
  // Stops this helper before the loop could index past the shorter list; the calling test goes on.
  ASSERT_EQ(want.size(), got.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_TRUE(want[i].type == got[i].type) << i;
    EXPECT_TRUE(want[i].name == got[i].name) << i;
    EXPECT_EQ(want[i].language, got[i].language) << i;
    EXPECT_EQ(want[i].data, got[i].data) << i;
  }
}

// Failures are recorded here and give an empty list, so a caller comparing it with resources fails
// as well instead of dereferencing an error.
std::vector<Resource> ReadBack(const std::string& image) {
  auto headers = ParsePeHeaders(image);
  EXPECT_TRUE(headers) << headers.message();
  if (!headers) return {};
  auto resources = ReadResources(*headers, image);
  EXPECT_TRUE(resources) << resources.message();
  return resources ? *resources : std::vector<Resource>{};
}

// What a loader and the checksum tools expect of any image: sections one after another in
// memory and in the file at their alignments, the image's size, the initialised data and the
// checksum agreeing with the sections and the bytes.
void ExpectWellFormed(const std::string& image) {
  auto headers = ParsePeHeaders(image);
  ASSERT_TRUE(headers) << headers.message();
  // The first section of a fixture lies at address 0x1000 and at file offset 0x400, right behind
  // the headers.
  uint64_t next_address = kFixtureSectionAlignment, next_raw = 0x400, initialized = 0;
  for (const PeSection& s : headers->sections) {
    EXPECT_EQ(s.virtual_address, next_address) << s.name;
    EXPECT_EQ(s.raw_pointer, next_raw) << s.name;
    EXPECT_EQ(s.raw_size % kFixtureFileAlignment, 0u) << s.name;
    // Holds because the fixtures store all their data in the file and have no zero-filled tail
    // that exists only in memory.
    EXPECT_GE(s.raw_size, s.virtual_size) << s.name;
    // Memory and file advance separately: a section of 0x3100 bytes at 0x2000 ends at 0x5100, so
    // the next starts at 0x6000, while in the file it follows directly after the padded data.
    next_address = AlignUp(s.virtual_address + s.virtual_size, kFixtureSectionAlignment);
    next_raw = s.raw_pointer + s.raw_size;
    if ((s.characteristics & kSectionInitializedData) != 0) initialized += s.raw_size;
  }
  // After the loop this is the end of the last section, rounded up, which is what the image size
  // must be.
  EXPECT_EQ(Le32(image, headers->size_of_image_at()), next_address);
  EXPECT_EQ(Le32(image, headers->initialized_data_at()), initialized);
  EXPECT_EQ(Le32(image, headers->checksum_at()), PeChecksum(image, headers->checksum_at()));
  // Both directories must cover their section exactly. This is checked for an image emptied of
  // resources too, so its resource section has to remain.
  for (const int d : {kResourceDirectory, kBaseRelocationDirectory}) {
    const PeDirectory directory = headers->directory(d);
    const PeSection* section = headers->SectionAt(directory.address);
    ASSERT_NE(section, nullptr) << d;
    EXPECT_EQ(section->virtual_address, directory.address) << d;
    EXPECT_EQ(section->virtual_size, directory.size) << d;
  }
}

TEST(ResourceSectionTest, ReadsBackWhatWasLaidOut) {
  ExpectSame(Sorted(Sample()), ReadBack(MakeProgram(Sample())));
}

TEST(ResourceSectionTest, RefusesTwoResourcesOfOneTypeNameAndLanguage) {
  std::vector<Resource> resources = Sample();
  // A second copy of the manifest, equal in type, name and language; nothing in a directory could
  // tell the two apart.
  resources.push_back(resources.front());
  EXPECT_FALSE(LayOutResources(resources, 0x2000));
}

// The relocations behind the resources move when the section crosses a page, and stay
// byte for byte what they were; whatever followed the sections in the file follows them still.
TEST(ResourceSectionTest, ReplacingKeepsTheImageWellFormed) {
  const std::string overlay = "bytes after the sections";
  const std::string small = MakeProgram(Sample(), overlay);
  std::vector<Resource> large = Sample();
  large.push_back(Make(ResourceKey::Id(kResourceIcon), ResourceKey::Id(9), 0x409,
                       std::string(3 * kFixtureSectionAlignment + 5, 'i')));
  // The whole relocation block of the fixture, 12 bytes, taken before anything moves.
  const std::string relocations = small.substr(ParsePeHeaders(small)->sections[2].raw_pointer, 12);

  struct Case {
    const char* name;
    std::string before;
    std::vector<Resource> after;
  } cases[] = {
      {"grows across pages", small, large},
      {"shrinks back", *ReplaceResources(small, large), Sample()},
      {"empties", small, {}},
      {"stays", small, Sample()},
  };
  // Every case starts from a complete image; the shrinking one starts from the result of growing,
  // so the relocations have to move back to a lower address as well.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto replaced = ReplaceResources(c.before, c.after);
    ASSERT_TRUE(replaced) << replaced.message();
    ExpectWellFormed(*replaced);
    ExpectSame(Sorted(c.after), ReadBack(*replaced));
    auto headers = ParsePeHeaders(*replaced);
    const PeSection& reloc = headers->sections[2];
    EXPECT_EQ(replaced->substr(reloc.raw_pointer, 12), relocations);
    // The 0x300 bytes of .text are padded to 0x400 in the file and lie before the resources, so
    // they must not change at all.
    EXPECT_EQ(replaced->substr(0x400, 0x400), small.substr(0x400, 0x400));  // .text
    EXPECT_TRUE(replaced->ends_with(overlay));
  }
  auto grown = ParsePeHeaders(*ReplaceResources(small, large));
  // The added icon has 0x3005 bytes; with the rest, the resources fill four pages from 0x2000, and
  // the relocations move from 0x3000 to 0x6000.
  EXPECT_EQ(grown->sections[2].virtual_address, FixtureAddress(5));
}

TEST(ResourceSectionTest, RefusesImagesItCannotRebuildSafely) {
  // Makes an image that differs from an acceptable one only by `change`, which is applied before
  // the headers are written, so sizes, directories and checksum agree with it.
  const auto with = [](auto change) {
    FixtureImage image;
    image.sections.push_back({".text", std::string(0x100, '\xC3'), 0x60000020});
    image.sections.push_back({".rsrc", *LayOutResources(Sample(), FixtureAddress(1))});
    image.sections.push_back({".reloc", std::string(12, '\0')});
    image.resource_section = 1;
    image.relocation_section = 2;
    change(image);
    return MakeImage(image);
  };
  std::string signed_image = with([](FixtureImage&) {});
  // 0x98 is where the fixture's optional header starts and 112 where its directories do, 8 bytes
  // each. A certificate table is located by file offset, not by address; this one is set to the
  // end of the file with a size of 8, and the entry alone has to be enough for the refusal.
  PutLe32(signed_image, 0x98 + 112 + 8 * kCertificateDirectory,
          static_cast<uint32_t>(signed_image.size()));
  PutLe32(signed_image, 0x98 + 112 + 8 * kCertificateDirectory + 4, 8);
  struct Case {
    const char* name;
    std::string image;
    const char* problem;
  } cases[] = {
      {"data behind the resources", with([](FixtureImage& i) {
         // Becomes the fourth section, behind .reloc, so it would have to move whenever the
         // resources grow.
         i.sections.push_back({".data", "d"});
       }),
       "section '.data' follows the resources, and only the base relocations may"},
      {"a directory behind the resources", with([](FixtureImage& i) { i.exception_section = 2; }),
       "data directory 3 refers to the resources or what follows them"},
      {"no resources", with([](FixtureImage& i) { i.resource_section = -1; }),
       "it has no resource section"},
      {"entry point in the resources",
       with([](FixtureImage& i) { i.entry_point = FixtureAddress(1) + 4; }),
       "its entry point lies in or behind the resources"},
      {"signed", signed_image, "it carries a certificate table"},
  };
  for (const Case& c : cases) {
    auto replaced = ReplaceResources(c.image, Sample());
    ASSERT_FALSE(replaced) << c.name;
    // The exact message shows that the image was refused for the intended reason and not for
    // another one met earlier.
    EXPECT_EQ(replaced.message(), c.problem) << c.name;
  }
}

// A crafted directory whose entry leads back to the root: read as a loop, not for ever.
TEST(ResourceSectionTest, DamagedDirectoriesFailToRead) {
  const std::string program = MakeProgram(Sample());
  auto headers = ParsePeHeaders(program);
  // The section starts with the root table: a header of 16 bytes, then entries of 8, a key and an
  // offset. So 16 + 4 is the offset of the first type.
  const size_t root = headers->sections[1].raw_pointer;
  std::string looped = program;
  PutLe32(looped, root + 16 + 4, 0x80000000);  // the first type's table: the root again
  std::string outside = program;
  // The high bit marks a subdirectory; the rest is its offset from the root, here far beyond a
  // section of less than 0x1000 bytes.
  PutLe32(outside, root + 16 + 4, 0x80000000 | 0x7FFF0);
  for (const std::string* image : {&looped, &outside}) {
    auto resources = ReadResources(*ParsePeHeaders(*image), *image);
    EXPECT_FALSE(resources);
  }
}

}  // namespace
}  // namespace sfx::pack
