#include "engine/wizard/DocumentText.h"

#include <cstdint>

#include "common/encoding.h"
#include "common/text.h"

namespace setupkit {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

char16_t Lower(char16_t c) { return c >= 'A' && c <= 'Z' ? char16_t(c + 32) : c; }

bool IsSpace(char16_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// Case-insensitive for ASCII, as HTML's names are.
bool StartsWithAscii(std::u16string_view text, size_t at, std::string_view prefix) {
  if (text.size() - at < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (Lower(text[at + i]) != char16_t(prefix[i])) return false;
  return true;
}

size_t FindAscii(std::u16string_view text, size_t from, std::string_view needle) {
  for (size_t i = from; i < text.size(); ++i)
    if (StartsWithAscii(text, i, needle)) return i;
  return std::u16string_view::npos;
}

void AppendCodePoint(std::u16string& out, char32_t c) {
  if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    out += kReplacement;
  } else if (c >= 0x10000) {
    out += char16_t(0xD800 + ((c - 0x10000) >> 10));
    out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
  } else {
    out += char16_t(c);
  }
}

std::u16string Utf16Bytes(std::string_view s, bool bigEndian) {
  std::u16string out;
  out.reserve(s.size() / 2 + 1);
  for (size_t i = 0; i + 1 < s.size(); i += 2) {
    const uint8_t a = uint8_t(s[i]), b = uint8_t(s[i + 1]);
    out += bigEndian ? char16_t(a << 8 | b) : char16_t(b << 8 | a);
  }
  if (s.size() % 2) out += kReplacement;  // half a character at the end
  return out;
}

std::u16string LenientGbk(std::string_view s) {
  try {
    return GbkToUtf16(s);
  } catch (const EncodingError&) {
  }
  // Some bytes are not GBK: the rest still shows.
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    const size_t len = uint8_t(s[i]) >= 0x81 && uint8_t(s[i]) <= 0xFE && i + 1 < s.size() ? 2 : 1;
    try {
      out += GbkToUtf16(s.substr(i, len));
    } catch (const EncodingError&) {
      out += kReplacement;
    }
    i += len;
  }
  return out;
}

enum class Break { None, Line, Paragraph };

Break BreakOf(std::u16string_view name) {
  static constexpr std::string_view kLine[] = {"br", "div", "li", "tr", "dt", "dd", "center"};
  static constexpr std::string_view kParagraph[] = {
      "p",  "h1", "h2", "h3",  "h4",         "h5",      "h6",      "table",  "ul",
      "ol", "dl", "hr", "pre", "blockquote", "address", "section", "article"};
  auto is = [&](std::string_view tag) {
    return name.size() == tag.size() && StartsWithAscii(name, 0, tag);
  };
  for (std::string_view tag : kLine)
    if (is(tag)) return Break::Line;
  for (std::string_view tag : kParagraph)
    if (is(tag)) return Break::Paragraph;
  return Break::None;
}

class HtmlText {
 public:
  void Char(char16_t c) {
    if (FSpace && !FOut.empty() && !AtLineStart()) FOut += u' ';
    FSpace = false;
    FOut += c;
  }
  void Space() { FSpace = true; }
  void NewLine() {
    FOut += u"\r\n";
    FSpace = false;
  }
  void End(Break kind) {
    FSpace = false;
    if (FOut.empty() || kind == Break::None) return;
    if (!AtLineStart()) FOut += u"\r\n";
    if (kind == Break::Paragraph && !EndsWith(u"\r\n\r\n")) FOut += u"\r\n";
  }
  std::u16string Take() {
    while (!FOut.empty() && IsSpace(FOut.back())) FOut.pop_back();
    return std::move(FOut);
  }

 private:
  bool EndsWith(std::u16string_view tail) const {
    return FOut.size() >= tail.size() &&
           FOut.compare(FOut.size() - tail.size(), tail.size(), tail.data(), tail.size()) == 0;
  }
  bool AtLineStart() const { return FOut.empty() || FOut.back() == u'\n'; }

  std::u16string FOut;
  bool FSpace = false;
};

// The reference starting at html[at] ('&'); sets next past it. False when it is none we know,
// and then the '&' stands for itself.
bool CharacterReference(std::u16string_view html, size_t at, std::u16string& out, size_t& next) {
  const size_t end = html.find(u';', at);
  if (end == std::u16string_view::npos || end - at > 10) return false;
  const std::u16string_view name = html.substr(at + 1, end - at - 1);
  next = end + 1;
  if (!name.empty() && name[0] == u'#') {
    const bool hex = name.size() > 1 && Lower(name[1]) == u'x';
    const std::u16string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return false;
    char32_t value = 0;
    for (char16_t c : digits) {
      int digit = c >= '0' && c <= '9'                        ? c - '0'
                  : hex && Lower(c) >= 'a' && Lower(c) <= 'f' ? Lower(c) - 'a' + 10
                                                              : -1;
      if (digit < 0) return false;
      value = value * (hex ? 16 : 10) + char32_t(digit);
      if (value > 0x10FFFF) value = 0x110000;  // stays out of range, without overflowing
    }
    AppendCodePoint(out, value);
    return true;
  }
  static constexpr std::pair<std::string_view, char16_t> kNamed[] = {
      {"amp", u'&'}, {"lt", u'<'}, {"gt", u'>'}, {"quot", u'"'}, {"apos", u'\''}, {"nbsp", 0xA0}};
  for (const auto& [entity, c] : kNamed)
    if (name.size() == entity.size() && StartsWithAscii(name, 0, entity)) {
      out += c;
      return true;
    }
  return false;
}

// Past the '>' that ends the tag starting at html[at], quoted attribute values stepped over.
size_t TagEnd(std::u16string_view html, size_t at) {
  char16_t quote = 0;
  for (size_t i = at + 1; i < html.size(); ++i) {
    const char16_t c = html[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == u'"' || c == u'\'') {
      quote = c;
    } else if (c == u'>') {
      return i + 1;
    }
  }
  return html.size();
}

}  // namespace

