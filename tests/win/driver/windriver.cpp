// windriver: drives a window from outside, for tests and the demo.
//
//   windriver [--timeout MS] list   TITLE              its controls, one a line
//   windriver [--timeout MS] click  TITLE CAPTION      presses the button ("&Next" or "Next")
//   windriver [--timeout MS] answer TITLE ANSWER       a message box's button: its caption, or
//                                                      OK, Cancel, Yes, No, ... in any language
//   windriver [--timeout MS] type   TITLE CONTROL TEXT  CONTROL: a control's name, or Class#n
//   windriver [--timeout MS] press  TITLE CONTROL      clicks a button or check box by CONTROL
//   windriver [--timeout MS] keys   TITLE CONTROL KEY...  gives CONTROL the focus, then presses
//                                                      the keys: Home, End, Up, Down, Space, ...
//   windriver [--timeout MS] key    TITLE KEY          Enter, Esc, Tab, ... to the focused control
//   windriver [--timeout MS] shot   TITLE FILE.png     a picture of the whole window
//   windriver [--timeout MS] access TITLE              what a screen reader is told of the
//                                                      window and each control, one a line
//
// The window is waited for (10 s unless --timeout says otherwise). Exit status: 0 done, 1 the
// window, control or file was not there, 2 a wrong command line. Output is UTF-8; a line of list
// is: name, class, left, top, width, height (within the client area), enabled|disabled,
// visible|hidden, text, separated by tabs; a line of access is: name (of the control), role,
// the spoken name, the value, separated by tabs, list rows following their list with "  row N".
#include <windows.h>

#include <cstdio>
#include <string>

#include "tests/win/support/automation.h"

namespace {

using namespace setupkit::automation;

void Print(const std::wstring& text) {
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(size_t(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), utf8.data(), size, nullptr,
                      nullptr);
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), utf8.data(), DWORD(utf8.size()), &written, nullptr);
}

int Fail(const std::wstring& message) {
  Print(L"windriver: " + message + L"\n");
  return 1;
}

int Usage() {
  Print(
      L"usage: windriver [--timeout MS] list|access|click|answer|press|type|key|keys|shot TITLE "
      L"[ARGS]\n");
  return 2;
}

// Control texts on one line: line breaks and tabs shown as escapes.
std::wstring OneLine(const std::wstring& text) {
  std::wstring out;
  for (wchar_t c : text) {
    if (c == L'\r')
      out += L"\\r";
    else if (c == L'\n')
      out += L"\\n";
    else if (c == L'\t')
      out += L"\\t";
    else
      out += c;
  }
  return out;
}

int List(HWND window) {
  for (const ChildInfo& c : Children(window)) {
    Print(c.name + L"\t" + c.className + L"\t" + std::to_wstring(c.bounds.left) + L"\t" +
          std::to_wstring(c.bounds.top) + L"\t" + std::to_wstring(c.bounds.right - c.bounds.left) +
          L"\t" + std::to_wstring(c.bounds.bottom - c.bounds.top) + L"\t" +
          (c.enabled ? L"enabled" : L"disabled") + L"\t" + (c.visible ? L"visible" : L"hidden") +
          L"\t" + OneLine(c.text) + L"\n");
  }
  return 0;
}

// The role as the system words it ("push button", "check box", ...).
std::wstring RoleText(long role) {
  wchar_t text[128] = {};
  GetRoleTextW(DWORD(role), text, 128);
  return text;
}

int Access(HWND window) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  auto line = [](const std::wstring& name, const SpokenInfo& s) {
    Print(name + L"\t" + RoleText(s.role) + L"\t" + OneLine(s.name) + L"\t" + OneLine(s.value) +
          L"\n");
  };
  line(L"", Spoken(window));
  for (const ChildInfo& c : Children(window)) {
    if (!c.visible) continue;
    const SpokenInfo spoken = Spoken(c.window);
    line(c.name, spoken);
    if (spoken.role == ROLE_SYSTEM_LIST)
      for (long row = 1; row <= spoken.children; ++row)
        line(L"  row " + std::to_wstring(row), Spoken(c.window, row));
  }
  CoUninitialize();
  return 0;
}

