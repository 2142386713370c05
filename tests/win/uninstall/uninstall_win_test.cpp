#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "common/encoding.h"
#include "platform/win32/win32_platform.h"
#include "tests/win/support/automation.h"
#include "uninstall/UnsLib.h"

namespace setupkit {
namespace {

const std::string kProduct = "\xB2\xE2\xCA\xD4\xC8\xED\xBC\xFE";  // 测试软件
const std::string kOpen = "\xA1\xB0", kClose = "\xA1\xB1";        // “ ”
// 已经从您的电脑中移除！
const std::string kRemoved =
    "\xD2\xD1\xBE\xAD\xB4\xD3\xC4\xFA\xB5\xC4\xB5\xE7\xC4\xD4\xD6\xD0\xD2\xC6\xB3\xFD\xA3\xA1";

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// With SETUPKIT_SCREENSHOTS naming a folder, what the screen shows of window is written there as
// name.bmp, so a change to the renderer can be compared with the window it showed before.
void SaveScreenshot(HWND window, const wchar_t* name) {
  wchar_t folder[MAX_PATH];
  if (!GetEnvironmentVariableW(L"SETUPKIT_SCREENSHOTS", folder, MAX_PATH)) return;
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  RECT r;
  GetWindowRect(window, &r);
  const int width = r.right - r.left, height = r.bottom - r.top;
  BITMAPINFOHEADER info{};
  info.biSize = sizeof info;
  info.biWidth = width;
  info.biHeight = -height;  // top-down rows
  info.biPlanes = 1;
  info.biBitCount = 24;
  const DWORD stride = DWORD(width * 3 + 3) & ~3u;
  std::vector<char> pixels(size_t(stride) * height);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
  SelectObject(memory, old);
  GetDIBits(memory, bitmap, 0, UINT(height), pixels.data(), reinterpret_cast<BITMAPINFO*>(&info),
            DIB_RGB_COLORS);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;
  file.bfOffBits = DWORD(sizeof file + sizeof info);
  file.bfSize = DWORD(file.bfOffBits + pixels.size());
  std::ofstream out(std::filesystem::path(folder) / (std::wstring(name) + L".bmp"),
                    std::ios::binary);
  out.write(reinterpret_cast<const char*>(&file), sizeof file);
  out.write(reinterpret_cast<const char*>(&info), sizeof info);
  out.write(pixels.data(), std::streamsize(pixels.size()));
}

// A junction (mount point) at link to target; false when this system makes none.
bool MakeJunction(const std::string& link, const std::string& target) {
  const std::wstring wideLink = GbkToWide(link), wideTarget = GbkToWide(target);
  if (!CreateDirectoryW(wideLink.c_str(), nullptr)) return false;
  HANDLE handle = CreateFileW(wideLink.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  // The mount-point form of the reparse data: tag, length, then the substitute name ("\??\"
  // and the target) and the print name (the target), each ended by a zero.
  const std::wstring substitute = L"\\??\\" + wideTarget;
  const size_t substituteBytes = substitute.size() * 2, printBytes = wideTarget.size() * 2;
  const size_t dataBytes = 8 + substituteBytes + 2 + printBytes + 2;
  std::vector<uint8_t> buffer(8 + dataBytes);
  auto put16 = [&](size_t at, size_t v) {
    buffer[at] = uint8_t(v);
    buffer[at + 1] = uint8_t(v >> 8);
  };
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  memcpy(buffer.data(), &tag, 4);
  put16(4, dataBytes);
  put16(8, 0);
  put16(10, substituteBytes);
  put16(12, substituteBytes + 2);
  put16(14, printBytes);
  memcpy(buffer.data() + 16, substitute.data(), substituteBytes);
  memcpy(buffer.data() + 16 + substituteBytes + 2, wideTarget.data(), printBytes);
  DWORD returned = 0;
  const bool made = DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, buffer.data(),
                                    DWORD(buffer.size()), nullptr, 0, &returned, nullptr);
  CloseHandle(handle);
  if (!made) RemoveDirectoryW(wideLink.c_str());
  return made;
}

// A started program that is always ended, whatever the test's outcome.
struct Child {
  PROCESS_INFORMATION info{};
  bool started = false;
  ~Child() {
    if (!started) return;
    if (WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT) {
      TerminateProcess(info.hProcess, 99);
      WaitForSingleObject(info.hProcess, 5000);
    }
    CloseHandle(info.hProcess);
    if (info.hThread) CloseHandle(info.hThread);
  }
  bool Ended(int timeoutMs) { return WaitForSingleObject(info.hProcess, DWORD(timeoutMs)) == 0; }
  DWORD ExitCode() {
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    return code;
  }
};

// An installed product: the uninstaller and its log, files, folders, registry values and the
// Uninstall entry, plus a file of the user's that the log does not list.
class UninstallerOnWine : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string id = "setupkit-unprog-" + std::to_string(GetCurrentProcessId());
    root_ = platform_.TempFolder() + id;
    app_ = root_ + "\\App";
    regKey_ = "Software\\" + id;
    productKey_ = id;
    program_ = app_ + "\\unInstall.exe";
    ASSERT_TRUE(platform_.CreateFolderTree(app_ + "\\Data\\Empty"));
    ASSERT_TRUE(platform_.CreateFolder(app_ + "\\User"));
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::string selfPath = WideToGbk(self);
    ASSERT_TRUE(platform_.CopyFileTo(selfPath.substr(0, selfPath.rfind('\\')) + "\\unInstall.exe",
                                     program_, false));
    for (const char* file :
         {"\\app.exe", "\\Data\\\xCA\xFD\xBE\xDD.bin", "\\readme.txt", "\\User\\notes.txt"})
      platform_.WriteFileBytes(app_ + file, "data");
    auto key = platform_.OpenKey(RootKey::CurrentUser, regKey_, true);
    ASSERT_TRUE(key);
    EXPECT_TRUE(key->SetString("Path", app_));
    EXPECT_TRUE(key->SetString("", "default"));
    EXPECT_TRUE(key->SetString("Other", "not ours"));

