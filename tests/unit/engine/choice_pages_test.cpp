// The pages where the user chooses what is installed: components, the start-menu folder and the
// additional shortcuts, on the null renderer. Each choice must reach the install options.
#include <gtest/gtest.h>

#include "common/text.h"
#include "engine/SysCompile.h"
#include "engine/wizard/Pages.h"
#include "engine/wizard/SelectFolderForm.h"
#include "engine/wizard/SetupForm.h"
#include "engine/wizard/TextCatalogue.h"
#include "package/setting_names.h"
#include "platform/sandbox/sandbox.h"
#include "tests/unit/support/test_support.h"

namespace setupkit {
namespace {

constexpr char kYes[] = "\xCA\xC7";                                    // 是
constexpr char kNo[] = "\xB7\xF1";                                     // 否
constexpr int kRowStartFolder = 4, kRowComponents = 5, kRowTasks = 7;  // in the page table
constexpr int64_t kGiB = int64_t(1) << 30;

class ChoicePagesTest : public ::testing::Test {
 protected:
  ChoicePagesTest() { Reset(); }

  // Setup data with the product's name and start-menu group only.
  void Reset() {
    wizard.CompileInfo = TCompileInfo();
    Set("", names::kKeyProductName, "Demo");
    Set(names::kSectionStartMenuFolder, names::kKeyDefaultFolderName, "Demo Group");
  }

  void Set(const std::string& section, const std::string& key, const std::string& value) {
    wizard.CompileInfo.InfoList.push_back({section, kPageSetting, key, value});
  }
  void Enable(int row) {
    wizard.CompileInfo.InfoList.push_back({kPageTable[row - 1].Caption, kPageEntry, "", ""});
  }
  void AddComponent(const std::string& name, uint32_t size) {
    wizard.CompileInfo.ComponentList.push_back({name, size, "", "C:\\c\\" + name + ".exe"});
  }
  // A product file of size bytes, which no component owns.
  void AddBaseFile(int64_t size) {
    wizard.CompileInfo.FileList.push_back({uint32_t(wizard.CompileInfo.FileList.size() + 1),
                                           "Z:\\f", "", "", size, 45000.5, kProductFile, 0});
  }
  // The options as the package's loading leaves them, then the frame with every page made;
  // enabled pages are shown from the first.
  TFrmSetup& Frame(bool loadOptions = true) {
    if (loadOptions) wizard.LoadInstallOptions();
    TWizardContext context = WizardContext(wizard);
    context.Install = [](const TWizardProgress&) {};
    frame = std::make_unique<TFrmSetup>(renderer, context);
    frame->FormShow();
    return *frame;
  }
  template <typename T>
  T& Page() {
    for (const auto& data : frame->Pages())
      if (auto* page = dynamic_cast<T*>(data->Page)) return *page;
    throw std::logic_error("no such page");
  }
  static std::vector<std::string> Captions(const forms::TListView& list) {
    std::vector<std::string> captions;
    for (const forms::TListItem& row : list.Items())
      captions.push_back(row.Caption + (row.Checked ? " [x]" : " [ ]"));
    return captions;
  }

