#pragma once
// A small automation driver: finds windows and the named controls of our forms from outside, clicks
// buttons and reads texts the way a user's tools would, through window messages only.
#include <windows.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace setupkit::automation {

struct WindowSearch {
  const wchar_t* className;
  DWORD pid;
  HWND found;
};

// Named functions, not lambdas: callbacks are stdcall on i686.
inline BOOL CALLBACK MatchWindow(HWND window, LPARAM param) {
  auto* s = reinterpret_cast<WindowSearch*>(param);
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (lstrcmpW(name, s->className) == 0 && (!s->pid || owner == s->pid) &&
      IsWindowVisible(window)) {
    s->found = window;
    return FALSE;
  }
  return TRUE;
}

// The top-level window of the class in process pid (0: any process), waiting up to timeoutMs.
inline HWND WaitForWindow(const wchar_t* className, DWORD pid, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  do {
    WindowSearch search{className, pid, nullptr};
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
    if (search.found) return search.found;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < end);
  return nullptr;
}

struct ControlSearch {
  const std::wstring* name;
  HWND found;
};

inline BOOL CALLBACK MatchControl(HWND child, LPARAM param) {
  auto* s = reinterpret_cast<ControlSearch*>(param);
  const auto atom = ATOM(reinterpret_cast<uintptr_t>(GetPropW(child, L"setupkit.Name")));
  wchar_t atomName[128] = {};
  if (atom && GlobalGetAtomNameW(atom, atomName, 128) && *s->name == atomName) {
    s->found = child;
    return FALSE;
  }
  return TRUE;
}

// The child whose "setupkit.Name" property names the control.
inline HWND FindControl(HWND form, const std::wstring& name) {
  ControlSearch search{&name, nullptr};
  EnumChildWindows(form, MatchControl, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

inline std::wstring Text(HWND window) {
  const LRESULT length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
  std::wstring text(size_t(length) + 1, L'\0');
  const LRESULT got = SendMessageW(window, WM_GETTEXT, WPARAM(text.size()), LPARAM(text.data()));
  text.resize(size_t(got));
  return text;
}

inline BOOL CALLBACK CollectText(HWND child, LPARAM param) {
  reinterpret_cast<std::vector<std::wstring>*>(param)->push_back(Text(child));
  return TRUE;
}

// The texts of every child, for message boxes, whose static's name is not ours to know.
inline std::vector<std::wstring> ChildTexts(HWND window) {
  std::vector<std::wstring> texts;
  EnumChildWindows(window, CollectText, reinterpret_cast<LPARAM>(&texts));
  return texts;
}

// Position and size within the parent's client area.
inline RECT ClientBounds(HWND control) {
  RECT r;
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// A click that does not wait for the handler, which may itself show a modal box.
inline void Click(HWND button) { PostMessageW(button, BM_CLICK, 0, 0); }

}  // namespace setupkit::automation
