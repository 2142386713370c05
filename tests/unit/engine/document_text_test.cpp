// The licence and read-me documents: kind, decoding, and the text an HTML page shows.
#include "engine/wizard/DocumentText.h"

#include <gtest/gtest.h>

namespace setupkit {
namespace {

TEST(DocumentText, KindFromContentAndName) {
  const struct {
    const char* name;
    const char* file;
    std::string bytes;
    DocumentKind kind;
  } cases[] = {
      {"RTF by its first bytes", "licence.txt", "{\\rtf1\\ansi hello}", DocumentKind::Rtf},
      {"RTF wins over an HTML name", "licence.htm", "{\\rtf1 x}", DocumentKind::Rtf},
      {"HTML by extension, any case", "C:\\Docs\\READ.HTML", "plain words", DocumentKind::Html},
      {"HTML by .htm", "read.htm", "", DocumentKind::Html},
      {"HTML by doctype", "read.txt", "\r\n  <!DOCTYPE html><p>x", DocumentKind::Html},
      {"HTML by leading tag after a UTF-8 mark", "read", "\xEF\xBB\xBF<HTML><body>x",
       DocumentKind::Html},
      {"HTML by leading tag in UTF-16", "read.dat", std::string("\xFF\xFE<\0h\0t\0m\0l\0>\0", 14),
       DocumentKind::Html},
      {"a '<' that opens no page is text", "notes.txt", "<not a tag> x", DocumentKind::Text},
      {"plain GBK text", "licence.txt", "\xD0\xAD\xD2\xE9", DocumentKind::Text},
      {"an extension-less name", "LICENCE", "terms", DocumentKind::Text},
      {"empty", "", "", DocumentKind::Text},
  };
  for (const auto& c : cases) EXPECT_EQ(DetectDocumentKind(c.file, c.bytes), c.kind) << c.name;
}

TEST(DocumentText, DecodesByByteOrderMarkElseGbk) {
  const struct {
    const char* name;
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"GBK without a mark", "\xD6\xD0\xCE\xC4 ok\r\n", u"\u4E2D\u6587 ok\r\n"},  // 中文
      {"UTF-8 with its mark, which is dropped",
       "\xEF\xBB\xBF\xE4\xB8\xAD\xE6\x96\x87\xF0\x9F\x98\x80", u"\u4E2D\u6587\U0001F600"},
      {"UTF-16 LE", std::string("\xFF\xFE\x2D\x4E\x41\x00", 6), u"\u4E2DA"},
      {"UTF-16 BE", std::string("\xFE\xFF\x4E\x2D\x00\x41", 6), u"\u4E2DA"},
      {"UTF-16 cut in the middle of a character", std::string("\xFF\xFE\x41\x00\x42", 5),
       u"A\uFFFD"},
      {"invalid UTF-8 byte",
       "\xEF\xBB\xBF"
       "a\xFF"
       "b",
       u"a\uFFFDb"},
      {"invalid GBK byte, the rest still decoded", "\xD6\xD0\xFF\xCE\xC4", u"\u4E2D\uFFFD\u6587"},
      {"empty", "", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeDocumentText(c.bytes), c.text) << c.name;
}

TEST(DocumentText, HtmlShowsItsTextParagraphByParagraph) {
  const struct {
    const char* name;
    std::u16string html;
    std::u16string text;
  } cases[] = {
      {"paragraphs and headings end with a blank line",
       u"<html><head><title>T</title></head><body><h1>Terms</h1><p>One\n  two</p><p>Three</p>"
       u"</body></html>",
       u"Terms\r\n\r\nOne two\r\n\r\nThree"},
      {"line breaks and list items end a line", u"a<br>b<br/>c<ul><li>x</li><li>y</li></ul>z",
       u"a\r\nb\r\nc\r\n\r\nx\r\ny\r\n\r\nz"},
      {"entities", u"&lt;b&gt; &amp; &quot;q&quot; &apos;&nbsp;&#20013;&#x6587;&#X41;",
       u"<b> & \"q\" '\u00A0\u4E2D\u6587A"},
      {"unknown or malformed references stay as written", u"a &copy; b & c &#; &#xZZ; &#1114112;",
       u"a &copy; b & c &#; &#xZZ; \uFFFD"},
      {"script, style and comments dropped",
       u"<script type='x'>if (a<b) alert('</p>')</script><style>p{}</style>A<!-- <p>hidden -->B",
       u"AB"},
      {"a '>' inside a quoted attribute", u"<a title=\"1>2\" href='x'>link</a> end", u"link end"},
      {"pre keeps its lines and spaces", u"<pre>a  b\r\n c</pre>d", u"a  b\r\n c\r\n\r\nd"},
      {"table rows a line each, cells apart",
       u"<table><tr><th>Name</th><th>Size</th></tr><tr><td>a</td><td>1</td></tr></table>",
       u"Name Size\r\na 1"},
      {"a '<' that opens no tag is text", u"1 < 2 <3", u"1 < 2 <3"},
      {"an unclosed tag ends the text", u"text<p class=", u"text"},
      {"an unclosed script drops the rest", u"A<script>x", u"A"},
  };
  for (const auto& c : cases) EXPECT_EQ(HtmlToText(c.html), c.text) << c.name;
}

TEST(DocumentText, ShowDocumentPutsEachKindInTheBox) {
  forms::NullRenderer renderer;
  forms::TForm form(renderer, "Test", 100, 100);
  auto* box = form.Add<forms::TRichEdit>("Box", {0, 0, 100, 100});

  const std::string rtf = "{\\rtf1\\ansi\\ansicpg936 \\'d0\\'ad\\'d2\\'e9\\par}";
  ShowDocument(*box, "licence.rtf", rtf);
  EXPECT_EQ(box->Format(), forms::TRichEdit::TFormat::Rtf);
  EXPECT_EQ(box->Rtf(), rtf);
  EXPECT_TRUE(box->Text().empty());

  ShowDocument(
      *box, "read.html",
      "<html><head><meta charset=\"UTF-8\"></head><body><p>\xE4\xB8\xAD</p></body></html>");
  EXPECT_EQ(box->Format(), forms::TRichEdit::TFormat::Text);
  EXPECT_EQ(box->Text(), u"\u4E2D");
  EXPECT_TRUE(box->Rtf().empty());

  ShowDocument(*box, "read.htm", "<p>\xD6\xD0</p>");  // no charset: GBK
  EXPECT_EQ(box->Text(), u"\u4E2D");

  const unsigned version = box->Version();
  ShowDocument(*box, "licence.txt", "\xD6\xD0\r\n");
  EXPECT_EQ(box->Text(), u"\u4E2D\r\n");
  EXPECT_GT(box->Version(), version);
}

}  // namespace
}  // namespace setupkit