DocumentKind DetectDocumentKind(std::string_view fileName, std::string_view bytes) {
  if (StartsWith(bytes, "{\\rtf")) return DocumentKind::Rtf;
  const size_t dot = fileName.rfind('.');
  if (dot != std::string_view::npos) {
    const std::string_view extension = fileName.substr(dot);
    if (SameText(extension, ".htm") || SameText(extension, ".html")) return DocumentKind::Html;
  }
  // A page saved under another name still starts with its first tag.
  const std::u16string head = DecodeDocumentText(bytes.substr(0, 256));
  size_t i = 0;
  while (i < head.size() && IsSpace(head[i])) ++i;
  for (std::string_view tag : {"<!doctype html", "<html", "<head", "<body"})
    if (StartsWithAscii(head, i, tag)) return DocumentKind::Html;
  return DocumentKind::Text;
}

std::u16string DecodeDocumentText(std::string_view bytes) {
  if (StartsWith(bytes, "\xEF\xBB\xBF")) return Utf8ToUtf16(bytes.substr(3), Unmappable::Replace);
  if (StartsWith(bytes, "\xFF\xFE")) return Utf16Bytes(bytes.substr(2), false);
  if (StartsWith(bytes, "\xFE\xFF")) return Utf16Bytes(bytes.substr(2), true);
  return LenientGbk(bytes);
}

std::u16string HtmlToText(std::u16string_view html) {
  HtmlText text;
  bool pre = false;
  for (size_t i = 0; i < html.size();) {
    const char16_t c = html[i];
    if (c == u'<' && StartsWithAscii(html, i, "<!--")) {
      const size_t end = FindAscii(html, i + 4, "-->");
      i = end == std::u16string_view::npos ? html.size() : end + 3;
      continue;
    }
    if (c == u'<' && i + 1 < html.size() &&
        (html[i + 1] == u'/' || html[i + 1] == u'!' ||
         (Lower(html[i + 1]) >= u'a' && Lower(html[i + 1]) <= u'z'))) {
      const bool closing = html[i + 1] == u'/';
      size_t n = i + (closing ? 2 : 1);
      const size_t nameStart = n;
      while (n < html.size() && ((Lower(html[n]) >= u'a' && Lower(html[n]) <= u'z') ||
                                 (html[n] >= u'0' && html[n] <= u'9')))
        ++n;
      const std::u16string_view name = html.substr(nameStart, n - nameStart);
      i = TagEnd(html, i);
      auto is = [&](std::string_view tag) {
        return name.size() == tag.size() && StartsWithAscii(name, 0, tag);
      };
      if (!closing && (is("script") || is("style") || is("title"))) {
        // Their content is not text of the page.
        const std::string close = "</" + std::string(is("script")  ? "script"
                                                     : is("style") ? "style"
                                                                   : "title");
        const size_t end = FindAscii(html, i, close);
        i = end == std::u16string_view::npos ? html.size() : TagEnd(html, end);
        continue;
      }
      if (is("pre")) pre = !closing;
      if (is("td") || is("th")) {
        text.Space();  // the cells of a row stay apart
        continue;
      }
      text.End(BreakOf(name));
      continue;
    }
    if (c == u'&') {
      std::u16string resolved;
      size_t next = i;
      if (CharacterReference(html, i, resolved, next)) {
        for (char16_t r : resolved) text.Char(r);
        i = next;
        continue;
      }
    }
    if (pre && c == u'\n') {
      text.NewLine();
    } else if (pre && c == u'\r') {
      // The line ends at its '\n'.
    } else if (IsSpace(c)) {
      if (pre)
        text.Char(c);
      else
        text.Space();
    } else {
      text.Char(c);
    }
    ++i;
  }
  return text.Take();
}

void ShowDocument(forms::TRichEdit& box, std::string_view fileName, std::string_view bytes) {
  switch (DetectDocumentKind(fileName, bytes)) {
    case DocumentKind::Rtf:
      box.SetRtf(std::string(bytes));
      return;
    case DocumentKind::Html: {
      // A page without a byte-order mark may still say it is UTF-8.
      const std::string_view head = bytes.substr(0, 4096);
      const bool utf8 = !StartsWith(bytes, "\xEF\xBB\xBF") && !StartsWith(bytes, "\xFF\xFE") &&
                        !StartsWith(bytes, "\xFE\xFF") &&
                        (FindText(head, "charset=utf-8") != std::string::npos ||
                         FindText(head, "charset=\"utf-8") != std::string::npos);
      box.SetText(
          HtmlToText(utf8 ? Utf8ToUtf16(bytes, Unmappable::Replace) : DecodeDocumentText(bytes)));
      return;
    }
    case DocumentKind::Text:
      box.SetText(DecodeDocumentText(bytes));
      return;
  }
}

}  // namespace setupkit
