#include "ui/win32/Win32Renderer.h"

#include <windows.h>
#include <commctrl.h>

#include <cstring>
#include <exception>
#include <vector>

#include "common/encoding.h"

namespace setupkit::forms {

struct Win32Renderer::FormWindows {
  TForm* form = nullptr;
  HWND window = nullptr;
  std::vector<std::pair<TControl*, HWND>> children;
  std::vector<HFONT> fonts;
  // Pictures are painted by the form itself, beneath every child, so see-through labels over
  // them can paint the same background.
  std::vector<std::pair<TImage*, HBITMAP>> pictures;
  std::vector<ATOM> atoms;
  std::exception_ptr error;  // a handler's failure, raised again from ShowModal
};

namespace {

constexpr int kFirstControlId = 100;

// Lenient: a text that is not valid GBK still shows, with replacement characters.
std::wstring Wide(const std::string& gbk) { return GbkToWide(gbk, Unmappable::Replace); }

HFONT MakeFont(const TFont& font) {
  return CreateFontW(-font.Height, 0, 0, 0, font.Bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                     GB2312_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, Wide(font.Name).c_str());
}

// A BMP file held in memory; null when the bytes are not one.
HBITMAP BitmapFromFile(const std::vector<uint8_t>& file) {
  if (file.size() < sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER)) return nullptr;
  BITMAPFILEHEADER header;
  std::memcpy(&header, file.data(), sizeof header);
  if (header.bfType != 0x4D42 || header.bfOffBits >= file.size()) return nullptr;
  const auto* info = reinterpret_cast<const BITMAPINFO*>(file.data() + sizeof header);
  const LONG height =
      info->bmiHeader.biHeight < 0 ? -info->bmiHeader.biHeight : info->bmiHeader.biHeight;
  const uint64_t stride =
      (uint64_t(info->bmiHeader.biWidth) * info->bmiHeader.biBitCount + 31) / 32 * 4;
  if (info->bmiHeader.biWidth <= 0 || stride * uint64_t(height) > file.size() - header.bfOffBits)
    return nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP bitmap = CreateDIBitmap(screen, &info->bmiHeader, CBM_INIT,
                                  file.data() + header.bfOffBits, info, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  return bitmap;
}

Win32Renderer::FormWindows* WindowsOf(HWND window) {
  return reinterpret_cast<Win32Renderer::FormWindows*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

TControl* ControlOf(Win32Renderer::FormWindows& w, HWND child) {
  for (auto& [control, hwnd] : w.children)
    if (hwnd == child) return control;
  return nullptr;
}

// The form's background within area (form coordinates), drawn into dc whose origin is at
// area's top left.
void PaintBackground(Win32Renderer::FormWindows& w, HDC dc, const RECT& area) {
  RECT fill{0, 0, area.right - area.left, area.bottom - area.top};
  FillRect(dc, &fill, GetSysColorBrush(COLOR_BTNFACE));
  HDC memory = CreateCompatibleDC(dc);
  for (auto& [image, bitmap] : w.pictures) {
    if (!image->Visible() || !bitmap) continue;
    BITMAP info;
    GetObjectW(bitmap, sizeof info, &info);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(dc, image->Bounds().Left - area.left, image->Bounds().Top - area.top, info.bmWidth,
           info.bmHeight, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
  }
  DeleteDC(memory);
}

LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, LONG_PTR(create->lpCreateParams));
  }
  Win32Renderer::FormWindows* w = WindowsOf(window);
  if (!w || !w->form) return DefWindowProcW(window, message, wParam, lParam);
  switch (message) {
    case WM_COMMAND:
      if (HIWORD(wParam) == BN_CLICKED) {
        const size_t index = size_t(LOWORD(wParam)) - kFirstControlId;
        if (index < w->children.size() &&
            w->children[index].first->Kind() == TControlKind::Button) {
          // No exception may unwind through the system's code: keep it for ShowModal.
          try {
            static_cast<TButton*>(w->children[index].first)->Click();
          } catch (...) {
            if (!w->error) w->error = std::current_exception();
          }
        }
        return 0;
      }
      break;
    case WM_ERASEBKGND:
      return 1;  // all of it is painted in WM_PAINT
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      RECT client;
      GetClientRect(window, &client);
      PaintBackground(*w, dc, client);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_CLOSE:
      try {
        w->form->Close();
      } catch (...) {
        if (!w->error) w->error = std::current_exception();
      }
      return 0;
    case WM_CTLCOLORSTATIC: {
      TControl* control = ControlOf(*w, reinterpret_cast<HWND>(lParam));
      if (control && control->Kind() == TControlKind::Label) {
        auto* label = static_cast<TLabel*>(control);
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, label->Font().Color);
        if (label->Transparent()) {
          const TBounds& b = label->Bounds();
          RECT area{b.Left, b.Top, b.Left + b.Width, b.Top + b.Height};
          RECT client;
          GetClientRect(reinterpret_cast<HWND>(lParam), &client);
          area.right = area.left + client.right;
          area.bottom = area.top + client.bottom;
          PaintBackground(*w, dc, area);
          SetBkMode(dc, TRANSPARENT);
          return LRESULT(GetStockObject(NULL_BRUSH));
        }
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        return LRESULT(GetSysColorBrush(COLOR_BTNFACE));
      }
      break;
    }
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

void SyncControl(Win32Renderer::FormWindows& w, TControl& control, HWND hwnd, bool created) {
  const TBounds& b = control.Bounds();
  int width = b.Width, height = b.Height;
  switch (control.Kind()) {
    case TControlKind::Label: {
      auto& label = static_cast<TLabel&>(control);
      if (width <= 0) width = w.form->ClientWidth() - b.Left;  // an auto-sized label
      if (height <= 0) height = label.Font().Height + 4;
      SetWindowTextW(hwnd, Wide(label.Caption()).c_str());
      LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE) & ~LONG_PTR(0x1F);
      SetWindowLongPtrW(hwnd, GWL_STYLE, style | (label.WordWrap() ? SS_LEFT : SS_LEFTNOWORDWRAP));
      break;
    }
    case TControlKind::Button: {
      auto& button = static_cast<TButton&>(control);
      SetWindowTextW(hwnd, Wide(button.Caption()).c_str());
      EnableWindow(hwnd, button.Enabled());
      break;
    }
    case TControlKind::ProgressBar: {
      auto& bar = static_cast<TProgressBar&>(control);
      SendMessageW(hwnd, PBM_SETRANGE32, WPARAM(bar.Min()), LPARAM(bar.Max()));
      SendMessageW(hwnd, PBM_SETPOS, WPARAM(bar.Position()), 0);
      break;
    }
    case TControlKind::Image: {
      auto& image = static_cast<TImage&>(control);
      HBITMAP bitmap = image.ResourceId()
                           ? static_cast<HBITMAP>(LoadImageW(
                                 GetModuleHandleW(nullptr), MAKEINTRESOURCEW(image.ResourceId()),
                                 IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION))
                           : BitmapFromFile(image.Bitmap());
      for (auto& [picture, held] : w.pictures)
        if (picture == &image) {
          if (held) DeleteObject(held);
          held = bitmap;
        }
      InvalidateRect(w.window, nullptr, TRUE);
      return;
    }
    case TControlKind::Bevel:
      height = 2;
      break;
  }
  MoveWindow(hwnd, b.Left, b.Top, width, height, !created);
  ShowWindow(hwnd, control.Visible() ? SW_SHOWNA : SW_HIDE);
  if (!created) InvalidateRect(hwnd, nullptr, TRUE);
}

HWND CreateControl(Win32Renderer::FormWindows& w, TControl& control, int id, HINSTANCE instance) {
  const wchar_t* windowClass = L"STATIC";
  DWORD style = WS_CHILD;
  switch (control.Kind()) {
    case TControlKind::Label:
      style |= SS_LEFT;
      break;
    case TControlKind::Button:
      windowClass = L"BUTTON";
      style |= WS_TABSTOP | BS_PUSHBUTTON;
      break;
    case TControlKind::ProgressBar:
      windowClass = PROGRESS_CLASSW;
      break;
    case TControlKind::Image:
      return nullptr;  // painted by the form
    case TControlKind::Bevel:
      style |= SS_ETCHEDHORZ;
      break;
  }
  const TBounds& b = control.Bounds();
  HWND hwnd = CreateWindowExW(0, windowClass, L"", style, b.Left, b.Top, b.Width, b.Height,
                              w.window, reinterpret_cast<HMENU>(INT_PTR(id)), instance, nullptr);
  if (!hwnd) return nullptr;
  HFONT font = w.fonts.front();
  if (control.Kind() == TControlKind::Label &&
      static_cast<TLabel&>(control).Font() != w.form->Font) {
    font = MakeFont(static_cast<TLabel&>(control).Font());
    w.fonts.push_back(font);
  }
  SendMessageW(hwnd, WM_SETFONT, WPARAM(font), FALSE);
  if (ATOM atom = GlobalAddAtomW(Wide(control.Name()).c_str())) {
    w.atoms.push_back(atom);
    SetPropW(hwnd, kControlNameProperty, reinterpret_cast<HANDLE>(uintptr_t(atom)));
  }
  return hwnd;
}

}  // namespace

