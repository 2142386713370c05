#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

#include "common/encoding.h"
#include "ui/win32/Win32Renderer.h"
#include "tests/win/support/automation.h"

namespace setupkit::forms {
namespace {

const std::string kCaption = "\xB2\xE2\xCA\xD4";                  // 测试
const std::string kLabel = "\xD0\xB6\xD4\xD8\xA1\xB0%s\xA1\xB1";  // 卸载“%s”

// A solid-colour 24-bit BMP file.
std::vector<uint8_t> SolidBitmap(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  const int stride = (width * 3 + 3) & ~3;
  std::vector<uint8_t> file(54 + size_t(stride) * height);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + i] = uint8_t(v >> (8 * i));
  };
  file[0] = 'B';
  file[1] = 'M';
  put32(2, uint32_t(file.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(width));
  put32(22, uint32_t(height));
  file[26] = 1;
  file[28] = 24;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &file[54 + size_t(y) * stride + size_t(x) * 3];
      p[0] = b;
      p[1] = g;
      p[2] = r;
    }
  return file;
}

// What the driver thread saw; checked on the test's thread once the form has closed.
struct Seen {
  bool found = false;
  RECT client{};
  RECT labelBounds{}, barBounds{};
  std::wstring caption, label, button;
  LOGFONTW font{};
  int barMax = 0, barPosition = 0;
  bool barVisible = true;
  std::wstring labelAfterClick;
  COLORREF underLabel = 0, besidePicture = 0;
};

TEST(Win32Renderer, WindowsFollowTheFormStateAndClicksReachTheHandlers) {
  Win32Renderer renderer;
  TForm form(renderer, "TTestForm", 511, 333);
  form.SetCaption(kCaption);
  auto* picture = form.Add<TImage>("Image1", {0, 0, 511, 333});
  picture->SetPicture(TPicture(SolidBitmap(300, 60, 255, 0, 0)));
  auto* label = form.Add<TLabel>("Label3", {14, 8, 200, 16});
  label->SetCaption(FormatText(kLabel, "App"));
  label->SetTransparent(true);
  auto* bar = form.Add<TProgressBar>("ProcessBar", {14, 149, 491, 16});
  bar->Hide();
  auto* button = form.Add<TButton>("Button1", {340, 302, 75, 22});
  button->SetCaption("&Go");
  int clicks = 0;
  button->OnClick = [&] {
    if (++clicks == 1) {  // the first click works; the driver's second one closes
      bar->Show();
      bar->SetMax(200);
      bar->SetPosition(150);
      label->SetCaption("done");
      form.ProcessMessages();
    } else {
      form.Close();
    }
  };

  Seen seen;
  std::thread driver([&] {
    HWND window = automation::WaitForWindow(L"TTestForm", GetCurrentProcessId(), 10000);
    if (!window) return;
    seen.found = true;
    GetClientRect(window, &seen.client);
    seen.caption = automation::Text(window);
    HWND labelWindow = automation::FindControl(window, L"Label3");
    HWND barWindow = automation::FindControl(window, L"ProcessBar");
    HWND buttonWindow = automation::FindControl(window, L"Button1");
    if (!labelWindow || !barWindow || !buttonWindow) {
      PostMessageW(window, WM_CLOSE, 0, 0);
      return;
    }
    seen.label = automation::Text(labelWindow);
    seen.button = automation::Text(buttonWindow);
    seen.labelBounds = automation::ClientBounds(labelWindow);
    seen.barBounds = automation::ClientBounds(barWindow);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    HDC dc = GetDC(window);
    seen.underLabel = GetPixel(dc, 200, 20);  // inside the label, right of its text
    seen.besidePicture = GetPixel(dc, 400, 20);
    ReleaseDC(window, dc);
    auto font = reinterpret_cast<HFONT>(SendMessageW(labelWindow, WM_GETFONT, 0, 0));
    GetObjectW(font, sizeof seen.font, &seen.font);
    SendMessageW(buttonWindow, BM_CLICK, 0, 0);  // returns once the handler has run
    seen.barVisible = IsWindowVisible(barWindow);
    seen.barMax = int(SendMessageW(barWindow, PBM_GETRANGE, FALSE, 0));
    seen.barPosition = int(SendMessageW(barWindow, PBM_GETPOS, 0, 0));
    seen.labelAfterClick = automation::Text(labelWindow);
    automation::Click(buttonWindow);
  });
  // The form closes by the driver's second click, or by WM_CLOSE when the driver gave up.
  const int result = form.ShowModal();
  driver.join();

  ASSERT_TRUE(seen.found);
  EXPECT_EQ(result, mrCancel);
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(seen.client.right, 511);
  EXPECT_EQ(seen.client.bottom, 333);
  EXPECT_EQ(seen.caption, GbkToWide(kCaption));
  EXPECT_EQ(seen.label, GbkToWide("\xD0\xB6\xD4\xD8\xA1\xB0"
                                  "App\xA1\xB1"));
  EXPECT_EQ(seen.button, L"&Go");
  EXPECT_EQ(seen.labelBounds.left, 14);
  EXPECT_EQ(seen.labelBounds.top, 8);
  EXPECT_EQ(seen.barBounds.left, 14);
  EXPECT_EQ(seen.barBounds.top, 149);
  EXPECT_EQ(seen.barBounds.right - seen.barBounds.left, 491);
  EXPECT_EQ(seen.barBounds.bottom - seen.barBounds.top, 16);
  EXPECT_EQ(std::wstring(seen.font.lfFaceName), GbkToWide("\xCB\xCE\xCC\xE5"));  // 宋体
  EXPECT_EQ(seen.font.lfHeight, -12);
  EXPECT_EQ(seen.underLabel, RGB(255, 0, 0));  // the picture shows through the label
  EXPECT_EQ(seen.besidePicture, GetSysColor(COLOR_BTNFACE));
  EXPECT_TRUE(seen.barVisible);
  EXPECT_EQ(seen.barMax, 200);
  EXPECT_EQ(seen.barPosition, 150);
  EXPECT_EQ(seen.labelAfterClick, L"done");
  // The windows are gone with the modal loop.
  EXPECT_EQ(renderer.FormWindow(form), nullptr);
  EXPECT_FALSE(FindWindowW(L"TTestForm", nullptr));
}

