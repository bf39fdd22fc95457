// The lock that makes two extractions into one folder take turns.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/extract_files.h"
#include "support/package_builder.h"

namespace sfx::platform {
namespace {

namespace fs = std::filesystem;

TEST(FolderLockTest, OneHolderAtATimeAndTheFileGoesWithTheLock) {
  fixtures::ScratchDir scratch;
  const WideString folder = scratch.PathOf("dest");
  fs::create_directory(fs::path(folder));
  const fs::path lock_file = fs::path(folder) / kFolderLockName;
  // What a holder killed on POSIX leaves (and a power cut on Windows): taken over like a new one.
  std::ofstream(lock_file) << "left";

  auto first = TryLockFolder(folder);
  ASSERT_TRUE(first.ok()) << first.message();
  ASSERT_NE(*first, nullptr);
  EXPECT_TRUE(fs::exists(lock_file));
  auto second = TryLockFolder(folder);
  ASSERT_TRUE(second.ok()) << second.message();
  EXPECT_EQ(*second, nullptr) << "taken twice";

  first->reset();
  EXPECT_FALSE(fs::exists(lock_file));
  auto third = TryLockFolder(folder);
  ASSERT_TRUE(third.ok()) << third.message();
  EXPECT_NE(*third, nullptr);
}

TEST(FolderLockTest, FolderThatCannotHoldTheLockFailsNamingIt) {
  fixtures::ScratchDir scratch;
  const auto missing = TryLockFolder(scratch.PathOf("missing"));
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.message().find("missing"), std::string::npos) << missing.message();

  // Something other than a file under the lock's name.
  const WideString folder = scratch.PathOf("dest");
  fs::create_directories(fs::path(folder) / kFolderLockName);
  EXPECT_FALSE(TryLockFolder(folder).ok());
}

}  // namespace
}  // namespace sfx::platform
