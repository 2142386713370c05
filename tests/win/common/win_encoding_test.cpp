#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <cstring>

#include "common/encoding.h"
#include "common/guid.h"

namespace setupkit {
namespace {

TEST(WinEncoding, WideConversionsUseCodePage936) {
  const std::string gbk = "C:\\\xB3\xCC\xD0\xF2\\\x80\xB1\x5C.txt";  // C:\程序\€盶.txt
  const std::wstring wide = L"C:\\\u7A0B\u5E8F\\\u20AC\u76F6.txt";
  EXPECT_EQ(GbkToWide(gbk), wide);
  EXPECT_EQ(WideToGbk(wide), gbk);
  EXPECT_EQ(GbkToWide(""), L"");
  EXPECT_EQ(WideToGbk(L""), "");
}

TEST(WinEncoding, NoBestFitLookAlikes) {
  // Pinyin a with macron has a GBK code; capital A with grave has none and must not become 'A'.
  EXPECT_EQ(WideToGbk(L"\u0101"), "\xA8\xA1");
  try {
    WideToGbk(L"x\u00C0");
    ADD_FAILURE() << "U+00C0 converted";
  } catch (const EncodingError& e) {
    EXPECT_NE(std::string(e.what()).find("U+00C0 at byte offset 2"), std::string::npos) << e.what();
  }
  EXPECT_THROW(GbkToWide("\x81"), EncodingError);
}

TEST(WinGuid, MatchesTheSystemTextForm) {
  Guid g = NewGuid();
  GUID native;
  static_assert(sizeof native == sizeof g);
  std::memcpy(&native, g.data(), sizeof native);
  wchar_t text[64];
  ASSERT_GT(StringFromGUID2(native, text, 64), 0);
  // The system's form has braces; ours has none.
  std::wstring braced = text;
  EXPECT_EQ(braced.substr(1, 36), GbkToWide(GuidText(g)));
  EXPECT_EQ(g[7] >> 4, 4);
}

}  // namespace
}  // namespace setupkit
