// Mistakes in manifests, refused by the built setupkit with the manifest's line and exit code 1,
// or warned about when they leave a package that builds but locks a wizard page; and the values
// the manifest takes for registry data, yes/no settings and the locate rule.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "package/package_file.h"
#include "package/setting_names.h"
#include "package_fixture.h"
#include "run_command.h"
#include "tools/manifest.h"

namespace setupkit {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

void WriteText(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A product that builds, written after each case's lines (so a case may open tables of its own).
constexpr char kBase[] = R"(
[[file]]
source = "app"
folder = '操作系统\默认安装文件夹'
)";

struct ToolRun {
  int status = -1;
  std::string out;
};

ToolRun Setupkit(const TempDir& dir, const std::string& arguments) {
  ToolRun run;
  run.out = test::RunCommand(
      "cd '" + dir.path().string() + "' && '" SETUPKIT_BINARY "' " + arguments, run.status);
  run.status = WIFEXITED(run.status) ? WEXITSTATUS(run.status) : -1;
  return run;
}

void WriteProduct(const TempDir& dir, const std::string& manifest) {
  WriteText(dir.path() / "app" / "demo.exe", "MZdemo");
  WriteText(dir.path() / "art" / "top.bmp", "BM");
  WriteText(dir.path() / "redist" / "tool" / "setup.exe", "MZsetup");
  WriteText(dir.path() / "m.toml", manifest + kBase);
}

TEST(ManifestChecks, EachKindOfMistakeStopsTheBuildAtItsLine) {
  struct Case {
    const char* name;
    const char* manifest;
    int line;
    const char* says;
  } cases[] = {
      {"unknown top-level key", "outptu = \"x.exe\"\n", 1, "did you mean \"output\""},
      {"unknown key of a record",
       "[[shortcut]]\nlocation = '桌面'\nname = \"a\"\ntarget = \"app/demo.exe\"\nflag = 1\n", 5,
       "\"flag\" is not a key of [[shortcut]]"},
      {"unknown page", "pages = [\"安装文件\", \"安装进程\"]\n", 1, "did you mean \"安装文件夹\""},
      {"unknown page section", "[page.\"欢迎\"]\n\"图片\" = { file = \"art/top.bmp\" }\n", 1,
       "no page of the wizard"},
      {"unknown setting", "[settings]\n\"产品名\" = \"x\"\n", 2, "did you mean \"产品名称\""},
      {"setting in the wrong section", "[settings]\n\"默认安装路径\" = 'C:\\x'\n", 2,
       "it belongs in [page.\"安装文件夹\"]"},
      {"wrong type", "volume_size = \"100MB\"\n", 1, "volume_size must be a number"},
      {"yes/no as another word", "[page.\"附加任务\"]\n\"创建桌面快捷方式\" = \"yes\"\n", 2,
       "must be true or false"},
      {"picture as a text", "[page.\"安装协议\"]\n\"图片\" = \"art/top.bmp\"\n", 2,
       "{ file = \"path\" }"},
      {"component size over 32 bits",
       "[[component]]\nname = \"t\"\nprogram = \"redist/tool/setup.exe\"\nsize = 5000000000\n", 4,
       "out of range"},
      {"component without a name", "[[component]]\nprogram = \"redist/tool/setup.exe\"\n", 1,
       "needs name"},
      {"unknown shortcut location",
       "[[shortcut]]\nlocation = '开始'\nname = \"a\"\ntarget = \"app/demo.exe\"\n", 1,
       "makes nothing"},
      {"shortcut to no packed file",
       "[[shortcut]]\nlocation = '桌面'\nname = \"a\"\ntarget = \"app/dmeo.exe\"\n", 1,
       "is no packed product file"},
      {"unknown flag", "[[folder]]\nfolder = '操作系统\\默认安装文件夹\\x'\nflags = [\"hiden\"]\n",
       3, "did you mean \"hidden\""},
      {"a dword written as text",
       "[[registry]]\nkey = 'HKLM\\SOFTWARE\\Demo'\ntype = \"dword\"\nvalue = \"10\"\n", 4,
       "a dword value is a number"},
      {"binary digits not in pairs",
       "[[registry]]\nkey = 'HKLM\\SOFTWARE\\Demo'\ntype = \"binary\"\nvalue = \"1 2 ff\"\n", 4,
       "hexadecimal byte pairs"},
      {"unknown registry root", "[[registry]]\nkey = 'HKLN\\SOFTWARE\\Demo'\n", 2,
       "did you mean \"HKLM\""},
      {"absolute-path alias without a path", "[[folder]]\nfolder = '指定安装位置\\logs'\n", 1,
       "must be followed by one"},
      {"uninstaller without its folder",
       "[compile]\n\"卸载程序\" = true\n\"卸载程序名称\" = \"卸载\"\n", 2, "卸载程序存放位置"},
      {"bad method", "method = \"lmza\"\n", 1, "did you mean \"lzma\""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteProduct(dir, c.manifest);
    const ToolRun run = Setupkit(dir, "build m.toml --allow-missing-runtime -o s.exe");
    EXPECT_EQ(run.status, 1) << c.name << "\n" << run.out;
    EXPECT_NE(run.out.find("m.toml:" + std::to_string(c.line) + ": "), std::string::npos)
        << c.name << "\n"
        << run.out;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << c.name << "\n" << run.out;
    EXPECT_FALSE(fs::exists(dir.path() / "s.exe")) << c.name;
  }
}

TEST(ManifestChecks, AMissingRuntimeIsAnErrorUnlessAllowed) {
  TempDir dir;
  WriteProduct(dir, "");
  fs::create_directories(dir.path() / "empty");
  ToolRun run = Setupkit(dir, "build m.toml --runtime empty -o s.exe");
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.out.find("the Windows runtime is missing: no Ins_exe.exe"), std::string::npos)
      << run.out;
  EXPECT_FALSE(fs::exists(dir.path() / "s.exe"));

  run = Setupkit(dir, "build m.toml --runtime empty --allow-missing-runtime -o s.exe");
  EXPECT_EQ(run.status, 0) << run.out;
  // `test` tells that such a package cannot run.
  run = Setupkit(dir, "test s.exe");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("warning: the package holds no ins_lib.dll"), std::string::npos)
      << run.out;
}

