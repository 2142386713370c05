#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>

#include "platform/sandbox/sandbox.h"
#include "uninstall/UnsLib.h"
#include "tests/unit/support/test_support.h"

namespace setupkit {
namespace {

class UnsLibOnMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.path();
    machine_ = std::make_unique<SandboxPlatform>(root_);
  }
  void TearDown() override { machine_.reset(); }
  void Touch(const std::string& path) { machine_->WriteFileBytes(path, "x"); }

  test::TempDir dir_;
  std::filesystem::path root_;
  std::unique_ptr<SandboxPlatform> machine_;
};

TEST_F(UnsLibOnMachine, CreateFoldersRecordsOnlyNewFoldersOutermostFirst) {
  EXPECT_TRUE(machine_->CreateFolderTree("C:\\A"));
  TUnsLib log(*machine_);
  log.CreateFolders("C:\\A\\B\\C");
  log.CreateFolders("c:\\a\\b\\C\\");  // all there now: nothing more
  ASSERT_EQ(log.Files().size(), 2u);
  EXPECT_EQ(log.Files()[0], (TUnsFileEntry{"C:\\A\\B", 1, 0}));
  EXPECT_EQ(log.Files()[1], (TUnsFileEntry{"C:\\A\\B\\C", 1, 0}));
  EXPECT_TRUE(machine_->FolderExists("C:\\A\\B\\C"));
}

TEST_F(UnsLibOnMachine, CreateFoldersOnAShareStartsBelowTheShare) {
  TUnsLib log(*machine_);
  // This machine has no network: nothing can be made, and nothing lands on the current drive.
  log.CreateFolders("\\\\server\\share\\App\\sub");
  EXPECT_TRUE(log.Files().empty());
  EXPECT_FALSE(machine_->Exists("C:\\server"));
  EXPECT_FALSE(machine_->Exists("C:\\App"));
}

TEST_F(UnsLibOnMachine, ValuesOfARootAreNeverDeleted) {
  ASSERT_TRUE(machine_->OpenKey(RootKey::CurrentUser, "", true)->SetString("Keep", "x"));
  TUnsLib log(*machine_);
  log.DeleteRegValue("\\HKEY_CURRENT_USER", "Keep");
  log.DeleteRegValue("HKEY_CURRENT_USER\\Keep", "Keep");
  EXPECT_TRUE(machine_->OpenKey(RootKey::CurrentUser, "", false)->HasValue("Keep"));
}

TEST_F(UnsLibOnMachine, RegisterUninstallWritesTheEntry) {
  TUnsLib log(*machine_);
  std::string longName(300, 'P');
  log.RegisterUninstall("C:\\App\\uninst.exe", longName, "1.0", "http://example.test", "Pub",
                        "KEY-1", "C:\\App");
  EXPECT_EQ(log.GetProductName(), std::string(255, 'P'));
  auto key =
      machine_->OpenKey(RootKey::LocalMachine, std::string(kUninstallKeyBase) + "KEY-1", false);
  ASSERT_TRUE(key);
  struct Value {
    const char *name, *data;
  } values[] = {
      {"DisplayIcon", "C:\\App\\uninst.exe"},
      {"DisplayVersion", "1.0"},
      {"URLInfoAbout", "http://example.test"},
      {"Publisher", "Pub"},
      {"UninstallString", "\"C:\\App\\uninst.exe\""},
      {"Install Dir", "C:\\App"},
      {"QuietUninstallString", "\"C:\\App\\uninst.exe\" /S"},
  };
  for (const Value& v : values) EXPECT_EQ(key->GetString(v.name), v.data) << v.name;
  EXPECT_EQ(key->GetString("DisplayName"), longName + "1.0");  // the full name, no blank
}

