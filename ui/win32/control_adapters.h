#pragma once
// Inside the Win32 renderer: the windows of one shown form, and what the renderer knows of each
// control kind. Not for use outside ui/win32/.
#include <windows.h>

#include <exception>
#include <string>
#include <vector>

#include "common/encoding.h"
#include "ui/win32/Win32Renderer.h"

namespace setupkit::forms {

struct Win32Renderer::FormWindows {
  struct Child {
    TControl* control = nullptr;
    HWND window = nullptr;   // null for a kind the form paints itself
    HGDIOBJ held = nullptr;  // a GDI object the kind keeps for the control, deleted with the form
  };
  TForm* form = nullptr;
  HINSTANCE instance = nullptr;  // the module whose bitmap resources pictures name
  HWND window = nullptr;
  // In the form's control order; child i has the id kFirstControlId + i.
  std::vector<Child> children;
  std::vector<HFONT> fonts;  // the form's own first
  std::vector<ATOM> atoms;
  std::exception_ptr error;  // a handler's failure, raised again from ShowModal
};

using FormWindows = Win32Renderer::FormWindows;

inline constexpr int kFirstControlId = 100;

// Lenient: a text that is not valid GBK still shows, with replacement characters.
inline std::wstring Wide(const std::string& gbk) { return GbkToWide(gbk, Unmappable::Replace); }

// The form's background within area (form coordinates), drawn into dc whose origin is at area's
// top left: the face colour, then what window-less kinds paint, in control order.
void PaintBackground(FormWindows& w, HDC dc, const RECT& area);

// Everything kind-specific the renderer does. A null function means the kind does not take part.
struct ControlAdapter {
  TControlKind kind;
  // Null: no window; the form paints the control beneath its children (see paint).
  const wchar_t* windowClass;
  DWORD style;  // besides WS_CHILD
  // The control's own font, when it has one; others use the form's.
  const TFont* (*font)(const TControl& control);
  // Puts the control's state on its window; may change the size the window gets.
  void (*sync)(FormWindows& w, FormWindows::Child& child, int& width, int& height);
  // A WM_COMMAND notification from the control's window; exceptions reach the form's loop.
  void (*command)(TControl& control, WORD notification);
  // WM_CTLCOLORSTATIC for the control's window: the brush to paint with.
  LRESULT (*colorStatic)(FormWindows& w, TControl& control, HWND window, HDC dc);
  // Painting of a window-less control into dc, whose origin is at form point origin.
  void (*paint)(const FormWindows::Child& child, HDC dc, POINT origin);
};

const ControlAdapter& AdapterFor(TControlKind kind);

}  // namespace setupkit::forms
