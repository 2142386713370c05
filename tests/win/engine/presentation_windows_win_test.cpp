// The windows around the wizard frame as real windows: read back through the system as another
// program would, and photographed under the build folder.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "common/encoding.h"
#include "common/guid.h"
#include "engine/wizard/BackgroundForm.h"
#include "engine/wizard/LanguageForm.h"
#include "engine/wizard/LoadingForm.h"
#include "engine/wizard/TextCatalogue.h"
#include "package/setting_names.h"
#include "platform/win32/win32_platform.h"
#include "tests/win/support/automation.h"
#include "tests/win/support/run_program.h"
#include "tests/win/support/solid_bitmap.h"
#include "ui/win32/Win32Renderer.h"

namespace setupkit {
namespace {

using forms::Win32Renderer;

constexpr char kPack[] =
    "[Language]\r\nEnglish=EN\r\nDeutsch=DE\r\n"
    "[EN]\r\n052=Language\r\n053=Choose the language the setup speaks.\r\n058=&OK\r\n"
    "040=&Cancel\r\n"
    "[DE]\r\n052=Sprache\r\n053=Sprache des Setups waehlen.\r\n058=&Ja\r\n040=&Abbrechen\r\n";

constexpr wchar_t kDpiChild[] = L"SETUPKIT_DPI_CHILD";

// A file in the temporary folder, gone with the test.
class TempFile {
 public:
  TempFile(Platform& machine, const std::string& name, const std::string& content)
      : machine_(machine), path_(machine.TempFolder() + GuidText(machine.NewGuid()) + name) {
    machine.WriteFileBytes(path_, reinterpret_cast<const uint8_t*>(content.data()), content.size());
  }
  ~TempFile() { (void)machine_.RemoveFile(path_); }
  const std::string& Path() const { return path_; }

 private:
  Platform& machine_;
  std::string path_;
};

HWND Window(const Win32Renderer& renderer, const forms::TForm& form) {
  return static_cast<HWND>(renderer.FormWindow(form));
}

HWND Window(const Win32Renderer& renderer, const forms::TControl& control) {
  return static_cast<HWND>(renderer.ControlWindow(control));
}

RECT Client(HWND window) {
  RECT r{};
  GetClientRect(window, &r);
  return r;
}

void Shoot(HWND window, const wchar_t* file) {
  EXPECT_TRUE(automation::SaveScreenshot(window, file)) << "cannot save a screenshot";
}

struct Measured {
  int dpi = 0;
  RECT client{}, bar{};
  int fontHeight = 0;
};

// The loading window's size, its bar's bounds and its label's font, as the system has them.
Measured MeasureLoadingWindow(Win32Renderer& renderer, TfrmLoading& loading) {
  Measured m;
  m.dpi = renderer.Dpi();
  m.client = Client(Window(renderer, loading));
  m.bar = automation::ClientBounds(Window(renderer, *loading.ProgressBar1));
  auto font =
      reinterpret_cast<HFONT>(SendMessageW(Window(renderer, *loading.Label1), WM_GETFONT, 0, 0));
  LOGFONTW logFont{};
  GetObjectW(font, sizeof logFont, &logFont);
  m.fontHeight = std::abs(int(logFont.lfHeight));
  return m;
}

TEST(PresentationWindowsWin, LoadingWindowShowsTotalsAboveSixteenAndThirtyOneBits) {
  Win32Platform machine;
  TInstallWizard wizard(machine);
  Win32Renderer renderer;
  TfrmLoading loading(renderer, wizard);
  loading.Show();
  HWND window = Window(renderer, loading);
  ASSERT_TRUE(window);
  HWND bar = Window(renderer, *loading.ProgressBar1);
  EXPECT_EQ(automation::Text(window), GbkToWide(std::string(DefaultText("055"))));
  EXPECT_EQ(automation::Text(Window(renderer, *loading.Label1)),
            GbkToWide(std::string(DefaultText("054"))));

  struct Case {
    int64_t done, total;
  } cases[] = {{40'000, 100'000}, {3'000'000'000, 5'000'000'000}, {1, 1}};
  for (const Case& c : cases) {
    TProgress progress;
    progress.Done = c.done;
    progress.Total = c.total;
    ASSERT_TRUE(wizard.OnLoadProgress);
    wizard.OnLoadProgress(progress);
    const auto max = int(SendMessageW(bar, PBM_GETRANGE, FALSE, 0));
    const auto position = int(SendMessageW(bar, PBM_GETPOS, 0, 0));
    EXPECT_GE(max, c.total > 65535 ? 65536 : 1) << c.total;
    EXPECT_NEAR(double(position) / max, double(c.done) / double(c.total), 1e-6) << c.total;
    if (c.total == 5'000'000'000) Shoot(window, L"loading-window.png");
  }
  const Measured m = MeasureLoadingWindow(renderer, loading);
  if (m.dpi == 96) {
    EXPECT_EQ(m.client.right, 382);
    EXPECT_EQ(m.client.bottom, 122);
    EXPECT_EQ(m.bar.left, 24);
    EXPECT_EQ(m.bar.top, 56);
    EXPECT_EQ(m.bar.right - m.bar.left, 337);
    EXPECT_EQ(m.bar.bottom - m.bar.top, 17);
  }
  loading.CloseLoading();
  EXPECT_FALSE(wizard.OnLoadProgress);
  EXPECT_FALSE(IsWindowVisible(window));
}

// The same window in a process started while the system is set to 144 DPI: everything 1.5 times.
TEST(PresentationWindowsWin, AtHigherDpiTheLoadingWindowIsScaled) {
  HKEY desktop = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0,
                            KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &desktop, nullptr),
            ERROR_SUCCESS);
  DWORD old = 0, size = sizeof old, type = 0;
  const bool hadOld = RegQueryValueExW(desktop, L"LogPixels", nullptr, &type,
                                       reinterpret_cast<BYTE*>(&old), &size) == ERROR_SUCCESS;
  const DWORD dpi = 144;
  RegSetValueExW(desktop, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi),
                 sizeof dpi);
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  SetEnvironmentVariableW(kDpiChild, L"1");
  const test::RunResult run =
      test::RunProgram(self, L"--gtest_filter=PresentationWindowsWin.DpiChild", nullptr, 60);
  SetEnvironmentVariableW(kDpiChild, nullptr);
  if (hadOld)
    RegSetValueExW(desktop, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&old),
                   sizeof old);
  else
    RegDeleteValueW(desktop, L"LogPixels");
  RegCloseKey(desktop);
  EXPECT_EQ(run.ExitCode, 0u);

  std::ifstream in("loading-144dpi.txt");
  Measured m;
  in >> m.dpi >> m.client.right >> m.client.bottom >> m.bar.left >> m.bar.top >> m.bar.right >>
      m.bar.bottom >> m.fontHeight;
  ASSERT_TRUE(in) << "the child process wrote no measures";
  EXPECT_EQ(m.dpi, 144);
  EXPECT_EQ(m.client.right, 573);   // 382 × 1.5
  EXPECT_EQ(m.client.bottom, 183);  // 122 × 1.5
  EXPECT_EQ(m.bar.left, 36);
  EXPECT_EQ(m.bar.top, 84);
  EXPECT_EQ(m.bar.right - m.bar.left, 506);  // 337 × 1.5, rounded
  EXPECT_EQ(m.bar.bottom - m.bar.top, 26);   // 17 × 1.5, rounded
  EXPECT_EQ(m.fontHeight, 18);               // 12 × 1.5
}

