#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

#include "engine/SysCompile.h"
#include "engine/install/SystemChanges.h"
#include "install_fixture.h"

namespace setupkit {
namespace {

using test::InstallFixture;
using test::kInstallAlias;
using test::kStartMenu;
using test::PackageRecipe;

using InstallRun = InstallFixture;

const std::string kSub = kInstallAlias + "\\sub";
// 文件被其它的程序占用，...
const std::string kInUsePrefix = "\"C:\\App\\busy.dll\"\xCE\xC4\xBC\xFE\xB1\xBB";

TEST_F(InstallRun, WritesFilesRegistryShortcutsAndUninstaller) {
  PackageRecipe recipe;
  recipe.File(1, "app.exe", kInstallAlias, std::string(3000, 'a'));
  recipe.File(2, "data.bin", kSub, "payload of two");
  recipe.File(3, "empty.txt", kInstallAlias, "");
  recipe.Folder(4, kInstallAlias + "\\logs");
  recipe.setup.RegList = {{"\\HKEY_LOCAL_MACHINE\\SOFTWARE\\Demo", "Path",
                           "[\xB0\xB2\xD7\xB0\xCE\xC4\xBC\xFE\xBC\xD0]", "", 0}};  // [安装文件夹]
  recipe.setup.ShortcutList = {{kStartMenu, "Demo", "Z:\\build\\app.exe", 0, "", "", ""}};
  recipe.Set(names::kSectionFinished, names::kKeyRunApp, "Start,Z:\\BUILD\\app.exe");
  recipe.EnableUninstaller();
  recipe.chunkSize = 1024;  // several blocks for one file
  TInstallWizard& w = Load(recipe);
  std::vector<std::pair<int64_t, int64_t>> progress;
  w.SetOnProgress([&](const TProgress& p) { progress.emplace_back(p.Done, p.Total); });

  w.Install();

  EXPECT_TRUE(w.InstallDone);
  EXPECT_EQ(Read("C:\\App\\app.exe"), std::string(3000, 'a'));
  EXPECT_EQ(Read("C:\\App\\sub\\data.bin"), "payload of two");
  EXPECT_TRUE(machine.FileExists("C:\\App\\empty.txt"));
  EXPECT_TRUE(machine.FolderExists("C:\\App\\logs"));
  for (const FolderEntry& e : machine.ListFolder("C:\\App"))
    EXPECT_NE(e.name.rfind("tz_", 0), 0u) << e.name;  // no temporary file left
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), (std::pair<int64_t, int64_t>{1 + 3014, 3014}));

  auto demo = machine.OpenKey(RootKey::LocalMachine, "SOFTWARE\\Demo", false);
  ASSERT_TRUE(demo);
  EXPECT_EQ(demo->GetString("Path"), "C:\\App");

  // The build-machine path of the shortcut and the finish setting follow the installed file.
  const std::string programs = machine.SpecialFolder(folder_id::kPrograms);
  auto link = machine.ReadShellLink(programs + "\\Demo\\Demo.lnk");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->target, "C:\\App\\app.exe");
  EXPECT_EQ(w.CompileInfo.RunAppValue(), "Start,C:\\App\\app.exe");

  const std::string uninstaller =
      "C:\\App\\\xD0\xB6\xD4\xD8"
      "Demo.exe";  // 卸载Demo.exe
  EXPECT_EQ(Read(uninstaller), "MZ-uninstaller");
  auto entry = machine.OpenKey(RootKey::LocalMachine,
                               "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" +
                                   recipe.setup.Header.UninstallKeyName,
                               false);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->GetString("UninstallString"), "\"" + uninstaller + "\"");
  EXPECT_EQ(entry->GetString("Install Dir"), "C:\\App");
  EXPECT_EQ(entry->GetString("InstallLocation"), "C:\\App");

  TUnsLib log(machine);
  log.LoadFromFile(
      "C:\\App\\\xD0\xB6\xD4\xD8"
      "Demo.log");
  EXPECT_EQ(log.Files(), (std::vector<TUnsFileEntry>{
                             {"C:\\App", 1, 0},
                             {"C:\\App\\logs", 1, 0},
                             {"C:\\App\\app.exe", 0, kFlagOverwrite},
                             {"C:\\App\\sub", 1, 0},
                             {"C:\\App\\sub\\data.bin", 0, kFlagOverwrite},
                             {"C:\\App\\empty.txt", 0, kFlagOverwrite},
                             {programs + "\\Demo", 1, 0},
                             {programs + "\\Demo\\Demo.lnk", 0, 0},
                             {programs + "\\Demo\\\xD0\xB6\xD4\xD8"
                                         "Demo.lnk",
                              0, 0},
                         }));
  EXPECT_EQ(log.RegValues(),
            (std::vector<TUnsRegEntry>{{"\\HKEY_LOCAL_MACHINE\\SOFTWARE\\Demo", "Path"}}));
}

