#include "ui/win32/Win32Renderer.h"

#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <algorithm>
#include <climits>
#include <stdexcept>

#include "platform/win32/message_pump.h"
#include "ui/win32/control_adapters.h"

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

namespace setupkit::forms {
namespace {

// The per-monitor DPI functions of Windows 10, looked up once; on older systems every window has
// the system's DPI and none of them is needed.
struct DpiFunctions {
  using Context = void*;  // DPI_AWARENESS_CONTEXT
  Context(WINAPI* setThreadAwareness)(Context) = nullptr;
  UINT(WINAPI* forWindow)(HWND) = nullptr;
  BOOL(WINAPI* adjustWindowRect)(RECT*, DWORD, BOOL, DWORD, UINT) = nullptr;
};

const DpiFunctions& DpiApi() {
  static const DpiFunctions functions = [] {
    DpiFunctions f;
    if (HMODULE user = GetModuleHandleW(L"user32.dll")) {
      auto find = [user](const char* name) {
        return reinterpret_cast<void*>(GetProcAddress(user, name));
      };
      f.setThreadAwareness =
          reinterpret_cast<decltype(f.setThreadAwareness)>(find("SetThreadDpiAwarenessContext"));
      f.forWindow = reinterpret_cast<decltype(f.forWindow)>(find("GetDpiForWindow"));
      f.adjustWindowRect =
          reinterpret_cast<decltype(f.adjustWindowRect)>(find("AdjustWindowRectExForDpi"));
    }
    return f;
  }();
  return functions;
}

HFONT MakeFont(const TFont& font, const FormWindows& w) {
  return CreateFontW(-Scaled(w, font.Height), 0, 0, 0, font.Bold ? FW_BOLD : FW_NORMAL, FALSE,
                     font.Underline, FALSE, GB2312_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                     DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, Wide(font.Name).c_str());
}

// The font a control's window shows its text in, at the form's DPI: the form's own, or one
// made for a control with a font of its own (kept with the form's fonts).
HFONT FontFor(FormWindows& w, const TControl& control) {
  const ControlAdapter& adapter = AdapterFor(control.Kind());
  const TFont* own = adapter.font ? adapter.font(control) : nullptr;
  if (!own || *own == w.form->Font) return w.fonts.front();
  w.fonts.push_back(MakeFont(*own, w));
  return w.fonts.back();
}

// Puts the form's windows at another DPI: fonts, sizes and places (see below).
void ApplyDpi(FormWindows& w, int dpi, const RECT* suggested);

FormWindows* WindowsOf(HWND window) {
  return reinterpret_cast<FormWindows*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

FormWindows::Child* ChildWithId(FormWindows& w, UINT_PTR id) {
  const size_t index = size_t(id) - kFirstControlId;
  return index < w.children.size() ? &w.children[index] : nullptr;
}

// The button Enter presses: the push button that has the focus, else the default one, when it
// is there to be pressed.
int DefaultButtonId(FormWindows& w) {
  FormWindows::Child* focused = ChildOf(w, GetFocus());
  if (focused && focused->control->Kind() == TControlKind::Button) return focused->id;
  for (const FormWindows::Child& child : w.children)
    if (child.control->Kind() == TControlKind::Button &&
        static_cast<const TButton&>(*child.control).Default && child.control->Showing() &&
        child.control->Enabled())
      return child.id;
  return 0;
}

// The button Enter would press has the heavier border, as in the system's dialogs; their
// keyboard handling moves it with the focus but cannot know our default button.
void MarkDefaultButton(FormWindows& w) {
  const int id = DefaultButtonId(w);
  for (const FormWindows::Child& child : w.children) {
    if (child.control->Kind() != TControlKind::Button || !child.window) continue;
    const LONG_PTR want = child.id == id ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
    if ((GetWindowLongPtrW(child.window, GWL_STYLE) & BS_TYPEMASK) != want)
      SendMessageW(child.window, BM_SETSTYLE, WPARAM(want), TRUE);
  }
}

// Asks for a look at the focus once the present changes are done (see KeepFocus).
void CheckFocusLater(FormWindows& w) {
  if (w.focusCheckPosted || !w.window) return;
  w.focusCheckPosted = PostMessageW(w.window, kCheckFocusMessage, 0, 0) != FALSE;
}

// The focus must not get lost in the form: a control hidden or disabled with the focus (a page
// left, the buttons of the progress page) leaves it nowhere, and then no key does anything.
// It goes to the default button, else to the first control Tab reaches.
void KeepFocus(FormWindows& w) {
  HWND focus = GetFocus();
  if (!focus) {
    if (GetActiveWindow() != w.window) return;  // another window has the keyboard
  } else if (focus != w.window && !IsChild(w.window, focus)) {
    return;
  } else if (IsWindowVisible(focus) && IsWindowEnabled(focus)) {
    const FormWindows::Child* child = ChildOf(w, focus);
    if (!child || child->control->Kind() != TControlKind::Panel) {
      if (focus != w.window) return;  // a control, or a window inside one
    }
  }
  HWND target = nullptr;
  if (const int id = DefaultButtonId(w))
    if (FormWindows::Child* child = ChildWithId(w, UINT_PTR(id)); child && child->window)
      target = child->window;
  if (!target) target = GetNextDlgTabItem(w.window, nullptr, FALSE);
  if (target && IsWindowVisible(target) && IsWindowEnabled(target)) SetFocus(target);
}

void PressCancelButton(FormWindows& w) {
  for (const FormWindows::Child& child : w.children)
    if (child.control->Kind() == TControlKind::Button) {
      auto& button = static_cast<TButton&>(*child.control);
      if (button.Cancel) return Guarded(w, [&] { button.Click(); });
    }
}

// A form whose window decides its size learns it, in form units (rounded up, so that what it
// places over the whole client area covers the last pixel too).
void ReportClientSize(FormWindows& w) {
  if (w.form->BorderStyle != TBorderStyle::Sizeable && w.form->Position != TFormPosition::WorkArea)
    return;
  RECT client;
  GetClientRect(w.window, &client);
  auto units = [&](LONG pixels) { return int((int64_t(pixels) * 96 + w.dpi - 1) / w.dpi); };
  Guarded(w, [&] { w.form->ClientSizeFromWindow(units(client.right), units(client.bottom)); });
}

LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, LONG_PTR(create->lpCreateParams));
  }
  // The form's window, or one of its panels.
  FormWindows* w = WindowsOf(window);
  if (!w || !w->form) return DefWindowProcW(window, message, wParam, lParam);
  switch (message) {
    case WM_COMMAND: {
      if (LOWORD(wParam) == IDCANCEL && !lParam) {  // Esc, from the dialog-message handling
        PressCancelButton(*w);
        return 0;
      }
      FormWindows::Child* child = ChildWithId(*w, LOWORD(wParam));
      if (!child) break;
      if (auto command = AdapterFor(child->control->Kind()).command) {
        if (!w->syncing) Guarded(*w, [&] { command(*w, *child, HIWORD(wParam)); });
        return 0;
      }
      break;
    }
    case WM_NOTIFY: {
      const auto& header = *reinterpret_cast<const NMHDR*>(lParam);
      FormWindows::Child* child = ChildWithId(*w, header.idFrom);
      if (!child || w->syncing) break;
      if (auto notify = AdapterFor(child->control->Kind()).notify) {
        LRESULT result = 0;
        Guarded(*w, [&] { result = notify(*w, *child, header); });
        return result;
      }
      break;
    }
    case WM_NEXTDLGCTL: {  // a multi-line edit passing Tab on
      HWND next = LOWORD(lParam) ? reinterpret_cast<HWND>(wParam)
                                 : GetNextDlgTabItem(w->window, GetFocus(), wParam != 0);
      if (next) SetFocus(next);
      return 0;
    }
    case DM_GETDEFID:
      if (const int id = DefaultButtonId(*w)) return MAKELRESULT(id, DC_HASDEFID);
      return 0;
    case WM_TIMER:
      if (FormWindows::Child* child = ChildWithId(*w, wParam))
        if (auto timer = AdapterFor(child->control->Kind()).timer) {
          Guarded(*w, [&] { timer(*child->control); });
          return 0;
        }
      break;
    case WM_SETCURSOR:
      if (FormWindows::Child* child = ChildOf(*w, reinterpret_cast<HWND>(wParam)))
        if (child->control->Cursor() == TCursor::HandPoint) {
          SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_HAND)));
          return TRUE;
        }
      break;
    case kCheckFocusMessage:
      if (window == w->window) {
        w->focusCheckPosted = false;
        KeepFocus(*w);
        MarkDefaultButton(*w);
      }
      return 0;
    case WM_GETOBJECT:
      if (const LRESULT object = AccessibleObjectFor(*w, window, wParam, lParam)) return object;
      break;
    case WM_ERASEBKGND:
      return 1;  // all of it is painted in WM_PAINT
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      RECT client;
      GetClientRect(window, &client);
      POINT origin{0, 0};
      MapWindowPoints(window, w->window, &origin, 1);
      PaintBackground(*w, dc,
                      {origin.x, origin.y, origin.x + client.right, origin.y + client.bottom});
      if (FormWindows::Child* child = ChildOf(*w, window))
        if (auto decorate = AdapterFor(child->control->Kind()).decorate)
          decorate(*child, dc, client);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_CLOSE:
      if (window == w->window) Guarded(*w, [&] { w->form->Close(); });
      return 0;
    case WM_SIZE:
      if (window == w->window && wParam != SIZE_MINIMIZED) ReportClientSize(*w);
      break;
    case WM_DPICHANGED:  // moved to a monitor of another scale, or the scale changed
      if (window == w->window) {
        ApplyDpi(*w, LOWORD(wParam), reinterpret_cast<const RECT*>(lParam));
        return 0;
      }
      break;
    case WM_CTLCOLORSTATIC:
      if (FormWindows::Child* child = ChildOf(*w, reinterpret_cast<HWND>(lParam)))
        if (auto color = AdapterFor(child->control->Kind()).colorStatic)
          return color(*w, *child->control, child->window, reinterpret_cast<HDC>(wParam));
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void RegisterFormClass(HINSTANCE instance, const std::wstring& name) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  if (GetClassInfoExW(instance, name.c_str(), &wc)) return;
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = FormProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  wc.lpszClassName = name.c_str();
  RegisterClassExW(&wc);
}