TEST_F(UnsLibOnMachine, SplitRegistryKey) {
  struct Case {
    const char* key;
    RootKey root;
    const char* subkey;
  } cases[] = {
      {"\\HKEY_LOCAL_MACHINE\\Software\\App", RootKey::LocalMachine, "Software\\App"},
      {"\\hkey_classes_root\\.abc", RootKey::ClassesRoot, ".abc"},
      {"\\HKEY_USERS\\S-1\\X", RootKey::Users, "S-1\\X"},
      {"\\HKEY_CURRENT_CONFIG\\X", RootKey::CurrentConfig, "X"},
      {"\\HKEY_LOCAL_MACHIN\\Software\\App", RootKey::CurrentUser, "Software\\App"},
      {"Software\\App\\Sub", RootKey::CurrentUser, "Sub"},  // two components dropped all the same
  };
  for (const Case& c : cases) {
    auto [root, subkey] = SplitRegistryKey(c.key);
    EXPECT_EQ(root, c.root) << c.key;
    EXPECT_EQ(subkey, c.subkey) << c.key;
  }
}

TEST_F(UnsLibOnMachine, ExecuteRemovesWhatTheLogListsInOrder) {
  EXPECT_TRUE(machine_->CreateFolderTree("C:\\Program Files"));
  TUnsLib log(*machine_);
  log.CreateFolders("C:\\Program Files\\App\\bin\\empty");
  log.CreateFolders("C:\\Program Files\\App\\data");
  for (const char* f :
       {"C:\\Program Files\\App\\bin\\app.exe", "C:\\Program Files\\App\\data\\keep.db",
        "C:\\Program Files\\App\\cleanup.exe"})
    Touch(f);
  log.AddFile("C:\\Program Files\\App\\bin\\app.exe", 0x0001, 0);
  log.AddFile("C:\\Program Files\\App\\data\\keep.db", TUnsLib::kKeepFlag, 0);
  log.AddFile("C:\\Program Files\\App\\cleanup.exe", TUnsLib::kRunAtUninstallFlag, 0);
  log.AddFile("C:\\Program Files\\App\\gone.txt", 0, 0);      // already removed by the user
  Touch("C:\\Program Files\\App\\bin\\empty\\..\\user.txt");  // the user's file keeps bin
  {
    auto k = machine_->OpenKey(RootKey::LocalMachine, "Software\\App", true);
    EXPECT_TRUE(k->SetString("", "default"));
    EXPECT_TRUE(k->SetString("Path", "x"));
    EXPECT_TRUE(k->SetString("Other", "stays"));
    auto u = machine_->OpenKey(RootKey::LocalMachine, std::string(kUninstallKeyBase) + "GUID\\Sub",
                               true);
    EXPECT_TRUE(u->SetString("v", "1"));
  }
  log.AddRegValue("\\HKEY_LOCAL_MACHINE\\Software\\App", "@");
  log.AddRegValue("\\HKEY_LOCAL_MACHINE\\Software\\App", "Path");
  log.AddRegValue("\\HKEY_LOCAL_MACHINE\\Software\\App", "");  // deletes nothing
  log.SetProductNames("App", "GUID");

  std::vector<std::pair<int64_t, int64_t>> progress;
  log.SetOnUninstallProgress(
      [&](int64_t step, int64_t steps) { progress.emplace_back(step, steps); });
  log.Execute();

  const size_t n = log.Files().size(), m = log.RegValues().size();
  ASSERT_EQ(progress.size(), 2 * n + m);
  for (size_t i = 0; i < progress.size(); ++i) {
    EXPECT_EQ(progress[i].first, int64_t(i + 2));
    EXPECT_EQ(progress[i].second, int64_t(2 * n + m));
  }

  // The marked file ran first, from its own folder, and was deleted afterwards.
  ASSERT_FALSE(machine_->Journal().empty());
  EXPECT_EQ(machine_->Journal()[0].kind, JournalKind::Execute);
  EXPECT_EQ(machine_->Journal()[0].path, "C:\\Program Files\\App\\cleanup.exe");
  EXPECT_EQ(machine_->Journal()[0].directory, "C:\\Program Files\\App");
  EXPECT_FALSE(machine_->Exists("C:\\Program Files\\App\\cleanup.exe"));
  EXPECT_FALSE(machine_->Exists("C:\\Program Files\\App\\bin\\app.exe"));
  EXPECT_TRUE(machine_->FileExists("C:\\Program Files\\App\\data\\keep.db"));
  // Folders go exactly when no file remains in their tree; empty ones met on the way go too.
  EXPECT_TRUE(machine_->FolderExists("C:\\Program Files\\App\\bin"));
  EXPECT_FALSE(machine_->Exists("C:\\Program Files\\App\\bin\\empty"));
  EXPECT_TRUE(machine_->FolderExists("C:\\Program Files\\App\\data"));
  EXPECT_TRUE(machine_->FolderExists("C:\\Program Files"));

  auto k = machine_->OpenKey(RootKey::LocalMachine, "Software\\App", false);
  ASSERT_TRUE(k);  // keys themselves are never deleted
  EXPECT_FALSE(k->HasValue(""));
  EXPECT_FALSE(k->HasValue("Path"));
  EXPECT_TRUE(k->HasValue("Other"));
  EXPECT_FALSE(
      machine_->OpenKey(RootKey::LocalMachine, std::string(kUninstallKeyBase) + "GUID", false));
}

