// The wizard frame on the null renderer: the handlers are called as the user's clicks would call
// them, and the state is read back.
#include <gtest/gtest.h>

#include "engine/SysCompile.h"
#include "engine/wizard/Pages.h"
#include "engine/wizard/SetupForm.h"
#include "engine/wizard/TextCatalogue.h"
#include "package/setting_names.h"
#include "platform/sandbox/sandbox.h"
#include "tests/unit/support/test_support.h"

namespace setupkit {
namespace {

constexpr char kYes[] = "\xCA\xC7";  // 是
// 安装路径不能有中文名称
constexpr char kNoChinese[] =
    "\xB0\xB2\xD7\xB0\xC2\xB7\xBE\xB6\xB2\xBB\xC4\xDC\xD3\xD0\xD6\xD0\xCE\xC4\xC3\xFB\xB3\xC6";

class FrameTest : public ::testing::Test {
 protected:
  FrameTest() { Set("", names::kKeyProductName, "Demo"); }

  void Set(const std::string& section, const std::string& key, const std::string& value) {
    wizard.CompileInfo.InfoList.push_back({section, kPageSetting, key, value});
  }
  // Enables the rows of the page table by their numbers (1 to 10).
  void Enable(std::initializer_list<int> rows) {
    for (int row : rows)
      wizard.CompileInfo.InfoList.push_back({kPageTable[row - 1].Caption, kPageEntry, "", ""});
  }
  std::unique_ptr<TFrmSetup> Frame() {
    TWizardContext context = WizardContext(wizard);
    context.Install = [this](const TWizardProgress&) {
      ++installs;
      if (onInstall) onInstall();
    };
    return std::make_unique<TFrmSetup>(renderer, context);
  }
  static std::string Shown(const TFrmSetup& frame) {
    return frame.CurrentPage() ? frame.CurrentPage()->ClassName() : "-";
  }
  std::vector<const JournalEntry*> Boxes() {
    std::vector<const JournalEntry*> boxes;
    for (const JournalEntry& e : machine.Journal())
      if (e.kind == JournalKind::MessageBox) boxes.push_back(&e);
    return boxes;
  }

