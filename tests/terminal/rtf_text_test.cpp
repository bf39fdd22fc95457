// The plain text of the descriptions' RTF documents.
#include "ui/terminal/rtf_text.h"

#include <gtest/gtest.h>

namespace sfx::terminal {
namespace {

TEST(RtfTextTest, Documents) {
  const struct {
    const char* name;
    const char* rtf;
    const char16_t* text;
  } cases[] = {
      {"paragraphs and line breaks",
       R"({\rtf1\ansi\deff0{\fonttbl{\f0\fswiss Tahoma;}}{\colortbl;\red255\green0\blue0;})"
       "\n"
       R"(\f0\fs20 First \b bold\b0  line\par Second\line third\par})",
       u"First bold line\nSecond\nthird\n"},
      {"code page bytes", R"({\rtf1\ansi\ansicpg1251 \'cf\'f0\'e8\'e2\'e5\'f2})", u"Привет"},
      {"default code page is windows-1252", R"({\rtf1\ansi caf\'e9})", u"café"},
      {"unicode with fallback", R"({\rtf1\uc1 \u1055?\u1088?\u-3?!})", u"Пр\uFFFD!"},
      {"two-character fallback", R"({\rtf1\uc2 \u26085\'93\'fa end})", u"日 end"},
      {"ignorable destinations", R"({\rtf1{\*\generator Riched20;}{\info{\title T}}Text})",
       u"Text"},
      {"escaped characters", R"({\rtf1 a\{b\}c\\d\~e\tab f})", u"a{b}c\\d\u00A0e\tf"},
      {"named punctuation", R"({\rtf1\ldblquote x\rdblquote\emdash\bullet})",
       u"\u201Cx\u201D\u2014\u2022"},
      {"field result shown, instruction not",
       R"({\rtf1{\field{\*\fldinst HYPERLINK "http://x"}{\fldrslt site}}})", u"site"},
      {"source line breaks are not text", "{\\rtf1 one\r\ntwo}", u"onetwo"},
      {"unbalanced and cut short", R"({\rtf1 abc}} def {\b ghi\'4)", u"abc def ghi"},
  };
  // A mismatch is reported by name and the remaining cases still run.
  for (const auto& test : cases) EXPECT_EQ(RtfToText(test.rtf), test.text) << test.name;
}

}  // namespace
}  // namespace sfx::terminal
