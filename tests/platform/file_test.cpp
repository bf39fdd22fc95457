#include "platform/file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace sfx::platform {
namespace {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with everything in it.
class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    folder_ = fs::temp_directory_path() / ("sfx-file-test-" + std::to_string(random()));
    fs::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  WideString PathOf(const WideString& name) const { return (folder_ / name).u16string(); }

  // Writes `content` to `path` through an OutputFile and commits it.
  static void WriteCommitted(const WideString& path, const std::string& content) {
    auto out = CreateOutputFile(path);
    ASSERT_TRUE(out) << out.message();
    ASSERT_TRUE((*out)->Write(content.data(), content.size()).ok());
    const Status committed = (*out)->Commit();
    ASSERT_TRUE(committed.ok()) << committed.message();
  }

  static std::string ReadAll(const WideString& path) {
    auto data = ReadWholeFile(path, 1 << 20);
    EXPECT_TRUE(data) << data.message();
    return data ? *data : std::string();
  }

  // Names in the folder, so that a test sees leftover temporary files.
  std::vector<WideString> Listing() const {
    std::vector<WideString> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      names.push_back(entry.path().filename().u16string());
    }
    return names;
  }

  fs::path folder_;
};

TEST_F(FileTest, OpeningAMissingFileNamesIt) {
  const WideString path = PathOf(u"missing.bin");
  auto file = OpenForReading(path);
  ASSERT_FALSE(file);
  EXPECT_NE(file.message().find(WideToUtf8(path)), std::string::npos) << file.message();
}

TEST_F(FileTest, OpeningAFolderFails) {
  auto file = OpenForReading(folder_.u16string());
  ASSERT_FALSE(file);
  EXPECT_NE(file.message().find(WideToUtf8(folder_.u16string())), std::string::npos);
}

TEST_F(FileTest, ReadsStopAtTheEndOfTheFile) {
  const WideString path = PathOf(u"data.bin");
  WriteCommitted(path, "0123456789");
  auto file = OpenForReading(path);
  ASSERT_TRUE(file) << file.message();
  auto size = (*file)->Size();
  ASSERT_TRUE(size);
  EXPECT_EQ(*size, 10);

  struct Case {
    int64_t offset;
    std::string expected;
  };
  const Case cases[] = {{0, "01234567"}, {4, "456789"}, {9, "9"}, {10, ""}, {1000, ""}};
  for (const Case& c : cases) {
    std::string buffer(8, '#');
    auto read = (*file)->ReadAt(c.offset, buffer.data(), buffer.size());
    ASSERT_TRUE(read) << c.offset << ": " << read.message();
    EXPECT_EQ(buffer.substr(0, *read), c.expected) << c.offset;
  }
  char byte;
  EXPECT_FALSE((*file)->ReadAt(-1, &byte, 1));
}

TEST_F(FileTest, UnicodeFileNameRoundTrips) {
  const WideString path = PathOf(u"\u0444\u0430\u0439\u043b-\u6587\u4ef6.bin");
  WriteCommitted(path, std::string("bytes\0and more", 14));
  EXPECT_TRUE(fs::exists(fs::path(path)));
  EXPECT_EQ(ReadAll(path), std::string("bytes\0and more", 14));
}

TEST_F(FileTest, PathWithForwardSlashesWorks) {
  // Windows takes '/' as well as '\'; the long-path form must not lose that.
  const WideString path = folder_.u16string() + u"/slashed.txt";
  WriteCommitted(path, "via slash");
  EXPECT_EQ(ReadAll(PathOf(u"slashed.txt")), "via slash");
}

TEST_F(FileTest, UncommittedOutputLeavesNothingBehind) {
  const WideString path = PathOf(u"new.bin");
  {
    auto out = CreateOutputFile(path);
    ASSERT_TRUE(out) << out.message();
    ASSERT_TRUE((*out)->Write("partial", 7).ok());
  }
  EXPECT_TRUE(Listing().empty());
}

TEST_F(FileTest, UncommittedOutputKeepsTheExistingTarget) {
  const WideString path = PathOf(u"target.bin");
  WriteCommitted(path, "original");
  {
    auto out = CreateOutputFile(path);
    ASSERT_TRUE(out) << out.message();
    ASSERT_TRUE((*out)->Write("replacement", 11).ok());
    EXPECT_EQ(ReadAll(path), "original");  // not replaced while being written
  }
  EXPECT_EQ(ReadAll(path), "original");
  EXPECT_EQ(Listing(), std::vector<WideString>{u"target.bin"});
}

TEST_F(FileTest, CommitReplacesTheExistingTarget) {
  const WideString path = PathOf(u"target.bin");
  WriteCommitted(path, "a much longer original");
  WriteCommitted(path, "new");
  EXPECT_EQ(ReadAll(path), "new");
  EXPECT_EQ(Listing(), std::vector<WideString>{u"target.bin"});
}

TEST_F(FileTest, PathLongerThan260CharactersWorks) {
  // The folder stays below the limit for making folders, the file name takes the path past
  // 260 characters.
  const fs::path sub = folder_ / std::u16string(120, u'd');
  fs::create_directories(sub);
  const WideString path = (sub / (std::u16string(150, u'f') + u".bin")).u16string();
  ASSERT_GT(path.size(), 260u);
  WriteCommitted(path, "far away");
  EXPECT_EQ(ReadAll(path), "far away");
}

}  // namespace
}  // namespace sfx::platform
