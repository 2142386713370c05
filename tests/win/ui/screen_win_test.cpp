// What a screen reader and a screen of another scale make of a form: each control's name, role
// and value through the accessibility interface, and every window, font and place following a
// change of DPI while the form is open.
#include <gtest/gtest.h>
#include <windows.h>
#include <oleacc.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "common/encoding.h"
#include "ui/win32/Win32Renderer.h"
#include "tests/win/support/automation.h"

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

namespace setupkit::forms {
namespace {

// Shows form while look runs on the form's own thread, from inside a handler (a timer), as an
// accessibility client in the same thread would ask; then closes it.
void LookFromTheFormsThread(TForm& form, const std::function<void(HWND)>& look) {
  auto* timer = form.Add<TTimer>("LookTimer", {});
  timer->SetInterval(50);
  timer->OnTimer = [&] {
    timer->SetEnabled(false);
    look(static_cast<HWND>(static_cast<Win32Renderer&>(form.GetRenderer()).FormWindow(form)));
    form.SetModalResult(mrOk);
  };
  form.ShowModal();
}

struct Spoken {
  std::wstring name, value;
  long role = 0, state = 0;
};

Spoken Ask(IAccessible* object, long child = CHILDID_SELF) {
  Spoken spoken;
  VARIANT id;
  VariantInit(&id);
  id.vt = VT_I4;
  id.lVal = child;
  BSTR text = nullptr;
  if (SUCCEEDED(object->get_accName(id, &text)) && text) spoken.name = text;
  SysFreeString(text);
  text = nullptr;
  if (SUCCEEDED(object->get_accValue(id, &text)) && text) spoken.value = text;
  SysFreeString(text);
  VARIANT result;
  VariantInit(&result);
  if (SUCCEEDED(object->get_accRole(id, &result)) && result.vt == VT_I4) spoken.role = result.lVal;
  VariantClear(&result);
  if (SUCCEEDED(object->get_accState(id, &result)) && result.vt == VT_I4)
    spoken.state = result.lVal;
  VariantClear(&result);
  return spoken;
}

TEST(ScreenReader, ControlsGiveTheirNamesRolesAndValues) {
  Win32Renderer renderer;
  TForm form(renderer, "TSpokenForm", 420, 260);
  form.SetCaption("Spoken");
  form.Add<TImage>("Picture", {0, 0, 100, 100});  // nothing for a screen reader
  auto* heading = form.Add<TLabel>("Heading", {110, 10, 0, 0});
  heading->SetCaption("Choose a folder");
  auto* edit = form.Add<TEdit>("Edit", {110, 30, 200, 0});
  edit->SetText("C:\\App");
  edit->SetNamedBy(heading);
  auto* link = form.Add<TLabel>("Link", {110, 60, 0, 0});
  link->SetCaption("http://demo.invalid/");
  link->Link = true;
  link->OnClick = [] {};
  auto* box = form.Add<TCheckBox>("Box", {110, 85, 14, 15});
  box->SetCaption("Desktop shortcut");
  box->SetChecked(true);
  auto* list = form.Add<TListView>("List", {110, 110, 200, 60});
  list->SetCheckboxes(true);
  list->SetShowColumnHeaders(false);
  list->AddColumn("Name", 180);
  list->AddItem("Main");
  list->SetChecked(0, true);
  list->AddItem("Extra");
  list->SetNamedBy(heading);
  auto* bar = form.Add<TProgressBar>("Bar", {110, 180, 200, 16});
  bar->SetPosition(42);
  auto* next = form.Add<TButton>("Next", {330, 225, 75, 25});
  next->SetCaption("&Next");

  std::map<std::wstring, Spoken> spoken;
  Spoken formSpoken, row1, row2;
  long rows = -1;
  bool windowless = true;
  LookFromTheFormsThread(form, [&](HWND window) {
    auto ask = [&](HWND control) {
      IAccessible* object = nullptr;
      Spoken s;
      const HRESULT hr = AccessibleObjectFromWindow(control, OBJID_CLIENT, __uuidof(IAccessible),
                                                    reinterpret_cast<void**>(&object));
      if (SUCCEEDED(hr) && object) {
        s = Ask(object);
        if (control == automation::FindControl(window, L"List")) {
          object->get_accChildCount(&rows);
          row1 = Ask(object, 1);
          row2 = Ask(object, 2);
        }
        object->Release();
      }
      return s;
    };
    formSpoken = ask(window);
    for (const wchar_t* name : {L"Heading", L"Edit", L"Link", L"Box", L"List", L"Bar", L"Next"})
      spoken[name] = ask(automation::FindControl(window, name));
    windowless = !automation::FindControl(window, L"Picture");
  });

  EXPECT_EQ(formSpoken.name, L"Spoken");
  EXPECT_EQ(formSpoken.role, ROLE_SYSTEM_DIALOG);
  struct Row {
    const wchar_t* control;
    const wchar_t* name;
    long role;
    const wchar_t* value;  // null: not checked
  };
  const Row rowsExpected[] = {
      {L"Heading", L"Choose a folder", ROLE_SYSTEM_STATICTEXT, nullptr},
      {L"Edit", L"Choose a folder", ROLE_SYSTEM_TEXT, nullptr},  // named by its label
      {L"Link", L"http://demo.invalid/", ROLE_SYSTEM_LINK, nullptr},
      {L"Box", L"Desktop shortcut", ROLE_SYSTEM_CHECKBUTTON, nullptr},
      {L"List", L"Choose a folder", ROLE_SYSTEM_LIST, nullptr},
      {L"Bar", L"", ROLE_SYSTEM_PROGRESSBAR, L"42%"},
      {L"Next", L"Next", ROLE_SYSTEM_PUSHBUTTON, nullptr},
  };
  for (const Row& row : rowsExpected) {
    SCOPED_TRACE(WideToGbk(row.control, Unmappable::Replace));
    const Spoken& s = spoken[row.control];
    if (*row.name) {
      EXPECT_EQ(s.name, row.name);
    }
    EXPECT_EQ(s.role, row.role);
    if (row.value) {
      EXPECT_EQ(s.value, row.value);
    }
  }
  // The list's rows, each with its caption and check mark.
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(row1.name, L"Main");
  EXPECT_EQ(row1.role, ROLE_SYSTEM_LISTITEM);
  EXPECT_TRUE(row1.state & STATE_SYSTEM_CHECKED);
  EXPECT_EQ(row2.name, L"Extra");
  EXPECT_FALSE(row2.state & STATE_SYSTEM_CHECKED);
  EXPECT_TRUE(windowless);  // a picture is drawn by the form: no window, nothing to read
}

TEST(ScreenScale, AFormFollowsAChangeOfDpiWhileOpen) {
  Win32Renderer renderer;
  renderer.SetDpi(96);
  TForm form(renderer, "TScaledForm", 300, 200);
  auto* label = form.Add<TLabel>("Label", {10, 10, 0, 0});
  label->SetCaption("Some text");
  auto* bold = form.Add<TLabel>("Bold", {10, 40, 0, 0});
  bold->SetCaption("Heading");
  TFont font = bold->Font();
  font.Bold = true;
  font.Height = 16;
  bold->SetFont(font);
  form.Add<TButton>("Button", {200, 160, 80, 25})->SetCaption("OK");

  struct Seen {
    RECT client{}, button{}, label{};
    LONG fontHeight = 0, boldHeight = 0;
    POINT centre{};
  };
  auto look = [](HWND window) {
    Seen seen;
    GetClientRect(window, &seen.client);
    seen.button = automation::ClientBounds(automation::FindControl(window, L"Button"));
    seen.label = automation::ClientBounds(automation::FindControl(window, L"Label"));
    LOGFONTW logFont{};
    GetObjectW(reinterpret_cast<HFONT>(
                   SendMessageW(automation::FindControl(window, L"Label"), WM_GETFONT, 0, 0)),
               sizeof logFont, &logFont);
    seen.fontHeight = logFont.lfHeight;
    GetObjectW(reinterpret_cast<HFONT>(
                   SendMessageW(automation::FindControl(window, L"Bold"), WM_GETFONT, 0, 0)),
               sizeof logFont, &logFont);
    seen.boldHeight = logFont.lfHeight;
    RECT r;
    GetWindowRect(window, &r);
    seen.centre = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    return seen;
  };
  Seen at96, at144, at192;
  RECT suggested{};
  std::thread driver([&] {
    HWND window = automation::WaitForWindow(L"TScaledForm", GetCurrentProcessId(), 10000);
    if (!window) return;
    at96 = look(window);
    // As the system sends it when the window moves to a monitor at 150%: the place it suggests.
    GetWindowRect(window, &suggested);
    OffsetRect(&suggested, 40, 30);
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(144, 144), LPARAM(&suggested));
    at144 = look(window);
    // Without a suggestion the window keeps its centre.
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(192, 192), 0);
    at192 = look(window);
    PostMessageW(window, WM_CLOSE, 0, 0);
  });
  form.ShowModal();
  driver.join();

  EXPECT_EQ(at96.client.right, 300);
  EXPECT_EQ(at96.fontHeight, -12);
  EXPECT_EQ(at144.client.right, 450);
  EXPECT_EQ(at144.client.bottom, 300);
  EXPECT_EQ(at144.button.left, 300);
  EXPECT_EQ(at144.button.top, 240);
  EXPECT_EQ(at144.button.right - at144.button.left, 120);
  EXPECT_EQ(at144.fontHeight, -18);
  EXPECT_EQ(at144.boldHeight, -24);
  // The label's text grew with its font, and the label with it.
  EXPECT_GT(at144.label.right - at144.label.left, (at96.label.right - at96.label.left) * 5 / 4);
  EXPECT_EQ(at192.client.right, 600);
  EXPECT_EQ(at192.fontHeight, -24);
  EXPECT_LE(std::abs(at192.centre.x - at144.centre.x), 1);
  EXPECT_LE(std::abs(at192.centre.y - at144.centre.y), 1);
}

}  // namespace
}  // namespace setupkit::forms
