// A setup program of each form started on the machine: the product is installed, the temporary
// folder is left clean, and the run's messages and exit codes are what a user sees.
#include "e2e_support.h"

#include <windows.h>

#include "package/solid.h"

namespace setupkit::e2e {
namespace {

class InstallTest : public SetupTest {
 protected:
  // Nothing of the run is in the user's temporary folder, and nothing is left of it in the
  // system's but the folder a relaunched copy ran from.
  void ExpectTempClean(size_t keptRunFolders = 0) {
    EXPECT_EQ(FolderNames(temp), std::vector<std::string>{});
    EXPECT_EQ(NewRunFolders().size(), keptRunFolders);
  }
};

TEST_F(InstallTest, AppendedPackageInstalls) {
  PackageContents contents = Product();
  // A wizard picture: written to a folder of its own in the temporary folder at start-up.
  contents.Setup.FileList.push_back(
      {9, "Z:\\b\\pics\\logo.bmp", "", "", 0, 45000.5, kWizardResource, 0});
  contents.Payload[9] = FromBytes(DocBytes());
  WriteOptions options;
  options.Method = 2;
  RunResult run = Run(WriteSetup(std::move(contents), options, disc));
  EXPECT_EQ(run.ExitCode, 0u);
  EXPECT_TRUE(run.Boxes.empty());
  ExpectProductInstalled();
  EXPECT_FALSE(machine.Exists(app + "\\logo.bmp"));
  // The engine deleted its files and then their run folder when it was unloaded.
  ExpectTempClean();
}

TEST_F(InstallTest, ThousandsOfSmallFilesInstall) {
  // Each file is a block of its own: the codec module must not cost anything per block.
  constexpr uint32_t kFiles = 5000;
  PackageContents contents = Product();
  for (uint32_t i = 0; i < kFiles; ++i) {
    const std::string number = std::to_string(i);
    contents.Setup.FileList.push_back({100 + i, "Z:\\b\\f" + number + ".txt",
                                       kInstallAlias + "\\many", "", 0, 45000.5, kProductFile,
                                       kFlagOverwrite});
    const std::string text = "file " + number + "\r\n";
    contents.Payload[100 + i] = FromBytes(Bytes(text.begin(), text.end()));
  }
  WriteOptions options;
  options.Method = 2;
  options.Threads = 2;
  RunResult run = Run(WriteSetup(std::move(contents), options, disc));
  EXPECT_EQ(run.ExitCode, 0u);
  EXPECT_TRUE(run.Boxes.empty());
  ExpectProductInstalled();
  EXPECT_EQ(FolderNames(app + "\\many").size(), kFiles);
  for (uint32_t i : {0u, 2500u, kFiles - 1})
    EXPECT_EQ(ReadText(app + "\\many\\f" + std::to_string(i) + ".txt"),
              "file " + std::to_string(i) + "\r\n");
}

TEST_F(InstallTest, ResourcePackageInstalls) {
  // The package stream in the launcher's "ISPA"/"MEDIA" resource, as the builder writes it.
  WriteOptions options;
  options.Method = 2;
  options.Form = PackageForm::Resource;
  RunResult run = Run(WriteSetup(Product(), options, disc));
  EXPECT_EQ(run.ExitCode, 0u);
  EXPECT_TRUE(run.Boxes.empty());
  ExpectProductInstalled();
  ExpectTempClean();
}

TEST_F(InstallTest, SplitPackageRelaunchesFromTempAndReadsItsDiscs) {
  WriteOptions options;
  options.Method = 2;
  options.Form = PackageForm::Split;
  options.VolumeSize = 1;  // each piece in a data file of its own
  const std::string setup = WriteSetup(Product(), options, disc);
  ASSERT_TRUE(machine.FileExists(disc + "Data\\_0002.dat"));
  // The second disc is not in the drive yet: the prompt puts it there and goes on.
  const std::string away = work + "_0002.dat";
  ASSERT_TRUE(machine.RenameFile(disc + "Data\\_0002.dat", away));
  // A folder of a name anyone could know, planted before: never used.
  ASSERT_TRUE(machine.CreateFolderTree(temp + "Setup"));
  machine.WriteFileBytes(temp + "Setup\\Setup.exe", std::string("old"));

  int prompts = 0;
  RunResult run = Run(setup, [&](const SeenBox& box) {
    EXPECT_EQ(box.Title, GbkToWide(kProduct));
    ++prompts;
    EXPECT_TRUE(machine.RenameFile(away, disc + "Data\\_0002.dat"));
    return IDOK;
  });
  EXPECT_EQ(run.ExitCode, 0u);
  EXPECT_EQ(prompts, 1);
  ExpectProductInstalled();
  // The copy and its side file stay in a private folder of their own in the system's temporary
  // folder; its note is gone; nothing was left beside the first start, nor in the user's folder.
  EXPECT_EQ(machine.ReadFileBytes(temp + "Setup\\Setup.exe"), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(FolderNames(temp), std::vector<std::string>{"Setup"});
  const std::vector<std::string> kept = NewRunFolders();
  ASSERT_EQ(kept.size(), 1u);
  const std::string copyFolder = kept[0];
  EXPECT_TRUE(machine.IsPrivateFolder(copyFolder)) << copyFolder;
  EXPECT_EQ(FolderNames(copyFolder), (std::vector<std::string>{"Setup.exe", "_setup.dat"}));
  EXPECT_EQ(machine.ReadFileBytes(copyFolder + "Setup.exe"), machine.ReadFileBytes(setup));
  EXPECT_FALSE(machine.Exists(disc + "Setup.exe.bpt"));
}

TEST_F(InstallTest, SolidSplitPackageInstallsWithItsGroupsAcrossDiscs) {
  PackageContents contents = Product();
  // Read at start-up from a group of its own.
  contents.Setup.FileList.push_back(
      {9, "Z:\\b\\pics\\logo.bmp", "", "", 0, 45000.5, kWizardResource, 0});
  contents.Payload[9] = FromBytes(DocBytes());
  WriteOptions options;
  options.Method = kSolidMethod;
  options.Form = PackageForm::Split;
  options.SolidGroupSize = 100000;  // app.exe over three groups
  options.VolumeSize = 500;         // groups running on into the next disc
  const std::string setup = WriteSetup(std::move(contents), options, disc);
  ASSERT_TRUE(machine.FileExists(disc + "Data\\_0003.dat"));
  RunResult run = Run(setup);
  EXPECT_EQ(run.ExitCode, 0u);
  EXPECT_TRUE(run.Boxes.empty());
  ExpectProductInstalled();
  EXPECT_FALSE(machine.Exists(app + "\\logo.bmp"));
  // Only the private folder the copy ran from stays.
  ExpectTempClean(1);
  EXPECT_TRUE(machine.IsPrivateFolder(NewRunFolders().at(0)));
}

TEST_F(InstallTest, CancelAtTheDiscPromptEndsWithoutFinishActions) {
  WriteOptions options;
  options.Method = 1;
  options.Form = PackageForm::Split;
  options.VolumeSize = 1;
  PackageContents contents = Product();
  contents.Payload[3] = FromBytes(TheRuntime().Marker);
  contents.Setup.FileList.push_back(
      {3, "Z:\\b\\run.exe", kInstallAlias, "", 0, 45000.5, kProductFile, kFlagOverwrite});
  AddSetting(contents.Setup, names::kSectionFinished, names::kKeyRunApp, "Run,Z:\\b\\run.exe");
  const std::string setup = WriteSetup(std::move(contents), options, disc);
  ASSERT_TRUE(machine.RemoveFile(disc + "Data\\_0002.dat"));

  int prompts = 0;
  RunResult run = Run(setup, [&](const SeenBox&) {
    ++prompts;
    return IDCANCEL;
  });
  EXPECT_EQ(run.ExitCode, 0u);
  EXPECT_EQ(prompts, 1);
  EXPECT_FALSE(machine.Exists(marker));
  EXPECT_FALSE(machine.Exists(app + "\\run.exe"));
}

TEST_F(InstallTest, FinishActionsRunInOrderAfterACompletedRun) {
  PackageContents contents = Product();
  for (uint32_t index : {3u, 4u, 5u}) contents.Payload[index] = FromBytes(TheRuntime().Marker);
  for (const char* name : {"run.exe", "readme.exe", "link.exe"})
    contents.Setup.FileList.push_back({uint32_t(contents.Setup.FileList.size()),
                                       std::string("Z:\\b\\") + name, kInstallAlias, "", 0, 45000.5,
                                       kProductFile, kFlagOverwrite});
  // The three records above got indexes 3, 4 and 5.
  AddSetting(contents.Setup, names::kSectionFinished, names::kKeyRunApp, "Run,\"Z:\\b\\run.exe\"");
  AddSetting(contents.Setup, names::kSectionFinished, names::kKeyReadme,
             "Read,\"Z:\\b\\readme.exe\"");
  AddSetting(contents.Setup, names::kSectionFinished, names::kKeyStartPage,
             "Home,http://home.invalid/");
  AddSetting(contents.Setup, "", names::kKeyMessageAfter, "done");
  AddSetting(contents.Setup, "", names::kKeyLinkAfter, app + "\\link.exe");
  WriteOptions options;
  options.Method = 1;
  // The finish actions start through the desktop's shell, whose environment the programs get:
  // they find the marker's name beside them.
  ASSERT_TRUE(machine.CreateFolderTree(app));
  const std::wstring markerName = GbkToWide(marker);
  machine.WriteFileBytes(app + "\\marker-path.txt", markerName.data(),
                         markerName.size() * sizeof(wchar_t));
  RunResult run = Run(WriteSetup(std::move(contents), options, disc));
  EXPECT_EQ(run.ExitCode, 0u);
  ASSERT_EQ(run.Boxes.size(), 1u);
  EXPECT_EQ(run.Boxes[0].Text, L"done");

  // Each marker program wrote its creation time and name; the box's answer lies between.
  std::vector<std::pair<uint64_t, std::string>> events{{run.Boxes[0].AnsweredAt, "box"}};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string lines = machine.Exists(marker) ? ReadText(marker) : "";
    if (std::count(lines.begin(), lines.end(), '\n') >= 3) break;
    Sleep(100);
  }
  std::istringstream lines(ReadText(marker));
  uint64_t time;
  std::string name;
  while (lines >> time >> name) events.push_back({time, name});
  std::sort(events.begin(), events.end());
  std::vector<std::string> order;
  for (const auto& event : events) order.push_back(event.second);
  EXPECT_EQ(order, (std::vector<std::string>{"run.exe", "readme.exe", "box", "link.exe"}));
  auto main =
      machine.OpenKey(RootKey::CurrentUser, "SoftWare\\MicroSoft\\Internet Explorer\\Main", false);
  ASSERT_TRUE(main);
  EXPECT_EQ(main->GetString("Start Page"), "http://home.invalid/");
  EXPECT_TRUE(main->DeleteValue("Start Page"));
}

// The launcher reads the same trailer first and, finding no package, calls no engine: the run
// ends quietly with nothing installed.
TEST_F(InstallTest, NoPackageDataInstallsNothing) {
  PackageContents contents = Product();
  WriteOptions options;
  options.Method = 1;
  const std::string setup = WriteSetup(std::move(contents), options, disc);
  Bytes bytes = machine.ReadFileBytes(setup);
  std::fill_n(bytes.end() - 108, 4, 0);
  machine.WriteFileBytes(setup, bytes.data(), bytes.size());

  RunResult run = Run(setup);
  EXPECT_EQ(run.ExitCode, 0u);
  EXPECT_TRUE(run.Boxes.empty());
  EXPECT_FALSE(machine.Exists(app));
  ExpectTempClean();
}

TEST_F(InstallTest, DamagedSupportBlockEndsWithTheErrorBox) {
  WriteOptions options;
  options.Method = 1;
  const std::string setup = WriteSetup(Product(), options, disc);
  Bytes bytes = machine.ReadFileBytes(setup);
  // Spoil the zlib header of the support block, whose offset is the trailer word at 76.
  const size_t trailer = bytes.size() - 108;
  uint32_t offset = 0;
  std::memcpy(&offset, &bytes[trailer + 76], 4);
  bytes[offset] ^= 0xFF;
  bytes[offset + 1] ^= 0xFF;
  machine.WriteFileBytes(setup, bytes.data(), bytes.size());

  RunResult run = Run(setup);
  EXPECT_EQ(run.ExitCode, 1u);
  ASSERT_FALSE(run.Boxes.empty());
  EXPECT_EQ(run.Boxes[0].Title, kErrorBoxTitle);
  EXPECT_FALSE(machine.Exists(app));
}

}  // namespace
}  // namespace setupkit::e2e