// Shows form until look has run on the driver's thread with the form's window (null when none
// appeared), then closes it.
void ShowWhile(TForm& form, const std::function<void(HWND)>& look) {
  std::thread driver([&] {
    HWND window = automation::WaitForWindow(GbkToWide(form.ClassName()).c_str(),
                                            GetCurrentProcessId(), 10000);
    look(window);
    if (window) PostMessageW(window, WM_CLOSE, 0, 0);
  });
  form.ShowModal();
  driver.join();
}

// Each kind gets the window its adapter names: class, style, size; a picture gets none.
TEST(Win32Renderer, EachControlKindMakesItsOwnWindow) {
  struct Row {
    const char* name;
    const wchar_t* windowClass;  // null: no window
    LONG_PTR styleMask, style;
    int height;
  };
  const Row rows[] = {
      {"Label", L"Static", SS_TYPEMASK, SS_LEFTNOWORDWRAP, 16},
      {"Wrapped", L"Static", SS_TYPEMASK, SS_LEFT, 30},
      {"Button", L"Button", BS_TYPEMASK | WS_TABSTOP, BS_PUSHBUTTON | WS_TABSTOP, 22},
      {"Bar", PROGRESS_CLASSW, 0, 0, 16},
      {"Bevel", L"Static", SS_TYPEMASK, SS_ETCHEDHORZ, 2},  // a line, whatever its bounds
      {"Image", nullptr, 0, 0, 0},
  };
  Win32Renderer renderer;
  TForm form(renderer, "TKindsForm", 300, 200);
  form.Add<TImage>("Image", {0, 0, 300, 200})->SetPicture(TPicture(SolidBitmap(8, 8, 0, 0, 255)));
  form.Add<TLabel>("Label", {10, 10, 100, 16});
  form.Add<TLabel>("Wrapped", {10, 100, 100, 30})->SetWordWrap(true);
  form.Add<TButton>("Button", {10, 30, 75, 22});
  form.Add<TProgressBar>("Bar", {10, 60, 200, 16});
  form.Add<TBevel>("Bevel", {0, 90, 300, 8});

  struct Seen {
    bool exists = false;
    std::wstring windowClass;
    LONG_PTR style = 0;
    int height = 0;
  };
  std::vector<Seen> seen(std::size(rows));
  bool found = false;
  ShowWhile(form, [&](HWND window) {
    found = window != nullptr;
    for (size_t i = 0; window && i < std::size(rows); ++i) {
      HWND control = automation::FindControl(window, GbkToWide(rows[i].name));
      if (!control) continue;
      wchar_t name[64] = {};
      GetClassNameW(control, name, 64);
      const RECT r = automation::ClientBounds(control);
      seen[i] = {true, name, GetWindowLongPtrW(control, GWL_STYLE), int(r.bottom - r.top)};
    }
  });

  ASSERT_TRUE(found);
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].name);
    ASSERT_EQ(seen[i].exists, rows[i].windowClass != nullptr);
    if (!rows[i].windowClass) continue;
    EXPECT_EQ(lstrcmpiW(seen[i].windowClass.c_str(), rows[i].windowClass), 0)
        << seen[i].windowClass;
    EXPECT_EQ(seen[i].style & rows[i].styleMask, rows[i].style);
    EXPECT_EQ(seen[i].height, rows[i].height);
  }
}

