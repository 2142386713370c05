// The welcome, licence, read-me and finish pages in a real setup, walked through the test driver:
// the documents are shown and scroll with PgDn, and the finish options decide which programs
// start. Pictures of the pages are saved beside the test.
#include "e2e_support.h"
#include "wizard_walk.h"

#include <windows.h>
#include <richedit.h>

#include <atomic>
#include <thread>

#include "tests/win/support/automation.h"

namespace setupkit::e2e {
namespace {

// 软件许可协议
const std::wstring kLicenceTitle = L"\u8F6F\u4EF6\u8BB8\u53EF\u534F\u8BAE";
// 本协议是您与演示公司之间的法律协议。
const std::wstring kLicenceClause =
    L"\u672C\u534F\u8BAE\u662F\u60A8\u4E0E\u6F14\u793A\u516C\u53F8\u4E4B\u95F4\u7684\u6CD5\u5F8B"
    L"\u534F\u8BAE\u3002";
// 中文说明
const std::wstring kReadmeWords = L"\u4E2D\u6587\u8BF4\u660E";
// 演示软件有限公司
const std::wstring kCompany = L"\u6F14\u793A\u8F6F\u4EF6\u6709\u9650\u516C\u53F8";

std::string Gbk(const std::wstring& text) { return WideToGbk(text); }

// RTF with the GBK bytes of non-ASCII characters escaped, as editors save Chinese documents.
std::string Rtf(const std::wstring& text) {
  std::string out;
  for (unsigned char c : Gbk(text)) {
    char hex[8];
    if (c >= 0x80)
      std::snprintf(hex, sizeof hex, "\\'%02x", c);
    else if (c == '\n')
      std::snprintf(hex, sizeof hex, "\\par\n");
    else
      std::snprintf(hex, sizeof hex, "%c", c);
    out += hex;
  }
  return out;
}

// Long enough to scroll: a title and forty clauses.
std::wstring LicenceClauses() {
  std::wstring text;
  for (int i = 1; i <= 40; ++i) text += std::to_wstring(i) + L". " + kLicenceClause + L"\n";
  return text;
}

std::string RtfLicence() {
  // 宋体 as the font, the code page of GBK.
  return "{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl{\\f0\\fnil\\fcharset134 "
         "\\'cb\\'ce\\'cc\\'e5;}}{\\colortbl;\\red0\\green0\\blue160;}\\f0\\fs18 {\\b\\cf1\\fs24 " +
         Rtf(kLicenceTitle) + "}\\par\\par " + Rtf(LicenceClauses()) + "}";
}

std::string TextLicence() {
  std::wstring text = kLicenceTitle + L"\r\n\r\n";
  for (wchar_t c : LicenceClauses())
    text += c == L'\n' ? std::wstring(L"\r\n") : std::wstring(1, c);
  return Gbk(text);
}

std::string HtmlReadme() {
  return "<html><head><title>Not shown</title><style>p { color: red }</style></head><body>"
         "<h1>Read me</h1><p>First &amp; second\n   line</p><script>alert('no')</script><p>" +
         Gbk(kReadmeWords) + "</p><ul><li>One</li><li>Two</li></ul></body></html>";
}

HWND Control(HWND frame, const wchar_t* name) { return automation::FindControl(frame, name); }

bool Shown(HWND frame, const wchar_t* name) {
  HWND window = Control(frame, name);
  return window && IsWindowVisible(window);
}

bool Checked(HWND box) { return SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED; }

struct LicenceCase {
  const char* file;
  std::string content;
  const wchar_t* shot;
  bool otherShots;  // the welcome, read-me and finish pictures are taken in one run per DPI
  DWORD dpi = 96;
};

// The system's DPI for the programs started while it lives, as the display settings set it.
class SystemDpi {
 public:
  explicit SystemDpi(DWORD dpi) {
    if (dpi == 96 ||
        RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0,
                        KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key_, nullptr) != ERROR_SUCCESS)
      return;
    DWORD size = sizeof old_, type = 0;
    hadOld_ = RegQueryValueExW(key_, L"LogPixels", nullptr, &type, reinterpret_cast<BYTE*>(&old_),
                               &size) == ERROR_SUCCESS;
    RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi),
                   sizeof dpi);
  }
  ~SystemDpi() {
    if (!key_) return;
    if (hadOld_)
      RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&old_),
                     sizeof old_);
    else
      RegDeleteValueW(key_, L"LogPixels");
    RegCloseKey(key_);
  }
  SystemDpi(const SystemDpi&) = delete;
  SystemDpi& operator=(const SystemDpi&) = delete;

 private:
  HKEY key_ = nullptr;
  DWORD old_ = 0;
  bool hadOld_ = false;
};