void SyncControl(FormWindows& w, FormWindows::Child& child, bool created) {
  const ControlAdapter& adapter = AdapterFor(child.control->Kind());
  const TBounds& b = child.control->Bounds();
  int width = b.Width, height = b.Height;
  w.syncing = true;
  if (adapter.sync) adapter.sync(w, child, width, height);
  w.syncing = false;
  if (!child.window) return;
  EnableWindow(child.window, child.control->Enabled());
  MoveWindow(child.window, Scaled(w, b.Left), Scaled(w, b.Top), Scaled(w, width), Scaled(w, height),
             !created);
  const bool shown = (GetWindowLongPtrW(child.window, GWL_STYLE) & WS_VISIBLE) != 0;
  // A panel shown later covers the controls beneath it (the folder page's search panel): over
  // them for the mouse and the painting, first among them for Tab.
  if (!created && !shown && child.control->Visible() &&
      child.control->Kind() == TControlKind::Panel)
    SetWindowPos(child.window, HWND_TOP, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOREDRAW);
  ShowWindow(child.window, child.control->Visible() ? SW_SHOWNA : SW_HIDE);
  if (!created) InvalidateRect(child.window, nullptr, TRUE);
}

// A control whose window could not be made is left alone.
bool Synced(const FormWindows::Child& child) {
  return child.window || !AdapterFor(child.control->Kind()).windowClass;
}