// Run by the test above, in its own process.
TEST(PresentationWindowsWin, DpiChild) {
  if (!std::getenv("SETUPKIT_DPI_CHILD"))
    GTEST_SKIP() << "run by AtHigherDpiTheLoadingWindowIsScaled";
  SetProcessDPIAware();  // as the programs' manifests declare
  Win32Platform machine;
  TInstallWizard wizard(machine);
  Win32Renderer renderer;
  TfrmLoading loading(renderer, wizard);
  loading.Show();
  TProgress progress;
  progress.Done = 3'000'000'000;
  progress.Total = 5'000'000'000;
  wizard.OnLoadProgress(progress);
  const Measured m = MeasureLoadingWindow(renderer, loading);
  Shoot(Window(renderer, loading), L"loading-144dpi.png");
  std::ofstream("loading-144dpi.txt")
      << m.dpi << ' ' << m.client.right << ' ' << m.client.bottom << ' ' << m.bar.left << ' '
      << m.bar.top << ' ' << m.bar.right << ' ' << m.bar.bottom << ' ' << m.fontHeight << '\n';
}

struct LanguageSeen {
  bool found = false;
  bool behindEnabled = true;
  std::wstring captionFirst, captionPicked, labelPicked, okPicked, cancelPicked;
  RECT combo{}, ok{}, cancel{}, client{};
};

