// The ready page's summary and the progress page's reports, on the null renderer.
#include <gtest/gtest.h>

#include <climits>

#include "engine/SysCompile.h"
#include "engine/wizard/Pages.h"
#include "engine/wizard/SetupForm.h"
#include "engine/wizard/TextCatalogue.h"
#include "package/setting_names.h"
#include "platform/sandbox/sandbox.h"
#include "tests/unit/support/test_support.h"

namespace setupkit {
namespace {

// The built-in sentences, as the user sees them with product "Demo".
//   “Demo”安装到“C:\App”文件夹中。
const std::string kFolderLine =
    "  \xA1\xB0"
    "Demo\xA1\xB1\xB0\xB2\xD7\xB0\xB5\xBD\xA1\xB0"
    "C:\\App\xA1\xB1\xCE\xC4\xBC\xFE\xBC\xD0\xD6\xD0\xA1\xA3";
//   创建快捷方式到开始菜单的“Demo Menu”文件夹中
const std::string kStartMenuLine =
    "  \xB4\xB4\xBD\xA8\xBF\xEC\xBD\xDD\xB7\xBD\xCA\xBD\xB5\xBD\xBF\xAA\xCA\xBC\xB2\xCB\xB5\xA5\xB5"
    "\xC4\xA1\xB0"
    "Demo Menu\xA1\xB1\xCE\xC4\xBC\xFE\xBC\xD0\xD6\xD0";

class ProgressPagesTest : public ::testing::Test {
 protected:
  ProgressPagesTest() {
    wizard.CompileInfo.InfoList.push_back({"", kPageSetting, names::kKeyProductName, "Demo"});
    wizard.Options.InstallFolder = "C:\\App";
    wizard.Options.StartMenuFolder = "Demo Menu";
  }
  void Enable(std::initializer_list<int> rows) {
    for (int row : rows)
      wizard.CompileInfo.InfoList.push_back({kPageTable[row - 1].Caption, kPageEntry, "", ""});
  }
  void Pack(const std::string& texts) {
    wizard.LangTexts.SetLanguage("English", [texts] {
      return std::optional<std::string>("[Language]\nEnglish=en\n[en]\n" + texts);
    });
  }
  std::unique_ptr<TFrmSetup> Frame() {
    TWizardContext context = WizardContext(wizard);
    context.Install = [this](const TWizardProgress& onProgress) {
      report = onProgress;
      if (run) run();
      report = nullptr;
    };
    return std::make_unique<TFrmSetup>(renderer, context);
  }
  static TfrmReady& Ready(TFrmSetup& frame) {
    return static_cast<TfrmReady&>(*frame.Pages()[7]->Page);
  }
  static TfrmStartIns& Progress(TFrmSetup& frame) {
    return static_cast<TfrmStartIns&>(*frame.Pages()[8]->Page);
  }
  // The summary as shown: with no pack, on the ready page.
  std::string Summary() {
    Enable({8});
    auto frame = Frame();
    frame->FormShow();
    return Ready(*frame).Memo1->Text();
  }

