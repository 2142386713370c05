// Faults during a setup's run on the machine: a file held open is skipped and nothing else is
// lost; a run that fails puts back the read-only file it replaced; a setup killed mid-run is
// followed by one that completes and an uninstall that leaves nothing.
#include "e2e_support.h"
#include "wizard_walk.h"

#include <windows.h>

#include <thread>

#include "tests/win/support/automation.h"

namespace setupkit::e2e {
namespace {

class FaultTest : public SetupTest {
 protected:
  // Every file and folder below folder, as "path" lines, for comparing before and after.
  std::vector<std::string> Tree(const std::string& folder) {
    std::vector<std::string> tree;
    for (const FolderEntry& e : machine.ListFolder(folder)) {
      const std::string path = folder + "\\" + e.name;
      tree.push_back(path);
      if (e.attributes & file_attr::kDirectory)
        for (const std::string& inner : Tree(path)) tree.push_back(inner);
    }
    return tree;
  }
  // Temporary files and journals the run may leave below work, and its journal.
  std::vector<std::string> Leftovers() {
    std::vector<std::string> left;
    for (const std::string& path : Tree(work.substr(0, work.size() - 1))) {
      const std::string name = FileNameOf(path);
      if (name.rfind("tz_", 0) == 0 || EndsWithText(name, ".rollback")) left.push_back(path);
    }
    // An elevated run's journal lies in the machine's program data.
    const std::string journal =
        machine.SpecialFolder(folder_id::kCommonAppData) + "\\setupkit\\" + id + ".rollback";
    if (machine.FileExists(journal)) left.push_back(journal);
    return left;
  }
  static Bytes Noise(size_t size, uint32_t seed) {
    Bytes bytes(size);
    for (uint8_t& b : bytes) {
      seed = seed * 1103515245 + 12345;
      b = uint8_t(seed >> 16);
    }
    return bytes;
  }
};

TEST_F(FaultTest, FileHeldOpenIsSkippedAfterTwoBoxesAndKeepsItsBytes) {
  ASSERT_TRUE(machine.CreateFolderTree(app));
  machine.WriteFileBytes(app + "\\app.exe", std::string("old program"));
  HANDLE held = CreateFileW(GbkToWide(app + "\\app.exe").c_str(), GENERIC_READ, 0, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  WriteOptions options;
  RunResult run = Run(WriteSetup(Product(), options, disc));
  CloseHandle(held);
  EXPECT_EQ(run.ExitCode, 0u);
  ASSERT_EQ(run.Boxes.size(), 2u);
  for (const SeenBox& box : run.Boxes)
    EXPECT_EQ(box.Text.rfind(GbkToWide("\"" + app + "\\app.exe\""), 0), 0u) << box.Text.size();
  EXPECT_EQ(ReadText(app + "\\app.exe"), "old program");
  EXPECT_EQ(machine.ReadFileBytes(app + "\\docs\\" + kProduct + ".txt"), DocBytes());
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_F(FaultTest, FailedRunPutsBackTheReadOnlyFileItReplaced) {
  // Without pages the run starts at once; with them it runs on the progress page, where the
  // error ends the wizard (a frame whose buttons the run disabled could never be closed).
  for (const bool wizard : {false, true}) {
    SCOPED_TRACE(wizard ? "through the wizard" : "without pages");
    // A previous version's read-only file, replaced before a damaged block ends the run.
    const std::string doc = app + "\\docs\\" + kProduct + ".txt";
    ASSERT_TRUE(machine.CreateFolderTree(app + "\\docs"));
    machine.WriteFileBytes(doc, std::string("old text"));
    ASSERT_TRUE(machine.SetAttributes(doc, file_attr::kReadOnly));
    const std::vector<std::string> before = Tree(work + kProduct);
    PackageContents contents = Product();
    contents.Setup.FileList.push_back(
        {3, "Z:\\b\\big.bin", kInstallAlias, "", 0, 45000.5, kProductFile, kFlagOverwrite});
    contents.Payload[3] = FromBytes(Noise(400000, 7));
    if (wizard) EnablePages(contents.Setup, {kPageReady, kPageProgress, kPageFinish});
    WriteOptions options;
    options.Method = 1;
    const std::string setup = WriteSetup(std::move(contents), options, disc);
    // The payload ends with the last file's block, right before the support block.
    Bytes bytes = machine.ReadFileBytes(setup);
    uint32_t support = 0;
    std::memcpy(&support, &bytes[bytes.size() - 108 + 76], 4);
    for (size_t i = support - 200000; i < support - 199900; ++i) bytes[i] ^= 0x5A;
    machine.WriteFileBytes(setup, bytes.data(), bytes.size());

    RunResult run;
    std::thread user([&] { run = Run(setup); });
    if (wizard) {
      // 安装(&I) on the confirm page, by Enter.
      HWND frame = automation::WaitForWindow(L"TFrmSetup", 0, 60000);
      EXPECT_TRUE(frame) << "no wizard frame";
      // Once the confirm page has the keyboard.
      if (frame && WaitFor([&] { return automation::Focus(frame) != nullptr; }))
        automation::PressKey(frame, VK_RETURN);
    }
    user.join();
    EXPECT_EQ(run.ExitCode, 1u);
    ASSERT_FALSE(run.Boxes.empty());
    EXPECT_NE(run.Boxes.back().Text.find(L"damaged package"), std::wstring::npos);
    EXPECT_EQ(ReadText(doc), "old text");
    EXPECT_TRUE(*machine.Attributes(doc) & file_attr::kReadOnly);
    EXPECT_EQ(Tree(work + kProduct), before);
    EXPECT_FALSE(machine.OpenKey(RootKey::CurrentUser, vendorKey, false));
    EXPECT_FALSE(
        machine.OpenKey(RootKey::LocalMachine, std::string(kUninstallKeyBase) + id, false));
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    ASSERT_TRUE(machine.SetAttributes(doc, file_attr::kNormal));
  }
}

TEST_F(FaultTest, KilledSetupIsFollowedByARunThatCompletesAndACleanUninstall) {
  // Enough data that the run is still copying when it is killed.
  PackageContents contents = Product();
  for (uint32_t i = 0; i < 24; ++i) {
    contents.Setup.FileList.push_back({10 + i, "Z:\\b\\part" + std::to_string(i) + ".bin",
                                       kInstallAlias + "\\parts", "", 0, 45000.5, kProductFile,
                                       kFlagOverwrite});
    contents.Payload[10 + i] = FromBytes(Noise(4 << 20, i));
  }
  WriteOptions options;
  options.Method = 0;
  const std::string setup = WriteSetup(std::move(contents), options, disc);

  // The setup and every program it starts run in a job, killed together.
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  std::wstring commandLine = L"\"" + GbkToWide(setup) + L"\"";
  ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                             nullptr, nullptr, &startup, &process));
  AssignProcessToJobObject(job, process.hProcess);
  ResumeThread(process.hThread);
  auto running = [job] {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
    QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof info,
                              nullptr);
    return info.ActiveProcesses;
  };
  // Killed once a few parts are written.
  bool killed = false;
  for (int i = 0; i < 6000 && !killed && running() > 0; ++i) {
    Sleep(5);
    if (machine.FolderExists(app + "\\parts") && FolderNames(app + "\\parts").size() >= 4)
      killed = TerminateJobObject(job, 9);
  }
  for (int i = 0; i < 200 && running() > 0; ++i) Sleep(50);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  CloseHandle(job);
  ASSERT_TRUE(killed) << "the setup ended before it could be killed";
  EXPECT_FALSE(Leftovers().empty());  // its journal at least

