/*
 * Checks on Windows that the program finds its own executable and reads its embedded resources.
 * The path is confirmed with the file system, and the resource text is compared with a copy kept
 * here, both as stored and after the key is applied.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "common/free_text.h"
#include "common/scramble.h"
#include "platform/program.h"
#include "platform/system.h"
#include "sfx/build_settings.h"

namespace sfx {
namespace {

constexpr int kRcData = 10;
// The content of test_resource.txt, which test_resources.rc embeds as TESTTEXT.
constexpr char kTestText[] = "resource text for the tests\n";

TEST(ExePathTest, NamesTheTestProgram) {
  const WideString path = platform::ExePath();
  ASSERT_GT(path.size(), 3u);
  EXPECT_TRUE(path.ends_with(u"\\sfx_tests.exe")) << WideToUtf8(path);
  // The size was asserted above, so index 1 exists; a colon there means the path starts with a
  // drive letter.
  EXPECT_EQ(path[1], u':') << WideToUtf8(path);
  EXPECT_NE(::GetFileAttributesW(reinterpret_cast<const wchar_t*>(path.c_str())),
            INVALID_FILE_ATTRIBUTES);
}

TEST(LoadResourceTextTest, ReadsTheProgramsOwnResource) {
  EXPECT_EQ(platform::LoadResourceText(kRcData, u"TESTTEXT", false), kTestText);
  EXPECT_EQ(platform::LoadResourceText(kRcData, u"testtext", false),
            kTestText);  // names ignore case
  // The flag makes the loader apply the key to the stored bytes, so the expected value is the
  // plain text put through the same XorText.
  EXPECT_EQ(platform::LoadResourceText(kRcData, u"TESTTEXT", true),
            XorText(kTestText, build_settings::kResourceKey));
}

TEST(LoadResourceTextTest, AbsentOrOtherTypeGivesEmpty) {
  EXPECT_EQ(platform::LoadResourceText(kRcData, u"NOTTHERE", false), "");
  EXPECT_EQ(platform::LoadResourceText(6, u"TESTTEXT", false), "");  // a string table, not RCDATA
}

}  // namespace
}  // namespace sfx
