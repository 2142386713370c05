// The welcome, licence, read-me and finish pages on the null renderer: settings in, texts and
// choices out, the finish choices read back by the finish actions.
#include <gtest/gtest.h>

#include "engine/SysCompile.h"
#include "engine/wizard/FinishPage.h"
#include "engine/wizard/SetupForm.h"
#include "engine/wizard/TextCatalogue.h"
#include "engine/wizard/WelcomePages.h"
#include "package/setting_names.h"
#include "platform/sandbox/sandbox.h"
#include "tests/unit/support/test_support.h"

namespace setupkit {
namespace {

class PagesTest : public ::testing::Test {
 protected:
  PagesTest() { Set("", names::kKeyProductName, "Demo"); }

  void Set(const std::string& section, const std::string& key, const std::string& value) {
    wizard.CompileInfo.InfoList.push_back({section, kPageSetting, key, value});
  }
  void EnableAll() {
    for (const TPageTableRow& row : kPageTable)
      wizard.CompileInfo.InfoList.push_back({row.Caption, kPageEntry, "", ""});
  }
  // The frame with its pages, made after the settings and the loaded install options.
  TFrmSetup& Frame() {
    wizard.LoadInstallOptions();
    frame = std::make_unique<TFrmSetup>(renderer, WizardContext(wizard));
    return *frame;
  }
  template <typename Page>
  Page& PageOf(TFrmSetup& f) {
    for (const auto& data : f.Pages())
      if (auto* page = dynamic_cast<Page*>(data->Page)) return *page;
    throw std::logic_error("no such page");
  }

