/*
 * Checks an ordered store of text values whose keys are held as 8-bit text and found in any case.
 * The tests fill it through SetValue or LoadFromText and compare the entries in order, since
 * storing a key again must change its value but neither its place nor its first spelling. One test
 * uses enough entries to make a slow lookup noticeable, and the last covers characters that 8-bit
 * text cannot hold.
 */
#include "package/assoc_array.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace sfx {
namespace {

using Entries = std::vector<std::pair<std::string, WideString>>;

// The store's entries in order, as (key, value) pairs.
Entries EntriesOf(const TAssocArray& store) {
  Entries entries;
  for (const AssocEntry& entry : store.Keys()) entries.emplace_back(entry.Key, entry.Value);
  return entries;
}

TEST(TAssocArrayTest, KeysMatchWithoutRegardToCase) {
  TConfig config;
  config.SetValue(u"alt_base_url", u"http://example.test/");
  EXPECT_EQ(config.GetValue(u"Alt_Base_Url"), u"http://example.test/");
  EXPECT_EQ(config.GetValue(u"ALT_BASE_URL"), u"http://example.test/");
  // Keys match as a whole: a key one character short finds nothing, and neither does a longer one.
  EXPECT_EQ(config.GetValue(u"alt_base_ur"), u"");
  EXPECT_EQ(config.Find(u"alt_base_url_2"), nullptr);
  ASSERT_NE(config.Find(u"ALT_base_url"), nullptr);
  EXPECT_EQ(*config.Find(u"ALT_base_url"), u"http://example.test/");
}

TEST(TAssocArrayTest, StoringAgainKeepsPositionAndFirstSpelling) {
  TAssocArray store;
  store.SetValue(u"Key", u"1");
  store.SetValue(u"other", u"2");
  store.SetValue(u"KEY", u"3");
  store.SetValue(u"OTHER", u"4");
  EXPECT_EQ(EntriesOf(store), (Entries{{"Key", u"3"}, {"other", u"4"}}));
}

TEST(TAssocArrayTest, ManyEntriesKeepTheirOrderAndAreFoundInAnyCase) {
  // As many entries as a large service answer carries; storing them must not compare every
  // key with every other (that took minutes).
  constexpr int kCount = 110000;
  // Decimal digits are ASCII, so copying each char into a wide character converts it correctly.
  const auto key = [](const char16_t* prefix, int i) {
    std::string digits = std::to_string(i);
    return WideString(prefix) + WideString(digits.begin(), digits.end());
  };
  TConfig store;
  for (int i = 0; i < kCount; ++i) store.SetValue(key(u"Key", i), u"1");
  // Every even entry is stored again under an upper-case key. The count must stay at 110,000, with
  // only the values changed.
  for (int i = 0; i < kCount; i += 2) store.SetValue(key(u"KEY", i), u"2");
  ASSERT_EQ(store.Keys().size(), static_cast<size_t>(kCount));
  // Both ends and both parities are sampled: entry 0 was stored twice and reads 2, while entries
  // 1, 54321 and 109999 read 1.
  for (const int i : {0, 1, 54321, kCount - 1}) {
    EXPECT_EQ(store.Keys()[static_cast<size_t>(i)].Key, "Key" + std::to_string(i));
    EXPECT_EQ(store.GetValue(key(u"kEy", i)), i % 2 == 0 ? u"2" : u"1");
  }
  EXPECT_EQ(store.Find(key(u"key", kCount)), nullptr);
  store.Clear();
  // Clear has to reach the lookup as well as the entries, or key0 would still be found with no
  // entry behind it.
  EXPECT_EQ(store.Find(u"key0"), nullptr);
  store.SetValue(u"key0", u"again");
  EXPECT_EQ(EntriesOf(store), (Entries{{"key0", u"again"}}));
}

TEST(TAssocArrayTest, AbsentKeyAndEmptyValueBothReadEmpty) {
  TAssocArray store;
  store.SetValue(u"empty", u"");
  EXPECT_EQ(store.GetValue(u"empty"), u"");
  EXPECT_EQ(store.GetValue(u"absent"), u"");
  // GetValue cannot tell an empty value from an absent key; Find can, since it returns null only
  // for the absent one.
  EXPECT_NE(store.Find(u"empty"), nullptr);
  EXPECT_EQ(store.Find(u"absent"), nullptr);
}

TEST(TAssocArrayTest, ClearEmptiesTheStore) {
  TAssocArray store;
  store.SetValue(u"a", u"1");
  store.Clear();
  EXPECT_TRUE(store.Keys().empty());
  store.SetValue(u"A", u"2");
  EXPECT_EQ(EntriesOf(store), (Entries{{"A", u"2"}}));
}

TEST(TAssocArrayTest, LoadFromTextSplitsOnlyAtCarriageReturnLineFeed) {
  struct Case {
    std::string text;
    Entries expected;
  };
  // A line splits at its first equals sign, so b=2=3 gives b the value 2=3. A lone line feed or
  // carriage return stays in the value. Lines without an equals sign add nothing, while an empty
  // key or one starting with # is taken like any other.
  const Case cases[] = {
      {"a=1\r\nb=2=3", {{"a", u"1"}, {"b", u"2=3"}}},
      {"a=1\nb=2", {{"a", u"1\nb=2"}}},
      {"a=1\rb=2\r\n", {{"a", u"1\rb=2"}}},
      {"", {}},
      {"no equals\r\nat all", {}},
      {"=x", {{"", u"x"}}},
      {" key = value \r\n", {{" key ", u" value "}}},  // taken as they are
      {"k=\r\n\r\nskipped\r\n#c=1", {{"k", u""}, {"#c", u"1"}}},
      {"k=1\r\nother=2\r\nK=3", {{"k", u"3"}, {"other", u"2"}}},
  };
  for (const Case& c : cases) {
    TAssocArray store;
    store.LoadFromText(c.text);
    EXPECT_EQ(EntriesOf(store), c.expected) << '"' << c.text << '"';
  }
}

TEST(TAssocArrayTest, LoadFromTextAddsToWhatIsStored) {
  TAssocArray store;
  store.SetValue(u"first", u"1");
  store.SetValue(u"second", u"2");
  store.LoadFromText("SECOND=two\r\nthird=3");
  EXPECT_EQ(EntriesOf(store), (Entries{{"first", u"1"}, {"second", u"two"}, {"third", u"3"}}));
}

TEST(TAssocArrayTest, ToLinesJoinsKeyAndValueInOrder) {
  TAssocArray store;
  store.SetValue(u"b", u"2");
  store.SetValue(u"a", u"x=y");
  store.SetValue(u"empty", u"");
  // Values are written without escaping. The line a=x=y can still be loaded back because loading
  // splits at the first equals sign.
  EXPECT_EQ(store.ToLines(), (std::vector<std::string>{"b=2", "a=x=y", "empty="}));
}

// A lone surrogate has no form in any 8-bit code page, UTF-8 included.
TEST(TAssocArrayTest, TextLeavesAsEightBitWithQuestionMarksForWhatThePageLacks) {
  // The literal is split so that the b is not read as a further digit of the hexadecimal escape.
  const WideString value =
      u"a\xD800"
      u"b";
  TAssocArray store;
  store.SetValue(u"k", value);
  store.SetValue(u"q\xDC00", u"1");
  // The value is held as wide text and comes back unchanged; its surrogate is lost only when
  // ToLines converts it.
  EXPECT_EQ(store.GetValue(u"k"), value);
  EXPECT_EQ(store.ToLines(), (std::vector<std::string>{"k=a?b", "q?=1"}));
  // Keys are converted before the lookup too, so both surrogates name the key "q?".
  EXPECT_EQ(store.GetValue(u"Q\xD800"), u"1");
  EXPECT_EQ(store.GetValue(u"q?"), u"1");
}

}  // namespace
}  // namespace sfx
