// The unattended installer on packages built in the test: exit codes, messages and files.
#include "setup/unattended.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/extract_files.h"
#include "sfx/build_settings.h"
#include "support/fake_http.h"
#include "support/package_builder.h"
#include "support/recording_log.h"
#include "support/status_matchers.h"
#include "web/request.h"
#include "zip/zip_test_support.h"

namespace sfx {
namespace {

namespace fs = std::filesystem;
using fixtures::BlockOptions;
using fixtures::PackageBuilder;
using fixtures::ScratchDir;
using zip::testing::BuildArchive;
using zip::testing::HandEntry;
using zip::testing::StoredEntry;

// Gives an empty string for a file that is missing, so comparing with a non-empty text also proves
// that the file exists.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class UnattendedTest : public ::testing::Test {
 protected:
  void SetUp() override { Answer(std::nullopt); }

  // The web service's answer to the package check; nothing: unreachable.
  void Answer(std::optional<std::string> answer) {
    transport_ = [answer](const platform::HttpPostRequest&) {
      return fixtures::FakeHttpAnswer(answer);
    };
  }

  // Builds a package around `entries`, opens it and installs it into <scratch>/out.
  int Install(const std::vector<HandEntry>& entries, int64_t corrupt_at = -1) {
    PackageBuilder package;
    package.Raw("MZ stub").PadTo(512).Header().AddBlock("config", "archive_id=7");
    package.AddBlock("zip", BuildArchive(entries), BlockOptions{.flag_byte = 0x01, .key = 0});
    if (corrupt_at >= 0) package.CorruptByte(package.blocks().back().data_pos + corrupt_at);
    TVXArchiveFile archive;
    EXPECT_TRUE(archive.Open(scratch_.Write("setup.exe", package.bytes())));
    archive.Transport = transport_;
    messages_.clear();
    UnattendedIo io;
    io.Message = [this](const WideString& text) { messages_.push_back(WideToUtf8(text)); };
    io.Interrupted = [this] { return interrupted_ || (interrupt_when_ && interrupt_when_()); };
    log_.Clear();
    return RunUnattended(archive, scratch_.PathOf("out"), io, log_);
  }
  fs::path Out() const { return fs::path(WideToUtf8(scratch_.PathOf("out"))); }

