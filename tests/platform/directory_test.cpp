#include "platform/directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/extract_files.h"
#include "platform/scratch_file.h"
#include "support/package_builder.h"

namespace sfx::platform {
namespace {

namespace fs = std::filesystem;

class DirectoryTest : public ::testing::Test {
 protected:
  DirectoryTest() : folder_(fs::path(scratch_.PathOf("tree"))) { fs::create_directory(folder_); }

  // Creates a file of `size` bytes; `name` is UTF-16 so that non-ASCII names work everywhere.
  WideString AddFile(const WideString& name, size_t size) const {
    const fs::path path = folder_ / name;
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
    return path.u16string();
  }
  WideString AddFolder(const WideString& name) const {
    fs::create_directory(folder_ / name);
    return (folder_ / name).u16string();
  }

  // The listing of the tree folder, by name, failing the test when the listing fails.
  std::vector<FolderEntry> ListSorted() const {
    auto listing = ListFolder(folder_.u16string());
    EXPECT_TRUE(listing) << listing.message();
    if (!listing) return {};
    std::vector<FolderEntry> entries = std::move(*listing);
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return entries;
  }

  fixtures::ScratchDir scratch_;
  fs::path folder_;
};

TEST_F(DirectoryTest, ListsFilesAndFoldersWithTheirAttributes) {
  const WideString file = AddFile(u"data.bin", 1234);
  AddFile(u"\u00e9t\u00e9 \u043c\u0438\u0440.txt", 0);
  const WideString sub = AddFolder(u"sub");
  AddFile(u"sub/inner.txt", 5);  // entries below a folder are not the folder's own
  // Times carry a fraction; Windows keeps it in 100-nanosecond steps.
  ASSERT_TRUE(SetModifiedTime(file, FileTime{1600000000, 123456700}).ok());
  ASSERT_TRUE(SetModifiedTime(sub, FileTime{1500000000, 0}).ok());

  const std::vector<FolderEntry> entries = ListSorted();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, u"data.bin");
  EXPECT_EQ(entries[0].kind, EntryKind::kFile);
  EXPECT_EQ(entries[0].size, 1234u);
  EXPECT_EQ(entries[0].modified.seconds, 1600000000);
  EXPECT_EQ(entries[0].modified.nanoseconds, 123456700u);
  EXPECT_EQ(entries[1].name, u"sub");
  EXPECT_EQ(entries[1].kind, EntryKind::kFolder);
  EXPECT_EQ(entries[1].size, 0u);
  EXPECT_EQ(entries[1].modified.seconds, 1500000000);
  EXPECT_EQ(entries[2].name, u"\u00e9t\u00e9 \u043c\u0438\u0440.txt");
  EXPECT_EQ(entries[2].kind, EntryKind::kFile);
  EXPECT_EQ(entries[2].size, 0u);
}

TEST_F(DirectoryTest, TimesBefore1970KeepAPositiveFraction) {
  const WideString file = AddFile(u"old.txt", 1);
  ASSERT_TRUE(SetModifiedTime(file, FileTime{-1000, 500000000}).ok());
  const std::vector<FolderEntry> entries = ListSorted();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].modified.seconds, -1000);
  EXPECT_EQ(entries[0].modified.nanoseconds, 500000000u);
}

TEST_F(DirectoryTest, ReadOnlyFilesHaveNoWriteBits) {
  const WideString writable = AddFile(u"a-writable.txt", 1);
  const WideString read_only = AddFile(u"b-read-only.txt", 1);
  fs::permissions(read_only,
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  const std::vector<FolderEntry> entries = ListSorted();
  fs::permissions(read_only, fs::perms::owner_write,
                  fs::perm_options::add);  // so it can be removed
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].permissions & 0600u, 0600u);
  EXPECT_EQ(entries[1].permissions & 0222u, 0u);
  EXPECT_EQ(entries[1].permissions & 0400u, 0400u);
}

TEST_F(DirectoryTest, AnEmptyFolderHasNoEntries) {
  auto listing = ListFolder(folder_.u16string());
  ASSERT_TRUE(listing) << listing.message();
  EXPECT_TRUE(listing->empty());
}

TEST_F(DirectoryTest, FailuresNameTheFolder) {
  const WideString file = AddFile(u"plain.txt", 3);
  for (const WideString& path : {(folder_ / u"missing").u16string(), file}) {
    auto listing = ListFolder(path);
    ASSERT_FALSE(listing) << WideToUtf8(path);
    EXPECT_EQ(listing.message().rfind(WideToUtf8(path) + ": cannot list the folder", 0), 0u)
        << listing.message();
  }
}

// Scratch files are checked in a folder of their own, listed to see that nothing is left.
using ScratchFileTest = DirectoryTest;

TEST_F(ScratchFileTest, ReadsBackWhatWasWrittenAndLeavesNothing) {
  const WideString beside = (folder_ / u"out.exe").u16string();
  {
    auto scratch = CreateScratchFile(beside);
    ASSERT_TRUE(scratch) << scratch.message();
    ScratchFile& file = **scratch;
    std::string expected;
    for (int piece = 0; piece < 50; ++piece) {
      const std::string data(1000 + piece, static_cast<char>('a' + piece % 26));
      ASSERT_TRUE(file.Write(data.data(), data.size()).ok());
      expected += data;
      // A read between writes must not move where the next write lands.
      char first = 0;
      ASSERT_TRUE(file.ReadAt(0, &first, 1));
    }
    auto size = file.Size();
    ASSERT_TRUE(size);
    EXPECT_EQ(*size, static_cast<int64_t>(expected.size()));
    std::string back(expected.size() + 10, '\0');
    auto read = file.ReadAt(0, back.data(), back.size());
    ASSERT_TRUE(read) << read.message();
    back.resize(*read);
    EXPECT_EQ(back, expected);
  }
  EXPECT_TRUE(ListSorted().empty());

  auto in_missing_folder = CreateScratchFile((folder_ / u"missing" / u"out.exe").u16string());
  ASSERT_FALSE(in_missing_folder);
  EXPECT_NE(in_missing_folder.message().find("out.exe"), std::string::npos)
      << in_missing_folder.message();
}

}  // namespace
}  // namespace sfx::platform
