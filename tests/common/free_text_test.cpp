#include "common/free_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace sfx {
namespace {

TEST(ParseIntTest, ReadsLeniently) {
  struct Case {
    std::string text;
    int32_t expected;
  };
  const Case cases[] = {
      {"42", 42},   {" 42", 42},               // leading spaces are skipped
      {"\t42", 0},                             // ... but no other blank
      {"12 ", 12},                             // something after the digits: value without sign
      {"-12a", 12}, {"-12 ", 12}, {"-5", -5},  // the text ends after the digits: signed
      {"+7", 7},    {"  -9", -9}, {"$1F", 31},    {"$1f", 31},   {"x10", 16}, {"X10", 16},
      {"0x1f", 31}, {"0X1F", 31}, {"-0x10", -16}, {"-$10g", 16}, {"0x", 0},   {"$", 0},
      {"$g", 0},    {"012", 12},  // a leading zero is decimal
      {"1F", 1},                  // hexadecimal digits only after a prefix
      {"true", 0},  {"", 0},      {"-", 0},       {"--1", 0},    {"+-1", 0},  {"- 1", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseInt(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST(ParseIntTest, OutOfRangeValuesWrapAs32BitArithmetic) {
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  struct Case {
    std::string text;
    int32_t expected;
  };
  const Case cases[] = {
      {"2147483647", kMax},   {"-2147483648", kMin},
      {"2147483648", kMax},   {"-2147483649", kMin},
      {"4294967295", kMax},   {"4294967296", kMax},
      {"99999999999", kMax},  {"-99999999999", kMin},
      {"99999999999x", kMax},  // trailing text: no sign, still saturated
      {"$FFFFFFFF", -1},      {"0x80000000", kMin},
      {"-$FFFFFFFF", 1},      {"$100000000", kMax},
      {"-$100000005", kMin},  {std::string(10000, '9'), kMax},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseInt(c.text), c.expected) << '"' << c.text.substr(0, 30) << '"';
  }
}

TEST(ParseFlagTest, IsParseIntNotZero) {
  EXPECT_TRUE(ParseFlag("1"));
  EXPECT_TRUE(ParseFlag("-1"));
  EXPECT_TRUE(ParseFlag("2 apples"));
  EXPECT_FALSE(ParseFlag("true"));
  EXPECT_FALSE(ParseFlag("0"));
  EXPECT_FALSE(ParseFlag(""));
  EXPECT_TRUE(ParseFlag("4294967296"));  // saturates, never reads as 0
}

TEST(StripTrailingCharTest, RemovesOnlyTrailingRuns) {
  EXPECT_EQ(StripTrailingChar("a//b//", '/'), "a//b");
  EXPECT_EQ(StripTrailingChar("///", '/'), "");
  EXPECT_EQ(StripTrailingDots("name. ."), "name. ");
  EXPECT_EQ(StripTrailingDots(".hidden"), ".hidden");
}

TEST(CleanFileNameTest, KeepsWhatAFolderNameMayHold) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"My Program", "My Program"},       // inner spaces stay
      {"  My Program \t", "My Program"},  // surrounding blanks go
      {"a:b/c?d", "abcd"},
      {"<\"x*y|z\">\\", "xyz"},
      {"tab\there\x01", "tabhere"},  // control characters go
      {"name. ", "name."},           // dots go before blanks, so this dot stays
      {"name...", "name"},
      {"...", ""},
      {" . .. ", ""},  // dots and blanks only
      {"???", ""},
      {"", ""},
      {"CON", ""},
      {"con", ""},
      {"con.txt", ""},
      {"LPT1.abc", ""},
      {"nul.", ""},
      {"COM1", ""},
      {"COM10", "COM10"},  // merely begins with a device name
      {"CONSOLE", "CONSOLE"},
      {"con.tar.gz", "con.tar.gz"},  // only the last extension is set aside
      {"\xd0\x9f\xd1\x80\xd0\xbe\xd0\xb3", "\xd0\x9f\xd1\x80\xd0\xbe\xd0\xb3"},  // 8-bit kept
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CleanFileName(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST(IsValidFileNameTest, RefusesDevicesAndForbiddenCharacters) {
  struct Case {
    std::string name;
    bool valid;
  };
  const Case cases[] = {
      {"setup", true},
      {" setup. ", true},
      {"a b", true},
      {"COM10", true},
      {"AUX.h", false},
      {"prn", false},
      {"COM1", false},
      {"  nul  ", false},
      {"", false},
      {"..", false},
      {" \t", false},
      {"a:b", false},
      {"a\\b", false},
      {"a\x1f"
       "b",
       false},
      {"a|b", false},
      {"a\"b", false},
      {". .", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsValidFileName(c.name), c.valid) << '"' << c.name << '"';
  }
}

}  // namespace
}  // namespace sfx
