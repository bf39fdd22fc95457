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
#include "support/package_builder.h"
#include "web/request.h"
#include "zip/zip_test_support.h"

namespace sfx {
namespace {

namespace fs = std::filesystem;
using fixtures::BlockSpec;
using fixtures::PackageBuilder;
using fixtures::ScratchDir;
using zip::testing::BuildArchive;
using zip::testing::HandEntry;
using zip::testing::StoredEntry;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class UnattendedTest : public ::testing::Test {
 protected:
  void SetUp() override { Answer(std::nullopt); }
  void TearDown() override { SetHttpTransportForTesting(nullptr); }

  // The web service's answer to the package check; nothing: unreachable.
  void Answer(std::optional<std::string> answer) {
    SetHttpTransportForTesting(
        [answer](const platform::HttpPostRequest&) { return answer; });
  }

  // Builds a package around `entries`, opens it and installs it into <scratch>/out.
  int Install(const std::vector<HandEntry>& entries, int64_t corrupt_at = -1) {
    PackageBuilder package;
    package.Raw("MZ stub").PadTo(512).Header().AddBlock("config", "archive_id=7");
    package.AddBlock("zip", BuildArchive(entries), BlockSpec{.flag_byte = 0x01, .key = 0});
    if (corrupt_at >= 0) package.CorruptByte(package.blocks().back().data_pos + corrupt_at);
    TVXArchiveFile archive;
    EXPECT_TRUE(archive.Open(scratch_.Write("setup.exe", package.bytes())));
    messages_.clear();
    TUnattendedIo io;
    io.Message = [this](const WideString& text) { messages_.push_back(WideToUtf8(text)); };
    io.Interrupted = [this] { return interrupted_ || (interrupt_when_ && interrupt_when_()); };
    return RunUnattended(archive, scratch_.PathOf("out"), io);
  }
  fs::path Out() const { return fs::path(WideToUtf8(scratch_.PathOf("out"))); }

  ScratchDir scratch_;
  std::vector<std::string> messages_;
  bool interrupted_ = false;
  std::function<bool()> interrupt_when_;  // polled as the interrupt is
};

TEST_F(UnattendedTest, InstallsAndReplacesExistingFiles) {
  ASSERT_EQ(Install({StoredEntry("docs/a.txt", "first")}), kExitInstalled);
  EXPECT_EQ(ReadText(Out() / "docs/a.txt"), "first");
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_NE(messages_[0].find(WideToUtf8(scratch_.PathOf("out"))), std::string::npos);

  ASSERT_EQ(Install({StoredEntry("docs/a.txt", "second")}), kExitInstalled);
  EXPECT_EQ(ReadText(Out() / "docs/a.txt"), "second");
}

// Another installation writes into the folder: the installer says so and waits; an interrupt
// meanwhile cancels it, and once the folder is free it installs.
TEST_F(UnattendedTest, WaitsForAnotherInstallationIntoTheFolder) {
  fs::create_directories(Out());
  auto other = platform::TryLockFolder(scratch_.PathOf("out"));
  ASSERT_TRUE(other.ok() && *other != nullptr) << other.error();
  const std::string waiting = WideToUtf8(FolderInUseMessage(scratch_.PathOf("out")));

  // Interrupted once it waits.
  interrupt_when_ = [&] { return !messages_.empty(); };
  EXPECT_EQ(Install({StoredEntry("a.txt", "a")}), kExitCancelled);
  ASSERT_EQ(messages_.size(), 2u);
  EXPECT_EQ(messages_[0], waiting);
  EXPECT_FALSE(fs::exists(Out() / "a.txt"));

  // The other installation ends while this one waits.
  interrupt_when_ = [&] {
    if (!messages_.empty()) other->reset();
    return false;
  };
  EXPECT_EQ(Install({StoredEntry("a.txt", "a")}), kExitInstalled);
  ASSERT_EQ(messages_.size(), 2u);
  EXPECT_EQ(messages_[0], waiting);
  EXPECT_EQ(ReadText(Out() / "a.txt"), "a");
}

TEST_F(UnattendedTest, FailuresEndWithTheirCodeAndWriteNothing) {
  HandEntry damaged = StoredEntry("damaged.txt", "contents");
  damaged.crc ^= 1;
  const struct {
    const char* what;
    std::optional<std::string> answer;
    std::vector<HandEntry> entries;
    int64_t corrupt_at;
    bool interrupted;
    int code;
    const char* message_part;
  } cases[] = {
      {"blocked by the service",
       "<r><errcode>0</errcode><package_blocked>1</package_blocked></r>",
       {StoredEntry("a.txt", "a")}, -1, false, kExitCheckFailed, "blocked"},
      {"no entries", std::nullopt, {}, -1, false, kExitCheckFailed, "cannot be read"},
      {"payload changed after packing", std::nullopt, {StoredEntry("a.txt", "aaaa")}, 32, false,
       kExitPayloadDamaged, ""},
      {"entry with a wrong checksum", std::nullopt, {damaged}, -1, false, kExitExtractFailed,
       "11120"},
      {"unsafe name", std::nullopt, {StoredEntry("../up.txt", "x")}, -1, false,
       kExitExtractFailed, "11301"},
      {"interrupted", std::nullopt, {StoredEntry("a.txt", "a")}, -1, true, kExitCancelled, ""},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    Answer(test.answer);
    interrupted_ = test.interrupted;
    EXPECT_EQ(Install(test.entries, test.corrupt_at), test.code);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_NE(messages_[0].find(test.message_part), std::string::npos) << messages_[0];
    EXPECT_FALSE(fs::exists(Out()) && !fs::is_empty(Out()));
    EXPECT_FALSE(fs::exists(Out().parent_path() / "up.txt"));
  }
}

}  // namespace
}  // namespace sfx