TEST_F(InstallRun, SevenZipBlocksDecodeThroughTheCompressionLibrary) {
  PackageRecipe recipe;
  recipe.method = 2;
  recipe.chunkSize = 4096;
  std::string content;
  for (int i = 0; i < 3000; ++i) content += std::to_string(i * 7) + ",";
  recipe.File(1, "big.txt", kInstallAlias, content);
  TInstallWizard& w = Load(recipe);
  w.ZipLibraryPath = "C:\\Temp\\kqZip.dll";
  w.Install();
  EXPECT_TRUE(w.ZipLib.ZipLibraryLoaded());
  EXPECT_EQ(Read("C:\\App\\big.txt"), content);
}

TEST_F(InstallRun, ExistingFileWithoutOverwriteKeepsContentButGetsItsActions) {
  Put("C:\\App\\keep.exe", "mine");
  PackageRecipe recipe;
  recipe.File(1, "keep.exe", kInstallAlias, "theirs", kFlagRunKey | kFlagReadOnly);
  TInstallWizard& w = Load(recipe);
  w.Install();
  EXPECT_EQ(Read("C:\\App\\keep.exe"), "mine");
  EXPECT_TRUE(w.UnsLog.Files().empty());
  auto run = machine.OpenKey(RootKey::LocalMachine,
                             "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", false);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->GetString("keep.exe"), "C:\\App\\keep.exe");
  EXPECT_TRUE(*machine.Attributes("C:\\App\\keep.exe") & file_attr::kReadOnly);
  EXPECT_TRUE(w.InstallDone);  // uninstaller not enabled: nothing more to do
}

TEST_F(InstallRun, OsVersionsChooseFiles) {
  PackageRecipe recipe;
  recipe.File(1, "xp.dll", kInstallAlias, "xp", kFlagOverwrite, "5.1");
  recipe.File(2, "win7.dll", kInstallAlias, "7", kFlagOverwrite, "5.1,6.1");
  TInstallWizard& w = Load(recipe);  // the machine is 6.1
  w.Install();
  EXPECT_FALSE(machine.Exists("C:\\App\\xp.dll"));
  EXPECT_EQ(Read("C:\\App\\win7.dll"), "7");
  EXPECT_EQ(w.UnsLog.Files(), (std::vector<TUnsFileEntry>{
                                  {"C:\\App", 1, 0}, {"C:\\App\\win7.dll", 0, kFlagOverwrite}}));
}

TEST_F(InstallRun, FileInUseIsSkippedAfterTwoBoxes) {
  Put("C:\\App\\busy.dll", "old");
  auto held = machine.OpenFile("C:\\App\\busy.dll", FileAccess::Read, file_share::kNone,
                               FileCreate::OpenExisting);
  ASSERT_TRUE(held);
  PackageRecipe recipe;
  recipe.File(1, "busy.dll", kInstallAlias, "new bytes");
  recipe.File(2, "free.dll", kInstallAlias, "free");
  TInstallWizard& w = Load(recipe);
  w.Install();

  std::vector<std::string> boxes = JournalOf(JournalKind::MessageBox);
  ASSERT_EQ(boxes.size(), 2u);
  for (const std::string& box : boxes) EXPECT_EQ(box.rfind(kInUsePrefix, 0), 0u) << box;
  EXPECT_NE(boxes[0], boxes[1]);
  EXPECT_EQ(machine.Journal()[0].caption, "Demo");
  held.reset();
  EXPECT_EQ(Read("C:\\App\\busy.dll"), "old");
  EXPECT_EQ(Read("C:\\App\\free.dll"), "free");
  EXPECT_EQ(w.Progress.Done, 1 + 9 + 4);  // the skipped file's size counts as done
  EXPECT_EQ(w.UnsLog.Files().front(), (TUnsFileEntry{"C:\\App\\busy.dll", 0, kFlagOverwrite}));
}

