/*
 * Checks how a configuration, given as XML or as key=value lines, becomes a store of values and
 * the typed settings derived from it. The tests load or merge into a TVXArchiveConfig and read
 * both views: GetPlain finds a key in any case, whereas a setting needs its exact name. Loading
 * again and merging both build on the values already stored, so the order in which keys first
 * arrived still counts later.
 */
#include "package/archive_config.h"

#include <gtest/gtest.h>

#include <string>

#include "package/setting_digests.h"
#include "platform/md5.h"

namespace sfx {
namespace {

TEST(SettingDigestsTest, AreTheDigestsOfThePublishedKeyNames) {
  // Ties each digest constant to the MD5 of its readable key name, so a mistyped digest fails
  // under that name.
  const std::pair<std::string_view, std::string_view> names[] = {
      {"archive_id", setting_digests::kArchiveId},
      {"program_name", setting_digests::kProgramName},
      {"description", setting_digests::kDescription},
      {"name_from_exe", setting_digests::kNameFromExe},
      {"language", setting_digests::kLanguage},
      {"lang", setting_digests::kLanguageShort},
      {"alt_hosts", setting_digests::kAltHosts},
      {"details_labels_ru", setting_digests::kDetailsLabelsRu},
      {"details_labels", setting_digests::kDetailsLabels},
      {"package_blocked", setting_digests::kPackageBlocked},
  };
  for (const auto& [name, digest] : names) EXPECT_EQ(platform::Md5Hex(name), digest) << name;
}

TEST(ArchiveConfigTest, XmlEntriesBecomeValuesAndSettings) {
  TVXArchiveConfig config;
  // The root element may have any name. Each of its nine children becomes an entry, whether or not
  // it names a setting, and the blanks around 4711 do not keep it from being read as a number.
  ASSERT_TRUE(
      config.LoadXml("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<anything>\n"
                     "  <archive_id> 4711 </archive_id>\n"
                     "  <program_name>Редактор 漢字</program_name>\n"
                     "  <description>Welcome &amp; more</description>\n"
                     "  <name_from_exe>2</name_from_exe>\n"
                     "  <lang>en</lang>\n"
                     "  <alt_hosts>$1</alt_hosts>\n"
                     "  <details_labels_ru>Имя;Почта</details_labels_ru>\n"
                     "  <details_labels>Name;Mail</details_labels>\n"
                     "  <custom_key>kept</custom_key>\n"
                     "</anything>"));
  const TVXArchiveSettings& s = *config.Settings();
  EXPECT_EQ(s.ArchiveId, 4711);
  EXPECT_EQ(s.ProgramName, u"Редактор 漢字");  // wide settings keep every character
  EXPECT_EQ(s.Description, u"Welcome & more");
  EXPECT_TRUE(s.NameFromExe);
  EXPECT_EQ(s.Language, "en");
  // The value $1 counts as set, as the 2 of name_from_exe does: a flag need not be a plain 1.
  EXPECT_TRUE(s.AltHosts);
  EXPECT_EQ(s.DetailsLabelsRu, u"Имя;Почта");
  EXPECT_EQ(s.DetailsLabels, u"Name;Mail");
  EXPECT_EQ(config.Values()->Keys().size(), 9u);
  EXPECT_EQ(config.GetPlain("CUSTOM_KEY"), u"kept");
}

TEST(ArchiveConfigTest, TextsThatYieldNoEntryFail) {
  const std::string_view empty_configurations[] = {"", "<config/>", "<config>   </config>",
                                                   "no equals sign\r\nhere either"};
  for (const auto text : empty_configurations) {
    TVXArchiveConfig config;
    // LoadText runs only after LoadXml has failed, on the same object. None of the texts holds an
    // equals sign, so the second attempt finds no entry either.
    EXPECT_FALSE(config.LoadXml(text) || config.LoadText(text)) << text;
  }
}

TEST(ArchiveConfigTest, LinesThatAreNotXmlLoadAsText) {
  TVXArchiveConfig config;
  EXPECT_FALSE(config.LoadXml("a=1\r\nb=2"));
  EXPECT_EQ(config.Values(), nullptr);  // a failed XML load changes nothing
  ASSERT_TRUE(config.LoadText("a=1\r\nb=2"));
  EXPECT_EQ(config.GetPlain("a"), u"1");
  EXPECT_EQ(config.GetPlain("b"), u"2");
}

TEST(ArchiveConfigTest, SettingNamesAreCaseSensitiveButValuesAreNot) {
  TVXArchiveConfig config;
  ASSERT_TRUE(config.LoadText("Program_Name=Other\r\nALT_BASE_URL=mirror.test"));
  // The differing case hides the value from the setting, although GetPlain still finds it.
  EXPECT_EQ(config.Settings()->ProgramName, u"");
  EXPECT_EQ(config.GetPlain("program_name"), u"Other");
  EXPECT_EQ(config.GetPlain("alt_base_url"), u"mirror.test");
}

TEST(ArchiveConfigTest, FlagsAndIntegersReadLeniently) {
  struct Case {
    const char* value;
    bool flag;
    int32_t id;
  };
  // The number at the start of the value counts: "12abc" gives 12, and 0x marks hexadecimal, so
  // "0x10" gives 16. Words give 0. The flag is set just where that number is not zero, which is
  // why "yes" and "true" leave it off and "-3" sets it.
  const Case cases[] = {{"yes", false, 0},   {"true", false, 0}, {"2", true, 2},    {"0", false, 0},
                        {"12abc", true, 12}, {"-3", true, -3},   {"0x10", true, 16}};
  for (const auto& c : cases) {
    TVXArchiveConfig config;
    ASSERT_TRUE(
        config.LoadText(std::string("name_from_exe=") + c.value + "\r\narchive_id=" + c.value));
    EXPECT_EQ(config.Settings()->NameFromExe, c.flag) << c.value;
    EXPECT_EQ(config.Settings()->ArchiveId, c.id) << c.value;
  }
}

TEST(ArchiveConfigTest, LaterLanguageKeyWins) {
  TVXArchiveConfig config;
  // Both keys feed the one Language setting in store order, so the entry further back decides.
  ASSERT_TRUE(config.LoadText("language=ru\r\nlang=de"));
  EXPECT_EQ(config.Settings()->Language, "de");
  // Existing keys keep their places: "lang" still comes after "language" and still wins.
  ASSERT_TRUE(config.LoadText("lang=fr\r\nlanguage=en"));
  EXPECT_EQ(config.Settings()->Language, "fr");
}

TEST(ArchiveConfigTest, MergeReplacesAndAddsButNeverRemoves) {
  TVXArchiveConfig config;
  ASSERT_TRUE(config.LoadText("program_name=Old\r\narchive_id=5"));

  TConfig without_name;
  // The merged configuration has no program_name, and that must leave the stored name alone.
  without_name.SetValue(u"archive_id", u"6");
  ASSERT_TRUE(config.Merge(without_name));
  EXPECT_EQ(config.Settings()->ProgramName, u"Old");
  EXPECT_EQ(config.Settings()->ArchiveId, 6);

  TConfig with_name;
  with_name.SetValue(u"PROGRAM_NAME", u"New");  // matches the stored key, keeps its spelling
  with_name.SetValue(u"extra", u"x");
  ASSERT_TRUE(config.Merge(with_name));
  EXPECT_EQ(config.Settings()->ProgramName, u"New");
  // The replaced entry also keeps its place at the front. Only "extra" is added, which makes three
  // entries with archive_id.
  EXPECT_EQ(config.Values()->Keys().front().Key, "program_name");
  EXPECT_EQ(config.Values()->Keys().size(), 3u);

  TVXArchiveConfig fresh;
  EXPECT_FALSE(fresh.Merge(TConfig()));
  EXPECT_NE(fresh.Settings(), nullptr);  // an empty merge still creates the settings
}

}  // namespace
}  // namespace sfx