// The window of the panel holding control, or the form's.
HWND ParentWindow(FormWindows& w, const TControl& control) {
  for (const FormWindows::Child& child : w.children)
    if (child.control == control.Parent() && child.window) return child.window;
  return w.window;
}

// What every control's window answers screen readers.
LRESULT CALLBACK ControlAccessProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                   UINT_PTR id, DWORD_PTR data) {
  if (message == WM_GETOBJECT)
    if (const LRESULT object =
            AccessibleObjectFor(*reinterpret_cast<FormWindows*>(data), window, wParam, lParam))
      return object;
  if (message == WM_NCDESTROY) RemoveWindowSubclass(window, ControlAccessProc, id);
  return DefSubclassProc(window, message, wParam, lParam);
}

HWND CreateControl(FormWindows& w, TControl& control, int id) {
  const ControlAdapter& adapter = AdapterFor(control.Kind());
  if (!adapter.windowClass || (adapter.prepare && !adapter.prepare())) return nullptr;
  const TBounds& b = control.Bounds();
  // Siblings clip each other, so one lying over another is not painted over by it.
  HWND hwnd = CreateWindowExW(
      adapter.exStyle, adapter.windowClass, L"", WS_CHILD | WS_CLIPSIBLINGS | adapter.style,
      Scaled(w, b.Left), Scaled(w, b.Top), Scaled(w, b.Width), Scaled(w, b.Height),
      ParentWindow(w, control), reinterpret_cast<HMENU>(INT_PTR(id)), w.instance, &w);
  if (!hwnd) return nullptr;
  SetWindowSubclass(hwnd, ControlAccessProc, 0, DWORD_PTR(&w));
  SendMessageW(hwnd, WM_SETFONT, WPARAM(FontFor(w, control)), FALSE);
  if (ATOM atom = GlobalAddAtomW(Wide(control.Name()).c_str())) {
    w.atoms.push_back(atom);
    SetPropW(hwnd, kControlNameProperty, reinterpret_cast<HANDLE>(uintptr_t(atom)));
  }
  return hwnd;
}

