#include "common/encoding.h"

#include <gtest/gtest.h>

#include <functional>

namespace setupkit {
namespace {

struct Sample {
  const char* name;
  std::string gbk, utf8;
  std::u16string utf16;
};

const Sample kSamples[] = {
    {"empty", "", "", u""},
    {"ascii", "C:\\Program Files\\a.exe", "C:\\Program Files\\a.exe", u"C:\\Program Files\\a.exe"},
    {"simplified chinese", "\xD6\xD0\xCE\xC4\xBC\xF2\xCC\xE5", "中文简体", u"中文简体"},
    {"euro sign is 0x80", "\x80", "€", u"€"},
    {"trail byte 0x5C", "\xB1\x5C\\x", "盶\\x", u"盶\\x"},
    {"mixed", "a\xA8\xA6 \xCA\xFD\xBE\xDD", "aé 数据", u"aé 数据"},
    // User-defined areas and unassigned cells are private-use characters, as on Windows.
    {"private use", "\xAA\xA1\xA1\x40\xA1\xA0\xA2\xE3\xD7\xFE\xFE\x80\xFE\xFE",
     "\uE000\uE4C6\uE525\uE76C\uE814\uE844\uE4C5", u"\uE000\uE4C6\uE525\uE76C\uE814\uE844\uE4C5"},
};

TEST(Encoding, GbkRoundTrips) {
  for (const Sample& s : kSamples) {
    EXPECT_EQ(GbkToUtf8(s.gbk), s.utf8) << s.name;
    EXPECT_EQ(Utf8ToGbk(s.utf8), s.gbk) << s.name;
    EXPECT_EQ(GbkToUtf16(s.gbk), s.utf16) << s.name;
    EXPECT_EQ(Utf16ToGbk(s.utf16), s.gbk) << s.name;
  }
}

void ExpectEncodingError(const std::function<void()>& convert, const std::string& want,
                         const char* name) {
  try {
    convert();
    ADD_FAILURE() << name << ": no error";
  } catch (const EncodingError& e) {
    EXPECT_NE(std::string(e.what()).find(want), std::string::npos) << name << ": " << e.what();
  }
}

TEST(Encoding, UnconvertibleTextNamesCharacterAndOffset) {
  // Thai ko kai and an emoji have no GBK code; offsets count bytes of the input.
  ExpectEncodingError([] { Utf8ToGbk("ab\xE0\xB8\x81"); }, "U+0E01 at byte offset 2", "utf8 thai");
  ExpectEncodingError([] { Utf8ToGbk("中x😀"); }, "U+1F600 at byte offset 4", "utf8 emoji");
  ExpectEncodingError([] { Utf16ToGbk(u"ab\u0E01"); }, "U+0E01 at byte offset 4", "utf16 thai");
  ExpectEncodingError([] { Utf16ToGbk(std::u16string(1, char16_t(0xD800))); }, "U+D800",
                      "lone surrogate");
  ExpectEncodingError([] { GbkToUtf8("ok\x81 x"); }, "0x81 0x20 at byte offset 2", "gbk bad trail");
  ExpectEncodingError([] { GbkToUtf16("x\xD6"); }, "0xD6 at byte offset 1", "gbk cut short");
  ExpectEncodingError([] { Utf8ToGbk("a\xC3"); }, "0xC3 at byte offset 1", "utf8 cut short");
  ExpectEncodingError([] { Utf8ToGbk("\xC0\xAF"); }, "0xC0 at byte offset 0", "utf8 overlong");
  ExpectEncodingError([] { Utf8ToGbk("\xED\xA0\x80"); }, "0xED at byte offset 0", "utf8 surrogate");
}

}  // namespace
}  // namespace setupkit
