// The whole setup run on a simulated machine: a setup program on the machine's disk, loaded and
// installed (or relaunched) as the engine's entry does it.
#include <gtest/gtest.h>

#include "common/text.h"
#include "engine/RunSequence.h"
#include "engine/install/SystemChanges.h"
#include "engine/wizard/Pages.h"
#include "engine/wizard/SetupForm.h"
#include "engine/wizard/SilentProgressForm.h"
#include "engine/wizard/WizardWindows.h"
#include "install_fixture.h"
#include "package/side_files.h"

namespace setupkit::test {
namespace {

constexpr char kYes[] = "\xCA\xC7";  // 是
// 背景图片
constexpr char kBackgroundPicture[] = "\xB1\xB3\xBE\xB0\xCD\xBC\xC6\xAC";

class RunSequenceTest : public InstallFixture {
 protected:
  RunSequenceTest() {
    machine.SetEnvironmentVariable("TMP", "C:\\Temp");
    EXPECT_TRUE(machine.CreateFolderTree("C:\\Temp"));
    EngineTemporaryFiles().DeleteAll(machine);
  }
  ~RunSequenceTest() override { EngineTemporaryFiles().DeleteAll(machine); }

  // The copy of a split setup at D:\ that a first start placed in a private folder, with the
  // note naming its data folder; the program now runs from there.
  static constexpr char kCopyFolder[] = "C:\\Windows\\Temp\\setup-0123456789abcdef\\";
  void PlaceCopy() {
    EXPECT_TRUE(machine.CreateFolderTree(kCopyFolder));
    EXPECT_TRUE(machine.CopyFileTo("D:\\setup.exe", std::string(kCopyFolder) + "setup.exe", true));
    EXPECT_TRUE(
        machine.CopyFileTo("D:\\_Setup.dat", std::string(kCopyFolder) + "_setup.dat", true));
    Put(std::string(kCopyFolder) + "setup.exe.bpt", "D:\\\r\n");
    machine.SetProgramPath(std::string(kCopyFolder) + "setup.exe");
  }

  void Run() {
    TRunWindows windows;
    (void)RunSetup(machine, windows, Context());
  }

  static PackageRecipe Product() {
    PackageRecipe recipe;
    recipe.Set(names::kSectionInstallFolder, names::kKeyDefaultInstallPath, "C:\\App");
    recipe.File(1, "app.exe", kInstallAlias, "program");
    recipe.File(2, "readme.txt", kInstallAlias, "read me");
    return recipe;
  }

