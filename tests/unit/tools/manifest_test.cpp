#include "tools/manifest.h"

#include <gtest/gtest.h>

#include "common/text.h"
#include "package/package_reader.h"
#include "package/setting_names.h"
#include "package_fixture.h"
#include "tools/extract_rules.h"

namespace setupkit {
namespace {

using test::ReadAll;
using test::TempDir;
namespace fs = std::filesystem;

void WriteText(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

const std::string kDemo = "\xD1\xDD\xCA\xBE";  // 演示
const std::string kInstallAlias =
    "\xD6\xB8\xB6\xA8\xB0\xB2\xD7\xB0\xCE\xBB\xD6\xC3";           // 指定安装位置
const std::string kWelcome = "\xBB\xB6\xD3\xAD\xD2\xB3\xC3\xE6";  // 欢迎页面
const std::string kInstallFolder = "\xB0\xB2\xD7\xB0\xCE\xC4\xBC\xFE\xBC\xD0";  // 安装文件夹
const std::string kProductNameKey = "\xB2\xFA\xC6\xB7\xC3\xFB\xB3\xC6";         // 产品名称
const std::string kPictureKey = "\xCD\xBC\xC6\xAC";                             // 图片

// A product folder with a subfolder, a page picture, a finish option, an empty folder, a registry
// value, a shortcut to a packaged file and a component with its own folder.
fs::path WriteDemo(const fs::path& dir) {
  WriteText(dir / "app" / "demo.exe", "MZdemo");
  WriteText(dir / "app" / "sub" / "readme.txt", "hello");
  WriteText(dir / "top.bmp", "BM");
  WriteText(dir / "comp" / "Comp" / "setup.exe", "MZsetup");
  WriteText(dir / "comp" / "Comp" / "data" / "x.dat", "x");
  WriteText(dir / "launcher.exe", "MZlauncher");
  WriteText(dir / "demo.toml", R"(
output = "out/Setup.exe"
launcher = "launcher.exe"
pages = ["欢迎页面", "安装文件夹"]

[settings]
"产品名称" = "演示"

[page."欢迎页面"]
"图片" = { file = "top.bmp" }

[page."安装结束"]
"启动应用程序" = { caption = "Run the demo", target = "app/demo.exe" }

[[file]]
source = "app"
folder = '指定安装位置\'

[[folder]]
folder = '指定安装位置\logs'

[[registry]]
key = '\HKEY_LOCAL_MACHINE\SOFTWARE\演示'
value = "1"
type = "dword"

[[shortcut]]
location = "桌面"
name = "演示"
target = "app/demo.exe"

[[component]]
name = "c"
program = "comp/Comp/setup.exe"
run_after = true
size = 1000
)");
  return dir / "demo.toml";
}

TEST(Manifest, BecomesSetupDataAndPayload) {
  TempDir dir;
  Manifest m = LoadManifest(WriteDemo(dir.path()));
  const TCompileInfo& info = m.Contents.Setup;
  // The manifest's folder, recorded the same wherever it lies.
  const std::string root = "Z:\\build";

  EXPECT_EQ(m.Output, dir.path() / "out/Setup.exe");
  EXPECT_EQ(m.Options.LauncherImage, (Bytes{'M', 'Z', 'l', 'a', 'u', 'n', 'c', 'h', 'e', 'r'}));
  // None given: the product's own, the same in every build.
  EXPECT_EQ(info.Header.UninstallKeyName.size(), 36u);
  EXPECT_EQ(info.Header.UninstallKeyName,
            LoadManifest(dir.path() / "demo.toml").Contents.Setup.Header.UninstallKeyName);
  EXPECT_EQ(info.ProductName(), kDemo);
  std::vector<std::string> pages;
  info.EnabledPages(pages);
  EXPECT_EQ(pages, (std::vector<std::string>{kWelcome, kInstallFolder}));
  // The picture travels as a wizard resource, named by its build-machine path.
  EXPECT_EQ(info.GetValue(kWelcome, kPictureKey), root + "\\top.bmp");
  // A finish option: its caption and the packed file it starts, as one comma list.
  EXPECT_EQ(info.GetValue(names::kSectionFinished, names::kKeyRunApp),
            "\"Run the demo\"," + JoinList({root + "\\app\\demo.exe"}));

  struct Expected {
    std::string path;
    std::string folder;
    uint8_t kind;
    uint16_t flags;
  };
  std::vector<Expected> expected = {
      {root + "\\top.bmp", "", kWizardResource, 0},
      {root + "\\app\\demo.exe", kInstallAlias + "\\", kProductFile, kFlagOverwrite},
      {root + "\\app\\sub\\readme.txt", kInstallAlias + "\\sub", kProductFile, kFlagOverwrite},
      {"", kInstallAlias + "\\logs", kProductFolder, kFlagOverwrite},
      {root + "\\comp\\Comp\\data\\x.dat", root + "\\comp\\Comp", kComponentProgram, 0},
      {root + "\\comp\\Comp\\setup.exe", root + "\\comp\\Comp", kComponentProgram, 0},
  };
  ASSERT_EQ(info.FileList.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const TCOMPILE_FILE_DATA& f = info.FileList[i];
    EXPECT_EQ(f.Path, expected[i].path) << i;
    EXPECT_EQ(f.Folder, expected[i].folder) << i;
    EXPECT_EQ(f.Kind, expected[i].kind) << i;
    EXPECT_EQ(f.Flags, expected[i].flags) << i;
    EXPECT_EQ(f.Index, i + 1);
    EXPECT_EQ(m.Contents.Payload.count(f.Index), f.Kind == kProductFolder ? 0u : 1u) << i;
  }
  EXPECT_EQ(info.FileList[1].Size, 6);
  EXPECT_GT(info.FileList[1].FileTime, 40000.0);  // days since 1899: some time this century

  ASSERT_EQ(info.RegList.size(), 1u);
  EXPECT_EQ(info.RegList[0].Key, "\\HKEY_LOCAL_MACHINE\\SOFTWARE\\" + kDemo);
  EXPECT_EQ(info.RegList[0].ValueName, "@");
  EXPECT_EQ(info.RegList[0].ValueType, 1);
  ASSERT_EQ(info.ShortcutList.size(), 1u);
  EXPECT_EQ(info.ShortcutList[0].Target, root + "\\app\\demo.exe");
  ASSERT_EQ(info.ComponentList.size(), 1u);
  EXPECT_EQ(info.ComponentList[0].ProgramPath, root + "\\comp\\Comp\\setup.exe");
  EXPECT_EQ(info.ComponentList[0].RunAfter, 1);
  EXPECT_EQ(info.ComponentList[0].Size, 1000u);

  // And it builds into a package that reads back.
  WritePackage(m.Contents, m.Options, m.Output);
  FileSource stream(m.Output);
  Package p = ReadPackage(stream);
  EXPECT_EQ(p.Info.FileList, info.FileList);
  EXPECT_EQ(p.Files.size(), 5u);
}

// Keys of the same length in bytes stay apart, and punctuation inside quotes is kept.
TEST(Manifest, TextsOtherThanAsciiInsideQuotes) {
  TempDir dir;
  WriteText(dir.path() / "m.toml",
            "# \xE6\xBC\x94\xE7\xA4\xBA\n[settings]\n\"\xE4\xBA\xA7\" = \"\xE3\x80\x81\"\n"
            "\"\xE4\xBA\xA8\" = '''\n\xE3\x80\x82'''\n");
  Manifest m = LoadManifest(dir.path() / "m.toml");
  ASSERT_EQ(m.Contents.Setup.InfoList.size(), 2u);
  EXPECT_EQ(m.Contents.Setup.InfoList[0].Value, "\xA1\xA2");  // 、
  EXPECT_EQ(m.Contents.Setup.InfoList[1].Value, "\xA1\xA3");  // 。
}

TEST(Manifest, ErrorsNameTheFileAndLine) {
  struct Case {
    const char* name;
    const char* manifest;
    const char* message;
  } cases[] = {
      {"text GBK cannot hold", "[settings]\nk = \"\xF0\x9F\x98\x80\"\n", ":2:"},
      {"missing source", "[[file]]\nsource = \"nope\"\n", "no such file"},
      {"unknown kind", "[[file]]\nsource = \"m.toml\"\nkind = \"x\"\n", ":3:"},
      {"unknown flag", "[[file]]\nsource = \"m.toml\"\nflags = [\"fast\"]\n", "unknown flag"},
      {"bad method", "method = \"rar\"\n", "method must be"},
      {"not TOML", "a = \n", ":1:"},
      {"other than ASCII outside quotes",
       "# \xC3\xA8 in a comment\n'\xC3\xA8' = 1\n_\xC3\xA8 = 2\n", ":3:"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteText(dir.path() / "m.toml", c.manifest);
    try {
      LoadManifest(dir.path() / "m.toml");
      ADD_FAILURE() << c.name << ": no error";
    } catch (const ManifestError& e) {
      std::string message = e.what();
      EXPECT_NE(message.find("m.toml"), std::string::npos) << c.name << ": " << message;
      EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
    }
  }
}

TEST(ExtractRules, PathsStayInsideTheTarget) {
  struct Case {
    std::string path;
    std::string folder;
    uint8_t kind;
    std::string expected;
  } cases[] = {
      {"Z:\\src\\a.exe", kInstallAlias + "\\bin", kProductFile, "指定安装位置/bin/a.exe"},
      {"Z:\\src\\a.exe", "..\\..\\etc", kProductFile, "etc/a.exe"},
      {"Z:\\src\\a.exe", "C:\\Windows", kProductFile, "C_/Windows/a.exe"},
      {"Z:\\src\\..", "", kProductFile, ""},
      {"Z:\\src\\top.bmp", "", kWizardResource, "_setup/top.bmp"},
  };
  for (const Case& c : cases) {
    TCOMPILE_FILE_DATA record;
    record.Path = c.path;
    record.Folder = c.folder;
    record.Kind = c.kind;
    EXPECT_EQ(ExtractPath(record).generic_string(), c.expected) << c.folder;
  }
}

TEST(ExtractRules, Globs) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      {"*", "a/b.txt", true},
      {"*.txt", "a/b.txt", true},
      {"*.txt", "a/b.exe", false},
      {"a/?.txt", "a/b.txt", true},
      {"a/?.txt", "a/bc.txt", false},
      {"_setup/*", "_setup/x", true},
      {"", "", true},
      {"x", "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchGlob(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
}

}  // namespace
}  // namespace setupkit
