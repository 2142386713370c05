// What only the real machine can show: started programs, waits that keep windows alive, the
// registry as regedit's tool exports it, the shell's own folders and verbs.
#include "platform/win32/win32_platform.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <cstdio>
#include <thread>

#include "common/encoding.h"
#include "common/text.h"
#include "common/guid.h"
#include "platform/win32/error_text.h"
#include "platform/win32/private_folder.h"

namespace setupkit {
namespace {

std::string Quote(const std::string& text) {
  std::string quoted(1, '"');
  quoted.append(text);
  quoted.push_back('"');
  return quoted;
}

class Win32 : public ::testing::Test {
 protected:
  std::string Child() {
    std::string self = os_.ProgramPath();
    return self.substr(0, self.find_last_of('\\') + 1) + "platform_child.exe";
  }
  Win32Platform os_;
};

TEST_F(Win32, ExecuteStartsAndWaitsForAProgram) {
  ExecuteRequest run;
  run.file = Child();
  run.parameters = "--exit 42";
  run.noErrorUi = true;
  run.wait.wait = true;
  StartResult r = os_.Execute(run);
  EXPECT_TRUE(r.started);
  EXPECT_TRUE(r.waited);
  EXPECT_EQ(r.exitCode, 42u);

  run.verb = "open";
  run.parameters = "--exit 3";
  run.directory = os_.TempFolder();
  run.wait.pollMilliseconds = 10;
  r = os_.Execute(run);
  EXPECT_TRUE(r.waited);
  EXPECT_EQ(r.exitCode, 3u);

  ExecuteRequest missing;
  missing.file = os_.TempFolder() + "no-such-program.exe";
  missing.noErrorUi = true;
  r = os_.Execute(missing);
  EXPECT_FALSE(r.started);
  EXPECT_EQ(r.error, uint32_t(ERROR_FILE_NOT_FOUND));
}

TEST_F(Win32, StartProcessRunsACommandLine) {
  ProcessRequest run;
  run.commandLine = Quote(Child()) + " --exit 7";
  run.show = WindowShow::Hidden;
  run.idlePriority = true;
  run.wait.wait = true;
  const StartResult r = os_.StartProcess(run);
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.exitCode, 7u);

  ProcessRequest missing;
  missing.commandLine = Quote(os_.TempFolder() + "no-such-program.exe");
  EXPECT_FALSE(os_.StartProcess(missing).started);
}

int messagesSeen = 0;
LRESULT CALLBACK CountingProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_USER) ++messagesSeen;
  return DefWindowProcW(w, m, wp, lp);
}

TEST_F(Win32, WaitingKeepsWindowMessagesFlowingAndEndsOnQuit) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = CountingProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"SetupkitWaitTest";
  RegisterClassW(&wc);
  HWND window = CreateWindowW(wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              wc.hInstance, nullptr);
  ASSERT_TRUE(window);

  ProcessRequest run;
  run.commandLine = Quote(Child()) + " --sleep 300";
  run.wait.wait = true;
  messagesSeen = 0;
  PostMessageW(window, WM_USER, 0, 0);
  EXPECT_TRUE(os_.StartProcess(run).waited);
  EXPECT_EQ(messagesSeen, 1);

  // A quit ends the wait early and stays in the queue for the application's own loop.
  run.commandLine = Quote(Child()) + " --sleep 3000";
  PostQuitMessage(5);
  const DWORD start = GetTickCount();
  EXPECT_FALSE(os_.StartProcess(run).waited);
  EXPECT_LT(GetTickCount() - start, 2000u);
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 5u);

  // stopWaiting ends it too.
  run.wait.pollMilliseconds = 10;
  run.wait.stopWaiting = [] { return true; };
  EXPECT_FALSE(os_.StartProcess(run).waited);
  DestroyWindow(window);
}

