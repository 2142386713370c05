#pragma once
// Inside the Win32 renderer: the windows of one shown form, and what the renderer knows of each
// control kind. Not for use outside ui/win32/.
#include <windows.h>

#include <exception>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/encoding.h"
#include "ui/win32/Win32Renderer.h"

namespace setupkit::forms {

struct Win32Renderer::FormWindows {
  struct Child {
    TControl* control = nullptr;
    HWND window = nullptr;   // null for a kind the form paints itself
    int id = 0;              // the window's id, and the timer's
    HGDIOBJ held = nullptr;  // a GDI object the kind keeps for the control, deleted with the form
    bool alpha = false;      // held is a premultiplied 32-bit picture
    uint64_t version = 0;    // a list view's TListView::RowsVersion on its window
  };
  TForm* form = nullptr;
  HINSTANCE instance = nullptr;  // the module whose bitmap resources pictures name
  // Dots per inch the windows are made for: form coordinates, fonts and pictures are in units
  // of 1/96 inch, so at 96 they are pixels.
  int dpi = 96;
  HWND window = nullptr;
  // In the form's control order; child i has the id kFirstControlId + i.
  std::vector<Child> children;
  std::vector<HFONT> fonts;  // the form's own first
  std::vector<ATOM> atoms;
  std::exception_ptr error;  // a handler's failure, raised again from ShowModal
  // Points at these windows while they exist; objects handed to screen readers may outlive
  // them and look here first.
  std::shared_ptr<FormWindows*> alive;
  // Set while state is put on the windows: what they report back then is our own doing.
  bool syncing = false;
  // A kCheckFocusMessage is on its way.
  bool focusCheckPosted = false;
  // Pictures paint boxes drew, decoded once: by TPicture::Identity.
  struct Decoded {
    TPicture picture;  // kept, so its identity is not reused while it is here
    HBITMAP bitmap = nullptr;
    bool alpha = false;  // some pixels are see-through (premultiplied)
  };
  std::map<const void*, Decoded> pictures;
  // What each tree view's window holds, node by node, as last synced.
  struct TreeItem {
    void* item = nullptr;  // the HTREEITEM
    bool hasChildren = false;
    bool expanded = false;
  };
  std::map<const TControl*, std::vector<TreeItem>> trees;
};

using FormWindows = Win32Renderer::FormWindows;

inline constexpr int kFirstControlId = 100;

// Posted to a form's window after a change that may have taken the focus away.
inline constexpr UINT kCheckFocusMessage = WM_APP + 0x51;

// The window class of panels: the form's own window procedure, so what their controls report
// reaches the form.
inline constexpr const wchar_t* kPanelClass = L"setupkit.Panel";

// No exception may unwind through the system's code: the first is kept for ShowModal.
template <typename F>
void Guarded(FormWindows& w, F&& f) {
  try {
    f();
  } catch (...) {
    if (!w.error) w.error = std::current_exception();
  }
}

// A length in form units, in pixels.
inline int Scaled(const FormWindows& w, int units) { return MulDiv(units, w.dpi, 96); }

// The child of the form that has this window.
FormWindows::Child* ChildOf(FormWindows& w, HWND window);

// Lenient: a text that is not valid GBK still shows, with replacement characters.
inline std::wstring Wide(const std::string& gbk) { return GbkToWide(gbk, Unmappable::Replace); }

// The form's background within area (form coordinates), drawn into dc whose origin is at area's
// top left: the face colour, then what window-less kinds paint, in control order.
void PaintBackground(FormWindows& w, HDC dc, const RECT& area);

// Everything kind-specific the renderer does. A null function means the kind does not take part.
// Nothing reaches command or notify while the renderer syncs (FormWindows::syncing).
struct ControlAdapter {
  TControlKind kind;
  // Null: no window; the form paints the control beneath its children (see paint).
  const wchar_t* windowClass;
  DWORD style;  // besides WS_CHILD
  DWORD exStyle;
  // Before the first window of the kind is made: false when its window class cannot be had.
  bool (*prepare)();
  // The control's own font, when it has one; others use the form's.
  const TFont* (*font)(const TControl& control);
  // Once the window exists.
  void (*created)(FormWindows& w, FormWindows::Child& child);
  // Puts the control's state on its window; may change the size the window gets.
  void (*sync)(FormWindows& w, FormWindows::Child& child, int& width, int& height);
  // A WM_COMMAND notification from the control's window; exceptions reach the form's loop.
  void (*command)(FormWindows& w, FormWindows::Child& child, WORD notification);
  // A WM_NOTIFY from the control's window.
  LRESULT (*notify)(FormWindows& w, FormWindows::Child& child, const NMHDR& header);
  // WM_CTLCOLORSTATIC for the control's window: the brush to paint with.
  LRESULT (*colorStatic)(FormWindows& w, TControl& control, HWND window, HDC dc);
  // Painting of a window-less control into dc, whose origin is at form point origin.
  void (*paint)(FormWindows& w, const FormWindows::Child& child, HDC dc, POINT origin);
  // What the control's own window draws over the form's background (a panel's bevel).
  void (*decorate)(const FormWindows::Child& child, HDC dc, const RECT& client);
  // The control's timer (id: the child's id) has fired.
  void (*timer)(TControl& control);
};

const ControlAdapter& AdapterFor(TControlKind kind);

// The answer to WM_GETOBJECT for a window of the form (the form's, a panel's or a control's):
// the object screen readers read the control through; 0 when there is none to give.
LRESULT AccessibleObjectFor(FormWindows& w, HWND window, WPARAM wParam, LPARAM lParam);

// A picture file decoded through the Windows Imaging Component into a premultiplied 32-bit
// bitmap; null when it is not a picture WIC reads, or too large to hold. alpha tells whether any
// pixel is see-through: an opaque picture is drawn (and scaled, smoothly) as a plain bitmap.
HBITMAP DecodePicture(const std::vector<uint8_t>& file, bool* alpha = nullptr);

}  // namespace setupkit::forms