// Tab moves through the siblings in window order, so the windows are put in TabOrder.
void OrderForTab(FormWindows& w) {
  std::vector<const FormWindows::Child*> order;
  for (const FormWindows::Child& child : w.children)
    if (child.window) order.push_back(&child);
  auto key = [](const FormWindows::Child* c) {
    return c->control->TabOrder() < 0 ? INT_MAX : c->control->TabOrder();
  };
  std::stable_sort(order.begin(), order.end(), [&](auto* a, auto* b) { return key(a) < key(b); });
  for (const FormWindows::Child* child : order)
    SetWindowPos(child->window, HWND_BOTTOM, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOREDRAW);
  // A panel over other controls of its parent covers them (see SyncControl).
  for (const FormWindows::Child* panel : order) {
    if (panel->control->Kind() != TControlKind::Panel) continue;
    const TBounds& p = panel->control->Bounds();
    for (const FormWindows::Child* other : order) {
      const TBounds& o = other->control->Bounds();
      if (other == panel || other->control->Parent() != panel->control->Parent() ||
          o.Left >= p.Left + p.Width || p.Left >= o.Left + o.Width || o.Top >= p.Top + p.Height ||
          p.Top >= o.Top + o.Height)
        continue;
      SetWindowPos(panel->window, HWND_TOP, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOREDRAW);
      break;
    }
  }
}

// The window's outer size for the form's client area at the form's DPI.
SIZE WindowSize(const FormWindows& w) {
  const DWORD style = DWORD(GetWindowLongPtrW(w.window, GWL_STYLE));
  const DWORD exStyle = DWORD(GetWindowLongPtrW(w.window, GWL_EXSTYLE));
  RECT frame{0, 0, Scaled(w, w.form->ClientWidth()), Scaled(w, w.form->ClientHeight())};
  if (DpiApi().adjustWindowRect)
    DpiApi().adjustWindowRect(&frame, style, FALSE, exStyle, UINT(w.dpi));
  else
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  return {frame.right - frame.left, frame.bottom - frame.top};
}