  std::vector<const JournalEntry*> Entries(JournalKind kind) {
    std::vector<const JournalEntry*> out;
    for (const JournalEntry& e : machine.Journal())
      if (e.kind == kind) out.push_back(&e);
    return out;
  }
};

TEST_F(RunSequenceTest, PackageWithoutPagesInstallsThenFinishActionsRunInOrder) {
  PackageRecipe recipe = Product();
  recipe.Set(names::kSectionFinished, names::kKeyRunApp, "Run,\"Z:\\build\\app.exe\"");
  recipe.Set(names::kSectionFinished, names::kKeyReadme, "Read,\"Z:\\build\\readme.txt\"");
  recipe.Set(names::kSectionFinished, names::kKeyStartPage, "Home,http://home.invalid/");
  recipe.Set("", names::kKeyMessageBefore, "before");
  recipe.Set("", names::kKeyMessageAfter, "after");
  recipe.Set("", names::kKeyLinkAfter, "http://link.invalid/");
  recipe.Set("", names::kKeyRebootAfterFinish, kYes);
  WriteSetup(recipe, "C:\\Setup\\setup.exe");
  Run();

  EXPECT_EQ(Read("C:\\App\\app.exe"), "program");
  EXPECT_EQ(Read("C:\\App\\readme.txt"), "read me");
  std::vector<std::string> order;
  for (const JournalEntry& e : machine.Journal()) {
    if (e.kind == JournalKind::Execute) order.push_back(e.verb + " " + e.path);
    if (e.kind == JournalKind::MessageBox) order.push_back("box " + e.text);
    if (e.kind == JournalKind::Restart) order.push_back("restart");
  }
  EXPECT_EQ(order, (std::vector<std::string>{"box before", "Open C:\\App\\app.exe",
                                             "Open C:\\App\\readme.txt", "box after",
                                             "open http://link.invalid/", "restart"}));
  auto main =
      machine.OpenKey(RootKey::CurrentUser, "SoftWare\\MicroSoft\\Internet Explorer\\Main", false);
  ASSERT_TRUE(main);
  EXPECT_EQ(main->GetString("Start Page"), "http://home.invalid/");

  // The three libraries went to a private folder under GUID names, listed for deletion.
  const std::vector<std::string>& temporary = EngineTemporaryFiles().Files();
  ASSERT_EQ(temporary.size(), 3u);
  for (const std::string& file : temporary) {
    EXPECT_TRUE(machine.IsPrivateFolder(FolderOf(file))) << file;
    EXPECT_EQ(file.size(), 16 + 22 + 1 + 36 + 4) << file;
    EXPECT_TRUE(machine.FileExists(file)) << file;
  }
  EngineTemporaryFiles().DeleteAll(machine);
  EXPECT_TRUE(machine.ListFolder("C:\\Temp").empty());
}

// The user walks the wizard with Next (Yes to any question) or cancels on the first page.
TEST_F(RunSequenceTest, PackageWithPagesShowsTheWizardFrame) {
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancel" : "walk");
    PackageRecipe recipe = Product();
    for (const char* page : {kPageWelcome, kPageReady, kPageProgress, kPageFinish})
      recipe.setup.InfoList.push_back({page, kPageEntry, "", ""});
    WriteSetup(recipe, "C:\\Setup\\setup.exe");
    forms::NullRenderer renderer;
    std::vector<std::string> pages;
    renderer.OnShow = [&](forms::TForm& form) {
      auto& frame = static_cast<TFrmSetup&>(form);
      for (int i = 0; i < 10 && frame.ModalResult() == forms::mrNone; ++i) {
        pages.push_back(frame.CurrentPage()->ClassName());
        if (pages.back() == "TfrmFinishIns") {  // the run reported to the progress page
          auto& progress = static_cast<TfrmStartIns&>(*frame.Pages()[8]->Page);
          EXPECT_EQ(progress.Label31->Caption(), "100%");
        }
        forms::TButton* next = frame.bNext;
        (!cancel && next->Visible() && next->Enabled() ? next : frame.bCancel)->Click();
      }
    };
    machine.QueueMessageAnswer(MessageAnswer::Yes);
    TWizardWindows windows(renderer);
    const SetupExitCode code = RunSetup(machine, windows, Context());
    EXPECT_EQ(renderer.ShowCount, 1);
    if (cancel) {
      EXPECT_EQ(code, SetupExitCode::Cancelled);
      EXPECT_EQ(pages, std::vector<std::string>{"TfrmFirst"});
      EXPECT_FALSE(machine.FileExists("C:\\App\\app.exe"));
    } else {
      EXPECT_EQ(code, SetupExitCode::Success);
      EXPECT_EQ(pages, (std::vector<std::string>{"TfrmFirst", "TfrmReady", "TfrmFinishIns"}));
      EXPECT_EQ(Read("C:\\App\\app.exe"), "program");
      ASSERT_TRUE(machine.RemoveFile("C:\\App\\app.exe"));
    }
  }
}

// Pages the frame does not know leave it nothing to show: the package installs as one without
// pages does.
TEST_F(RunSequenceTest, PageListWithoutAKnownPageInstallsAtOnce) {
  PackageRecipe recipe = Product();
  recipe.setup.InfoList.push_back({"Nonexistent", kPageEntry, "", ""});
  WriteSetup(recipe, "C:\\Setup\\setup.exe");
  forms::NullRenderer renderer;
  TWizardWindows windows(renderer);
  EXPECT_EQ(RunSetup(machine, windows, Context()), SetupExitCode::Success);
  EXPECT_EQ(renderer.ShowCount, 0);
  EXPECT_EQ(Read("C:\\App\\app.exe"), "program");
}

TEST_F(RunSequenceTest, PackageFlagZeroShowsTheMessageAndInstallsNothing) {
  PackageRecipe recipe = Product();
  recipe.Set(names::kSectionFinished, names::kKeyRunApp, "Run,\"Z:\\build\\app.exe\"");
  WriteSetup(recipe, "C:\\Setup\\setup.exe");
  {
    // The first trailer word is the flag.
    std::fstream file(machine.HostPath("C:\\Setup\\setup.exe"),
                      std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(-108, std::ios::end);
    const char zero[4] = {};
    file.write(zero, 4);
  }
  Run();

  std::vector<const JournalEntry*> boxes = Entries(JournalKind::MessageBox);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0]->text, kNoPackageData);
  EXPECT_TRUE(Entries(JournalKind::Execute).empty());
  EXPECT_FALSE(machine.Exists("C:\\App"));
  EXPECT_TRUE(EngineTemporaryFiles().Files().empty());
}

