#include "engine/install/SystemChanges.h"

#include <gtest/gtest.h>

#include "install_fixture.h"

namespace setupkit {
namespace {

using test::TempDir;

class SystemChanges : public ::testing::Test {
 protected:
  SystemChanges() : machine(dir.path()) {
    aliases.InstallFolder = "C:\\App";
    aliases.GetEnv = [this](std::string_view name) {
      return machine.EnvironmentVariable(std::string(name));
    };
  }
  TempDir dir;
  SandboxPlatform machine;
  TPathAliases aliases;
};

TEST_F(SystemChanges, WriteRegistryValue) {
  const std::string installAlias = "[\xB0\xB2\xD7\xB0\xCE\xC4\xBC\xFE\xBC\xD0]";  // [安装文件夹]
  struct Case {
    const char* name;
    TCOMPILE_REG_DATA record;
    RootKey root;
    std::string subkey;
    std::string writtenName;           // the record's name afterwards, and the value's
    std::optional<RegValue> expected;  // nullopt: the key holds no value
  } cases[] = {
      {"@ is the default value",
       {"\\HKEY_LOCAL_MACHINE\\SOFTWARE\\V", "@", "x", "", 0},
       RootKey::LocalMachine,
       "SOFTWARE\\V",
       "@",
       RegValue::String("x")},
      {"0x10 is 16",
       {"\\HKEY_CURRENT_USER\\S", "n", "0x10", "", 1},
       RootKey::CurrentUser,
       "S",
       "n",
       RegValue::Dword(16)},
      {"1A is 26",
       {"\\HKEY_CURRENT_USER\\S", "n", "1A", "", 1},
       RootKey::CurrentUser,
       "S",
       "n",
       RegValue::Dword(26)},
      {"ABC is AB C0",
       {"\\HKEY_CLASSES_ROOT\\S", "b", "ABC", "", 2},
       RootKey::ClassesRoot,
       "S",
       "b",
       RegValue::Binary({0xAB, 0xC0})},
      {"empty name creates the key only",
       {"\\HKEY_USERS\\K\\L", "", "v", "", 0},
       RootKey::Users,
       "K\\L",
       "",
       std::nullopt},
      {"misspelt root goes under the current user",
       {"\\HKEY_LOCAL_MACHIN\\SOFTWARE\\W", "n", "v", "", 0},
       RootKey::CurrentUser,
       "SOFTWARE\\W",
       "n",
       RegValue::String("v")},
      {"unknown type writes nothing",
       {"\\HKEY_CURRENT_CONFIG\\T", "n", "v", "", 7},
       RootKey::CurrentConfig,
       "T",
       "n",
       std::nullopt},
      {"a root alone is not written",
       {"\\HKEY_LOCAL_MACHINE", "n", "v", "", 0},
       RootKey::LocalMachine,
       "",
       "n",
       std::nullopt},
      {"a root and one name is no subkey either",
       {"HKEY_CURRENT_USER\\Software", "n", "v", "", 0},
       RootKey::CurrentUser,
       "",
       "n",
       std::nullopt},
      {"aliases in name and data",
       {"\\HKEY_CURRENT_USER\\A", installAlias, installAlias + "\\a.exe", "", 0},
       RootKey::CurrentUser,
       "A",
       "C:\\App",
       RegValue::String("C:\\App\\a.exe")},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteRegistryValue(machine, aliases, c.record);
    EXPECT_EQ(c.record.ValueName, c.writtenName);
    auto key = machine.OpenKey(c.root, c.subkey, false);
    ASSERT_TRUE(key);
    if (c.expected) {
      EXPECT_EQ(key->GetValue(c.writtenName == "@" ? "" : c.writtenName), c.expected);
    } else {
      EXPECT_TRUE(key->ValueNames().empty());
    }
  }
}

TEST_F(SystemChanges, RunEntryQuotesOnlyPathsWithBlanks) {
  SetRunEntry(machine, "C:\\App\\tool.exe", false);
  SetRunEntry(machine, "C:\\Program Files\\App\\my tool.exe", false);
  auto run = machine.OpenKey(RootKey::LocalMachine,
                             "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", false);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->GetString("tool.exe"), "C:\\App\\tool.exe");
  EXPECT_EQ(run->GetString("my tool.exe"), "\"C:\\Program Files\\App\\my tool.exe\"");
  SetRunEntry(machine, "C:\\App\\tool.exe", true);
  EXPECT_FALSE(run->HasValue("tool.exe"));
}

TEST_F(SystemChanges, StartedCommandLines) {
  RegisterServer(machine, "C:\\A\\x.dll", true);
  RegisterServer(machine, "C:\\A\\x.dll", false);
  CallSelfInstall(machine, "C:\\A\\s.exe", true);
  CallSelfInstall(machine, "C:\\A\\s.exe", false);
  ImportRegistryScript(machine, "C:\\A\\r.reg");
  std::vector<std::pair<std::string, bool>> started;
  for (const JournalEntry& e : machine.Journal())
    if (e.kind == JournalKind::StartProcess) started.emplace_back(e.path, e.waited);
  EXPECT_EQ(started, (std::vector<std::pair<std::string, bool>>{
                         {"\"C:\\Windows\\system32\\regsvr32.exe\" /s \"C:\\A\\x.dll\"", false},
                         {"\"C:\\Windows\\system32\\regsvr32.exe\" /s/u \"C:\\A\\x.dll\"", false},
                         {"\"C:\\A\\s.exe\" -Install", false},
                         {"\"C:\\A\\s.exe\" -unInstall", false},
                         {"\"C:\\Windows\\regedit.exe\" /s \"C:\\A\\r.reg\"", true},
                     }));
}

TEST_F(SystemChanges, OpenInstalledFileElevatesOnVistaAndLater) {
  OpenInstalledFile(machine, "C:\\A\\app.exe", 5);
  ASSERT_EQ(machine.Journal().size(), 1u);
  EXPECT_EQ(machine.Journal()[0].verb, "Open");
  EXPECT_EQ(machine.Journal()[0].directory, "C:\\A");
  EXPECT_FALSE(machine.Journal()[0].waited);

  machine.ClearJournal();
  OpenInstalledFile(machine, "C:\\A\\app.exe", 6);
  ASSERT_EQ(machine.Journal().size(), 1u);
  EXPECT_EQ(machine.Journal()[0].verb, "runas");
  EXPECT_EQ(machine.Journal()[0].directory, "");

  machine.SetStartHandler([](const JournalEntry&) {
    StartResult refused;
    refused.error = os_error::kCancelled;
    return refused;
  });
  EXPECT_THROW(OpenInstalledFile(machine, "C:\\A\\app.exe", 6), TInstallAborted);
  machine.SetStartHandler([](const JournalEntry&) { return StartResult{}; });
  EXPECT_NO_THROW(OpenInstalledFile(machine, "C:\\A\\app.exe", 6));  // other failures are silent
}

TEST_F(SystemChanges, AttributesAndTimes) {
  EXPECT_TRUE(machine.CreateFolderTree("C:\\A"));
  machine.WriteFileBytes("C:\\A\\f", "x");
  SetFileAttributesFromFlags(machine, "C:\\A\\f", kFlagReadOnly | kFlagHidden, false);
  EXPECT_EQ(*machine.Attributes("C:\\A\\f") & (file_attr::kReadOnly | file_attr::kHidden),
            file_attr::kReadOnly | file_attr::kHidden);
  SetFileAttributesFromFlags(machine, "C:\\A\\f", kFlagReadOnly | kFlagHidden, true);
  EXPECT_EQ(*machine.Attributes("C:\\A\\f") & (file_attr::kReadOnly | file_attr::kHidden), 0u);

  // 2023-03-15 12:00:01 local: the odd second falls to the two-second step below; local time is
  // UTC+8 on this machine.
  SetFileTimeFromRecord(machine, "C:\\A\\f", 45000.5 + 1.0 / 86400);
  const uint64_t localSeconds = (45000ull + 109205) * 86400 + 43200;
  auto file =
      machine.OpenFile("C:\\A\\f", FileAccess::Read, file_share::kAll, FileCreate::OpenExisting);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->LastWriteTime(), (localSeconds - 8 * 3600) * 10000000ull);
}