    TUnsLib log(platform_);
    log.RegisterUninstall(program_, kProduct, "1.0", "", "", productKey_, app_);
    for (const char* folder : {"", "\\Data", "\\Data\\Empty", "\\User"})
      log.AddFile(app_ + folder, 0, 1);
    log.AddFile(app_ + "\\app.exe", 0, 0);
    log.AddFile(app_ + "\\Data\\\xCA\xFD\xBE\xDD.bin", 0, 0);
    log.AddFile(app_ + "\\readme.txt", TUnsLib::kKeepFlag, 0);
    log.AddRegValue("\\HKEY_CURRENT_USER\\" + regKey_, "Path");
    log.AddRegValue("\\HKEY_CURRENT_USER\\" + regKey_, "@");
    log.SaveToFile(app_ + "\\unInstall.log");
  }
  void TearDown() override {
    // A program file left behind would keep cmd trying for a while.
    (void)platform_.SetAttributes(program_, file_attr::kNormal);
    (void)platform_.RemoveFile(program_);
    // What the uninstaller removed is gone already.
    (void)platform_.DeleteKeyTree(RootKey::CurrentUser, regKey_);
    (void)platform_.DeleteKeyTree(RootKey::LocalMachine,
                                  std::string(kUninstallKeyBase) + productKey_);
    RemoveTree(root_);
  }

  // Clean-up as far as it goes: what cannot go is left for the prefix to take.
  void RemoveTree(const std::string& folder) {
    for (const FolderEntry& e : platform_.ListFolder(folder)) {
      const std::string path = folder + "\\" + e.name;
      (void)platform_.SetAttributes(path, file_attr::kNormal);
      if (e.attributes & file_attr::kDirectory)
        RemoveTree(path);
      else
        (void)platform_.RemoveFile(path);
    }
    (void)platform_.RemoveFolder(folder);
  }