  test::TempDir dir;
  SandboxPlatform machine{dir.path()};
  TInstallWizard wizard{machine};
  forms::NullRenderer renderer;
  std::unique_ptr<TFrmSetup> frame;
};

TEST_F(PagesTest, WelcomeShowsProductCompanyAndLink) {
  const struct {
    const char* name;
    const char* company;
    const char* link;
    const char* companyShown;  // null: hidden
    const char* linkShown;
  } cases[] = {
      {"both given, %s is the product", "%s Ltd", "http://demo.invalid/%s", "Demo Ltd",
       "http://demo.invalid/Demo"},
      {"no company line", "", "http://demo.invalid/", nullptr, "http://demo.invalid/"},
      {"no link", "Maker", "", "Maker", nullptr},
      {"neither", nullptr, nullptr, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    wizard.CompileInfo.InfoList.clear();
    Set("", names::kKeyProductName, "Demo");
    if (c.company) Set(kPageWelcome, kKeyCompanyName, c.company);
    if (c.link) Set(kPageWelcome, kKeyWebLink, c.link);
    TfrmFirst& page = PageOf<TfrmFirst>(Frame());
    EXPECT_EQ(page.Label4->Visible(), c.companyShown != nullptr);
    if (c.companyShown) {
      EXPECT_EQ(page.Label4->Caption(), c.companyShown);
    }
    EXPECT_EQ(page.Label5->Visible(), c.linkShown != nullptr);
    if (c.linkShown) {
      EXPECT_EQ(page.Label5->Caption(), c.linkShown);
    }
    // Both placeholders of the welcome text are the product, and the title's one.
    EXPECT_EQ(page.Label2->Caption(), forms::FormatText(std::string(DefaultText("002")), "Demo"));
    EXPECT_EQ(page.Label2->Caption().find("%s"), std::string::npos);
    EXPECT_NE(page.Label2->Caption().find("Demo"), page.Label2->Caption().rfind("Demo"));
    EXPECT_EQ(page.Label6->Caption(), forms::FormatText(std::string(DefaultText("001")), "Demo"));
  }
}

TEST_F(PagesTest, WebLinkOpensMaximisedAndTurnsBrownOnceLeft) {
  Set(kPageWelcome, kKeyWebLink, "http://demo.invalid/");
  TfrmFirst& page = PageOf<TfrmFirst>(Frame());
  forms::TLabel& link = *page.Label5;
  EXPECT_EQ(link.Font().Color, kWebLinkColor);
  EXPECT_TRUE(link.Font().Underline);
  EXPECT_EQ(link.Cursor(), forms::TCursor::HandPoint);
  link.OnMouseEnter();
  EXPECT_EQ(link.Font().Color, kWebLinkColor);
  link.OnMouseLeave();
  EXPECT_EQ(link.Font().Color, 0x004080u);  // RGB(128, 64, 0)
  link.OnMouseEnter();
  EXPECT_EQ(link.Font().Color, kWebLinkColor);
  link.OnMouseLeave();
  EXPECT_EQ(link.Cursor(), forms::TCursor::HandPoint);

  link.OnClick();
  ASSERT_EQ(machine.Journal().size(), 1u);
  const JournalEntry& open = machine.Journal()[0];
  EXPECT_EQ(open.kind, JournalKind::Execute);
  EXPECT_EQ(open.verb, "open");
  EXPECT_EQ(open.path, "http://demo.invalid/");
  EXPECT_EQ(open.show, WindowShow::Maximized);
  EXPECT_TRUE(open.asDesktopUser);
}

TEST_F(PagesTest, DocumentPagesShowTheirFileOrStayEmpty) {
  ASSERT_TRUE(machine.CreateFolderTree("C:\\Docs"));
  const std::string rtf = "{\\rtf1\\ansi\\ansicpg936 \\'d0\\'ad\\'d2\\'e9\\par}";
  machine.WriteFileBytes("C:\\Docs\\licence.rtf", rtf);
  machine.WriteFileBytes("C:\\Docs\\licence.txt", std::string("\xD0\xAD\xD2\xE9\r\n"));  // 协议
  machine.WriteFileBytes("C:\\Docs\\read.htm", std::string("<p>Read&amp;me</p>"));
  const struct {
    const char* name;
    const char* file;  // null: no setting
    forms::TRichEdit::TFormat format;
    std::string rtf;
    std::u16string text;
  } cases[] = {
      {"RTF as it is", "C:\\Docs\\licence.rtf", forms::TRichEdit::TFormat::Rtf, rtf, u""},
      {"GBK text", "C:\\Docs\\licence.txt", forms::TRichEdit::TFormat::Text, "",
       u"\u534F\u8BAE\r\n"},
      {"HTML as its text", "C:\\Docs\\read.htm", forms::TRichEdit::TFormat::Text, "", u"Read&me"},
      {"a file that is not there", "C:\\Docs\\gone.txt", forms::TRichEdit::TFormat::Text, "", u""},
      {"no setting", nullptr, forms::TRichEdit::TFormat::Text, "", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    wizard.CompileInfo.InfoList.clear();
    EnableAll();
    if (c.file) {
      Set(kPageLicence, kKeyLicenceFile, c.file);
      Set(kPageReadme, kKeyReadmeFile, c.file);
    }
    TFrmSetup& f = Frame();
    for (TfrmDocumentPage* page :
         {static_cast<TfrmDocumentPage*>(&PageOf<TfrmProtect>(f)),
          static_cast<TfrmDocumentPage*>(&PageOf<TfrmSoftDescription>(f))}) {
      SCOPED_TRACE(page->ClassName());
      EXPECT_EQ(page->RichEdit1->Format(), c.format);
      EXPECT_EQ(page->RichEdit1->Rtf(), c.rtf);
      EXPECT_EQ(page->RichEdit1->Text(), c.text);
    }
    // The pages stay usable: Next walks past both, whatever they show.
    f.FormShow();
    f.bNextClick();
    EXPECT_EQ(f.CurrentPage(), &PageOf<TfrmProtect>(f));
    EXPECT_EQ(renderer.Focused, PageOf<TfrmProtect>(f).RichEdit1);  // PgDn scrolls it
    f.bNextClick();
    EXPECT_EQ(f.CurrentPage(), &PageOf<TfrmSoftDescription>(f));
    EXPECT_EQ(renderer.Focused, PageOf<TfrmSoftDescription>(f).RichEdit1);
  }
}

TEST_F(PagesTest, DocumentBoxesFillTheirPanelsAtTheDesignPlaces) {
  TFrmSetup& f = Frame();
  const TfrmProtect& licence = PageOf<TfrmProtect>(f);
  // Moved up from their design places so the closing text shows whole on the page.
  EXPECT_EQ(licence.DocumentPanel->Bounds(), (forms::TBounds{16, 93, 490, 166}));
  EXPECT_EQ(licence.RichEdit1->FormBounds(), (forms::TBounds{16, 93, 490, 166}));
  EXPECT_EQ(licence.Label5->Bounds(), (forms::TBounds{13, 266, 479, 30}));
  const TfrmSoftDescription& readme = PageOf<TfrmSoftDescription>(f);
  EXPECT_EQ(readme.DocumentPanel->Bounds(), (forms::TBounds{16, 97, 492, 155}));
  EXPECT_EQ(readme.RichEdit1->FormBounds(), (forms::TBounds{16, 97, 492, 155}));
  EXPECT_EQ(readme.Label17->Bounds(), (forms::TBounds{17, 266, 468, 30}));
  for (const forms::TLabel* text : {licence.Label5, readme.Label17})
    EXPECT_LE(text->Bounds().Top + text->Bounds().Height, kPageHeight);
  // The licence is accepted with Next itself: 我同意(&T).
  f.ShowPage(1);
  EXPECT_EQ(f.bNext->Caption(), "\xCE\xD2\xCD\xAC\xD2\xE2(&T)");
}

struct FinishCase {
  const char* name;
  const char* runApp;  // null: no setting
  const char* startPage;
  const char* readme;
  // The rows offered, in order: kind and caption.
  std::vector<std::pair<TFinishOption, std::string>> rows;
  bool runAppFlag, startPageFlag, readmeFlag;
};

TEST_F(PagesTest, FinishOffersTheOptionsThatAreSet) {
  using enum TFinishOption;
  const FinishCase cases[] = {
      {"none set: only the three texts", nullptr, nullptr, nullptr, {}, false, false, false},
      {"all three, in their order",
       "\"Run %s\",\"C:\\App\\run.exe\"",
       "Home,http://home.invalid/",
       "\"Read me\",C:\\App\\readme.txt",
       {{RunApp, "Run Demo"}, {SetStartPage, "Home"}, {ShowReadme, "Read me"}},
       true,
       true,
       true},
      {"only the read-me",
       nullptr,
       "",
       "Read,C:\\App\\r.txt",
       {{ShowReadme, "Read"}},
       false,
       false,
       true},
      {"a caption without a target is not offered, and is off",
       "Run",
       "Home,",
       "Read,C:\\App\\r.txt",
       {{ShowReadme, "Read"}},
       false,
       false,
       true},
      {"an empty caption still offers its box",
       "\"\",C:\\App\\run.exe",
       nullptr,
       nullptr,
       {{RunApp, ""}},
       true,
       false,
       false},
  };
  for (const FinishCase& c : cases) {
    SCOPED_TRACE(c.name);
    wizard.CompileInfo.InfoList.clear();
    Set("", names::kKeyProductName, "Demo");
    if (c.runApp) Set(kPageFinish, names::kKeyRunApp, c.runApp);
    if (c.startPage) Set(kPageFinish, names::kKeyStartPage, c.startPage);
    if (c.readme) Set(kPageFinish, names::kKeyReadme, c.readme);
    TfrmFinishIns& page = PageOf<TfrmFinishIns>(Frame());
    ASSERT_EQ(page.Options().size(), c.rows.size());
    for (size_t i = 0; i < c.rows.size(); ++i) {
      const TFINISHED_INS_OPTION& row = page.Options()[i];
      const int top = 176 + 24 * int(i);
      EXPECT_EQ(row.Kind, c.rows[i].first);
      EXPECT_EQ(row.CheckBox->Bounds(), (forms::TBounds{168, top, 14, 17}));
      EXPECT_EQ(row.Label->Bounds().Left, 188);
      EXPECT_EQ(row.Label->Bounds().Top, top);
      EXPECT_TRUE(row.CheckBox->Checked());
      EXPECT_TRUE(row.CheckBox->Visible());
      EXPECT_EQ(row.Label->Caption(), c.rows[i].second);
      EXPECT_EQ(row.Label->Visible(), !c.rows[i].second.empty());
      // The box carries the caption for screen readers.
      EXPECT_EQ(row.CheckBox->Caption(), c.rows[i].second);
    }
    EXPECT_EQ(wizard.Options.RunApp, c.runAppFlag);
    EXPECT_EQ(wizard.Options.SetStartPage, c.startPageFlag);
    EXPECT_EQ(wizard.Options.ShowReadme, c.readmeFlag);
    // The page's own texts, whatever is offered.
    EXPECT_TRUE(page.Label3->Visible() && page.Label1->Visible() && page.Label2->Visible());
  }
}

TEST_F(PagesTest, FinishChoicesDecideWhatTheFinishActionsStart) {
  Set(kPageFinish, names::kKeyRunApp, "Run,C:\\App\\run.exe");
  Set(kPageFinish, names::kKeyReadme, "Read,C:\\App\\readme.exe");
  EnableAll();
  TFrmSetup& f = Frame();
  TfrmFinishIns& page = PageOf<TfrmFinishIns>(f);
  f.ShowPage(9);
  ASSERT_TRUE(page.Panel->Showing());
  const TFINISHED_INS_OPTION& run = page.Options()[0];
  const TFINISHED_INS_OPTION& readme = page.Options()[1];

  // A click on the caption toggles the box, and the box its flag.
  run.Label->Click();
  EXPECT_FALSE(run.CheckBox->Checked());
  EXPECT_FALSE(wizard.Options.RunApp);
  run.Label->Click();
  EXPECT_TRUE(run.CheckBox->Checked());
  EXPECT_TRUE(wizard.Options.RunApp);
  run.CheckBox->Click();
  EXPECT_FALSE(wizard.Options.RunApp);
  readme.CheckBox->Click();
  readme.CheckBox->Click();
  EXPECT_TRUE(wizard.Options.ShowReadme);

  wizard.FinishActions();
  std::vector<std::string> started;
  for (const JournalEntry& e : machine.Journal())
    if (e.kind == JournalKind::Execute) started.push_back(e.path);
  EXPECT_EQ(started, (std::vector<std::string>{"C:\\App\\readme.exe"}));
}

TEST_F(PagesTest, PagesNotEnabledKeepTheLoadedFinishOptions) {
  Set(kPageFinish, names::kKeyRunApp, "Run,C:\\App\\run.exe");
  Set(kPageFinish, names::kKeyStartPage, "Home");  // malformed: nothing to set
  Frame();
  EXPECT_FALSE(frame->HasEnabledPage());
  EXPECT_TRUE(wizard.Options.RunApp);
  EXPECT_FALSE(wizard.Options.SetStartPage);
}

}  // namespace
}  // namespace setupkit