TEST_F(InstallRun, TotalFollowsDoneWithoutOverwriteFlags) {
  PackageRecipe recipe;
  recipe.File(1, "a", kInstallAlias, std::string(100, 'x'), 0);
  recipe.File(2, "b", kInstallAlias, std::string(50, 'y'), 0);
  recipe.chunkSize = 60;
  TInstallWizard& w = Load(recipe);
  std::vector<std::pair<int64_t, int64_t>> progress;
  w.SetOnProgress([&](const TProgress& p) { progress.emplace_back(p.Done, p.Total); });
  w.Install();
  EXPECT_EQ(progress, (std::vector<std::pair<int64_t, int64_t>>{{61, 61}, {101, 61}, {151, 61}}));
}

TEST_F(InstallRun, DisabledUninstallerWritesNoneOfItsParts) {
  PackageRecipe recipe;
  recipe.File(1, "a", kInstallAlias, "a");
  recipe.EnableUninstaller();
  recipe.Set(names::kSectionCompile, names::kKeyUninstaller, "");
  TInstallWizard& w = Load(recipe);
  w.Install();
  EXPECT_TRUE(w.InstallDone);
  std::vector<std::string> names;
  for (const FolderEntry& e : machine.ListFolder("C:\\App")) names.push_back(e.name);
  EXPECT_EQ(names, std::vector<std::string>{"a"});
  EXPECT_FALSE(machine.Exists(machine.SpecialFolder(folder_id::kPrograms) + "\\Demo"));
  EXPECT_FALSE(machine.OpenKey(RootKey::LocalMachine,
                               "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" +
                                   recipe.setup.Header.UninstallKeyName,
                               false));
}

TEST_F(InstallRun, PerFileActionsAndRegistryScript) {
  PackageRecipe recipe;
  recipe.File(1, "srv.dll", kInstallAlias, "dll", kFlagOverwrite | kFlagRegister);
  recipe.File(2, "tool.exe", kInstallAlias, "exe", kFlagOverwrite | kFlagSelfInstall | kFlagHidden);
  recipe.File(3, "set.reg", kInstallAlias, "REGEDIT4", kFlagOverwrite | kFlagRegistryScript);
  recipe.File(4, "ro.txt", kInstallAlias, "ro", kFlagOverwrite | kFlagReadOnly);
  TInstallWizard& w = Load(recipe);
  w.Install();
  EXPECT_EQ(
      JournalOf(JournalKind::StartProcess),
      (std::vector<std::string>{"\"C:\\Windows\\system32\\regsvr32.exe\" /s \"C:\\App\\srv.dll\"|",
                                "\"C:\\App\\tool.exe\" -Install|",
                                "\"C:\\Windows\\regedit.exe\" /s \"C:\\App\\set.reg\"|"}));
  EXPECT_FALSE(machine.Exists("C:\\App\\set.reg"));  // imported, then deleted
  EXPECT_TRUE(*machine.Attributes("C:\\App\\tool.exe") & file_attr::kHidden);
  // The recorded time (45000.5, local UTC+8) reaches read-only files too.
  auto ro = machine.OpenFile("C:\\App\\ro.txt", FileAccess::Read, file_share::kAll,
                             FileCreate::OpenExisting);
  ASSERT_TRUE(ro);
  EXPECT_EQ(ro->LastWriteTime(), ((45000ull + 109205) * 86400 + 43200 - 8 * 3600) * 10000000ull);
  EXPECT_TRUE(*machine.Attributes("C:\\App\\ro.txt") & file_attr::kReadOnly);
  ro.reset();

  // Installing again first unregisters the old copies (both preparation passes).
  machine.ClearJournal();
  TInstallWizard& again = Load(recipe);
  again.Install();
  std::vector<std::string> started = JournalOf(JournalKind::StartProcess);
  ASSERT_GE(started.size(), 2u);
  EXPECT_EQ(started[0], "\"C:\\Windows\\system32\\regsvr32.exe\" /s/u \"C:\\App\\srv.dll\"|");
  EXPECT_EQ(started[1], "\"C:\\App\\tool.exe\" -unInstall|");
}