  ScratchDir scratch_;
  HttpTransport transport_;  // how the package check reaches the service
  std::vector<std::string> messages_;
  bool interrupted_ = false;
  std::function<bool()> interrupt_when_;  // polled as the interrupt is
  fixtures::RecordingLog log_;
};

TEST_F(UnattendedTest, InstallsAndReplacesExistingFiles) {
  ASSERT_EQ(Install({StoredEntry("docs/a.txt", "first")}), kExitInstalled);
  EXPECT_EQ(ReadText(Out() / "docs/a.txt"), "first");
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_NE(messages_[0].find(WideToUtf8(scratch_.PathOf("out"))), std::string::npos);

  // The file now exists, and the unattended run replaces it without anybody to ask.
  ASSERT_EQ(Install({StoredEntry("docs/a.txt", "second")}), kExitInstalled);
  EXPECT_EQ(ReadText(Out() / "docs/a.txt"), "second");
}

TEST_F(UnattendedTest, LogHoldsTheCheckRequestWithoutSignatureAndEveryFile) {
  std::string signed_body;
  transport_ = [&](const platform::HttpPostRequest& request) {
    signed_body = request.body;
    return Result<std::string>("<r><errcode>0</errcode></r>");
  };
  ASSERT_EQ(Install({StoredEntry("docs/a.txt", "first"), StoredEntry("b.txt", "bb")}),
            kExitInstalled);
  const std::string out = WideToUtf8(scratch_.PathOf("out"));
  const std::string separator(1, static_cast<char>(platform::kPathSeparator));
  EXPECT_EQ(log_.LinesStartingWith("destination: "),
            std::vector<std::string>{"destination: " + out});
  EXPECT_EQ(log_.LinesStartingWith("web check: sent "),
            (std::vector<std::string>{"web check: sent archive_id=7", "web check: sent m=arcopen2",
                                      "web check: sent v=2", "web check: sent version=25",
                                      "web check: sent the signature (not logged)"}))
      << log_.Text();
  EXPECT_EQ(log_.LinesStartingWith("web check: answer"),
            std::vector<std::string>{"web check: answer (27 bytes): <r><errcode>0</errcode></r>"});
  EXPECT_EQ(log_.LinesStartingWith("web check: passed").size(), 1u);
  EXPECT_EQ(log_.LinesStartingWith("written: "),
            (std::vector<std::string>{
                "written: " + out + separator + "docs" + separator + "a.txt (5 bytes)",
                "written: " + out + separator + "b.txt (2 bytes)"}));
  EXPECT_EQ(log_.LinesStartingWith("extraction: complete"),
            std::vector<std::string>{"extraction: complete; files written: 2, kept: 0"});

  // Neither the signature that went out nor the key it was made with.
  const size_t sign_at = signed_body.find("sign=");
  ASSERT_NE(sign_at, std::string::npos);
  const std::string sign = signed_body.substr(sign_at + 5, 32);
  const std::string key = BuildSignKey(build_settings::kSignSeed, build_settings::kSignStep,
                                       build_settings::kSignModulus, build_settings::kSignOffset);
  const std::string text = log_.Text();
  EXPECT_EQ(text.find(sign), std::string::npos);
  EXPECT_EQ(text.find(key), std::string::npos);

  // Again: the files are there, the unattended answer replaces them.
  ASSERT_EQ(Install({StoredEntry("docs/a.txt", "second"), StoredEntry("b.txt", "bb")}),
            kExitInstalled);
  EXPECT_EQ(log_.LinesStartingWith("answer: "), std::vector<std::string>{"answer: yes to all"});
  EXPECT_EQ(log_.LinesStartingWith("replaced: ").size(), 2u) << log_.Text();
}

// An exchange that failed is no answer, as before; the log says why it failed.
TEST_F(UnattendedTest, ACheckWithoutAnAnswerLogsWhyAndInstalls) {
  transport_ = [](const platform::HttpPostRequest&) {
    return Result<std::string>(platform::HttpStatusFailure(503));
  };
  ASSERT_EQ(Install({StoredEntry("a.txt", "a")}), kExitInstalled);
  EXPECT_EQ(log_.LinesStartingWith("web check: no answer"),
            std::vector<std::string>{"web check: no answer: the service answered with status 503"})
      << log_.Text();
  EXPECT_TRUE(log_.LinesStartingWith("web check: answer").empty());
  EXPECT_EQ(log_.LinesStartingWith("web check: passed").size(), 1u) << log_.Text();
}

TEST_F(UnattendedTest, APayloadFileInPlaceOfTheLogEndsTheLogAndIsInstalled) {
  // The log was told to go where the package puts one of its files.
  fs::create_directories(Out() / "docs");
  const WideString log_path = scratch_.Write("out/docs/a.txt", "");
  std::vector<std::string> reports;
  auto log = FileInstallLog::Open(
      log_path, [&](const WideString& message) { reports.push_back(WideToUtf8(message)); });
  ASSERT_THAT(log, IsOk());
  (*log)->Write("start");

  PackageBuilder package;
  package.Raw("MZ stub").PadTo(512).Header().AddBlock("config", "archive_id=7");
  package.AddBlock("zip",
                   BuildArchive({StoredEntry("docs/a.txt", "payload"), StoredEntry("z.txt", "z")}),
                   BlockOptions{.flag_byte = 0x01, .key = 0});
  TVXArchiveFile archive;
  ASSERT_TRUE(archive.Open(scratch_.Write("setup.exe", package.bytes())));
  // Interrupted is left unset here, and the installer has to run without it.
  UnattendedIo io;
  io.Message = [](const WideString&) {};
  // On Windows the log's open file would keep the installer from putting its file in place.
  EXPECT_EQ(RunUnattended(archive, scratch_.PathOf("out"), io, **log), kExitInstalled);
  // The exact comparison also shows that no log line was added to the file after the payload took
  // its place.
  EXPECT_EQ(ReadText(Out() / "docs/a.txt"), "payload");
  EXPECT_EQ(ReadText(Out() / "z.txt"), "z");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("replaces the log file; nothing more is logged"), std::string::npos)
      << reports[0];
}

