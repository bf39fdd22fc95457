#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/file.h"
#include "support/package_builder.h"

namespace sfx::platform {
namespace {

namespace fs = std::filesystem;

// A link that takes the output's name while the file is written is not replaced on commit
// (rename would replace the link silently), and the temporary file goes away.
TEST(FilePosixTest, CommitLeavesALinkThatTookTheNameMeanwhile) {
  fixtures::ScratchDir scratch;
  const WideString path = scratch.PathOf("package.exe");
  auto out = CreateOutputFile(path);
  ASSERT_TRUE(out) << out.message();
  ASSERT_TRUE((*out)->Write("package", 7).ok());
  fs::create_symlink("elsewhere", fs::path(path));

  const Status committed = (*out)->Commit();
  ASSERT_FALSE(committed.ok());
  EXPECT_EQ(committed.message().rfind(WideToUtf8(path) + ": is a symbolic link", 0), 0u)
      << committed.message();
  out->reset();
  EXPECT_EQ(fs::read_symlink(fs::path(path)), "elsewhere");
  EXPECT_EQ(
      std::distance(fs::directory_iterator(fs::path(path).parent_path()), fs::directory_iterator()),
      1);
}

}  // namespace
}  // namespace sfx::platform