Win32Renderer::Win32Renderer(void* instance) : FInstance(instance) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
}

Win32Renderer::~Win32Renderer() {
  while (!FWindows.empty()) DestroyWindows(*FWindows.begin()->second->form);
}

void Win32Renderer::CreateWindows(TForm& form) {
  if (FWindows.count(&form)) return;
  HINSTANCE instance = FInstance ? static_cast<HINSTANCE>(FInstance) : GetModuleHandleW(nullptr);
  const std::wstring className = Wide(form.ClassName());
  RegisterFormClass(instance, className);

  auto* w = new FormWindows;
  w->form = &form;
  FWindows[&form] = w;
  w->fonts.push_back(MakeFont(form.Font));

  DWORD style = WS_CLIPCHILDREN;
  switch (form.BorderStyle) {
    case TBorderStyle::None:
      style |= WS_POPUP;
      break;
    case TBorderStyle::Single:
    case TBorderStyle::Dialog:
      style |= WS_CAPTION | WS_SYSMENU;
      break;
  }
  if (form.MinimizeBox) style |= WS_MINIMIZEBOX;
  const DWORD exStyle = form.BorderStyle == TBorderStyle::Dialog ? WS_EX_DLGMODALFRAME : 0;
  RECT frame{0, 0, form.ClientWidth(), form.ClientHeight()};
  AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  const int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  w->window = CreateWindowExW(exStyle, className.c_str(), Wide(form.Caption()).c_str(), style, x, y,
                              width, height, nullptr, nullptr, instance, w);
  if (!w->window) return;
  SendMessageW(w->window, WM_SETFONT, WPARAM(w->fonts.front()), FALSE);

  int id = kFirstControlId;
  for (const auto& control : form.Controls()) {
    HWND hwnd = CreateControl(*w, *control, id++, instance);
    w->children.emplace_back(control.get(), hwnd);
    if (control->Kind() == TControlKind::Image) {
      w->pictures.emplace_back(static_cast<TImage*>(control.get()), nullptr);
      SyncControl(*w, *control, nullptr, true);
    } else if (hwnd) {
      SyncControl(*w, *control, hwnd, true);
    }
  }
}

