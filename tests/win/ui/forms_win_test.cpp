#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "common/encoding.h"
#include "ui/win32/Win32Renderer.h"
#include "tests/win/support/automation.h"
#include "tests/win/support/solid_bitmap.h"

namespace setupkit::forms {
namespace {

const std::string kCaption = "\xB2\xE2\xCA\xD4";                  // 测试
const std::string kLabel = "\xD0\xB6\xD4\xD8\xA1\xB0%s\xA1\xB1";  // 卸载“%s”

using test::SolidBitmap;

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
      // A push button; it has the default look while it has the focus.
      {"Button", L"Button", (BS_TYPEMASK & ~BS_DEFPUSHBUTTON) | WS_TABSTOP, WS_TABSTOP, 22},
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

// A solid-colour picture file in WIC's container format (PNG, JPEG).
std::vector<uint8_t> SolidPicture(int width, int height, COLORREF color, REFGUID container) {
  automation::Pixels pixels;
  pixels.width = width;
  pixels.height = height;
  pixels.bgra.assign(size_t(width) * height, 0xFF000000u | (uint32_t(GetRValue(color)) << 16) |
                                                 (uint32_t(GetGValue(color)) << 8) |
                                                 GetBValue(color));
  return automation::Encode(pixels, container);
}

bool Near(COLORREF a, COLORREF b, int tolerance) {
  return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance &&
         std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
         std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}

// windriver.exe, beside this test, run with arguments: its exit status and UTF-8 output.
struct DriverRun {
  DWORD exitCode = DWORD(-1);
  std::wstring output;
};

DriverRun RunDriver(const std::wstring& arguments) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring exe = self;
  exe = exe.substr(0, exe.find_last_of(L"\\/") + 1) + L"windriver.exe";
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  CreatePipe(&readEnd, &writeEnd, &inherit, 0);
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  PROCESS_INFORMATION process{};
  std::wstring commandLine = L"\"" + exe + L"\" " + arguments;
  DriverRun run;
  const BOOL started = CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &startup, &process);
  CloseHandle(writeEnd);
  if (!started) {
    CloseHandle(readEnd);
    return run;
  }
  std::string utf8;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got) utf8.append(buffer, got);
  WaitForSingleObject(process.hProcess, 30000);
  GetExitCodeProcess(process.hProcess, &run.exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  CloseHandle(readEnd);
  run.output.resize(utf8.size());
  run.output.resize(size_t(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()),
                                               run.output.data(), int(run.output.size()))));
  return run;
}

// A line of "windriver list": name, class, left, top, width, height.
struct Listed {
  std::wstring className;
  int left = 0, top = 0, width = 0, height = 0;
};

std::map<std::wstring, Listed> ParseList(const std::wstring& output) {
  std::map<std::wstring, Listed> listed;
  std::wistringstream lines(output);
  std::wstring line;
  while (std::getline(lines, line)) {
    std::vector<std::wstring> fields;
    std::wistringstream parts(line);
    std::wstring field;
    while (std::getline(parts, field, L'\t')) fields.push_back(field);
    if (fields.size() < 6 || fields[0].empty()) continue;
    listed[fields[0]] = {fields[1], _wtoi(fields[2].c_str()), _wtoi(fields[3].c_str()),
                         _wtoi(fields[4].c_str()), _wtoi(fields[5].c_str())};
  }
  return listed;
}

HWND FocusOf(DWORD thread) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  return GetGUIThreadInfo(thread, &info) ? info.hwndFocus : nullptr;
}

// Waits (up to 5 s) until done says so.
bool WaitUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 250; ++i) {
    if (done()) return true;
    Sleep(20);
  }
  return done();
}

