// The pages where the person installing chooses, walked on screen as a keyboard and mouse user
// would: a component left out, the start-menu group renamed by typing, the desktop shortcut
// declined. What is installed afterwards shows each choice. Pictures of the pages are saved beside
// the test.
#include "e2e_support.h"
#include "wizard_walk.h"

#include <windows.h>
#include <commctrl.h>

#include <thread>

#include "tests/win/support/automation.h"

namespace setupkit::e2e {
namespace {

const std::string kDesktop = "\xD7\xC0\xC3\xE6";  // 桌面
constexpr char kYes[] = "\xCA\xC7";               // 是

class ChoicePagesTest : public SetupTest {};

TEST_F(ChoicePagesTest, EachChoiceOnThePagesChangesWhatIsInstalled) {
  // Two components, each a copy of the marker program that notes its start.
  for (const char* program : {"tool.exe", "extra.exe"})
    machine.WriteFileBytes(work + program, TheRuntime().Marker.data(), TheRuntime().Marker.size());
  PackageContents contents = Product();
  TCompileInfo& info = contents.Setup;
  // A component of 3 GiB counts in full towards the space needed.
  info.ComponentList = {{"Tool Kit", 3u << 30, "", work + "tool.exe", 1, "", "", "", ""},
                        {"Extra", 1u << 16, "", work + "extra.exe", 1, "", "", "", ""}};
  const std::string link = "setupkit-" + id.substr(0, 8);
  info.ShortcutList.push_back({kDesktop, link, "Z:\\b\\app.exe", 0, "", "", ""});
  EnablePages(info, {kPageStartFolder, kPageComponents, kPageTasks, kPageReady, kPageProgress,
                     kPageFinish});
  // 允许用户修改文件夹名称, 显示用户设置选项
  AddSetting(info, names::kSectionStartMenuFolder,
             "\xD4\xCA\xD0\xED\xD3\xC3\xBB\xA7\xD0\xDE\xB8\xC4\xCE\xC4\xBC\xFE\xBC\xD0\xC3\xFB\xB3"
             "\xC6",
             kYes);
  AddSetting(info, names::kSectionStartMenuFolder,
             "\xCF\xD4\xCA\xBE\xD3\xC3\xBB\xA7\xC9\xE8\xD6\xC3\xD1\xA1\xCF\xEE", kYes);
  AddSetting(info, names::kSectionAdditionalTasks, names::kKeyDesktopShortcut, kYes);
  AddSetting(info, names::kSectionAdditionalTasks, names::kKeyQuickLaunchShortcut, kYes);
  const std::string exe = WriteSetup(std::move(contents), WriteOptions{}, disc);

  const std::string programs = machine.SpecialFolder(folder_id::kPrograms);
  const std::string renamed = menuFolder + " \xD0\xC2\xD7\xE9";  // 新组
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
  HWND frame = walk.Frame();
  ASSERT_TRUE(frame) << "no wizard frame";
  auto Control = [&](const wchar_t* name) { return walk.Control(name); };
  auto Shows = [&](const wchar_t* name) { return walk.Shows(name); };
  auto Next = [&] { automation::Click(Control(L"bNext")); };
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  // The start-menu folder: the default name, typed over.
  ASSERT_TRUE(WaitFor([&] { return Shows(L"TfrmStartFolder.Edit1"); }));
  HWND edit = Control(L"TfrmStartFolder.Edit1");
  EXPECT_EQ(automation::Text(edit), GbkToWide(menuFolder));
  EXPECT_TRUE(Shows(L"TfrmStartFolder.CheckBox1"));
  EXPECT_EQ(SendMessageW(Control(L"TfrmStartFolder.CheckBox1"), BM_GETCHECK, 0, 0), BST_CHECKED);
  // What a screen reader is told of the page, through the accessibility interface: the frame a
  // dialog with its title, the box named by the sentence above it, the check box by its label
  // (创建开始菜单的快捷方式), the buttons by their captions.
  const automation::SpokenInfo dialog = automation::Spoken(frame);
  EXPECT_EQ(dialog.role, ROLE_SYSTEM_DIALOG);
  EXPECT_EQ(dialog.name, automation::Text(frame));
  const struct {
    const wchar_t* control;
    long role;
    std::string name;
  } spoken[] = {
      // 安装程序将创建程序的快捷方式到下面的开始菜单文件夹中。
      {L"TfrmStartFolder.Edit1", ROLE_SYSTEM_TEXT,
       "\xB0\xB2\xD7\xB0\xB3\xCC\xD0\xF2\xBD\xAB\xB4\xB4\xBD\xA8\xB3\xCC\xD0\xF2\xB5\xC4\xBF"
       "\xEC\xBD\xDD\xB7\xBD\xCA\xBD\xB5\xBD\xCF\xC2\xC3\xE6\xB5\xC4\xBF\xAA\xCA\xBC\xB2\xCB"
       "\xB5\xA5\xCE\xC4\xBC\xFE\xBC\xD0\xD6\xD0\xA1\xA3"},
      {L"TfrmStartFolder.CheckBox1", ROLE_SYSTEM_CHECKBUTTON,
       "\xB4\xB4\xBD\xA8\xBF\xAA\xCA\xBC\xB2\xCB\xB5\xA5\xB5\xC4\xBF\xEC\xBD\xDD\xB7\xBD\xCA"
       "\xBD"},
      {L"TfrmStartFolder.BitBtn1", ROLE_SYSTEM_PUSHBUTTON, "\xE4\xAF\xC0\xC0(B)..."},  // 浏览
      {L"bNext", ROLE_SYSTEM_PUSHBUTTON, "\xCF\xC2\xD2\xBB\xB2\xBD(N)->"},             // 下一步
  };
  for (const auto& s : spoken) {
    const automation::SpokenInfo told = automation::Spoken(Control(s.control));
    EXPECT_TRUE(told.answered) << WideToGbk(s.control);
    EXPECT_EQ(told.role, s.role) << WideToGbk(s.control);
    EXPECT_EQ(told.name, GbkToWide(s.name)) << WideToGbk(s.control);
  }
  // The browse button opens the folder browser with the name in its box; Esc leaves both as
  // they were.
  automation::Click(Control(L"TfrmStartFolder.BitBtn1"));
  HWND browser = automation::WaitForWindow(L"TfrmSelectFolder", 0, 10000);
  ASSERT_TRUE(browser) << "no folder browser";
  EXPECT_EQ(automation::Text(automation::FindControl(browser, L"Edit1")), GbkToWide(menuFolder));
  EXPECT_TRUE(automation::FindControl(browser, L"ShellTreeView1"));
  Screenshot(browser, L"wizard-startmenu-browse.png");
  automation::PressKey(browser, VK_ESCAPE);
  EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(browser); }));
  EXPECT_EQ(automation::Text(edit), GbkToWide(menuFolder));
  automation::Type(edit, GbkToWide(renamed));
  EXPECT_EQ(automation::Text(edit), GbkToWide(renamed));
  walk.Screenshot(L"wizard-startmenu.png");
  Next();

  // The components: the main program stays checked; "Tool Kit" is left out with the keyboard.
  ASSERT_TRUE(WaitFor([&] { return Shows(L"TfrmComponent.lv_Component"); }));
  HWND list = Control(L"TfrmComponent.lv_Component");
  EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 3);
  EXPECT_TRUE(RowChecked(list, 0) && RowChecked(list, 1) && RowChecked(list, 2));
  HWND size = Control(L"TfrmComponent.lbSize");
  const std::wstring allSize = automation::Text(size);
  EXPECT_EQ(allSize.substr(0, 4), L"3.00") << WideToGbk(allSize, Unmappable::Replace);
  EXPECT_NE(allSize.find(L"GB"), std::wstring::npos);
  SendMessageW(frame, WM_NEXTDLGCTL, WPARAM(list), TRUE);
  PostKey(list, VK_HOME);
  PostKey(list, VK_SPACE);  // the main program: checked again at once
  PostKey(list, VK_DOWN);
  PostKey(list, VK_SPACE);
  EXPECT_TRUE(WaitFor([&] { return !RowChecked(list, 1); }));
  Sleep(300);
  EXPECT_TRUE(RowChecked(list, 0));
  EXPECT_TRUE(RowChecked(list, 2));
  EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 3);
  const std::wstring chosenSize = automation::Text(size);
  EXPECT_NE(chosenSize.find(L"KB"), std::wstring::npos) << WideToGbk(chosenSize);
  // The rows stay in place: the second still has the focus.
  EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_FOCUSED), 1);
  // A screen reader reads the rows with their captions and check marks.
  const automation::SpokenInfo listTold = automation::Spoken(list);
  EXPECT_EQ(listTold.role, ROLE_SYSTEM_LIST);
  EXPECT_EQ(listTold.children, 3);
  const automation::SpokenInfo mainRow = automation::Spoken(list, 1),
                               toolRow = automation::Spoken(list, 2);
  EXPECT_EQ(mainRow.name, GbkToWide("\xD6\xF7\xB3\xCC\xD0\xF2"));  // 主程序
  EXPECT_TRUE(mainRow.state & STATE_SYSTEM_CHECKED);
  EXPECT_EQ(toolRow.name, L"Tool Kit");
  EXPECT_FALSE(toolRow.state & STATE_SYSTEM_CHECKED);
  EXPECT_EQ(toolRow.role, ROLE_SYSTEM_LISTITEM);
  walk.Screenshot(L"wizard-components.png");
  Next();

  // The additional tasks: both shortcuts offered and checked; a click on the desktop caption
  // clears its box.
  ASSERT_TRUE(WaitFor([&] { return Shows(L"TfrmAddition.CheckBox1"); }));
  HWND desktop = Control(L"TfrmAddition.CheckBox1");
  EXPECT_TRUE(Shows(L"TfrmAddition.CheckBox2"));
  EXPECT_EQ(SendMessageW(desktop, BM_GETCHECK, 0, 0), BST_CHECKED);
  HWND caption = Control(L"TfrmAddition.Label3");
  ASSERT_TRUE(caption);
  PostMessageW(caption, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
  PostMessageW(caption, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
  EXPECT_TRUE(WaitFor([&] { return SendMessageW(desktop, BM_GETCHECK, 0, 0) == BST_UNCHECKED; }));
  walk.Screenshot(L"wizard-tasks.png");
  Next();

  // The confirm page installs; the finish page closes.
  ASSERT_TRUE(walk.WaitForCaption(L"bNext", kCaptionInstall)) << "no confirm page";
  Next();
  ASSERT_TRUE(walk.WaitForCaption(L"bCancel", kCaptionFinish)) << "no finish page";
  CoUninitialize();
  automation::PressKey(frame, VK_ESCAPE);
  const RunResult& run = walk.Finish();

  EXPECT_EQ(run.ExitCode, 0u);
  EXPECT_EQ(machine.ReadFileBytes(app + "\\app.exe"), AppBytes());
  // Only the component left checked ran.
  const std::string started = ReadText(marker);
  EXPECT_NE(started.find("extra.exe"), std::string::npos) << started;
  EXPECT_EQ(started.find("tool.exe"), std::string::npos) << started;
  // The shortcuts under the typed group name, none under the default one, none on the desktop.
  EXPECT_FALSE(machine.Exists(programs + "\\" + menuFolder));
  auto appLink = machine.ReadShellLink(programs + "\\" + renamed + "\\App.lnk");
  ASSERT_TRUE(appLink) << ::testing::PrintToString(FolderNames(programs));
  EXPECT_TRUE(SameText(appLink->target, app + "\\app.exe")) << appLink->target;
  EXPECT_TRUE(machine.FileExists(programs + "\\" + renamed + "\\" + UninstallerName() + ".lnk"));
  EXPECT_FALSE(machine.FileExists(desktopLink));
}

}  // namespace
}  // namespace setupkit::e2e