// Quoted inside sentences by every module, so no line break or full stop may trail.
TEST(SystemErrorText, IsTheSystemsTextTrimmedOrTheNumber) {
  const std::string text = SystemErrorText(ERROR_FILE_NOT_FOUND);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.find("Error 2"), std::string::npos) << text;
  EXPECT_NE(text.back(), '.') << text;
  EXPECT_GT(static_cast<unsigned char>(text.back()), ' ') << text;
  EXPECT_EQ(SystemErrorTextWide(ERROR_FILE_NOT_FOUND), GbkToWide(text));
  // The same text for the HRESULT that wraps the error.
  EXPECT_EQ(SystemErrorText(uint32_t(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))), text);

  EXPECT_EQ(SystemErrorText(36984440u), "Error 36984440");
  EXPECT_EQ(SystemErrorText(0xA0FF1234u), "Error 0xA0FF1234");
}

TEST_F(Win32, RegistryValuesAsRegExportSeesThem) {
  const std::string keyPath = "Software\\SetupkitWin32Test";
  (void)os_.DeleteKeyTree(RootKey::CurrentUser, keyPath);  // a run before may have left it
  {
    auto key = os_.OpenKey(RootKey::CurrentUser, keyPath, true);
    ASSERT_TRUE(key);
    EXPECT_TRUE(key->SetString("Name", "text"));
    EXPECT_TRUE(key->SetString("", "default"));
    EXPECT_TRUE(key->SetDword("Count", 16));
    EXPECT_TRUE(key->SetBinary("Blob", Bytes{0xAB, 0xC0}));
  }
  const std::string file = os_.TempFolder() + "setupkit-export.reg";
  ProcessRequest exportRun;
  exportRun.commandLine = "reg.exe export HKCU\\" + keyPath + " " + Quote(file) + " /y";
  exportRun.show = WindowShow::Hidden;
  exportRun.wait.wait = true;
  ASSERT_EQ(os_.StartProcess(exportRun).exitCode, 0u);
  const Bytes bytes = os_.ReadFileBytes(file);
  EXPECT_TRUE(os_.RemoveFile(file));
  EXPECT_TRUE(os_.DeleteKeyTree(RootKey::CurrentUser, keyPath));

  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xFE);
  std::wstring text((bytes.size() - 2) / 2, L'\0');
  for (size_t i = 0; i < text.size(); ++i)
    text[i] = wchar_t(bytes[2 + 2 * i] | bytes[3 + 2 * i] << 8);
  for (const wchar_t* line :
       {L"[HKEY_CURRENT_USER\\Software\\SetupkitWin32Test]", L"@=\"default\"", L"\"Name\"=\"text\"",
        L"\"Count\"=dword:00000010", L"\"Blob\"=hex:ab,c0"}) {
    EXPECT_NE(text.find(line), std::wstring::npos) << WideToGbk(line, Unmappable::Replace);
  }
}

TEST_F(Win32, SpecialFoldersAgreeWithTheEnvironment) {
  EXPECT_EQ(os_.SpecialFolder(folder_id::kAppData), os_.EnvironmentVariable("APPDATA"));
  EXPECT_EQ(os_.SpecialFolder(folder_id::kWindows), os_.EnvironmentVariable("windir"));
  EXPECT_EQ(os_.SpecialFolder(folder_id::kProfile), os_.EnvironmentVariable("USERPROFILE"));
}