class WelcomeFinishPagesTest : public SetupTest {
 protected:
  void Walk(const LicenceCase& licence);

  uint32_t AddResource(PackageContents& contents, const std::string& path, Bytes bytes,
                       uint8_t kind) {
    const uint32_t index = nextIndex++;
    contents.Setup.FileList.push_back({index, path, kind == kWizardResource ? "" : kInstallAlias,
                                       "", 0, 45000.5, kind,
                                       uint16_t(kind == kWizardResource ? 0 : kFlagOverwrite)});
    contents.Payload[index] = FromBytes(std::move(bytes));
    return index;
  }
  uint32_t nextIndex = 20;
};

void WelcomeFinishPagesTest::Walk(const LicenceCase& licence) {
  PackageContents contents = Product();
  TCompileInfo& info = contents.Setup;
  for (const char* page : {kPageWelcome, kPageLicence, kPageReadme, kPageProgress, kPageFinish})
    info.InfoList.push_back({page, kPageEntry, "", ""});
  const std::string licencePath = std::string("Z:\\b\\") + licence.file;
  AddResource(contents, licencePath, Bytes(licence.content.begin(), licence.content.end()),
              kWizardResource);
  const std::string readme = HtmlReadme();
  AddResource(contents, "Z:\\b\\readme.htm", Bytes(readme.begin(), readme.end()), kWizardResource);
  for (const char* program : {"run.exe", "readme.exe"})
    AddResource(contents, std::string("Z:\\b\\") + program, TheRuntime().Marker, kProductFile);
  AddSetting(info, kPageWelcome, "\xB9\xAB\xCB\xBE\xC3\xFB\xB3\xC6",
             Gbk(kCompany));                                          // 公司名称
  AddSetting(info, kPageWelcome, "\xCD\xF8\xD6\xB7\xC1\xB4\xBD\xD3",  // 网址链接
             "http://demo.invalid/");
  AddSetting(info, kPageLicence, "\xD0\xAD\xD2\xE9\xCE\xC4\xBC\xFE", licencePath);  // 协议文件
  AddSetting(info, kPageReadme, "\xCB\xB5\xC3\xF7\xCE\xC4\xBC\xFE",                 // 说明文件
             "Z:\\b\\readme.htm");
  // 启动应用程序 (run.exe), 启动Readme文件 (readme.exe); 设置默认主页 without a target.
  AddSetting(info, names::kSectionFinished, names::kKeyRunApp, "\"Run %s\",\"Z:\\b\\run.exe\"");
  AddSetting(info, names::kSectionFinished, names::kKeyReadme, "Read,\"Z:\\b\\readme.exe\"");
  AddSetting(info, names::kSectionFinished, names::kKeyStartPage, "Home");
  WriteOptions options;
  options.Method = 1;
  // The finish actions start through the desktop's shell, whose environment the programs get:
  // they find the marker's name beside them.
  ASSERT_TRUE(machine.CreateFolderTree(app));
  const std::wstring markerName = GbkToWide(marker);
  machine.WriteFileBytes(app + "\\marker-path.txt", markerName.data(),
                         markerName.size() * sizeof(wchar_t));
  const std::string exe = WriteSetup(std::move(contents), options, disc);

  const SystemDpi dpi(licence.dpi);
  // Pictures at another DPI are named for it.
  const std::wstring suffix =
      licence.dpi == 96 ? L"" : L"-" + std::to_wstring(licence.dpi) + L"dpi";
  auto shotName = [&](const std::wstring& base) { return base + suffix + L".png"; };
  std::atomic<int> questions{0};
  RunResult run;
  std::thread setup([&] {
    run = Run(exe, [&](const SeenBox&) {
      ++questions;
      return IDNO;
    });
  });
  HWND frame = automation::WaitForWindow(L"TFrmSetup", 0, 60000);
  if (!frame) {
    setup.join();
    FAIL() << "no wizard frame";
  }
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  auto next = [&] { automation::Click(Control(frame, L"bNext")); };

  // Welcome: the company line and the web link under the texts.
  ASSERT_TRUE(WaitFor([&] { return Shown(frame, L"TfrmFirst.Label3"); }));
  EXPECT_EQ(automation::Text(Control(frame, L"TfrmFirst.Label4")), kCompany);
  EXPECT_EQ(automation::Text(Control(frame, L"TfrmFirst.Label5")), L"http://demo.invalid/");
  if (licence.otherShots) Screenshot(frame, shotName(L"welcome-page"));

  // Licence: the document, the box has the focus, Next is 我同意(&T), PgDn scrolls.
  next();
  ASSERT_TRUE(WaitFor([&] { return Shown(frame, L"TfrmProtect.RichEdit1"); }));
  HWND box = Control(frame, L"TfrmProtect.RichEdit1");
  EXPECT_EQ(automation::Text(Control(frame, L"bNext")), L"\u6211\u540C\u610F(&T)");
  const std::wstring shown = automation::Text(box);
  EXPECT_EQ(shown.substr(0, kLicenceTitle.size()), kLicenceTitle);
  EXPECT_NE(shown.find(L"40. " + kLicenceClause), std::wstring::npos);
  EXPECT_TRUE(WaitFor([&] { return automation::Focus(frame) == box; }))
      << "the document has no focus";
  Screenshot(frame, shotName(licence.shot));
  EXPECT_EQ(SendMessageW(box, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
  automation::PressKey(frame, VK_NEXT);
  EXPECT_TRUE(WaitFor([&] { return SendMessageW(box, EM_GETFIRSTVISIBLELINE, 0, 0) > 0; }))
      << "PgDn did not scroll the licence";

  // Read-me: the HTML page as its text. Enter in the licence box presses 我同意(&T).
  ASSERT_EQ(automation::Focus(frame), box);
  automation::PressKey(frame, VK_RETURN);
  ASSERT_TRUE(WaitFor([&] { return Shown(frame, L"TfrmSoftDescription.RichEdit1"); }));
  const std::wstring page = automation::Text(Control(frame, L"TfrmSoftDescription.RichEdit1"));
  EXPECT_EQ(page.substr(0, 7), L"Read me");
  EXPECT_NE(page.find(L"First & second line"), std::wstring::npos) << WideToGbk(page);
  EXPECT_NE(page.find(kReadmeWords), std::wstring::npos);
  EXPECT_EQ(page.find(L"alert"), std::wstring::npos);
  EXPECT_EQ(page.find(L"Not shown"), std::wstring::npos);
  if (licence.otherShots) Screenshot(frame, shotName(L"readme-page"));

  // Next installs; the finish page offers the two options with targets, both ticked.
  next();
  ASSERT_TRUE(WaitFor(
      [&] { return automation::Text(Control(frame, L"bCancel")) == L"\u5B8C\u6210(&F)"; }, 60000));
  HWND runBox = Control(frame, L"TfrmFinishIns.CheckBox1");
  HWND readmeBox = Control(frame, L"TfrmFinishIns.CheckBox3");
  ASSERT_TRUE(runBox && readmeBox);
  EXPECT_FALSE(Control(frame, L"TfrmFinishIns.CheckBox2")) << "an option without a target";
  EXPECT_TRUE(Checked(runBox));
  EXPECT_TRUE(Checked(readmeBox));
  // The box carries its caption for screen readers; the label shows it.
  EXPECT_EQ(automation::Text(runBox), L"Run " + GbkToWide(kProduct));
  EXPECT_EQ(automation::Text(Control(frame, L"TfrmFinishIns.OptionLabel1")),
            L"Run " + GbkToWide(kProduct));
  if (licence.otherShots) Screenshot(frame, shotName(L"finish-page"));
  // A click on the caption unticks the box beside it.
  ClickLabel(Control(frame, L"TfrmFinishIns.OptionLabel1"));
  EXPECT_TRUE(WaitFor([&] { return !Checked(runBox); }));
  EXPECT_TRUE(Checked(readmeBox));
  CoUninitialize();
  automation::Click(Control(frame, L"bCancel"));
  setup.join();

  EXPECT_EQ(run.ExitCode, 0u);
  EXPECT_EQ(questions, 0);
  // Installed (the folder existed before, for the marker's note, so the log differs from a
  // fresh install's).
  EXPECT_TRUE(machine.FileExists(app + "\\app.exe"));
  EXPECT_TRUE(machine.FileExists(app + "\\run.exe"));
  // The ticked program started, the unticked one did not.
  EXPECT_TRUE(WaitFor([&] {
    return machine.Exists(marker) && ReadText(marker).find("readme.exe") != std::string::npos;
  }));
  Sleep(1000);
  const std::string started = machine.Exists(marker) ? ReadText(marker) : "";
  EXPECT_EQ(started.find("run.exe"), std::string::npos) << started;
}

TEST_F(WelcomeFinishPagesTest, RtfLicenceAndTheFinishChoices) {
  Walk({"licence.rtf", RtfLicence(), L"licence-page-rtf", true});
}

TEST_F(WelcomeFinishPagesTest, GbkTextLicenceAndTheFinishChoices) {
  Walk({"licence.txt", TextLicence(), L"licence-page-gbk", false});
}

// The same pages when the system is set to 144 DPI: the pictures show what scales.
TEST_F(WelcomeFinishPagesTest, At144DpiThePagesScale) {
  Walk({"licence.rtf", RtfLicence(), L"licence-page-rtf", true, 144});
}

}  // namespace
}  // namespace setupkit::e2e