// One form with a control of every kind, seen from outside as a user's tools see it: the driver
// lists the windows, the keyboard moves through them, the pictures are on the screen.
TEST(Win32Renderer, OneControlOfEveryKind) {
  Win32Renderer renderer;
  TForm form(renderer, "TEveryKind", 420, 330);
  form.SetCaption("Every kind");
  const auto png = SolidPicture(40, 40, RGB(255, 0, 0), GUID_ContainerFormatPng);
  const auto jpeg = SolidPicture(40, 40, RGB(0, 0, 255), GUID_ContainerFormatJpeg);
  const auto small = SolidPicture(8, 8, RGB(0, 160, 0), GUID_ContainerFormatPng);
  ASSERT_FALSE(png.empty());
  ASSERT_FALSE(jpeg.empty());

  auto* paintBox = form.Add<TPaintBox>("PaintBox", {0, 0, 420, 330});
  paintBox->OnPaint = [](TCanvas& canvas) {
    canvas.FillRect({10, 240, 100, 40}, RGB(255, 255, 0));
  };
  form.Add<TImage>("Png", {10, 10, 40, 40})->SetPicture(TPicture(png));
  form.Add<TImage>("Jpeg", {60, 10, 40, 40})->SetPicture(TPicture(jpeg));
  auto* stretched = form.Add<TImage>("Stretched", {110, 10, 40, 40});
  stretched->SetPicture(TPicture(small));
  stretched->SetStretch(true);
  // Created in the reverse of their TabOrder.
  auto* cancel = form.Add<TButton>("bCancel", {335, 290, 75, 25});
  cancel->SetCaption("\xC8\xA1\xCF\xFB(&C)");  // 取消(&C)
  cancel->Cancel = true;
  cancel->SetTabOrder(2);
  auto* next = form.Add<TButton>("bNext", {250, 290, 75, 25});
  next->SetCaption("\xCF\xC2\xD2\xBB\xB2\xBD(&N)->");  // 下一步(&N)->
  next->Default = true;
  next->SetTabOrder(1);
  auto* back = form.Add<TButton>("bPrevious", {170, 290, 75, 25});
  back->SetCaption("<-\xC9\xCF\xD2\xBB\xB2\xBD(&P)");  // <-上一步(&P)
  back->SetTabOrder(0);
  auto* label = form.Add<TLabel>("Label", {160, 10, 120, 16});
  label->SetCaption("Label");
  label->SetTransparent(true);
  label->SetCursor(TCursor::HandPoint);
  auto* edit = form.Add<TEdit>("Edit", {160, 30, 120, 0});
  edit->SetText("edit");
  // On a panel of its own, as the confirm page's summary lies on the page's panel.
  auto* memoPanel = form.Add<TPanel>("MemoPanel", {290, 10, 120, 60});
  auto* memo = form.Add<TMemo>("Memo", {0, 0, 120, 60});
  memo->SetParent(memoPanel);
  memo->AddLine("first");
  memo->AddLine("second");
  memo->SetReadOnly(true);
  auto* check = form.Add<TCheckBox>("CheckBox", {10, 60, 140, 17});
  check->SetCaption(
      "\xB4\xB4\xBD\xA8\xD7\xC0\xC3\xE6\xBF\xEC\xBD\xDD\xB7\xBD\xCA\xBD");  // 创建桌面快捷方式
  auto* combo = form.Add<TComboBox>("ComboBox", {160, 60, 120, 0});
  combo->AddItem("one");
  combo->AddItem("two");
  combo->SetItemIndex(1);
  auto* list = form.Add<TListView>("ListView", {10, 90, 190, 90});
  list->SetCheckboxes(true);
  list->AddColumn("Name", 150);
  list->AddItem("Main", {"100"});
  list->AddItem("Extra", {"200"});
  auto* panel = form.Add<TPanel>("Panel", {210, 90, 200, 90});
  panel->SetBevel(TBevelStyle::Lowered);
  auto* tree = form.Add<TTreeView>("TreeView", {5, 5, 190, 80});
  tree->SetParent(panel);
  tree->Select(tree->AddNode(tree->AddNode(-1, "C:"), "Program Files"));
  auto* bar = form.Add<TProgressBar>("ProgressBar", {10, 190, 400, 16});
  bar->SetProgress(int64_t(3) << 32, int64_t(4) << 32);
  form.Add<TBevel>("Bevel", {10, 215, 400, 8});
  auto* timer = form.Add<TTimer>("Timer", {});
  timer->SetInterval(20);

  std::atomic<int> nextClicks = 0, backClicks = 0, cancelClicks = 0, labelClicks = 0, ticks = 0;
  next->OnClick = [&] { ++nextClicks; };
  back->OnClick = [&] { ++backClicks; };
  cancel->OnClick = [&] { ++cancelClicks; };
  label->OnClick = [&] { ++labelClicks; };
  std::atomic<int> enters = 0, leaves = 0;
  label->OnMouseEnter = [&] { ++enters; };
  label->OnMouseLeave = [&] { ++leaves; };
  timer->OnTimer = [&] { ++ticks; };
  std::atomic<bool> checkedInHandler = false;
  check->OnClick = [&] { checkedInHandler = check->Checked(); };
  std::atomic<int> listChanged = -1;
  list->OnChange = [&](size_t index) {
    listChanged = list->Items()[index].Checked ? int(index) : -2;
  };
  std::atomic<int> editChanges = 0;
  edit->OnChange = [&] { ++editChanges; };

  const DWORD uiThread = GetCurrentThreadId();
  DriverRun listing, typed, clicked, shot;
  std::vector<std::wstring> focusOrder;
  int nextByEnter = 0, nextByEnterInMemo = 0, cancelByEsc = 0, backByAlt = 0, nextByDriver = 0;
  int barMax = 0, barPosition = 0;
  std::pair<bool, bool> defaultLook;  // of Back and Next, with the focus on the edit box
  automation::Pixels pixels;
  POINT client{};
  bool found = false;
  std::thread driver([&] {
    HWND window = automation::WaitForWindow(L"TEveryKind", GetCurrentProcessId(), 10000);
    if (!(found = window != nullptr)) return;
    listing = RunDriver(L"list \"Every kind\"");

    // Tab from the default button, where the keyboard starts, in TabOrder.
    auto name = [&] { return automation::ControlName(FocusOf(uiThread)); };
    focusOrder.push_back(name());
    for (int i = 0; i < 5; ++i) {
      const std::wstring before = name();
      PostMessageW(FocusOf(uiThread), WM_KEYDOWN, VK_TAB, 0);
      WaitUntil([&] { return name() != before; });
      focusOrder.push_back(name());
    }
    // Focus on the edit box (the fourth): Enter presses the default button.
    auto key = [&](UINT message, WPARAM code, LPARAM flags, std::atomic<int>& clicks) {
      const int before = clicks;
      PostMessageW(FocusOf(uiThread), message, code, flags);
      WaitUntil([&] { return clicks != before; });
      return clicks - before;
    };
    HWND editWindow = automation::FindControl(window, L"Edit");
    SendMessageW(window, WM_NEXTDLGCTL, WPARAM(editWindow), TRUE);
    WaitUntil([&] { return FocusOf(uiThread) == editWindow; });
    auto looksDefault = [&](const wchar_t* control) {
      return (GetWindowLongPtrW(automation::FindControl(window, control), GWL_STYLE) &
              BS_TYPEMASK) == BS_DEFPUSHBUTTON;
    };
    defaultLook = {looksDefault(L"bPrevious"), looksDefault(L"bNext")};
    nextByEnter = key(WM_KEYDOWN, VK_RETURN, 0, nextClicks);
    // A read-only memo (a summary) leaves Enter to the default button too.
    HWND memoWindow = automation::FindControl(window, L"Memo");
    SendMessageW(window, WM_NEXTDLGCTL, WPARAM(memoWindow), TRUE);
    WaitUntil([&] { return FocusOf(uiThread) == memoWindow; });
    nextByEnterInMemo = key(WM_KEYDOWN, VK_RETURN, 0, nextClicks);
    cancelByEsc = key(WM_KEYDOWN, VK_ESCAPE, 0, cancelClicks);
    backByAlt = key(WM_SYSCHAR, 'p', LPARAM(1) << 29, backClicks);

    typed = RunDriver(L"type \"Every kind\" Edit \"typed\"");
    clicked = RunDriver(L"click \"Every kind\" \"\u4E0B\u4E00\u6B65(N)->\"");  // 下一步
    WaitUntil([&] { return nextClicks == 3; });
    nextByDriver = nextClicks - nextByEnter - nextByEnterInMemo;
    SendMessageW(automation::FindControl(window, L"CheckBox"), BM_CLICK, 0, 0);
    HWND labelWindow = automation::FindControl(window, L"Label");
    PostMessageW(labelWindow, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    PostMessageW(labelWindow, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
    // The pointer passes over the label and leaves it (what the system's mouse tracking sends).
    PostMessageW(labelWindow, WM_MOUSEMOVE, 0, MAKELPARAM(2, 2));
    PostMessageW(labelWindow, WM_MOUSEMOVE, 0, MAKELPARAM(3, 2));
    PostMessageW(labelWindow, WM_MOUSELEAVE, 0, 0);
    LVITEMW state{};
    state.stateMask = LVIS_STATEIMAGEMASK;
    state.state = INDEXTOSTATEIMAGEMASK(2);
    SendMessageW(automation::FindControl(window, L"ListView"), LVM_SETITEMSTATE, 1, LPARAM(&state));
    WaitUntil([&] { return labelClicks > 0 && ticks > 0 && leaves > 0; });

    HWND barWindow = automation::FindControl(window, L"ProgressBar");
    barMax = int(SendMessageW(barWindow, PBM_GETRANGE, FALSE, 0));
    barPosition = int(SendMessageW(barWindow, PBM_GETPOS, 0, 0));
    shot = RunDriver(L"shot \"Every kind\" every-kind.png");
    pixels = automation::Capture(window);
    RECT frame;
    GetWindowRect(window, &frame);
    ClientToScreen(window, &client);
    client.x -= frame.left;
    client.y -= frame.top;
  });
  ShowWhile(form, [&](HWND) { driver.join(); });

  ASSERT_TRUE(found);
  // Each kind's window, where the form put it: bounds within the client area, panels included.
  struct Row {
    const wchar_t* name;
    const wchar_t* windowClass;
    int left, top, width, height;  // height -1: the system's
  };
  const Row rows[] = {
      {L"Label", L"Static", 160, 10, 120, 16},
      {L"Edit", L"Edit", 160, 30, 120, 21},
      {L"Memo", L"Edit", 290, 10, 120, 60},
      {L"CheckBox", L"Button", 10, 60, 140, 17},
      {L"ComboBox", L"ComboBox", 160, 60, 120, -1},
      {L"ListView", L"SysListView32", 10, 90, 190, 90},
      {L"Panel", L"setupkit.Panel", 210, 90, 200, 90},
      {L"TreeView", L"SysTreeView32", 215, 95, 190, 80},
      {L"ProgressBar", L"msctls_progress32", 10, 190, 400, 16},
      {L"Bevel", L"Static", 10, 215, 400, 2},
      {L"bNext", L"Button", 250, 290, 75, 25},
  };
  EXPECT_EQ(listing.exitCode, 0u) << listing.output;
  const auto listed = ParseList(listing.output);
  for (const Row& row : rows) {
    SCOPED_TRACE(WideToGbk(row.name, Unmappable::Replace));
    auto it = listed.find(row.name);
    ASSERT_NE(it, listed.end()) << WideToGbk(listing.output, Unmappable::Replace);
    EXPECT_EQ(lstrcmpiW(it->second.className.c_str(), row.windowClass), 0);
    EXPECT_EQ(it->second.left, row.left);
    EXPECT_EQ(it->second.top, row.top);
    EXPECT_EQ(it->second.width, row.width);
    if (row.height >= 0) {
      EXPECT_EQ(it->second.height, row.height);
    }
  }
  for (const wchar_t* windowless : {L"PaintBox", L"Png", L"Timer"})
    EXPECT_EQ(listed.count(windowless), 0u);

  const std::vector<std::wstring> tabOrder = {L"bNext", L"bCancel",  L"Edit",
                                              L"Memo",  L"CheckBox", L"ComboBox"};
  EXPECT_EQ(focusOrder, tabOrder);
  EXPECT_EQ(defaultLook, std::pair(false, true));
  EXPECT_EQ(nextByEnter, 1);
  EXPECT_EQ(nextByEnterInMemo, 1);
  EXPECT_EQ(cancelByEsc, 1);
  EXPECT_EQ(backByAlt, 1);
  EXPECT_EQ(typed.exitCode, 0u) << typed.output;
  EXPECT_EQ(edit->Text(), "typed");
  EXPECT_GE(editChanges, 1);
  EXPECT_EQ(clicked.exitCode, 0u) << clicked.output;
  EXPECT_EQ(nextByDriver, 1);
  EXPECT_TRUE(check->Checked());
  EXPECT_TRUE(checkedInHandler);
  EXPECT_EQ(labelClicks, 1);
  EXPECT_EQ(enters, 1);
  EXPECT_EQ(leaves, 1);
  EXPECT_EQ(listChanged, 1);
  EXPECT_TRUE(list->Items()[1].Checked);
  EXPECT_GT(ticks, 0);
  EXPECT_GT(barMax, 65535);  // the full 32-bit range, not the 16-bit default
  EXPECT_EQ(barPosition, barMax / 4 * 3);

  EXPECT_EQ(shot.exitCode, 0u) << shot.output;
  EXPECT_NE(GetFileAttributesW(L"every-kind.png"), INVALID_FILE_ATTRIBUTES);
  ASSERT_GT(pixels.width, 0);
  auto at = [&](int x, int y) { return pixels.At(client.x + x, client.y + y); };
  EXPECT_EQ(at(30, 30), RGB(255, 0, 0));             // the PNG
  EXPECT_TRUE(Near(at(80, 30), RGB(0, 0, 255), 8));  // the JPEG
  EXPECT_EQ(at(145, 45), RGB(0, 160, 0));            // 8 × 8 stretched over 40 × 40
  EXPECT_EQ(at(60, 260), RGB(255, 255, 0));          // the paint box
  EXPECT_EQ(at(200, 250), GetSysColor(COLOR_BTNFACE));
}

// The driver answers a message box by its button's caption, and says when it cannot.
TEST(WinDriver, AnswersMessageBoxesAndReportsWhatIsMissing) {
  DriverRun answered;
  std::thread driver([&] {
    answered = RunDriver(L"answer \"Question\" No");
    if (answered.exitCode != 0)  // the box must not outlive the test
      PostMessageW(FindWindowW(L"#32770", L"Question"), WM_COMMAND, IDYES, 0);
  });
  const int answer = MessageBoxW(nullptr, L"Go on?", L"Question", MB_YESNO);
  driver.join();
  EXPECT_EQ(answered.exitCode, 0u) << answered.output;
  EXPECT_EQ(answer, IDNO);

  struct Row {
    const wchar_t* arguments;
    DWORD exitCode;
  };
  const Row rows[] = {
      {L"--timeout 100 list \"No such window\"", 1},
      {L"--timeout 100 click \"No such window\" OK", 1},
      {L"list", 2},
      {L"click \"Question\"", 2},
      {L"jump \"Question\" x", 2},
  };
  for (const Row& row : rows)
    EXPECT_EQ(RunDriver(row.arguments).exitCode, row.exitCode)
        << WideToGbk(row.arguments, Unmappable::Replace);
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

TEST(Win32Renderer, TreeNodesOpenedByTheUserGetTheirChildrenThenAndStayOpen) {
  Win32Renderer renderer;
  TForm form(renderer, "TTreeForm", 300, 200);
  auto* tree = form.Add<TTreeView>("Tree", {10, 10, 200, 150});
  auto* add = form.Add<TButton>("Add", {220, 10, 70, 25});
  tree->AddNode(-1, "C:", true);
  int expandings = 0;
  tree->OnExpanding = [&](int node) {
    if (++expandings == 1) {
      tree->AddNode(node, "Program Files", true);
      tree->AddNode(node, "Windows", false);
    }
  };
  add->OnClick = [&] { tree->AddNode(-1, "D:", true); };
  struct {
    size_t roots = 0, children = 0, rootsAfter = 0, childrenAfter = 0;
    bool expanded = false, expandedAfter = false, placeholder = false;
    std::wstring firstChild;
  } seen;
  std::thread driver([&] {
    HWND window = automation::WaitForWindow(L"TTreeForm", GetCurrentProcessId(), 10000);
    HWND view = window ? automation::FindControl(window, L"Tree") : nullptr;
    if (view) {
      const std::vector<HTREEITEM> roots = automation::TreeChildren(view, nullptr);
      seen.roots = roots.size();
      if (!roots.empty()) {
        TVITEMW item{};
        item.mask = TVIF_CHILDREN | TVIF_HANDLE;
        item.hItem = roots[0];
        SendMessageW(view, TVM_GETITEMW, 0, LPARAM(&item));  // same process: no borrowing
        seen.placeholder = item.cChildren == 1;
        automation::OpenTreeItem(view, roots[0]);
        for (int i = 0; i < 100 && automation::TreeChildren(view, roots[0]).size() < 2; ++i)
          Sleep(50);
        seen.children = automation::TreeChildren(view, roots[0]).size();
        seen.firstChild =
            automation::TreeItemText(view, automation::TreeChildren(view, roots[0])[0]);
        seen.expanded = SendMessageW(view, TVM_GETITEMSTATE, WPARAM(roots[0]), TVIS_EXPANDED) != 0;
        SendMessageW(automation::FindControl(window, L"Add"), BM_CLICK, 0, 0);
        seen.rootsAfter = automation::TreeChildren(view, nullptr).size();
        seen.childrenAfter = automation::TreeChildren(view, roots[0]).size();
        seen.expandedAfter =
            SendMessageW(view, TVM_GETITEMSTATE, WPARAM(roots[0]), TVIS_EXPANDED) != 0;
      }
    }
    if (window) PostMessageW(window, WM_CLOSE, 0, 0);
  });
  form.ShowModal();
  driver.join();
  EXPECT_EQ(seen.roots, 1u);
  EXPECT_TRUE(seen.placeholder);  // an open button before any child exists
  EXPECT_EQ(seen.children, 2u);
  EXPECT_EQ(seen.firstChild, L"Program Files");
  EXPECT_TRUE(seen.expanded);
  EXPECT_EQ(tree->Selected(), 0);
  EXPECT_TRUE(tree->Nodes()[0].Expanded);
  EXPECT_EQ(seen.rootsAfter, 2u);  // a node added later leaves the opened one as it was
  EXPECT_EQ(seen.childrenAfter, 2u);
  EXPECT_TRUE(seen.expandedAfter);
  EXPECT_EQ(expandings, 1);
}

}  // namespace
}  // namespace setupkit::forms