TEST(PresentationWindowsWin, LanguageDialogSwitchesItsTextsInFrontOfTheBackgroundAndEscRestores) {
  Win32Platform machine;
  TempFile pack(machine, ".ini", kPack);
  TInstallWizard wizard(machine);
  wizard.CompileInfo.FileList.push_back({.Path = pack.Path(), .Kind = kLanguageFile});
  wizard.CompileInfo.InfoList.push_back(
      {names::kSectionCompile, kBuildSetting, names::kKeyLanguagePacks, "English,Deutsch"});
  Win32Renderer renderer;
  // A window already shown waits behind the dialog.
  TfrmBackground background(renderer, wizard);
  background.FormShow();
  HWND behind = Window(renderer, background);
  TfrmLanguage dialog(renderer, wizard);

  LanguageSeen seen;
  std::thread driver([&] {
    HWND window = automation::WaitForWindow(L"TfrmLanguage", GetCurrentProcessId(), 10000);
    if (!window) return;
    seen.found = true;
    seen.behindEnabled = IsWindowEnabled(behind);
    seen.client = Client(window);
    seen.captionFirst = automation::Text(window);
    HWND combo = automation::FindControl(window, L"cb_Language");
    HWND ok = automation::FindControl(window, L"BitBtn1");
    HWND cancel = automation::FindControl(window, L"BitBtn2");
    HWND label = automation::FindControl(window, L"Label1");
    if (!combo || !ok || !cancel || !label) {
      PostMessageW(window, WM_CLOSE, 0, 0);
      return;
    }
    seen.combo = automation::ClientBounds(combo);
    seen.ok = automation::ClientBounds(ok);
    seen.cancel = automation::ClientBounds(cancel);
    // What the list does when the user picks the second entry.
    SendMessageW(combo, CB_SETCURSEL, 1, 0);
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), CBN_SELCHANGE), LPARAM(combo));
    seen.captionPicked = automation::Text(window);
    seen.labelPicked = automation::Text(label);
    seen.okPicked = automation::Text(ok);
    seen.cancelPicked = automation::Text(cancel);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // the picture is encoded through COM
    Shoot(window, L"language-dialog.png");
    CoUninitialize();
    PostMessageW(combo, WM_KEYDOWN, VK_ESCAPE, 0);
    PostMessageW(combo, WM_KEYUP, VK_ESCAPE, 0);
  });
  const int result = dialog.Execute();
  driver.join();

  ASSERT_TRUE(seen.found);
  EXPECT_FALSE(seen.behindEnabled);
  EXPECT_TRUE(IsWindowEnabled(behind));
  EXPECT_EQ(seen.client.right, 396);
  EXPECT_EQ(seen.client.bottom, 141);
  EXPECT_EQ(seen.combo.left, 73);
  EXPECT_EQ(seen.combo.top, 69);
  EXPECT_EQ(seen.combo.right - seen.combo.left, 289);
  EXPECT_EQ(seen.ok.left, 192);
  EXPECT_EQ(seen.ok.top, 104);
  EXPECT_EQ(seen.cancel.left, 280);
  EXPECT_EQ(seen.cancel.right - seen.cancel.left, 75);
  EXPECT_EQ(seen.captionFirst, L"Language");  // the first entry is selected at the start
  EXPECT_EQ(seen.captionPicked, L"Sprache");
  EXPECT_EQ(seen.labelPicked, L"Sprache des Setups waehlen.");
  EXPECT_EQ(seen.okPicked, L"&Ja");
  EXPECT_EQ(seen.cancelPicked, L"&Abbrechen");
  EXPECT_EQ(result, forms::mrCancel);
  EXPECT_EQ(wizard.LangTexts.Language(), kDefaultLanguageName);
  EXPECT_EQ(LangText(wizard, "052"), DefaultText("052"));
}

TEST(PresentationWindowsWin, BackgroundCoversTheWorkAreaWithItsPictureStretched) {
  Win32Platform machine;
  TempFile picture(machine, ".bmp", [] {
    const std::vector<uint8_t> bmp = test::SolidBitmap(40, 10, 200, 30, 60);
    return std::string(bmp.begin(), bmp.end());
  }());
  struct Case {
    const char* name;
    std::string path;
    COLORREF color;
  } cases[] = {
      {"picture", picture.Path(), RGB(200, 30, 60)},
      {"missing file", picture.Path() + ".missing", GetSysColor(COLOR_BTNFACE)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TInstallWizard wizard(machine);
    wizard.CompileInfo.InfoList.push_back(
        {"", kGlobalSetting, names::kKeyBackgroundPicture, c.path});
    Win32Renderer renderer;
    TfrmBackground background(renderer, wizard);
    background.FormShow();
    background.ProcessMessages();
    HWND window = Window(renderer, background);
    ASSERT_TRUE(window);
    EXPECT_EQ(automation::Text(window), GbkToWide(kBackgroundCaption));
    RECT workArea{}, bounds{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &workArea, 0);
    GetWindowRect(window, &bounds);
    EXPECT_TRUE(EqualRect(&workArea, &bounds))
        << bounds.left << "," << bounds.top << " " << bounds.right << "," << bounds.bottom;
    // The picture, 40 × 10, covers the client area to its last pixel: stretched both ways.
    const RECT client = Client(window);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    const automation::Pixels pixels = automation::Capture(window);
    ASSERT_FALSE(pixels.bgra.empty());
    const int dx = origin.x - bounds.left, dy = origin.y - bounds.top;
    for (POINT p : {POINT{client.right / 2, client.bottom / 2}, POINT{1, 1},
                    POINT{client.right - 2, client.bottom - 2}})
      EXPECT_EQ(pixels.At(dx + p.x, dy + p.y), c.color) << p.x << "," << p.y;
    if (c.color == RGB(200, 30, 60)) Shoot(window, L"background-window.png");
  }
}

}  // namespace
}  // namespace setupkit
