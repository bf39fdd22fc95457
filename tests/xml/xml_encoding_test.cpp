/*
 * Feeds hand-built byte strings to ParseXml and checks both what comes out as UTF-8 and how
 * refusals are worded. Documents are assembled either from UTF-16 code units, with a chosen byte
 * order and an optional mark, or from single-byte text placed behind an XML declaration that names
 * its encoding. Successful parses are compared by the root element's text and its attribute n,
 * failures by their entire message, position included. One further test picks its input at run
 * time, according to the encodings the platform can decode.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/text_encoding.h"
#include "support/status_matchers.h"
#include "xml/xml_document.h"

namespace sfx::xml {
namespace {

// "Привет" in UTF-8.
constexpr char kPrivet[] = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";

// Works on code units, not characters, so a surrogate pair keeps its order (high unit first) in
// both byte orders, and a lone surrogate passes through unchanged, which the error cases need. For
// example Я, U+042F, becomes 2F 04 in little-endian and 04 2F in big-endian.
std::string Utf16(std::u16string_view text, bool big_endian, bool mark) {
  std::string bytes;
  if (mark) bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char16_t unit : text) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    bytes += big_endian ? high : low;
    bytes += big_endian ? low : high;
  }
  return bytes;
}

// Only the label is written here: `rest` must already be in the bytes of `encoding`, as nothing
// converts it. The text before the encoding name is 30 characters long, so the name starts at
// column 31, the position many of the expected errors give.
std::string Declared(std::string_view encoding, std::string_view rest) {
  return "<?xml version=\"1.0\" encoding=\"" + std::string(encoding) + "\"?>" + std::string(rest);
}

struct DecodeCase {
  std::string name;
  // The document exactly as ParseXml receives it; UTF-16 rows contain zero bytes, so its length
  // must come from the string, not from a terminator.
  std::string bytes;
  std::string text;       // the document element's text, in UTF-8
  std::string attribute;  // its attribute "n"
};

TEST(XmlEncoding, DocumentsDecodeToUtf8) {
  // The Cyrillic rows spell the same word in different code pages, so the expected text stays the
  // same while the input bytes change. The letter Я is DF in windows-1251, F1 in koi8-r, 9F in
  // cp866 and CF in iso-8859-5, yet each must give D0 AF. The windows-1252 row uses 80, 93 and 94,
  // bytes that are control codes in iso-8859-1, so mixing up those two encodings would show.
  const DecodeCase cases[] = {
      {"no declaration: UTF-8", std::string("<a n='x'>") + kPrivet + "</a>", kPrivet, "x"},
      {"UTF-8 byte-order mark", std::string("\xEF\xBB\xBF<a n='x'>") + kPrivet + "</a>", kPrivet,
       "x"},
      {"UTF-8 mark and declaration",
       "\xEF\xBB\xBF" + Declared("utf-8", std::string("<a n='") + kPrivet + "'/>"), "", kPrivet},
      {"UTF8 alias", Declared("UTF8", "<a n='1'>2</a>"), "2", "1"},
      {"UTF-16 LE mark", Utf16(u"<a n='\U0001F600'>Привет</a>", false, true), kPrivet,
       "\xF0\x9F\x98\x80"},
      {"UTF-16 BE mark", Utf16(u"<a n='Я'>Привет</a>", true, true), kPrivet, "\xD0\xAF"},
      {"UTF-16 LE mark and declaration",
       Utf16(u"<?xml version='1.0' encoding='UTF-16'?><a n='1'>Привет</a>", false, true), kPrivet,
       "1"},
      {"UTF-16 LE without mark",
       Utf16(u"<?xml version='1.0' encoding='utf-16'?><a n='1'>Привет</a>", false, false), kPrivet,
       "1"},
      {"UTF-16 BE without mark",
       Utf16(u"<?xml version='1.0' encoding='UTF-16BE'?><a n='1'>Привет</a>", true, false), kPrivet,
       "1"},
      {"windows-1251", Declared("windows-1251", "<a n='\xDF'>\xCF\xF0\xE8\xE2\xE5\xF2</a>"),
       kPrivet, "\xD0\xAF"},
      {"names without regard to case",
       Declared("WINDOWS-1251", "<a n='\xDF'>\xCF\xF0\xE8\xE2\xE5\xF2</a>"), kPrivet, "\xD0\xAF"},
      {"koi8-r", Declared("KOI8-R", "<a n='\xF1'>\xF0\xD2\xC9\xD7\xC5\xD4</a>"), kPrivet,
       "\xD0\xAF"},
      {"cp866", Declared("cp866", "<a n='\x9F'>\x8F\xE0\xA8\xA2\xA5\xE2</a>"), kPrivet, "\xD0\xAF"},
      {"iso-8859-5", Declared("iso-8859-5", "<a n='\xCF'>\xBF\xE0\xD8\xD2\xD5\xE2</a>"), kPrivet,
       "\xD0\xAF"},
      {"iso-8859-1", Declared("ISO-8859-1", "<a n='\xE9'>caf\xE9</a>"), "caf\xC3\xA9", "\xC3\xA9"},
      {"windows-1252", Declared("windows-1252", "<a n='\x80'>\x93q\x94</a>"),
       "\xE2\x80\x9Cq\xE2\x80\x9D", "\xE2\x82\xAC"},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<XmlDocument> document = ParseXml(c.bytes);
    // The lines below dereference the result, so a refused document ends the test here and later
    // rows don't run.
    ASSERT_THAT(document, IsOk());
    EXPECT_EQ(document->DocumentElement().Text(), c.text);
    EXPECT_EQ(document->DocumentElement().Attribute("n"), c.attribute);
  }
}

TEST(XmlEncoding, ErrorsNameLineAndColumnInCharacters) {
  struct Case {
    std::string name;
    std::string bytes;
    // The complete message, compared for equality: a change of wording or position in the reader
    // has to be made here too.
    std::string error;
  };
  // The UTF-32 row passes its length of 8 because the literal contains zero bytes; its first two
  // bytes are also the UTF-16 LE mark, so the zeros after them decide the outcome. In the
  // windows-1251 column row, CR LF counts as one line break; then <a> takes columns 1 to 3 and two
  // letters take 4 and 5, which puts the reference at 6.
  const Case cases[] = {
      {"unknown encoding", Declared("x-no-such-encoding", "<a/>"),
       "line 1, column 31: unknown encoding 'x-no-such-encoding'"},
      {"UTF-16 declared in UTF-8 bytes", Declared("UTF-16", "<a/>"),
       "line 1, column 31: encoding 'UTF-16' declared, but the document is not UTF-16"},
      {"UTF-16 mark, other encoding declared",
       Utf16(u"<?xml version='1.0' encoding='koi8-r'?><a/>", false, true),
       "line 1, column 31: encoding 'koi8-r' contradicts the document's UTF-16 encoding"},
      {"UTF-8 mark, other encoding declared", "\xEF\xBB\xBF" + Declared("koi8-r", "<a/>"),
       "line 1, column 31: encoding 'koi8-r' contradicts the UTF-8 byte-order mark"},
      {"unpaired high surrogate", Utf16(u"<a>\n\xD83D!</a>", false, true),
       "line 2, column 1: unpaired UTF-16 surrogate"},
      {"unpaired low surrogate", Utf16(u"<a>\xDC00</a>", true, true),
       "line 1, column 4: unpaired UTF-16 surrogate"},
      {"odd UTF-16 length", Utf16(u"<a/>", false, true) + "x",
       "line 1, column 5: UTF-16 text ends in the middle of a character"},
      {"UTF-32", std::string("\xFF\xFE\0\0<\0\0\0", 8),
       "line 1, column 1: UTF-32 documents are not supported"},
      // Columns count characters, whatever their size in the encoding.
      {"UTF-16 column after a surrogate pair", Utf16(u"<a>\U0001F600Я&x;</a>", false, true),
       "line 1, column 6: unknown entity 'x'"},
      {"windows-1251 column", Declared("windows-1251", "\r\n<a>\xCF\xF0&x;</a>"),
       "line 2, column 6: unknown entity 'x'"},
      {"invalid UTF-8 after a mark", "\xEF\xBB\xBF<a>\xFF</a>", "line 1, column 4: invalid UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<XmlDocument> document = ParseXml(c.bytes);
    ASSERT_FALSE(document.ok());
    EXPECT_EQ(document.message(), c.error);
  }
}

TEST(XmlEncoding, BytesInvalidInTheDeclaredEncoding) {
  // A double-byte page whose text ends after a lead byte, where the system knows such pages
  // (Windows); the POSIX stub knows single-byte pages only, and refuses a byte that the page
  // leaves undefined (0x98 in windows-1251; Windows maps every byte of it).
  const bool double_byte_pages = platform::DecodeToUtf8("shift_jis", "a").has_value();
  // The choice follows the probe's answer instead of a platform macro, so the input always suits
  // the decoder actually present.
  const std::string encoding = double_byte_pages ? "shift_jis" : "windows-1251";
  const Result<XmlDocument> document =
      ParseXml(Declared(encoding, double_byte_pages ? "<a>\x82\xA0</a>\x82" : "<a>\xCF\x98</a>"));
  // The error expected below points at the declared name, column 31, and not at the offending
  // byte, unlike the malformed UTF-8 and UTF-16 cases above, whose positions are those of the bad
  // data.
  ASSERT_FALSE(document.ok());
  EXPECT_EQ(document.message(), "line 1, column 31: the document is not valid " + encoding);
}

}  // namespace
}  // namespace sfx::xml