TEST_F(SystemChanges, TimesOutsideWhatADosDateHoldsAreClamped) {
  machine.WriteFileBytes("C:\\f", "x");
  const uint64_t day = 86400;
  struct Case {
    double recorded;
    uint64_t localSeconds;  // since 1601
  } cases[] = {
      {0.0, (29221 + 109205) * day},                   // 1899 -> 1980-01-01
      {-1e9, (29221 + 109205) * day},                  // before 1601 -> 1980-01-01
      {1e7, (75971 + 109205) * day + 86398},           // past 9999 -> 2107-12-31 23:59:58
      {45000.5, (45000ull + 109205) * day + day / 2},  // in range: as recorded
  };
  for (const Case& c : cases) {
    SetFileTimeFromRecord(machine, "C:\\f", c.recorded);
    auto file =
        machine.OpenFile("C:\\f", FileAccess::Read, file_share::kAll, FileCreate::OpenExisting);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->LastWriteTime(), (c.localSeconds - 8 * 3600) * 10000000ull) << c.recorded;
  }
}

TEST_F(SystemChanges, FinishActions) {
  OpenFile(machine, "");  // a setting with only a caption gives no path
  EXPECT_TRUE(machine.Journal().empty());
  OpenFile(machine, "C:\\App\\readme.txt");
  OpenLink(machine, "http://example.com/");
  RestartWindows(machine);
  ApplyStartPage(machine, "http://example.com/home");
  ASSERT_EQ(machine.Journal().size(), 3u);
  // What the finish page starts is the user's, not the elevated setup's.
  EXPECT_EQ(machine.Journal()[0].Describe(),
            "execute Open \"C:\\App\\readme.txt\" in \"C:\\App\" (as the desktop user)");
  EXPECT_EQ(machine.Journal()[1].show, WindowShow::Maximized);
  EXPECT_TRUE(machine.Journal()[1].asDesktopUser);
  EXPECT_EQ(machine.Journal()[2].kind, JournalKind::Restart);
  auto main =
      machine.OpenKey(RootKey::CurrentUser, "Software\\Microsoft\\Internet Explorer\\Main", false);
  ASSERT_TRUE(main);
  EXPECT_EQ(main->GetString("Start Page"), "http://example.com/home");
}

}  // namespace
}  // namespace setupkit
