// What an unelevated program of the same user, or a file planted beside a setup, can do to the
// elevated run: one row per attack the platform seam can show, each with the place it goes for
// and a look at the machine afterwards showing that nothing was run, loaded, deleted or written
// there. (What only Windows can show, access lists and elevation, is in the README.)
#include <gtest/gtest.h>

#include <functional>

#include "common/text.h"
#include "engine/RunSequence.h"
#include "install_fixture.h"

namespace setupkit::test {
namespace {

class ElevatedAttackTest;

struct Attack {
  const char* name;
  // Makes the setup and does what the attacker does before the run.
  std::function<void(ElevatedAttackTest&)> prepare;
  // The run, as an unattended one: its exit code.
  std::function<SetupExitCode(ElevatedAttackTest&)> run;
  // Looks at the machine afterwards.
  std::function<void(ElevatedAttackTest&, SetupExitCode)> check;
};

class ElevatedAttackTest : public InstallFixture, public ::testing::WithParamInterface<Attack> {
 public:
  using InstallFixture::machine;
  using InstallFixture::Put;
  using InstallFixture::Read;
  using InstallFixture::WriteSetup;

  ElevatedAttackTest() {
    machine.SetEnvironmentVariable("TMP", "C:\\Temp");
    EXPECT_TRUE(machine.CreateFolderTree("C:\\Temp"));
    EngineTemporaryFiles().DeleteAll(machine);
  }
  ~ElevatedAttackTest() override { EngineTemporaryFiles().DeleteAll(machine); }

  static PackageRecipe Product(const std::string& folder, const std::string& content) {
    PackageRecipe recipe;
    recipe.Set(names::kSectionInstallFolder, names::kKeyDefaultInstallPath, folder);
    recipe.File(1, "app.exe", kInstallAlias, content);
    recipe.File(2, "readme.txt", kInstallAlias, "read me");
    return recipe;
  }

  // A split setup on the disc D:, run as the copy its first start places in a private folder.
  void SplitSetupRunFromItsCopy(PackageRecipe recipe) {
    recipe.form = PackageForm::Split;
    recipe.volumeSize = 1;  // a data file per piece
    WriteSetup(recipe, "D:\\setup.exe");
    const std::string copy = "C:\\Windows\\Temp\\setup-0123456789abcdef\\";
    EXPECT_TRUE(machine.CreateFolderTree(copy));
    EXPECT_TRUE(machine.CopyFileTo("D:\\setup.exe", copy + "setup.exe", true));
    EXPECT_TRUE(machine.CopyFileTo("D:\\_Setup.dat", copy + "_setup.dat", true));
    Put(copy + "setup.exe.bpt", "D:\\\r\n");
    machine.SetProgramPath(copy + "setup.exe");
  }

  // An interactive run whose windows let the attacker act between the loading and the install.
  SetupExitCode RunWithAttack(std::function<void(TInstallWizard&)> attack) {
    struct Windows : TRunWindows {
      std::function<void(TInstallWizard&)> attack;
      void RunInstall(TInstallWizard& wizard) override {
        attack(wizard);
        wizard.Install();
      }
    } windows;
    windows.attack = std::move(attack);
    return RunSetup(machine, windows, Context());
  }