// The uninstaller runs elevated and the log is a file: it only runs programs that lie in the
// product's own folders (those it made, and the install folder of its Uninstall entry).
TEST_F(UnsLibOnMachine, RunBeforeRemovalOnlyInsideTheProductsFolders) {
  ASSERT_TRUE(machine_->CreateFolderTree("C:\\Program Files\\Shared"));
  TUnsLib log(*machine_);
  log.CreateFolders("C:\\Program Files\\App\\bin");
  log.RegisterUninstall("C:\\Program Files\\App\\uninst.exe", "App", "1", "", "", "GUID",
                        "C:\\Program Files\\Shared");
  const struct {
    const char* path;
    bool runs;
  } rows[] = {
      {"C:\\Program Files\\App\\bin\\a.exe", true},
      {"c:\\program files\\app\\B.exe", true},
      {"C:\\Program Files\\Shared\\c.exe", true},  // the install folder, which existed before
      {"C:\\Windows\\system32\\cmd.exe", false},
      {"C:\\Program Files\\App\\..\\..\\Windows\\d.exe", false},
      {"C:\\Program Files\\App\\bin/../../e.exe", false},
      {"C:\\Program Files\\Application\\f.exe", false},
      {"C:\\Program Files\\App\\bin\\g.exe:stream", false},
      {"\\\\server\\share\\h.exe", false},
      {"C:\\Program Files\\App", false},
  };
  for (const auto& row : rows) log.AddFile(row.path, TUnsLib::kRunAtUninstallFlag, 0);
  log.RunMarkedFiles();
  std::vector<std::string> ran, expected;
  for (const JournalEntry& e : machine_->Journal())
    if (e.kind == JournalKind::Execute) ran.push_back(e.path);
  for (const auto& row : rows)
    if (row.runs) expected.push_back(row.path);
  EXPECT_EQ(ran, expected);
}

// A Run value is the install's when it is named by a program of the log and holds its path; it
// goes with the program, unless the program is kept. Another program's value stays.
TEST_F(UnsLibOnMachine, RunValuesTheInstallWroteAreRemoved) {
  const std::string runKey = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
  {
    auto run = machine_->OpenKey(RootKey::LocalMachine, runKey, true);
    ASSERT_TRUE(run->SetString("app.exe", "C:\\App\\app.exe"));
    ASSERT_TRUE(run->SetString("my tool.exe", "\"C:\\App\\My Tool\\my tool.exe\""));
    ASSERT_TRUE(run->SetString("agent.exe", "C:\\Other\\agent.exe"));  // someone else's
    ASSERT_TRUE(run->SetString("keep.exe", "C:\\App\\keep.exe"));
  }
  TUnsLib log(*machine_);
  log.AddFile("C:\\App\\app.exe", TUnsLib::kRunKeyFlag, 0);
  log.AddFile("C:\\App\\My Tool\\my tool.exe", TUnsLib::kRunKeyFlag, 0);
  log.AddFile("C:\\App\\agent.exe", TUnsLib::kRunKeyFlag, 0);
  log.AddFile("C:\\App\\keep.exe", TUnsLib::kRunKeyFlag | TUnsLib::kKeepFlag, 0);
  log.Execute();
  auto run = machine_->OpenKey(RootKey::LocalMachine, runKey, false);
  ASSERT_TRUE(run);
  std::vector<std::string> left = run->ValueNames();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"agent.exe", "keep.exe"}));
  EXPECT_TRUE(log.Leftovers().empty());
}

