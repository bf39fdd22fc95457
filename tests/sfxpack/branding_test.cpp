// The publisher's icon and version resource: icon files read, group and pictures replaced,
// the version resource laid out as Windows reads it.
#include "branding.h"

#include <gtest/gtest.h>

#include <map>

#include "common/crc32.h"
#include "common/text.h"
#include "pe_fixture.h"

namespace sfx::pack {
namespace {

// A bitmap picture: the header, `width` x `width` pixels of 32 bits, the transparency mask.
std::string Bitmap(uint32_t width, uint16_t bits = 32) {
  // The header is 40 bytes: 16 written field by field and 24 left zero. A 16-pixel bitmap comes to
  // 40 + 1024 + 64 = 1128 bytes.
  std::string out;
  AppendLe32(out, 40);
  AppendLe32(out, width);
  // The stated height covers the pixels and the mask stacked below them, hence twice the real one.
  AppendLe32(out, 2 * width);
  AppendLe16(out, 1);
  AppendLe16(out, bits);
  out.append(24, '\0');
  // Four bytes a pixel whatever `bits` says, so a bitmap with another depth is wrong in its header
  // alone.
  out.append(width * width * 4, '\x7F');
  // The mask has one bit a pixel, and its rows are padded to whole groups of 4 bytes: 16 pixels
  // need 2 bytes but take 4.
  out.append((width + 31) / 32 * 4 * width, '\0');
  return out;
}

void AppendBe32(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

// A PNG chunk: length, type, data, and the CRC of type and data.
std::string Chunk(std::string_view type, std::string_view data) {
  std::string out;
  AppendBe32(out, static_cast<uint32_t>(data.size()));
  const std::string body = std::string(type) + std::string(data);
  AppendBe32(out, Crc32Update(0, body.data(), body.size()));
  return out.insert(4, body);
}

std::string PngHeader(uint32_t width, uint32_t height, uint8_t depth = 8, uint8_t color = 6) {
  std::string data;
  AppendBe32(data, width);
  AppendBe32(data, height);
  data += std::string{static_cast<char>(depth), static_cast<char>(color), 0, 0, 0};
  return Chunk("IHDR", data);
}

constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};

// A PNG file as its chunks lay it out (the pixel data is not a real stream: it is not read).
std::string Png(uint32_t width, uint32_t height = 0) {
  return std::string(kPngSignature) + PngHeader(width, height != 0 ? height : width) +
         Chunk("IDAT", "pixels") + Chunk("IEND", "");
}

const std::string kPng = Png(16);

// A picture of an icon file: its data, and the bits per pixel and size its entry states.
struct Picture {
  std::string data;
  uint16_t bits = 32;
  uint8_t side = 16;  // 0 means 256
};

// An icon file of `pictures`.
std::string IconFile(const std::vector<Picture>& pictures, uint16_t type = 1) {
  std::string out;
  AppendLe16(out, 0);
  AppendLe16(out, type);
  AppendLe16(out, static_cast<uint16_t>(pictures.size()));
  size_t offset = 6 + 16 * pictures.size();
  for (const auto& [data, bits, side] : pictures) {
    out += std::string{static_cast<char>(side), static_cast<char>(side), 0, 0};
    AppendLe16(out, 1);
    AppendLe16(out, bits);
    AppendLe32(out, static_cast<uint32_t>(data.size()));
    AppendLe32(out, static_cast<uint32_t>(offset));
    offset += data.size();
  }
  for (const auto& picture : pictures) out += picture.data;
  return out;
}

TEST(IconFileTest, ReadsBitmapAndPngPictures) {
  auto images = ParseIconFile(IconFile({{Bitmap(16), 0}, {kPng, 0}, {Png(256), 32, 0}}));
  ASSERT_TRUE(images) << images.message();
  ASSERT_EQ(images->size(), 3u);
  EXPECT_EQ((*images)[0].data, Bitmap(16));
  EXPECT_EQ((*images)[0].bit_count, 32);  // from the bitmap when the entry leaves it 0
  EXPECT_EQ((*images)[1].data, kPng);
  EXPECT_EQ((*images)[1].bit_count, 32);
  EXPECT_EQ((*images)[2].width, 0);  // 256
}

// A PNG picture is loaded by Windows only when it is drawn: one that is damaged, cut short or
// of another size than its entry states is refused here instead.
TEST(IconFileTest, RefusesPngPicturesWindowsCouldNotShow) {
  const std::string signature(kPngSignature);
  std::string bad_crc = Png(16);
  bad_crc[8 + 8 + 13] ^= 1;
  std::string short_header = signature + Chunk("IHDR", PngHeader(16, 16).substr(8, 12));
  const std::string rest = Chunk("IDAT", "pixels") + Chunk("IEND", "");
  std::string long_chunk = signature + PngHeader(16, 16) + Chunk("IDAT", "pixels");
  PutLe32(long_chunk, 33, 0x00010000);  // IDAT's length, big-endian: 256 bytes
  const struct {
    Picture picture;
    const char* problem;
  } cases[] = {
      {{signature + std::string(100, '\0')}, "is a PNG without its header chunk (IHDR)"},
      {{signature + Chunk("IDAT", "pixels") + PngHeader(16, 16) + Chunk("IEND", "")},
       "is a PNG without its header chunk (IHDR)"},
      {{signature}, "is a PNG without its header chunk (IHDR)"},
      {{short_header + rest}, "is a PNG without its header chunk (IHDR)"},
      {{bad_crc}, "is a PNG whose header chunk is damaged (its CRC does not match)"},
      {{signature + PngHeader(16, 16, 8, 1) + rest},
       "is a PNG of an invalid kind (bit depth 8, colour type 1)"},
      {{signature + PngHeader(16, 16, 3, 6) + rest},
       "is a PNG of an invalid kind (bit depth 3, colour type 6)"},
      {{Png(48), 32, 16}, "is a PNG of 48 by 48 pixels, but the icon's directory says 16 by 16"},
      {{Png(16, 32)}, "is a PNG of 16 by 32 pixels, but the icon's directory says 16 by 16"},
      {{Png(16), 32, 0}, "is a PNG of 16 by 16 pixels, but the icon's directory says 256 by 256"},
      {{Png(512), 32, 0},
       "is a PNG of 512 by 512 pixels, but the icon's directory says 256 by 256"},
      {{signature + PngHeader(16, 16) + rest.substr(0, rest.size() - 3)},
       "is a PNG cut short (it ends before its IEND chunk)"},
      {{long_chunk + Chunk("IEND", "")}, "is a PNG cut short (it ends before its IEND chunk)"},
      {{signature + PngHeader(16, 16) + Chunk("IEND", "")}, "is a PNG without image data (IDAT)"},
  };
  for (const auto& c : cases) {
    auto images = ParseIconFile(IconFile({{Bitmap(16)}, c.picture}));
    EXPECT_FALSE(images) << "accepted: " << c.problem;
    if (!images) {
      EXPECT_EQ(images.message(), std::string("picture 2 ") + c.problem);
    }
  }
}

// Each file is wrong in one respect and must give its exact message, with pictures counted from 1.
// The entry's size is taken from the data IconFile gets, so a bitmap cut to 600 bytes still has a
// consistent entry; it fails because 16 by 16 pixels need 1024 bytes after the header.
TEST(IconFileTest, RefusesWhatWindowsCouldNotShow) {
  // One byte short, so the only picture, which starts at 22, ends just past the end of the file.
  std::string beyond = IconFile({{Bitmap(16), 32}});
  beyond.resize(beyond.size() - 1);
  // Two entries need 38 bytes; 30 leave the header, the first entry and half of the second.
  std::string short_directory = IconFile({{Bitmap(16), 32}, {kPng, 32}}).substr(0, 30);
  const std::pair<std::string, std::string> cases[] = {
      {"", "not an icon file (.ico)"},
      {"BM a bitmap file", "not an icon file (.ico)"},
      {IconFile({{Bitmap(16), 32}}, 2), "a cursor (.cur), not an icon"},
      {IconFile({}), "the icon file holds no picture"},
      {short_directory, "the icon file is cut short (its directory lists 2 pictures)"},
      {beyond, "picture 1 lies beyond the end of the file or inside its directory"},
      {IconFile({{kPng, 32}, {std::string(60, 'x'), 32}}),
       "picture 2 is neither a PNG nor a bitmap"},
      {IconFile({{Bitmap(16, 3), 32}}),
       "picture 1 is a bitmap of 1 planes of 3 bits, which is not a picture of an icon"},
      {IconFile({{Bitmap(300), 32}}),
       "picture 1 is a bitmap of 300 by 300 pixels; icons have 1 to 256 a side"},
      {IconFile({{Bitmap(16).substr(0, 600), 32}}),
       "picture 1 is a bitmap cut short (its pixels need more bytes than it has)"},
  };
  for (const auto& [file, problem] : cases) {
    auto images = ParseIconFile(file);
    ASSERT_FALSE(images) << problem;
    EXPECT_EQ(images.message(), problem);
  }
}

Resource Make(uint16_t type, ResourceKey name, uint16_t language, std::string data) {
  return Resource{ResourceKey::Id(type), std::move(name), language, 0, std::move(data)};
}

// Neither result is checked before it is dereferenced, so this is only for images that must parse.
std::vector<Resource> ResourcesOf(const std::string& image) {
  return *ReadResources(*ParsePeHeaders(image), image);
}

// Group data naming icons `ids`.
std::string GroupNaming(const std::vector<uint16_t>& ids) {
  std::string out;
  AppendLe16(out, 0);
  AppendLe16(out, 1);
  AppendLe16(out, static_cast<uint16_t>(ids.size()));
  for (const uint16_t id : ids) {
    // An entry in a group resource has 14 bytes: 12 describing the picture, zero here, and the
    // number of its icon resource where an icon file has a 4-byte offset.
    out.append(12, '\0');
    AppendLe16(out, id);
  }
  return out;
}

// The stub's own group goes with the pictures it names; pictures of other groups stay, and the
// new pictures take numbers after theirs.
TEST(ApplyBrandingTest, ReplacesTheFirstIconGroupAndItsPictures) {
  // Named resources come before numbered ones in a resource directory, so this group is the first
  // and the one to be replaced, while group 50 and its picture 7 must survive.
  const ResourceKey main_icon{0, u"MAINICON"};
  const std::string program = testing::MakeProgram({
      Make(kResourceGroupIcon, main_icon, 0x419, GroupNaming({1, 2})),
      Make(kResourceGroupIcon, ResourceKey::Id(50), 0x419, GroupNaming({7})),
      Make(kResourceIcon, ResourceKey::Id(1), 0x419, "old one"),
      Make(kResourceIcon, ResourceKey::Id(2), 0x419, "old two"),
      Make(kResourceIcon, ResourceKey::Id(7), 0x419, "other group's"),
      Make(kResourceManifest, ResourceKey::Id(1), 0x409, "<assembly/>"),
  });
  Branding branding;
  branding.icon = *ParseIconFile(IconFile({{Bitmap(16), 32}, {kPng, 32}}));
  auto branded = ApplyBranding(program, branding);
  ASSERT_TRUE(branded) << branded.message();

  // Comparing whole maps shows lost and surplus resources alike, whatever their order. Languages
  // appear in decimal: 0x419 is 1049 and 0x409 is 1033.
  std::map<std::string, std::string> found;  // "type/name/language" -> data
  for (const Resource& r : ResourcesOf(*branded)) {
    const std::string name = r.name.is_name() ? WideToUtf8(r.name.text) : std::to_string(r.name.id);
    found[std::to_string(r.type.id) + "/" + name + "/" + std::to_string(r.language)] = r.data;
  }
  // Pictures 1 and 2 go with their group, 7 stays, and so the new ones are numbered 8 and 9.
  std::string group = GroupNaming({8, 9});
  // The two 16-byte directory entries of the icon file, without its 6-byte header.
  const std::string entries = IconFile({{Bitmap(16), 32}, {kPng, 32}}).substr(6, 32);
  // The first 12 bytes of an entry are the same in a file and in a group; only the offset gives
  // way to the number. Entry 1 of the group starts at 6 + 14 = 20, that of the file at 16.
  for (int i = 0; i < 2; ++i) group.replace(6 + 14 * i, 12, entries.substr(16 * i, 12));
  // The new group keeps the old one's name and language, and the new pictures take that language
  // too.
  const std::map<std::string, std::string> want = {
      {"14/MAINICON/1049", group},
      {"14/50/1049", GroupNaming({7})},
      {"3/7/1049", "other group's"},
      {"3/8/1049", Bitmap(16)},
      {"3/9/1049", kPng},
      {"24/1/1033", "<assembly/>"},
  };
  EXPECT_EQ(found, want);
}

// With no group to take a name and language from, the new one gets the fixed ones. The version
// data is passed on as it is, so any text will do for it here.
TEST(ApplyBrandingTest, AStubWithoutIconGetsTheWindowsIcon) {
  const std::string program =
      testing::MakeProgram({Make(kResourceManifest, ResourceKey::Id(1), 0x409, "<assembly/>")});
  Branding branding;
  branding.icon = *ParseIconFile(IconFile({{kPng, 32}}));
  branding.version = "version resource";
  auto resources = ResourcesOf(*ApplyBranding(program, branding));
  // One picture, its group, the version and the manifest that was there, read back in the order of
  // their type numbers.
  ASSERT_EQ(resources.size(), 4u);
  EXPECT_EQ(resources[0].type.id, kResourceIcon);
  EXPECT_EQ(resources[1].type.id, kResourceGroupIcon);
  EXPECT_EQ(resources[1].name.id, kWindowIconId);
  EXPECT_EQ(resources[1].language, kBrandingLanguage);
  EXPECT_EQ(resources[2].type.id, kResourceVersion);
  EXPECT_EQ(resources[2].data, "version resource");
}

// The version resource read back as Windows walks it: each node's length, value length, type
// and key, its value, and its children at multiples of 4 within it.
struct VersionNode {
  std::u16string key;
  uint16_t value_length = 0;
  uint16_t type = 0;
  std::string value;
  std::vector<VersionNode> children;
};

// Reads one node and, by recursion, its children. Offsets count from the node's own start, which
// gives the same alignment as counting from the root because every child starts at a multiple of
// 4.
VersionNode ReadNode(std::string_view bytes) {
  VersionNode node;
  const uint16_t length = Le16(bytes, 0);
  EXPECT_LE(length, bytes.size());
  // Cut to the node's own length, so that the loop over children ends with this node and doesn't
  // run into its sibling.
  bytes = bytes.substr(0, length);
  node.value_length = Le16(bytes, 2);
  node.type = Le16(bytes, 4);
  size_t at = 6;
  while (Le16(bytes, at) != 0) node.key.push_back(Le16(bytes, at)), at += 2;
  // Skips the key's terminating zero, then the padding. For the key "Translation" the 11
  // characters end at 28, the zero at 30, and the value starts at 32.
  at = AlignUp(at + 2, 4);
  // Text values (type 1) state their length in 16-bit characters, the others in bytes.
  const size_t value_size = node.type == 1 ? 2u * node.value_length : node.value_length;
  node.value = std::string(bytes.substr(at, value_size));
  at = AlignUp(at + value_size, 4);
  while (at < bytes.size()) {
    node.children.push_back(ReadNode(bytes.substr(at)));
    // A node's length leaves out the padding behind it, so the next sibling is found by rounding
    // up.
    at = AlignUp(at + Le16(bytes, at), 4);
  }
  return node;
}

std::string Utf16(std::u16string_view text) {
  std::string out;
  for (const char16_t c : text) AppendLe16(out, static_cast<uint16_t>(c));
  AppendLe16(out, 0);
  return out;
}

TEST(VersionResourceTest, HoldsTheStringsAndTheFixedVersions) {
  auto resource = VersionResource({{"CompanyName", "ООО Ромашка"},
                                   {"FileVersion", "1.2.3.4"},
                                   {"ProductVersion", "2.5 beta"},
                                   {"ProductName", "Tool"}});
  ASSERT_TRUE(resource) << resource.message();
  const VersionNode root = ReadNode(*resource);
  EXPECT_EQ(root.key, u"VS_VERSION_INFO");
  // The size of VS_FIXEDFILEINFO, whose signature is checked next. Each version fills two 32-bit
  // words, with two 16-bit parts in each, the earlier part in the high half.
  ASSERT_EQ(root.value.size(), 52u);
  EXPECT_EQ(Le32(root.value, 0), 0xFEEF04BDu);
  EXPECT_EQ(Le32(root.value, 8), 0x00010002u);   // file version 1.2
  EXPECT_EQ(Le32(root.value, 12), 0x00030004u);  //              .3.4
  // Only the leading numbers of "2.5 beta" reach the fixed part; the string itself must stay
  // whole, as checked below.
  EXPECT_EQ(Le32(root.value, 16), 0x00020005u);  // product version 2.5
  EXPECT_EQ(Le32(root.value, 20), 0u);           //                 .0.0
  ASSERT_EQ(root.children.size(), 2u);
  // at() throws when the table is missing, so the test fails there instead of reading past an
  // empty vector.
  const VersionNode& table = root.children[0].children.at(0);
  EXPECT_EQ(root.children[0].key, u"StringFileInfo");
  EXPECT_EQ(table.key, u"040904B0");
  ASSERT_EQ(table.children.size(), 4u);
  EXPECT_EQ(table.children[0].key, u"CompanyName");
  EXPECT_EQ(table.children[0].value, Utf16(u"ООО Ромашка"));
  EXPECT_EQ(table.children[0].value_length, 12);  // characters, with the terminating zero
  EXPECT_EQ(table.children[2].value, Utf16(u"2.5 beta"));
  const VersionNode& translation = root.children[1].children.at(0);
  EXPECT_EQ(root.children[1].key, u"VarFileInfo");
  EXPECT_EQ(translation.key, u"Translation");
  // The words 0x0409 and 0x04B0, low byte first: the same language and code page that the table's
  // key spells out in hex.
  EXPECT_EQ(translation.value, std::string("\x09\x04\xB0\x04", 4));
}

// The expected texts are only the beginnings of the messages. 70000 is refused because each part
// of a version has 16 bits, at most 65535; FileVersion must be numbers throughout, unlike the
// ProductVersion "2.5 beta" above.
TEST(VersionResourceTest, RefusesUnknownKeysRepeatsAndVersionsThatAreNotNumbers) {
  const std::pair<std::vector<std::pair<std::string, std::string>>, std::string> cases[] = {
      {{{"Product", "x"}}, "'Product' is not a version string this sets (ProductName, "},
      {{{"ProductName", "a"}, {"ProductName", "b"}}, "'ProductName' given twice"},
      {{{"FileVersion", "1.2 beta"}}, "FileVersion '1.2 beta' is not one to four numbers "},
      {{{"FileVersion", "1.2.3.4.5"}}, "FileVersion '1.2.3.4.5' is not "},
      {{{"FileVersion", "70000"}}, "FileVersion '70000' is not "},
      {{{"FileVersion", ""}}, "FileVersion '' is not "},
  };
  for (const auto& [strings, problem] : cases) {
    auto resource = VersionResource(strings);
    ASSERT_FALSE(resource) << problem;
    EXPECT_TRUE(resource.message().starts_with(problem)) << resource.message();
  }
}

}  // namespace
}  // namespace sfx::pack
