// The installation folder page, the folder browser and the automatic location on the null
// renderer and a sandbox machine.
#include <gtest/gtest.h>

#include "engine/SysCompile.h"
#include "engine/wizard/SelectFolderForm.h"
#include "engine/wizard/TextCatalogue.h"
#include "package/setting_names.h"
#include "platform/sandbox/sandbox.h"
#include "tests/unit/support/test_support.h"

namespace setupkit {
namespace {

class FolderTest : public ::testing::Test {
 protected:
  FolderTest() { Set("", names::kKeyProductName, "Demo"); }

  void Set(const std::string& section, const std::string& key, const std::string& value) {
    wizard.CompileInfo.InfoList.push_back({section, kPageSetting, key, value});
  }
  void MakeFolders(std::initializer_list<const char*> paths) {
    for (const char* path : paths) ASSERT_TRUE(machine.CreateFolderTree(path)) << path;
  }

  test::TempDir dir;
  SandboxPlatform machine{dir.path()};
  TInstallWizard wizard{machine};
  forms::NullRenderer renderer;
};

// The texts of a node's children, in order.
std::vector<std::string> Children(const forms::TTreeView& tree, int parent) {
  std::vector<std::string> texts;
  for (const forms::TTreeNode& node : tree.Nodes())
    if (node.Parent == parent) texts.push_back(node.Text);
  return texts;
}

int Find(const forms::TTreeView& tree, int parent, const std::string& text) {
  for (size_t i = 0; i < tree.Nodes().size(); ++i)
    if (tree.Nodes()[i].Parent == parent && tree.Nodes()[i].Text == text) return int(i);
  return -1;
}

TEST_F(FolderTest, BrowserListsDrivesThenFoldersAsTheyOpen) {
  machine.SetDrive('D', DriveType::Fixed, std::nullopt);
  MakeFolders({"C:\\Apps\\Tools", "C:\\apps2", "C:\\Beta"});
  machine.WriteFileBytes("C:\\Apps\\file.txt", "x");
  ASSERT_TRUE(machine.CreateFolder("C:\\Hidden"));
  ASSERT_TRUE(machine.SetAttributes("C:\\Hidden", file_attr::kDirectory | file_attr::kHidden));

  TfrmSelectFolder dialog(renderer, wizard);
  EXPECT_EQ(dialog.Caption(), DefaultText("072"));
  EXPECT_EQ(dialog.Label1->Caption(), DefaultText("061"));
  EXPECT_EQ(dialog.BitBtn1->Caption(), DefaultText("058"));
  EXPECT_EQ(dialog.BitBtn2->Caption(), DefaultText("040"));
  EXPECT_EQ(dialog.ClientWidth(), 370);
  EXPECT_EQ(dialog.ClientHeight(), 328);

  forms::TTreeView& tree = *dialog.ShellTreeView1;
  const std::vector<std::string> drives = Children(tree, -1);
  ASSERT_GE(drives.size(), 2u);
  EXPECT_EQ(drives[0], "C:");
  EXPECT_EQ(drives[1], "D:");
  const int c = Find(tree, -1, "C:");
  EXPECT_TRUE(tree.Nodes()[size_t(c)].HasChildren);
  EXPECT_TRUE(Children(tree, c).empty());  // nothing read before it opens

  tree.Expand(c);
  const std::vector<std::string> top = Children(tree, c);
  // Folders only, by name whatever the case; hidden ones left out.
  ASSERT_GE(top.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(top.begin(), top.begin() + 3),
            (std::vector<std::string>{"Apps", "apps2", "Beta"}));
  EXPECT_EQ(Find(tree, c, "Hidden"), -1);
  const size_t count = tree.Nodes().size();
  tree.Collapse(c);
  tree.Expand(c);  // read once
  EXPECT_EQ(tree.Nodes().size(), count);

  const int beta = Find(tree, c, "Beta");
  tree.Expand(beta);
  EXPECT_FALSE(tree.Nodes()[size_t(beta)].HasChildren);  // an empty folder loses its button
  const int apps = Find(tree, c, "Apps");
  tree.Expand(apps);
  EXPECT_EQ(Children(tree, apps), std::vector<std::string>{"Tools"});
  EXPECT_EQ(dialog.NodePath(Find(tree, apps, "Tools")), "C:\\Apps\\Tools");
  EXPECT_EQ(dialog.NodePath(c), "C:\\");
}

TEST_F(FolderTest, BrowserSelectionFillsTheBoxByPathMode) {
  MakeFolders({"C:\\Apps\\Tools"});
  TfrmSelectFolder dialog(renderer, wizard);
  dialog.SetFolder("typed");
  EXPECT_EQ(dialog.GetFolder(), "typed");
  EXPECT_EQ(dialog.ShellTreeView1->Selected(), -1);  // the tree is not moved
  forms::TTreeView& tree = *dialog.ShellTreeView1;
  const int c = Find(tree, -1, "C:");
  tree.Expand(c);
  const int apps = Find(tree, c, "Apps");
  tree.Expand(apps);
  const int tools = Find(tree, apps, "Tools");

  EXPECT_EQ(dialog.PathMode(), kPathModeDisplayName);
  tree.Select(tools);
  EXPECT_EQ(dialog.GetFolder(), "Tools");
  dialog.SetPathMode(kPathModeFullPath);
  tree.Select(apps);
  EXPECT_EQ(dialog.GetFolder(), "C:\\Apps");
  tree.Select(c);
  EXPECT_EQ(dialog.GetFolder(), "C:\\");
}

TEST_F(FolderTest, BrowserRootedAtAFolderShowsItOpened) {
  MakeFolders({"C:\\Menu\\Programs\\Games", "C:\\Menu\\Programs\\Office", "C:\\Other"});
  TfrmSelectFolder dialog(renderer, wizard);
  dialog.SetRootFolder("C:\\Menu\\Programs\\");
  forms::TTreeView& tree = *dialog.ShellTreeView1;
  EXPECT_EQ(Children(tree, -1), std::vector<std::string>{"Programs"});
  EXPECT_TRUE(tree.Nodes()[0].Expanded);
  EXPECT_EQ(Children(tree, 0), (std::vector<std::string>{"Games", "Office"}));
  tree.Select(Find(tree, 0, "Office"));
  EXPECT_EQ(dialog.GetFolder(), "Office");
  dialog.SetRootFolder("");  // back to the drives
  EXPECT_EQ(Find(tree, -1, "C:"), 0);
}

TEST_F(FolderTest, BrowserClosesWithOkOrCancel) {
  TfrmSelectFolder dialog(renderer, wizard);
  EXPECT_TRUE(dialog.BitBtn1->Default);
  EXPECT_TRUE(dialog.BitBtn2->Cancel);  // Esc
  renderer.OnShow = [&](forms::TForm&) { dialog.BitBtn1->Click(); };
  EXPECT_EQ(dialog.ShowModal(), forms::mrOk);
  renderer.OnShow = [&](forms::TForm&) { dialog.BitBtn2->Click(); };
  EXPECT_EQ(dialog.ShowModal(), forms::mrCancel);
}

}  // namespace
}  // namespace setupkit
