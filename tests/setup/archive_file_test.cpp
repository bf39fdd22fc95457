// The archive file: opening a package, the program name and default folder, the payload archive
// within its block, the run file, the check with the web service, verification; and start-up.
#include "setup/archive_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/free_text.h"
#include "common/site_links.h"
#include "localization/languages.h"
#include "platform/program.h"
#include "setup/startup.h"
#include "support/fake_http.h"
#include "support/package_builder.h"
#include "support/status_matchers.h"
#include "web/request.h"
#include "zip/zip_test_support.h"

namespace sfx {
namespace {

using fixtures::BlockOptions;
using fixtures::PackageBuilder;
using fixtures::ScratchDir;
using zip::testing::BuildArchive;
using zip::testing::HandEntry;
using zip::testing::StoredEntry;

// The payload block as sfxpack stores it: checked by its CRC, not scrambled.
const BlockOptions kPlainBlock{.flag_byte = 0x01, .key = 0};

// Each entry's data is derived from its name, so "a.txt" holds "data of a.txt".
std::string Archive(const std::vector<std::string>& names) {
  std::vector<HandEntry> entries;
  for (const std::string& name : names) entries.push_back(StoredEntry(name, "data of " + name));
  return BuildArchive(entries);
}

// An empty argument leaves its block out altogether, which is how the tests get a package without
// configuration or without payload. The zip block goes in last, so a caller finds it with
// blocks().back() as long as it adds no block of its own.
PackageBuilder Package(std::string_view config, const std::string& zip) {
  PackageBuilder package;
  package.Raw("MZ stub").PadTo(512).Header();
  if (!config.empty()) package.AddBlock("config", config);
  if (!zip.empty()) package.AddBlock("zip", zip, kPlainBlock);
  return package;
}

WideString Sep() { return WideString(1, platform::kPathSeparator); }

// A table test opens one package after another with the same archive_, so every Open has to
// replace what the preceding package left behind.
class ArchiveFileTest : public ::testing::Test {
 protected:
  // Writes the package as `file_name` in the scratch folder and opens it.
  bool Open(const PackageBuilder& package, std::string_view file_name = "Setup_Tool.exe") {
    // Kept because FileName() and ZipSource() are compared with it.
    path_ = dir_.Write(file_name, package.bytes());
    return archive_.Open(path_);
  }
  // The tests append names to this directly, so it has to end with a separator.
  WideString Folder() const { return dir_.PathOf(""); }

  ScratchDir dir_;
  WideString path_;
  TVXArchiveFile archive_;
};

// DestFolder is the package's folder plus the program name made fit for a folder: "A<b>:c?" loses
// its four forbidden characters and gives "Abc", while ProgramName() keeps the configured text.
// When the name is reserved or nothing of it remains, as with "CON" or " . .. ", no level is added
// and DestFolder is the package's own folder.
TEST_F(ArchiveFileTest, ProgramNameAndDefaultFolder) {
  struct Case {
    const char* what;
    std::string config;
    WideString program_name;
    WideString folder_name;  // empty: the package's own folder
  };
  const std::vector<Case> cases = {
      {"no name: the file's title", "archive_id=1", u"Setup_Tool", u"Setup_Tool"},
      {"configured name", "program_name=My Tool", u"My Tool", u"My Tool"},
      {"name from the file wins", "program_name=My Tool\r\nname_from_exe=1", u"Setup_Tool",
       u"Setup_Tool"},
      {"non-ASCII name", "<c><program_name>Редактор</program_name></c>", u"Редактор", u"Редактор"},
      {"forbidden characters dropped", "program_name=A<b>:c?", u"A<b>:c?", u"Abc"},
      {"device name", "program_name=CON", u"CON", u""},
      {"device name with digit", "program_name=LPT1", u"LPT1", u""},
      {"dots and blanks only", "program_name= . .. ", u" . .. ", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Open(Package(c.config, Archive({"a.txt"}))));
    EXPECT_EQ(archive_.ProgramName(), c.program_name);
    const WideString folder = Folder();
    const WideString want = c.folder_name.empty() ? folder : folder + c.folder_name + Sep();
    EXPECT_EQ(archive_.DestFolder, want);
    EXPECT_EQ(archive_.FileName(), path_);
  }
}

// Only the last extension is cut off: "my.tool.v2.exe" gives "my.tool.v2", and "setup", which has
// no dot, stays whole.
TEST_F(ArchiveFileTest, FileTitleKeepsNamesWithoutExtension) {
  ASSERT_TRUE(Open(Package("archive_id=1", Archive({"a.txt"})), "setup"));
  EXPECT_EQ(archive_.ProgramName(), u"setup");
  ASSERT_TRUE(Open(Package("archive_id=1", Archive({"a.txt"})), "my.tool.v2.exe"));
  EXPECT_EQ(archive_.ProgramName(), u"my.tool.v2");
}

// A failed Open must leave no half-open state: the container, the configuration, the settings and
// the file name all stay empty. The second case shows that an intact payload does not make up for
// a missing config block.
TEST_F(ArchiveFileTest, UnusablePackagesDoNotOpen) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"no container", "MZ just a program"},
      {"no config block, payload intact", Package("", Archive({"a.txt"})).bytes()},
      {"config without entries", Package("<config/>", Archive({"a.txt"})).bytes()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The bytes go in raw because two of the cases are finished packages already and the first
    // must have no container at all.
    PackageBuilder package;
    package.Raw(c.bytes);
    EXPECT_FALSE(Open(package));
    EXPECT_EQ(archive_.Container, nullptr);
    EXPECT_EQ(archive_.Config, nullptr);
    EXPECT_EQ(archive_.Settings(), nullptr);
    EXPECT_TRUE(archive_.FileName().empty());
  }
}

