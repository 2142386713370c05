// The whole wizard in one walk, as a person installing goes through it: the language dialog, then
// every page in turn with a choice where the page offers one, and the installed product showing
// each choice.
#include "e2e_support.h"
#include "wizard_walk.h"

#include <windows.h>
#include <commctrl.h>

#include <thread>

#include "tests/win/support/automation.h"

namespace setupkit::e2e {
namespace {

constexpr char kYes[] = "\xCA\xC7";               // 是
const std::string kDesktop = "\xD7\xC0\xC3\xE6";  // 桌面

class WholeWizardTest : public SetupTest {};

TEST_F(WholeWizardTest, EveryPageInTurnAndEachChoiceInstalled) {
  // A component, the program the finish page offers to start, both copies of the marker program.
  machine.WriteFileBytes(work + "extra.exe", TheRuntime().Marker.data(),
                         TheRuntime().Marker.size());
  PackageContents contents = Product();
  TCompileInfo& info = contents.Setup;
  EnableAllPages(info);
  info.ComponentList = {{"Extra", 1u << 16, "", work + "extra.exe", 1, "", "", "", ""}};
  info.FileList.push_back(
      {30, "Z:\\b\\run.exe", kInstallAlias, "", 0, 45000.5, kProductFile, kFlagOverwrite});
  contents.Payload[30] = FromBytes(TheRuntime().Marker);
  info.FileList.push_back({31, "Z:\\b\\lang.ini", "", "", 0, 45000.5, kLanguageFile, 0});
  contents.Payload[31] =
      FromBytes(Bytes(std::begin(kTwoLanguagePack), std::end(kTwoLanguagePack) - 1));
  AddSetting(info, names::kSectionCompile, names::kKeyLanguagePacks, "English,Deutsch");
  AddSetting(info, names::kSectionFinished, names::kKeyRunApp, "Run,\"Z:\\b\\run.exe\"");
  // 允许用户修改安装路径, 允许用户修改文件夹名称
  AddSetting(info, names::kSectionInstallFolder,
             "\xD4\xCA\xD0\xED\xD3\xC3\xBB\xA7\xD0\xDE\xB8\xC4\xB0\xB2\xD7\xB0\xC2\xB7\xBE\xB6",
             kYes);
  AddSetting(info, names::kSectionStartMenuFolder,
             "\xD4\xCA\xD0\xED\xD3\xC3\xBB\xA7\xD0\xDE\xB8\xC4\xCE\xC4\xBC\xFE\xBC\xD0\xC3\xFB\xB3"
             "\xC6",
             kYes);
  AddSetting(info, names::kSectionAdditionalTasks, names::kKeyDesktopShortcut, kYes);
  const std::string link = "setupkit-" + id.substr(0, 8);
  info.ShortcutList.push_back({kDesktop, link, "Z:\\b\\app.exe", 0, "", "", ""});
  const std::string exe = WriteSetup(std::move(contents), WriteOptions{}, disc);

  const std::string folder = work + "Chosen\\" + kProduct;
  const std::string programs = machine.SpecialFolder(folder_id::kPrograms);
  const std::string renamed = menuFolder + " 2";
  const std::string desktopLink =
      machine.SpecialFolder(folder_id::kDesktopDirectory) + "\\" + link + ".lnk";
  struct CleanUp {
    std::string folder, link;
    ~CleanUp() {
      std::error_code ignored;
      std::filesystem::remove_all(std::filesystem::path(GbkToWide(folder)), ignored);
      std::filesystem::remove(std::filesystem::path(GbkToWide(link)), ignored);
    }
  } cleanUp{programs + "\\" + renamed, desktopLink};

  WizardWalk walk(exe, [](const SeenBox&) { return IDOK; });
  // The language dialog comes first: the second language is picked.
  HWND dialog = nullptr;
  WaitFor([&] { return (dialog = OtherProcessWindow(L"TfrmLanguage")) != nullptr; }, 60000);
  if (dialog) {
    HWND combo = automation::FindControl(dialog, L"cb_Language");
    SendMessageW(combo, CB_SETCURSEL, 1, 0);
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), CBN_SELCHANGE), LPARAM(combo));
    automation::Click(automation::FindControl(dialog, L"BitBtn1"));
  }
  HWND frame = walk.Frame();
  ASSERT_TRUE(dialog) << "no language dialog";
  ASSERT_TRUE(frame) << "no wizard frame";
  auto Control = [&](const wchar_t* name) { return walk.Control(name); };

  walk.OnPage(L"TfrmFirst.Label6");
  walk.OnPage(L"TfrmProtect.Label7");
  walk.OnPage(L"TfrmSoftDescription.Label8");
  walk.OnPage(L"TfrmStartFolder.Label10",
              [&] { automation::Type(Control(L"TfrmStartFolder.Edit1"), GbkToWide(renamed)); });
  walk.OnPage(L"TfrmComponent.Label18", [&] {
    HWND list = Control(L"TfrmComponent.lv_Component");
    SendMessageW(frame, WM_NEXTDLGCTL, WPARAM(list), TRUE);
    PostKey(list, VK_HOME);
    PostKey(list, VK_DOWN);
    PostKey(list, VK_SPACE);
    EXPECT_TRUE(WaitFor([&] { return !RowChecked(list, 1); }));
  });
  walk.OnPage(L"TfrmSelectInsFolder.Label10",
              [&] { automation::Type(Control(L"TfrmSelectInsFolder.Edit1"), GbkToWide(folder)); });
  walk.OnPage(L"TfrmAddition.Label10", [&] {
    HWND desktop = Control(L"TfrmAddition.CheckBox1");
    ClickLabel(Control(L"TfrmAddition.Label3"));
    EXPECT_TRUE(WaitFor([&] { return SendMessageW(desktop, BM_GETCHECK, 0, 0) == BST_UNCHECKED; }));
  });
  // The summary names the typed folder and the renamed group, and no desktop shortcut.
  walk.OnPage(L"TfrmReady.Label10", [&] {
    const std::wstring summary = automation::Text(Control(L"TfrmReady.Memo1"));
    EXPECT_NE(summary.find(GbkToWide(folder)), std::wstring::npos);
    EXPECT_NE(summary.find(GbkToWide(renamed)), std::wstring::npos);
  });
  // The install runs on the progress page; the finish page follows, its option unticked.
  ASSERT_TRUE(WaitFor([&] { return walk.Shows(L"TfrmFinishIns.CheckBox1"); }, 60000))
      << "no finish page with its option";
  HWND option = Control(L"TfrmFinishIns.CheckBox1");
  EXPECT_EQ(SendMessageW(option, BM_GETCHECK, 0, 0), BST_CHECKED);
  ClickLabel(Control(L"TfrmFinishIns.OptionLabel1"));
  EXPECT_TRUE(WaitFor([&] { return SendMessageW(option, BM_GETCHECK, 0, 0) == BST_UNCHECKED; }));
  automation::Click(Control(L"bCancel"));  // 完成(&F)
  const RunResult& run = walk.Finish();

  EXPECT_EQ(run.ExitCode, 0u);
  EXPECT_TRUE(run.Boxes.empty());
  EXPECT_EQ(walk.PagesSeen().size(), 8u);
  // Everything in the typed folder, nothing in the default one.
  EXPECT_EQ(machine.ReadFileBytes(folder + "\\app.exe"), AppBytes());
  EXPECT_TRUE(machine.FileExists(folder + "\\run.exe"));
  EXPECT_FALSE(machine.Exists(app + "\\app.exe"));
  // Neither the left-out component nor the unticked program started.
  EXPECT_FALSE(machine.Exists(marker)) << ReadText(marker);
  // The shortcuts under the typed group name; none on the desktop.
  EXPECT_TRUE(machine.FileExists(programs + "\\" + renamed + "\\App.lnk"));
  EXPECT_FALSE(machine.Exists(programs + "\\" + menuFolder));
  EXPECT_FALSE(machine.FileExists(desktopLink));
}

}  // namespace
}  // namespace setupkit::e2e
