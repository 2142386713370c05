// A package with wizard pages started as a user starts it: the frame is on screen at its design
// size, walked with clicks and with the keyboard, and the product is installed once. Pictures of
// the frame are saved beside the test.
#include "e2e_support.h"
#include "wizard_walk.h"

#include <windows.h>

#include <atomic>
#include <thread>

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

#include "tests/win/support/automation.h"
#include "tests/win/support/solid_bitmap.h"

namespace setupkit::e2e {
namespace {

constexpr COLORREF kPictureColor = RGB(40, 120, 200);

// A 24-bit BMP of one colour, with a lighter band along its top.
Bytes BandedBitmap(int width, int height, COLORREF color) {
  Bytes bmp =
      test::SolidBitmap(width, height, GetRValue(color), GetGValue(color), GetBValue(color));
  const size_t stride = size_t(width * 3 + 3) & ~size_t(3);
  for (int row = height - 60; row < height; ++row)  // rows are stored bottom-up
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &bmp[54 + size_t(row) * stride + size_t(x) * 3];
      p[0] = 0xF0;
      p[1] = 0xE0;
      p[2] = 0xD0;
    }
  return bmp;
}

struct Control {
  RECT bounds{};
  bool visible = false, enabled = false;
  std::wstring text;
};

Control Find(HWND frame, const std::wstring& name) {
  for (const automation::ChildInfo& c : automation::Children(frame))
    if (c.name == name) return {c.bounds, c.visible, c.enabled, c.text};
  ADD_FAILURE() << "no control " << WideToGbk(name, Unmappable::Replace);
  return {};
}

std::wstring Wide(const std::string& gbk) { return GbkToWide(gbk); }

class WizardTest : public SetupTest {};

TEST_F(WizardTest, PagesAreWalkedWithClicksAndKeysAndInstallOnce) {
  PackageContents contents = Product();
  TCompileInfo& info = contents.Setup;
  EnablePages(info, {kPageWelcome, kPageInstallFolder, kPageReady, kPageProgress, kPageFinish});
  // A welcome picture taller than the page: its lower part shows behind the buttons.
  info.FileList.push_back({9, "Z:\\b\\welcome.bmp", "", "", 0, 45000.5, kWizardResource, 0});
  contents.Payload[9] = FromBytes(BandedBitmap(511, 335, kPictureColor));
  AddSetting(info, kPageWelcome, "\xCD\xBC\xC6\xAC",  // 图片
             "Z:\\b\\welcome.bmp");
  const std::string exe = WriteSetup(std::move(contents), WriteOptions{}, disc);
  const std::string log = work + "install.log";

  std::atomic<int> questions{0};
  RunResult run;
  std::thread setup([&] {
    run = Run(
        exe,
        [&](const SeenBox&) {
          ++questions;
          return IDNO;  // stay in the wizard
        },
        L"/LOG=\"" + Wide(log) + L"\"");
  });

  HWND frame = automation::WaitForWindow(L"TFrmSetup", 0, 60000);
  ASSERT_TRUE(frame) << "no wizard frame";
  auto text = [&](const wchar_t* name) { return Find(frame, name).text; };
  // “演示”安装向导
  EXPECT_EQ(automation::Text(frame),
            Wide("\xA1\xB0" + kProduct + "\xA1\xB1\xB0\xB2\xD7\xB0\xCF\xF2\xB5\xBC"));
  RECT client;
  GetClientRect(frame, &client);
  EXPECT_EQ(client.right, 511);
  EXPECT_EQ(client.bottom, 335);
  const struct {
    const wchar_t* name;
    RECT bounds;
    bool visible;
  } design[] = {
      {L"bPrevious", {252, 303, 327, 328}, false},  // the welcome page has no Back
      {L"bNext", {332, 303, 407, 328}, true},      {L"bCancel", {423, 303, 498, 328}, true},
      {L"p_Parent", {0, 0, 511, 296}, true},       {L"TfrmFirst.Label6", {168, 16, 497, 70}, true},
  };
  for (const auto& d : design) {
    const Control c = Find(frame, d.name);
    EXPECT_TRUE(EqualRect(&c.bounds, &d.bounds))
        << WideToGbk(d.name) << " at " << c.bounds.left << "," << c.bounds.top << " "
        << c.bounds.right - c.bounds.left << "x" << c.bounds.bottom - c.bounds.top;
    EXPECT_EQ(c.visible, d.visible) << WideToGbk(d.name);
  }
  EXPECT_EQ(text(L"bNext"), Wide(kCaptionNext));

  // The picture behind the button strip, below the page area, and on the page itself.
  ASSERT_TRUE(WaitFor([&] {
    POINT origin{0, 0};
    ClientToScreen(frame, &origin);
    RECT window;
    GetWindowRect(frame, &window);
    const automation::Pixels shot = automation::Capture(frame);
    const int dx = origin.x - window.left, dy = origin.y - window.top;
    return shot.width > 0 && shot.At(dx + 100, dy + 320) == kPictureColor &&
           shot.At(dx + 60, dy + 150) == kPictureColor;
  })) << "the page picture is not behind the buttons";
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  Screenshot(frame, L"wizard-welcome.png");

  // Esc asks; No keeps the wizard where it was.
  automation::PressKey(frame, VK_ESCAPE);
  ASSERT_TRUE(WaitFor([&] { return questions == 1; }));
  Sleep(300);
  EXPECT_TRUE(IsWindow(frame));
  EXPECT_FALSE(Find(frame, L"bPrevious").visible);

  // Enter is Next: the folder page, with Back.
  automation::PressKey(frame, VK_RETURN);
  ASSERT_TRUE(WaitFor([&] { return Find(frame, L"bPrevious").visible; }));
  EXPECT_TRUE(Find(frame, L"TfrmSelectInsFolder.Label10").visible);
  Screenshot(frame, L"wizard-folder.png");

  // A click on Next: the confirm page, whose Next installs.
  HWND next = automation::FindButton(frame, Wide(kCaptionNext));
  ASSERT_TRUE(next);
  automation::Click(next);
  ASSERT_TRUE(WaitFor([&] { return text(L"bNext") == Wide(kCaptionInstall); }));
  Screenshot(frame, L"wizard-ready.png");
  // Enter in the summary box, which lies on the page's panel, presses 安装 all the same.
  HWND summary = automation::FindControl(frame, L"TfrmReady.Memo1");
  ASSERT_TRUE(summary);
  SendMessageW(frame, WM_NEXTDLGCTL, WPARAM(summary), TRUE);
  ASSERT_TRUE(WaitFor([&] { return automation::Focus(frame) == summary; }));
  automation::PressKey(frame, VK_RETURN);

  // The finish page: only 完成(&F), which closes without a question; it has the focus and the
  // default look, so Enter presses it.
  ASSERT_TRUE(WaitFor([&] { return text(L"bCancel") == Wide(kCaptionFinish); }, 30000));
  EXPECT_FALSE(Find(frame, L"bNext").visible);
  EXPECT_FALSE(Find(frame, L"bPrevious").visible);
  HWND finish = automation::FindControl(frame, L"bCancel");
  EXPECT_TRUE(WaitFor([&] { return automation::Focus(frame) == finish; })) << "the focus was lost";
  EXPECT_EQ(GetWindowLongPtrW(finish, GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
  Screenshot(frame, L"wizard-finish.png");
  CoUninitialize();
  automation::PressKey(frame, VK_RETURN);
  setup.join();

  EXPECT_EQ(run.ExitCode, 0u);
  EXPECT_EQ(questions, 1);
  ASSERT_EQ(run.Boxes.size(), 1u);
  // 安装向导没有完成“演示”安装，确定要退出该安装向导吗？
  EXPECT_NE(run.Boxes[0].Text.find(Wide("\xA1\xB0" + kProduct + "\xA1\xB1")), std::wstring::npos);
  ExpectProductInstalled();
  // One install run: the program file was written once (the log is UTF-8).
  const std::string logged = ReadText(log);
  size_t writes = 0;
  for (size_t at = 0; (at = logged.find("file written: ", at)) != std::string::npos; ++at) {
    const std::string line = logged.substr(at, logged.find('\n', at) - at);
    if (line.find("\\App\\app.exe") != std::string::npos) ++writes;
  }
  EXPECT_EQ(writes, 1u) << logged;
}

// At 144 DPI the frame and its controls grow by half, and the texts with them.
TEST_F(WizardTest, FrameGrowsWithTheScreensDpi) {
  HKEY desktop = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0,
                            KEY_SET_VALUE, nullptr, &desktop, nullptr),
            ERROR_SUCCESS);
  const DWORD dpi = 144;
  RegSetValueExW(desktop, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi),
                 sizeof dpi);
  PackageContents contents = Product();
  EnablePages(contents.Setup, {kPageWelcome, kPageReady, kPageProgress});
  const std::string exe = WriteSetup(std::move(contents), WriteOptions{}, disc);