void ApplyDpi(FormWindows& w, int dpi, const RECT* suggested) {
  if (dpi <= 0 || dpi == w.dpi || !w.window) return;
  w.dpi = dpi;
  // New fonts for the new scale, then the old ones go.
  std::vector<HFONT> old = std::move(w.fonts);
  w.fonts.clear();
  w.fonts.push_back(MakeFont(w.form->Font, w));
  SendMessageW(w.window, WM_SETFONT, WPARAM(w.fonts.front()), FALSE);
  for (const FormWindows::Child& child : w.children)
    if (child.window)
      SendMessageW(child.window, WM_SETFONT, WPARAM(FontFor(w, *child.control)), FALSE);
  for (HFONT font : old) DeleteObject(font);

  // A form of its own size keeps its client area in form units, where the system suggests (or,
  // told nothing, around its centre); one sized by the system takes the size it is given.
  RECT now;
  GetWindowRect(w.window, &now);
  RECT place = suggested ? *suggested : now;
  if (w.form->BorderStyle != TBorderStyle::Sizeable &&
      w.form->Position != TFormPosition::WorkArea) {
    SIZE size = WindowSize(w);
    SetWindowPos(w.window, nullptr, 0, 0, size.cx, size.cy,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
    // Where the frame's own parts keep another scale than the form (as under Wine), the client
    // area still gets its size.
    RECT client;
    GetClientRect(w.window, &client);
    size.cx += Scaled(w, w.form->ClientWidth()) - client.right;
    size.cy += Scaled(w, w.form->ClientHeight()) - client.bottom;
    if (!suggested) {
      place.left = (now.left + now.right - size.cx) / 2;
      place.top = (now.top + now.bottom - size.cy) / 2;
    }
    place.right = place.left + size.cx;
    place.bottom = place.top + size.cy;
  }
  SetWindowPos(w.window, nullptr, place.left, place.top, place.right - place.left,
               place.bottom - place.top, SWP_NOZORDER | SWP_NOACTIVATE);
  ReportClientSize(w);
  for (FormWindows::Child& child : w.children) {
    if (!Synced(child)) continue;
    SyncControl(w, child, false);
    if (child.window && child.control->Kind() == TControlKind::ListView) {
      const auto& columns = static_cast<const TListView&>(*child.control).Columns();
      for (size_t i = 0; i < columns.size(); ++i)
        SendMessageW(child.window, LVM_SETCOLUMNWIDTH, WPARAM(i),
                     LPARAM(Scaled(w, columns[i].Width)));
    }
  }
  RedrawWindow(w.window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

}  // namespace

Win32Renderer::Win32Renderer(void* instance) : FInstance(instance) {
  // Windows follow the scale of the monitor they are on (WM_DPICHANGED), where the system can
  // tell them; elsewhere the system's DPI holds throughout.
  if (DpiApi().setThreadAwareness) {
    FOldAwareness = DpiApi().setThreadAwareness(reinterpret_cast<void*>(-4));  // per monitor, v2
    if (!FOldAwareness)
      FOldAwareness = DpiApi().setThreadAwareness(reinterpret_cast<void*>(-3));  // per monitor
  }
  // The system's DPI; a program that has not declared itself DPI-aware is told 96 and the
  // system stretches its windows instead.
  if (HDC screen = GetDC(nullptr)) {
    FDpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
  }
  if (FDpi <= 0) FDpi = 96;
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES |
                                                     ICC_LISTVIEW_CLASSES | ICC_TREEVIEW_CLASSES};
  InitCommonControlsEx(&controls);
  // Pictures are decoded through COM (WIC); a thread that has COM already keeps its own.
  FComStarted = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
}

Win32Renderer::~Win32Renderer() {
  while (!FWindows.empty()) DestroyWindows(*FWindows.begin()->second->form);
  if (FComStarted) CoUninitialize();
  if (FOldAwareness && DpiApi().setThreadAwareness) DpiApi().setThreadAwareness(FOldAwareness);
}

void Win32Renderer::CreateWindows(TForm& form) {
  if (FWindows.count(&form)) return;
  HINSTANCE instance = FInstance ? static_cast<HINSTANCE>(FInstance) : GetModuleHandleW(nullptr);
  const std::wstring className = Wide(form.ClassName());
  RegisterFormClass(instance, className);
  RegisterFormClass(instance, kPanelClass);

  auto& w = FWindows[&form];
  w = std::make_unique<FormWindows>();
  w->form = &form;
  w->alive = std::make_shared<FormWindows*>(w.get());
  w->instance = instance;
  w->dpi = FDpi;
  w->fonts.push_back(MakeFont(form.Font, *w));

  DWORD style = WS_CLIPCHILDREN;
  switch (form.BorderStyle) {
    case TBorderStyle::None:
      style |= WS_POPUP;
      break;
    case TBorderStyle::Single:
    case TBorderStyle::Dialog:
      style |= WS_CAPTION | WS_SYSMENU;
      break;
    case TBorderStyle::Sizeable:
      style |= WS_OVERLAPPEDWINDOW;
      break;
  }
  if (form.MinimizeBox) style |= WS_MINIMIZEBOX;
  const DWORD exStyle = form.BorderStyle == TBorderStyle::Dialog ? WS_EX_DLGMODALFRAME : 0;
  RECT frame{0, 0, Scaled(*w, form.ClientWidth()), Scaled(*w, form.ClientHeight())};
  AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  int width = frame.right - frame.left, height = frame.bottom - frame.top;
  int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  RECT workArea;
  if (form.Position == TFormPosition::WorkArea &&
      SystemParametersInfoW(SPI_GETWORKAREA, 0, &workArea, 0)) {
    x = workArea.left;
    y = workArea.top;
    width = workArea.right - workArea.left;
    height = workArea.bottom - workArea.top;
  }
  w->window = CreateWindowExW(exStyle, className.c_str(), Wide(form.Caption()).c_str(), style, x, y,
                              width, height, nullptr, nullptr, instance, w.get());
  if (!w->window) return;
  SendMessageW(w->window, WM_SETFONT, WPARAM(w->fonts.front()), FALSE);
  // Made on a monitor of another scale than the system's: the form follows that one.
  if (!FDpiFixed && DpiApi().forWindow)
    if (const UINT dpi = DpiApi().forWindow(w->window); dpi && int(dpi) != w->dpi)
      ApplyDpi(*w, int(dpi), nullptr);
  if (form.Icon) {
    SendMessageW(w->window, WM_SETICON, ICON_BIG, LPARAM(form.Icon));
    SendMessageW(w->window, WM_SETICON, ICON_SMALL, LPARAM(form.Icon));
  }
  // Before the controls are made, so they are made where the form puts them.
  ReportClientSize(*w);

  int id = kFirstControlId;
  for (const auto& control : form.Controls()) {
    w->children.push_back({control.get(), CreateControl(*w, *control, id), id});
    ++id;
    FormWindows::Child& child = w->children.back();
    if (auto created = AdapterFor(control->Kind()).created; created && child.window)
      created(*w, child);
    if (Synced(child)) SyncControl(*w, child, true);
  }
  OrderForTab(*w);
}

void Win32Renderer::DestroyWindows(TForm& form) {
  auto it = FWindows.find(&form);
  if (it == FWindows.end()) return;
  std::unique_ptr<FormWindows> w = std::move(it->second);
  FWindows.erase(it);
  *w->alive = nullptr;
  for (const FormWindows::Child& child : w->children)
    if (child.window) RemovePropW(child.window, kControlNameProperty);
  if (w->window) {
    SetWindowLongPtrW(w->window, GWLP_USERDATA, 0);
    DestroyWindow(w->window);
  }
  for (ATOM atom : w->atoms) GlobalDeleteAtom(atom);
  for (HFONT font : w->fonts) DeleteObject(font);
  for (const FormWindows::Child& child : w->children)
    if (child.held) DeleteObject(child.held);
  for (const auto& [identity, decoded] : w->pictures)
    if (decoded.bitmap) DeleteObject(decoded.bitmap);
}

int Win32Renderer::ShowModal(TForm& form) {
  CreateWindows(form);
  FormWindows* w = FWindows[&form].get();
  if (!w->window) {
    DestroyWindows(form);
    throw std::runtime_error("cannot create the window of " + form.ClassName());
  }
  // The other forms shown wait behind the modal one, as a modal dialog's owner does.
  std::vector<HWND> waiting;
  for (const auto& [other, windows] : FWindows)
    if (other != &form && windows->window && IsWindowEnabled(windows->window)) {
      EnableWindow(windows->window, FALSE);
      waiting.push_back(windows->window);
    }
  ShowWindow(w->window, SW_SHOWNORMAL);
  SetForegroundWindow(w->window);
  if (form.OnShow) Guarded(*w, [&] { form.OnShow(); });
  // The keyboard starts where OnShow put it, else on the default button, as in the system's
  // dialogs, so that Enter goes on (not the first button, which may be Back).
  if (!w->error && GetFocus() != w->window && !IsChild(w->window, GetFocus())) SetFocus(w->window);
  KeepFocus(*w);
  MarkDefaultButton(*w);
  MSG msg;
  while (form.ModalResult() == mrNone && !w->error) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(int(msg.wParam));  // the program's own loop ends too
      break;
    }
    if (got < 0) break;
    if (IsDialogMessageW(w->window, &msg)) {
      MarkDefaultButton(*w);
    } else {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  std::exception_ptr error = w->error;
  if (form.ModalResult() == mrNone) form.SetModalResult(mrCancel);
  // Before the modal window goes, so that the activation passes to one of them.
  for (HWND window : waiting)
    if (IsWindow(window)) EnableWindow(window, TRUE);
  DestroyWindows(form);
  if (error) std::rethrow_exception(error);
  return form.ModalResult();
}

void Win32Renderer::ShowForm(TForm& form) {
  CreateWindows(form);
  HWND window = FWindows[&form]->window;
  if (!window) {
    DestroyWindows(form);
    throw std::runtime_error("cannot create the window of " + form.ClassName());
  }
  // On top of the others, where it was made and as large.
  SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  UpdateWindow(window);
}

void Win32Renderer::HideForm(TForm& form) {
  auto it = FWindows.find(&form);
  if (it != FWindows.end() && it->second->window) ShowWindow(it->second->window, SW_HIDE);
}

void Win32Renderer::FormChanged(TForm& form) {
  auto it = FWindows.find(&form);
  if (it != FWindows.end() && it->second->window)
    SetWindowTextW(it->second->window, Wide(form.Caption()).c_str());
}

void Win32Renderer::ControlChanged(TControl& control) {
  auto it = FWindows.find(&control.Owner());
  if (it == FWindows.end()) return;
  FormWindows& w = *it->second;
  for (FormWindows::Child& child : w.children)
    if (child.control == &control && Synced(child)) SyncControl(w, child, false);
  if (control.Kind() == TControlKind::Button) MarkDefaultButton(w);
  if (!control.Visible() || !control.Enabled()) CheckFocusLater(w);
}

void Win32Renderer::ProcessMessages() {
  // Keys keep working in our forms (Tab, Enter, Esc, Alt+letter) during a long task too.
  PumpMessages(QuitMessage::Repost, [this](MSG& msg) {
    HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    if (!root) return false;
    for (const auto& [form, windows] : FWindows)
      if (windows->window == root && IsDialogMessageW(root, &msg)) {
        MarkDefaultButton(*windows);
        return true;
      }
    return false;
  });
}

void Win32Renderer::FormDestroyed(TForm& form) { DestroyWindows(form); }

void Win32Renderer::FocusControl(TControl& control) {
  auto it = FWindows.find(&control.Owner());
  if (it == FWindows.end()) return;
  for (const FormWindows::Child& child : it->second->children)
    if (child.control == &control && child.window && IsWindowVisible(child.window)) {
      SetFocus(child.window);
      MarkDefaultButton(*it->second);
    }
}

void* Win32Renderer::FormWindow(const TForm& form) const {
  auto it = FWindows.find(&form);
  return it == FWindows.end() ? nullptr : it->second->window;
}

void* Win32Renderer::ControlWindow(const TControl& control) const {
  auto it = FWindows.find(&control.Owner());
  if (it == FWindows.end()) return nullptr;
  for (const FormWindows::Child& child : it->second->children)
    if (child.control == &control) return child.window;
  return nullptr;
}

}  // namespace setupkit::forms
