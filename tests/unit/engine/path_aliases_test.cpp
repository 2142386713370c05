#include <gtest/gtest.h>

#include <map>

#include "engine/install/PathAliases.h"

namespace setupkit {
namespace {

TPathAliases Windows7(std::string installFolder = "D:\\Apps\\Tool") {
  static const std::map<std::string, std::string, std::less<>> env = {
      {"PROGRAMFILES", "C:\\Program Files"},  {"WINDIR", "C:\\Windows"},
      {"SYSTEMROOT", "C:\\WINDOWS\\"},        {"APPDATA", "C:\\Users\\u\\AppData\\Roaming"},
      {"ALLUSERSPROFILE", "C:\\ProgramData"}, {"TEMP", "C:\\Users\\u\\AppData\\Local\\Temp"},
      {"USERPROFILE", "C:\\Users\\u"},        {"SYSTEMDRIVE", "C:"},
  };
  return {std::move(installFolder), [](std::string_view name) {
            auto it = env.find(name);
            return it == env.end() ? std::string() : it->second;
          }};
}

TEST(PathAliases, ExpandFolder) {
  struct Case {
    const char *text, *expected;
  } cases[] = {
      {"\xB2\xD9\xD7\xF7\xCF\xB5\xCD\xB3\\Program Files\\Tool",
       "C:\\Program Files\\Tool"},  // 操作系统\Program Files\Tool
      {"\xB2\xD9\xD7\xF7\xCF\xB5\xCD\xB3\\program files\\Tool",
       "C:\\Program Files\\Tool"},  // 操作系统\program files\Tool
      {"\xB2\xD9\xD7\xF7\xCF\xB5\xCD\xB3\\Program FilesX\\a",
       "C:\\Program Files\\X\\a"},  // 操作系统\Program FilesX\a
      {"\xB2\xD9\xD7\xF7\xCF\xB5\xCD\xB3\\\xC4\xAC\xC8\xCF\xB0\xB2\xD7\xB0\xCE\xC4\xBC\xFE\xBC\xD0"
       "\\bin",
       "D:\\Apps\\Tool\\bin"},  // 操作系统\默认安装文件夹\bin
      {"\xD6\xB8\xB6\xA8\xB0\xB2\xD7\xB0\xCE\xBB\xD6\xC3\\D:\\Apps\\Tool",
       "D:\\Apps\\Tool"},  // 指定安装位置\D:\Apps\Tool
      {"\xB2\xD9\xD7\xF7\xCF\xB5\xCD\xB3\\Windows", "C:\\Windows"},  // 操作系统\Windows
      {"\xB2\xD9\xD7\xF7\xCF\xB5\xCD\xB3\\Documents and "
       "Settings\\\xB5\xC7\xC2\xBC\xD3\xC3\xBB\xA7\\Local Settings\\Application Data\\A",  // 操作系统\Documents
                                                                                           // and
                                                                                           // Settings\登录用户\Local
                                                                                           // Settings\Application
                                                                                           // Data\A
       "C:\\Users\\u\\AppData\\Roaming\\A"},
      {"\xB2\xD9\xD7\xF7\xCF\xB5\xCD\xB3\\Documents and Settings\\All Users\\S",
       "C:\\ProgramData\\S"},  // 操作系统\Documents and Settings\All Users\S
      {"\xB2\xD9\xD7\xF7\xCF\xB5\xCD\xB3\\Documents and "
       "Settings\\\xB5\xC7\xC2\xBC\xD3\xC3\xBB\xA7\\Local Settings\\Temp",  // 操作系统\Documents
                                                                            // and
                                                                            // Settings\登录用户\Local
                                                                            // Settings\Temp
       "C:\\Users\\u\\AppData\\Local\\Temp"},
      {"\xB2\xD9\xD7\xF7\xCF\xB5\xCD\xB3\\Documents and "
       "Settings\\\xB5\xC7\xC2\xBC\xD3\xC3\xBB\xA7\\\xD7\xC0\xC3\xE6",
       "C:\\Users\\u\\\xD7\xC0\xC3\xE6"},  // 操作系统\Documents and Settings\登录用户\桌面 |
                                           // C:\Users\u\桌面
      {"\xB2\xD9\xD7\xF7\xCF\xB5\xCD\xB3\\X", "C:\\X"},  // 操作系统\X
      {"C:\\Fixed\\Path", "C:\\Fixed\\Path"},
      {"", ""},
  };
  TPathAliases aliases = Windows7();
  for (const Case& c : cases) EXPECT_EQ(aliases.ExpandFolder(c.text), c.expected) << c.text;
}

TEST(PathAliases, MissingBasesGiveALeadingBackslash) {
  TPathAliases none{"", [](std::string_view) { return std::string(); }};
  EXPECT_EQ(none.ExpandFolder("\xB2\xD9\xD7\xF7\xCF\xB5\xCD\xB3\\Program Files\\Tool"),
            "\\Tool");  // 操作系统\Program Files\Tool
  EXPECT_EQ(none.ExpandFolder("\xB2\xD9\xD7\xF7\xCF\xB5\xCD\xB3\\\xC4\xAC\xC8\xCF\xB0\xB2\xD7\xB0"
                              "\xCE\xC4\xBC\xFE\xBC\xD0"),
            "");  // 操作系统\默认安装文件夹
  EXPECT_EQ(none.ExpandValueAliases("[\xB0\xB2\xD7\xB0\xCE\xC4\xBC\xFE\xBC\xD0]\\a"),
            "\\a");  // [安装文件夹]\a
}

TEST(PathAliases, ExpandValueAliasesReplacesOnlyTheFirst) {
  struct Case {
    const char *text, *expected;
  } cases[] = {
      {"[Windwos]\\system32\\x.dll", "C:\\WINDOWS\\system32\\x.dll"},
      {"[\xB0\xB2\xD7\xB0\xCE\xC4\xBC\xFE\xBC\xD0]\\a;[\xB0\xB2\xD7\xB0\xCE\xC4\xBC\xFE\xBC\xD0]"
       "\\b",
       "D:\\Apps\\Tool\\a;[\xB0\xB2\xD7\xB0\xCE\xC4\xBC\xFE\xBC\xD0]\\b"},  // [安装文件夹]\a;[安装文件夹]\b
                                                                            // |
                                                                            // D:\Apps\Tool\a;[安装文件夹]\b
      {"[windwos]+[\xB0\xB2\xD7\xB0\xCE\xC4\xBC\xFE\xBC\xD0]",
       "[windwos]+D:\\Apps\\Tool"},  // [windwos]+[安装文件夹]
      {"plain", "plain"},
  };
  TPathAliases aliases = Windows7();
  for (const Case& c : cases) EXPECT_EQ(aliases.ExpandValueAliases(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace setupkit