// A run file is chosen only if exactly one file entry ends in ".exe", in either case of letters. A
// plain "exe" or a "tool.exe.bak" does not count, and two candidates give none. The result uses
// the platform's separator, not the archive's slash.
TEST_F(ArchiveFileTest, RunFileIsTheOnlyExecutable) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
    WideString run_file;
  };
  const std::vector<Case> cases = {
      {"one, upper case", {"readme.txt", "SETUP.EXE"}, u"SETUP.EXE"},
      {"one in a folder", {"bin/", "bin/tool.exe", "doc/a.exe.txt"}, u"bin" + Sep() + u"tool.exe"},
      {"none", {"readme.txt", "exe", "tool.exe.bak"}, u""},
      {"two", {"a.exe", "b.exe"}, u""},
      {"a folder named like one does not count",
       {"x.exe/", "x.exe/run.exe"},
       u"x.exe" + Sep() + u"run.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new object for each case, so that a RunFile found in one case cannot pass for the result
    // of the next.
    TVXArchiveFile archive;
    ASSERT_TRUE(archive.Open(dir_.Write("p.exe", Package("a=1", Archive(c.names)).bytes())));
    ASSERT_THAT(archive.Prepare(false), IsOk());
    EXPECT_EQ(archive.RunFile, c.run_file);
  }
}

TEST_F(ArchiveFileTest, PayloadIsReadWithinItsBlock) {
  // Bytes behind the container (a signature added after the build) are never taken for the
  // archive, and the extraction gets the block's extent.
  PackageBuilder package = Package("a=1", Archive({"a.txt", "b/c.txt"}));
  // Taken before the second archive is appended, so these numbers describe the real payload only.
  const int64_t data_pos = package.blocks().back().data_pos;
  const int64_t data_size = package.blocks().back().data_size;
  package.Raw(Archive({"intruder.exe"}));
  ASSERT_TRUE(Open(package));
  ASSERT_TRUE(archive_.EnsureZipOpen());
  // A zip directory is found from the end of the data. A search from the end of the file would
  // reach the appended archive and report its single entry instead of these two.
  ASSERT_EQ(archive_.Zip->Reader.size(), 2u);
  EXPECT_EQ(archive_.Zip->Reader.entry(0).name(), u"a.txt");
  // The only ".exe" is in the appended archive, so an empty RunFile also shows that its entry was
  // not seen.
  archive_.FindRunFile();
  EXPECT_TRUE(archive_.RunFile.empty());
  const ExtractSource source = archive_.ZipSource();
  EXPECT_EQ(source.FileName, path_);
  EXPECT_EQ(source.Extent.start, data_pos);
  EXPECT_EQ(source.Extent.size, data_size);
}

// Open needs a usable configuration but does not judge the payload, so all three packages open and
// the failure comes from Prepare, which must leave Zip null. The cases differ: an empty string
// adds no block, while BuildArchive({}) adds a block with an archive that has no entries.
TEST_F(ArchiveFileTest, PrepareFailsWithoutAUsableArchive) {
  struct Case {
    const char* what;
    std::string zip;
  };
  const std::vector<Case> cases = {
      {"no zip block", ""},
      {"not an archive", "this is no zip"},
      {"an archive without entries", BuildArchive({})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Open(Package("a=1", c.zip)));
    EXPECT_THAT(archive_.Prepare(false), StatusIs(StatusCode::kPayloadUnusable));
    EXPECT_EQ(archive_.Zip, nullptr);
  }
}

