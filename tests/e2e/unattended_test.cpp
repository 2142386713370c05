// Setups run by a script: switches in, no window out, the install log and the exit code telling
// what happened.
#include "e2e_support.h"

#include <windows.h>
#include <commctrl.h>

#include "tests/win/support/automation.h"
#include "tests/win/support/module_beside_test.h"

namespace setupkit::e2e {
namespace {

constexpr DWORD kFailed = 1603;
constexpr DWORD kBadUsage = 1639;
constexpr DWORD kAnotherSetupRunning = 1618;
const std::string kDesktop = "\xD7\xC0\xC3\xE6";  // 桌面

class UnattendedTest : public SetupTest {
 protected:
  // The setup started with switches; every visible top-level window of another process seen
  // during the run is collected.
  RunResult RunSilently(const std::string& exe, const std::wstring& switches,
                        const RunWatch& also = nullptr) {
    return RunProgram(GbkToWide(exe), switches, nullptr, 120, [&] {
      for (HWND window : TopLevelWindows()) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        if (pid != GetCurrentProcessId() && IsWindowVisible(window))
          windowsSeen.insert(ClassOf(window) + L" \"" + WindowText(window) + L"\"");
      }
      if (also) also();
    });
  }
  std::string Setup(PackageContents contents) {
    WriteOptions options;
    options.Method = 2;
    return WriteSetup(std::move(contents), options, disc);
  }
  // The log as UTF-8 text turned back to GBK, to compare with the product's paths.
  std::string LogText(const std::string& path) {
    if (!machine.FileExists(path)) return {};
    return Utf8ToGbk(ReadText(path));
  }
  static void ExpectLines(const std::string& log, const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
      EXPECT_NE(log.find(line), std::string::npos) << line << "\n--- log:\n" << log;
  }