  RunResult again = Run(setup);
  EXPECT_EQ(again.ExitCode, 0u);
  for (const SeenBox& box : again.Boxes) ADD_FAILURE() << WideToGbk(box.Text);
  ExpectProductInstalled();
  EXPECT_EQ(FolderNames(app + "\\parts").size(), 24u);
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});

  auto entry = machine.OpenKey(RootKey::LocalMachine, std::string(kUninstallKeyBase) + id, false);
  ASSERT_TRUE(entry);
  const std::string command = entry->GetString("QuietUninstallString").value_or("");
  const size_t close = command.find('"', 1);
  ASSERT_NE(close, std::string::npos) << command;
  RunResult removal = RunProgram(GbkToWide(command.substr(1, close - 1)), L"/S");
  EXPECT_EQ(removal.ExitCode, 0u);
  // The folder of the uninstaller stays (it was running from there), empty.
  EXPECT_EQ(FolderNames(app), std::vector<std::string>{});
  EXPECT_FALSE(machine.Exists(machine.SpecialFolder(folder_id::kPrograms) + "\\" + menuFolder));
  EXPECT_FALSE(machine.OpenKey(RootKey::LocalMachine, std::string(kUninstallKeyBase) + id, false));
  auto vendor = machine.OpenKey(RootKey::CurrentUser, vendorKey, false);
  EXPECT_TRUE(!vendor || vendor->ValueNames().empty());
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

}  // namespace
}  // namespace setupkit::e2e