  RunResult run;
  std::thread setup([&] { run = Run(exe, [](const SeenBox&) { return IDYES; }); });
  HWND frame = automation::WaitForWindow(L"TFrmSetup", 0, 60000);
  RegDeleteValueW(desktop, L"LogPixels");
  RegCloseKey(desktop);
  ASSERT_TRUE(frame) << "no wizard frame";
  RECT client;
  GetClientRect(frame, &client);
  EXPECT_EQ(client.right, 767);  // 511 and 335 at one and a half times
  EXPECT_EQ(client.bottom, 503);
  const Control next = Find(frame, L"bNext");
  EXPECT_EQ(next.bounds.left, 498);
  EXPECT_EQ(next.bounds.top, 455);
  EXPECT_EQ(next.bounds.right - next.bounds.left, 113);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  Screenshot(frame, L"wizard-welcome-144dpi.png");
  CoUninitialize();
  // Cancelled: the question is answered Yes and nothing is installed.
  automation::PressKey(frame, VK_ESCAPE);
  setup.join();
  EXPECT_EQ(run.Boxes.size(), 1u);
  EXPECT_FALSE(machine.Exists(app + "\\app.exe"));
}

// Moved to a monitor of another scale while it is open (the system's WM_DPICHANGED), the frame
// takes that scale: the window, its controls and its texts.
TEST_F(WizardTest, FrameFollowsAChangeOfDpiWhileOpen) {
  PackageContents contents = Product();
  EnablePages(contents.Setup, {kPageWelcome, kPageReady, kPageProgress});
  const std::string exe = WriteSetup(std::move(contents), WriteOptions{}, disc);
  RunResult run;
  std::thread setup([&] { run = Run(exe, [](const SeenBox&) { return IDYES; }); });
  HWND frame = automation::WaitForWindow(L"TFrmSetup", 0, 60000);
  if (!frame) setup.join();
  ASSERT_TRUE(frame) << "no wizard frame";
  auto clientIs = [&](LONG width, LONG height) {
    RECT client;
    GetClientRect(frame, &client);
    return client.right == width && client.bottom == height;
  };
  EXPECT_TRUE(clientIs(511, 335));
  // The system names the new scale; the place it suggests is the sender's memory, so none here.
  PostMessageW(frame, WM_DPICHANGED, MAKEWPARAM(144, 144), 0);
  EXPECT_TRUE(WaitFor([&] { return clientIs(767, 503); })) << "the frame kept its size";
  const Control next = Find(frame, L"bNext");
  EXPECT_EQ(next.bounds.left, 498);
  EXPECT_EQ(next.bounds.top, 455);
  EXPECT_EQ(next.bounds.right - next.bounds.left, 113);
  // A control of a page as well (the fonts are checked in the renderer's own test: a font is
  // the process's own).
  const Control heading = Find(frame, L"TfrmFirst.Label6");
  EXPECT_EQ(heading.bounds.left, 252);
  EXPECT_EQ(heading.bounds.right - heading.bounds.left, 494);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  Screenshot(frame, L"wizard-welcome-dpichange-144.png");
  CoUninitialize();
  PostMessageW(frame, WM_DPICHANGED, MAKEWPARAM(96, 96), 0);
  EXPECT_TRUE(WaitFor([&] { return clientIs(511, 335); })) << "not back at 96 DPI";
  automation::PressKey(frame, VK_ESCAPE);
  setup.join();
  EXPECT_EQ(run.Boxes.size(), 1u);
  EXPECT_FALSE(machine.Exists(app + "\\app.exe"));
}

}  // namespace
}  // namespace setupkit::e2e