  test::TempDir dir;
  SandboxPlatform machine{dir.path()};
  TInstallWizard wizard{machine};
  forms::NullRenderer renderer;
  std::function<void()> run;
  // Where the run reports, while it runs.
  TWizardProgress report;
};

struct SummaryCase {
  const char* name;
  bool desktop, startMenu, quickLaunch;
  std::vector<std::string> lines;
};

TEST_F(ProgressPagesTest, SummaryListsTheChosenShortcutsUnderTheFolderLine) {
  const std::string desktop(DefaultText("064")), quickLaunch(DefaultText("066"));
  const SummaryCase cases[] = {
      {"no shortcut: the empty line and the folder line only",
       false,
       false,
       false,
       {"", kFolderLine}},
      {"every shortcut, in order",
       true,
       true,
       true,
       {"", kFolderLine, "", desktop, "", kStartMenuLine, "", quickLaunch}},
      {"start menu only", false, true, false, {"", kFolderLine, "", kStartMenuLine}},
  };
  for (const SummaryCase& c : cases) {
    SCOPED_TRACE(c.name);
    wizard.Options.DesktopShortcut = c.desktop;
    wizard.Options.StartMenuShortcuts = c.startMenu;
    wizard.Options.QuickLaunchShortcut = c.quickLaunch;
    std::string expected;
    for (const std::string& line : c.lines) expected += line + "\r\n";
    wizard.CompileInfo.InfoList.clear();
    wizard.CompileInfo.InfoList.push_back({"", kPageSetting, names::kKeyProductName, "Demo"});
    EXPECT_EQ(Summary(), expected);
  }
}

TEST_F(ProgressPagesTest, SummaryIsBuiltAfreshOnEveryActivation) {
  Enable({6, 8});
  wizard.Options.StartMenuShortcuts = false;
  auto frame = Frame();
  frame->FormShow();
  frame->bNextClick();
  TfrmReady& ready = Ready(*frame);
  EXPECT_TRUE(ready.Memo1->ReadOnly());
  EXPECT_EQ(ready.Memo1->Bounds(), (forms::TBounds{25, 121, 459, 143}));
  EXPECT_EQ(ready.Memo1->Text(), "\r\n" + kFolderLine + "\r\n");
  // 安装(&I)
  EXPECT_EQ(frame->bNext->Caption(), "\xB0\xB2\xD7\xB0(&I)");
  frame->bPreviousClick();
  wizard.Options.InstallFolder = "D:\\Other";
  wizard.Options.DesktopShortcut = true;
  frame->bNextClick();
  EXPECT_NE(ready.Memo1->Text().find("D:\\Other"), std::string::npos);
  EXPECT_EQ(ready.Memo1->Text().find("C:\\App"), std::string::npos);
  EXPECT_NE(ready.Memo1->Text().find(std::string(DefaultText("064"))), std::string::npos);
}

struct PackCase {
  const char* name;
  const char* texts;
  std::string folderLine, startMenuLine;
};

TEST_F(ProgressPagesTest, PackSentencesAreDataFilledOnlyAtTheirPlaceholders) {
  const PackCase cases[] = {
      {"product then folder, in order", "063=Install %s into %s.\n065=Menu: %s\n",
       "Install Demo into C:\\App.", "Menu: Demo Menu"},
      {"extra placeholders stay as written", "063=%s%s%s%n\n065=%s and %s\n", "DemoC:\\App%s%n",
       "Demo Menu and %s"},
      {"nothing but %s is read", "063=%d %x %% 100%\n065=100%\n", "%d %x %% 100%", "100%"},
      {"a percent sign right before a placeholder", "063=%%s at %s\n065=%S\n", "%Demo at C:\\App",
       "Demo Menu"},
      {"no placeholder", "063=Ready.\n065=Menu.\n", "Ready.", "Menu."},
      {"empty in the pack: the built-in sentence", "063=\n065=\n", kFolderLine, kStartMenuLine},
  };
  for (const PackCase& c : cases) {
    SCOPED_TRACE(c.name);
    Pack(c.texts);
    wizard.Options.StartMenuShortcuts = true;
    wizard.CompileInfo.InfoList.resize(1);
    EXPECT_EQ(Summary(), "\r\n" + c.folderLine + "\r\n\r\n" + c.startMenuLine + "\r\n");
  }
}

TEST(ProgressPercentTest, RoundsHalvesToEvenAndStaysWithinZeroToHundred) {
  struct Case {
    int64_t done, total;
    int percent;
  };
  const Case cases[] = {
      {1, 8, 12},      // 12.5
      {3, 8, 38},      // 37.5
      {5, 8, 62},      // 62.5
      {1, 200, 0},     // 0.5
      {3, 200, 2},     // 1.5
      {9, 200, 4},     // 4.5
      {109, 200, 54},  // 54.5, which dividing first would make 54.50000000000001
      {115, 200, 58},  // 57.5, which dividing first would make 57.49999999999999
      {2, 3, 67},
      {199, 200, 100},  // 99.5
      {0, 10, 0},
      {10, 10, 100},
      {11, 10, 100},
      {INT64_MAX, 1, 100},
      {5, 0, 0},
      {0, 0, 0},
      {-5, 10, 0},
      {5, -10, 0},
      {INT64_MAX / 2, INT64_MAX, 50},
      {(int64_t(1) << 40) * 3, int64_t(1) << 42, 75},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ProgressPercent(c.done, c.total), c.percent) << c.done << " of " << c.total;
}

TEST_F(ProgressPagesTest, ProgressPageShowsTheRunsReportsAndPumpsAtMostEveryInterval) {
  Enable({8, 9, 10});
  auto frame = Frame();
  TfrmStartIns& page = Progress(*frame);
  int64_t now = 1000;
  page.Clock = [&] { return now; };
  EXPECT_FALSE(page.Label30->Visible());
  EXPECT_EQ(page.Label30->Bounds(), (forms::TBounds{16, 74, 459, 14}));
  EXPECT_EQ(page.ProgressBar1->Max(), 100);
  EXPECT_FALSE(page.img_hint->Visible());

  struct Report {
    int64_t at;  // the clock at the report
    const char* text;
    int64_t done, total;
    const char* percent;
    bool pumps;  // and the controls follow; the first and the last report show at once
  };
  const Report reports[] = {
      {1000, "C:\\App\\a.bin", 1, 8, "12%", false},  // just after the page was painted
      {1029, "C:\\App\\b.bin", 3, 8, "38%", false}, {1030, "C:\\App\\b.bin", 5, 8, "62%", true},
      {1031, "C:\\App\\c.bin", 7, 8, "88%", false}, {1040, "C:\\App\\d.bin", 8, 8, "100%", false},
      {1100, "C:\\App\\e.bin", 9, 8, "100%", true},
  };
  const Report* shown = nullptr;
  int pumpsBefore = 0;
  std::vector<std::string> seen;
  run = [&] {
    EXPECT_EQ(frame->Tag, kTagInstalling);
    EXPECT_FALSE(frame->bNext->Enabled());
    EXPECT_FALSE(page.Label30->Visible()) << "hidden until the first report";
    pumpsBefore = renderer.ProcessMessagesCount;
    EXPECT_GE(pumpsBefore, 1) << "painted before the run";
    for (const Report& r : reports) {
      SCOPED_TRACE(r.text + std::string(" at ") + std::to_string(r.at));
      now = r.at;
      const int before = renderer.ProcessMessagesCount;
      ASSERT_TRUE(report);
      report(r.text, r.done, r.total);
      if (r.pumps || !shown || r.done >= r.total) shown = &r;
      EXPECT_TRUE(page.Label30->Visible());
      EXPECT_EQ(page.Label30->Caption(), shown->text);
      EXPECT_EQ(page.Label31->Caption(), shown->percent);
      EXPECT_EQ(page.ProgressBar1->Position(), std::stoi(shown->percent));
      EXPECT_EQ(renderer.ProcessMessagesCount - before, r.pumps ? 1 : 0);
    }
  };
  frame->FormShow();
  frame->bNextClick();
  EXPECT_EQ(frame->CurrentPage()->ClassName(), "TfrmFinishIns");
}

TEST_F(ProgressPagesTest, HintPictureIsShownStretchedWhenItsFileExists) {
  ASSERT_TRUE(machine.CreateFolderTree("C:\\Pics"));
  machine.WriteFileBytes("C:\\Pics\\hint.png", std::string("picture bytes"));
  for (const char* path : {"C:\\Pics\\hint.png", "C:\\Pics\\missing.png", ""}) {
    SCOPED_TRACE(path);
    wizard.CompileInfo.InfoList.resize(1);
    wizard.CompileInfo.InfoList.push_back({kPageProgress, kPageSetting, kKeyHintPicture, path});
    auto frame = Frame();
    TfrmStartIns& page = Progress(*frame);
    const bool exists = std::string(path) == "C:\\Pics\\hint.png";
    EXPECT_EQ(page.img_hint->Visible(), exists);
    EXPECT_EQ(page.img_hint->Picture().Empty(), !exists);
    EXPECT_TRUE(page.img_hint->Stretch());
    EXPECT_EQ(page.img_hint->Bounds(), (forms::TBounds{16, 136, 481, 139}));
  }
}

}  // namespace
}  // namespace setupkit