// Every file ends with its record's time and attributes, whether the time went through the handle
// that wrote it or was set after the file's actions; of two records for one destination, the
// later one's time stays, whichever of the two has actions.
TEST_F(InstallRun, FilesKeepTheirRecordsTimesAndAttributes) {
  struct Case {
    const char* name;
    uint16_t flags;
    double fileTime;
  };
  const std::vector<Case> cases{
      {"plain.txt", kFlagOverwrite, 45000.25},
      {"ro.txt", kFlagOverwrite | kFlagReadOnly | kFlagHidden, 45001.5},
      {"twice.dll", kFlagOverwrite | kFlagRegister, 45002.25},
      {"twice.dll", kFlagOverwrite, 45003.75},
      {"again.dll", kFlagOverwrite, 45004.25},
      {"again.dll", kFlagOverwrite | kFlagRegister, 45005.75},
  };
  PackageRecipe recipe;
  for (size_t i = 0; i < cases.size(); ++i) {
    recipe.File(uint32_t(i + 1), cases[i].name, kInstallAlias, cases[i].name, cases[i].flags);
    recipe.setup.FileList.back().FileTime = cases[i].fileTime;
  }
  Load(recipe).Install();

  // Local time is UTC+8 here.
  auto utc = [](double days) {
    const auto whole = int64_t(days);
    const int64_t seconds =
        (whole + 109205) * 86400 + std::llround((days - double(whole)) * 86400) - 8 * 3600;
    return FileTime(seconds) * 10000000ull;
  };
  const std::map<std::string, std::pair<double, uint32_t>> expected{
      {"plain.txt", {45000.25, 0}},
      {"ro.txt", {45001.5, file_attr::kReadOnly | file_attr::kHidden}},
      {"twice.dll", {45003.75, 0}},
      {"again.dll", {45005.75, 0}},
  };
  for (const auto& [name, want] : expected) {
    const std::string path = "C:\\App\\" + name;
    auto file =
        machine.OpenFile(path, FileAccess::Read, file_share::kAll, FileCreate::OpenExisting);
    ASSERT_TRUE(file) << name;
    EXPECT_EQ(file->LastWriteTime(), utc(want.first)) << name;
    const uint32_t kept = *machine.Attributes(path) & (file_attr::kReadOnly | file_attr::kHidden);
    EXPECT_EQ(kept, want.second) << name;
  }
}

TEST_F(InstallRun, ComponentsMatchWholeItems) {
  EXPECT_TRUE(
      machine.OpenKey(RootKey::LocalMachine, "SOFTWARE\\Present", true)->SetString("Ver", "1"));
  PackageRecipe recipe;
  recipe.setup.ComponentList = {
      {"Tool", 0, "", "C:\\Temp\\tool.exe", 0, "", "", "", ""},
      {"ToolKit", 0, "", "C:\\Temp\\kit.msi", 1, "", "", "", ""},
      {"Runtime", 0, "", "C:\\Temp\\rt.exe", 0, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Present", "Ver", "",
       ""},
      {"Extra", 0, "", "C:\\Temp\\extra.exe", 0, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Absent", "Ver", "",
       ""},
  };
  for (const char* program : {"tool.exe", "kit.msi", "rt.exe", "extra.exe"})
    Put(std::string("C:\\Temp\\") + program, "MZ");
  Put("C:\\Windows\\system32\\msiexec.exe", "MZ");
  TInstallWizard& w = Load(recipe);
  w.Options.Components = "toolkit,Runtime,\"Extra\"";
  w.Install();
  std::vector<std::string> executed;
  for (const JournalEntry& e : machine.Journal())
    if (e.kind == JournalKind::Execute) executed.push_back(e.Describe());
  EXPECT_EQ(executed, (std::vector<std::string>{
                          "execute (default) \"C:\\Temp\\extra.exe\" in \"C:\\Temp\" (waited)",
                          "execute (default) \"C:\\Windows\\system32\\msiexec.exe\" /i "
                          "\"C:\\Temp\\kit.msi\" in \"C:\\Temp\" (waited)",
                      }));
}