TEST_F(UnsLibOnMachine, LogWithoutProductKeyLeavesOtherProductsEntries) {
  const std::string other = std::string(kUninstallKeyBase) + "OTHER";
  EXPECT_TRUE(
      machine_->OpenKey(RootKey::LocalMachine, other, true)->SetString("DisplayName", "Other"));
  for (const char* productKey : {"", "\\", "\\\\"}) {
    TUnsLib log(*machine_);
    log.SetProductNames("App", productKey);
    log.Execute();
    EXPECT_TRUE(machine_->OpenKey(RootKey::LocalMachine, other, false)) << productKey;
  }
}

TEST_F(UnsLibOnMachine, FolderTreeWithoutFilesIsRemovedWhole) {
  EXPECT_TRUE(machine_->CreateFolderTree("C:\\App\\a\\b\\c"));
  EXPECT_TRUE(machine_->CreateFolderTree("C:\\App\\d"));
  TUnsLib log(*machine_);
  log.RemoveFolderTree("C:\\App");
  EXPECT_FALSE(machine_->Exists("C:\\App"));
}

TEST_F(UnsLibOnMachine, QuickLaunchLinksAreUnpinnedOnlyOnNewerSystems) {
  const std::string link =
      "C:\\Users\\u\\AppData\\Roaming\\Microsoft\\Internet Explorer\\Quick Launch\\App.lnk";
  EXPECT_TRUE(machine_->CreateFolderTree(link.substr(0, link.rfind('\\'))));
  EXPECT_TRUE(machine_->CreateShellLink(link, ShellLink{"C:\\App\\app.exe"}));
  for (uint32_t major : {5u, 6u}) {
    machine_->SetOsVersion({major, 1, 0, 2, ""});
    machine_->InvokeVerbs(link,
                          "\xCB\xF8\xB6\xA8\xB5\xBD\xC8\xCE\xCE\xF1\xC0\xB8");  // 锁定到任务栏
    ASSERT_TRUE(machine_->IsPinned(link));
    TUnsLib log(*machine_);
    log.AddFile(link.substr(0, link.size() - 4) + ".LNK", 0, 0);  // extension case counts
    log.UnpinShortcuts();
    EXPECT_TRUE(machine_->IsPinned(link));
    log.AddFile(link, 0, 0);
    log.UnpinShortcuts();
    EXPECT_EQ(machine_->IsPinned(link), major < 6) << "major " << major;
    if (major < 6) machine_->InvokeVerbs(link, "\xB4\xD3\xC8\xCE\xCE\xF1\xC0\xB8\xCD\xD1\xC0\xEB");
  }
}

TEST_F(UnsLibOnMachine, SavedLogLoadsBack) {
  TUnsLib log(*machine_);
  log.SetProductNames("App", "K");
  log.AddFile("C:\\x", 2, 0);
  log.SaveToFile("C:\\u.log");
  TUnsLib back(*machine_);
  back.LoadFromFile("C:\\u.log");
  EXPECT_EQ(back.Files(), log.Files());
  EXPECT_THROW(back.LoadFromFile("C:\\missing.log"), PlatformError);
}

}  // namespace
}  // namespace setupkit