// A verb anybody may register in HKCU under the pin text: the elevated run never invokes it
// itself (Wine reports a Windows on which programs may no longer pin, so nothing is invoked at
// all).
TEST_F(Win32, PlantedPinVerbIsNeverInvoked) {
  const std::string folder = os_.TempFolder() + "setupkit-verbs";
  EXPECT_TRUE(os_.CreateFolder(folder));
  const std::string link = folder + "\\child.lnk";
  ShellLink target;
  target.target = Child();
  ASSERT_TRUE(os_.CreateShellLink(link, target));
  const std::wstring marker = GbkToWide(folder + "\\planted.txt");
  const wchar_t* key = L"Software\\Classes\\*\\shell\\setupkitplanted";
  const std::wstring pinText = GbkToWide("\xCB\xF8\xB6\xA8\xB5\xBD\xC8\xCE\xCE\xF1\xC0\xB8");
  const std::wstring command = L"cmd.exe /d /c echo x > \"" + marker + L"\"";
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key, L"MUIVerb", REG_SZ, pinText.c_str(),
                            DWORD((pinText.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, (std::wstring(key) + L"\\command").c_str(), nullptr,
                            REG_SZ, command.c_str(), DWORD((command.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  EXPECT_EQ(os_.InvokeVerbs(link, "\xCB\xF8\xB6\xA8\xB5\xBD\xC8\xCE\xCE\xF1\xC0\xB8"),
            0);  // 锁定到任务栏
  Sleep(500);
  EXPECT_EQ(GetFileAttributesW(marker.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, key), ERROR_SUCCESS);
  (void)os_.RemoveFile(WideToGbk(marker));
  EXPECT_TRUE(os_.RemoveFile(link));
  EXPECT_TRUE(os_.RemoveFolder(folder));
}

// Answers the message box titled caption with the button id, once it shows; returns its text.
std::wstring AnswerBox(const wchar_t* caption, int button) {
  for (int tries = 0; tries < 6000; ++tries) {  // the first window under Wine takes seconds
    if (HWND box = FindWindowW(L"#32770", caption)) {
      wchar_t text[256] = {};
      GetDlgItemTextW(box, 0xFFFF, text, 256);  // the box's message
      PostMessageW(box, WM_COMMAND, WPARAM(button), 0);
      return text;
    }
    Sleep(10);
  }
  return L"(no box)";
}

TEST_F(Win32, MessageBoxesReturnTheButtonPressed) {
  // "下一张光盘" (next disc) as caption and text: the box must show the Chinese, not bytes.
  const std::string gbk = "\xCF\xC2\xD2\xBB\xD5\xC5\xB9\xE2\xC5\xCC";
  const std::wstring wide = L"\u4E0B\u4E00\u5F20\u5149\u76D8";
  struct Case {
    MessageButtons buttons;
    int press;
    MessageAnswer answer;
  };
  for (const Case& c : {Case{MessageButtons::OkCancel, IDCANCEL, MessageAnswer::Cancel},
                        Case{MessageButtons::OkCancel, IDOK, MessageAnswer::Ok},
                        Case{MessageButtons::YesNo, IDNO, MessageAnswer::No}}) {
    std::wstring shown;
    std::thread user([&] { shown = AnswerBox(wide.c_str(), c.press); });
    EXPECT_EQ(os_.ShowMessage(gbk, gbk, c.buttons, MessageIcon::Information), c.answer);
    user.join();
    EXPECT_EQ(shown, wide);
  }
}

// The rights an access list grants outside administrators and the system, and whether the user
// may read and run files.
struct Grants {
  bool dacl = false;
  bool isProtected = false;
  bool administratorsOwn = false;
  DWORD othersWrite = 0;
  bool othersRead = false;
};

Grants ReadGrants(PSECURITY_DESCRIPTOR descriptor) {
  Grants g;
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present || !dacl)
    return g;
  g.dacl = true;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(descriptor, &control, &revision);
  g.isProtected = control & SE_DACL_PROTECTED;
  PSID owner = nullptr;
  g.administratorsOwn = GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) && owner &&
                        IsWellKnownSid(owner, WinBuiltinAdministratorsSid);
  const DWORD writeRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                            FILE_WRITE_ATTRIBUTES | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                            WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* raw = nullptr;
    if (!GetAce(dacl, i, &raw)) continue;
    const auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(raw);
    if (ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    PSID sid = const_cast<DWORD*>(&ace->SidStart);
    if (IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || IsWellKnownSid(sid, WinLocalSystemSid))
      continue;
    g.othersWrite |= ace->Mask & writeRights;
    if ((ace->Mask & FILE_READ_DATA) && (ace->Mask & FILE_EXECUTE)) g.othersRead = true;
  }
  return g;
}

// Who may write into the private folder: the list it is made with, and the list the system reads
// back where the file system keeps one (Wine 8 keeps none: it answers from the Unix mode bits).
TEST_F(Win32, PrivateFolderLetsOnlyAdministratorsAndSystemWrite) {
  const bool elevated = ProcessIsElevated();
  std::printf("elevated: %d, IsUserAnAdmin: %d\n", int(elevated), int(IsUserAnAdmin()));

  PSECURITY_DESCRIPTOR asked = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
      PrivateFolderSecurity().c_str(), SDDL_REVISION_1, &asked, nullptr));
  const Grants made = ReadGrants(asked);
  LocalFree(asked);
  EXPECT_TRUE(made.dacl);
  EXPECT_TRUE(made.isProtected) << "nothing inherited from the temporary folder";
  EXPECT_TRUE(made.othersRead);
  if (elevated) {
    EXPECT_EQ(made.othersWrite, 0u);
    EXPECT_TRUE(made.administratorsOwn);
  }

  const std::string folder = os_.CreatePrivateFolder();
  ASSERT_FALSE(folder.empty()) << SystemErrorText(os_.LastError());
  const std::wstring wide = GbkToWide(folder);
  // Elevated, in the Windows folder's Temp, taken from the system and not from TEMP.
  if (elevated) {
    wchar_t windows[MAX_PATH];
    const UINT n = GetSystemWindowsDirectoryW(windows, MAX_PATH);
    EXPECT_TRUE(SameText(FolderOf(folder), WideToGbk(std::wstring(windows, n) + L"\\Temp")))
        << folder;
  }
  EXPECT_TRUE(os_.IsPrivateFolder(folder));
  EXPECT_TRUE(os_.IsPrivateFolder(folder + "\\"));
  PSECURITY_DESCRIPTOR back = nullptr;
  ASSERT_EQ(GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION, nullptr,
                                  nullptr, nullptr, nullptr, &back),
            DWORD(ERROR_SUCCESS));
  const Grants kept = ReadGrants(back);
  LocalFree(back);
  if (kept.isProtected) {
    EXPECT_TRUE(kept.othersRead);
    if (elevated) {
      EXPECT_EQ(kept.othersWrite, 0u);
      EXPECT_TRUE(kept.administratorsOwn);
    }
  } else {
    std::printf("the file system keeps no access list: read back from its mode bits\n");
  }

  // The folder still serves its process: files go in and come out, and the folder goes.
  os_.WriteFileBytes(folder + "\\m.dll", "m");
  EXPECT_TRUE(os_.RemoveFile(folder + "\\m.dll"));
  EXPECT_TRUE(os_.RemoveFolder(folder));
  EXPECT_FALSE(os_.Exists(folder));

  // A folder of the same form anywhere else, or one its maker did not keep, is none of ours.
  const std::string elsewhere = os_.TempFolder() + "elsewhere\\" + FileNameOf(folder);
  ASSERT_TRUE(os_.CreateFolderTree(elsewhere));
  EXPECT_FALSE(os_.IsPrivateFolder(elsewhere));
  EXPECT_FALSE(os_.IsPrivateFolder(folder));
  EXPECT_TRUE(RemoveFolderTreeWide(GbkToWide(os_.TempFolder() + "elsewhere")));
}

