// The uninstaller a setup left behind, started as the system's list of programs starts it: the
// product goes, what the user made stays, and the program, its log and its batch go too.
#include "e2e_support.h"

#include <windows.h>

#include "package/solid.h"

namespace setupkit::e2e {
namespace {

const std::string kQuoteOpen = "\xA1\xB0";                    // “
const std::string kQuoteClose = "\xA1\xB1";                   // ”
const std::string kUninstallButton = "\xD0\xB6\xD4\xD8(&U)";  // 卸载(&U)
const std::string kCancelButton = "\xC8\xA1\xCF\xFB(&C)";     // 取消(&C)

// The uninstaller's window of another process, when it is showing.
HWND FindUninstallWindow() {
  for (HWND window : TopLevelWindows()) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (ClassOf(window) == L"TfrmunInstall" && IsWindowVisible(window) &&
        pid != GetCurrentProcessId())
      return window;
  }
  return nullptr;
}

// The child button of window captioned text.
HWND FindButton(HWND window, const std::wstring& text) {
  for (HWND child : ChildWindows(window))
    if (_wcsicmp(ClassOf(child).c_str(), L"BUTTON") == 0 && WindowText(child) == text) return child;
  return nullptr;
}

class UninstallTest : public SetupTest {
 protected:
  void SetUp() override {
    SetupTest::SetUp();
    WriteOptions options;
    options.Method = method;
    RunResult install = Run(WriteSetup(Product(), options, disc));
    ASSERT_EQ(install.ExitCode, 0u);
    ASSERT_TRUE(install.Boxes.empty());
    menu = machine.SpecialFolder(folder_id::kPrograms) + "\\" + menuFolder;
    uninstaller = app + "\\" + UninstallerName() + ".exe";
    log = app + "\\" + UninstallerName() + ".log";
    userFile = app + "\\data\\user.txt";
    ASSERT_TRUE(machine.FileExists(log));
  }

  // The program and its parameters as the Uninstall entry's value names them.
  std::pair<std::wstring, std::wstring> EntryCommand(const std::string& valueName) {
    auto entry = machine.OpenKey(RootKey::LocalMachine, std::string(kUninstallKeyBase) + id, false);
    if (!entry) {
      ADD_FAILURE() << "no Uninstall entry";
      return {};
    }
    const std::string command = entry->GetString(valueName).value_or("");
    const size_t close = command.find('"', 1);
    if (command.empty() || command[0] != '"' || close == std::string::npos) {
      ADD_FAILURE() << valueName << ": " << command;
      return {};
    }
    std::string parameters = command.substr(close + 1);
    parameters.erase(0, parameters.find_first_not_of(' '));
    return {GbkToWide(command.substr(1, close - 1)), GbkToWide(parameters)};
  }

  // Runs the entry's command; clicks, when not 0, is how often button is clicked at once.
  RunResult RunEntry(const std::string& valueName, int clicks = 0,
                     const std::string& buttonText = kUninstallButton) {
    const auto [exe, parameters] = EntryCommand(valueName);
    windowSeen = false;
    return RunProgram(exe, parameters, nullptr, 120, [&] {
      HWND window = FindUninstallWindow();
      if (!window || windowSeen) return;
      windowSeen = true;
      windowCaption = WindowText(window);
      if (clicks == 0) return;
      HWND button = FindButton(window, GbkToWide(buttonText));
      ASSERT_TRUE(button);
      // Posted, not sent: the click runs the whole removal and waits on its closing box.
      for (int i = 0; i < clicks; ++i)
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                     LPARAM(button));
    });
  }

  // A file the user made in the empty folder the install created.
  void AddUserFile() {
    ASSERT_TRUE(machine.FolderExists(app + "\\data"));
    machine.WriteFileBytes(userFile, std::string("mine"));
  }

  void ExpectProductRemoved() {
    EXPECT_FALSE(machine.Exists(app + "\\app.exe"));
    EXPECT_FALSE(machine.Exists(app + "\\docs"));
    EXPECT_FALSE(machine.Exists(menu));
    // The folder of the uninstaller and the folders that hold the user's file stay, the file too.
    EXPECT_EQ(FolderNames(app), std::vector<std::string>{"data"});
    EXPECT_EQ(FolderNames(app + "\\data"), std::vector<std::string>{"user.txt"});
    EXPECT_EQ(ReadText(userFile), "mine");

    auto vendor = machine.OpenKey(RootKey::CurrentUser, vendorKey, false);
    ASSERT_TRUE(vendor);  // keys stay, their values go
    EXPECT_EQ(vendor->ValueNames(), std::vector<std::string>{});
    EXPECT_FALSE(
        machine.OpenKey(RootKey::LocalMachine, std::string(kUninstallKeyBase) + id, false));
    // The program, its log and the batch that deleted the program are gone.
    EXPECT_FALSE(machine.Exists(uninstaller));
    EXPECT_FALSE(machine.Exists(log));
    EXPECT_EQ(FolderNames(temp), std::vector<std::string>{});
    EXPECT_EQ(NewRunFolders(), std::vector<std::string>{});
  }