void Win32Renderer::DestroyWindows(TForm& form) {
  auto it = FWindows.find(&form);
  if (it == FWindows.end()) return;
  FormWindows* w = it->second;
  FWindows.erase(it);
  for (auto& [control, hwnd] : w->children)
    if (hwnd) RemovePropW(hwnd, kControlNameProperty);
  if (w->window) {
    SetWindowLongPtrW(w->window, GWLP_USERDATA, 0);
    DestroyWindow(w->window);
  }
  for (ATOM atom : w->atoms) GlobalDeleteAtom(atom);
  for (HFONT font : w->fonts) DeleteObject(font);
  for (auto& [image, bitmap] : w->pictures)
    if (bitmap) DeleteObject(bitmap);
  delete w;
}

int Win32Renderer::ShowModal(TForm& form) {
  CreateWindows(form);
  FormWindows* w = FWindows[&form];
  if (!w->window) {
    DestroyWindows(form);
    throw std::runtime_error("cannot create the window of " + form.ClassName());
  }
  ShowWindow(w->window, SW_SHOWNORMAL);
  SetForegroundWindow(w->window);
  MSG msg;
  while (form.ModalResult() == mrNone && !w->error) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(int(msg.wParam));  // the program's own loop ends too
      break;
    }
    if (got < 0) break;
    if (!IsDialogMessageW(w->window, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  std::exception_ptr error = w->error;
  if (form.ModalResult() == mrNone) form.SetModalResult(mrCancel);
  DestroyWindows(form);
  if (error) std::rethrow_exception(error);
  return form.ModalResult();
}

void Win32Renderer::FormChanged(TForm& form) {
  auto it = FWindows.find(&form);
  if (it != FWindows.end() && it->second->window)
    SetWindowTextW(it->second->window, Wide(form.Caption()).c_str());
}

void Win32Renderer::ControlChanged(TControl& control) {
  auto it = FWindows.find(&control.Owner());
  if (it == FWindows.end()) return;
  for (auto& [c, hwnd] : it->second->children)
    if (c == &control && (hwnd || c->Kind() == TControlKind::Image))
      SyncControl(*it->second, control, hwnd, false);
}

void Win32Renderer::ProcessMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(int(msg.wParam));
      return;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void Win32Renderer::FormDestroyed(TForm& form) { DestroyWindows(form); }

void* Win32Renderer::FormWindow(const TForm& form) const {
  auto it = FWindows.find(&form);
  return it == FWindows.end() ? nullptr : it->second->window;
}

void* Win32Renderer::ControlWindow(const TControl& control) const {
  auto it = FWindows.find(&control.Owner());
  if (it == FWindows.end()) return nullptr;
  for (auto& [c, hwnd] : it->second->children)
    if (c == &control) return hwnd;
  return nullptr;
}

}  // namespace setupkit::forms
