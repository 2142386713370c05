// What a person at the keyboard meets in a form: links reached by Tab and pressed by Enter, the
// focus kept when the control that had it goes away, the default button always one that is
// there, and a panel shown over other controls lying over them.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <thread>

#include "common/encoding.h"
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

// Runs look on a driver thread while form is shown, then closes the form.
void ShowWhile(TForm& form, const std::function<void(HWND)>& look) {
  std::thread driver([&] {
    HWND window = automation::WaitForWindow(GbkToWide(form.ClassName()).c_str(),
                                            GetCurrentProcessId(), 10000);
    if (window) look(window);
    if (window) PostMessageW(window, WM_CLOSE, 0, 0);
  });
  form.ShowModal();
  driver.join();
}

TEST(Keyboard, LinksTakeTabAndEnterAndAreAsWideAsTheirText) {
  Win32Renderer renderer;
  TForm form(renderer, "TLinkForm", 400, 120);
  auto* link = form.Add<TLabel>("Link", {10, 10, 0, 0});
  link->SetCaption("http://demo.invalid/");
  link->Link = true;
  link->SetCursor(TCursor::HandPoint);
  std::atomic<int> opened = 0, nexts = 0;
  link->OnClick = [&] { ++opened; };
  auto* text = form.Add<TLabel>("Text", {10, 40, 0, 0});  // no link: Tab passes it by
  text->SetCaption("plain text");
  auto* next = form.Add<TButton>("Next", {310, 85, 75, 25});
  next->SetCaption("&Next");
  next->Default = true;
  next->OnClick = [&] { ++nexts; };

  RECT linkBounds{}, textBounds{};
  std::vector<std::wstring> tabs;
  int openedByEnter = 0, openedBySpace = 0, nextsFromLink = 0;
  ShowWhile(form, [&](HWND window) {
    HWND linkWindow = automation::FindControl(window, L"Link");
    linkBounds = automation::ClientBounds(linkWindow);
    textBounds = automation::ClientBounds(automation::FindControl(window, L"Text"));
    auto focus = [&] { return automation::ControlName(automation::Focus(window)); };
    for (int i = 0; i < 3; ++i) {
      const std::wstring before = focus();
      PostMessageW(automation::Focus(window), WM_KEYDOWN, VK_TAB, 0);
      WaitFor([&] { return focus() != before; });
      tabs.push_back(focus());
    }
    SendMessageW(window, WM_NEXTDLGCTL, WPARAM(linkWindow), TRUE);
    WaitFor([&] { return automation::Focus(window) == linkWindow; });
    automation::PressKey(window, VK_RETURN);
    WaitFor([&] { return opened == 1; });
    openedByEnter = opened;
    automation::PressKey(window, VK_SPACE);
    WaitFor([&] { return opened == 2; });
    openedBySpace = opened - openedByEnter;
    nextsFromLink = nexts;
  });

  EXPECT_EQ(tabs, (std::vector<std::wstring>{L"Link", L"Next", L"Link"}));  // from Next
  EXPECT_EQ(openedByEnter, 1);
  EXPECT_EQ(openedBySpace, 1);
  EXPECT_EQ(nextsFromLink, 0);  // Enter on the link opened it rather than pressing Next
  // As wide as the text, not to the form's edge, so the blank beside it takes no clicks.
  const LONG linkWidth = linkBounds.right - linkBounds.left;
  EXPECT_GT(linkWidth, 60);
  EXPECT_LT(linkWidth, 200);
  EXPECT_LT(textBounds.right - textBounds.left, linkWidth);
}

TEST(Keyboard, TheFocusStaysWithTheFormAndEnterFindsAButtonThatIsThere) {
  Win32Renderer renderer;
  TForm form(renderer, "TFocusForm", 300, 140);
  auto* page = form.Add<TPanel>("Page", {0, 0, 300, 90});
  auto* edit = form.Add<TEdit>("Edit", {10, 10, 200, 0});
  edit->SetParent(page);
  auto* next = form.Add<TButton>("Next", {130, 105, 75, 25});
  next->SetCaption("&Next");
  next->Default = true;
  auto* finish = form.Add<TButton>("Finish", {215, 105, 75, 25});
  finish->SetCaption("&Finish");
  std::atomic<int> nexts = 0, finishes = 0;
  // Next leaves the page and, as the finish page does, hides itself: Finish is the default.
  next->OnClick = [&] {
    ++nexts;
    page->Hide();
    next->Default = false;
    next->Hide();
    finish->Default = true;
  };
  finish->OnClick = [&] { ++finishes; };

  HWND focusAfter = nullptr, finishWindow = nullptr;
  LONG_PTR finishStyle = 0;
  int finishesByEnter = 0;
  ShowWhile(form, [&](HWND window) {
    HWND editWindow = automation::FindControl(window, L"Edit");
    finishWindow = automation::FindControl(window, L"Finish");
    SendMessageW(window, WM_NEXTDLGCTL, WPARAM(editWindow), TRUE);
    WaitFor([&] { return automation::Focus(window) == editWindow; });
    automation::PressKey(window, VK_RETURN);  // Next, from the edit box on the page
    WaitFor([&] { return nexts == 1 && automation::Focus(window) == finishWindow; });
    focusAfter = automation::Focus(window);
    finishStyle = GetWindowLongPtrW(finishWindow, GWL_STYLE) & BS_TYPEMASK;
    automation::PressKey(window, VK_RETURN);
    WaitFor([&] { return finishes == 1; });
    finishesByEnter = finishes;
  });

  EXPECT_EQ(nexts, 1);
  EXPECT_EQ(focusAfter, finishWindow) << "the focus was lost with the page";
  EXPECT_EQ(finishStyle, BS_DEFPUSHBUTTON);
  EXPECT_EQ(finishesByEnter, 1);
}

TEST(Keyboard, APanelShownOverControlsCoversThem) {
  Win32Renderer renderer;
  TForm form(renderer, "TCoverForm", 300, 140);
  form.Add<TEdit>("Edit", {20, 20, 200, 0});
  auto* button = form.Add<TButton>("Browse", {225, 18, 60, 25});
  button->SetCaption("...");
  // Made after what it covers, and shown later.
  auto* cover = form.Add<TPanel>("Cover", {10, 10, 280, 60});
  cover->SetBevel(TBevelStyle::Raised);
  cover->Hide();
  auto* label = form.Add<TLabel>("Searching", {10, 10, 200, 0});
  label->SetParent(cover);
  label->SetCaption("Searching");
  auto* show = form.Add<TButton>("Show", {215, 105, 75, 25});
  show->OnClick = [&] { cover->Show(); };

  HWND under[2] = {};
  HWND coverWindow = nullptr;
  ShowWhile(form, [&](HWND window) {
    SendMessageW(automation::FindControl(window, L"Show"), BM_CLICK, 0, 0);
    coverWindow = automation::FindControl(window, L"Cover");
    WaitFor([&] { return IsWindowVisible(coverWindow) != FALSE; });
    int i = 0;
    for (const wchar_t* name : {L"Edit", L"Browse"}) {
      const RECT r = automation::ClientBounds(automation::FindControl(window, name));
      under[i++] = ChildWindowFromPointEx(window, {(r.left + r.right) / 2, (r.top + r.bottom) / 2},
                                          CWP_SKIPINVISIBLE);
    }
  });
  EXPECT_EQ(under[0], coverWindow);
  EXPECT_EQ(under[1], coverWindow);
}

}  // namespace
}  // namespace setupkit::forms
