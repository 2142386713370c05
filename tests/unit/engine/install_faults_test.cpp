// Faults during the install run, on the simulated machine: the machine after a failed or cancelled
// run is the machine before it, and a run killed anywhere is followed by a run that completes and
// an uninstall that leaves what an undisturbed install and uninstall leave.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>

#include "engine/SysCompile.h"
#include "engine/install/Rollback.h"
#include "package/package_file.h"
#include "package/solid.h"
#include "install_fixture.h"

namespace setupkit {
namespace {

using test::InstallFixture;
using test::kInstallAlias;
using test::kStartMenu;
using test::PackageRecipe;

const std::string kUninstallLog =
    "C:\\App\\\xD0\xB6\xD4\xD8"
    "Demo.log";  // 卸载Demo.log

// A product that changes every kind of thing: new and replaced files over several blocks, new
// folders, a new key and a replaced value, a shortcut, the uninstaller.
PackageRecipe Product(PackageForm form = PackageForm::Appended) {
  PackageRecipe recipe;
  recipe.form = form;
  recipe.chunkSize = 1024;
  recipe.volumeSize = 600;
  std::string big;
  for (int i = 0; i < 900; ++i) big += std::to_string(i * 7919 % 1000);
  recipe.File(1, "app.exe", kInstallAlias, big);
  recipe.File(2, "old.dll", kInstallAlias, "new library");
  recipe.File(3, "data.bin", kInstallAlias + "\\sub", std::string(1500, 'd'));
  recipe.Folder(4, kInstallAlias + "\\logs");
  recipe.setup.RegList = {{"\\HKEY_LOCAL_MACHINE\\SOFTWARE\\Demo\\Paths", "Path", "C:\\App", "", 0},
                          {"\\HKEY_CURRENT_USER\\Software\\Shared", "Keep", "new", "", 0}};
  recipe.setup.ShortcutList = {{kStartMenu, "Demo", "Z:\\build\\app.exe", 0, "", "", ""}};
  recipe.EnableUninstaller();
  return recipe;
}

// What was there before: an older library the run replaces and a value it overwrites.
void Prepare(SandboxPlatform& machine) {
  ASSERT_TRUE(machine.CreateFolderTree("C:\\App"));
  // The runtime's journal folder an earlier setup made; it stays from then on.
  ASSERT_TRUE(machine.CreateFolderTree("C:\\ProgramData\\setupkit"));
  machine.WriteFileBytes("C:\\App\\old.dll", "old library");
  ASSERT_TRUE(machine.SetAttributes("C:\\App\\old.dll", file_attr::kReadOnly));
  ASSERT_TRUE(
      machine.OpenKey(RootKey::CurrentUser, "Software\\Shared", true)->SetString("Keep", "old"));
}

// Every file (path, attributes, bytes) and the registry.
std::map<std::string, std::string> State(SandboxPlatform& machine) {
  std::map<std::string, std::string> state;
  std::function<void(const std::string&)> walk = [&](const std::string& folder) {
    for (const FolderEntry& e : machine.ListFolder(folder)) {
      const std::string path = folder + "\\" + e.name;
      std::string& item = state[path];
      item = std::to_string(e.attributes & ~file_attr::kArchive) + ":";
      if (e.attributes & file_attr::kDirectory) {
        walk(path);
      } else {
        std::ifstream in(machine.HostPath(path), std::ios::binary);
        item += std::string(std::istreambuf_iterator<char>(in), {});
      }
    }
  };
  walk("C:");
  state["registry"] = machine.RegistryText();
  return state;
}

// The differences, one line each, for a readable failure.
std::string Diff(const std::map<std::string, std::string>& want,
                 const std::map<std::string, std::string>& got) {
  std::string out;
  for (const auto& [path, item] : want) {
    auto it = got.find(path);
    if (it == got.end())
      out += "lost " + path + "\n";
    else if (it->second != item)
      out += "changed " + path + "\n";
  }
  for (const auto& [path, item] : got)
    if (!want.count(path)) out += "left " + path + "\n";
  return out;
}

void Uninstall(SandboxPlatform& machine) {
  TUnsLib log(machine);
  log.LoadFromFile(kUninstallLog);
  log.Execute();
}

struct Fault {
  const char* name;
  PackageForm form;
  // Sets the fault up on the prepared machine, after the package is written.
  std::function<void(SandboxPlatform&, const std::filesystem::path& package)> inject;
  // What the user is told: a part of the error's message or of the last box.
  std::string told;
  uint32_t method = 1;
};

void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

class InstallFaults : public InstallFixture, public ::testing::WithParamInterface<Fault> {};
using InstallFaultsOnce = InstallFixture;

// The run fails or is cancelled, says why, and the machine is as it was.
TEST_P(InstallFaults, FailedRunLeavesTheMachineAsItWas) {
  const Fault& fault = GetParam();
  Prepare(machine);
  PackageRecipe recipe = Product(fault.form);
  recipe.method = fault.method;
  TInstallWizard& w = Load(recipe);
  fault.inject(machine, dir.path() / "setup.exe");
  const auto before = State(machine);
  std::string told;
  try {
    w.Install();
  } catch (const TInstallAborted&) {
    told = machine.Journal().empty() ? "" : machine.Journal().back().text;
  } catch (const std::exception& e) {
    told = e.what();
  }
  EXPECT_FALSE(w.InstallDone);
  EXPECT_NE(told.find(fault.told), std::string::npos) << told;
  EXPECT_EQ(Diff(before, State(machine)), "");
}

// 点击“取消”按钮
const std::string kCancelText = "\xB5\xE3\xBB\xF7\xA1\xB0\xC8\xA1\xCF\xFB\xA1\xB1\xB0\xB4\xC5\xA5";

INSTANTIATE_TEST_SUITE_P(
    Table, InstallFaults,
    ::testing::Values(
        Fault{"DiskFullAtTheFirstByte", PackageForm::Appended,
              [](SandboxPlatform& m, auto&) { m.SetDiskFullAfter(0); }, "disk full"},
        Fault{"DiskFullInTheFirstFile", PackageForm::Appended,
              [](SandboxPlatform& m, auto&) { m.SetDiskFullAfter(1500); },
              "app.exe\": write failed"},
        Fault{"DiskFullInTheLastFile", PackageForm::Appended,
              [](SandboxPlatform& m, auto&) { m.SetDiskFullAfter(3500); },
              "data.bin\": write failed"},
        Fault{"DiskFullAtTheUninstaller", PackageForm::Appended,
              [](SandboxPlatform& m, auto&) { m.SetDiskFullAfter(5000); }, "disk full"},
        Fault{"ReadOnlyDestination", PackageForm::Appended,
              [](SandboxPlatform& m, auto&) { m.SetReadOnlyFolder("C:\\App"); },
              "cannot write \"C:\\App\\app.exe\""},
        Fault{"ReadOnlySubfolder", PackageForm::Appended,
              [](SandboxPlatform& m, auto&) { m.SetReadOnlyFolder("C:\\App\\sub"); },
              "cannot write \"C:\\App\\sub\\data.bin\""},
        Fault{"DestinationFolderIsAFile", PackageForm::Appended,
              [](SandboxPlatform& m, auto&) { m.WriteFileBytes("C:\\App\\sub", "a file"); },
              "cannot write \"C:\\App\\sub\\data.bin\""},
        Fault{"FolderAtAFilesDestination", PackageForm::Appended,
              [](SandboxPlatform& m, auto&) {
                ASSERT_TRUE(m.CreateFolderTree("C:\\App\\sub\\data.bin"));
              },
              "is a folder"},
        Fault{"DataVolumeMissingAndCancelled", PackageForm::Split,
              [](SandboxPlatform& m, auto&) {
                ASSERT_TRUE(m.RemoveFile("D:\\Data\\_0002.dat"));
                m.QueueMessageAnswer(MessageAnswer::Cancel);
              },
              kCancelText},
        Fault{"DataVolumeTruncated", PackageForm::Split,
              [](SandboxPlatform& m, auto&) {
                std::filesystem::resize_file(m.HostPath("D:\\Data\\_0002.dat"), 100);
              },
              "damaged package"},
        Fault{"DamagedBlockInTheMiddleOfAFile", PackageForm::Appended,
              [](SandboxPlatform&, const std::filesystem::path& package) {
                std::fstream f(package, std::ios::binary | std::ios::in | std::ios::out);
                f.seekp(600);
                f.write("\xFF\x00\xFF\x00\x13\x37\xFF\x00", 8);
              },
              "damaged package"},
        // Written while it is decoded, the group's damage shows only after some of its files.
        Fault{"DamagedSolidGroup", PackageForm::Appended,
              [](SandboxPlatform&, const std::filesystem::path& package) {
                const PackageStream stream = OpenPackageStream(package);
                const Package read = ReadPackage(*stream.Stream);
                const uint32_t group = PiecesOf(read.Files, 1).at(0).Offset;
                std::fstream f(package, std::ios::binary | std::ios::in | std::ios::out);
                char length[4];
                f.seekg(group);
                f.read(length, 4);
                f.seekp(group + 4 + LoadLE32(reinterpret_cast<uint8_t*>(length)) / 2);
                f.write("\xFF\x00\xFF\x00\x13\x37\xFF\x00", 8);
              },
              "damaged package", kSolidMethod}),
    [](const ::testing::TestParamInfo<Fault>& row) { return std::string(row.param.name); });

// A destination that is no full path would land wherever the elevated process happens to be.
TEST_F(InstallFaultsOnce, DestinationThatIsNoFullPathIsRefusedBeforeAnythingIsWritten) {
  for (const std::string& folder :
       {std::string("\xD6\xB8\xB6\xA8\xB0\xB2\xD7\xB0\xCE\xBB\xD6\xC3\\"),  // 指定安装位置\ .
        std::string("App\\sub")}) {
    PackageRecipe recipe = Product();
    recipe.File(9, "readme.txt", folder, "read me");
    TInstallWizard& w = Load(recipe);
    const auto before = State(machine);
    try {
      w.Install();
      ADD_FAILURE() << "installed to " << folder;
    } catch (const PlatformError& e) {
      EXPECT_NE(std::string(e.what()).find("no full path"), std::string::npos) << e.what();
    }
    EXPECT_EQ(Diff(before, State(machine)), "");
  }
}

// The old copy of a replaced or removed file goes under a fresh random name: a file already at the
// name drawn is neither overwritten nor moved back over the product when the run is undone.
TEST_F(InstallFaultsOnce, KeptCopiesNeverTakeAnExistingName) {
  ASSERT_TRUE(machine.CreateFolderTree("C:\\App"));
  machine.WriteFileBytes("C:\\App\\a.txt", "old a");
  machine.WriteFileBytes("C:\\App\\b.txt", "old b");
  const std::string planted = "C:\\App\\tz_0100000000000000.bak";
  machine.WriteFileBytes(planted, "planted");
  auto text = [&](const std::string& path) {
    const Bytes bytes = machine.ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
  };
  TRollback rollback(machine);
  rollback.Begin("C:\\App", "kept");
  const Guid taken{0x01};
  machine.QueueGuids({taken, Guid{0x02}, taken, Guid{0x03}});
  rollback.WriteFileBytes("C:\\App\\a.txt", "new a");
  ASSERT_TRUE(rollback.RemoveFile("C:\\App\\b.txt"));
  EXPECT_EQ(text(planted), "planted");
  EXPECT_EQ(text("C:\\App\\tz_0200000000000000.bak"), "old a");
  EXPECT_EQ(text("C:\\App\\tz_0300000000000000.bak"), "old b");
  rollback.Undo();
  EXPECT_EQ(text("C:\\App\\a.txt"), "old a");
  EXPECT_EQ(text("C:\\App\\b.txt"), "old b");
  EXPECT_EQ(text(planted), "planted");
}

// A journal found on disk is read as its folder's writer could have written it: it undoes files
// below that folder (and in the shortcut folders) and nothing else.
TEST_F(InstallFaultsOnce, AJournalLeftInTheFolderUndoesOnlyWhatLiesBelowIt) {
  Prepare(machine);
  PackageRecipe recipe = Product();
  TInstallWizard& w = Load(recipe);
  ASSERT_TRUE(machine.CreateFolderTree("C:\\Other"));
  ASSERT_TRUE(machine.CreateFolderTree("C:\\App\\sub"));
  machine.WriteFileBytes("C:\\App\\sub\\z.txt", "x");
  for (const char* file : {"C:\\Other\\keep.txt", "C:\\App\\stale.txt", "C:\\keep2.txt"})
    machine.WriteFileBytes(file, "x");
  ASSERT_TRUE(
      machine.OpenKey(RootKey::CurrentUser, "Software\\Planted", true)->SetString("v", "x"));
  std::string journal;
  for (const TRollbackEntry& e : std::vector<TRollbackEntry>{
           {TRollbackEntry::Kind::NewFile, "C:\\Other\\keep.txt"},
           {TRollbackEntry::Kind::NewFile, "C:\\App\\..\\keep2.txt"},
           {TRollbackEntry::Kind::NewFile, "C:\\App\\stale.txt"},
           {TRollbackEntry::Kind::Value, "Software\\Planted", "v", uint32_t(RootKey::CurrentUser)},
           {TRollbackEntry::Kind::Renamed, "C:\\App\\x.txt", "C:\\Other\\keep.txt"},
           {TRollbackEntry::Kind::Backup, "C:\\App\\y.txt", "C:\\App\\sub\\z.txt"},
       })
    journal += FormatRollbackEntry(e);
  machine.WriteFileBytes("C:\\App\\" + recipe.setup.Header.UninstallKeyName + ".rollback", journal);
  w.Install();
  EXPECT_TRUE(machine.FileExists("C:\\Other\\keep.txt"));
  EXPECT_TRUE(machine.FileExists("C:\\keep2.txt"));
  EXPECT_FALSE(machine.FileExists("C:\\App\\x.txt"));
  EXPECT_FALSE(machine.FileExists("C:\\App\\y.txt"));  // a kept file stays in its folder
  EXPECT_TRUE(machine.FileExists("C:\\App\\sub\\z.txt"));
  EXPECT_FALSE(machine.FileExists("C:\\App\\stale.txt"));
  EXPECT_TRUE(machine.OpenKey(RootKey::CurrentUser, "Software\\Planted", false)->HasValue("v"));
}

// Elevated, the journal goes where only administrators may write, not into the product's folder,
// which a user's program may write to: one found there is the killed run's own and is undone whole,
// the registry and other folders included.
TEST_F(InstallFaultsOnce, TheJournalLiesInTheProtectedDataFolderAndIsTrustedThere) {
  Prepare(machine);
  {
    TRollback rollback(machine);
    rollback.Begin("C:\\App", "kept");
    EXPECT_TRUE(machine.FileExists("C:\\ProgramData\\setupkit\\kept"));
    EXPECT_FALSE(machine.Exists("C:\\App\\kept"));
    rollback.Commit();
    EXPECT_FALSE(machine.Exists("C:\\ProgramData\\setupkit\\kept"));
  }

  PackageRecipe recipe = Product();
  TInstallWizard& w = Load(recipe);
  ASSERT_TRUE(machine.CreateFolderTree("C:\\Other"));
  machine.WriteFileBytes("C:\\Other\\made.txt", "x");
  ASSERT_TRUE(machine.OpenKey(RootKey::CurrentUser, "Software\\Made", true)->SetString("v", "x"));
  std::string journal;
  for (const TRollbackEntry& e : std::vector<TRollbackEntry>{
           {TRollbackEntry::Kind::NewFile, "C:\\Other\\made.txt"},
           {TRollbackEntry::Kind::Value, "Software\\Made", "v", uint32_t(RootKey::CurrentUser)},
       })
    journal += FormatRollbackEntry(e);
  const std::string left =
      "C:\\ProgramData\\setupkit\\" + recipe.setup.Header.UninstallKeyName + ".rollback";
  machine.WriteFileBytes(left, journal);
  w.Install();
  EXPECT_FALSE(machine.FileExists("C:\\Other\\made.txt"));
  EXPECT_FALSE(machine.OpenKey(RootKey::CurrentUser, "Software\\Made", false)->HasValue("v"));
  EXPECT_FALSE(machine.Exists(left));
}

// Killed at each change of a run (a file made, written block by block, renamed or removed, a
// folder, a key, a value, a link), started again, then uninstalled.
TEST(InstallKilled, AtEveryChangeTheNextRunCompletesAndTheUninstallLeavesNothing) {
  const PackageRecipe recipe = Product();
  std::map<std::string, std::string> before, reference;
  uint64_t changes = 0;
  {
    test::TempDir dir;
    SandboxPlatform machine(dir.path() / "machine");
    Prepare(machine);
    before = State(machine);
    auto wizard = InstallFixture::LoadOn(machine, dir.path(), recipe);
    const uint64_t start = machine.Changes();
    wizard->Install();
    changes = machine.Changes() - start;
    wizard.reset();
    Uninstall(machine);
    reference = State(machine);
  }
  // What any uninstall leaves of this product: the uninstaller (the program removes itself and
  // its log after it ends) and the keys that held its values.
  EXPECT_EQ(Diff(before, reference),
            "lost C:\\App\\old.dll\nchanged registry\nleft C:\\App\\\xD0\xB6\xD4\xD8"
            "Demo.exe\nleft C:\\App\\\xD0\xB6\xD4\xD8"
            "Demo.log\n");
  ASSERT_GT(changes, 20u);
  for (uint64_t k = 1; k <= changes; ++k) {
    test::TempDir dir;
    SandboxPlatform machine(dir.path() / "machine");
    Prepare(machine);
    auto killed = InstallFixture::LoadOn(machine, dir.path(), recipe);
    machine.KillAtChange(k);
    try {
      killed->Install();
    } catch (const std::exception&) {
    }
    killed.reset();
    machine.Revive();
    auto again = InstallFixture::LoadOn(machine, dir.path(), recipe);
    again->Install();
    EXPECT_TRUE(again->InstallDone);
    again.reset();
    Uninstall(machine);
    EXPECT_EQ(Diff(reference, State(machine)), "") << "killed at change " << k;
  }
  RecordProperty("KillPoints", std::to_string(changes));
}

}  // namespace
}  // namespace setupkit