  SetupExitCode RunSilently() {
    TRunWindows windows;
    TRunContext context = Context();
    context.CommandTail = "/S /LOG=C:\\Temp\\setup.log";
    return RunSetup(machine, windows, context);
  }
  std::string Log() {
    return machine.FileExists("C:\\Temp\\setup.log") ? Read("C:\\Temp\\setup.log") : "";
  }
  size_t Starts() {
    size_t n = 0;
    for (const JournalEntry& e : machine.Journal())
      n += e.kind == JournalKind::Execute || e.kind == JournalKind::StartProcess;
    return n;
  }
};

TEST_P(ElevatedAttackTest, LeavesNothingForTheAttacker) {
  GetParam().prepare(*this);
  const SetupExitCode code = GetParam().run(*this);
  GetParam().check(*this, code);
}

const Attack kAttacks[] = {
    // H2: a web page saved "_Setup.dat" (and its data files) into the download folder.
    {"SideFileBesideAnAppendedSetup",
     [](ElevatedAttackTest& t) {
       PackageRecipe planted = ElevatedAttackTest::Product("C:\\Planted", "planted");
       planted.form = PackageForm::Split;
       t.WriteSetup(planted, "C:\\Elsewhere\\setup.exe");
       t.WriteSetup(ElevatedAttackTest::Product("C:\\App", "program"), "C:\\Downloads\\setup.exe");
       for (const char* file : {"_Setup.dat", "Data\\_0001.dat"})
         t.Put(std::string("C:\\Downloads\\") + file,
               t.Read(std::string("C:\\Elsewhere\\") + file));
     },
     [](ElevatedAttackTest& t) { return t.RunSilently(); },
     [](ElevatedAttackTest& t, SetupExitCode code) {
       EXPECT_EQ(code, SetupExitCode::Success) << t.Log();
       EXPECT_EQ(t.Read("C:\\App\\app.exe"), "program");
       EXPECT_FALSE(t.machine.Exists("C:\\Planted"));
       EXPECT_EQ(t.Starts(), 0u);
     }},
    // H2: a data file of a split package changed after the build.
    {"DataFileChangedAfterTheBuild",
     [](ElevatedAttackTest& t) {
       t.SplitSetupRunFromItsCopy(ElevatedAttackTest::Product("C:\\App", "program"));
       std::string second = t.Read("D:\\Data\\_0002.dat");
       second[second.size() / 2] ^= 0x20;
       t.Put("D:\\Data\\_0002.dat", second);
     },
     [](ElevatedAttackTest& t) { return t.RunSilently(); },
     [](ElevatedAttackTest& t, SetupExitCode code) {
       EXPECT_EQ(code, SetupExitCode::Failed);
       EXPECT_NE(t.Log().find("_0002.dat does not match the setup program"), std::string::npos)
           << t.Log();
       EXPECT_FALSE(t.machine.Exists("C:\\App"));
       EXPECT_EQ(t.Starts(), 0u);
     }},
    // H2: "_Setup.dat" changed after the build, the data files left alone.
    {"SideFileChangedAfterTheBuild",
     [](ElevatedAttackTest& t) {
       t.SplitSetupRunFromItsCopy(ElevatedAttackTest::Product("C:\\App", "program"));
       std::string side = t.Read("C:\\Windows\\Temp\\setup-0123456789abcdef\\_setup.dat");
       side[10] ^= 0x20;
       t.Put("C:\\Windows\\Temp\\setup-0123456789abcdef\\_setup.dat", side);
     },
     [](ElevatedAttackTest& t) { return t.RunSilently(); },
     [](ElevatedAttackTest& t, SetupExitCode code) {
       EXPECT_EQ(code, SetupExitCode::Failed);
       EXPECT_NE(t.Log().find("does not match the setup program"), std::string::npos) << t.Log();
       EXPECT_FALSE(t.machine.Exists("C:\\App"));
       EXPECT_TRUE(EngineTemporaryFiles().Files().empty());
     }},
    // H1: the user's temporary folder, which HKCU\Environment can point anywhere the user owns,
    // gets nothing of an elevated run: no library, no wizard file, no copy of a split setup.
    {"TemporaryFolderOfTheUser",
     [](ElevatedAttackTest& t) {
       t.machine.SetEnvironmentVariable("TMP", "C:\\Users\\Administrator\\Mine");
       t.machine.SetEnvironmentVariable("TEMP", "C:\\Users\\Administrator\\Mine");
       EXPECT_TRUE(t.machine.CreateFolderTree("C:\\Users\\Administrator\\Mine"));
       PackageRecipe recipe = ElevatedAttackTest::Product("C:\\App", "program");
       recipe.WizardFile(7, "back.bmp", kWizardResource, "BM picture");
       recipe.form = PackageForm::Split;
       t.WriteSetup(recipe, "D:\\setup.exe");
     },
     [](ElevatedAttackTest& t) { return t.RunSilently(); },
     [](ElevatedAttackTest& t, SetupExitCode code) {
       EXPECT_EQ(code, SetupExitCode::Success) << t.Log();
       EXPECT_TRUE(t.machine.ListFolder("C:\\Users\\Administrator\\Mine").empty());
       ASSERT_EQ(t.Starts(), 1u);  // the copy, in the system's temporary folder
       const std::string copy = t.machine.Journal().back().path;
       EXPECT_TRUE(t.machine.IsPrivateFolder(FolderOf(copy))) << copy;
       EXPECT_TRUE(StartsWithText(copy, "C:\\Windows\\Temp\\setup-")) << copy;
     }},
    // H1: the run's folder renamed away, and a program of the package overwritten or removed,
    // between the moment the run writes it and the moment it runs it.
    {"RunFolderSwappedBetweenWriteAndUse",
     [](ElevatedAttackTest& t) {
       PackageRecipe recipe = ElevatedAttackTest::Product("C:\\App", "program");
       recipe.WizardFile(7, "tools\\tool.exe", kComponentProgram, "MZ component");
       recipe.setup.FileList.back().Folder = "Z:\\build\\tools";
       recipe.setup.ComponentList = {
           {"Tool", 0, "", "Z:\\build\\tools\\tool.exe", 1, "", "", "", ""}};
       t.WriteSetup(recipe, "C:\\Downloads\\setup.exe");
     },
     [](ElevatedAttackTest& t) {
       return t.RunWithAttack([&t](TInstallWizard& wizard) {
         const std::string program = wizard.CompileInfo.ComponentList[0].ProgramPath;
         const std::string folder = wizard.WorkFolder;
         EXPECT_TRUE(StartsWithText(program, folder + "\\")) << program;
         EXPECT_FALSE(t.machine.RenameFile(folder, folder + "-away"));
         EXPECT_FALSE(t.machine.OpenFile(program, FileAccess::Write, file_share::kAll,
                                         FileCreate::OpenExisting));
         EXPECT_FALSE(t.machine.RemoveFile(program));
         EXPECT_FALSE(t.machine.RenameFile(program, program + ".away"));
       });
     },
     [](ElevatedAttackTest& t, SetupExitCode code) {
       EXPECT_EQ(code, SetupExitCode::Success);
       ASSERT_EQ(t.Starts(), 1u);
       const std::string program = t.machine.Journal().back().path;
       EXPECT_TRUE(StartsWithText(program, "C:\\Windows\\Temp\\setup-")) << program;
       EXPECT_EQ(t.Read(program), "MZ component");
     }},
};

INSTANTIATE_TEST_SUITE_P(Engine, ElevatedAttackTest, ::testing::ValuesIn(kAttacks),
                         [](const ::testing::TestParamInfo<Attack>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
}  // namespace setupkit::test