  void Start(Child& child, const char* parameter) {
    std::wstring command = L"\"" + GbkToWide(program_) + L"\" " + GbkToWide(parameter);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &child.info));
    child.started = true;
  }

  void ExpectRemoved() {
    EXPECT_FALSE(platform_.Exists(app_ + "\\app.exe"));
    EXPECT_FALSE(platform_.Exists(app_ + "\\Data"));  // with its empty subfolder
    EXPECT_FALSE(platform_.Exists(app_ + "\\unInstall.log"));
    EXPECT_TRUE(platform_.FileExists(app_ + "\\readme.txt"));       // kept by its flag
    EXPECT_TRUE(platform_.FileExists(app_ + "\\User\\notes.txt"));  // the user's own
    auto key = platform_.OpenKey(RootKey::CurrentUser, regKey_, false);
    ASSERT_TRUE(key);
    EXPECT_FALSE(key->HasValue("Path"));
    EXPECT_FALSE(key->HasValue(""));
    EXPECT_TRUE(key->HasValue("Other"));
    EXPECT_FALSE(platform_.OpenKey(RootKey::LocalMachine,
                                   std::string(kUninstallKeyBase) + productKey_, false));
    // cmd deletes the program once it has ended.
    EXPECT_TRUE(WaitUntil([&] { return !platform_.Exists(program_); }, 30000));
  }

  Win32Platform platform_;
  std::string root_, app_, regKey_, productKey_, program_;
};

TEST_F(UninstallerOnWine, UninstallButtonRemovesTheProductAndTheProgram) {
  Child child;
  Start(child, "-1");
  HWND form = automation::WaitForWindow(L"TfrmunInstall", child.info.dwProcessId, 20000);
  ASSERT_TRUE(form);
  RECT client;
  GetClientRect(form, &client);
  EXPECT_EQ(client.right, 511);
  EXPECT_EQ(client.bottom, 333);
  const std::wstring quoted = GbkToWide(kOpen + kProduct + kClose);
  EXPECT_EQ(automation::Text(form), GbkToWide("\xD0\xB6\xD4\xD8") + quoted);  // 卸载“…”
  HWND label3 = automation::FindControl(form, L"Label3");
  ASSERT_TRUE(label3);
  EXPECT_EQ(automation::Text(label3), GbkToWide("\xD0\xB6\xD4\xD8") + quoted);
  HWND button1 = automation::FindControl(form, L"Button1");
  ASSERT_TRUE(button1);
  EXPECT_EQ(automation::ClientBounds(button1).left, 340);
  EXPECT_EQ(automation::ClientBounds(button1).top, 302);
  SaveScreenshot(form, L"TfrmunInstall");

  automation::Click(button1);
  HWND box = automation::WaitForWindow(L"#32770", child.info.dwProcessId, 30000);
  ASSERT_TRUE(box);
  bool sawMessage = false;
  for (const std::wstring& text : automation::ChildTexts(box))
    sawMessage = sawMessage || text == quoted + GbkToWide(kRemoved);
  EXPECT_TRUE(sawMessage);
  EXPECT_EQ(automation::Text(box), L"uninstall");
  automation::Click(GetDlgItem(box, IDOK));
  ASSERT_TRUE(child.Ended(20000));
  EXPECT_EQ(child.ExitCode(), 0u);
  ExpectRemoved();
}