  test::TempDir dir;
  SandboxPlatform machine{dir.path()};
  TInstallWizard wizard{machine};
  forms::NullRenderer renderer;
  int installs = 0;
  // What the install run does, besides being counted.
  std::function<void()> onInstall;
};

struct NavigationCase {
  const char* name;
  std::initializer_list<int> enabled;
  // N: Next, P: Back; each followed by the page then shown.
  std::vector<std::pair<char, const char*>> steps;
  const char* first;
  int installs;
  int modalResult;
};

TEST_F(FrameTest, NavigationFollowsTheEnabledPages) {
  const NavigationCase cases[] = {
      {"all pages, the progress page installs and moves on",
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
       {{'N', "TfrmProtect"},
        {'N', "TfrmSoftDescription"},
        {'N', "TfrmStartFolder"},
        {'N', "TfrmComponent"},
        {'N', "TfrmSelectInsFolder"},
        {'N', "TfrmAddition"},
        {'N', "TfrmReady"},
        {'N', "TfrmFinishIns"}},
       "TfrmFirst",
       1,
       forms::mrNone},
      {"pages not enabled are skipped both ways; Back at the first stays",
       {1, 6, 8, 9, 10},
       {{'N', "TfrmSelectInsFolder"},
        {'N', "TfrmReady"},
        {'P', "TfrmSelectInsFolder"},
        {'P', "TfrmFirst"},
        {'P', "TfrmFirst"},
        {'N', "TfrmSelectInsFolder"},
        {'N', "TfrmReady"},
        {'N', "TfrmFinishIns"}},
       "TfrmFirst",
       1,
       forms::mrNone},
      {"without the welcome page; Next at the last page stays",
       {2, 8},
       {{'P', "TfrmProtect"}, {'N', "TfrmReady"}, {'N', "TfrmReady"}},
       "TfrmProtect",
       0,
       forms::mrNone},
      {"without the progress page nothing is installed",
       {1, 8, 10},
       {{'N', "TfrmReady"}, {'N', "TfrmFinishIns"}},
       "TfrmFirst",
       0,
       forms::mrNone},
      {"no page after the progress page: the wizard ends after one run",
       {8, 9},
       {{'N', "TfrmStartIns"}},
       "TfrmReady",
       1,
       forms::mrOk},
      {"no page enabled: the wizard ends at once", {}, {}, "-", 0, forms::mrCancel},
  };
  for (const NavigationCase& c : cases) {
    SCOPED_TRACE(c.name);
    wizard.CompileInfo.InfoList.clear();
    Enable(c.enabled);
    installs = 0;
    auto frame = Frame();
    frame->FormShow();
    EXPECT_EQ(Shown(*frame), c.first);
    for (auto [key, page] : c.steps) {
      key == 'N' ? frame->bNextClick() : frame->bPreviousClick();
      EXPECT_EQ(Shown(*frame), page) << key;
    }
    EXPECT_EQ(installs, c.installs);
    EXPECT_EQ(frame->ModalResult(), c.modalResult);
  }
}

TEST_F(FrameTest, PagesAreMadeByClassNameAndEnabledByCaptionWithoutCase) {
  wizard.CompileInfo.InfoList.push_back({"EXTRA page", kPageEntry, "", ""});
  wizard.CompileInfo.InfoList.push_back({"Nothing", kPageEntry, "", ""});
  auto frame = Frame();
  frame->AddPage("TfrmReady", "extra PAGE");
  frame->AddPage("TNoSuchPage", "nothing");
  ASSERT_EQ(frame->Pages().size(), 12u);
  EXPECT_TRUE(frame->Pages()[10]->Enabled);
  EXPECT_EQ(frame->Pages()[10]->Index, 10);
  EXPECT_EQ(frame->Pages()[11]->Page, nullptr);
  EXPECT_FALSE(frame->Pages()[11]->Enabled);  // listed, but there is no page to show
  for (int i = 0; i < 10; ++i) {
    ASSERT_NE(frame->Pages()[size_t(i)]->Page, nullptr);
    EXPECT_EQ(frame->Pages()[size_t(i)]->Page->ClassName(), kPageTable[i].ClassName);
    EXPECT_FALSE(frame->Pages()[size_t(i)]->Enabled);
  }
}

struct ButtonRow {
  const char* page;
  // Back, Next, Cancel: "" hidden, "-" shown disabled, else the caption of an enabled button,
  // with "*" after the one Enter presses.
  std::string back, next, cancel;
};

std::string State(const forms::TButton& b) {
  if (!b.Visible()) return "";
  return b.Enabled() ? b.Caption() + (b.Default ? "*" : "") : "-";
}

TEST_F(FrameTest, ButtonsFollowThePageShown) {
  const std::string back(DefaultText("038")), next(DefaultText("039")), cancel(DefaultText("060"));
  const ButtonRow rows[] = {
      {"TfrmFirst", "", next + "*", cancel},
      {"TfrmProtect", back, std::string(DefaultText("041")) + "*", cancel},  // 我同意(&T)
      {"TfrmSoftDescription", back, next + "*", cancel},
      {"TfrmStartFolder", back, next + "*", cancel},
      {"TfrmComponent", back, next + "*", cancel},
      {"TfrmSelectInsFolder", back, next + "*", cancel},
      {"TfrmAddition", back, next + "*", cancel},
      {"TfrmReady", back, std::string(DefaultText("042")) + "*", cancel},  // 安装(&I)
      {"TfrmStartIns", "-", "-", "-"},
      // 完成(&F): the one live button, pressed by Enter too.
      {"TfrmFinishIns", "", "", std::string(DefaultText("043")) + "*"},
  };
  Enable({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  auto frame = Frame();
  std::vector<std::string> seen;
  auto record = [&] {
    seen.push_back(Shown(*frame) + "|" + State(*frame->bPrevious) + "|" + State(*frame->bNext) +
                   "|" + State(*frame->bCancel));
  };
  onInstall = record;
  frame->FormShow();
  for (int i = 0; i < 8; ++i) {
    record();
    frame->bNextClick();  // the last one, on the confirm page, runs the install
  }
  record();
  std::vector<std::string> expected;
  for (const ButtonRow& row : rows)
    expected.push_back(std::string(row.page) + "|" + row.back + "|" + row.next + "|" + row.cancel);
  EXPECT_EQ(seen, expected);
}

TEST_F(FrameTest, ClosingAsksOnOrdinaryPagesIsRefusedWhileInstallingAndFreeWhenFinished) {
  Enable({1, 9, 10});
  auto frame = Frame();
  frame->FormShow();
  // 安装向导没有完成“Demo”安装，确定要退出该安装向导吗？
  const std::string question = LangText(wizard, "062");
  EXPECT_NE(question.find("\xA1\xB0"
                          "Demo\xA1\xB1"),
            std::string::npos);

  machine.QueueMessageAnswer(MessageAnswer::No);
  frame->bCancelClick();
  EXPECT_EQ(frame->ModalResult(), forms::mrNone);
  EXPECT_EQ(Shown(*frame), "TfrmFirst");
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0]->text, question);
  EXPECT_EQ(Boxes()[0]->caption, "Demo");
  EXPECT_EQ(Boxes()[0]->buttons, MessageButtons::YesNo);

  onInstall = [&] {
    EXPECT_EQ(frame->Tag, kTagInstalling);
    frame->bCancelClick();  // disabled in the window; the close box takes the same road
    frame->Close();
    EXPECT_EQ(frame->ModalResult(), forms::mrNone);
  };
  frame->bNextClick();
  EXPECT_EQ(installs, 1);
  EXPECT_EQ(Boxes().size(), 1u);  // refused without a word
  EXPECT_EQ(Shown(*frame), "TfrmFinishIns");
  EXPECT_EQ(frame->Tag, kTagFinished);
  frame->bCancelClick();
  EXPECT_EQ(frame->ModalResult(), forms::mrCancel);
  EXPECT_EQ(Boxes().size(), 1u);

  auto other = Frame();
  other->FormShow();
  machine.QueueMessageAnswer(MessageAnswer::Yes);
  other->Close();
  EXPECT_EQ(other->ModalResult(), forms::mrCancel);
}

struct PathCase {
  const char* setting;
  const char* folder;
  bool stays;
};

TEST_F(FrameTest, ChineseInThePathKeepsTheUserOnTheFolderPageOnlyWhenAsked) {
  const PathCase cases[] = {
      {kYes, "C:\\App", false},
      {kYes, "C:\\App\x7F", true},           // 127 counts
      {kYes, "C:\\\xD6\xD0\xCE\xC4", true},  // 中文
      {kYes, "", false},
      {"\xCA\xC7\xB5\xC4", "C:\\\xD6\xD0", false},  // 是的: only exactly 是
      {"yes", "C:\\\xD6\xD0", false},
      {"", "C:\\\xD6\xD0", false},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.folder);
    wizard.CompileInfo.InfoList.clear();
    machine.ClearJournal();
    Set(kPageInstallFolder, kNoChinese, c.setting);
    Enable({1, 6, 8});
    wizard.Options.InstallFolder = c.folder;
    auto frame = Frame();
    frame->FormShow();
    frame->bNextClick();
    frame->bNextClick();
    EXPECT_EQ(Shown(*frame), c.stays ? "TfrmSelectInsFolder" : "TfrmReady");
    ASSERT_EQ(Boxes().size(), c.stays ? 1u : 0u);
    if (c.stays) {
      EXPECT_EQ(Boxes()[0]->text,  // 安装路径中不能带有中文字符！
                "\xB0\xB2\xD7\xB0\xC2\xB7\xBE\xB6\xD6\xD0\xB2\xBB\xC4\xDC\xB4\xF8\xD3\xD0\xD6\xD0"
                "\xCE\xC4\xD7\xD6\xB7\xFB\xA3\xA1");
    }
    // Back never checks, and the welcome page never does.
    frame->bPreviousClick();
    EXPECT_EQ(Shown(*frame), c.stays ? "TfrmFirst" : "TfrmSelectInsFolder");
  }
}

TEST_F(FrameTest, TitleAndLabelsTakeThePacksTextsAndEmptyLabelsHide) {
  {
    auto frame = Frame();
    EXPECT_EQ(frame->Caption(),
              "\xA1\xB0"
              "Demo\xA1\xB1\xB0\xB2\xD7\xB0\xCF\xF2\xB5\xBC");
  }
  wizard.LangTexts.SetLanguage("English", [] {
    return std::optional<std::string>(
        "[Language]\nEnglish=en\n[en]\n059=%s Setup\n001=Welcome to %S\n002=\n039=&Next >\n");
  });
  Enable({1});
  auto frame = Frame();
  EXPECT_EQ(frame->Caption(), "Demo Setup");
  auto& first = static_cast<TfrmFirst&>(*frame->Pages()[0]->Page);
  EXPECT_EQ(first.Label6->Caption(), "Welcome to Demo");
  EXPECT_TRUE(first.Label6->Visible());
  EXPECT_EQ(first.Label2->Caption(), "");
  EXPECT_FALSE(first.Label2->Visible());
  EXPECT_EQ(first.Label3->Caption(), DefaultText("003"));  // not in the pack: the default
  EXPECT_EQ(first.Label3->Hint(), "003");
  frame->FormShow();
  EXPECT_EQ(frame->bNext->Caption(), "&Next >");
  EXPECT_TRUE(first.Panel->Showing());
  EXPECT_FALSE(frame->Pages()[1]->Page->Panel->Showing());
}

TEST_F(FrameTest, AuthorLinkOpensTheSiteMaximised) {
  {
    auto frame = Frame();
    EXPECT_FALSE(frame->Label1->Visible());
  }
  Set("", names::kKeyAuthorName, "Maker");
  {
    // A name without a site: plain text, which opens nothing when clicked.
    auto frame = Frame();
    EXPECT_TRUE(frame->Label1->Visible());
    EXPECT_EQ(frame->Label1->Caption(), "Maker");
    EXPECT_FALSE(frame->Label1->Link);
    EXPECT_EQ(frame->Label1->Cursor(), forms::TCursor::Default);
    frame->Label1->Click();
    frame->Label1Click();
    EXPECT_TRUE(machine.Journal().empty());
  }
  Set("", names::kKeyAuthorWebsite, "http://maker.invalid/");
  auto frame = Frame();
  EXPECT_TRUE(frame->Label1->Visible());
  EXPECT_TRUE(frame->Label1->Link);  // Tab reaches it, Enter opens it
  EXPECT_EQ(frame->Label1->Caption(), "Maker");
  EXPECT_EQ(frame->Label1->Cursor(), forms::TCursor::HandPoint);
  frame->Label1->OnMouseEnter();
  EXPECT_EQ(frame->Label1->Font().Color, 0x004080u);  // RGB(128, 64, 0)
  frame->Label1->OnMouseLeave();
  EXPECT_EQ(frame->Label1->Font().Color, 0xFF0000u);  // blue
  frame->Label1->Click();
  ASSERT_EQ(machine.Journal().size(), 1u);
  const JournalEntry& open = machine.Journal()[0];
  EXPECT_EQ(open.kind, JournalKind::Execute);
  EXPECT_EQ(open.verb, "open");
  EXPECT_EQ(open.path, "http://maker.invalid/");
  EXPECT_EQ(open.show, WindowShow::Maximized);
  EXPECT_TRUE(open.asDesktopUser);  // not with the setup's rights
}

// Records what a paint handler draws.
struct RecordingCanvas : forms::TCanvas {
  std::vector<std::pair<int, int>> draws;
  std::vector<forms::TPicture> pictures;
  void Draw(int x, int y, const forms::TPicture& picture) override {
    draws.emplace_back(x, y);
    pictures.push_back(picture);
  }
  void StretchDraw(const forms::TBounds&, const forms::TPicture&) override {}
  void FillRect(const forms::TBounds&, uint32_t) override {}
};

TEST_F(FrameTest, ThePagePictureBecomesTheFramePictureBehindTheButtons) {
  ASSERT_TRUE(machine.CreateFolderTree("C:\\Pics"));
  machine.WriteFileBytes("C:\\Pics\\welcome.jpg", std::string("picture bytes"));
  Set(kPageWelcome, kKeyPagePicture, "C:\\Pics\\welcome.jpg");
  Set(kPageReady, kKeyPagePicture, "C:\\Pics\\missing.jpg");
  Enable({1, 8});
  auto frame = Frame();
  TfrmBasePage& first = *frame->Pages()[0]->Page;
  TfrmBasePage& ready = *frame->Pages()[7]->Page;
  EXPECT_FALSE(first.Image().Empty());
  EXPECT_EQ(ready.ImageFile(), "C:\\Pics\\missing.jpg");
  EXPECT_TRUE(ready.Image().Empty());
  // The frame's paint box spans the whole window, below the page host too.
  EXPECT_EQ(frame->PaintBox->Bounds(), (forms::TBounds{0, 0, 511, 335}));
  EXPECT_EQ(frame->p_Parent->Bounds(), (forms::TBounds{0, 0, 511, 296}));

  frame->FormShow();
  RecordingCanvas canvas;
  first.PaintBox->Paint(canvas);
  EXPECT_EQ(frame->FramePicture(), first.Image());
  frame->PaintBox->Paint(canvas);
  ASSERT_EQ(canvas.draws.size(), 2u);
  EXPECT_EQ(canvas.draws[1], std::make_pair(0, 0));
  EXPECT_EQ(canvas.pictures[1], first.Image());

  // A page without a picture leaves none behind the buttons.
  frame->bNextClick();
  ready.PaintBox->Paint(canvas);
  EXPECT_TRUE(frame->FramePicture().Empty());
  frame->PaintBox->Paint(canvas);
  EXPECT_EQ(canvas.draws.size(), 2u);
}

}  // namespace
}  // namespace setupkit