  test::TempDir dir;
  SandboxPlatform machine{dir.path()};
  TInstallWizard wizard{machine};
  forms::NullRenderer renderer;
  std::unique_ptr<TFrmSetup> frame;
};

TEST_F(ChoicePagesTest, ComponentListHasTheMainProgramThenEveryComponentChecked) {
  AddBaseFile(1500);
  AddComponent("Tools", 2048);
  AddComponent("Help", 100);
  Enable(kRowComponents);
  Frame();
  auto& page = Page<TfrmComponent>();
  const forms::TListView& list = *page.lv_Component;
  EXPECT_TRUE(page.Panel->Showing());
  EXPECT_EQ(Captions(list),
            std::vector<std::string>({"\xD6\xF7\xB3\xCC\xD0\xF2 [x]", "Tools [x]", "Help [x]"}));
  EXPECT_EQ(list.Items()[0].SubItems, std::vector<std::string>{"1500"});
  EXPECT_EQ(list.Items()[1].SubItems, std::vector<std::string>{"2048"});
  ASSERT_EQ(list.Columns().size(), 1u);
  EXPECT_EQ(list.Columns()[0].Width, 400);
  EXPECT_FALSE(list.ShowColumnHeaders());
  EXPECT_TRUE(list.Checkboxes());
  EXPECT_EQ(list.Parent(), page.Panel12);
  EXPECT_EQ(page.Panel12->Bevel(), forms::TBevelStyle::Lowered);
  EXPECT_EQ(page.Panel12->Bounds(), (forms::TBounds{20, 94, 466, 157}));
  EXPECT_EQ(page.lbSize->Bounds(), (forms::TBounds{159, 263, 0, 0}));
  EXPECT_TRUE(page.lbSize->Showing());
  EXPECT_EQ(page.lbSize->Caption(), FormatSize(1500 + 2048 + 100));
  EXPECT_EQ(wizard.Options.Components, "Tools,Help");
  EXPECT_EQ(page.Label9->Caption(), DefaultText("047"));
}

struct SelectionCase {
  const char* name;
  std::vector<std::pair<std::string, uint32_t>> components;
  // Rows the user unchecks, in order, through the list's window.
  std::vector<size_t> unchecked;
  std::string chosen;
  int64_t needed;  // besides the 1000 bytes of the main program
};

TEST_F(ChoicePagesTest, UncheckingRowsChangesTheChosenComponentsAndTheSpaceNeeded) {
  const SelectionCase cases[] = {
      {"no components: one row, nothing chosen", {}, {}, "", 0},
      {"one of three left out", {{"A", 10}, {"B", 20}, {"C", 40}}, {2}, "A,C", 50},
      {"all left out: the main program alone", {{"A", 10}, {"B", 20}}, {1, 2}, "", 0},
      {"the main program row is checked again at once", {{"A", 10}}, {0}, "A", 10},
      {"sizes of 2 GiB and more add up in 64 bits",
       {{"Big", 0xFFFFFFFFu}, {"Half", 0x80000000u}, {"Small", 1}},
       {3},
       "Big,Half",
       4 * kGiB - 1 + 2 * kGiB},
  };
  for (const SelectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    AddBaseFile(1000);
    for (const auto& [name, size] : c.components) AddComponent(name, size);
    Enable(kRowComponents);
    Frame();
    auto& page = Page<TfrmComponent>();
    for (size_t row : c.unchecked) page.lv_Component->CheckedFromWindow(row, false);
    EXPECT_TRUE(page.lv_Component->Items()[0].Checked);
    EXPECT_EQ(page.lv_Component->Items().size(), c.components.size() + 1);
    EXPECT_EQ(wizard.Options.Components, c.chosen);
    EXPECT_EQ(page.SelectedSize(), 1000 + c.needed);
    EXPECT_EQ(page.lbSize->Caption(), FormatSize(1000 + c.needed));
  }
}

TEST_F(ChoicePagesTest, ChosenNamesWithBlanksCommasAndQuotesMatchTheirComponentsOnly) {
  const std::vector<std::string> names = {"Tool Kit", "a,b", "say \"hi\"", "Tool",
                                          "\xD7\xE9\xBC\xFE 1"};  // 组件 1
  for (const std::string& name : names) AddComponent(name, 1);
  Enable(kRowComponents);
  Frame();
  auto& page = Page<TfrmComponent>();
  page.lv_Component->CheckedFromWindow(4, false);  // "Tool"
  const std::string& chosen = wizard.Options.Components;
  EXPECT_EQ(SplitList(chosen),
            std::vector<std::string>({"Tool Kit", "a,b", "say \"hi\"", "\xD7\xE9\xBC\xFE 1"}))
      << chosen;
  // As the install run asks for each component.
  for (const std::string& name : names)
    EXPECT_EQ(ListContainsItem(chosen, name), name != "Tool") << name;
  EXPECT_FALSE(ListContainsItem(chosen, "a"));
  EXPECT_FALSE(ListContainsItem(chosen, "Kit"));

  // Back and Next keep the choice: the list is not built again.
  page.lv_Component->CheckedFromWindow(4, true);
  page.ActivatePage();
  EXPECT_TRUE(ListContainsItem(wizard.Options.Components, "Tool"));
  EXPECT_EQ(page.lv_Component->Items().size(), names.size() + 1);
}

TEST_F(ChoicePagesTest, ComponentsChosenBeforeTheWizardStartChecked) {
  AddComponent("A", 1);
  AddComponent("B", 2);
  AddComponent("C", 4);
  Enable(kRowComponents);
  wizard.LoadInstallOptions();
  wizard.Options.Components = "c,A";  // as a /COMPONENTS switch leaves them
  Frame(false);
  auto& page = Page<TfrmComponent>();
  EXPECT_EQ(Captions(*page.lv_Component),
            std::vector<std::string>({"\xD6\xF7\xB3\xCC\xD0\xF2 [x]", "A [x]", "B [ ]", "C [x]"}));
  EXPECT_EQ(wizard.Options.Components, "A,C");
}

TEST_F(ChoicePagesTest, PagesNotEnabledKeepTheLoadedOptions) {
  const TCompileInfo common = [this] {
    AddComponent("A", 1);
    AddComponent("B b", 2);
    return wizard.CompileInfo;
  }();
  struct Case {
    const char* name;
    const char* desktop;
    const char* quickLaunch;
  } cases[] = {{"shortcuts offered", kYes, kYes}, {"shortcuts not offered", kNo, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wizard.CompileInfo = common;
    Set(names::kSectionAdditionalTasks, names::kKeyDesktopShortcut, c.desktop);
    Set(names::kSectionAdditionalTasks, names::kKeyQuickLaunchShortcut, c.quickLaunch);
    wizard.LoadInstallOptions();
    const TINSTALL_PROCESS_PARMS loaded = wizard.Options;
    Enable(1);  // only the welcome page is shown
    Frame(false);
    const TINSTALL_PROCESS_PARMS& now = wizard.Options;
    EXPECT_EQ(now.Components, loaded.Components);
    EXPECT_EQ(now.Components, "A,\"B b\"");
    EXPECT_EQ(now.StartMenuFolder, "Demo Group");
    EXPECT_TRUE(now.StartMenuShortcuts);
    EXPECT_EQ(now.DesktopShortcut, loaded.DesktopShortcut);
    EXPECT_EQ(now.QuickLaunchShortcut, loaded.QuickLaunchShortcut);
    EXPECT_EQ(now.DesktopShortcut, c.desktop == std::string(kYes));
  }
}

struct StartFolderCase {
  const char* name;
  const char* allowRename;
  const char* showOption;
  bool editable, optionShown;
};

TEST_F(ChoicePagesTest, StartFolderSettingsMakeTheNameEditableAndOfferTheCheckBox) {
  const StartFolderCase cases[] = {
      {"both allowed", kYes, kYes, true, true},
      {"neither set", "", "", false, false},
      {"only the exact word counts", "\xCA\xC7 ", "yes", false, false},
      {"no", kNo, kYes, false, true},
  };
  for (const StartFolderCase& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    Set(names::kSectionStartMenuFolder, kKeyAllowRename, c.allowRename);
    Set(names::kSectionStartMenuFolder, kKeyShowOption, c.showOption);
    Enable(kRowStartFolder);
    Frame();
    auto& page = Page<TfrmStartFolder>();
    EXPECT_EQ(page.Edit1->Text(), "Demo Group");
    EXPECT_EQ(page.Edit1->ReadOnly(), !c.editable);
    EXPECT_EQ(page.BitBtn1->Enabled(), c.editable);
    EXPECT_EQ(page.BitBtn1->Caption(), DefaultText("057"));
    EXPECT_EQ(page.CheckBox1->Showing(), c.optionShown);
    EXPECT_EQ(page.Label3->Showing(), c.optionShown);
    // Offered or not, start-menu shortcuts start on.
    EXPECT_TRUE(page.CheckBox1->Checked());
    EXPECT_TRUE(wizard.Options.StartMenuShortcuts);
    EXPECT_EQ(wizard.Options.StartMenuFolder, "Demo Group");
    // A click on the caption of a hidden box changes nothing.
    if (!c.optionShown) {
      page.Label3->Click();
      EXPECT_TRUE(wizard.Options.StartMenuShortcuts);
    }
  }
}

TEST_F(ChoicePagesTest, StartFolderNameAndShortcutChoicesReachTheOptions) {
  Set(names::kSectionStartMenuFolder, kKeyAllowRename, kYes);
  Set(names::kSectionStartMenuFolder, kKeyShowOption, kYes);
  Enable(kRowStartFolder);
  Frame();
  auto& page = Page<TfrmStartFolder>();
  EXPECT_EQ(page.CheckBox1->Caption(), DefaultText("056"));  // the label's text, for readers
  EXPECT_EQ(page.CheckBox1->Bounds(), (forms::TBounds{29, 258, 14, 15}));

  page.Edit1->TextFromWindow("My Games");
  EXPECT_EQ(wizard.Options.StartMenuFolder, "My Games");
  page.Edit1->TextFromWindow("");
  EXPECT_EQ(wizard.Options.StartMenuFolder, "");

  page.Label3->Click();
  EXPECT_FALSE(page.CheckBox1->Checked());
  EXPECT_FALSE(wizard.Options.StartMenuShortcuts);
  page.CheckBox1->CheckedFromWindow(true);
  EXPECT_TRUE(wizard.Options.StartMenuShortcuts);
  page.Label3->Click();
  EXPECT_FALSE(wizard.Options.StartMenuShortcuts);

  // The browse button opens the folder browser on the groups every user sees; the name of the
  // group picked goes into the box, and cancelling keeps the box as it was.
  ASSERT_TRUE(machine.CreateFolderTree("C:\\All\\Programs\\Games\\Arcade"));
  machine.SetSpecialFolder(folder_id::kCommonPrograms, "C:\\All\\Programs");
  std::vector<std::string> seen;
  int answer = forms::mrOk;
  renderer.OnShow = [&](forms::TForm& form) {
    auto& dialog = dynamic_cast<TfrmSelectFolder&>(form);
    forms::TTreeView& tree = *dialog.ShellTreeView1;
    seen.push_back(dialog.GetFolder() + " | " + dialog.NodePath(0) + " | " +
                   std::to_string(dialog.PathMode()));
    ASSERT_EQ(tree.Nodes().size(), 2u);  // the root, opened, and its one group
    tree.Expand(1);
    tree.Select(2);  // Games\Arcade: its own name only
    dialog.SetModalResult(answer);
  };
  page.Edit1->TextFromWindow("Typed");
  page.BitBtn1->Click();
  EXPECT_EQ(page.Edit1->Text(), "Arcade");
  EXPECT_EQ(wizard.Options.StartMenuFolder, "Arcade");
  answer = forms::mrCancel;
  page.BitBtn1->Click();
  EXPECT_EQ(wizard.Options.StartMenuFolder, "Arcade");
  EXPECT_EQ(seen, std::vector<std::string>(
                      {"Typed | C:\\All\\Programs | 0", "Arcade | C:\\All\\Programs | 0"}));
}

struct TasksCase {
  const char* name;
  const char* desktop;
  const char* quickLaunch;
  bool desktopShown, quickLaunchShown;
};

TEST_F(ChoicePagesTest, TasksOfferOnlyTheShortcutsTheSetupDataTurnsOn) {
  const TasksCase cases[] = {
      {"both", kYes, kYes, true, true},
      {"desktop only", kYes, kNo, true, false},
      {"quick launch only", "", kYes, false, true},
      {"neither: texts without check boxes", kNo, "", false, false},
  };
  for (const TasksCase& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    Set(names::kSectionAdditionalTasks, names::kKeyDesktopShortcut, c.desktop);
    Set(names::kSectionAdditionalTasks, names::kKeyQuickLaunchShortcut, c.quickLaunch);
    Enable(kRowTasks);
    Frame();
    auto& page = Page<TfrmAddition>();
    EXPECT_EQ(page.CheckBox1->Showing(), c.desktopShown);
    EXPECT_EQ(page.Label3->Showing(), c.desktopShown);
    EXPECT_EQ(page.CheckBox2->Showing(), c.quickLaunchShown);
    EXPECT_EQ(page.Label4->Showing(), c.quickLaunchShown);
    EXPECT_EQ(page.CheckBox1->Checked(), c.desktopShown);
    EXPECT_EQ(page.CheckBox2->Checked(), c.quickLaunchShown);
    EXPECT_EQ(wizard.Options.DesktopShortcut, c.desktopShown);
    EXPECT_EQ(wizard.Options.QuickLaunchShortcut, c.quickLaunchShown);
    for (const forms::TLabel* text : {page.Label10, page.Label11, page.Label1, page.Label2})
      EXPECT_TRUE(text->Showing()) << text->Name();
    EXPECT_NE(page.Label1->Caption().find("\xA1\xB0"
                                          "Demo\xA1\xB1"),
              std::string::npos);

    // Each caption toggles its own box, and an option never offered stays off.
    page.Label3->Click();
    page.Label4->Click();
    EXPECT_FALSE(wizard.Options.DesktopShortcut);
    EXPECT_FALSE(wizard.Options.QuickLaunchShortcut);
    page.Label4->Click();
    EXPECT_EQ(wizard.Options.QuickLaunchShortcut, c.quickLaunchShown);
    EXPECT_FALSE(wizard.Options.DesktopShortcut);
  }
}

TEST_F(ChoicePagesTest, TaskCheckBoxesCarryTheirLabelsTexts) {
  Set(names::kSectionAdditionalTasks, names::kKeyDesktopShortcut, kYes);
  wizard.LangTexts.SetLanguage("English", [] {
    return std::optional<std::string>(
        "[Language]\nEnglish=en\n[en]\n050=Create a &desktop icon\n051=Quick launch\n");
  });
  Enable(kRowTasks);
  Frame();
  auto& page = Page<TfrmAddition>();
  EXPECT_EQ(page.Label3->Caption(), "Create a &desktop icon");
  EXPECT_EQ(page.CheckBox1->Caption(), page.Label3->Caption());
  EXPECT_EQ(page.CheckBox2->Caption(), "Quick launch");
}

}  // namespace
}  // namespace setupkit