// The place of the journal of an elevated run: made with the private folder's list, and an
// existing folder anybody else may change is refused. Where the file system keeps no access list
// (Wine 8) a folder made before cannot be told from a planted one, so it is refused too.
TEST_F(Win32, ProtectedDataFolderIsRefusedWhenOthersMayChangeIt) {
  const std::string name = "setupkit-test-" + GuidText(os_.NewGuid());
  const std::string folder = os_.ProtectedDataFolder(name);
  if (!ProcessIsElevated()) {
    EXPECT_EQ(folder, "");
    return;
  }
  ASSERT_FALSE(folder.empty()) << SystemErrorText(os_.LastError());
  EXPECT_TRUE(os_.FolderExists(folder));
  const bool listsKept = OnlyAdministratorsMayChange(GbkToWide(folder));
  EXPECT_EQ(os_.ProtectedDataFolder(name), listsKept ? folder : "");

  // Planted: everybody may write to it.
  const std::string planted = folder + "-planted";
  PSECURITY_DESCRIPTOR open = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
      L"D:P(A;OICI;FA;;;WD)", SDDL_REVISION_1, &open, nullptr));
  SECURITY_ATTRIBUTES attributes{sizeof attributes, open, FALSE};
  ASSERT_TRUE(CreateDirectoryW(GbkToWide(planted).c_str(), &attributes));
  LocalFree(open);
  EXPECT_FALSE(OnlyAdministratorsMayChange(GbkToWide(planted)));
  EXPECT_EQ(os_.ProtectedDataFolder(name + "-planted"), "");
  std::printf("access lists kept: %d\n", int(listsKept));
  EXPECT_TRUE(RemoveFolderTreeWide(GbkToWide(folder)));
  EXPECT_TRUE(RemoveFolderTreeWide(GbkToWide(planted)));
}