// A service that cannot be reached, or that answers with an error code, does not stop the
// installation. The presence of package_blocked does, whatever its value; the value decides only
// about the other entries. With 0 the description becomes "remote" although Prepare fails, with 1
// it stays "local".
TEST_F(ArchiveFileTest, ServerCheck) {
  struct Case {
    const char* what;
    std::optional<std::string> answer;
    bool passes;
    WideString description;  // after the check
  };
  const std::vector<Case> cases = {
      {"unreachable", std::nullopt, true, u"local"},
      {"error answer", "<r><errcode>7</errcode></r>", true, u"local"},
      {"entries merged", "<r><description>remote</description></r>", true, u"remote"},
      {"blocked 0: fails, merged",
       "<r><description>remote</description><package_blocked>0</package_blocked></r>", false,
       u"remote"},
      {"blocked 1: fails, nothing merged",
       "<r><description>remote</description><package_blocked>1</package_blocked></r>", false,
       u"local"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int requests = 0;
    const HttpTransport transport = [&](const platform::HttpPostRequest& request) {
      ++requests;
      // An ASSERT cannot be used here: it returns without a value, and this function has to return
      // an answer.
      EXPECT_NE(request.body.find("m=arcopen2"), std::string::npos);
      return fixtures::FakeHttpAnswer(c.answer);
    };
    ASSERT_TRUE(Open(Package("description=local\r\narchive_id=3", Archive({"a.txt"}))));
    // The function refers to this round's counter, which ends with the round while archive_ lives
    // on, so it must be replaced before the next Prepare(true).
    archive_.Transport = transport;
    const Status prepared = archive_.Prepare(true);
    if (c.passes) {
      EXPECT_THAT(prepared, IsOk());
    } else {
      EXPECT_THAT(prepared, StatusIs(StatusCode::kBlockedByService));
    }
    EXPECT_EQ(archive_.Settings()->Description, c.description);
    // Exactly one request even when the service is unreachable: a failed check is not repeated.
    EXPECT_EQ(requests, 1);
  }
}

// The Mark of the Web is on unless the package's own configuration turns it off; the web
// service's answer, which may change other settings, cannot.
TEST_F(ArchiveFileTest, MarkOfTheWebIsOnUnlessThePackageTurnsItOff) {
  // Only a clear "no" turns the mark off. Blanks and case are ignored, so " Off " counts, while an
  // empty value leaves the mark on.
  const struct {
    const char* config;
    bool on;
  } cases[] = {
      {"archive_id=1", true},
      {"archive_id=1\r\nmark_of_the_web=0", false},
      {"archive_id=1\r\nmark_of_the_web= Off ", false},
      {"<config><mark_of_the_web>no</mark_of_the_web></config>", false},
      {"archive_id=1\r\nmark_of_the_web=false", false},
      {"archive_id=1\r\nmark_of_the_web=1", true},
      {"archive_id=1\r\nmark_of_the_web=yes", true},
      {"archive_id=1\r\nmark_of_the_web=", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    ASSERT_TRUE(Open(Package(c.config, Archive({"a.exe"}))));
    EXPECT_EQ(archive_.ZipSource().MarkOfTheWeb, c.on);
  }
  ASSERT_TRUE(Open(Package("archive_id=1", Archive({"a.exe"}))));
  archive_.Transport = [](const platform::HttpPostRequest&) {
    return fixtures::FakeHttpAnswer("<r><mark_of_the_web>0</mark_of_the_web></r>");
  };
  ASSERT_THAT(archive_.Prepare(true), IsOk());
  EXPECT_EQ(archive_.Config->GetPlain("mark_of_the_web"), u"0");  // merged, and not obeyed
  // Config holds the merged "0" by now, so ZipSource must not take its decision from there; it has
  // to rest on what the package itself said before the merge.
  EXPECT_TRUE(archive_.ZipSource().MarkOfTheWeb);
}

TEST_F(ArchiveFileTest, VerifyAndComplaintUrl) {
  PackageBuilder package = Package("archive_id=4711", Archive({"a.txt"}));
  ASSERT_TRUE(Open(package));
  EXPECT_TRUE(archive_.VerifyZip(true, nullptr));
  const std::string url = archive_.ComplaintUrl();
  EXPECT_EQ(url, SiteLink(SiteLinkKind::ComplaintPage) + "4711");

  package.CorruptByte(package.blocks().back().data_pos + 40);
  // The changed byte, at offset 40, lies behind the 30-byte fixed part of the first entry's header
  // and the five bytes of its name. The package still opens, so a successful Open says nothing
  // about an undamaged payload; VerifyZip has to find that out.
  ASSERT_TRUE(Open(package));
  EXPECT_FALSE(archive_.VerifyZip(true, nullptr));
}

// Start-up with a user interface that records what it was asked.
class RecordingUi final : public StartupUi {
 public:
  void ReportCorrupted() override { ++corrupted; }
  // Sets the code itself, as start-up relies on the chooser to do; the tests then read the choice
  // from gLanguages.
  void ChooseLanguage() override {
    ++chooser;
    gLanguages.SetCurrentCode("de");
  }
  int corrupted = 0;
  int chooser = 0;
};

class StartupTest : public ::testing::Test {
 protected:
  // RunStartup leaves its results in globals: the open archive, the languages and the service
  // addresses. Without this reset a test would start with the language or address of the one
  // before it.
  void TearDown() override {
    gArchiveFile.reset();
    gLanguages.Clear();
    SetApiBaseOverride("");
    SetSiteBaseOverride("");
    SetUseAltHosts(false);
  }
  ScratchDir dir_;
  RecordingUi ui_;
};

// German has no texts here, only a code, which is enough for the tests that select it.
constexpr std::string_view kPack =
    "<languages version=\"1\"><lang langid=\"en\" langname=\"English\"><str id=\"13\">Cancelled"
    "</str></lang><lang langid=\"de\" langname=\"Deutsch\"/></languages>";

TEST_F(StartupTest, CorruptedPackageIsReportedOnce) {
  // Without a config block the package cannot be opened, and start-up must give up before it asks
  // for a language.
  EXPECT_FALSE(RunStartup(dir_.Write("s.exe", Package("", Archive({"a"})).bytes()), ui_));
  EXPECT_EQ(ui_.corrupted, 1);
  EXPECT_EQ(ui_.chooser, 0);
}

TEST_F(StartupTest, ConfiguredLanguageAndAddressOverrides) {
  PackageBuilder package =
      Package("language=en\r\nalt_api_base_url=127.0.0.1:8080\r\nalt_base_url=example.test",
              Archive({"a"}));
  package.AddBlock("lpk", kPack);
  ASSERT_TRUE(RunStartup(dir_.Write("s.exe", package.bytes()), ui_));
  ASSERT_NE(gArchiveFile, nullptr);
  EXPECT_EQ(ui_.chooser, 0);
  EXPECT_EQ(gLanguages.GetCurrentCode(), "en");
  ASSERT_NE(gLanguages.GetLanguages(), nullptr);
  // A pack built into the program wins over the package's (the Windows test program has one).
  if (platform::LoadResourceText(10, u"LPK", true).empty()) {
    EXPECT_EQ(gLanguages.GetText(13, u"x"), u"Cancelled");
  } else {
    // The built-in pack's wording is not repeated here. It is loaded into a second object, and
    // that object's text serves as the expected value.
    TLanguages resource_pack;
    ASSERT_TRUE(resource_pack.LoadPackResource(10, u"LPK"));
    resource_pack.SetCurrentCode("en");
    EXPECT_EQ(gLanguages.GetText(13, u"x"), resource_pack.GetText(13, u"x"));
  }
  EXPECT_EQ(ApiBase(), "127.0.0.1:8080/");
  EXPECT_EQ(SiteBase(), "example.test/");
}

// Both packs (the package's here, the Windows test program's built-in one) have "en".
TEST_F(StartupTest, LanguageFromTheCommandLine) {
  PackageBuilder package = Package("language=de", Archive({"a"}));
  package.AddBlock("lpk", kPack);
  const WideString path = dir_.Write("s.exe", package.bytes());
  EXPECT_EQ(RunStartup(path, ui_, "EN"), StartupResult::kReady);
  EXPECT_EQ(gLanguages.GetCurrentCode(), "en");  // the pack's spelling
  EXPECT_EQ(RunStartup(path, ui_, "xx"), StartupResult::kUnknownLanguage);
  EXPECT_EQ(ui_.chooser, 0);
  // The pack is still loaded after the refusal, so the codes on offer can be listed for the user.
  EXPECT_NE(PackLanguageCodes().find("en"), std::string::npos);
}

TEST_F(StartupTest, PackLanguageCodesNamesEachCodeOnceInPackOrder) {
  // With no pack loaded the list is empty. This relies on the preceding test's TearDown having
  // cleared gLanguages.
  EXPECT_EQ(PackLanguageCodes(), "");
  ASSERT_TRUE(
      gLanguages.LoadPack("<p><lang langid='en'/><lang langid='de'/><lang langid='en'/>"
                          "<lang langid='DE'/><lang langid='de'/><lang langid='fr'/></p>"));
  // "DE" names the first "de" language, as --lang DE would.
  EXPECT_EQ(PackLanguageCodes(), "en, de, fr");
}

// With no language configured and none given as an argument, the chooser is asked exactly once and
// its code stays current.
TEST_F(StartupTest, WithoutLanguageTheUserChooses) {
  PackageBuilder package = Package("archive_id=2", Archive({"a"}));
  package.AddBlock("lpk", kPack);
  ASSERT_TRUE(RunStartup(dir_.Write("s.exe", package.bytes()), ui_));
  EXPECT_EQ(ui_.chooser, 1);
  EXPECT_EQ(gLanguages.GetCurrentCode(), "de");
}

}  // namespace
}  // namespace sfx
