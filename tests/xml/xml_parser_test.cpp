/*
 * Runs ParseXml on XML held in strings and checks the tree, the resolved text and white space, or
 * the position and wording of the error. Parse and Dump serve documents that must be well-formed,
 * and Names and Texts reduce node lists to strings that can be compared at once. Inputs that must
 * fail go to ParseXml directly, since Parse would count the error as a test failure. The last
 * tests build large inputs to check the nesting limit and elements with very many attributes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xml/xml_document.h"
#include "xml/xml_test_support.h"

namespace sfx::xml {
namespace {

using testing::CanonicalDump;

// Uses EXPECT rather than ASSERT because a fatal assertion can only stand in a function returning
// void. A rejected text is therefore recorded as a failure and the calling test goes on with the
// substitute document `<failed/>`.
XmlDocument Parse(std::string_view text, XmlParseOptions options = {}) {
  Result<XmlDocument> document = ParseXml(text, options);
  EXPECT_TRUE(document.ok()) << document.message() << "\n" << text;
  if (!document) return std::move(ParseXml("<failed/>").value());
  return std::move(document).value();
}

// If the text is rejected, the result is the dump of the substitute document, "<failed" and ">" on
// two lines, so the comparison fails as well and its output shows why.
std::string Dump(std::string_view text, XmlParseOptions options = {}) {
  return CanonicalDump(Parse(text, options));
}

// Keeps the order of `nodes`; text nodes appear as "#text", so the result also shows where text
// stands between elements.
std::vector<std::string> Names(const std::vector<XmlNode>& nodes) {
  std::vector<std::string> names;
  for (const XmlNode& node : nodes) names.emplace_back(node.Name());
  return names;
}

// An element contributes all the text below it as one string, not only its direct text.
std::vector<std::string> Texts(const std::vector<XmlNode>& nodes) {
  std::vector<std::string> texts;
  for (const XmlNode& node : nodes) texts.push_back(node.Text());
  return texts;
}

// A language pack as the installer reads it: nested elements, attributes, texts, selections.
TEST(XmlTree, LanguagePackSelections) {
  // FindAll searches all levels, while ChildElements and ChildNodes look one level down. The pack
  // is built to tell them apart: it has three `str` elements, but only two are children of the
  // first `lang`, the third being inside `group`; likewise the second `lang` is inside `extra`.
  const XmlDocument document = Parse(R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- standard pack -->
<languages version="3">
  <lang langid="en" langname="English" engname="English">
    <str id="23">Welcome to %s setup</str>
    <str id="24"> Setup - %s </str>
    <group><str id="99">nested, not a child</str></group>
  </lang>
  <extra><lang langid="de" langname="Deutsch" engname="German"/></extra>
</languages>
)");
  const XmlNode root = document.DocumentElement();
  EXPECT_EQ(root.Name(), "languages");
  EXPECT_EQ(root.Attribute("version"), "3");
  // Names are compared with regard to case, and an absent attribute gives nullopt rather than an
  // empty value.
  EXPECT_EQ(root.Attribute("Version"), std::nullopt);
  EXPECT_FALSE(root.Parent().has_value());

  const std::vector<XmlNode> langs = document.FindAll("lang");
  // Fatal, because the next lines index both elements.
  ASSERT_EQ(langs.size(), 2u);
  EXPECT_EQ(langs[0].Attribute("langid"), "en");
  EXPECT_EQ(langs[1].Attribute("engname"), "German");
  EXPECT_EQ(langs[1].Parent()->Name(), "extra");

  const std::vector<XmlNode> strings = langs[0].ChildElements("str");
  // The second string loses the spaces around it in the source, as text is trimmed by default.
  EXPECT_EQ(Texts(strings), (std::vector<std::string>{"Welcome to %s setup", "Setup - %s"}));
  EXPECT_EQ(document.FindAll("str").size(), 3u);
  // The line breaks and indentation between the elements leave no text nodes, so only the two
  // elements are listed.
  EXPECT_EQ(Names(root.ChildNodes()), (std::vector<std::string>{"lang", "extra"}));
  EXPECT_TRUE(langs[1].ChildNodes().empty());

  EXPECT_EQ(document.FindFirst("languages"), root);  // the document element is included
  EXPECT_EQ(document.FindFirst("str")->Attribute("id"), "23");
  EXPECT_FALSE(document.FindFirst("missing").has_value());
  EXPECT_TRUE(document.FindAll("missing").empty());
}

// Text() is all text below a node in document order; text nodes are runs between tags,
// comments and processing instructions, each trimmed on its own.
TEST(XmlTree, TextContent) {
  const XmlDocument document = Parse(
      "<r>\n  <errcode> 7 </errcode>\n  <errmsg>Bad <b>pack</b> here <!-- c --> now</errmsg>"
      "<mixed>a<![CDATA[ <b> ]]>c</mixed></r>");
  const XmlNode root = document.DocumentElement();
  EXPECT_EQ(document.FindFirst("errcode")->Text(), "7");
  // The runs are "Bad ", "pack", " here " and " now"; each loses its outer spaces before they are
  // joined, so no space is left between the words.
  EXPECT_EQ(document.FindFirst("errmsg")->Text(), "Badpackherenow");
  EXPECT_EQ(document.FindFirst("mixed")->Text(), "a <b> c");  // CDATA joins the text around it
  EXPECT_EQ(root.Text(), "7Badpackherenowa <b> c");

  const std::vector<XmlNode> message = document.FindFirst("errmsg")->ChildNodes();
  // The comment leaves no node of its own but splits the text around it, hence two text nodes in a
  // row at the end.
  EXPECT_EQ(Names(message), (std::vector<std::string>{"#text", "b", "#text", "#text"}));
  EXPECT_FALSE(message[0].IsElement());
  EXPECT_EQ(message[0].Kind(), XmlNodeKind::kText);
  EXPECT_EQ(message[0].Attribute("x"), std::nullopt);
}

// Nodes and string views taken before a move must stay usable after it. The document therefore has
// to keep its nodes and strings where a move does not relocate them; a value as short as "1", held
// in a std::string inside the moved object, could change its address.
TEST(XmlTree, DocumentOutlivesMoves) {
  Result<XmlDocument> parsed = ParseXml("<a><b x='1'/></a>");
  ASSERT_TRUE(parsed.ok());
  const XmlNode b = *parsed->FindFirst("b");
  const std::string_view value = *b.Attribute("x");
  XmlDocument moved = std::move(parsed).value();
  EXPECT_EQ(b.Name(), "b");
  EXPECT_EQ(value, "1");
  // Nodes are equal when they denote the same node, even if one was found before the move and the
  // other after it.
  EXPECT_EQ(moved.FindFirst("b"), b);
}

TEST(XmlReferences, PredefinedEntitiesAndCharacterReferences) {
  struct Case {
    const char* xml;
    const char* text;
  };
  // The row with U+10FFFF tests the edges of the allowed ranges: the highest code point, the last
  // one before U+FFFE, and the two on either side of the surrogates. The row with leading zeros
  // shows that a reference is judged by its value, not by its number of digits.
  const Case cases[] = {
      {"<a>&lt;&gt;&amp;&apos;&quot;</a>", "<>&'\""},
      {"<a>&#65;&#x42;&#x6a;</a>", "ABj"},
      {"<a>&#1071;&#x44F;</a>", "\xD0\xAF\xD1\x8F"},
      {"<a>&#x1F600;</a>", "\xF0\x9F\x98\x80"},
      {"<a>&#x10FFFF;&#xFFFD;&#xE000;&#xD7FF;</a>",
       "\xF4\x8F\xBF\xBF\xEF\xBF\xBD\xEE\x80\x80\xED\x9F\xBF"},
      {"<a>&#0000000000065;</a>", "A"},
      {"<a>x&#32;</a>", "x"},  // trimming applies to the resolved text
      {"<a>&#9;&#10;&#13;</a>", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Parse(c.xml).DocumentElement().Text(), c.text) << c.xml;
  }
  // A literal '<' is an error in an attribute value, but the same character given by reference is
  // accepted.
  EXPECT_EQ(Parse("<a v='&lt;&#x3E;&amp;'/>").DocumentElement().Attribute("v"), "<>&");
}

TEST(XmlWhiteSpace, TrimmingAndNormalisation) {
  struct Case {
    const char* xml;
    // In the form of CanonicalDump: `<` opens an element, `@` leads an attribute, `"` a text, and
    // `>` closes. A doubled backslash here is one backslash in the dump, so `1\\n2` stands for 1,
    // a line feed and 2 in the text.
    const char* dump;
  };
  const Case cases[] = {
      // white-space-only text between elements is dropped; other text is trimmed
      {"<a>\r\n <b> x  y </b>\t</a>", "<a\n<b\n\"x  y\n>\n>\n"},
      // line ends inside text become LF: CR LF, lone CR
      {"<a>1\r\n2\r3\n4</a>", "<a\n\"1\\n2\\n3\\n4\n>\n"},
      // literal tab, CR, LF in attribute values become spaces (CR LF as one), then trimmed
      {"<a v=' x\ty\r\nz\rw\n '/>", "<a\n@v=x y z w\n>\n"},
      // character references are kept as characters, not normalised
      {"<a v='x&#9;y&#10;z&#13;w'/>", "<a\n@v=x\\ty\\nz\\rw\n>\n"},
      {"<a v=\"  \"/>", "<a\n@v=\n>\n"},
      {"<a v='\"' w=\"'\"/>", "<a\n@v=\"\n@w='\n>\n"},
      {"<a><![CDATA[  ]]></a>", "<a\n>\n"},
      {"<a><![CDATA[x\r\ny]]></a>", "<a\n\"x\\ny\n>\n"},
      {"<a>]]</a>", "<a\n\"]]\n>\n"},
      {"<a>x]>y</a>", "<a\n\"x]>y\n>\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Dump(c.xml), c.dump) << c.xml;

  // With this option nothing is trimmed and white space between elements becomes text nodes. `a`
  // then has three children: a line feed with a space, the element `b`, and a single space. The
  // attribute keeps its outer spaces too.
  XmlParseOptions preserve;
  preserve.preserve_white_space = true;
  EXPECT_EQ(Dump("<a v=' x '>\n <b> y </b> </a>", preserve),
            "<a\n@v= x \n\"\\n \n<b\n\" y \n>\n\" \n>\n");
}

// Names are read as characters, not bytes. The second attribute's name has U+00B7 and U+0300 after
// its first letter, where XML allows them although neither may begin a name. The colon stays in
// the name; no prefix is split off.
TEST(XmlNames, NameProduction) {
  const XmlDocument document = Parse(
      "<_a.b-c:d \xD0\xB8\xD0\xBC\xD1\x8F='1' x\xC2\xB7\xCC\x80='2'>"
      "<\xE4\xB8\xAD\xE6\x96\x87/><A1/></_a.b-c:d>");
  const XmlNode root = document.DocumentElement();
  EXPECT_EQ(root.Name(), "_a.b-c:d");
  EXPECT_EQ(root.Attribute("\xD0\xB8\xD0\xBC\xD1\x8F"), "1");
  EXPECT_EQ(root.Attribute("x\xC2\xB7\xCC\x80"), "2");
  EXPECT_EQ(Names(root.ChildNodes()), (std::vector<std::string>{"\xE4\xB8\xAD\xE6\x96\x87", "A1"}));
}

TEST(XmlProlog, WhatMayStandAroundTheDocumentElement) {
  // The PUBLIC row puts `]`, `>` and `]>` into quoted strings, a comment and a processing
  // instruction, so a reader that took the first `]>` for the end of the DOCTYPE would fail on it.
  const char* const accepted[] = {
      "<?xml version='1.0'?><a/>",
      "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\" ?>\n<a/>\n",
      "<?xml version = '1.1' standalone='no'?><a/>",
      "\n\t <!-- c --> <?pi data?> <a/> <!-- after --> <?pi?>\n",
      "<!DOCTYPE a><a/>",
      "<!DOCTYPE a SYSTEM \"http://example.invalid/a.dtd\"><a/>",
      "<!DOCTYPE a PUBLIC '-//x//y' 'a]b>.dtd' [\n"
      "  <!ENTITY e \"]>'\"> <!-- ]> \" --> <?pi ]> ?>\n"
      "  <!ELEMENT a (#PCDATA)> <!ATTLIST a x CDATA '>'>\n]>\n<a/>",
      "<?XML-stylesheet href='x'?><a/>",  // only "xml" itself is reserved
      "<a/>",
  };
  for (const char* xml : accepted) {
    // The second parse, for the message, runs only when the first one fails.
    EXPECT_TRUE(ParseXml(xml).ok()) << xml << ": " << ParseXml(xml).message();
  }
}

TEST(XmlErrors, MalformedDocumentsNameLineAndColumn) {
  struct Case {
    // A std::string, because one row contains a zero byte and gives its length: 3 for `<a>`, 1 for
    // the zero and 4 for `</a>`, 8 in all.
    std::string xml;
    const char* error;  // the message's start: position and problem
  };
  // A comment, CDATA section, DOCTYPE or tag that is never closed is reported where it begins, but
  // a missing end tag, quote or `;` where it was expected: `<a b='1/>` has 9 characters and fails
  // at column 10. CR LF counts as one line end, and a character of several bytes as one column. An
  // entity declared in the DOCTYPE is still unknown in content.
  const Case cases[] = {
      {"", "line 1, column 1: no document element"},
      {"  \n ", "line 2, column 2: no document element"},
      {"<a>", "line 1, column 4: element 'a' opened at line 1, column 1 is not closed"},
      {"<a>\n<b>\n</b>", "line 3, column 5: element 'a' opened at line 1, column 1"},
      {"<a></b>", "line 1, column 4: end tag 'b' does not match start tag 'a' at line 1, column 1"},
      {"<a>\r\n  <b></a>", "line 2, column 6: end tag 'a' does not match start tag 'b'"},
      {"<a/><b/>", "line 1, column 5: a second document element"},
      {"<a/>x", "line 1, column 5: text after the document element"},
      {"x<a/>", "line 1, column 1: text before the document element"},
      {"<a/>&amp;", "line 1, column 5: text after the document element"},
      {"<a>\n\xD0\xAF\x01</a>", "line 2, column 2: character U+0001 is not allowed"},
      {std::string("<a>\0</a>", 8), "line 1, column 4: character U+0000 is not allowed"},
      {"<a>\xEF\xBF\xBE</a>", "line 1, column 4: character U+FFFE is not allowed"},
      {"<a b='\x1F'/>", "line 1, column 7: character U+001F is not allowed"},
      {"<!-- \x02 --><a/>", "line 1, column 6: character U+0002 is not allowed"},
      {"<a>&foo;</a>", "line 1, column 4: unknown entity 'foo'"},
      {"<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;</a>", "line 1, column 34: unknown entity 'e'"},
      {"<a>&amp</a>", "line 1, column 8: entity reference not terminated by ';'"},
      {"<a>& x</a>", "line 1, column 5: expected an entity name"},
      {"<a>&#0;</a>", "line 1, column 4: character reference to U+0000, which is not allowed"},
      {"<a>&#xD800;</a>", "line 1, column 4: character reference to U+D800"},
      {"<a>&#xFFFF;</a>", "line 1, column 4: character reference to U+FFFF"},
      {"<a>&#x110000;</a>", "line 1, column 4: character reference to a value beyond U+10FFFF"},
      {"<a>&#99999999999999999999;</a>", "line 1, column 4: character reference to a value"},
      {"<a>&#X41;</a>", "line 1, column 4: character reference without digits"},
      {"<a>&#x;</a>", "line 1, column 4: character reference without digits"},
      {"<a>&#65</a>", "line 1, column 8: character reference not terminated by ';'"},
      {"<a b='<'/>", "line 1, column 7: '<' is not allowed in an attribute value"},
      {"<a b='1' b='2'/>", "line 1, column 10: duplicate attribute 'b'"},
      {"<a b='1'c='2'/>", "line 1, column 9: expected white space, '>' or '/>'"},
      {"<a b=1/>", "line 1, column 6: expected a quoted attribute value"},
      {"<a b/>", "line 1, column 5: expected '=' after attribute name"},
      {"<a b='1/>", "line 1, column 10: end of document inside an attribute value"},
      {"<a b='&#60;'/>x", "line 1, column 15: text after the document element"},
      {"<a><!-- x -- y --></a>", "line 1, column 11: '--' is not allowed in a comment"},
      {"<a><!-- x ---></a>", "line 1, column 11: '--' is not allowed in a comment"},
      {"<a><!-- x </a>", "line 1, column 4: comment not closed"},
      {"<a>x ]]> y</a>", "line 1, column 6: ']]>' is not allowed in text"},
      {"<a><![CDATA[x</a>", "line 1, column 4: CDATA section not closed"},
      {"<![CDATA[x]]><a/>", "line 1, column 1: markup not allowed outside the document element"},
      {"<a><!DOCTYPE a></a>", "line 1, column 4: markup declaration not allowed in content"},
      {"<a/><!DOCTYPE a>", "line 1, column 5: DOCTYPE not allowed here"},
      {"<!DOCTYPE a><!DOCTYPE a><a/>", "line 1, column 13: DOCTYPE not allowed here"},
      {"<!DOCTYPE a [ <!ENTITY e ']>'> <a/>", "line 1, column 1: DOCTYPE not closed"},
      {"<a><?xml version='1.0'?></a>",
       "line 1, column 4: the XML declaration is allowed only at the start"},
      {" <?xml version='1.0'?><a/>", "line 1, column 2: the XML declaration is allowed only"},
      {"<?pi", "line 1, column 1: processing instruction not closed"},
      {"<?xml?><a/>", "line 1, column 1: the XML declaration is allowed only"},
      {"<?xml encoding='utf-8'?><a/>", "line 1, column 7: the XML declaration must start with"},
      {"<?xml version='2.0'?><a/>", "line 1, column 16: unsupported XML version '2.0'"},
      {"<?xml version='1.0' standalone='maybe'?><a/>", "line 1, column 33: standalone must be"},
      {"<?xml version='1.0' standalone='yes' encoding='utf-8'?><a/>",
       "line 1, column 38: unexpected 'encoding' in the XML declaration"},
      {"<?xml version='1.0'", "line 1, column 20: the XML declaration is not closed"},
      {"<?xml version='1.0' encoding='a b'?><a/>", "line 1, column 31: invalid encoding name"},
      {"<a", "line 1, column 1: tag not closed"},
      {"< a/>", "line 1, column 2: expected an element name"},
      {"<1a/>", "line 1, column 2: expected an element name"},
      {"<a></ a>", "line 1, column 6: expected an element name"},
      {"<a></a x>", "line 1, column 8: expected '>'"},
      {"<a>\xC3\x28</a>", "line 1, column 4: invalid UTF-8"},
      {"<a>\xE0\x80\xAF</a>", "line 1, column 4: invalid UTF-8"},      // overlong '/'
      {"<a>\xED\xA0\x80</a>", "line 1, column 4: invalid UTF-8"},      // a surrogate
      {"<a>\xF4\x90\x80\x80</a>", "line 1, column 4: invalid UTF-8"},  // beyond U+10FFFF
      {"<a>\xD0\xAF\xD0</a>", "line 1, column 5: invalid UTF-8"},      // cut off
      {"<\xC3\x97/>", "line 1, column 2: expected an element name"},   // U+00D7 is no name
      {"\xD0\xAF\r\n\r\n<a/>", "line 1, column 1: text before the document element"},
      {"<a>\r\n\r\n\xD0\xAF\xD0\xAF\x7F&x;</a>", "line 3, column 4: unknown entity 'x'"},
  };
  for (const Case& c : cases) {
    const Result<XmlDocument> document = ParseXml(c.xml);
    ASSERT_FALSE(document.ok()) << c.xml;
    // Only the start is compared, so a row may leave out the rest of a message. A message shorter
    // than `c.error` simply compares unequal, as substr stops at the end.
    EXPECT_EQ(document.message().substr(0, std::string(c.error).size()), c.error) << c.xml;
  }
}

// Nested(2) gives `<e><e>x</e></e>`. Each start tag is 3 characters, so the one at level n begins
// at column 3 * (n - 1) + 1.
std::string Nested(int depth) {
  std::string xml;
  for (int i = 0; i < depth; ++i) xml += "<e>";
  xml += "x";
  for (int i = 0; i < depth; ++i) xml += "</e>";
  return xml;
}

// Tests both sides of the limit: 256 levels parse and 257 do not. The error stands at the first
// start tag too deep, 3 * 256 + 1 = 769.
TEST(XmlLimits, NestingDepth) {
  const XmlDocument deepest = Parse(Nested(256));
  EXPECT_EQ(deepest.FindAll("e").size(), 256u);
  EXPECT_EQ(deepest.DocumentElement().Text(), "x");

  const Result<XmlDocument> too_deep = ParseXml(Nested(257));
  ASSERT_FALSE(too_deep.ok());
  EXPECT_EQ(too_deep.message(), "line 1, column 769: elements nested deeper than 256");

  XmlParseOptions shallow;
  // The document element counts as level 1. `b` is then at level 2 however many siblings it has,
  // and `c` at level 3 is refused.
  shallow.max_depth = 2;
  EXPECT_TRUE(ParseXml("<a><b/><b/></a>", shallow).ok());
  EXPECT_FALSE(ParseXml("<a><b><c/></b></a>", shallow).ok());
  // Deep input far past the limit fails at the limit, without using the stack.
  EXPECT_FALSE(ParseXml(Nested(1000000)).ok());
}

TEST(XmlLimits, ManyAttributesOnOneElement) {
  // Large enough to expose a duplicate check that compares each attribute with all those before
  // it: that would take about 20 billion comparisons.
  constexpr int kCount = 200000;
  // The tag is left open, so that the same text can be ended normally first and with repeated
  // attributes later.
  std::string xml = "<a";
  for (int i = 0; i < kCount; ++i) xml += " n" + std::to_string(i) + "='" + std::to_string(i) + "'";
  const XmlDocument document = Parse(xml + "/>");
  const XmlNode root = document.DocumentElement();
  EXPECT_EQ(root.Attributes().size(), static_cast<size_t>(kCount));
  EXPECT_EQ(root.Attribute("n199999"), "199999");

  // The repeat reported is the first one in document order, wherever the first use stands.
  const std::string with_repeats = xml + " n5='x' n3='y'/>";
  // `n3` comes before `n5` both by name and by first use, yet `n5` must be reported because its
  // repeat stands first.
  const Result<XmlDocument> repeated = ParseXml(with_repeats);
  ASSERT_FALSE(repeated.ok());
  // The text is ASCII on one line, so its size is a column count: the space after `xml` is at size
  // + 1 and the repeated name at size + 2.
  EXPECT_EQ(repeated.message(),
            "line 1, column " + std::to_string(xml.size() + 2) + ": duplicate attribute 'n5'");
}

}  // namespace
}  // namespace sfx::xml