// cmd deletes exactly the program, whatever its path holds: characters it would expand or act on,
// and a name outside the console's code page (演示程序 and 卸载演示程序). A file named as cmd would
// have read the path stays; the folder the install made goes once the program was its last file.
TEST_F(UninstallerOnWine, SelfDeleteTakesExactlyTheProgramAndItsEmptyFolder) {
  const std::string demo = "\xD1\xDD\xCA\xBE\xB3\xCC\xD0\xF2";  // 演示程序
  const std::string uninstaller = "\xD0\xB6\xD4\xD8" + demo;    // 卸载演示程序
  const std::string self = program_;
  for (const bool withNeighbour : {true, false}) {
    SCOPED_TRACE(withNeighbour ? "with a file beside it" : "alone");
    const std::string folder = root_ + "\\" + demo + " %OS% & ^^ (" + (withNeighbour ? "1)" : "2)");
    ASSERT_TRUE(platform_.CreateFolder(folder));
    program_ = folder + "\\" + uninstaller + " %OS%&^^.exe";
    const std::string neighbour = folder + "\\" + uninstaller + " Windows_NT&^.exe";
    ASSERT_TRUE(platform_.CopyFileTo(self, program_, false));
    if (withNeighbour) platform_.WriteFileBytes(neighbour, "not the program");
    TUnsLib log(platform_);
    log.RegisterUninstall(program_, kProduct, "1.0", "", "", productKey_, folder);
    log.AddFile(folder, 0, 1);
    log.SaveToFile(program_.substr(0, program_.size() - 3) + "log");
    ASSERT_TRUE(platform_.SetAttributes(program_, file_attr::kReadOnly));

    Child child;
    Start(child, "-1 /S");
    ASSERT_TRUE(child.Ended(30000));
    EXPECT_EQ(child.ExitCode(), 0u);
    EXPECT_TRUE(WaitUntil([&] { return !platform_.Exists(program_); }, 30000));
    if (withNeighbour) {
      EXPECT_TRUE(platform_.FileExists(neighbour));
      EXPECT_TRUE(platform_.FolderExists(folder));
    } else {
      EXPECT_TRUE(WaitUntil([&] { return !platform_.Exists(folder); }, 30000));
    }
  }
  EXPECT_TRUE(platform_.FileExists(self));
  program_ = self;
}

// A junction in the product's folder is removed as a link: the folder it points to, and the
// empty folders in it, are not the product's.
TEST_F(UninstallerOnWine, JunctionIsRemovedAsALinkNeverFollowed) {
  const std::string outside = root_ + "\\Outside";
  ASSERT_TRUE(platform_.CreateFolderTree(outside + "\\Keep\\Deeper"));
  ASSERT_TRUE(platform_.CreateFolderTree(app_ + "\\Linked"));
  if (!MakeJunction(app_ + "\\Linked\\Link", outside))
    GTEST_SKIP() << "this system makes no junctions (error " << GetLastError() << ")";
  const auto attributes = platform_.Attributes(app_ + "\\Linked\\Link");
  ASSERT_TRUE(attributes);
  EXPECT_TRUE(*attributes & file_attr::kReparsePoint);
  TUnsLib log(platform_);
  log.AddFile(app_ + "\\Linked", 0, 1);
  log.RemoveFolders();
  EXPECT_TRUE(platform_.FolderExists(outside + "\\Keep\\Deeper"));
  EXPECT_FALSE(platform_.Exists(app_ + "\\Linked"));
}

TEST_F(UninstallerOnWine, QuietSwitchRemovesWithoutAWindow) {
  Child child;
  Start(child, "/S");
  bool windowSeen = false;
  ASSERT_TRUE(WaitUntil(
      [&] {
        windowSeen = windowSeen ||
                     automation::WaitForWindow(L"TfrmunInstall", child.info.dwProcessId, 0) ||
                     automation::WaitForWindow(L"#32770", child.info.dwProcessId, 0);
        return child.Ended(0);
      },
      30000));
  EXPECT_FALSE(windowSeen);
  EXPECT_EQ(child.ExitCode(), 0u);
  ExpectRemoved();
}

TEST_F(UninstallerOnWine, WithoutParametersItRelaunchesItselfAndWaitsForTheCopy) {
  Child child;
  Start(child, "");
  // The window belongs to the copy started with "-1", not to the process started here.
  HWND form = automation::WaitForWindow(L"TfrmunInstall", 0, 20000);
  ASSERT_TRUE(form);
  DWORD copyId = 0;
  GetWindowThreadProcessId(form, &copyId);
  Child copy;
  copy.info.hProcess =
      OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, copyId);
  copy.started = copy.info.hProcess != nullptr;
  EXPECT_NE(copyId, child.info.dwProcessId);
  EXPECT_FALSE(child.Ended(0));

  automation::Click(automation::FindControl(form, L"Button2"));
  ASSERT_TRUE(copy.Ended(20000));
  ASSERT_TRUE(child.Ended(20000));
  EXPECT_EQ(child.ExitCode(), 0u);
  EXPECT_TRUE(platform_.FileExists(app_ + "\\app.exe"));  // cancelled: nothing removed
  EXPECT_TRUE(platform_.FileExists(app_ + "\\unInstall.log"));
}

}  // namespace
}  // namespace setupkit