// Another installation writes into the folder: the installer says so and waits; an interrupt
// meanwhile cancels it, and once the folder is free it installs.
TEST_F(UnattendedTest, WaitsForAnotherInstallationIntoTheFolder) {
  fs::create_directories(Out());
  // Holds the folder's lock for as long as the object inside `other` lives, which is how the test
  // plays the other installation.
  auto other = platform::TryLockFolder(scratch_.PathOf("out"));
  ASSERT_TRUE(other.ok() && *other != nullptr) << other.message();
  const std::string waiting = WideToUtf8(FolderInUseMessage(scratch_.PathOf("out")));

  // Interrupted once it waits.
  interrupt_when_ = [&] { return !messages_.empty(); };
  EXPECT_EQ(Install({StoredEntry("a.txt", "a")}), kExitCancelled);
  ASSERT_EQ(messages_.size(), 2u);
  EXPECT_EQ(messages_[0], waiting);
  EXPECT_FALSE(fs::exists(Out() / "a.txt"));

  // The other installation ends while this one waits.
  interrupt_when_ = [&] {
    // The arrow reaches through the Result, so this destroys the lock and frees the folder. The
    // hook may be polled again afterwards, and resetting an empty pointer does nothing.
    if (!messages_.empty()) other->reset();
    return false;
  };
  EXPECT_EQ(Install({StoredEntry("a.txt", "a")}), kExitInstalled);
  ASSERT_EQ(messages_.size(), 2u);
  EXPECT_EQ(messages_[0], waiting);
  EXPECT_EQ(ReadText(Out() / "a.txt"), "a");
  EXPECT_EQ(log_.LinesStartingWith("waiting: another installation writes into ").size(), 1u)
      << log_.Text();
}

