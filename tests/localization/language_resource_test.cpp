/*
 * Loads a language pack from the running program's own resources and reads one text from it in two
 * languages. A later load under an unknown name must fail and leave the loaded pack in use.
 */
#include <gtest/gtest.h>

#include "localization/languages.h"

namespace sfx {
namespace {

constexpr int kRcData = 10;

TEST(LanguagePackResourceTest, LoadsTheScrambledLpkResourceWhereTheProgramHasOne) {
  TLanguages languages;
  languages.SetCurrentCode("en");
  if (!languages.LoadPackResource(kRcData, u"LPK")) {
    // Only the Windows test program carries resources.
    EXPECT_EQ(languages.GetLanguages(), nullptr);
    // Skipping leaves the test here, so the checks below need a loaded pack.
    GTEST_SKIP() << "this system's programs have no resources";
  }
  EXPECT_EQ(languages.PackVersion(), 3);
  EXPECT_EQ(languages.GetText(23, u"default"), u"Welcome from the resource pack");
  languages.SetCurrentCode("ru");
  EXPECT_EQ(languages.GetText(23, u"default"), u"Привет из ресурса");
  EXPECT_FALSE(languages.LoadPackResource(kRcData, u"NOSUCHPACK"));
  EXPECT_EQ(languages.GetText(23, u"default"), u"Привет из ресурса");
}

}  // namespace
}  // namespace sfx
