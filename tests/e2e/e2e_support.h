#pragma once
// Whole setup programs made from the real runtime, started as a user would start them and
// watched from outside: the process tree in a job, message boxes read and answered.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/encoding.h"
#include "common/guid.h"
#include "common/text.h"
#include "package/block_codec.h"
#include "package/byte_source.h"
#include "package/package_writer.h"
#include "package/setting_names.h"
#include "platform/win32/win32_platform.h"
#include "tests/unit/support/gbk_words.h"
#include "tests/win/support/run_program.h"
#include "package/sevenzip_block_codec.h"
#include "uninstall/UnsLib.h"

namespace setupkit::e2e {

using test::kInstallAlias;
using test::kStartMenu;
inline const std::string& kProduct = test::kDemoProduct;
inline constexpr wchar_t kErrorBoxTitle[] = L"Application Error";

inline Bytes ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using test::BoxAnswer;
using test::ChildWindows;
using test::ClassOf;
using test::RunProgram;
using test::RunResult;
using test::RunWatch;
using test::SeenBox;
using test::TopLevelWindows;
using test::WindowText;

// The runtime modules a package carries, from the build.
struct Runtime {
  Bytes Launcher = ReadHostFile(SETUPKIT_E2E_INS_EXE);
  Bytes Engine = ReadHostFile(SETUPKIT_E2E_INS_LIB);
  Bytes ZipLib = ReadHostFile(SETUPKIT_E2E_KQZIP);
  Bytes SevenZip = ReadHostFile(SETUPKIT_E2E_SEVENZIP);
  Bytes Media = ReadHostFile(SETUPKIT_E2E_MEDIA);
  Bytes Uninstaller = ReadHostFile(SETUPKIT_E2E_UNINSTALL);
  Bytes Marker = ReadHostFile(SETUPKIT_E2E_MARKER_EXE);
};

inline const Runtime& TheRuntime() {
  static const Runtime runtime;
  return runtime;
}

inline PayloadOpener FromBytes(Bytes bytes) {
  auto shared = std::make_shared<Bytes>(std::move(bytes));
  return [shared] { return std::make_unique<MemorySource>(*shared); };
}

inline void AddSetting(TCompileInfo& info, const std::string& section, const std::string& key,
                       const std::string& value) {
  const uint8_t kind = section.empty()                     ? kGlobalSetting
                       : section == names::kSectionCompile ? kBuildSetting
                                                           : kPageSetting;
  for (TCOMPILE_INFO_DATA& d : info.InfoList)
    if (d.Section == section && d.Key == key) {
      d.Value = value;
      return;
    }
  info.InfoList.push_back({section, kind, key, value});
}

// A file beside the test program (pictures of windows for people to look at).
inline std::wstring BesideTest(const std::wstring& name) {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, n);
  return folder.substr(0, folder.find_last_of(L'\\') + 1) + name;
}

// Waits for condition, up to ten seconds unless timeoutMs says otherwise.
inline bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 10000) {
  for (int waited = 0; waited < timeoutMs; waited += 50) {
    if (condition()) return true;
    Sleep(50);
  }
  return condition();
}

// The visible top-level window of the class in another process than this one.
inline HWND OtherProcessWindow(const wchar_t* className) {
  for (HWND window : test::TopLevelWindows()) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != GetCurrentProcessId() && IsWindowVisible(window) && ClassOf(window) == className)
      return window;
  }
  return nullptr;
}

// A language pack of two languages, each with its own caption for the language dialog.
inline constexpr char kTwoLanguagePack[] =
    "[Language]\r\nEnglish=EN\r\nDeutsch=DE\r\n"
    "[EN]\r\n052=Language\r\n058=&OK\r\n"
    "[DE]\r\n052=Sprache\r\n058=&Ja\r\n";

// A list view row's check mark as the list's window shows it.
inline bool RowChecked(HWND list, int row) {
  const LRESULT state = SendMessageW(list, LVM_GETITEMSTATE, WPARAM(row), LVIS_STATEIMAGEMASK);
  return ((state & LVIS_STATEIMAGEMASK) >> 12) == 2;
}

