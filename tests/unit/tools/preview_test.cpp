// Runs the built setupkit: a package built from the fixture manifest, then previewed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "package_fixture.h"
#include "run_command.h"

namespace setupkit {
namespace {

namespace fs = std::filesystem;

using test::RunCommand;

TEST(Preview, ReportsFilesRegistryShortcutsAndUninstallEntry) {
  test::TempDir dir;
  fs::copy(SETUPKIT_PREVIEW_FIXTURE, dir.path(), fs::copy_options::recursive);
  const std::string tool =
      std::string("cd '") + dir.path().string() + "' && '" + SETUPKIT_BINARY + "' ";
  int status = -1;
  std::string built = RunCommand(tool + "build demo.toml --allow-missing-runtime", status);
  ASSERT_EQ(status, 0) << built;

  std::string report = RunCommand(
      tool + "preview out/Setup.exe --root machine --install-folder 'C:\\Tools\\演示'", status);
  ASSERT_EQ(status, 0) << report;
  const std::string programs =
      "C:\\Users\\Administrator\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\演示";
  const std::vector<std::string> expected = {
      std::string("  folder C:\\Tools\\演示\n"),
      std::string("  file   C:\\Tools\\演示\\demo.exe (7 bytes)\n"),
      std::string("  folder C:\\Tools\\演示\\sub\n"),
      std::string("  file   C:\\Tools\\演示\\sub\\readme.txt (6 bytes)\n"),
      "  HKEY_LOCAL_MACHINE\\SOFTWARE\\演示 Path = \"C:\\Tools\\演示\"\n",
      "  link \"" + programs + "\\演示.lnk\" -> \"C:\\Tools\\演示\\demo.exe\"\n",
      "  link \"" + programs + "\\卸载演示.lnk\" -> \"C:\\Tools\\演示\\卸载演示.exe\"\n",
      std::string("  url shortcut \"C:\\Users\\Administrator\\Desktop\\主页.url\" -> "
                  "http://example.com/\n"),
      std::string("    UninstallString = \"\"C:\\Tools\\演示\\卸载演示.exe\"\"\n"),
      std::string("    Install Dir = \"C:\\Tools\\演示\"\n"),
      std::string("uninstaller:\n  file   C:\\Tools\\演示\\卸载演示.exe ("),
      std::string("  file   C:\\Tools\\演示\\卸载演示.log ("),
  };
  for (const std::string& line : expected)
    EXPECT_NE(report.find(line), std::string::npos) << "missing: " << line << "\n" << report;

  // The machine is kept: the files are really there.
  EXPECT_TRUE(fs::exists(dir.path() / "machine" / "C" / "Tools" / "演示" / "卸载演示.exe"));
  EXPECT_TRUE(fs::exists(dir.path() / "machine" / "registry.reg"));
}

TEST(Preview, RejectsAFileThatIsNoPackage) {
  test::TempDir dir;
  int status = -1;
  std::string output = RunCommand(std::string("'") + SETUPKIT_BINARY + "' preview '" +
                                      (dir.path() / "none.exe").string() + "' --root '" +
                                      (dir.path() / "m").string() + "'",
                                  status);
  EXPECT_NE(status, 0);
  EXPECT_NE(output.find("setupkit: "), std::string::npos) << output;

  // A file that is there but holds no package says so, in list as in preview.
  std::ofstream(dir.path() / "notes.txt", std::ios::binary) << std::string(500, 'x');
  for (const std::string command : {"list", "test", "preview --root m"}) {
    output =
        RunCommand("cd '" + dir.path().string() + "' && '" + SETUPKIT_BINARY + "' " +
                       command.substr(0, command.find(' ')) + " notes.txt" +
                       (command.find(' ') == std::string::npos ? std::string()
                                                               : command.substr(command.find(' '))),
                   status);
    EXPECT_EQ(WEXITSTATUS(status), 1) << command;
    EXPECT_NE(output.find("setupkit: notes.txt is not a setup package"), std::string::npos)
        << command << ": " << output;
  }
}

}  // namespace
}  // namespace setupkit