// A message box's button by its answer, whatever the system's language calls it.
HWND AnswerButton(HWND box, const std::wstring& answer) {
  static const struct {
    const wchar_t* answer;
    int id;
  } kAnswers[] = {{L"OK", IDOK},       {L"Cancel", IDCANCEL},      {L"Abort", IDABORT},
                  {L"Retry", IDRETRY}, {L"Ignore", IDIGNORE},      {L"Yes", IDYES},
                  {L"No", IDNO},       {L"Try Again", IDTRYAGAIN}, {L"Continue", IDCONTINUE}};
  for (const auto& a : kAnswers)
    if (lstrcmpiW(a.answer, answer.c_str()) == 0) return GetDlgItem(box, a.id);
  return nullptr;
}

// A key by the name on its cap; 0 for a name not known.
UINT KeyCode(const std::wstring& name) {
  static const struct {
    const wchar_t* name;
    UINT code;
  } kKeys[] = {{L"Enter", VK_RETURN}, {L"Esc", VK_ESCAPE}, {L"Tab", VK_TAB},
               {L"Space", VK_SPACE},  {L"Home", VK_HOME},  {L"End", VK_END},
               {L"Up", VK_UP},        {L"Down", VK_DOWN},  {L"PgDn", VK_NEXT}};
  for (const auto& k : kKeys)
    if (lstrcmpiW(k.name, name.c_str()) == 0) return k.code;
  return 0;
}

// A button that is there but cannot be pressed is a failure, as it would be for a user.
int Press(HWND window, const std::wstring& caption, bool answer) {
  HWND button = FindButton(window, caption);
  if (!button && answer) button = AnswerButton(window, caption);
  if (!button) return Fail(L"no button \"" + caption + L"\"");
  if (!IsWindowEnabled(button) || !IsWindowVisible(button))
    return Fail(L"the button \"" + caption + L"\" cannot be pressed");
  Click(button);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int timeout = 10000;
  int i = 1;
  if (i + 1 < argc && std::wstring(argv[i]) == L"--timeout") {
    timeout = _wtoi(argv[i + 1]);
    i += 2;
  }
  if (argc - i < 2) return Usage();
  const std::wstring command = argv[i], title = argv[i + 1];
  const int extra = argc - i - 2;
  wchar_t** args = argv + i + 2;
  const bool known =
      ((command == L"list" || command == L"access") && extra == 0) ||
      ((command == L"click" || command == L"answer" || command == L"shot" || command == L"key") &&
       extra == 1) ||
      (command == L"press" && extra == 1) || (command == L"type" && extra == 2) ||
      (command == L"keys" && extra >= 2);
  if (!known) return Usage();

  HWND window = WaitForTitle(title, timeout);
  if (!window) return Fail(L"no window \"" + title + L"\"");
  if (command == L"list") return List(window);
  if (command == L"access") return Access(window);
  if (command == L"click" || command == L"answer")
    return Press(window, args[0], command == L"answer");
  if (command == L"key") {
    const UINT code = KeyCode(args[0]);
    if (!code) return Usage();
    PressKey(window, code);
    return 0;
  }
  if (command == L"keys") {
    HWND control = FindControlBy(window, args[0]);
    if (!control) return Fail(L"no control \"" + std::wstring(args[0]) + L"\"");
    SendMessageW(window, WM_NEXTDLGCTL, WPARAM(control), TRUE);
    for (int k = 1; k < extra; ++k) {
      const UINT code = KeyCode(args[k]);
      if (!code) return Usage();
      PostMessageW(control, WM_KEYDOWN, code, 1);
      PostMessageW(control, WM_KEYUP, code, LPARAM(0xC0000001));
    }
    return 0;
  }
  if (command == L"press") {
    HWND control = FindControlBy(window, args[0]);
    if (!control) return Fail(L"no control \"" + std::wstring(args[0]) + L"\"");
    if (!IsWindowEnabled(control) || !IsWindowVisible(control))
      return Fail(L"the control \"" + std::wstring(args[0]) + L"\" cannot be pressed");
    Click(control);
    return 0;
  }
  if (command == L"type") {
    HWND edit = FindControlBy(window, args[0]);
    if (!edit) return Fail(L"no control \"" + std::wstring(args[0]) + L"\"");
    Type(edit, args[1]);
    return 0;
  }
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const bool saved = SaveScreenshot(window, args[0]);
  CoUninitialize();
  return saved ? 0 : Fail(L"cannot save \"" + std::wstring(args[0]) + L"\"");
}