  std::set<std::wstring> windowsSeen;
};

TEST_F(UnattendedTest, SilentInstallShowsNoWindowAndLogsToTheTemporaryFolder) {
  PackageContents contents = Product();
  // Each would show a box in an interactive run.
  AddSetting(contents.Setup, "", names::kKeyMessageBefore, "before");
  AddSetting(contents.Setup, "", names::kKeyMessageAfter, "after");
  const RunResult run = RunSilently(Setup(std::move(contents)), L"/S");
  EXPECT_EQ(run.ExitCode, 0u);
  EXPECT_TRUE(run.Boxes.empty());
  EXPECT_EQ(windowsSeen, std::set<std::wstring>{});
  ExpectProductInstalled();
  ExpectLines(
      LogText(temp + "Setup-install.log"),
      {"message box (OK), not shown: before -> answered OK", "result: installed; exit code 0"});

  // The values package managers read beside the Uninstall entry.
  auto entry = machine.OpenKey(RootKey::LocalMachine, std::string(kUninstallKeyBase) + id, false);
  ASSERT_TRUE(entry);
  const uint64_t bytes = AppBytes().size() + DocBytes().size() + TheRuntime().Uninstaller.size();
  EXPECT_EQ(entry->GetValue("EstimatedSize"), RegValue::Dword(uint32_t((bytes + 1023) / 1024)));
  SYSTEMTIME today;
  GetLocalTime(&today);
  char date[16];
  wsprintfA(date, "%04u%02u%02u", today.wYear, today.wMonth, today.wDay);
  EXPECT_EQ(entry->GetString("InstallDate"), std::string(date));
  EXPECT_EQ(entry->GetValue("NoModify"), RegValue::Dword(1));
  EXPECT_EQ(entry->GetValue("NoRepair"), RegValue::Dword(1));
}

TEST_F(UnattendedTest, SilentWithProgressShowsItsProgressWindowAndNoOther) {
  // A component run after the files holds the setup until its window has been looked at.
  machine.WriteFileBytes(work + "hold.exe", TheRuntime().Marker.data(), TheRuntime().Marker.size());
  const std::string go = work + "go";
  SetEnvironmentVariableW(L"SETUPKIT_E2E_WAIT_FOR", GbkToWide(go).c_str());
  PackageContents contents = Product();
  contents.Setup.ComponentList = {{"Hold", 0, "", work + "hold.exe", 1, "", "", "", ""}};
  const std::string setup = Setup(std::move(contents));
  bool looked = false;
  const RunResult run = RunSilently(setup, L"/SP", [&] {
    if (looked) return;
    HWND window = automation::WaitForWindow(L"TfrmSilentProgress", 0, 0);
    HWND bar = window ? automation::FindControl(window, L"ProgressBar1") : nullptr;
    // Seen from the start of the install run; looked at once the files are written and the
    // component holds the run: the bar is full and names the last of them.
    if (!bar || SendMessageW(bar, PBM_GETPOS, 0, 0) == 0 ||
        SendMessageW(bar, PBM_GETPOS, 0, 0) != SendMessageW(bar, PBM_GETRANGE, FALSE, 0))
      return;
    looked = true;
    EXPECT_EQ(ClassOf(bar), PROGRESS_CLASSW);
    EXPECT_TRUE(automation::Text(automation::FindControl(window, L"Label1"))
                    .ends_with(GbkToWide(kProduct + ".txt")));
    Sleep(300);                                         // settled, for people to look at
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // the picture is encoded with COM
    EXPECT_TRUE(automation::SaveScreenshot(
        window, GbkToWide(test::ExeFolder()) + L"unattended-progress.png"));
    machine.WriteFileBytes(go, std::string("go"));
  });
  SetEnvironmentVariableW(L"SETUPKIT_E2E_WAIT_FOR", nullptr);
  EXPECT_TRUE(looked);
  EXPECT_EQ(run.ExitCode, 0u);
  EXPECT_TRUE(run.Boxes.empty());
  EXPECT_EQ(windowsSeen,
            std::set<std::wstring>{L"TfrmSilentProgress \"" + GbkToWide(kProduct) + L"\""});
  ExpectProductInstalled();
}

TEST_F(UnattendedTest, LanguageNotInThePackageIsBadUsage) {
  const RunResult run = RunSilently(Setup(Product()), L"/S /LANG=Klingon");
  EXPECT_EQ(run.ExitCode, kBadUsage);
  EXPECT_EQ(windowsSeen, std::set<std::wstring>{});
  ExpectLines(LogText(temp + "Setup-install.log"),
              {"/LANG names no language of this package: Klingon", "exit code 1639"});
  EXPECT_FALSE(machine.Exists(app));
}

TEST_F(UnattendedTest, FolderComponentsAndTasksChangeWhatIsInstalled) {
  // Two components, each a copy of the marker program that notes its start.
  machine.WriteFileBytes(work + "tool.exe", TheRuntime().Marker.data(), TheRuntime().Marker.size());
  machine.WriteFileBytes(work + "extra.exe", TheRuntime().Marker.data(),
                         TheRuntime().Marker.size());
  PackageContents contents = Product();
  contents.Setup.ComponentList = {{"Tool", 0, "", work + "tool.exe", 1, "", "", "", ""},
                                  {"Extra", 0, "", work + "extra.exe", 1, "", "", "", ""}};
  const std::string link = "setupkit-" + id.substr(0, 8);
  contents.Setup.ShortcutList.push_back({kDesktop, link, "Z:\\b\\app.exe", 0, "", "", ""});
  const std::string chosen = work + "Chosen Place";
  const std::string log = work + "install log.txt";
  const RunResult run =
      RunSilently(Setup(std::move(contents)), L"/s /DIR=\"" + GbkToWide(chosen) +
                                                  L"\" /COMPONENTS=extra /TASKS=Desktop /LOG=\"" +
                                                  GbkToWide(log) + L"\"");
  const std::string desktopLink =
      machine.SpecialFolder(folder_id::kDesktopDirectory) + "\\" + link + ".lnk";
  const bool linked = machine.FileExists(desktopLink);
  (void)machine.RemoveFile(desktopLink);  // clean-up: whether it was there is `linked`

  EXPECT_EQ(run.ExitCode, 0u);
  EXPECT_EQ(windowsSeen, std::set<std::wstring>{});
  EXPECT_EQ(machine.ReadFileBytes(chosen + "\\app.exe"), AppBytes());
  EXPECT_FALSE(machine.Exists(app));
  EXPECT_TRUE(linked);
  // No start-menu task: neither the product's shortcuts nor the uninstaller's.
  EXPECT_FALSE(machine.Exists(machine.SpecialFolder(folder_id::kPrograms) + "\\" + menuFolder));
  const std::string started = ReadText(marker);
  EXPECT_NE(started.find("extra.exe"), std::string::npos) << started;
  EXPECT_EQ(started.find("tool.exe"), std::string::npos) << started;
  auto vendor = machine.OpenKey(RootKey::CurrentUser, vendorKey, false);
  ASSERT_TRUE(vendor);
  EXPECT_EQ(vendor->GetString("Path"), chosen);

  // Every file, value, shortcut and program of the run is in the log.
  const std::string uninstaller = chosen + "\\" + UninstallerName() + ".exe";
  ExpectLines(
      LogText(log),
      {"switches", "/COMPONENTS=extra", "folder: " + chosen + "; components: Extra",
       "file written: " + chosen + "\\app.exe",
       "file written: " + chosen + "\\docs\\" + kProduct + ".txt",
       "registry value written: HKEY_CURRENT_USER\\" + vendorKey + " | Path = \"" + chosen + "\"",
       "registry value written: HKEY_CURRENT_USER\\" + vendorKey + " | Count = dword 26",
       "shortcut written: " + desktopLink, "program started: " + work + "extra.exe",
       "uninstaller written: " + uninstaller,
       "registry value written: "
       "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" +
           id + " | UninstallString",
       "result: installed; exit code 0"});
}

// An add-on in an unattended run gets its silent command line, and its exit code counts: a
// failure ends the setup with 1603 and the code in the log and leaves nothing; a restart it asks
// for ends the setup with 3010.
TEST_F(UnattendedTest, ComponentsRunSilentlyAndTheirExitCodesCount) {
  machine.WriteFileBytes(work + "tool.exe", TheRuntime().Marker.data(), TheRuntime().Marker.size());
  struct Case {
    const char* silent;
    DWORD exitCode;
    std::vector<std::string> logged;
    bool installed;
  } cases[] = {
      {"/quiet --exit=7",
       kFailed,
       {"the component Tool ended with exit code 7", "exit code 1603"},
       false},
      {"/quiet --exit=3010",
       3010,
       {"the component Tool ended with exit code 3010: installed, a restart completes it",
        "result: a component asks for a restart; exit code 3010"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.silent);
    PackageContents contents = Product();
    contents.Setup.ComponentList = {
        {"Tool", 0, "--shown", work + "tool.exe", 1, "", "", c.silent, ""}};
    const std::string log = work + "components.log";
    const RunResult run =
        RunSilently(Setup(std::move(contents)), L"/S /LOG=\"" + GbkToWide(log) + L"\"");
    EXPECT_EQ(run.ExitCode, c.exitCode);
    EXPECT_EQ(windowsSeen, std::set<std::wstring>{});
    EXPECT_NE(ReadText(marker).find(std::string("tool.exe args=") + c.silent), std::string::npos)
        << ReadText(marker);
    ExpectLines(LogText(log), c.logged);
    EXPECT_EQ(machine.Exists(app + "\\app.exe"), c.installed);
  }
}

// A log named without a folder is written where the setup was started from, though the elevated
// copy that writes it starts elsewhere.
TEST_F(UnattendedTest, ARelativeLogLandsInTheFolderTheSetupWasStartedFrom) {
  const std::string setup = Setup(Product());
  const std::string here = work + "started here";
  ASSERT_TRUE(machine.CreateFolderTree(here));
  wchar_t previous[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(GbkToWide(here).c_str()));
  const RunResult run = RunSilently(setup, L"/S /LOG=setup.log");
  SetCurrentDirectoryW(previous);
  EXPECT_EQ(run.ExitCode, 0u);
  ExpectLines(LogText(here + "\\setup.log"), {"result: installed; exit code 0"});
}

TEST_F(UnattendedTest, DamagedPackageFailsWithItsCodeAndALogLine) {
  const std::string setup = Setup(Product());
  {
    // Payload bytes right after the launcher: the first file's block no longer decodes.
    Bytes bytes = machine.ReadFileBytes(setup);
    for (size_t i = 0; i < 4000; ++i) bytes[TheRuntime().Launcher.size() + 64 + i] ^= 0x5A;
    machine.WriteFileBytes(setup, bytes.data(), bytes.size());
  }
  const RunResult run = RunSilently(setup, L"/S");
  EXPECT_EQ(run.ExitCode, kFailed);
  EXPECT_TRUE(run.Boxes.empty());
  EXPECT_EQ(windowsSeen, std::set<std::wstring>{});
  ExpectLines(LogText(temp + "Setup-install.log"), {"result: error: ", "exit code 1603"});
  EXPECT_FALSE(machine.Exists(app + "\\app.exe"));
}

TEST_F(UnattendedTest, FileHeldOpenFailsTheSilentRunAndStaysAsItWas) {
  ASSERT_TRUE(machine.CreateFolderTree(app));
  machine.WriteFileBytes(app + "\\app.exe", std::string("old program"));
  HANDLE held = CreateFileW(GbkToWide(app + "\\app.exe").c_str(), GENERIC_READ, FILE_SHARE_READ,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const RunResult run = RunSilently(Setup(Product()), L"/S");
  CloseHandle(held);
  EXPECT_EQ(run.ExitCode, kFailed);
  EXPECT_TRUE(run.Boxes.empty());
  EXPECT_EQ(ReadText(app + "\\app.exe"), "old program");
  ExpectLines(LogText(temp + "Setup-install.log"),
              {"file in use by another program: " + app + "\\app.exe", "exit code 1603"});
  EXPECT_FALSE(machine.Exists(app + "\\" + UninstallerName() + ".exe"));
}

TEST_F(UnattendedTest, SecondSetupOfTheSameProductDuringASilentInstallGetsItsCode) {
  // The first setup's component waits for the go file: the setup is held mid-run.
  machine.WriteFileBytes(work + "hold.exe", TheRuntime().Marker.data(), TheRuntime().Marker.size());
  const std::string go = work + "go";
  SetEnvironmentVariableW(L"SETUPKIT_E2E_WAIT_FOR", GbkToWide(go).c_str());
  PackageContents contents = Product();
  contents.Setup.ComponentList = {{"Hold", 0, "", work + "hold.exe", 0, "", "", "", ""}};
  const std::string setup = Setup(std::move(contents));
  const std::string secondLog = work + "second.log";
  RunResult second;
  bool secondRan = false;
  const RunResult first = RunSilently(setup, L"/S", [&] {
    // The first holds the product once it logged its choices.
    if (secondRan || LogText(temp + "Setup-install.log").find("folder: ") == std::string::npos)
      return;
    secondRan = true;
    second = RunProgram(GbkToWide(setup), L"/S /LOG=\"" + GbkToWide(secondLog) + L"\"");
    machine.WriteFileBytes(go, std::string("go"));
  });
  SetEnvironmentVariableW(L"SETUPKIT_E2E_WAIT_FOR", nullptr);
  ASSERT_TRUE(secondRan);
  EXPECT_EQ(second.ExitCode, kAnotherSetupRunning);
  EXPECT_TRUE(second.Boxes.empty());
  ExpectLines(LogText(secondLog), {"another setup of this product is running; exit code 1618"});
  EXPECT_EQ(first.ExitCode, 0u);
  ExpectProductInstalled();
}

}  // namespace
}  // namespace setupkit::e2e
