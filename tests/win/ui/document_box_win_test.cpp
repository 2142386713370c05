// The document box in the system's rich-edit control: text and RTF shown, PgDn scrolls it while it
// has the focus, and the dialog keys still reach the form's buttons.
#include <gtest/gtest.h>
#include <windows.h>
#include <richedit.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "ui/win32/Win32Renderer.h"
#include "tests/win/support/automation.h"

namespace setupkit::forms {
namespace {

bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 250; ++i) {
    if (done()) return true;
    Sleep(20);
  }
  return done();
}

HWND FocusOf(DWORD thread) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  return GetGUIThreadInfo(thread, &info) ? info.hwndFocus : nullptr;
}

TEST(Win32Renderer, DocumentBoxShowsTextAndRtfAndScrollsWithPgDn) {
  Win32Renderer renderer;
  TForm form(renderer, "TDocumentForm", 300, 200);
  auto* box = form.Add<TRichEdit>("Doc", {10, 10, 280, 120});
  auto* next = form.Add<TButton>("Next", {210, 160, 75, 25});
  next->Default = true;
  std::u16string text = u"\u4E2D\u6587 first line\r\n";  // 中文
  for (int i = 2; i <= 60; ++i)
    text += u"line " + std::u16string(1, char16_t('0' + i % 10)) + u"\r\n";
  box->SetText(text);
  std::atomic<int> clicks{0};
  // 中文 RTF, in the GBK code page as the files are written.
  const std::string rtf =
      "{\\rtf1\\ansi\\ansicpg936{\\fonttbl{\\f0\\fcharset134 SimSun;}}\\f0 \\'d6\\'d0\\'ce\\'c4 RTF"
      "\\par}";
  next->OnClick = [&] {
    if (++clicks == 1) box->SetRtf(rtf);
  };
  form.OnShow = [&] { box->SetFocus(); };

  const DWORD uiThread = GetCurrentThreadId();
  std::wstring className, shownText, rtfText;
  LONG_PTR style = 0;
  bool focused = false;
  int firstLine = 0, clicksByEnter = 0;
  std::thread driver([&] {
    HWND window = automation::WaitForWindow(L"TDocumentForm", GetCurrentProcessId(), 10000);
    if (!window) return;
    HWND doc = automation::FindControl(window, L"Doc");
    className = automation::ClassName(doc);
    style = GetWindowLongPtrW(doc, GWL_STYLE);
    shownText = automation::Text(doc);
    focused = WaitFor([&] { return FocusOf(uiThread) == doc; });
    PostMessageW(doc, WM_KEYDOWN, VK_NEXT, 1);
    PostMessageW(doc, WM_KEYUP, VK_NEXT, LPARAM(0xC0000001));
    WaitFor([&] { return SendMessageW(doc, EM_GETFIRSTVISIBLELINE, 0, 0) > 0; });
    firstLine = int(SendMessageW(doc, EM_GETFIRSTVISIBLELINE, 0, 0));
    // Enter in the box presses the default button, which shows the RTF document.
    PostMessageW(FocusOf(uiThread), WM_KEYDOWN, VK_RETURN, 1);
    WaitFor([&] { return clicks > 0; });
    clicksByEnter = clicks;
    WaitFor([&] { return automation::Text(doc).find(L"RTF") != std::wstring::npos; });
    rtfText = automation::Text(doc);
    PostMessageW(window, WM_CLOSE, 0, 0);
  });
  form.ShowModal();
  driver.join();

  EXPECT_EQ(lstrcmpiW(className.c_str(), MSFTEDIT_CLASS), 0) << className.size();
  EXPECT_TRUE(style & ES_READONLY);
  EXPECT_TRUE(style & WS_TABSTOP);
  EXPECT_EQ(shownText.substr(0, 13), L"\u4E2D\u6587 first line");
  EXPECT_NE(shownText.find(L"line 9"), std::wstring::npos);
  EXPECT_TRUE(focused);
  EXPECT_GT(firstLine, 0) << "PgDn did not scroll";
  EXPECT_EQ(clicksByEnter, 1);
  EXPECT_EQ(rtfText.substr(0, 6), L"\u4E2D\u6587 RTF");
}

}  // namespace
}  // namespace setupkit::forms
