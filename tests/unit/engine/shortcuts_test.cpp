#include "engine/install/Shortcuts.h"

#include <gtest/gtest.h>

#include "install_fixture.h"

namespace setupkit {
namespace {

using test::kDesktop;
using test::kQuickLaunch;
using test::kStartMenu;
using test::kStartup;
using test::TempDir;

class Shortcuts : public ::testing::Test {
 protected:
  Shortcuts() : machine(dir.path()), log(machine) {
    options.StartMenuFolder = "Demo";
    options.StartMenuShortcuts = true;
    options.DesktopShortcut = true;
    options.QuickLaunchShortcut = true;
  }
  TShortcutContext Context(uint32_t osMajor = 6) { return {machine, log, options, osMajor}; }
  std::string Programs() { return machine.SpecialFolder(folder_id::kPrograms); }

  TempDir dir;
  SandboxPlatform machine;
  TUnsLib log;
  TINSTALL_PROCESS_PARMS options;
};

TEST_F(Shortcuts, LocationWordsAndTheirConditions) {
  const std::string quickLaunch =
      machine.SpecialFolder(folder_id::kAppData) + "\\Microsoft\\Internet Explorer\\Quick Launch";
  struct Case {
    const char* name;
    std::string location;
    std::function<void(TINSTALL_PROCESS_PARMS&)> change;
    std::string expected;
  } cases[] = {
      {"start menu", kStartMenu, nullptr, Programs() + "\\Demo"},
      {"start menu with a subfolder", kStartMenu + "\\Sub", nullptr, Programs() + "\\Demo\\Sub"},
      {"start menu switched off", kStartMenu, [](auto& o) { o.StartMenuShortcuts = false; }, ""},
      {"start menu without folder", kStartMenu, [](auto& o) { o.StartMenuFolder.clear(); },
       Programs()},
      {"blank splits subfolders", kStartMenu + "\\My Tools", nullptr,
       Programs() + "\\Demo\\My\\Tools"},
      {"desktop", kDesktop, nullptr, machine.SpecialFolder(folder_id::kDesktop)},
      {"desktop switched off", kDesktop, [](auto& o) { o.DesktopShortcut = false; }, ""},
      {"quick launch", kQuickLaunch, nullptr, quickLaunch},
      {"quick launch switched off", kQuickLaunch, [](auto& o) { o.QuickLaunchShortcut = false; },
       ""},
      {"startup always", kStartup,
       [](auto& o) { o.StartMenuShortcuts = o.DesktopShortcut = o.QuickLaunchShortcut = false; },
       machine.SpecialFolder(folder_id::kCommonStartup)},
      {"not a location word", "Elsewhere\\Sub", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TINSTALL_PROCESS_PARMS saved = options;
    if (c.change) c.change(options);
    EXPECT_EQ(ShortcutFolder(Context(), c.location), c.expected);
    options = saved;
  }
}

TEST_F(Shortcuts, NestedStartMenuFolderLogsEveryCreatedLevel) {
  TCOMPILE_SHOTCUT_DATA record{
      kStartMenu + "\\Tools\\Extra", "Run", "C:\\App\\run.exe", 0, "-x", "Runs it", ""};
  CreateShortcut(Context(), record);
  const std::string base = Programs() + "\\Demo";
  const std::string link = base + "\\Tools\\Extra\\Run.lnk";
  EXPECT_EQ(
      log.Files(),
      (std::vector<TUnsFileEntry>{
          {base, 1, 0}, {base + "\\Tools", 1, 0}, {base + "\\Tools\\Extra", 1, 0}, {link, 0, 0}}));
  ShellLink expected;
  expected.target = "C:\\App\\run.exe";
  expected.arguments = "-x";
  expected.description = "Runs it";
  expected.workingFolder = "C:\\App";
  expected.iconFile = "C:\\App\\run.exe";  // kind 0 without icon takes the target's
  EXPECT_EQ(machine.ReadShellLink(link), expected);
}

TEST_F(Shortcuts, ExistingShortcutIsReplaced) {
  const std::string folder = machine.SpecialFolder(folder_id::kDesktop);
  machine.WriteFileBytes(folder + "\\App.lnk", "old bytes");
  CreateShortcut(Context(), {kDesktop, "App", "C:\\App\\new.exe", 0, "", "", ""});
  auto link = machine.ReadShellLink(folder + "\\App.lnk");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->target, "C:\\App\\new.exe");
  EXPECT_EQ(log.Files(), (std::vector<TUnsFileEntry>{{folder + "\\App.lnk", 0, 0}}));
}

TEST_F(Shortcuts, InternetShortcutHasTwoOrFourLines) {
  const std::string folder = machine.SpecialFolder(folder_id::kDesktop);
  CreateShortcut(Context(), {kDesktop, "Home", "http://example.com/", 1, "", "", ""});
  CreateShortcut(Context(), {kDesktop, "Iconic", "http://example.com/", 1, "", "", "C:\\i.ico"});
  auto read = [&](const std::string& name) {
    Bytes b = machine.ReadFileBytes(folder + "\\" + name);
    return std::string(b.begin(), b.end());
  };
  EXPECT_EQ(read("Home.url"), "[InternetShortcut]\r\nURL=http://example.com/\r\n");
  EXPECT_EQ(
      read("Iconic.url"),
      "[InternetShortcut]\r\nURL=http://example.com/\r\nIconFile=C:\\i.ico\r\nIconIndex=0\r\n");
  EXPECT_EQ(log.Files().size(), 2u);
  EXPECT_EQ(log.Files()[0].Path, folder + "\\Home.url");
}

TEST_F(Shortcuts, KindTwoWithoutTargetAndUnknownKindMakeNothing) {
  CreateShortcut(Context(), {kDesktop, "None", "", 2, "", "", "C:\\i.ico"});
  CreateShortcut(Context(), {kDesktop, "Odd", "C:\\x.exe", 9, "", "", ""});
  EXPECT_TRUE(log.Files().empty());
  EXPECT_FALSE(machine.Exists(machine.SpecialFolder(folder_id::kDesktop) + "\\None.lnk"));

  CreateShortcut(Context(), {kDesktop, "Exact", "C:\\x.exe", 2, "", "", ""});
  auto link = machine.ReadShellLink(machine.SpecialFolder(folder_id::kDesktop) + "\\Exact.lnk");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->iconFile, "");  // kind 2 keeps the icon exactly as given
}

TEST_F(Shortcuts, QuickLaunchLinkIsPinnedFromVersionSix) {
  const std::string folder =
      machine.SpecialFolder(folder_id::kAppData) + "\\Microsoft\\Internet Explorer\\Quick Launch";
  CreateShortcut(Context(5), {kQuickLaunch, "Old", "C:\\App\\a.exe", 0, "", "", ""});
  CreateShortcut(Context(6), {kQuickLaunch, "New", "C:\\App\\a.exe", 0, "", "", ""});
  CreateShortcut(Context(6), {kDesktop, "Desk", "C:\\App\\a.exe", 0, "", "", ""});
  EXPECT_TRUE(machine.Exists(folder + "\\Old.lnk"));
  EXPECT_FALSE(machine.IsPinned(folder + "\\Old.lnk"));
  EXPECT_TRUE(machine.IsPinned(folder + "\\New.lnk"));
  EXPECT_FALSE(machine.IsPinned(machine.SpecialFolder(folder_id::kDesktop) + "\\Desk.lnk"));
}

}  // namespace
}  // namespace setupkit
