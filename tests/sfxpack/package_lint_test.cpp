// The checks of build and lint: each case a package's parts and the findings they give.
#include "package_lint.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "localization/languages.h"
#include "sfxpack.h"
#include "suggest.h"

namespace sfx::pack {
namespace {

using ::testing::HasSubstr;

// Wraps `<lang>` elements in the pack's outer element, so a test writes only the languages it is
// about.
std::string Pack(const std::string& languages) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><languages version=\"1\">" + languages +
         "</languages>";
}

// A picture file of `width` x `height` at 24 bits per pixel, compressed as `compression` says
// (its data is then not what the header claims, which is what the check is about).
std::string Bitmap(int width, int height, uint32_t compression = 0) {
  // Rows of a BMP are padded to a multiple of 4 bytes: a width of 163 takes 489 bytes of colour
  // and a stride of 492.
  const uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) / 4 * 4;
  const uint32_t pixels = stride * static_cast<uint32_t>(height);
  // 54 bytes are the 14 of the file header and the 40 of the information header; whatever is not
  // written below stays zero, the picture's pixels included.
  std::string file(54 + pixels, '\0');
  // BMP numbers are little-endian: 314 (0x13A) becomes the bytes 3A 01 00 00.
  const auto put32 = [&file](size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<char>(value >> (8 * i));
  };
  file[0] = 'B';
  file[1] = 'M';
  put32(2, static_cast<uint32_t>(file.size()));
  // The offset of the pixels, then at 14 the size of the information header, by which a reader
  // knows which fields follow.
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(height));
  // Planes and bits per pixel are 16-bit fields; both values fit the low byte, and the high byte
  // is already zero.
  file[26] = 1;
  file[28] = 24;
  put32(30, compression);
  put32(34, pixels);
  return file;
}

class PackageLintTest : public ::testing::Test {
 protected:
  // The baseline draws no finding, so whatever a test gets comes from the part it changed. The
  // name of `package_path` matters too: without a usable program_name the findings quote its stem,
  // 'Setup'.
  PackageLintTest() {
    input_.config = "<config><program_name>Tool</program_name><language>en</language></config>";
    input_.config_name = "config.xml";
    input_.pack = std::string(kStandardPack);
    input_.pack_name = "pack.lpk";
    input_.logo_name = "logo.bmp";
    input_.package_path = u"out/Setup.exe";
  }
  // Replaces the whole configuration, the constructor's program_name and language included. Tests
  // therefore repeat a program_name, or the finding about its absence joins the one they look for.
  void SetConfig(const std::string& entries) { input_.config = "<config>" + entries + "</config>"; }
  // The standard pack is passed as the reference even when `input_.pack` is reset or holds another
  // pack; the checks count missing texts against its English.
  std::vector<std::string> Findings() const { return LintPackage(input_, kStandardPack); }
  // How many texts the standard pack's English has.
  static size_t StandardEnglishTexts() {
    TLanguages standard;
    // An EXPECT, as the ASSERT macros return without a value and cannot stand in a function that
    // returns a count.
    EXPECT_TRUE(standard.LoadPack(kStandardPack));
    const TLanguage* english = standard.FindLanguage("en");
    if (english == nullptr) return 0;
    size_t count = 0;
    // Entries with an empty value are not counted as texts.
    for (const AssocEntry& entry : english->FStrings.Keys()) count += entry.Value.empty() ? 0 : 1;
    return count;
  }

  LintInput input_;
};

TEST_F(PackageLintTest, TheStandardPackWithANamedProgramAndLanguageIsClean) {
  EXPECT_EQ(Findings(), std::vector<std::string>());
  // Without a pack the wizard speaks its built-in Russian, so 'ru' is satisfied and draws nothing;
  // WithoutALanguagePack has the same situation with 'en', which is reported.
  input_.pack.reset();
  SetConfig("<program_name>Tool</program_name><language>ru</language>");
  EXPECT_EQ(Findings(), std::vector<std::string>());
}

