#include "package/compile_info.h"

#include <gtest/gtest.h>

#include <limits>

#include "package/setting_names.h"

namespace setupkit {
namespace {

using namespace names;

const std::string kProduct = "\xB2\xE2\xCA\xD4\xC8\xED\xBC\xFE";      // 测试软件
const std::string kEnglish = "\xD3\xA2\xCE\xC4";                      // 英文
const std::string kWelcomePage = "\xBB\xB6\xD3\xAD\xD2\xB3\xC3\xE6";  // 欢迎页面

TCOMPILE_INFO_DATA Setting(std::string section, std::string key, std::string value,
                           uint8_t kind = kGlobalSetting) {
  return {std::move(section), kind, std::move(key), std::move(value)};
}

TCompileInfo Reparsed(const TCompileInfo& info) {
  TCompileInfo read;
  read.DataStream = info.Serialize();
  read.Parse();
  return read;
}

TCompileInfo SampleInfo() {
  TCompileInfo info;
  info.Header.UninstallKeyName = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
  info.Header.Reserved68 = "x";
  info.InfoList = {Setting("", kKeyProductName, kProduct),
                   Setting(kWelcomePage, "", "", kPageEntry),
                   Setting(kSectionCompile, kKeyLanguagePacks, "a,\"b c\"", kBuildSetting)};
  info.FileList = {
      {7, "Z:\\src\\" + kProduct + ".exe", "\xD6\xB8\\bin", "6.1", 10887168, 45000.5, kProductFile,
       kFlagOverwrite | kFlagRunKey},
      {8, "", "\xD6\xB8", "", -1, -1.0, kProductFolder, kFlagOverwrite},
      {9, "Z:\\src\\lang.ini", "", "", 12, 44000.25, kLanguageFile, 0},
  };
  info.RegList = {{"\\HKEY_LOCAL_MACHINE\\SOFTWARE\\" + kProduct, "@", "v", "r", 2}};
  info.ShortcutList = {{kEnglish, "n", "Z:\\src\\a.exe", 2, "-x", "d", "Z:\\src\\a.ico"}};
  info.ComponentList = {
      {kEnglish, 1234, "r1", "Z:\\c\\setup.exe", 1, "\\HKEY_CURRENT_USER\\k", "v", "r2", "r3"}};
  return info;
}

TEST(TCompileInfo, EveryListRoundTrips) {
  TCompileInfo info = SampleInfo();
  TCompileInfo read = Reparsed(info);
  EXPECT_EQ(read.Header.UninstallKeyName, info.Header.UninstallKeyName);
  EXPECT_EQ(read.Header.Reserved68, "x");
  EXPECT_EQ(read.Header.FormatWord, 6u);
  EXPECT_EQ(read.InfoList, info.InfoList);
  EXPECT_EQ(read.FileList, info.FileList);
  EXPECT_EQ(read.RegList, info.RegList);
  EXPECT_EQ(read.ShortcutList, info.ShortcutList);
  EXPECT_EQ(read.ComponentList, info.ComponentList);
  // Lists lie back to back after the 836-byte header, in header order.
  EXPECT_EQ(read.Header.InfoList.Offset, kSetupDataHeaderSize);
  EXPECT_EQ(read.Header.FileList.Offset, read.Header.InfoList.Offset + read.Header.InfoList.Size);
  EXPECT_EQ(read.Header.ComponentList.Offset + read.Header.ComponentList.Size,
            read.DataStream.size());
}

TEST(TCompileInfo, RecordFieldsInStreamOrder) {
  TCompileInfo info;
  info.ShortcutList = {{"L", "N", "T", 1, "A", "D", "I"}};
  info.ComponentList = {{"N", 0x01020304, "", "P", 1, "K", "V", "", ""}};
  Bytes data = info.Serialize();
  // Shortcut: six strings then Kind; component: seven strings, RunAfter, Size.
  const uint8_t shortcut[] = {1, 0, 0, 0,   'L', 1, 0, 0, 0,   'N', 1, 0, 0, 0,   'T', 1,
                              0, 0, 0, 'A', 1,   0, 0, 0, 'D', 1,   0, 0, 0, 'I', 1};
  const uint8_t component[] = {1, 0, 0, 0, 'N', 0, 0, 0, 0, 1, 0, 0, 0, 'P', 1, 0, 0, 0, 'K',
                               1, 0, 0, 0, 'V', 0, 0, 0, 0, 0, 0, 0, 0, 1,   4, 3, 2, 1};
  ASSERT_EQ(data.size(), kSetupDataHeaderSize + sizeof shortcut + sizeof component);
  EXPECT_TRUE(
      std::equal(std::begin(shortcut), std::end(shortcut), data.begin() + kSetupDataHeaderSize));
  EXPECT_TRUE(std::equal(std::begin(component), std::end(component),
                         data.begin() + kSetupDataHeaderSize + sizeof shortcut));
}

TEST(TCompileInfo, EmptyListsStillHaveOffsets) {
  TCompileInfo info;
  info.RegList = {{"k", "n", "v", "", 0}};
  TCompileInfo read = Reparsed(info);
  EXPECT_EQ(read.Header.InfoList.Count, 0u);
  EXPECT_EQ(read.Header.InfoList.Offset, kSetupDataHeaderSize);
  EXPECT_EQ(read.Header.FileList.Offset, kSetupDataHeaderSize);
  EXPECT_EQ(read.Header.ComponentList.Offset, read.DataStream.size());
  EXPECT_TRUE(read.InfoList.empty());
  EXPECT_EQ(read.RegList.size(), 1u);
  EXPECT_TRUE(read.ComponentList.empty());
}

TEST(TCompileInfo, DuplicateKeysDifferingInCase) {
  TCompileInfo info;
  info.InfoList = {Setting("Page", "Name", "C:\\A\\x.txt"), Setting("PAGE", "name", "second"),
                   Setting("other", "k", "c:\\a\\X.TXT")};
  EXPECT_EQ(info.GetValue("page", "NAME"), "C:\\A\\x.txt");
  EXPECT_EQ(info.GetValue("page", "missing"), "");

  info.SetValue("pAgE", "nAmE", "changed");
  EXPECT_EQ(info.InfoList[0].Value, "changed");
  EXPECT_EQ(info.InfoList[1].Value, "second");
  info.SetValue("none", "none", "x");  // no record: nothing happens
  EXPECT_EQ(info.InfoList.size(), 3u);

  info.InfoList[0].Value = "C:\\A\\x.txt";
  ReplaceInfoValue(info, "C:\\a\\X.txt", "T:\\x.txt");
  EXPECT_EQ(info.InfoList[0].Value, "T:\\x.txt");
  EXPECT_EQ(info.InfoList[1].Value, "second");
  EXPECT_EQ(info.InfoList[2].Value, "T:\\x.txt");
}

TEST(TCompileInfo, LanguagePacks) {
  struct Case {
    const char* name;
    bool present;
    std::string value;
    std::string defaultLanguage;
    bool multi;
  } cases[] = {
      {"no record", false, "", kSimplifiedChinese, false},
      {"empty value", true, "", kSimplifiedChinese, false},
      {"two names, Chinese first", true, std::string(kSimplifiedChinese) + "," + kEnglish,
       kSimplifiedChinese, true},
      {"one other name", true, kEnglish, kEnglish, false},
      {"quoted first item keeps its space", true, "\"a b\",c", "a b", true},
      {"only blanks: no item", true, "  ", "", false},
  };
  for (const Case& c : cases) {
    TCompileInfo info;
    if (c.present)
      info.InfoList = {Setting(kSectionCompile, kKeyLanguagePacks, c.value, kBuildSetting)};
    EXPECT_EQ(info.DefaultLanguage(), c.defaultLanguage) << c.name;
    EXPECT_EQ(info.IsMultiLanguage(), c.multi) << c.name;
  }
}

TEST(TCompileInfo, ProductNameReplacement) {
  const std::string var = kProductNameVariable;
  struct Case {
    const char* name;
    std::string product;
    std::string stored;
    std::string folderName;     // StartMenuFolderName of stored
    std::string uninstallName;  // UninstallerName of stored
  } cases[] = {
      {"exactly the variable", kProduct, var, kProduct, kProduct},
      {"variable and more text", kProduct, var + "x", var + "x", kProduct + "x"},
      {"several occurrences", "P", "a" + var + "b" + var, "a" + var + "b" + var, "aPbP"},
      {"product name holding the variable", "A" + var, var + "-" + var, var + "-" + var,
       "A" + var + "-A" + var},
      {"no variable", kProduct, "plain", "plain", "plain"},
  };
  for (const Case& c : cases) {
    TCompileInfo info;
    info.InfoList = {
        Setting("", kKeyProductName, c.product),
        Setting(kSectionStartMenuFolder, kKeyDefaultFolderName, c.stored, kPageSetting),
        Setting(kSectionCompile, kKeyUninstallerName, c.stored, kBuildSetting),
        Setting(kSectionCompile, kKeyUninstallerShortcutPlace, c.stored, kBuildSetting),
    };
    EXPECT_EQ(info.StartMenuFolderName(), c.folderName) << c.name;
    EXPECT_EQ(info.UninstallerName(), c.uninstallName) << c.name;
    EXPECT_EQ(info.UninstallerShortcutPlace(), c.uninstallName) << c.name;
  }
}

TEST(TCompileInfo, DefaultInstallPath) {
  auto environment = [](std::string_view name) -> std::string {
    if (name == "PROGRAMFILES") return "C:\\Program Files";
    if (name == "WINDIR") return "C:\\Windows";
    if (name == "SYSTEMDRIVE") return "C:";
    return "";
  };
  const std::string var = kProductNameVariable;
  struct Case {
    std::string stored;
    std::string expected;
  } cases[] = {
      {"%PROGRAMFILES%\\" + var, "C:\\Program Files\\" + kProduct},
      {"%systemdrive%\\Games\\" + var + "\\", "C:\\Games\\" + kProduct},
      {"%WinDir%\\\\x", "C:\\Windows\\x"},
      {"\\\\server\\share", "server\\share"},
      {"D:\\%PROGRAMFILES%x", "D:\\%PROGRAMFILES%x"},
      {"", ""},
  };
  for (const Case& c : cases) {
    TCompileInfo info;
    info.InfoList = {
        Setting("", kKeyProductName, kProduct),
        Setting(kSectionInstallFolder, kKeyDefaultInstallPath, c.stored, kPageSetting)};
    EXPECT_EQ(info.DefaultInstallPath(environment), c.expected) << c.stored;
  }
}

TEST(TCompileInfo, TypedGettersReadTheirSettings) {
  TCompileInfo info;
  info.InfoList = {
      Setting("", kKeyShowLoadProgress, kYes),
      Setting("", kKeyRebootAfterFinish, std::string(kYes) + " "),  // only exactly "是" is yes
      Setting(kSectionAdditionalTasks, kKeyDesktopShortcut, kYes, kPageSetting),
      Setting(kSectionCompile, kKeyUninstaller, kEnabled, kBuildSetting),
      Setting(kSectionFinished, kKeyRunApp, "Run,\"C:\\Program Files\\a.exe\"", kPageSetting),
      Setting(kSectionFinished, kKeyReadme, "Read, C:\\My Docs\\r.txt", kPageSetting),
      Setting("", kKeyMessageAfter, "bye"),
      Setting(kSectionCompile, kKeyUninstallerPlace, "\xD6\xB8\\u", kBuildSetting),
  };
  EXPECT_TRUE(info.ShowLoadProgress());
  EXPECT_FALSE(info.RebootAfterFinish());
  EXPECT_TRUE(info.DesktopShortcut());
  EXPECT_FALSE(info.QuickLaunchShortcut());
  EXPECT_TRUE(info.UninstallerEnabled());
  EXPECT_EQ(info.MessageAfter(), "bye");
  EXPECT_EQ(info.UninstallerPlace(), "\xD6\xB8\\u");
  EXPECT_EQ(info.ProductName(), "");
  EXPECT_EQ(TCompileInfo::SecondItem(info.RunAppValue()), "C:\\Program Files\\a.exe");
  EXPECT_EQ(TCompileInfo::SecondItem(info.ReadmeValue()), "C:\\My");  // unquoted: ends at blank
  EXPECT_EQ(TCompileInfo::SecondItem("one"), "");
}

TEST(TCompileInfo, ListQueries) {
  TCompileInfo info = SampleInfo();
  info.InfoList.push_back(Setting("Ready", "", "", kPageEntry));
  info.FileList.push_back({10, "Z:\\pic.bmp", "", "", 100, 0, kWizardResource, 0});
  info.FileList.push_back({11, "Z:\\second.ini", "", "", 5, 0, kLanguageFile, 0});
  info.FileList.push_back({12, "Z:\\b.dll", "", "", 20, 0, kProductFile, 0});
  info.ComponentList.push_back({"Two", 0, "", "z:\\c\\setup.exe", 0, "", "", "", ""});
  info.ComponentList.push_back({"Three", 0, "", "Z:\\c\\setup.exe", 0, "", "", "", ""});

  std::vector<std::string> list = {"stale"};
  info.EnabledPages(list);
  EXPECT_EQ(list, (std::vector<std::string>{kWelcomePage, "Ready"}));
  info.ComponentNames(list);
  EXPECT_EQ(list, (std::vector<std::string>{kEnglish, "Two", "Three"}));
  EXPECT_EQ(info.LanguageFile(), "Z:\\src\\lang.ini");
  EXPECT_EQ(info.BaseFilesSize(), 10887168 + 20);
  EXPECT_EQ(info.SupportFilesSize(), 12 + 100 + 5);

  // Sizes are the package's word: negative ones add nothing and the sum stops at the top.
  const int64_t kMax = std::numeric_limits<int64_t>::max();
  info.FileList.push_back(
      {13, "Z:\\c.dll", "", "", std::numeric_limits<int64_t>::min(), 0, kProductFile, 0});
  EXPECT_EQ(info.BaseFilesSize(), 10887168 + 20);
  info.FileList.push_back({14, "Z:\\d.dll", "", "", kMax, 0, kProductFile, 0});
  info.FileList.push_back({15, "Z:\\e.dll", "", "", kMax, 0, kProductFile, 0});
  EXPECT_EQ(info.BaseFilesSize(), kMax);

  // Exact comparison: only the first whose case matches changes.
  info.ReplaceComponentProgram("Z:\\c\\setup.exe", "T:\\setup.exe");
  EXPECT_EQ(info.ComponentList[0].ProgramPath, "T:\\setup.exe");
  EXPECT_EQ(info.ComponentList[1].ProgramPath, "z:\\c\\setup.exe");
  EXPECT_EQ(info.ComponentList[2].ProgramPath, "Z:\\c\\setup.exe");
}

}  // namespace
}  // namespace setupkit