TEST_F(RunSequenceTest, CancelAtTheDiscPromptSkipsTheFinishActions) {
  PackageRecipe recipe = Product();
  recipe.form = PackageForm::Split;
  recipe.volumeSize = 1;  // one data file per piece
  recipe.Set(names::kSectionFinished, names::kKeyRunApp, "Run,\"Z:\\build\\app.exe\"");
  recipe.Set("", names::kKeyMessageAfter, "after");
  WriteSetup(recipe, "D:\\setup.exe");
  PlaceCopy();
  EXPECT_TRUE(machine.RemoveFile("D:\\Data\\_0002.dat"));
  machine.QueueMessageAnswer(MessageAnswer::Cancel);
  Run();

  std::vector<const JournalEntry*> boxes = Entries(JournalKind::MessageBox);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0]->buttons, MessageButtons::OkCancel);
  EXPECT_TRUE(Entries(JournalKind::Execute).empty());
  // The cancelled run takes back what it wrote.
  EXPECT_FALSE(machine.Exists("C:\\App"));
  // The note beside the program is gone at the end of its run.
  EXPECT_FALSE(machine.Exists(std::string(kCopyFolder) + "setup.exe.bpt"));
}

TEST_F(RunSequenceTest, SplitPackageRelaunchesFromAPrivateFolder) {
  PackageRecipe recipe = Product();
  recipe.form = PackageForm::Split;
  WriteSetup(recipe, "D:\\setup.exe");
  // A folder of a name anyone could know, planted before: never used.
  Put("C:\\Temp\\setup\\setup.exe", "old");
  Put("C:\\Temp\\setup\\setup.exe.bpt", "E:\\\r\n");
  Run();

  EXPECT_FALSE(machine.Exists("C:\\App"));
  EXPECT_EQ(Read("C:\\Temp\\setup\\setup.exe"), "old");
  std::vector<const JournalEntry*> starts = Entries(JournalKind::Execute);
  ASSERT_EQ(starts.size(), 1u);
  const std::string copy = starts[0]->path;
  const std::string folder = FolderOf(copy) + "\\";
  EXPECT_TRUE(machine.IsPrivateFolder(folder)) << copy;
  EXPECT_EQ(FileNameOf(copy), "setup.exe");
  EXPECT_EQ(Read(copy), Read("D:\\setup.exe"));
  EXPECT_EQ(Read(folder + "_setup.dat"), Read("D:\\_Setup.dat"));
  EXPECT_EQ(Read(copy + ".bpt"), "D:\\\r\n");
  EXPECT_EQ(starts[0]->verb, "runas");  // the machine is Windows 7
  EXPECT_EQ(starts[0]->parameters, "");
  EXPECT_FALSE(starts[0]->waited);

  // The copy reads its data files from the first folder and removes its note at the end.
  machine.ClearJournal();
  machine.SetProgramPath(copy);
  Run();
  EXPECT_EQ(Read("C:\\App\\app.exe"), "program");
  EXPECT_TRUE(Entries(JournalKind::Execute).empty());
  EXPECT_FALSE(machine.Exists(copy + ".bpt"));
  EXPECT_TRUE(machine.Exists(copy));
}

// A note beside a program outside a private folder names nothing: the run copies itself again.
TEST_F(RunSequenceTest, ANoteOutsideAPrivateFolderIsIgnored) {
  PackageRecipe recipe = Product();
  recipe.form = PackageForm::Split;
  WriteSetup(recipe, "D:\\setup.exe");
  Put("D:\\setup.exe.bpt", "E:\\\r\n");
  Run();
  EXPECT_FALSE(machine.Exists("C:\\App"));
  std::vector<const JournalEntry*> starts = Entries(JournalKind::Execute);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(Read(starts[0]->path + ".bpt"), "D:\\\r\n");
}

