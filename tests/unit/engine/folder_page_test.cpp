// The installation folder page, the folder browser and the automatic location on the null
// renderer and a sandbox machine.
#include <gtest/gtest.h>

#include "engine/AutoLocate.h"
#include "engine/SysCompile.h"
#include "engine/wizard/FolderPage.h"
#include "engine/wizard/SelectFolderForm.h"
#include "engine/wizard/SetupForm.h"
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

  TfrmSelectFolder dialog(renderer, WizardContext(wizard));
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
  TfrmSelectFolder dialog(renderer, WizardContext(wizard));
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
  TfrmSelectFolder dialog(renderer, WizardContext(wizard));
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

TEST_F(FolderTest, BrowserOpensAtTheFolderInItsBox) {
  MakeFolders({"C:\\Apps\\Tools", "C:\\Menu\\Programs\\Games", "C:\\Menu\\Programs\\Office"});
  struct Case {
    const char* name;
    const char* root;  // "": the drives
    int mode;
    const char* box;
    const char* selected;  // the path of the node selected when it shows; "": none
  } cases[] = {
      {"a folder still to be made: its deepest existing part", "", kPathModeFullPath,
       "c:\\apps\\tools\\New Product", "C:\\Apps\\Tools"},
      {"an existing folder", "", kPathModeFullPath, "C:\\Apps", "C:\\Apps"},
      {"a drive without the folder", "", kPathModeFullPath, "Q:\\Nowhere", ""},
      {"a group's name under the start menu", "C:\\Menu\\Programs", kPathModeDisplayName, "office",
       "C:\\Menu\\Programs\\Office"},
      {"a new group's name: the groups' folder", "C:\\Menu\\Programs", kPathModeDisplayName, "Mine",
       "C:\\Menu\\Programs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TfrmSelectFolder dialog(renderer, WizardContext(wizard));
    if (*c.root) dialog.SetRootFolder(c.root);
    dialog.SetPathMode(c.mode);
    dialog.SetFolder(c.box);
    std::string selected = "-";
    renderer.OnShow = [&](forms::TForm&) {
      selected = dialog.NodePath(dialog.ShellTreeView1->Selected());
      dialog.BitBtn2->Click();
    };
    dialog.ShowModal();
    EXPECT_EQ(selected, c.selected);
    EXPECT_EQ(dialog.GetFolder(), c.box);  // the box keeps what it was given
  }
}

TEST_F(FolderTest, BrowserClosesWithOkOrCancel) {
  TfrmSelectFolder dialog(renderer, WizardContext(wizard));
  EXPECT_TRUE(dialog.BitBtn1->Default);
  EXPECT_TRUE(dialog.BitBtn2->Cancel);  // Esc
  renderer.OnShow = [&](forms::TForm&) { dialog.BitBtn1->Click(); };
  EXPECT_EQ(dialog.ShowModal(), forms::mrOk);
  renderer.OnShow = [&](forms::TForm&) { dialog.BitBtn2->Click(); };
  EXPECT_EQ(dialog.ShowModal(), forms::mrCancel);
}

TEST(AutoLocateRule, NineQuotedFieldsWithTheSwappedPair) {
  const TInsSearchRule rule = ParseInsSearchRule(
      "\"HKEY_LOCAL_MACHINE\\Software\\My Product\" InstallDir, True,false ,"
      "\"Not found, sorry\",7,\"app.exe,\"\"odd\"\".dat\",1,0");
  EXPECT_EQ(rule.Error, "");
  const TCOMPILE_INSSEARCH_PARMS& p = rule.Parms;
  EXPECT_EQ(p.RegKey, "HKEY_LOCAL_MACHINE\\Software\\My Product");
  EXPECT_EQ(p.RegValue, "InstallDir");  // a blank outside quotes separates too
  EXPECT_TRUE(p.ShowMessageIfMissing);
  EXPECT_FALSE(p.ExitIfMissing);
  EXPECT_EQ(p.Message, "Not found, sorry");
  EXPECT_TRUE(p.SearchDisks);
  EXPECT_EQ(p.MarkerFiles, "app.exe,\"odd\".dat");  // seventh in the text
  EXPECT_TRUE(p.SearchSetupFolderFirst);            // eighth in the text
  EXPECT_FALSE(p.UseSetupFolder);
}

TEST(AutoLocateRule, BooleansAndMalformedRules) {
  struct Case {
    const char* text;
    bool malformed;
    TCOMPILE_INSSEARCH_PARMS parms;
  };
  auto flags = [](bool show, bool exit, bool search, bool first, bool setup) {
    TCOMPILE_INSSEARCH_PARMS p;
    p.ShowMessageIfMissing = show;
    p.ExitIfMissing = exit;
    p.SearchDisks = search;
    p.SearchSetupFolderFirst = first;
    p.UseSetupFolder = setup;
    return p;
  };
  const Case cases[] = {
      {"", false, {}},
      {"   ", false, {}},
      {",,TRUE,true,,tRuE,,True,true", false, flags(true, true, true, true, true)},
      {",,FALSE,false,,0,,-0,0.0", false, flags(false, false, false, false, false)},
      {",,7,-1,,2.5,,+3,10", false, flags(true, true, true, true, true)},
      {",,,,,,,,0", false, flags(false, false, false, false, false)},  // empty: false
      {",,,,,,,,", true, {}},      // but the ninth is always converted
      {",,yes,,,,,,0", true, {}},  // not a boolean
      {",,,,,1x,,,0", true, {}},
      {",,,,,,,.,0", true, {}},
      {"HKEY_CURRENT_USER\\A,B", true, {}},  // fewer than nine fields
      {",,,,,,,", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const TInsSearchRule rule = ParseInsSearchRule(c.text);
    EXPECT_EQ(!rule.Error.empty(), c.malformed);
    EXPECT_EQ(rule.Parms, c.parms);
    if (c.malformed) {  // names the setting
      EXPECT_NE(rule.Error.find(names::kKeyAutoLocate), std::string::npos);
    }
  }
}

class LocateTest : public FolderTest {
 protected:
  LocateTest() {
    wizard.ExePath = "C:\\Setup\\setup.exe";
    wizard.ExeFolder = "C:\\Setup\\";
    EXPECT_TRUE(machine.CreateFolderTree("C:\\Setup"));
  }
  void Rule(const std::string& text) {
    std::erase_if(wizard.CompileInfo.InfoList,
                  [](const TCOMPILE_INFO_DATA& d) { return d.Key == names::kKeyAutoLocate; });
    Set(names::kSectionInstallFolder, names::kKeyAutoLocate, text);
  }
  int Boxes() {
    int boxes = 0;
    for (const JournalEntry& e : machine.Journal()) boxes += e.kind == JournalKind::MessageBox;
    return boxes;
  }
};

TEST_F(LocateTest, RegistryValueOrSetupFolder) {
  MakeFolders({"C:\\Old\\Bin", "C:\\Kept"});
  machine.WriteFileBytes("C:\\Old\\Bin\\app.exe", "x");
  auto key = machine.OpenKey(RootKey::LocalMachine, "Software\\Vendor", true);
  ASSERT_TRUE(key->SetString("File", "C:\\Old\\Bin\\app.exe"));
  ASSERT_TRUE(key->SetString("Folder", "C:\\Kept"));
  ASSERT_TRUE(key->SetDword("Number", 5));
  ASSERT_TRUE(key->SetBinary("Bytes", Bytes{'C', ':', '\\', 0}));
  const struct {
    const char* rule;
    const char* folder;
  } cases[] = {
      {"HKEY_LOCAL_MACHINE\\Software\\Vendor,File,,,,,,,0", "C:\\Old\\Bin"},  // a file: its folder
      {"HKEY_LOCAL_MACHINE\\Software\\Vendor,Folder,,,,,,,0", "C:\\Kept"},
      {"HKEY_LOCAL_MACHINE\\Software\\Vendor,Number,,,,,,,0", ""},  // not text: not found
      {"HKEY_LOCAL_MACHINE\\Software\\Vendor,Bytes,,,,,,,0", ""},
      {"HKEY_LOCAL_MACHINE\\Software\\Vendor,Folder,,,,,,,1", "C:\\Setup"},  // setup folder wins
      {"HKEY_LOCAL_MACHINE\\Software\\Vendor,Folder", ""},                   // malformed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    Rule(c.rule);
    EXPECT_EQ(wizard.LocateInstalledPath(), c.folder);
  }
}

TEST_F(LocateTest, MalformedRuleIsReportedOnce) {
  Rule("HKEY_LOCAL_MACHINE\\Software\\Vendor,Folder,maybe,,,,,,0");
  EXPECT_EQ(wizard.LocateInstalledPath(), "");
  EXPECT_EQ(wizard.LocateInstalledPath(), "");
  EXPECT_EQ(wizard.SearchDisks(), "");
  ASSERT_EQ(Boxes(), 1);
  for (const JournalEntry& e : machine.Journal())
    if (e.kind == JournalKind::MessageBox) {
      EXPECT_NE(e.text.find("maybe"), std::string::npos);
    }
}

TEST_F(LocateTest, SearchTakesTheSetupFolderFirstOnlyWhenAsked) {
  machine.SetDrive('D', DriveType::Fixed, std::nullopt);
  machine.SetDrive('E', DriveType::CdRom, std::nullopt);
  MakeFolders({"C:\\Games\\Old", "D:\\Deep\\a\\b\\c\\d"});
  machine.WriteFileBytes("C:\\Setup\\MARK.DAT", "x");
  machine.WriteFileBytes("D:\\Deep\\a\\b\\c\\d\\mark.dat", "x");
  machine.WriteFileBytes("E:\\mark.dat", "x");  // a CD-ROM is never searched
  std::vector<std::string> visited;
  wizard.OnSearchProgress = [&](const std::string& path) { visited.push_back(path); };

  Rule(",,,,,True,\"other.txt, mark.dat\",True,0");
  EXPECT_EQ(wizard.SearchDisks(), "C:\\Setup");
  EXPECT_TRUE(visited.empty());  // the first entry matched

  Rule(",,,,,True,mark.dat,False,0");
  EXPECT_EQ(wizard.SearchDisks(), "C:\\Setup");  // found on C: as the drive is walked
  ASSERT_FALSE(visited.empty());
  for (const std::string& path : visited) EXPECT_EQ(path.substr(0, 3), "C:\\");

  ASSERT_TRUE(machine.RemoveFile("C:\\Setup\\MARK.DAT"));
  visited.clear();
  EXPECT_EQ(wizard.SearchDisks(), "D:\\Deep\\a\\b\\c\\d");
  EXPECT_NE(std::find(visited.begin(), visited.end(), "C:\\Games\\Old"), visited.end());
  for (const std::string& path : visited) EXPECT_NE(path.substr(0, 3), "E:\\");
}

TEST_F(LocateTest, MarkerDeepInTheFirstDriveEndsTheSearch) {
  machine.SetDrive('D', DriveType::Fixed, std::nullopt);
  MakeFolders({"C:\\A\\B\\C\\D\\E", "C:\\Z"});
  machine.WriteFileBytes("C:\\A\\B\\C\\D\\E\\app.ini", "x");
  machine.WriteFileBytes("D:\\app.ini", "x");
  std::vector<std::string> visited;
  wizard.OnSearchProgress = [&](const std::string& path) { visited.push_back(path); };
  Rule(",,,,,1,APP.INI,0,0");
  EXPECT_EQ(wizard.SearchDisks(), "C:\\A\\B\\C\\D\\E");
  for (const std::string& path : visited) {
    EXPECT_EQ(path.substr(0, 3), "C:\\") << "later drives are not searched";
    EXPECT_NE(path, "C:\\A");  // the folder holding the match is never passed
  }
}

TEST_F(LocateTest, SpaceNeededAndFree) {
  wizard.CompileInfo.ComponentList = {{.Name = "Big", .Size = 0xC0000000u},
                                      {.Name = "Huge", .Size = 0xF0000000u},
                                      {.Name = "Left", .Size = 7}};
  wizard.Options.Components = "big,HUGE";
  wizard.Options.BaseSize = 100;
  const int64_t needed = int64_t(0xC0000000u) + int64_t(0xF0000000u);
  EXPECT_EQ(wizard.ComponentsSize(), needed);  // above 4 GiB, no wrap

  machine.SetDrive('C', DriveType::Fixed, uint64_t(needed + 100));
  EXPECT_FALSE(wizard.HasEnoughSpace('C'));  // equal is not enough
  machine.SetDrive('C', DriveType::Fixed, uint64_t(needed + 101));
  EXPECT_TRUE(wizard.HasEnoughSpace('C'));
  EXPECT_TRUE(wizard.HasEnoughSpace('c'));
  EXPECT_EQ(wizard.DriveFreeSpace('c'), needed + 101);  // either case names the drive
  EXPECT_EQ(wizard.DriveFreeSpace('1'), -1);
  EXPECT_EQ(wizard.DriveFreeSpace('Q'), -1);
  EXPECT_FALSE(wizard.HasEnoughSpace('\\'));
}

// 磁盘空间不足！
constexpr char kNotEnoughSpace[] = "\xB4\xC5\xC5\xCC\xBF\xD5\xBC\xE4\xB2\xBB\xD7\xE3\xA3\xA1";

class FolderPageTest : public LocateTest {
 protected:
  FolderPageTest() {
    wizard.CompileInfo.InfoList.push_back({kPageInstallFolder, kPageEntry, "", ""});
    wizard.Options.InstallFolder = "C:\\Program Files\\Demo";
  }
  TfrmSelectInsFolder& Show() {
    frame = std::make_unique<TFrmSetup>(renderer, WizardContext(wizard));
    frame->FormShow();
    auto* page = dynamic_cast<TfrmSelectInsFolder*>(frame->CurrentPage());
    EXPECT_NE(page, nullptr);
    return *page;
  }
  std::vector<std::string> BoxTexts() {
    std::vector<std::string> texts;
    for (const JournalEntry& e : machine.Journal())
      if (e.kind == JournalKind::MessageBox) texts.push_back(e.text);
    return texts;
  }
  std::string Shown() const {
    return frame && frame->CurrentPage() ? frame->CurrentPage()->ClassName() : "-";
  }
  std::unique_ptr<TFrmSetup> frame;
};

TEST_F(FolderPageTest, BoxAndBrowseFollowTheSetting) {
  for (const char* allow : {"", "\xB7\xF1" /* 否 */, names::kYes}) {
    SCOPED_TRACE(allow);
    std::erase_if(wizard.CompileInfo.InfoList,
                  [](const TCOMPILE_INFO_DATA& d) { return d.Key == kKeyAllowPathChange; });
    if (*allow) Set(kPageInstallFolder, kKeyAllowPathChange, allow);
    TfrmSelectInsFolder& page = Show();
    const bool allowed = std::string(allow) == names::kYes;
    EXPECT_EQ(page.Edit1->Text(), "C:\\Program Files\\Demo");
    EXPECT_EQ(page.Edit1->ReadOnly(), !allowed);
    EXPECT_EQ(page.BitBtn1->Enabled(), allowed);
    EXPECT_EQ(page.BitBtn1->Caption(), DefaultText("057"));
    EXPECT_EQ(page.Edit1->Bounds(), (forms::TBounds{33, 154, 355, 0}));
    EXPECT_EQ(page.BitBtn1->Bounds(), (forms::TBounds{394, 149, 81, 25}));
    EXPECT_FALSE(page.Panel1->Visible());
    EXPECT_FALSE(page.Timer1->Enabled());  // no rule
  }
}

TEST_F(FolderPageTest, TypedFolderShowsItsDriveAndBecomesTheChoice) {
  machine.SetDrive('C', DriveType::Fixed, 1536);
  TfrmSelectInsFolder& page = Show();
  EXPECT_EQ(page.lDrvSize->Caption(), "1.50KB");
  EXPECT_TRUE(page.lDrvSize->Visible());
  page.Edit1->TextFromWindow("c:\\lower");  // a lower-case drive letter names the drive too
  EXPECT_EQ(wizard.Options.InstallFolder, "c:\\lower");
  EXPECT_EQ(page.lDrvSize->Caption(), "1.50KB");
  page.Edit1->TextFromWindow("\\\\server\\share");
  EXPECT_EQ(page.lDrvSize->Caption(), "-1.00Byte");
  page.Edit1->TextFromWindow("");
  EXPECT_EQ(wizard.Options.InstallFolder, "\\\\server\\share");  // the last folder stays
  // Sizes are written with the user's decimal separator.
  machine.SetDecimalSeparator(",");
  page.Edit1->TextFromWindow("C:\\");
  EXPECT_EQ(page.lDrvSize->Caption(), "1,50KB");
}

TEST_F(FolderPageTest, NeededSpaceAndTheTimerOnEachVisit) {
  wizard.CompileInfo.ComponentList = {{.Name = "Main", .Size = 0x90000000u}};
  wizard.Options.Components = "Main";
  wizard.Options.BaseSize = int64_t(0x90000000u);
  const struct {
    const char* rule;
    bool timer;
  } cases[] = {
      {"", false},
      {",,True,True,Gone,,,,0", false},  // messages alone start nothing
      {"HKEY_CURRENT_USER\\Software\\Demo,Dir,,,,,,,0", true},
      {",,,,,True,demo.ini,,0", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    Rule(c.rule);
    TfrmSelectInsFolder& page = Show();
    EXPECT_EQ(page.lNeedsSize->Caption(), "4.50GB");
    EXPECT_EQ(page.Timer1->Enabled(), c.timer);
    EXPECT_EQ(page.Timer1->Interval(), 100);
  }
}

TEST_F(FolderPageTest, SearchFillsEvenAReadOnlyBoxAndRunsOnEveryVisit) {
  wizard.CompileInfo.InfoList.push_back({kPageTable[0].Caption, kPageEntry, "", ""});  // welcome
  MakeFolders({"C:\\Games\\Demo"});
  machine.WriteFileBytes("C:\\Games\\Demo\\demo.ini", "x");
  Rule(",,,,,True,demo.ini,,0");
  frame = std::make_unique<TFrmSetup>(renderer, WizardContext(wizard));
  frame->FormShow();
  frame->bNextClick();
  auto& page = dynamic_cast<TfrmSelectInsFolder&>(*frame->CurrentPage());
  EXPECT_TRUE(page.Edit1->ReadOnly());
  EXPECT_TRUE(page.Panel1->Visible());
  page.Timer1->Tick();
  EXPECT_FALSE(page.Timer1->Enabled());
  EXPECT_FALSE(page.Panel1->Visible());
  EXPECT_EQ(page.Edit1->Text(), "C:\\Games\\Demo");
  EXPECT_EQ(wizard.Options.InstallFolder, "C:\\Games\\Demo");
  EXPECT_FALSE(wizard.OnSearchProgress);  // cleared after the search

  page.Edit1->TextFromWindow("D:\\Mine");  // replaced again after Back and Next
  frame->bPreviousClick();
  frame->bNextClick();
  ASSERT_TRUE(page.Timer1->Enabled());
  page.Timer1->Tick();
  EXPECT_EQ(page.Edit1->Text(), "C:\\Games\\Demo");

  ASSERT_TRUE(machine.RemoveFile("C:\\Games\\Demo\\demo.ini"));
  frame->bPreviousClick();
  frame->bNextClick();
  page.Edit1->TextFromWindow("");
  page.Timer1->Tick();
  // Nothing found: the choice stays, and the box shows it rather than going blank.
  EXPECT_EQ(page.Edit1->Text(), "C:\\Games\\Demo");
  EXPECT_EQ(wizard.Options.InstallFolder, "C:\\Games\\Demo");
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_EQ(frame->ModalResult(), forms::mrNone);
}

// The search lets the window's messages through: what the user does meanwhile must not run a
// second search, walk the wizard on inside it, or let a late result reach another page.
TEST_F(FolderPageTest, WhatTheUserDoesDuringTheSearch) {
  for (int row : {1, 6, 8, 9, 10})  // welcome, folder, confirm, progress, finish
    wizard.CompileInfo.InfoList.push_back({kPageTable[row - 1].Caption, kPageEntry, "", ""});
  // Reported on the way to the marker: the folders before it.
  MakeFolders({"C:\\Apps\\Deep", "C:\\Zoo\\Demo"});
  machine.WriteFileBytes("C:\\Zoo\\Demo\\demo.ini", "x");
  Rule(",,True,True,\"Not found\",True,demo.ini,,0");
  struct Case {
    const char* name;
    // What arrives while the search runs.
    std::function<void(TFrmSetup&, TfrmSelectInsFolder&)> meanwhile;
    const char* shown;  // the page shown once the search is over
    const char* box;    // the folder box then
    int modalResult;
  };
  const std::string typed = "C:\\Typed";
  const Case cases[] = {
      {"Next: the search stops, its result is dropped, then the frame moves on",
       [](TFrmSetup& f, TfrmSelectInsFolder&) { f.bNextClick(); }, "TfrmReady", "C:\\Typed",
       forms::mrNone},
      {"Next twice (a double click) moves one page: nothing installs",
       [](TFrmSetup& f, TfrmSelectInsFolder&) {
         f.bNextClick();
         f.bNextClick();
       },
       "TfrmReady", "C:\\Typed", forms::mrNone},
      {"Back then Next: the first asked wins",
       [](TFrmSetup& f, TfrmSelectInsFolder&) {
         f.bPreviousClick();
         f.bNextClick();
       },
       "TfrmFirst", "C:\\Typed", forms::mrNone},
      {"a second activation and its timer start no second search",
       [this](TFrmSetup& f, TfrmSelectInsFolder& page) {
         page.ActivatePage();
         page.Timer1->Tick();
         // A nested search would have run to its end here and let go of the outer one's report.
         EXPECT_EQ(page.Edit1->Text(), "C:\\Typed");
         EXPECT_TRUE(wizard.OnSearchProgress);
         EXPECT_TRUE(f.PageTaskRunning());
       },
       "TfrmSelectInsFolder", "C:\\Zoo\\Demo", forms::mrNone},
      {"close, answered Yes: the search ends with the wizard, silently",
       [this](TFrmSetup& f, TfrmSelectInsFolder&) {
         machine.QueueMessageAnswer(MessageAnswer::Yes);
         f.Close();
       },
       "TfrmSelectInsFolder", "C:\\Typed", forms::mrCancel},
      {"close, answered No: the search goes on and its result is taken",
       [this](TFrmSetup& f, TfrmSelectInsFolder&) {
         machine.QueueMessageAnswer(MessageAnswer::No);
         f.Close();
       },
       "TfrmSelectInsFolder", "C:\\Zoo\\Demo", forms::mrNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine.ClearJournal();
    int installs = 0;
    TWizardContext context = WizardContext(wizard);
    context.Install = [&](const TWizardProgress&) { ++installs; };
    frame = std::make_unique<TFrmSetup>(renderer, context);
    frame->FormShow();
    frame->bNextClick();
    auto& page = dynamic_cast<TfrmSelectInsFolder&>(*frame->CurrentPage());
    page.Edit1->TextFromWindow(typed);
    bool inside = false;
    renderer.DuringProcessMessages = [&] {
      inside = true;
      EXPECT_FALSE(page.Edit1->Enabled());  // covered by the panel, and takes no keys
      EXPECT_TRUE(page.Panel1->Visible());
      c.meanwhile(*frame, page);
      inside = false;
    };
    ASSERT_TRUE(page.Timer1->Enabled());
    page.Timer1->Tick();
    EXPECT_FALSE(inside);
    EXPECT_EQ(Shown(), c.shown);
    EXPECT_EQ(page.Edit1->Text(), c.box);
    EXPECT_EQ(frame->ModalResult(), c.modalResult);
    EXPECT_EQ(installs, 0);
    EXPECT_FALSE(frame->PageTaskRunning());
    EXPECT_FALSE(wizard.OnSearchProgress);
    EXPECT_FALSE(page.Panel1->Visible());
    EXPECT_TRUE(page.Edit1->Enabled());
    EXPECT_FALSE(wizard.Terminated);
    // Only the cancel question, if any: a stopped search shows no "not found".
    for (const std::string& text : BoxTexts()) EXPECT_NE(text, "Not found");
  }
}

TEST_F(FolderPageTest, NothingLocatedShowsTheMessageAndMayEndTheSetup) {
  const struct {
    const char* rule;
    int boxes;
    bool ends;
  } cases[] = {
      {"HKEY_CURRENT_USER\\Software\\None,Dir,True,False,\"Not found\",,,,0", 1, false},
      {"HKEY_CURRENT_USER\\Software\\None,Dir,False,True,\"Not found\",,,,0", 1, true},
      {"HKEY_CURRENT_USER\\Software\\None,Dir,True,True,\"Not found\",,,,0", 2, true},
      // The search is part of the location: it is not ended before the disks are searched.
      {",,False,True,\"Not found\",True,none.ini,,0", 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    machine.ClearJournal();
    wizard.Terminated = false;
    Rule(c.rule);
    TfrmSelectInsFolder& page = Show();
    page.Timer1->Tick();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>(size_t(c.boxes), "Not found"));
    EXPECT_EQ(frame->ModalResult(), c.ends ? forms::mrCancel : forms::mrNone);
    EXPECT_EQ(wizard.Terminated, c.ends);
  }
  MakeFolders({"C:\\Games\\Demo"});
  machine.WriteFileBytes("C:\\Games\\Demo\\demo.ini", "x");
  machine.ClearJournal();
  Rule(",,True,True,\"Not found\",True,demo.ini,,0");
  TfrmSelectInsFolder& page = Show();
  page.Timer1->Tick();
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_EQ(frame->ModalResult(), forms::mrNone);
}

TEST_F(FolderPageTest, BrowsingChoosesAFullPathAndWarnsOfSpace) {
  Set(kPageInstallFolder, kKeyAllowPathChange, names::kYes);
  MakeFolders({"C:\\Apps\\Tools"});
  wizard.Options.BaseSize = 1000;
  TfrmSelectInsFolder& page = Show();
  std::string shownWith;
  bool ok = true;
  renderer.OnShow = [&](forms::TForm& form) {
    auto& dialog = dynamic_cast<TfrmSelectFolder&>(form);
    shownWith = dialog.GetFolder();
    forms::TTreeView& tree = *dialog.ShellTreeView1;
    tree.Expand(Find(tree, -1, "C:"));
    tree.Select(Find(tree, Find(tree, -1, "C:"), "Apps"));
    (ok ? dialog.BitBtn1 : dialog.BitBtn2)->Click();
  };
  const struct {
    uint64_t free;
    bool ok;
    const char* folder;
    bool warned;
  } cases[] = {
      {5000, true, "C:\\Apps", false},
      {1000, true, "C:\\Apps", true},  // equal is not enough
      {0, false, "C:\\Program Files\\Demo", false},
  };
  for (const auto& c : cases) {
    machine.ClearJournal();
    machine.SetDrive('C', DriveType::Fixed, c.free);
    page.Edit1->TextFromWindow("C:\\Program Files\\Demo");
    ok = c.ok;
    page.BitBtn1->Click();
    EXPECT_EQ(shownWith, "C:\\Program Files\\Demo");
    EXPECT_EQ(page.Edit1->Text(), c.folder);
    EXPECT_EQ(wizard.Options.InstallFolder, c.folder);
    EXPECT_EQ(BoxTexts(),
              c.warned ? std::vector<std::string>{kNotEnoughSpace} : std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace setupkit
