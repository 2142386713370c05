// The installation folder page as a user meets it: a folder typed into the box, a folder chosen
// in the folder browser, and a setup that ends because no earlier installation was found.
#include "e2e_support.h"
#include "wizard_walk.h"

#include <windows.h>

#include <atomic>
#include <thread>

#include "tests/win/support/automation.h"

namespace setupkit::e2e {
namespace {

constexpr char kAllowChange[] =
    "\xD4\xCA\xD0\xED\xD3\xC3\xBB\xA7\xD0\xDE\xB8\xC4\xB0\xB2\xD7\xB0\xC2\xB7\xBE\xB6";  // 允许用户修改安装路径

std::wstring W(const std::string& gbk) { return GbkToWide(gbk); }

class FolderPageTest : public SetupTest {
 protected:
  void TearDown() override {
    if (!outside.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(std::filesystem::path(W(outside)), ignored);
    }
    SetupTest::TearDown();
  }
  // The product with the folder page and the pages that install.
  PackageContents FolderProduct() {
    PackageContents contents = Product();
    EnablePages(contents.Setup, {kPageInstallFolder, kPageReady, kPageProgress, kPageFinish});
    AddSetting(contents.Setup, names::kSectionInstallFolder, kAllowChange, names::kYes);
    return contents;
  }
  // From the folder page on: Next, Install, then Finish on the last page.
  void InstallFromFolderPage(HWND frame) {
    automation::Click(automation::FindControl(frame, L"bNext"));
    HWND next = automation::FindControl(frame, L"bNext");
    ASSERT_TRUE(WaitFor([&] { return automation::Text(next) == W(kCaptionInstall); }));
    automation::Click(next);
    HWND cancel = automation::FindControl(frame, L"bCancel");
    ASSERT_TRUE(WaitFor([&] { return automation::Text(cancel) == W(kCaptionFinish); }, 60000));
    automation::Click(cancel);
  }
  // A folder outside the work folder, on the first level of C: so the browser reaches it soon.
  std::string outside;
};

TEST_F(FolderPageTest, TypedFolderIsWhereTheProductGoes) {
  const std::string exe = WriteSetup(FolderProduct(), WriteOptions{}, disc);
  RunResult run;
  std::thread setup([&] { run = Run(exe); });
  HWND frame = automation::WaitForWindow(L"TFrmSetup", 0, 60000);
  ASSERT_TRUE(frame) << "no wizard frame";
  HWND edit = automation::FindControl(frame, L"TfrmSelectInsFolder.Edit1");
  ASSERT_TRUE(edit);
  EXPECT_EQ(automation::Text(edit), W(app));
  EXPECT_TRUE(IsWindowEnabled(automation::FindControl(frame, L"TfrmSelectInsFolder.BitBtn1")));
  app = work + kProduct + "\\Typed Here";
  automation::Type(edit, W(app));
  ASSERT_TRUE(WaitFor([&] { return automation::Text(edit) == W(app); }));
  Screenshot(frame, L"folder-page.png");
  InstallFromFolderPage(frame);
  setup.join();
  EXPECT_EQ(run.ExitCode, 0u);
  EXPECT_TRUE(run.Boxes.empty());
  ExpectProductInstalled();
}

TEST_F(FolderPageTest, FolderChosenInTheBrowserIsWhereTheProductGoes) {
  const std::string folderName = "setupkit-e2e-browse-" + id.substr(0, 8);
  outside = "C:\\" + folderName;
  const std::string chosen = outside + "\\Chosen Folder";
  ASSERT_TRUE(machine.CreateFolderTree(chosen));
  ASSERT_TRUE(machine.CreateFolderTree(outside + "\\Other"));
  const std::string exe = WriteSetup(FolderProduct(), WriteOptions{}, disc);
  RunResult run;
  std::thread setup([&] { run = Run(exe); });
  HWND frame = automation::WaitForWindow(L"TFrmSetup", 0, 60000);
  ASSERT_TRUE(frame) << "no wizard frame";
  automation::Click(automation::FindControl(frame, L"TfrmSelectInsFolder.BitBtn1"));
  HWND dialog = automation::WaitForWindow(L"TfrmSelectFolder", 0, 10000);
  ASSERT_TRUE(dialog) << "no folder browser";
  RECT client;
  GetClientRect(dialog, &client);
  EXPECT_EQ(client.right, 370);
  EXPECT_EQ(client.bottom, 328);
  HWND tree = automation::FindControl(dialog, L"ShellTreeView1");
  HWND box = automation::FindControl(dialog, L"Edit1");
  ASSERT_TRUE(tree && box);
  EXPECT_EQ(automation::Text(box), W(app));  // the page's folder, the tree left alone

  // The drive whose path is C:\ (the shell names drives as it likes).
  HTREEITEM drive = nullptr;
  for (HTREEITEM root : automation::TreeChildren(tree, nullptr)) {
    automation::SelectTreeItem(tree, root);
    if (automation::Text(box) == L"C:\\") drive = root;
  }
  ASSERT_TRUE(drive) << "no drive C: in the tree";
  // Opens parent and waits for its child named name.
  auto open = [&](HTREEITEM parent, const std::string& name) -> HTREEITEM {
    automation::OpenTreeItem(tree, parent);
    HTREEITEM found = nullptr;
    WaitFor([&] {
      for (HTREEITEM child : automation::TreeChildren(tree, parent))
        if (automation::TreeItemText(tree, child) == W(name)) found = child;
      return found != nullptr;
    });
    return found;
  };
  HTREEITEM folder = open(drive, folderName);
  ASSERT_TRUE(folder) << "the folder is not among those of C:";
  HTREEITEM target = open(folder, "Chosen Folder");
  ASSERT_TRUE(target);
  std::vector<std::wstring> names;
  for (HTREEITEM child : automation::TreeChildren(tree, folder))
    names.push_back(automation::TreeItemText(tree, child));
  EXPECT_EQ(names, (std::vector<std::wstring>{L"Chosen Folder", L"Other"}));
  automation::SelectTreeItem(tree, target);
  EXPECT_EQ(automation::Text(box), W(chosen));  // the full path
  Screenshot(dialog, L"folder-browse.png");
  automation::Click(automation::FindControl(dialog, L"BitBtn1"));
  ASSERT_TRUE(WaitFor([&] { return !IsWindow(dialog); }));

  HWND edit = automation::FindControl(frame, L"TfrmSelectInsFolder.Edit1");
  ASSERT_TRUE(WaitFor([&] { return automation::Text(edit) == W(chosen); }));
  InstallFromFolderPage(frame);
  setup.join();
  EXPECT_EQ(run.ExitCode, 0u);
  EXPECT_TRUE(run.Boxes.empty());  // no space warning
  EXPECT_EQ(machine.ReadFileBytes(chosen + "\\app.exe"), AppBytes());
  EXPECT_EQ(machine.ReadFileBytes(chosen + "\\docs\\" + kProduct + ".txt"), DocBytes());
  auto vendor = machine.OpenKey(RootKey::CurrentUser, vendorKey, false);
  ASSERT_TRUE(vendor);
  EXPECT_EQ(vendor->GetString("Path"), chosen);
  EXPECT_FALSE(machine.Exists(app));
}

// While the disks are searched, the panel lies over the box and the browse button (for the
// eye and for the mouse), shows where the search is, and Cancel still answers.
TEST_F(FolderPageTest, SearchPanelCoversTheBoxAndCancelAnswersDuringTheSearch) {
  PackageContents contents = FolderProduct();
  // A marker no disk holds: the search walks on until the wizard is cancelled.
  AddSetting(contents.Setup, names::kSectionInstallFolder, names::kKeyAutoLocate,
             ",,False,False,,True,\"setupkit-" + id + ".none\",False,0");
  const std::string exe = WriteSetup(std::move(contents), WriteOptions{}, disc);
  RunResult run;
  std::thread setup([&] { run = Run(exe, [](const SeenBox&) { return IDYES; }); });
  HWND frame = automation::WaitForWindow(L"TFrmSetup", 0, 60000);
  if (!frame) setup.join();
  ASSERT_TRUE(frame) << "no wizard frame";
  HWND panel = automation::FindControl(frame, L"TfrmSelectInsFolder.Panel1");
  HWND edit = automation::FindControl(frame, L"TfrmSelectInsFolder.Edit1");
  HWND where = automation::FindControl(frame, L"TfrmSelectInsFolder.Label4");
  ASSERT_TRUE(panel && edit && where);
  ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(panel) && !automation::Text(where).empty(); }))
      << "no search under way";
  const std::wstring first = automation::Text(where);
  EXPECT_TRUE(WaitFor([&] { return automation::Text(where) != first; })) << "the search stands";

  // At its design place, over the box, the browse button and the space labels.
  const RECT bounds = automation::ClientBounds(panel);
  EXPECT_EQ(std::vector<LONG>({bounds.left, bounds.top, bounds.right, bounds.bottom}),
            std::vector<LONG>({24, 124, 457, 229}));
  for (const wchar_t* covered :
       {L"TfrmSelectInsFolder.Edit1", L"TfrmSelectInsFolder.BitBtn1",
        L"TfrmSelectInsFolder.Label14", L"TfrmSelectInsFolder.lNeedsSize"}) {
    HWND control = automation::FindControl(frame, covered);
    ASSERT_TRUE(control);
    const RECT r = automation::ClientBounds(control);
    const POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    EXPECT_EQ(ChildWindowFromPointEx(GetParent(control), centre, CWP_SKIPINVISIBLE), panel)
        << WideToGbk(covered);
  }
  EXPECT_FALSE(IsWindowEnabled(edit));
  Screenshot(frame, L"folder-search.png");

  // Esc asks; Yes ends the setup at once, nothing installed.
  automation::PressKey(frame, VK_ESCAPE);
  setup.join();
  EXPECT_EQ(run.ExitCode, 1602u);
  ASSERT_EQ(run.Boxes.size(), 1u);  // the question, and no message of the rule
  EXPECT_NE(run.Boxes[0].Text.find(W("\xA1\xB0" + kProduct + "\xA1\xB1")), std::wstring::npos);
  EXPECT_FALSE(machine.Exists(app + "\\app.exe"));
}

TEST_F(FolderPageTest, NothingLocatedEndsTheSetupWhenTheRuleSaysSo) {
  PackageContents contents = FolderProduct();
  AddSetting(contents.Setup, names::kSectionInstallFolder, names::kKeyAutoLocate,
             "\"HKEY_CURRENT_USER\\" + vendorKey +
                 "\\Missing\",Dir,False,True,\"No earlier installation\",False,,False,0");
  const std::string exe = WriteSetup(std::move(contents), WriteOptions{}, disc);
  const RunResult run = Run(exe, [](const SeenBox&) { return IDOK; });
  ASSERT_EQ(run.Boxes.size(), 1u);  // the rule's message, and no question whether to cancel
  EXPECT_EQ(run.Boxes[0].Text, L"No earlier installation");
  EXPECT_NE(run.ExitCode, STILL_ACTIVE);
  EXPECT_FALSE(machine.Exists(app + "\\app.exe"));
  EXPECT_FALSE(machine.OpenKey(RootKey::CurrentUser, vendorKey, false));
  EXPECT_FALSE(machine.OpenKey(RootKey::LocalMachine, std::string(kUninstallKeyBase) + id, false));
}

}  // namespace
}  // namespace setupkit::e2e