// Settings that lock a wizard page: the package builds, with a warning at the setting's line
// that names it; `test` of the package says the same.
TEST(ManifestChecks, SettingsThatLockAPageAreWarnedAbout) {
  struct Case {
    const char* name;
    const char* manifest;
    const char* warning;
  } cases[] = {
      {"Chinese-path rule, read-only box, Chinese default",
       "pages = [\"安装文件夹\", \"安装进程\"]\n[settings]\n\"产品名称\" = \"演示\"\n"
       "[page.\"安装文件夹\"]\n\"默认安装路径\" = '%PROGRAMFILES%\\%产品名称%'\n"
       "\"安装路径不能有中文名称\" = true\n",
       "m.toml:6: warning: [page.\"安装文件夹\"] 安装路径不能有中文名称 refuses the default "
       "folder \"C:\\X\\演示\" and the user may not change it (no 允许用户修改安装路径)"},
      {"locate rule that ends the setup without a message",
       "[page.\"安装文件夹\"]\n\"自动定位默认安装路径\" = { reg_key = 'HKLM\\SOFTWARE\\Demo', "
       "reg_value = \"Path\", exit_if_missing = true }\n",
       "m.toml:2: warning: [page.\"安装文件夹\"] 自动定位默认安装路径: show_message or "
       "exit_if_missing without a message"},
      {"page list without the progress page", "pages = [\"欢迎页面\", \"确认安装\"]\n",
       "m.toml:1: warning: pages: the list has no 安装进程 (progress) page"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteProduct(dir, c.manifest);
    ToolRun run = Setupkit(dir, "build m.toml --allow-missing-runtime -o s.exe");
    EXPECT_EQ(run.status, 0) << c.name << "\n" << run.out;
    EXPECT_NE(run.out.find(c.warning), std::string::npos) << c.name << "\n" << run.out;
    run = Setupkit(dir, "test s.exe");
    const std::string message =
        std::string(c.warning).substr(std::string(c.warning).find("warning: "));
    EXPECT_NE(run.out.find(message), std::string::npos) << c.name << "\n" << run.out;
  }
}

// What the setup data holds for values the manifest writes in its own forms.
TEST(ManifestChecks, ValuesAreStoredAsTheSetupReadsThem) {
  struct Case {
    const char* name;
    const char* manifest;
    std::string stored;
  } cases[] = {
      {"dword in decimal", "[[registry]]\nkey = 'HKLM\\S'\ntype = \"dword\"\nvalue = 16\n", "10"},
      {"dword in hexadecimal", "[[registry]]\nkey = 'HKLM\\S'\ntype = \"dword\"\nvalue = 0x1A\n",
       "1A"},
      {"dword zero", "[[registry]]\nkey = 'HKLM\\S'\ntype = \"dword\"\nvalue = 0\n", "0"},
      {"binary list", "[[registry]]\nkey = 'HKLM\\S'\ntype = \"binary\"\nvalue = [1, 2, 0xff]\n",
       "0102FF"},
      {"binary text", "[[registry]]\nkey = 'HKLM\\S'\ntype = \"binary\"\nvalue = \"01 02,ff\"\n",
       "0102FF"},
      {"key with its short root", "[[registry]]\nkey = 'HKCU\\Software\\X'\n",
       "\\HKEY_CURRENT_USER\\Software\\X"},
      {"yes as true", "[page.\"附加任务\"]\n\"创建桌面快捷方式\" = true\n", "\xCA\xC7"},
      {"no as false", "[page.\"附加任务\"]\n\"创建桌面快捷方式\" = false\n", "\xB7\xF1"},
      {"uninstaller on as true",
       "[compile]\n\"卸载程序\" = true\n\"卸载程序名称\" = \"u\"\n"
       "\"卸载程序存放位置\" = '操作系统\\默认安装文件夹'\n",
       "\xC6\xF4\xD3\xC3"},
      {"language list", "[compile]\n\"多语言包\" = [\"中文简体\", \"English\"]\n",
       "\xD6\xD0\xCE\xC4\xBC\xF2\xCC\xE5,English"},
      {"locate rule table",
       "[page.\"安装文件夹\"]\n\"自动定位默认安装路径\" = { reg_key = 'HKLM\\SOFTWARE\\A B', "
       "search_disks = true, marker_files = [\"a.exe\", \"b.exe\"] }\n",
       "\"HKEY_LOCAL_MACHINE\\SOFTWARE\\A B\",,False,False,,True,\"a.exe,b.exe\",False,False"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteProduct(dir, c.manifest);
    Manifest m = LoadManifest(dir.path() / "m.toml");
    const TCompileInfo& info = m.Contents.Setup;
    std::string stored;
    if (!info.RegList.empty())
      stored =
          info.RegList[0].ValueType == kRegString ? info.RegList[0].Key : info.RegList[0].Value;
    else
      for (const TCOMPILE_INFO_DATA& r : info.InfoList)
        if (r.Kind != kPageEntry && stored.empty()) stored = r.Value;
    EXPECT_EQ(stored, c.stored) << c.name;
  }
}

}  // namespace
}  // namespace setupkit