TEST_F(UnattendedTest, FailuresEndWithTheirCodeAndWriteNothing) {
  HandEntry damaged = StoredEntry("damaged.txt", "contents");
  damaged.crc ^= 1;
  // Each row fails at a different point, from the package check to the extraction. Rows with no
  // answer have an unreachable service, which does not stop the installation, so their exit codes
  // come from the later steps.
  const struct {
    const char* what;
    std::optional<std::string> answer;
    std::vector<HandEntry> entries;
    int64_t corrupt_at;
    bool interrupted;
    int code;
    // An empty part is found in any text, so those rows require only that a message was shown.
    const char* message_part;
    const char* log_line;  // the log's line that says what went wrong
  } cases[] = {
      {"blocked by the service",
       "<r><errcode>0</errcode><package_blocked>1</package_blocked></r>",
       {StoredEntry("a.txt", "a")},
       -1,
       false,
       kExitCheckFailed,
       "blocked",
       "web check: the publisher's service blocks the package"},
      {"no entries",
       std::nullopt,
       {},
       -1,
       false,
       kExitCheckFailed,
       "cannot be read",
       "package check: the payload archive cannot be read or is empty"},
      {"payload changed after packing",
       std::nullopt,
       {StoredEntry("a.txt", "aaaa")},
       32,
       false,
       kExitPayloadDamaged,
       "",
       "payload check: the payload does not match its checksum"},
      {"entry with a wrong checksum",
       std::nullopt,
       {damaged},
       -1,
       false,
       kExitExtractFailed,
       "11120",
       "extraction: failed with error 11120"},
      {"unsafe name",
       std::nullopt,
       {StoredEntry("../up.txt", "x")},
       -1,
       false,
       kExitExtractFailed,
       "11301",
       "refused: ../up.txt: "},
      {"interrupted",
       std::nullopt,
       {StoredEntry("a.txt", "a")},
       -1,
       true,
       kExitCancelled,
       "",
       "interrupted before the extraction"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    Answer(test.answer);
    // Set for every row, so the interrupted one does not affect rows added after it.
    interrupted_ = test.interrupted;
    EXPECT_EQ(Install(test.entries, test.corrupt_at), test.code);
    // Exactly one message per failure; fatal, because the next check reads messages_[0].
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_NE(messages_[0].find(test.message_part), std::string::npos) << messages_[0];
    EXPECT_EQ(log_.LinesStartingWith(test.log_line).size(), 1u) << log_.Text();
    // The message the user saw is in the log too, last.
    EXPECT_EQ(log_.Lines().back(), "message: " + messages_[0]);
    // The folder may have been created but must hold nothing. The existence test comes first
    // because is_empty throws for a missing path. All rows share this folder, so a file left by
    // one would also fail the rows after it.
    EXPECT_FALSE(fs::exists(Out()) && !fs::is_empty(Out()));
    // This is where "../up.txt" would land if the name were followed out of the destination.
    EXPECT_FALSE(fs::exists(Out().parent_path() / "up.txt"));
  }
}

// Whether `text` holds what a terminal acts on or reorders: C0 and C1 controls, DEL,
// bidirectional overrides and isolates. Line breaks are the language pack's own (a question's
// text has them).
bool HasTerminalControls(const std::string& text) {
  for (const char16_t c : Utf8ToWide(text)) {
    if ((c < 0x20 && c != u'\r' && c != u'\n') || (c >= 0x7F && c < 0xA0) ||
        (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) {
      return true;
    }
  }
  return false;
}

// A name from the package reaches the user's terminal and the log only as PrintableText shows
// it: a refused name with escape sequences, and names the extraction accepts but whose data
// fails (a C1 control introducing a sequence, a bidirectional override), named by the engine
// and by the zip reader.
TEST_F(UnattendedTest, NamesFromThePackageReachMessagesAndTheLogPrintable) {
  const auto utf8 = [](HandEntry entry) {
    entry.flags |= 0x800;
    return entry;
  };
  HandEntry c1 =
      utf8(StoredEntry("sub/\xc2\x9b"
                       "2J.txt",
                       "contents"));
  c1.crc ^= 1;
  HandEntry bidi = utf8(StoredEntry("invoice\xe2\x80\xaetxt.exe", "contents"));
  bidi.crc ^= 1;
  const struct {
    const char* what;
    HandEntry entry;
    const char* shown;  // how the message shows the name
  } cases[] = {
      {"refused", utf8(StoredEntry("\xc3\xa9\x1b]0;PWNED\x07\x1b[2J.txt", "x")),
       "\xc3\xa9?]0;PWNED??[2J.txt"},
      {"C1 control", c1, "?2J.txt"},
      {"bidirectional override", bidi, "invoice?txt.exe"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    EXPECT_EQ(Install({test.entry}), kExitExtractFailed);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_FALSE(HasTerminalControls(messages_[0])) << messages_[0];
    EXPECT_NE(messages_[0].find(test.shown), std::string::npos) << messages_[0];
    // As the log file writes its lines.
    for (const std::string& line : log_.Lines()) {
      EXPECT_FALSE(HasTerminalControls(LogLineText(line))) << line;
    }
    EXPECT_EQ(log_.LinesStartingWith("extraction: failed").size(), 1u) << log_.Text();
  }
}

}  // namespace
}  // namespace sfx