struct LogLines : TInstallLogSink {
  void Line(std::string_view text) override { lines += std::string(text) + "\n"; }
  std::string lines;
};

// A component's command line: its own when a person watches, its silent one (and no window) in
// unattended runs; its exit code: 0, 3010 and 1641 succeed, others fail the run unless it may.
TEST_F(InstallRun, ComponentsGetTheirCommandLinesAndTheirExitCodesCount) {
  struct Case {
    const char* name;
    bool unattended;
    std::string program, arguments, silent, options;
    uint32_t exitCode;
    std::string started;  // as the journal describes it
    WindowShow show;
    bool installed, restart;
    std::string logged;
  } cases[] = {
      {"interactive: its arguments", false, "rt.exe", "/passive", "/quiet", "", 0,
       "\"C:\\Temp\\rt.exe\" /passive", WindowShow::Normal, true, false,
       "the component Runtime ended with exit code 0"},
      {"unattended: its silent arguments, hidden", true, "rt.exe", "/passive", "/quiet", "", 0,
       "\"C:\\Temp\\rt.exe\" /quiet", WindowShow::Hidden, true, false, ""},
      {"unattended without silent arguments: its arguments, shown", true, "rt.exe", "/passive", "",
       "", 0, "\"C:\\Temp\\rt.exe\" /passive", WindowShow::Normal, true, false, ""},
      {"unattended package: quiet, no restart of its own", true, "rt.msi", "", "TARGET=1", "", 0,
       "\"C:\\Windows\\system32\\msiexec.exe\" /i \"C:\\Temp\\rt.msi\" /qn /norestart TARGET=1",
       WindowShow::Hidden, true, false, ""},
      {"a restart to complete it", true, "rt.exe", "", "", "", 3010, "\"C:\\Temp\\rt.exe\"",
       WindowShow::Normal, true, true,
       "the component Runtime ended with exit code 3010: installed, a restart completes it"},
      {"a failure fails the run", true, "rt.exe", "", "", "", 1603, "\"C:\\Temp\\rt.exe\"",
       WindowShow::Normal, false, false, "the component Runtime ended with exit code 1603\n"},
      {"a failure it may have", true, "rt.exe", "", "", kComponentMayFail, 5,
       "\"C:\\Temp\\rt.exe\"", WindowShow::Normal, true, false,
       "the component Runtime ended with exit code 5 (it may fail: the setup goes on)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine.ClearJournal();
    (void)machine.RemoveFile("C:\\App\\app.exe");
    const std::string program = "C:\\Temp\\" + c.program;
    Put(program, "MZ");
    Put("C:\\Windows\\system32\\msiexec.exe", "MZ");
    PackageRecipe recipe;
    recipe.File(1, "app.exe", kInstallAlias, "program");
    TCOMPILE_COMPONENT_DATA component;
    component.Name = "Runtime";
    component.ProgramPath = program;
    component.RunAfter = 1;
    component.Arguments = c.arguments;
    component.SilentArguments = c.silent;
    component.Options = c.options;
    recipe.setup.ComponentList = {component};
    TInstallWizard& w = Load(recipe);
    LogLines log;
    w.InstallLog = &log;
    w.Unattended = c.unattended;
    w.Options.Components = "Runtime";
    WindowShow shown = WindowShow::Maximized;
    machine.SetStartHandler([&](const JournalEntry& e) {
      shown = e.show;
      return StartResult{.started = true, .waited = true, .exitCode = c.exitCode};
    });
    if (c.installed) {
      w.Install();
    } else {
      EXPECT_THROW(w.Install(), std::runtime_error);
    }
    machine.SetStartHandler(nullptr);
    EXPECT_EQ(w.InstallDone, c.installed);
    EXPECT_EQ(w.ComponentRestartNeeded, c.restart);
    // A failed run takes back what it wrote.
    EXPECT_EQ(machine.FileExists("C:\\App\\app.exe"), c.installed);
    std::vector<std::string> started;
    for (const JournalEntry& e : machine.Journal())
      if (e.kind == JournalKind::Execute) started.push_back(e.Describe());
    EXPECT_EQ(started, std::vector<std::string>{"execute (default) " + c.started +
                                                " in \"C:\\Temp\" (waited)"});
    EXPECT_EQ(shown, c.show);
    EXPECT_NE(log.lines.find(c.logged), std::string::npos) << log.lines;
    (void)machine.RemoveFile(program);
  }
}

// Two files on two discs: the second file's data file is on the second.
PackageRecipe TwoDiscs() {
  PackageRecipe recipe;
  recipe.form = PackageForm::Split;
  recipe.method = 0;
  recipe.chunkSize = 100;
  recipe.volumeSize = 150;
  recipe.File(1, "one", kInstallAlias, std::string(100, '1'));
  recipe.File(2, "two", kInstallAlias, std::string(100, '2'));
  return recipe;
}

TEST_F(InstallRun, SplitPackageAsksForTheNextDisc) {
  PackageRecipe recipe = TwoDiscs();
  auto disc = std::make_shared<test::SwappedDisc>(machine, "D:\\Data\\_0002.dat", 1);
  TInstallWizard& w = Load(recipe, disc);
  w.Install();
  EXPECT_TRUE(w.InstallDone);
  EXPECT_EQ(Read("C:\\App\\two"), std::string(100, '2'));
  ASSERT_EQ(machine.Journal().size(), 1u);
  EXPECT_EQ(machine.Journal()[0].buttons, MessageButtons::OkCancel);
  EXPECT_NE(machine.Journal()[0].text.find("\r\n"), std::string::npos);
}

TEST_F(InstallRun, CancelAtTheDiscPromptEndsTheRun) {
  PackageRecipe recipe = TwoDiscs();
  recipe.EnableUninstaller();
  auto disc = std::make_shared<test::SwappedDisc>(machine, "D:\\Data\\_0002.dat", 100);
  TInstallWizard& w = Load(recipe, disc);
  machine.QueueMessageAnswer(MessageAnswer::Ok);
  machine.QueueMessageAnswer(MessageAnswer::Cancel);
  EXPECT_THROW(w.Install(), TInstallAborted);
  EXPECT_FALSE(w.InstallDone);
  EXPECT_TRUE(w.Terminated);
  EXPECT_EQ(JournalOf(JournalKind::MessageBox).size(), 2u);
  // Nothing written before stays.
  EXPECT_FALSE(machine.Exists("C:\\App"));
  EXPECT_FALSE(
      machine.Exists("C:\\App\\\xD0\xB6\xD4\xD8"
                     "Demo.exe"));
}

TEST_F(InstallRun, UninstallerCaptionAndTextsFollowTheLanguagePack) {
  PackageRecipe recipe;
  recipe.File(1, "a", kInstallAlias, "a");
  recipe.EnableUninstaller();
  TInstallWizard& w = Load(recipe);
  w.LangTexts.SetLanguage("English", [] {
    return std::optional<std::string>("[Language]\nEnglish=en\n[en]\n067=Remove\n");
  });
  w.Install();
  const std::string programs = machine.SpecialFolder(folder_id::kPrograms);
  EXPECT_TRUE(machine.ReadShellLink(programs + "\\Demo\\RemoveDemo.lnk"));
  TUnsLib log(machine);
  log.LoadFromFile(
      "C:\\App\\\xD0\xB6\xD4\xD8"
      "Demo.log");  // the files keep their name 卸载Demo
  EXPECT_EQ(log.Texts(), "067=Remove\r\n");
}

// The install run through the parallel extraction.

// zlib blocks, noting which threads decode them; each block takes long enough that a second
// worker picks up the next one meanwhile.
class RecordingZlib : public BlockCodec {
 public:
  Bytes Compress(std::span<const uint8_t> chunk) const override { return ZlibCompress(chunk); }
  Bytes Decompress(std::span<const uint8_t> block) const override {
    {
      std::lock_guard lock(mutex_);
      threads_.insert(std::this_thread::get_id());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    return ZlibInflate(block, "test block");
  }
  size_t Threads() const {
    std::lock_guard lock(mutex_);
    return threads_.size();
  }

 private:
  mutable std::mutex mutex_;
  mutable std::set<std::thread::id> threads_;
};

// What an install left: every file of the machine with its bytes (and time, where the package
// sets one), the uninstall log among them, and the progress reports in order.
struct Outcome {
  std::map<std::string, std::pair<std::string, int64_t>> files;
  std::vector<std::tuple<std::string, int64_t, int64_t>> progress;
};

Outcome InstallOn(const std::filesystem::path& root, const PackageRecipe& recipe, unsigned threads,
                  size_t* decodingThreads) {
  SandboxPlatform machine(root / "machine");
  const PackageContents contents = recipe.Contents();
  WriteOptions options = recipe.Options();
  options.LauncherImage = test::Text("MZ");
  options.LauncherName.clear();
  WritePackage(contents, options, root / "setup.exe");
  auto stream = std::make_shared<FileSource>(root / "setup.exe");
  TInstallWizard wizard(machine);
  wizard.UsePackage(ReadPackage(*stream), stream);
  wizard.Options.InstallFolder = "C:\\App";
  wizard.Options.StartMenuFolder = "Demo";

  auto codec = std::make_shared<RecordingZlib>();
  BlockCodecs codecs;
  codecs.Register(1, codec);
  const PayloadSources sources = PayloadSources::Single(stream);
  TPathAliases aliases;
  aliases.InstallFolder = wizard.Options.InstallFolder;
  Outcome outcome;
  bool terminated = false;
  TInstallContext context{
      .Machine = machine,
      .Info = wizard.CompileInfo,
      .Options = wizard.Options,
      .Aliases = aliases,
      .Os = machine.GetOsVersion(),
      .Files = wizard.FileTable,
      .Method = wizard.Trailer.Method,
      .Sources = sources,
      .Codecs = codecs,
      .UnsLog = wizard.UnsLog,
      .UninstallerData = wizard.UninstallerData,
      .Progress = wizard.Progress,
      .OnProgress =
          [&](const TProgress& p) {
            outcome.progress.emplace_back(p.CurrentFile, p.Done, p.Total);
          },
      .ShowBox = [](const std::string&, MessageButtons) { return MessageAnswer::Ok; },
      .Terminated = terminated,
      .Threads = threads,
  };
  TInstallRun(context).Run();
  *decodingThreads = codec->Threads();

  for (const auto& entry : std::filesystem::recursive_directory_iterator(root / "machine" / "C")) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    // The product files carry their recorded times; the uninstaller's files are stamped now.
    const bool product = entry.path().filename().string().starts_with("file");
    outcome.files[std::filesystem::relative(entry.path(), root).string()] = {
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
        product ? entry.last_write_time().time_since_epoch().count() : 0};
  }
  return outcome;
}

TEST(InstallRunThreads, ManyBlocksDecodeInParallelWithTheSameResultAsOneThread) {
  PackageRecipe recipe;
  recipe.method = 1;
  recipe.chunkSize = 512;
  for (uint32_t i = 1; i <= 12; ++i) {
    std::string content;
    for (uint32_t n = 0; n < 700 * i; ++n) content += char('a' + (n * 7 + i) % 26);
    recipe.File(i, "file" + std::to_string(i) + ".txt", i % 2 ? kInstallAlias : kSub, content);
  }
  recipe.EnableUninstaller();
  test::TempDir dir;
  size_t oneThread = 0, fourThreads = 0;
  const Outcome sequential = InstallOn(dir.path() / "one", recipe, 1, &oneThread);
  const Outcome parallel = InstallOn(dir.path() / "four", recipe, 4, &fourThreads);

  EXPECT_EQ(oneThread, 1u);
  EXPECT_GT(fourThreads, 1u);
  EXPECT_GE(sequential.files.size(), 14u);  // the twelve files, the uninstaller and its log
  EXPECT_GT(sequential.progress.size(), 12u);
  EXPECT_EQ(parallel.files, sequential.files);
  EXPECT_EQ(parallel.progress, sequential.progress);
}

}  // namespace
}  // namespace setupkit