// Every name that the checks know is one the setup program reads, and the other way round
// for the settings recognised by digest: the table cannot drift from the program's.
TEST_F(PackageLintTest, EveryKnownNameIsReadByTheSetupProgram) {
  // Each name is tried alone with the value 1. That value may well be wrong for the setting and
  // draw other findings, so only the phrase about unknown settings is ruled out. For program_name
  // itself the entry simply stands twice.
  for (const std::string_view name : KnownSettingNames()) {
    SCOPED_TRACE(name);
    SetConfig("<program_name>Tool</program_name><" + std::string(name) + ">1</" +
              std::string(name) + ">");
    for (const std::string& finding : Findings()) {
      EXPECT_THAT(finding, ::testing::Not(HasSubstr("knows no such setting")));
    }
  }
}

// Runs small configurations against the standard pack and compares the findings in order, each by
// a part of its text.
TEST_F(PackageLintTest, EntriesAndValues) {
  struct Case {
    const char* entries;
    std::vector<std::string> findings;  // each a part of the finding in that place
  };
  // The pairs show where the limits lie: 0x1F is a whole number and ' 1' with its blank is a
  // number, while '-' and 'true' are not. Labels that are empty at the end are not counted, but an
  // empty one in the middle is. An empty list of findings demands that there are none at all.
  const Case cases[] = {
      {"<program_name>T</program_name><languag>en</languag>",
       {"setting 'languag': the setup program knows no such setting (did you mean 'language'?); "
        "it only passes it to the web service, and the wizard first asks which language to speak"}},
      // A misspelt entry whose setting is there under its right name changes nothing else.
      {"<program_name>T</program_name><programname>U</programname>",
       {"setting 'programname': the setup program knows no such setting (did you mean "
        "'program_name'?); it only passes it to the web service"}},
      {"<Program_Name>T</Program_Name>",
       {"setting 'Program_Name': the setup program reads setting names in their letter case, so "
        "this is not 'program_name'; it only passes it to the web service, and the wizard names "
        "the program after the package's file, 'Setup'"}},
      // Plain keys are read without regard to case; the publisher's own pass unremarked.
      {"<program_name>T</program_name><ALT_API_BASE_URL>http://x</ALT_API_BASE_URL>"
       "<x_campaign>spring</x_campaign>",
       {}},
      {"<program_name>T</program_name><archive_id>0x1F</archive_id><alt_hosts> 1</alt_hosts>", {}},
      {"<program_name>T</program_name><MARK_OF_THE_WEB>off</MARK_OF_THE_WEB>", {}},
      {"<program_name>T</program_name><mark_of_the_web>nein</mark_of_the_web>",
       {"setting 'mark_of_the_web': 'nein' is neither on nor off; the setup program leaves it on"}},
      {"<program_name>T</program_name><archive_id>-</archive_id><alt_hosts>true</alt_hosts>",
       {"setting 'archive_id': '-' is not a whole number; the setup program reads it as 0",
        "setting 'alt_hosts': 'true' is not a number; the setup program reads it as off"}},
      {"<program_name>T</program_name><name_from_exe>1</name_from_exe>",
       {"setting 'program_name': not used, as name_from_exe is on: the wizard names the program "
        "after the package's file, 'Setup'"}},
      {"<description>x</description>",
       {"config.xml: no program_name: the wizard names the program after the package's file, "
        "'Setup' (\"Welcome to the Setup Setup Wizard\") and installs into a folder of that "
        "name"}},
      {"<program_name>T</program_name><details_labels_ru>a;;b;c;d;e</details_labels_ru>",
       {"setting 'details_labels_ru': 5 labels"}},  // the empty one keeps its place: 6th is 'e'
      {"<program_name>T</program_name><details_labels>a;b;c;d;e;; </details_labels>", {}},
      {"<program_name>T</program_name><language>EN</language>",
       {"setting 'language': 'EN' is spelt 'en' in the language pack; the texts are found, but "
        "the welcome page looks for the description desc_EN and the details page counts it as "
        "not Russian"}},
      {"<program_name>T</program_name><language>de</language><lang>en</lang>",
       {"setting 'lang': both 'language' and 'lang' are set; the setup program uses the later "
        "one, 'en'"}},
      {"<program_name>T</program_name><language>Russian</language>",
       {"the language pack has no language 'Russian' (it has ru, en, ar, cs, de, el, es, fr, "
        "he, hu, it, ja, ko, nl, pl, pt, sv, tr, uk, zh; languages go by their codes: did you "
        "mean 'ru'?); the wizard speaks English instead"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    SetConfig(c.entries);
    const std::vector<std::string> findings = Findings();
    // The count is checked first, both to catch a finding too many and to keep the loop below
    // within the list. It is an ASSERT, so the first case with a wrong count ends the test and
    // prints what was found.
    ASSERT_EQ(findings.size(), c.findings.size()) << ::testing::PrintToString(findings);
    for (size_t i = 0; i < findings.size(); ++i) EXPECT_THAT(findings[i], HasSubstr(c.findings[i]));
  }
}

TEST_F(PackageLintTest, EntriesFromTheCommandLineAreNamedSo) {
  SetConfig("<program_name>T</program_name><progam_name>U</progam_name>");
  // The key is the entry's name in upper case, though the configuration spells it in lower case;
  // the value replaces the usual "config.xml: setting" start of the finding.
  input_.entry_names = {{"PROGAM_NAME", "--set progam_name"}};
  ASSERT_EQ(Findings().size(), 1U);
  EXPECT_THAT(Findings()[0], ::testing::StartsWith("--set progam_name: the setup program knows"));
}

TEST_F(PackageLintTest, AConfigurationTheSetupProgramCannotRead) {
  input_.config = "no entry here";
  // The one finding stands alone: a configuration without entries does not also draw the one about
  // a missing program_name.
  EXPECT_EQ(Findings(), std::vector<std::string>{"config.xml: holds no entry the setup program "
                                                 "can read; it reports the package as corrupted"});
}

TEST_F(PackageLintTest, WithoutALanguagePack) {
  // The configuration still asks for 'en' from the constructor, which only a pack could supply.
  input_.pack.reset();
  EXPECT_EQ(Findings(),
            std::vector<std::string>{"config.xml: setting 'language': 'en', but the package has no "
                                     "language pack; the wizard speaks its built-in Russian"});
}

// Builds a pack with a single text per language to show which languages are measured. Russian has
// one text too but draws no finding, because the built-in texts stand in for what it lacks.
TEST_F(PackageLintTest, LanguagesAreCheckedAgainstEnglishButRussianIsNot) {
  input_.pack = Pack(
      "<lang langid=\"ru\" langname=\"Русский\" engname=\"Russian\"><str id=\"23\">x</str></lang>"
      "<lang langid=\"de\" langname=\"Deutsch\" engname=\"German\"><str id=\"999\">y</str></lang>"
      "<lang langid=\"en\" langname=\"English\" engname=\"English\"><str id=\"999\">z</str></lang>"
      "<lang langid=\"DE\" langname=\"Deutsch\" engname=\"German\"></lang>");
  // The order is that of the pack: 'de', 'en', then 'DE'. The last has no texts at all, yet it is
  // reported only as a repetition of 'de', as codes are compared without regard to case.
  const std::vector<std::string> findings = Findings();
  ASSERT_EQ(findings.size(), 3U) << ::testing::PrintToString(findings);
  // Every text of the standard English, and this pack's English one more (999); German has
  // only 999 of them, and this English only 999.
  const size_t reference = StandardEnglishTexts() + 1;
  const std::string lacks =
      std::to_string(reference - 1) + " of the " + std::to_string(reference) + " texts English has";
  // Eight ids are listed by number. Of the `reference` - 1 texts that are missing, `reference` - 9
  // are left for "more".
  EXPECT_EQ(findings[0], "pack.lpk: language 'de' lacks " + lacks +
                             " (1, 4, 5, 10, 11, 12, 13, 14 and " + std::to_string(reference - 9) +
                             " more); the wizard shows them in its built-in Russian");
  // The pack's own English is measured as well, and lacks as many as German, since 999 is all it
  // has.
  EXPECT_THAT(findings[1], HasSubstr("language 'en' lacks " + lacks));
  EXPECT_EQ(findings[2],
            "pack.lpk: a second language 'DE'; the setup program uses the first "
            "one's texts, whichever is chosen");
}

TEST_F(PackageLintTest, DescriptionsThatAreNeverShown) {
  // Finnish: a language the standard pack lacks.
  input_.descriptions = {{"en", "--desc en=en.rtf"}, {"fi", "--desc fi=fi.rtf"}};
  // 'en' is the configured language, so its description is shown and only the Finnish one is
  // reported.
  EXPECT_EQ(Findings(), std::vector<std::string>{
                            "--desc fi=fi.rtf: the package's language is 'en', so the welcome "
                            "page shows only desc_en; this description is never shown"});
  // Without a configured language the user chooses one of the pack's.
  SetConfig("<program_name>T</program_name>");
  // The reason changes with the configuration: now any language of the pack may be chosen, and
  // 'fi' is reported because the pack does not offer it.
  EXPECT_EQ(Findings(), std::vector<std::string>{
                            "--desc fi=fi.rtf: the language pack has no language 'fi' (it has "
                            "ru, en, ar, cs, de, el, es, fr, he, hu, it, ja, ko, nl, pl, pt, sv, "
                            "tr, uk, zh), so no one can choose it and this description is never "
                            "shown"});
}

TEST_F(PackageLintTest, Logos) {
  struct Case {
    std::string logo;
    std::string finding;  // empty: none
  };
  // The window is 83 pixels higher than a tall logo: 645 gives 728 and passes, 646 gives 729 and
  // is reported. Compression 1 is named as 8-bit RLE although the header says 24 bits. The picture
  // cut to 100 bytes keeps its whole header but only 46 of its 30,000 pixel bytes, and "BM" has
  // the right mark with no header behind it.
  const Case cases[] = {
      {Bitmap(163, 314), ""},
      {Bitmap(50, 50), ""},
      {Bitmap(600, 645), ""},  // the tallest that fits
      {Bitmap(600, 646),
       "logo.bmp: 600 x 646 pixels make the wizard's window 948 x 729 pixels with its frame, "
       "larger than a 1366 x 768 screen shows above its taskbar at 100 %, where its buttons are "
       "cut off; keep the logo at most 645 pixels high"},
      {Bitmap(700, 100),
       "logo.bmp: 700 x 100 pixels; the wizard shows only the top-left 600 x 800"},
      {Bitmap(100, 100, 1),
       "logo.bmp: the wizard cannot draw this picture (RLE-compressed, 8 bits per pixel); it "
       "shows its built-in picture instead (save it as an uncompressed BMP, 24 bits per pixel)"},
      {Bitmap(100, 100, 4), "(a JPEG inside a BMP)"},
      {Bitmap(100, 100).substr(0, 100), "(its sizes do not agree with its data)"},
      {"BM", "(not a BMP file)"},
  };
  for (const Case& c : cases) {
    // Only the logo changes between cases; the rest is the clean baseline, so a single finding
    // must be the logo's.
    input_.logo = c.logo;
    const std::vector<std::string> findings = Findings();
    if (c.finding.empty()) {
      EXPECT_EQ(findings, std::vector<std::string>());
    } else {
      ASSERT_EQ(findings.size(), 1U) << c.finding;
      EXPECT_THAT(findings[0], HasSubstr(c.finding));
    }
  }
}

// Letter case does not count in the search, and an empty result means that no name is near enough
// to suggest.
TEST(SuggestTest, NearestName) {
  const std::string_view names[] = {"program_name", "language", "lang", "--payload", "-o"};
  struct Case {
    const char* word;
    const char* nearest;
  };
  // 'lan' is one letter from 'lang' and five from 'language', so the nearer one wins. 'l' is three
  // letters from 'lang', too far for so short a word.
  const Case cases[] = {
      {"progam_name", "program_name"},
      {"ProgramName", "program_name"},
      {"lnaguage", "language"},
      {"LANGUAGE", "language"},
      {"lan", "lang"},
      {"--paylaod", "--payload"},
      {"-O", "-o"},
      {"campaign", ""},
      {"l", ""},
      {"programme_title", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NearestName(c.word, names), c.nearest) << c.word;
  // Two neighbouring letters swapped count as one edit, not as two replacements; 'lnaguage' is
  // thus one step from 'language'.
  EXPECT_EQ(EditDistance("ab", "ba"), 1U);
  // Against an empty word the distance is the other word's length.
  EXPECT_EQ(EditDistance("", "abc"), 3U);
}

}  // namespace
}  // namespace sfx::pack