// A module file from its write to its load: a change in between is seen, and once pinned nobody
// may write to it while readers (the loader) still may open it.
TEST_F(Win32, PinnedFileHoldsWhatWasWritten) {
  const std::string folder = os_.CreatePrivateFolder();
  ASSERT_FALSE(folder.empty());
  const std::wstring path = GbkToWide(folder + "\\m.dll");
  const std::string bytes = "MZ module bytes";
  const std::span<const uint8_t> expected(reinterpret_cast<const uint8_t*>(bytes.data()),
                                          bytes.size());
  os_.WriteFileBytes(folder + "\\m.dll", "MZ module bytez");
  EXPECT_FALSE(PinnedFile(path, expected).Pinned());
  os_.WriteFileBytes(folder + "\\m.dll", bytes);
  {
    PinnedFile pin(path, expected);
    ASSERT_TRUE(pin.Pinned());
    HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
  }
  EXPECT_TRUE(os_.RemoveFile(folder + "\\m.dll"));
  EXPECT_TRUE(os_.RemoveFolder(folder));
}

// An elevated delete or log write in a folder the user owns: a plain file goes or grows; a link,
// or a folder on the way that is a link, sends nothing elsewhere.
TEST_F(Win32, DeleteAndAppendRefuseLinks) {
  const std::wstring base = GbkToWide(os_.TempFolder()) + L"setupkit-links";
  RemoveFolderTreeWide(base);
  ASSERT_TRUE(CreateDirectoryW(base.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((base + L"\\target").c_str(), nullptr));
  const std::wstring victim = base + L"\\target\\_setup.dat";
  os_.WriteFileBytes(WideToGbk(victim), "keep");

  const std::wstring plain = base + L"\\plain.log";
  HANDLE log = static_cast<HANDLE>(OpenForAppendWithoutLinksWide(plain));
  ASSERT_NE(log, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(log, "a", 1, &written, nullptr));
  CloseHandle(log);
  EXPECT_TRUE(RemoveFileWithoutLinksWide(plain));
  EXPECT_EQ(GetFileAttributesW(plain.c_str()), INVALID_FILE_ATTRIBUTES);

  // A folder that is a link to the target, and a file that is one.
  const std::wstring folderLink = base + L"\\temp";
  const std::wstring fileLink = base + L"\\file.log";
  const bool links = CreateSymbolicLinkW(folderLink.c_str(), (base + L"\\target").c_str(),
                                         SYMBOLIC_LINK_FLAG_DIRECTORY) &&
                     CreateSymbolicLinkW(fileLink.c_str(), victim.c_str(), 0);
  if (!links) {
    RemoveFolderTreeWide(base);
    GTEST_SKIP() << "no symbolic links here: " << GetLastError();
  }
  EXPECT_FALSE(RemoveFileWithoutLinksWide(folderLink + L"\\_setup.dat"));
  EXPECT_FALSE(RemoveFileWithoutLinksWide(fileLink));
  EXPECT_EQ(OpenForAppendWithoutLinksWide(folderLink + L"\\_setup.dat"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(OpenForAppendWithoutLinksWide(folderLink + L"\\new.log"), INVALID_HANDLE_VALUE);
  // Wine opens the target of a file link even when asked for the link itself, and its handle then
  // shows no link to refuse; Windows opens the link, which is refused.
  const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  const HANDLE throughLink = OpenForAppendWithoutLinksWide(fileLink);
  if (!wine) {
    EXPECT_EQ(throughLink, INVALID_HANDLE_VALUE);
  }
  if (throughLink != INVALID_HANDLE_VALUE) CloseHandle(throughLink);
  EXPECT_EQ(os_.ReadFileBytes(WideToGbk(victim)), (Bytes{'k', 'e', 'e', 'p'}));
  EXPECT_EQ(GetFileAttributesW((base + L"\\target\\new.log").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(RemoveFolderTreeWide(base));
}

}  // namespace
}  // namespace setupkit