TEST_F(RunSequenceTest, CopyOfANameWhoseLastByteIsABackslashValue) {
  // One GBK character whose trail byte has the value of a backslash.
  const std::string name = "\x81\x5C";
  PackageRecipe recipe = Product();
  recipe.form = PackageForm::Split;
  WriteSetup(recipe, "D:\\setup.exe");
  ASSERT_TRUE(machine.RenameFile("D:\\setup.exe", "D:\\" + name + ".exe"));
  machine.SetProgramPath("D:\\" + name + ".exe");
  Run();
  std::vector<const JournalEntry*> starts = Entries(JournalKind::Execute);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(FileNameOf(starts[0]->path), name + ".exe");
  EXPECT_EQ(Read(starts[0]->path + ".bpt"), "D:\\\r\n");
}

TEST_F(RunSequenceTest, RefusedElevationAtTheRelaunchIsAnError) {
  PackageRecipe recipe = Product();
  recipe.form = PackageForm::Split;
  WriteSetup(recipe, "D:\\setup.exe");
  machine.SetStartHandler([](const JournalEntry&) {
    StartResult refused;
    refused.error = os_error::kCancelled;
    return refused;
  });
  EXPECT_THROW(Run(), PlatformError);
}

TEST_F(RunSequenceTest, WizardFilesGoToARunFolderAndTheSettingsFollow) {
  PackageRecipe recipe = Product();
  recipe.WizardFile(7, "pics\\back.bmp", kWizardResource, "BM picture");
  recipe.WizardFile(8, "lang.ini", kLanguageFile,
                    "[Language]\r\nEnglish=EN\r\n[EN]\r\n001=Hello\r\n");
  recipe.Set("", kBackgroundPicture, "z:\\BUILD\\pics\\back.bmp");
  recipe.Set(names::kSectionCompile, names::kKeyLanguagePacks, "English");
  recipe.method = 2;
  WriteSetup(recipe, "C:\\Setup\\setup.exe");

  TInstallWizard wizard(machine);
  wizard.ExePath = "C:\\Setup\\setup.exe";
  wizard.ExeFolder = "C:\\Setup\\";
  std::vector<std::string> progress;
  wizard.OnLoadProgress = [&](const TProgress& p) {
    progress.push_back(p.CurrentFile + " " + std::to_string(p.Done) + "/" +
                       std::to_string(p.Total));
  };
  bool shown = false, loaded = false;
  wizard.LoadPackage(
      nullptr, [&] { shown = true; }, [&] { loaded = true; });
  EXPECT_FALSE(shown);  // no loading progress asked for
  EXPECT_TRUE(loaded);

  const std::string copy = wizard.CompileInfo.GetValue("", kBackgroundPicture);
  ASSERT_EQ(copy.size(), 16 + 22 + 1 + 36 + 1 + 8) << copy;
  EXPECT_TRUE(machine.IsPrivateFolder(copy.substr(0, 16 + 22)));
  EXPECT_EQ(copy.substr(copy.size() - 9), "\\back.bmp");
  EXPECT_EQ(Read(copy), "BM picture");
  EXPECT_EQ(wizard.LangTexts.Language(), "English");
  EXPECT_EQ(wizard.LangTexts.LangRawText("001"), "Hello");
  // The bar ends full, also for compressed files.
  ASSERT_FALSE(progress.empty());
  const std::string last = progress.back();
  const size_t slash = last.rfind('/'), blank = last.rfind(' ', slash);
  EXPECT_EQ(last.substr(blank + 1, slash - blank - 1), last.substr(slash + 1)) << last;
  // Libraries and both wizard files are deleted with the engine, then their run folder; all are
  // held until the run ends.
  ASSERT_EQ(EngineTemporaryFiles().Files().size(), 5u);
  for (const std::string& file : EngineTemporaryFiles().Files())
    EXPECT_FALSE(machine.RemoveFile(file)) << file;
  wizard.PinnedFiles.clear();
  EngineTemporaryFiles().DeleteAll(machine);
  EXPECT_TRUE(machine.ListFolder("C:\\Temp").empty());
}