  std::wstring ClosingMessage() const {
    // “演示”已经从您的电脑中移除！
    return GbkToWide(kQuoteOpen + kProduct + kQuoteClose +
                     "\xD2\xD1\xBE\xAD\xB4\xD3\xC4\xFA\xB5\xC4\xB5\xE7\xC4\xD4\xD6\xD0\xD2\xC6"
                     "\xB3\xFD\xA3\xA1");
  }

  uint32_t method = 2;
  std::string menu, uninstaller, log, userFile;
  bool windowSeen = false;
  std::wstring windowCaption;
};

TEST_F(UninstallTest, WindowRemovesWhatTheInstallMade) {
  AddUserFile();
  RunResult run = RunEntry("UninstallString", 1);
  EXPECT_EQ(run.ExitCode, 0u);
  EXPECT_EQ(windowCaption, GbkToWide("\xD0\xB6\xD4\xD8" + kQuoteOpen + kProduct + kQuoteClose));
  ASSERT_EQ(run.Boxes.size(), 1u);
  EXPECT_EQ(run.Boxes[0].Title, GbkToWide(UninstallerName()));
  EXPECT_EQ(run.Boxes[0].Text, ClosingMessage());
  ExpectProductRemoved();
}

TEST_F(UninstallTest, SecondClickDuringTheRemovalIsIgnored) {
  AddUserFile();
  RunResult run = RunEntry("UninstallString", 2);
  EXPECT_EQ(run.ExitCode, 0u);
  ASSERT_EQ(run.Boxes.size(), 1u);
  EXPECT_EQ(run.Boxes[0].Text, ClosingMessage());
  ExpectProductRemoved();
}

TEST_F(UninstallTest, CancelRemovesNothing) {
  RunResult run = RunEntry("UninstallString", 1, kCancelButton);
  EXPECT_EQ(run.ExitCode, 0u);
  EXPECT_TRUE(windowSeen);
  EXPECT_TRUE(run.Boxes.empty());
  ExpectProductInstalled();
  EXPECT_EQ(NewRunFolders(), std::vector<std::string>{});  // no batch was started
}

TEST_F(UninstallTest, QuietSwitchRemovesWithoutWindowOrBox) {
  AddUserFile();
  RunResult run = RunEntry("QuietUninstallString");
  EXPECT_EQ(run.ExitCode, 0u);
  EXPECT_FALSE(windowSeen);
  EXPECT_TRUE(run.Boxes.empty());
  ExpectProductRemoved();
}

// The same product from a solid package: installed and removed alike.
class SolidUninstallTest : public UninstallTest {
 protected:
  void SetUp() override {
    method = kSolidMethod;
    UninstallTest::SetUp();
  }
};

TEST_F(SolidUninstallTest, QuietSwitchRemovesWhatTheSolidPackageInstalled) {
  ExpectProductInstalled();
  AddUserFile();
  RunResult run = RunEntry("QuietUninstallString");
  EXPECT_EQ(run.ExitCode, 0u);
  EXPECT_TRUE(run.Boxes.empty());
  ExpectProductRemoved();
}

TEST_F(UninstallTest, DamagedLogRemovesNothing) {
  const Bytes intact = machine.ReadFileBytes(log);
  const Bytes damaged(intact.begin(), intact.begin() + TUnsLogHeader::kSize + 20);
  machine.WriteFileBytes(log, damaged.data(), damaged.size());
  std::string error;
  try {
    TUnsLib(machine).LoadFromFile(log);
  } catch (const std::exception& e) {
    error = e.what();
  }
  ASSERT_FALSE(error.empty());

  RunResult quiet = RunEntry("QuietUninstallString");
  EXPECT_EQ(quiet.ExitCode, 1u);
  EXPECT_TRUE(quiet.Boxes.empty());

  RunResult shown = RunEntry("UninstallString", 1);
  EXPECT_FALSE(windowSeen);
  ASSERT_EQ(shown.Boxes.size(), 1u);
  EXPECT_EQ(shown.Boxes[0].Title, GbkToWide(UninstallerName()));
  EXPECT_EQ(shown.Boxes[0].Text, GbkToWide(error));

  EXPECT_EQ(machine.ReadFileBytes(log), damaged);
  EXPECT_TRUE(machine.Exists(uninstaller));
  machine.WriteFileBytes(log, intact.data(), intact.size());
  ExpectProductInstalled();
}

}  // namespace
}  // namespace setupkit::e2e
