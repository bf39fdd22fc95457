/*
 * Checks the path helpers and the resource lookup in a way that holds for either path separator:
 * expected values are built from kPathSeparator, and results are examined with IsPathSeparator.
 */
#include "platform/program.h"

#include <gtest/gtest.h>

#include "platform/file.h"
#include "platform/system.h"

namespace sfx::platform {
namespace {

TEST(AddTrailingBackslashTest, AppendsTheSeparatorOnce) {
  const WideString sep(1, kPathSeparator);
  EXPECT_EQ(AddTrailingBackslash(u""), sep);
  EXPECT_EQ(AddTrailingBackslash(u"folder"), u"folder" + sep);
  EXPECT_EQ(AddTrailingBackslash(u"folder" + sep), u"folder" + sep);
  EXPECT_EQ(AddTrailingBackslash(sep), sep);
}

TEST(ExeFolderTest, IsExePathUpToItsLastSeparator) {
  const WideString path = ExePath();
  const WideString folder = ExeFolder();
  ASSERT_FALSE(path.empty());
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(IsPathSeparator(folder.back()));
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(path.rfind(folder, 0), 0u);
  // The folder ends in a separator, so a rest without separators proves that the cut was made at
  // the last one.
  const WideString name = path.substr(folder.size());
  EXPECT_FALSE(name.empty());
  for (const char16_t c : name) EXPECT_FALSE(IsPathSeparator(c));
}

TEST(LoadResourceTextTest, AbsentResourceGivesEmpty) {
  EXPECT_EQ(LoadResourceText(10, u"NO_SUCH_RESOURCE", false), "");
  EXPECT_EQ(LoadResourceText(10, u"NO_SUCH_RESOURCE", true), "");
}

}  // namespace
}  // namespace sfx::platform