TEST_F(RunSequenceTest, InstallOptionsFromTheSettings) {
  PackageRecipe recipe = Product();
  recipe.Set(names::kSectionStartMenuFolder, names::kKeyDefaultFolderName, "Demo Menu");
  recipe.Set(names::kSectionAdditionalTasks, names::kKeyDesktopShortcut, kYes);
  recipe.Set(names::kSectionFinished, names::kKeyReadme, "Read,\"Z:\\build\\readme.txt\"");
  recipe.Set("", names::kKeyMessageAfter, "after");
  recipe.setup.ComponentList.resize(2);
  recipe.setup.ComponentList[0].Name = "Extra";
  recipe.setup.ComponentList[1].Name = "More, and more";
  WriteSetup(recipe, "C:\\Setup\\setup.exe");

  TInstallWizard wizard(machine);
  wizard.ExePath = "C:\\Setup\\setup.exe";
  wizard.ExeFolder = "C:\\Setup\\";
  wizard.LoadPackage(nullptr, nullptr, nullptr);
  const TINSTALL_PROCESS_PARMS& o = wizard.Options;
  EXPECT_EQ(o.InstallFolder, "C:\\App");
  EXPECT_EQ(o.StartMenuFolder, "Demo Menu");
  EXPECT_EQ(o.Components, "Extra,\"More, and more\"");
  EXPECT_TRUE(o.StartMenuShortcuts);
  EXPECT_TRUE(o.DesktopShortcut);
  EXPECT_FALSE(o.QuickLaunchShortcut);
  EXPECT_TRUE(o.ShowReadme);
  EXPECT_FALSE(o.RunApp);
  EXPECT_FALSE(o.SetStartPage);
  EXPECT_FALSE(o.Reboot);
  EXPECT_EQ(o.MessageAfter, "after");
  EXPECT_EQ(o.BaseSize, int64_t(std::string("program").size() + std::string("read me").size()));
}

TEST_F(RunSequenceTest, AutoLocatedFolderReplacesTheDefault) {
  EXPECT_TRUE(machine.CreateFolderTree("C:\\Old\\Bin"));
  Put("C:\\Old\\Bin\\app.exe", "x");
  EXPECT_TRUE(machine.OpenKey(RootKey::LocalMachine, "Software\\Vendor", true)
                  ->SetString("Path", "C:\\Old\\Bin\\app.exe"));
  EXPECT_TRUE(machine.OpenKey(RootKey::CurrentUser, "Software\\Vendor", true)
                  ->SetString("Dir", "C:\\Kept"));
  struct Case {
    std::string rule;
    std::string folder;
  } cases[] = {
      {"", "C:\\App"},
      {"HKEY_LOCAL_MACHINE\\Software\\Vendor,Path,,,,,,,0", "C:\\Old\\Bin"},  // a file: its folder
      {"\\hkey_local_machine\\\\Software\\Vendor\\,Path,,,,,,,0", "C:\\Old\\Bin"},
      {"Unknown\\Software\\Vendor,Dir,,,,,,,0", "C:\\Kept"},  // an unknown root means the user's
      {"HKEY_LOCAL_MACHINE\\Software\\Missing,Path,,,,,,,0", "C:\\App"},
      {"HKEY_LOCAL_MACHINE\\Software\\Vendor,Nothing,,,,,,,0", "C:\\App"},
      // Fewer than nine fields: no rule.
      {"HKEY_LOCAL_MACHINE\\Software\\Vendor,Path", "C:\\App"},
      {",,,,,,,,True", "C:\\Setup"},
      {",,,,,,,,1", "C:\\Setup"},
      {",,,,,,,,False", "C:\\App"},
  };
  for (const Case& c : cases) {
    PackageRecipe recipe = Product();
    recipe.Set(names::kSectionInstallFolder, names::kKeyAutoLocate, c.rule);
    WriteSetup(recipe, "C:\\Setup\\setup.exe");
    TInstallWizard wizard(machine);
    wizard.ExePath = "C:\\Setup\\setup.exe";
    wizard.ExeFolder = "C:\\Setup\\";
    wizard.LoadPackage(nullptr, nullptr, nullptr);
    EXPECT_EQ(wizard.Options.InstallFolder, c.folder) << c.rule;
  }
}

// Unattended runs: the switches preset the choices, no box is shown, and the log and the exit
// code tell what happened.
class UnattendedTest : public RunSequenceTest {
 protected:
  SetupExitCode RunWith(const std::string& switches,
                        std::function<bool(const std::string&)> claim = nullptr,
                        TRunWindows* progressWindows = nullptr) {
    TRunWindows windows;
    TRunContext context = Context();
    context.CommandTail = switches;
    context.ProgressWindows = progressWindows;
    context.ClaimProduct = std::move(claim);
    context.OnLogFault = [this](const std::string& text) { faults.push_back(text); };
    return RunSetup(machine, windows, context);
  }
  std::string Log(const std::string& path = "C:\\Temp\\setup-install.log") {
    return machine.FileExists(path) ? Read(path) : std::string();
  }
  std::vector<std::string> faults;
};

