#include "common/ini.h"

#include <gtest/gtest.h>

namespace setupkit {
namespace {

const char kPack[] =
    "\xEF\xBB\xBF; comment line\r\n"
    "[Language]\r\n"
    "English = en_text\r\n"
    "\xD6\xD0\xCE\xC4=cn\r\n"
    "[EN_TEXT]\r\n"
    "001=  Welcome to %s  \r\n"
    "002=\"  quoted blanks kept  \"\r\n"
    "003='single'\r\n"
    "004=\"unbalanced\r\n"
    "001=second copy is ignored\r\n"
    "bare key\r\n"
    "[en_text]\r\n"
    "005=a later section of the same name is not read\r\n";

TEST(IniFile, ReadsValuesAsTheProfileFunctionsDo) {
  IniFile ini = IniFile::Parse(kPack);
  struct Case {
    const char *section, *key, *expected;
  } cases[] = {
      {"Language", "English", "en_text"},
      {"language", "ENGLISH", "en_text"},
      {"Language", "\xD6\xD0\xCE\xC4", "cn"},
      {"en_text", "001", "Welcome to %s"},
      {"en_text", "002", "  quoted blanks kept  "},
      {"en_text", "003", "single"},
      {"en_text", "004", "\"unbalanced"},
      {"en_text", "005", "<default>"},
      {"missing", "001", "<default>"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ini.ReadString(c.section, c.key, "<default>"), c.expected)
        << c.section << "/" << c.key;
  EXPECT_EQ(ini.KeyNames("EN_TEXT"),
            (std::vector<std::string>{"001", "002", "003", "004", "001", "bare key"}));
}

TEST(IniFile, LongValuesAreCutWithoutSplittingACharacter) {
  std::string text = "[s]\nk=a" + std::string(3000, '\xB0');  // 'a' then 0xB0 0xB0 pairs
  IniFile ini = IniFile::Parse(text);
  std::string v = ini.ReadString("s", "k");
  EXPECT_EQ(v.size(), 2047u);  // 'a' + 1023 double-byte characters
  ini = IniFile::Parse("[s]\nk=" + std::string(3000, '\xB0'));
  EXPECT_EQ(ini.ReadString("s", "k").size(), 2046u);
}

}  // namespace
}  // namespace setupkit
