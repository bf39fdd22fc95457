#include "common/scramble.h"

#include <gtest/gtest.h>

#include <string>

#include "scrambled_sample.h"

namespace sfx {
namespace {

TEST(XorBufferTest, KeyZeroKeepsDataAndTwiceRestores) {
  const std::string original("name\0with zero", 14);
  std::string data = original;
  XorBuffer(data.data(), data.size(), 0);
  EXPECT_EQ(data, original);
  XorBuffer(data.data(), data.size(), 0x5C);
  EXPECT_NE(data, original);
  XorBuffer(data.data(), data.size(), 0x5C);
  EXPECT_EQ(data, original);
}

TEST(XorBufferTest, OnlyTheLowEightBitsOfTheKeyCount) {
  EXPECT_EQ(XorText("config", 0x1AB), XorText("config", 0xAB));
  EXPECT_EQ(XorText(std::string(1, '\x01'), 0xFF), std::string(1, '\xFE'));
  EXPECT_EQ(XorText("", 0x55), "");
}

TEST(DecodeGroupsTest, FirstCharacterHoldsTheLowestBits) {
  // 'B' = 1, 'A' = 0: v = 1 -> bytes 01 00 00.
  EXPECT_EQ(DecodeGroups("BAAA"), std::string("\x01\x00\x00", 3));
  // 'A' 'B': v = 64 -> one byte 0x40.
  EXPECT_EQ(DecodeGroups("AB"), "\x40");
  // Characters outside the alphabet count as 0.
  EXPECT_EQ(DecodeGroups("B*=A"), std::string("\x01\x00\x00", 3));
}

TEST(DecodeGroupsTest, LeftoverCharactersGiveOnlyWhatTheyHold) {
  struct Case {
    std::string input;
    size_t bytes;
  };
  const Case cases[] = {{"", 0},     {"Q", 0},     {"QU", 1},    {"QUJ", 2},
                        {"QUJD", 3}, {"QUJDR", 3}, {"QUJDRE", 4}};
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeGroups(c.input).size(), c.bytes) << c.input;
  }
}

TEST(EncodeGroupsTest, DecodesBackForEveryLength) {
  std::string bytes;
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(DecodeGroups(EncodeGroups(bytes)), bytes) << "length " << i;
    bytes.push_back(static_cast<char>(i * 37 + 200));
  }
}

TEST(UnscrambleTextTest, MalformedInputGivesEmpty) {
  const std::string cases[] = {"", "4", "4G41", "zz", "41 2"};
  for (const auto& c : cases) EXPECT_EQ(UnscrambleText(c), "") << c;
}

TEST(UnscrambleTextTest, RoundTripsThroughTheForwardScrambler) {
  const std::string texts[] = {"a", "sfxkit.example",
                               "complaint.php?id=", std::string("\x00\xff\x80 binary", 10),
                               std::string(300, 'x')};
  for (const auto& text : texts) {
    const std::string hex = ScrambleText(text);
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << hex;
    EXPECT_EQ(UnscrambleText(hex), text);
    // Lower-case digits and an odd trailing digit are accepted.
    std::string lower = hex;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(UnscrambleText(lower + "7"), text);
  }
}

TEST(UnscrambleTextTest, ScramblingHidesTheText) {
  const std::string hex = ScrambleText("sfxkit.example");
  EXPECT_EQ(UnscrambleText(hex).size(), 14u);
  // The group characters of a scrambled text are not the base64 of the plain text.
  EXPECT_EQ(hex.find("736678"), std::string::npos);
}

TEST(UnscrambleTextTest, AgreesWithTheBuildsScrambler) {
  EXPECT_EQ(std::string(kScrambledSampleHex), ScrambleText(kScrambledSamplePlain));
  EXPECT_EQ(UnscrambleText(kScrambledSampleHex), kScrambledSamplePlain);
}

TEST(UnscrambleTextTest, RefusesMoreThan65535Bytes) {
  EXPECT_EQ(ScrambleText(std::string(65536, 'a')), "");
  EXPECT_EQ(UnscrambleText(ScrambleText(std::string(65535, 'a'))), std::string(65535, 'a'));
}

TEST(CrcTest, KnownValues) {
  EXPECT_EQ(CrcUpdate("", 0, kCrcPreset) ^ 0xFFFFFFFFu, 0u);
  EXPECT_EQ(Crc32("123456789"), 0xCBF43926u);
  // Running value carried across calls gives the same result as one call.
  uint32_t running = kCrcPreset;
  running = CrcUpdate("1234", 4, running);
  running = CrcUpdate("56789", 5, running);
  EXPECT_EQ(running ^ 0xFFFFFFFFu, 0xCBF43926u);
  // No preset and no complement inside: from 0 the single byte 0x01 gives the table entry.
  EXPECT_EQ(CrcUpdate("\x01", 1, 0), 0x77073096u);
}

}  // namespace
}  // namespace sfx