// A key pressed and released in window, as the keyboard would post it.
inline void PostKey(HWND window, UINT key) {
  PostMessageW(window, WM_KEYDOWN, key, 1);
  PostMessageW(window, WM_KEYUP, key, LPARAM(0xC0000001));
}

// A left click near the top left of a label.
inline void ClickLabel(HWND label) {
  PostMessageW(label, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
  PostMessageW(label, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
}

// One test's corner of the machine: a work folder with its own temporary folder, and a product
// whose names carry a new GUID, removed again at the end.
class SetupTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Wine starts its desktop process for the first window of a session: let that be this
    // process's rather than a setup's, whose job would take the desktop down with it.
    DestroyWindow(CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                  nullptr, nullptr));
  }

  void SetUp() override {
    static const std::string base = machine.TempFolder();
    id = GuidText(machine.NewGuid());
    work = base + "setupkit-e2e-" + id.substr(0, 8) + "\\";
    temp = work + "Temp\\";
    disc = work + "Disc\\";
    app = work + kProduct + "\\App";
    vendorKey = "Software\\setupkit-e2e-" + id;
    menuFolder = "setupkit-" + id.substr(0, 8);
    marker = work + "marker.txt";
    ASSERT_TRUE(machine.CreateFolderTree(temp));
    ASSERT_TRUE(machine.CreateFolderTree(disc));
    SetEnvironmentVariableW(L"TMP", GbkToWide(temp).c_str());
    SetEnvironmentVariableW(L"TEMP", GbkToWide(temp).c_str());
    SetEnvironmentVariableW(L"SETUPKIT_E2E_MARKER", GbkToWide(marker).c_str());
    runFoldersBefore = RunFoldersOf(systemTemp);
  }

  // The private folders ("setup-" and 16 hexadecimal digits) in folder.
  std::set<std::string> RunFoldersOf(const std::string& folder) {
    std::set<std::string> found;
    for (const FolderEntry& e : machine.ListFolder(folder))
      if ((e.attributes & file_attr::kDirectory) && IsPrivateFolderName(e.name))
        found.insert(folder + e.name + "\\");
    return found;
  }
  // The private folders an elevated run made in the system's temporary folder since the test
  // began (the tests run elevated, as every program under Wine does); with their trailing
  // backslash.
  std::vector<std::string> NewRunFolders() {
    std::vector<std::string> made;
    for (const std::string& folder : RunFoldersOf(systemTemp))
      if (!runFoldersBefore.count(folder)) made.push_back(folder);
    return made;
  }

  void TearDown() override {
    // Whatever the test left; the uninstaller may have removed it already.
    (void)machine.DeleteKeyTree(RootKey::LocalMachine, std::string(kUninstallKeyBase) + id);
    (void)machine.DeleteKeyTree(RootKey::CurrentUser, vendorKey);
    std::error_code ignored;
    std::filesystem::remove_all(
        std::filesystem::path(
            GbkToWide(machine.SpecialFolder(folder_id::kPrograms) + "\\" + menuFolder)),
        ignored);
    std::filesystem::remove_all(std::filesystem::path(GbkToWide(work)), ignored);
  }

  // A small product: two files (one in a subfolder), an empty folder, registry values, a
  // start-menu shortcut and the uninstaller.
  PackageContents Product() {
    PackageContents contents;
    TCompileInfo& info = contents.Setup;
    info.Header.UninstallKeyName = id;
    AddSetting(info, "", names::kKeyProductName, kProduct);
    AddSetting(info, "", names::kKeyProductVersion, "1.0");
    AddSetting(info, "", names::kKeyAuthorName, "setupkit");
    AddSetting(info, names::kSectionInstallFolder, names::kKeyDefaultInstallPath, app);
    AddSetting(info, names::kSectionStartMenuFolder, names::kKeyDefaultFolderName, menuFolder);
    AddSetting(info, names::kSectionCompile, names::kKeyUninstaller, names::kEnabled);
    AddSetting(info, names::kSectionCompile, names::kKeyUninstallerName,
               std::string("\xD0\xB6\xD4\xD8") + names::kProductNameVariable);  // 卸载%产品名称%
    AddSetting(info, names::kSectionCompile, names::kKeyUninstallerPlace, kInstallAlias);
    // The start-menu alias names the product's own folder there.
    AddSetting(info, names::kSectionCompile, names::kKeyUninstallerShortcutPlace, kStartMenu);
    info.FileList = {
        {1, "Z:\\b\\app.exe", kInstallAlias, "", 0, 45000.5, kProductFile, kFlagOverwrite},
        {2, "Z:\\b\\" + kProduct + ".txt", kInstallAlias + "\\docs", "", 0, 45000.5, kProductFile,
         kFlagOverwrite | kFlagReadOnly},
        {0, "", kInstallAlias + "\\data", "", 0, 0, kProductFolder, 0},
    };
    info.RegList = {{"\\HKEY_CURRENT_USER\\" + vendorKey, "Path", test::kInstallFolderAlias, "", 0},
                    {"\\HKEY_CURRENT_USER\\" + vendorKey, "Count", "1A", "", 1}};
    info.ShortcutList = {{kStartMenu, "App", "Z:\\b\\app.exe", 0, "-x", "", ""}};
    contents.Payload = {{1, FromBytes(AppBytes())}, {2, FromBytes(DocBytes())}};
    contents.Engine = TheRuntime().Engine;
    contents.ZipLib = TheRuntime().ZipLib;
    contents.SevenZipLib = TheRuntime().SevenZip;
    contents.MusicLib = TheRuntime().Media;
    contents.Uninstaller = TheRuntime().Uninstaller;
    return contents;
  }

  static Bytes AppBytes() {
    Bytes bytes(300000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + i / 1000);
    return bytes;
  }
  static Bytes DocBytes() {
    const std::string text = "read me\r\n";
    return Bytes(text.begin(), text.end());
  }

  // The setup program written as options.Form asks, into folder (ending in a backslash).
  std::string WriteSetup(PackageContents contents, WriteOptions options,
                         const std::string& folder) {
    options.LauncherImage = TheRuntime().Launcher;
    options.LauncherName = "Setup.exe";
    if (options.Threads == 0) options.Threads = 1;
    static BlockCodecs codecs = [] {
      BlockCodecs c;
      RegisterSevenZipCodec(c);
      return c;
    }();
    options.Codecs = &codecs;
    if (options.Form == PackageForm::Split) {
      WritePackage(std::move(contents), options, std::filesystem::path(GbkToWide(folder)));
    } else {
      WritePackage(std::move(contents), options,
                   std::filesystem::path(GbkToWide(folder + "Setup.exe")));
    }
    return folder + "Setup.exe";
  }

  RunResult Run(const std::string& exe, const BoxAnswer& answer = nullptr,
                const std::wstring& parameters = L"") {
    return RunProgram(GbkToWide(exe), parameters, answer);
  }

  std::string ReadText(const std::string& path) {
    Bytes bytes = machine.ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
  }

  // Everything Product() makes, read back through the system.
  void ExpectProductInstalled() {
    EXPECT_EQ(machine.ReadFileBytes(app + "\\app.exe"), AppBytes());
    const std::string doc = app + "\\docs\\" + kProduct + ".txt";
    EXPECT_EQ(machine.ReadFileBytes(doc), DocBytes());
    EXPECT_TRUE(*machine.Attributes(doc) & file_attr::kReadOnly);
    EXPECT_TRUE(machine.FolderExists(app + "\\data"));
    // The record's time, 2023-03-15 12:00 local time.
    std::unique_ptr<File> file = machine.OpenFile(app + "\\app.exe", FileAccess::Read,
                                                  file_share::kAll, FileCreate::OpenExisting);
    ASSERT_TRUE(file);
    const FileTime local = machine.UtcToLocal(*file->LastWriteTime());
    FILETIME ft{DWORD(local), DWORD(local >> 32)};
    SYSTEMTIME st;
    FileTimeToSystemTime(&ft, &st);
    EXPECT_EQ(std::vector<int>({st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute}),
              std::vector<int>({2023, 3, 15, 12, 0}));

    auto vendor = machine.OpenKey(RootKey::CurrentUser, vendorKey, false);
    ASSERT_TRUE(vendor);
    EXPECT_EQ(vendor->GetString("Path"), app);
    EXPECT_EQ(vendor->GetValue("Count"), RegValue::Dword(26));

    const std::string menu = machine.SpecialFolder(folder_id::kPrograms) + "\\" + menuFolder;
    auto link = machine.ReadShellLink(menu + "\\App.lnk");
    ASSERT_TRUE(link) << ::testing::PrintToString(FolderNames(menu));
    EXPECT_TRUE(SameText(link->target, app + "\\app.exe")) << link->target;
    EXPECT_EQ(link->arguments, "-x");

    const std::string uninstaller = app + "\\" + UninstallerName() + ".exe";
    EXPECT_EQ(machine.ReadFileBytes(uninstaller), TheRuntime().Uninstaller);
    auto uninstallLink = machine.ReadShellLink(menu + "\\" + UninstallerName() + ".lnk");
    ASSERT_TRUE(uninstallLink);
    EXPECT_TRUE(SameText(uninstallLink->target, uninstaller)) << uninstallLink->target;

    auto entry = machine.OpenKey(RootKey::LocalMachine, std::string(kUninstallKeyBase) + id, false);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->GetString("UninstallString"), "\"" + uninstaller + "\"");
    EXPECT_EQ(entry->GetString("QuietUninstallString"), "\"" + uninstaller + "\" /S");
    EXPECT_EQ(entry->GetString("DisplayName"), kProduct + "1.0");
    EXPECT_EQ(entry->GetString("Publisher"), "setupkit");

    // The log names every folder the run made, outermost first, and every file and shortcut.
    TUnsLib log(machine);
    log.LoadFromFile(app + "\\" + UninstallerName() + ".log");
    std::vector<std::string> logged;
    for (const TUnsFileEntry& e : log.Files())
      logged.push_back(std::to_string(e.Kind) + " " + e.Path);
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.front(), "1 " + work + kProduct);
    for (const std::string& made :
         {"1 " + app, "1 " + app + "\\docs", "1 " + app + "\\data", "0 " + app + "\\app.exe",
          "0 " + doc, "1 " + menu, "0 " + menu + "\\App.lnk",
          "0 " + menu + "\\" + UninstallerName() + ".lnk"})
      EXPECT_NE(std::find(logged.begin(), logged.end(), made), logged.end()) << made;
    std::vector<std::string> values;
    for (const TUnsRegEntry& e : log.RegValues()) values.push_back(e.Key + "|" + e.ValueName);
    for (const char* name : {"Path", "Count"})
      EXPECT_NE(std::find(values.begin(), values.end(),
                          "\\HKEY_CURRENT_USER\\" + vendorKey + "|" + std::string(name)),
                values.end())
          << name;
  }

  std::string UninstallerName() const { return "\xD0\xB6\xD4\xD8" + kProduct; }  // 卸载演示

  // Entries of the folder, without "." and "..".
  std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const FolderEntry& e : machine.ListFolder(folder)) names.push_back(e.name);
    std::sort(names.begin(), names.end());
    return names;
  }

  Win32Platform machine;
  std::string id, work, temp, disc, app, vendorKey, menuFolder, marker;
  // Where the elevated runs make their private folders; with its trailing backslash.
  const std::string systemTemp = machine.SpecialFolder(folder_id::kWindows) + "\\Temp\\";
  std::set<std::string> runFoldersBefore;
};

}  // namespace setupkit::e2e