TEST_F(UnattendedTest, SwitchesPresetTheChoicesAndTheLogListsEveryChange) {
  machine.SetEnvironmentVariable("SYSTEMDRIVE", "C:");
  PackageRecipe recipe = Product();
  recipe.setup.RegList = {{"\\HKEY_CURRENT_USER\\Software\\Demo", "Path",
                           "[\xB0\xB2\xD7\xB0\xCE\xC4\xBC\xFE\xBC\xD0]", "", 0}};  // [安装文件夹]
  recipe.Set("", names::kKeyMessageBefore, "before");
  recipe.Set("", names::kKeyRebootAfterFinish, kYes);
  recipe.Set(names::kSectionFinished, names::kKeyRunApp, "Run,\"Z:\\build\\app.exe\"");
  WriteSetup(recipe, "C:\\Setup\\setup.exe");

  EXPECT_EQ(RunWith("/s /DIR = \"%SYSTEMDRIVE%\\Other App\\\" /NORESTART /LOG=C:\\Temp\\my.log"),
            SetupExitCode::RebootNeeded);

  EXPECT_EQ(Read("C:\\Other App\\app.exe"), "program");
  EXPECT_FALSE(machine.Exists("C:\\App"));
  // No box, no restart and no program for a person: the run is a script's.
  EXPECT_TRUE(Entries(JournalKind::MessageBox).empty());
  EXPECT_TRUE(Entries(JournalKind::Restart).empty());
  EXPECT_TRUE(Entries(JournalKind::Execute).empty());
  const std::string log = Log("C:\\Temp\\my.log");
  for (const char* line :
       {"folder: C:\\Other App;", "file written: C:\\Other App\\app.exe",
        "file written: C:\\Other App\\readme.txt",
        "registry value written: HKEY_CURRENT_USER\\Software\\Demo | Path = \"C:\\Other App\"",
        "message box (OK), not shown: before -> answered OK", "exit code 3010"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  // Every line starts with its time.
  EXPECT_EQ(log.substr(4, 1) + log.substr(7, 1) + log.substr(13, 1), "--:") << log;
  EXPECT_FALSE(machine.Exists("C:\\Temp\\setup-install.log"));
}

TEST_F(UnattendedTest, BadUsageChangesNothing) {
  const std::pair<const char*, const char*> table[] = {
      {"/S /BOGUS", "unknown switch /BOGUS"},
      {"/S /DIR=Relative\\App", "/DIR does not name a full path"},
      {"/S /COMPONENTS=Nope", "names no component of this package: Nope"},
  };
  WriteSetup(Product(), "C:\\Setup\\setup.exe");
  for (const auto& [switches, why] : table) {
    EXPECT_EQ(RunWith(switches), SetupExitCode::BadUsage) << switches;
    EXPECT_FALSE(machine.Exists("C:\\App")) << switches;
    const std::string log = Log();
    EXPECT_NE(log.find(why), std::string::npos) << switches << "\n" << log;
    EXPECT_NE(log.find("exit code 1639"), std::string::npos) << switches;
    EXPECT_TRUE(Entries(JournalKind::MessageBox).empty()) << switches;
    ASSERT_TRUE(machine.RemoveFile("C:\\Temp\\setup-install.log"));
  }
}

TEST_F(UnattendedTest, AnotherSetupOfTheSameProductGetsItsCode) {
  WriteSetup(Product(), "C:\\Setup\\setup.exe");
  std::string claimed;
  EXPECT_EQ(RunWith("/S",
                    [&claimed](const std::string& key) {
                      claimed = key;
                      return false;
                    }),
            SetupExitCode::AnotherSetupRunning);
  EXPECT_EQ(claimed, "0A1B2C3D-0000-4000-8000-123456789ABC");
  EXPECT_FALSE(machine.Exists("C:\\App"));
  EXPECT_NE(Log().find("exit code 1618"), std::string::npos) << Log();
}

TEST_F(UnattendedTest, NextDiscPromptFailsTheRunInsteadOfWaiting) {
  PackageRecipe recipe = Product();
  recipe.form = PackageForm::Split;
  recipe.volumeSize = 1;
  WriteSetup(recipe, "D:\\setup.exe");
  PlaceCopy();
  ASSERT_TRUE(machine.RemoveFile("D:\\Data\\_0002.dat"));
  EXPECT_EQ(RunWith("/S"), SetupExitCode::Failed);
  EXPECT_TRUE(Entries(JournalKind::MessageBox).empty());
  EXPECT_NE(Log().find("answered Cancel"), std::string::npos) << Log();
}

// Whoever started a split package unattended gets the copy's exit code as it is: a restart
// pending, a cancel, another setup running.
TEST_F(UnattendedTest, ASplitPackagesCopyPassesItsExitCodeOn) {
  PackageRecipe recipe = Product();
  recipe.form = PackageForm::Split;
  WriteSetup(recipe, "D:\\setup.exe");
  for (const uint32_t code : {3010u, 1618u, 1602u, 0u}) {
    machine.SetStartHandler([code](const JournalEntry&) {
      return StartResult{.started = true, .waited = true, .exitCode = code};
    });
    EXPECT_EQ(int(RunWith("/S")), int(code));
    EXPECT_NE(Log().find("exit code " + std::to_string(code)), std::string::npos) << Log();
    ASSERT_TRUE(machine.RemoveFile("C:\\Temp\\setup-install.log"));
  }
  machine.SetStartHandler(nullptr);
}

TEST_F(UnattendedTest, ALogThatCannotBeWrittenDoesNotFailTheInstall) {
  WriteSetup(Product(), "C:\\Setup\\setup.exe");
  EXPECT_EQ(RunWith("/S /LOG=C:\\NoSuchFolder\\x.log"), SetupExitCode::Success);
  EXPECT_EQ(Read("C:\\App\\app.exe"), "program");
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_NE(faults[0].find("C:\\NoSuchFolder\\x.log"), std::string::npos) << faults[0];
}

TEST_F(UnattendedTest, LanguageMustBeOneOfThePackagesPacks) {
  const struct Case {
    const char* switches;
    bool packs;  // the package lists English and Deutsch; else it lists none
    const char* logged;
  } cases[] = {
      // The refused first: nothing may be installed by them.
      {"/S /LANG=Engl", true, "/LANG names no language of this package: Engl"},
      {"/S /LANG=Francais", true, "/LANG names no language of this package: Francais"},
      {"/S /LANG=English", false, "/LANG names no language of this package: English"},
      {"/S /LANG=english", true, "language: English"},
      {"/S /LANG = \"DEUTSCH\"", true, "language: Deutsch"},
      // 中文简体, the language of a package without packs; GBK given, UTF-8 logged
      {"/S /LANG=\xD6\xD0\xCE\xC4\xBC\xF2\xCC\xE5", false,
       "language: \xE4\xB8\xAD\xE6\x96\x87\xE7\xAE\x80\xE4\xBD\x93"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.switches);
    PackageRecipe recipe = Product();
    if (c.packs) {
      recipe.WizardFile(8, "lang.ini", kLanguageFile,
                        "[Language]\r\nEnglish=EN\r\nDeutsch=DE\r\n[EN]\r\n001=Hello\r\n"
                        "[DE]\r\n001=Hallo\r\n");
      recipe.Set(names::kSectionCompile, names::kKeyLanguagePacks, "English,Deutsch");
    }
    WriteSetup(recipe, "C:\\Setup\\setup.exe");
    const bool good = std::string(c.logged).starts_with("language");
    EXPECT_EQ(RunWith(c.switches), good ? SetupExitCode::Success : SetupExitCode::BadUsage);
    if (!good) {
      EXPECT_FALSE(machine.Exists("C:\\App"));
    }
    EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
    EXPECT_TRUE(Entries(JournalKind::MessageBox).empty());
    ASSERT_TRUE(machine.RemoveFile("C:\\Temp\\setup-install.log"));
  }
}

// What a person would have seen of the forms shown without a loop of their own.
struct SeenRenderer : forms::NullRenderer {
  void ShowForm(forms::TForm& form) override {
    NullRenderer::ShowForm(form);
    shown.push_back(form.ClassName() + " " + form.Caption());
  }
  void ControlChanged(forms::TControl& control) override {
    if (auto* label = dynamic_cast<forms::TLabel*>(&control)) item = label->Caption();
    if (auto* bar = dynamic_cast<forms::TProgressBar*>(&control))
      full = bar->Position() == bar->Max();
  }
  std::vector<std::string> shown;
  std::string item;
  bool full = false;
};

TEST_F(UnattendedTest, OnlySilentWithProgressShowsItsOneWindow) {
  const struct Case {
    const char* switches;
    bool pages;
    bool window;
  } cases[] = {
      {"/SP", false, true},
      {"/sp /DIR=C:\\App", true, true},  // the frame's pages are skipped as with /S
      {"/S", false, false},
      {"/S /SP", false, false},  // /S keeps every window away
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.switches);
    PackageRecipe recipe = Product();
    if (c.pages)
      for (const char* page : {kPageWelcome, kPageReady, kPageProgress, kPageFinish})
        recipe.setup.InfoList.push_back({page, kPageEntry, "", ""});
    WriteSetup(recipe, "C:\\Setup\\setup.exe");
    SeenRenderer renderer;
    TSilentProgressWindows progress(renderer);
    EXPECT_EQ(RunWith(c.switches, nullptr, &progress), SetupExitCode::Success);
    EXPECT_EQ(Read("C:\\App\\readme.txt"), "read me");
    EXPECT_EQ(renderer.ShowCount, 0);  // no modal form: no wizard, no language dialog
    EXPECT_TRUE(Entries(JournalKind::MessageBox).empty());
    if (c.window) {
      EXPECT_EQ(renderer.shown, std::vector<std::string>{"TfrmSilentProgress Demo"});
      EXPECT_EQ(renderer.item, "C:\\App\\readme.txt");
      EXPECT_TRUE(renderer.full);
    } else {
      EXPECT_TRUE(renderer.shown.empty());
    }
    ASSERT_TRUE(machine.RemoveFile("C:\\App\\readme.txt"));
  }
}

TEST_F(RunSequenceTest, ProgressWindowLetsMessagesThroughAtMostEveryFewTensOfMilliseconds) {
  TInstallWizard wizard(machine);
  bool earlier = false;
  wizard.OnProgress = [&earlier](const TProgress&) { earlier = true; };
  forms::NullRenderer renderer;
  int64_t now = 1000;
  {
    TfrmSilentProgress window(renderer, wizard, [&now] { return now; });
    // Reports 10 ms apart, then one after a long piece.
    for (int64_t at : {1010, 1020, 1029, 1030, 1040, 1059, 1060, 1400}) {
      now = at;
      wizard.OnProgress(TProgress{"C:\\App\\app.exe", at - 1000, 400});
    }
    EXPECT_EQ(renderer.ProcessMessagesCount, 3);  // at 1030, 1060 and 1400
    EXPECT_EQ(window.Label1->Caption(), "C:\\App\\app.exe");
    EXPECT_EQ(window.ProgressBar1->Position(), window.ProgressBar1->Max());
    // A close request from the system menu does not stop the run.
    window.Close();
    EXPECT_EQ(window.ModalResult(), forms::mrNone);
  }
  // The handler found is back once the window goes.
  wizard.OnProgress(TProgress{});
  EXPECT_TRUE(earlier);
}

TEST(FitPathEndTest, CutsAtARealBackslashKeepingTheEnd) {
  const struct Case {
    const char* name;
    std::string path;
    size_t max;
    std::string shown;
  } cases[] = {
      {"fits as is", "C:\\App\\a.txt", 60, "C:\\App\\a.txt"},
      {"as much of the end as fits", "C:\\Very\\Long\\Path\\file.txt", 20, "...\\Path\\file.txt"},
      {"only the name fits", "C:\\Very\\Long\\Path\\file.txt", 16, "...\\file.txt"},
      {"a name too long alone stays whole; a GBK trail byte is no backslash",
       "C:\\Dir\\ab\x81\x5C"
       "cd.txt",
       12,
       "...\\ab\x81\x5C"
       "cd.txt"},
      {"no backslash at all", std::string(80, 'x'), 60, std::string(80, 'x')},
  };
  for (const Case& c : cases) EXPECT_EQ(FitPathEnd(c.path, c.max), c.shown) << c.name;
}

}  // namespace
}  // namespace setupkit::test
