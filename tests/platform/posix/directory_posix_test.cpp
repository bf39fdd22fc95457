#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/directory.h"
#include "support/package_builder.h"

namespace sfx::platform {
namespace {

namespace fs = std::filesystem;

// Links are reported as links, never followed, also when they point at a folder or nowhere;
// permission bits are the file's own.
TEST(DirectoryPosixTest, KindsAndModesAsTheEntriesAre) {
  fixtures::ScratchDir scratch;
  const std::string folder = WideToUtf8(scratch.PathOf("tree"));
  fs::create_directory(folder);
  std::ofstream(folder + "/script.sh") << "#!/bin/sh\n";
  ASSERT_EQ(::chmod((folder + "/script.sh").c_str(), 04750), 0);
  fs::create_directory(folder + "/sub");
  fs::create_directory_symlink("sub", folder + "/to-folder");
  fs::create_symlink("nowhere", folder + "/dangling");
  ASSERT_EQ(::mkfifo((folder + "/pipe").c_str(), 0600), 0);

  auto listing = ListFolder(Utf8ToWide(folder));
  ASSERT_TRUE(listing) << listing.message();
  std::sort(listing->begin(), listing->end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  ASSERT_EQ(listing->size(), 5u);
  const struct {
    const char16_t* name;
    EntryKind kind;
  } expected[] = {{u"dangling", EntryKind::kLink},
                  {u"pipe", EntryKind::kOther},
                  {u"script.sh", EntryKind::kFile},
                  {u"sub", EntryKind::kFolder},
                  {u"to-folder", EntryKind::kLink}};
  for (size_t i = 0; i < listing->size(); ++i) {
    EXPECT_EQ((*listing)[i].name, expected[i].name);
    EXPECT_EQ((*listing)[i].kind, expected[i].kind) << WideToUtf8((*listing)[i].name);
  }
  EXPECT_EQ((*listing)[2].permissions, 04750u);
}

TEST(DirectoryPosixTest, RefusesANameThatIsNotUtf8) {
  fixtures::ScratchDir scratch;
  const std::string folder = WideToUtf8(scratch.PathOf("tree"));
  fs::create_directory(folder);
  std::ofstream(folder + "/bad\xff.txt") << "x";
  auto listing = ListFolder(Utf8ToWide(folder));
  ASSERT_FALSE(listing);
  EXPECT_EQ(listing.message().rfind(folder + ": ", 0), 0u) << listing.message();
  EXPECT_NE(listing.message().find("not valid UTF-8"), std::string::npos) << listing.message();
}

}  // namespace
}  // namespace sfx::platform