// A picture's resource id names a bitmap of the module the renderer was given, as a wizard in a
// DLL has its pictures in the DLL, not in the program that loaded it.
TEST(Win32Renderer, PictureResourcesComeFromTheRenderersModule) {
  HMODULE module = GetModuleHandleW(L"comctl32.dll");
  constexpr int kToolbarBitmap = 120;  // the common controls' standard toolbar pictures
  HANDLE probe = LoadImageW(module, MAKEINTRESOURCEW(kToolbarBitmap), IMAGE_BITMAP, 0, 0, 0);
  ASSERT_TRUE(probe);
  DeleteObject(probe);
  ASSERT_FALSE(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kToolbarBitmap), IMAGE_BITMAP,
                          0, 0, 0));

  Win32Renderer renderer(module);
  TForm form(renderer, "TPictureForm", 100, 40);
  form.Add<TImage>("Image", {0, 0, 100, 40})->SetResourceId(kToolbarBitmap);
  int painted = -1;
  ShowWhile(form, [&](HWND window) {
    if (!window) return;
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    HDC dc = GetDC(window);
    painted = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 100; ++x) painted += GetPixel(dc, x, y) != GetSysColor(COLOR_BTNFACE);
    ReleaseDC(window, dc);
  });
  EXPECT_GT(painted, 0);
}

TEST(Win32Renderer, AHandlersErrorEndsTheLoopAndIsRaisedFromShowModal) {
  Win32Renderer renderer;
  TForm form(renderer, "TTestForm2", 200, 100);
  auto* button = form.Add<TButton>("Fail", {10, 10, 75, 22});
  button->OnClick = [] { throw std::runtime_error("handler failed"); };
  std::thread driver([] {
    HWND window = automation::WaitForWindow(L"TTestForm2", GetCurrentProcessId(), 10000);
    if (HWND b = window ? automation::FindControl(window, L"Fail") : nullptr)
      automation::Click(b);
    else if (window)
      PostMessageW(window, WM_CLOSE, 0, 0);
  });
  EXPECT_THROW(form.ShowModal(), std::runtime_error);
  driver.join();
}

}  // namespace
}  // namespace setupkit::forms
