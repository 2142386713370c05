#include "ui/win32/control_adapters.h"

#include <commctrl.h>
#include <richedit.h>
#include <windowsx.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace setupkit::forms {
namespace {

using Microsoft::WRL::ComPtr;

// Pictures beyond this many pixels are refused rather than held (a page picture has 171,185).
constexpr uint64_t kMaxPicturePixels = uint64_t(1) << 25;

std::wstring WindowText(HWND window) {
  std::wstring text(size_t(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(size_t(GetWindowTextW(window, text.data(), int(text.size()))));
  return text;
}

std::string WindowTextGbk(HWND window) {
  return WideToGbk(WindowText(window), Unmappable::Replace);
}

void SetStyle(HWND window, LONG_PTR mask, LONG_PTR bits) {
  const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
  if ((style & mask) != bits) SetWindowLongPtrW(window, GWL_STYLE, (style & ~mask) | bits);
}

// Everything beneath a windowed control may have changed: the form and its panels paint again.
void RepaintForm(FormWindows& w) {
  RedrawWindow(w.window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

// Draws bitmap at x, y: at its own size in form units (scaled like the form), or stretched to
// width × height pixels.
void DrawBitmap(const FormWindows& w, HDC dc, HBITMAP bitmap, bool alpha, int x, int y, int width,
                int height, bool stretch) {
  BITMAP info;
  if (!GetObjectW(bitmap, sizeof info, &info)) return;
  if (!stretch) {
    width = Scaled(w, info.bmWidth);
    height = Scaled(w, info.bmHeight);
    stretch = width != info.bmWidth || height != info.bmHeight;
  }
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(memory, bitmap);
  if (alpha) {
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    AlphaBlend(dc, x, y, width, height, memory, 0, 0, info.bmWidth, info.bmHeight, blend);
  } else if (stretch) {
    SetStretchBltMode(dc, HALFTONE);
    SetBrushOrgEx(dc, 0, 0, nullptr);
    StretchBlt(dc, x, y, width, height, memory, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
  } else {
    BitBlt(dc, x, y, width, height, memory, 0, 0, SRCCOPY);
  }
  SelectObject(memory, old);
  DeleteDC(memory);
}

// The form's background under window, drawn into dc, so the control shows what lies beneath it.
LRESULT SeeThrough(FormWindows& w, HWND window, HDC dc) {
  RECT client;
  GetClientRect(window, &client);
  POINT origin{0, 0};
  MapWindowPoints(window, w.window, &origin, 1);
  RECT area{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
  PaintBackground(w, dc, area);
  SetBkMode(dc, TRANSPARENT);
  return LRESULT(GetStockObject(NULL_BRUSH));
}

// Label: a static text in its own font and colour; a see-through one shows the form's background.
// It takes the mouse only when something listens, so other labels never swallow clicks.

const TFont* LabelFont(const TControl& control) {
  return &static_cast<const TLabel&>(control).Font();
}

// The width of a label's one-line text in form units, as the static control draws it ("&" marks
// a mnemonic), plus one for the rounding back to pixels.
int TextWidth(const FormWindows& w, HWND window, const std::wstring& text) {
  if (text.empty()) return 1;
  HDC dc = GetDC(window);
  HGDIOBJ old = SelectObject(dc, HGDIOBJ(SendMessageW(window, WM_GETFONT, 0, 0)));
  RECT r{0, 0, 0, 0};
  DrawTextW(dc, text.c_str(), int(text.size()), &r, DT_CALCRECT | DT_SINGLELINE);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  return int((int64_t(r.right) * 96 + w.dpi - 1) / w.dpi) + 1;
}

void SyncLabel(FormWindows& w, FormWindows::Child& child, int& width, int& height) {
  auto& label = static_cast<TLabel&>(*child.control);
  const std::wstring caption = Wide(label.Caption());
  // Without a width the label is as wide as its text, so the blank beside it takes no clicks.
  if (width <= 0) width = TextWidth(w, child.window, caption);
  if (height <= 0) height = label.Font().Height + 4;
  SetWindowTextW(child.window, caption.c_str());
  const bool mouse = label.OnClick || label.OnMouseEnter || label.OnMouseLeave ||
                     label.Cursor() != TCursor::Default;
  SetStyle(child.window, SS_TYPEMASK | SS_NOTIFY | WS_TABSTOP,
           (label.WordWrap() ? SS_LEFT : SS_LEFTNOWORDWRAP) | (mouse ? SS_NOTIFY : 0) |
               (label.Link ? WS_TABSTOP : 0));
}

LRESULT CALLBACK LabelMouseProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                UINT_PTR id, DWORD_PTR data) {
  constexpr const wchar_t* kInside = L"setupkit.Inside";
  auto& w = *reinterpret_cast<FormWindows*>(data);
  FormWindows::Child* child = ChildOf(w, window);
  switch (message) {
    case WM_MOUSEMOVE:
      if (child && !GetPropW(window, kInside)) {
        SetPropW(window, kInside, HANDLE(1));
        TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, window, 0};
        TrackMouseEvent(&track);
        auto& label = static_cast<TLabel&>(*child->control);
        if (label.OnMouseEnter) Guarded(w, [&] { label.OnMouseEnter(); });
      }
      break;
    case WM_MOUSELEAVE:
      RemovePropW(window, kInside);
      if (child) {
        auto& label = static_cast<TLabel&>(*child->control);
        if (label.OnMouseLeave) Guarded(w, [&] { label.OnMouseLeave(); });
      }
      break;
    // A link takes Enter and Space as a click, and shows when it has the focus.
    case WM_GETDLGCODE:
      if (child && static_cast<TLabel&>(*child->control).Link) {
        const auto* msg = reinterpret_cast<const MSG*>(lParam);
        const bool enter = msg && msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN;
        return DefSubclassProc(window, message, wParam, lParam) | (enter ? DLGC_WANTMESSAGE : 0);
      }
      break;
    case WM_KEYDOWN:
      if (child && static_cast<TLabel&>(*child->control).Link &&
          (wParam == VK_RETURN || wParam == VK_SPACE)) {
        auto& label = static_cast<TLabel&>(*child->control);
        Guarded(w, [&] { label.Click(); });
        return 0;
      }
      break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      InvalidateRect(window, nullptr, TRUE);
      break;
    case WM_PAINT: {
      const LRESULT painted = DefSubclassProc(window, message, wParam, lParam);
      if (child && static_cast<TLabel&>(*child->control).Link && GetFocus() == window) {
        RECT client;
        GetClientRect(window, &client);
        HDC dc = GetDC(window);
        DrawFocusRect(dc, &client);
        ReleaseDC(window, dc);
      }
      return painted;
    }
    case WM_NCDESTROY:
      RemovePropW(window, kInside);
      RemoveWindowSubclass(window, LabelMouseProc, id);
      break;
  }
  return DefSubclassProc(window, message, wParam, lParam);
}

void LabelCreated(FormWindows& w, FormWindows::Child& child) {
  SetWindowSubclass(child.window, LabelMouseProc, 1, DWORD_PTR(&w));
}

void LabelCommand(FormWindows&, FormWindows::Child& child, WORD notification) {
  if (notification == STN_CLICKED) static_cast<TLabel&>(*child.control).Click();
}

LRESULT LabelColor(FormWindows& w, TControl& control, HWND window, HDC dc) {
  auto& label = static_cast<TLabel&>(control);
  SetTextColor(dc, label.Font().Color);
  if (label.Transparent()) return SeeThrough(w, window, dc);
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  return LRESULT(GetSysColorBrush(COLOR_BTNFACE));
}

// Button: a push button whose clicks reach OnClick (the renderer marks the default one).

void SyncButton(FormWindows&, FormWindows::Child& child, int&, int&) {
  auto& button = static_cast<TButton&>(*child.control);
  SetWindowTextW(child.window, Wide(button.Caption()).c_str());
}

void ButtonCommand(FormWindows&, FormWindows::Child& child, WORD notification) {
  if (notification == BN_CLICKED) static_cast<TButton&>(*child.control).Click();
}

// ProgressBar: the common control, with a 32-bit range.

void SyncProgressBar(FormWindows&, FormWindows::Child& child, int&, int&) {
  auto& bar = static_cast<TProgressBar&>(*child.control);
  SendMessageW(child.window, PBM_SETRANGE32, WPARAM(bar.Min()), LPARAM(bar.Max()));
  SendMessageW(child.window, PBM_SETPOS, WPARAM(bar.Position()), 0);
}

// Image: no window; the form paints the bitmap beneath its children, so see-through labels over
// it can paint the same background.

void SyncImage(FormWindows& w, FormWindows::Child& child, int&, int&) {
  auto& image = static_cast<TImage&>(*child.control);
  HBITMAP bitmap = nullptr;
  child.alpha = false;
  if (image.ResourceId()) {
    bitmap = static_cast<HBITMAP>(LoadImageW(w.instance, MAKEINTRESOURCEW(image.ResourceId()),
                                             IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  } else if (!image.Picture().Empty()) {
    bitmap = DecodePicture(image.Picture().File(), &child.alpha);
  }
  if (child.held) DeleteObject(child.held);
  child.held = bitmap;
  RepaintForm(w);
}

void PaintImage(FormWindows& w, const FormWindows::Child& child, HDC dc, POINT origin) {
  auto& image = static_cast<const TImage&>(*child.control);
  if (!image.Showing() || !child.held) return;
  const TBounds b = image.FormBounds();
  DrawBitmap(w, dc, static_cast<HBITMAP>(child.held), child.alpha, Scaled(w, b.Left) - origin.x,
             Scaled(w, b.Top) - origin.y, Scaled(w, b.Width), Scaled(w, b.Height), image.Stretch());
}

// Bevel: an etched line along the top of its bounds.

void SyncBevel(FormWindows&, FormWindows::Child&, int&, int& height) { height = 2; }

// Edit and Memo: the edit control; what the user types reaches the state and OnChange.

void SyncEdit(FormWindows&, FormWindows::Child& child, int&, int& height) {
  auto& edit = static_cast<TEdit&>(*child.control);
  if (height <= 0) height = 21;  // one line in the form's font, with the sunken border
  if (WindowTextGbk(child.window) != edit.Text())
    SetWindowTextW(child.window, Wide(edit.Text()).c_str());
  SendMessageW(child.window, EM_SETREADONLY, edit.ReadOnly(), 0);
}

void EditCommand(FormWindows&, FormWindows::Child& child, WORD notification) {
  if (notification == EN_CHANGE)
    static_cast<TEdit&>(*child.control).TextFromWindow(WindowTextGbk(child.window));
}

// CheckBox: an automatic check box, see-through like a transparent label.

void SyncCheckBox(FormWindows&, FormWindows::Child& child, int&, int&) {
  auto& box = static_cast<TCheckBox&>(*child.control);
  SetWindowTextW(child.window, Wide(box.Caption()).c_str());
  SendMessageW(child.window, BM_SETCHECK, box.Checked() ? BST_CHECKED : BST_UNCHECKED, 0);
}

void CheckBoxCommand(FormWindows&, FormWindows::Child& child, WORD notification) {
  if (notification == BN_CLICKED)
    static_cast<TCheckBox&>(*child.control)
        .CheckedFromWindow(SendMessageW(child.window, BM_GETCHECK, 0, 0) == BST_CHECKED);
}

LRESULT CheckBoxColor(FormWindows& w, TControl&, HWND window, HDC dc) {
  return SeeThrough(w, window, dc);
}

// ListView: report style; the rows are put on the window afresh when they change, and only the
// marks when only they did (a mark set back from a handler, inside the list's own notification).

void SetRowMark(HWND window, size_t row, bool checked) {
  LVITEMW state{};
  state.stateMask = LVIS_STATEIMAGEMASK;
  state.state = INDEXTOSTATEIMAGEMASK(checked ? 2 : 1);
  SendMessageW(window, LVM_SETITEMSTATE, WPARAM(row), LPARAM(&state));
}

void SyncListView(FormWindows& w, FormWindows::Child& child, int&, int&) {
  auto& list = static_cast<TListView&>(*child.control);
  HWND window = child.window;
  if (child.version == list.RowsVersion() &&
      size_t(SendMessageW(window, LVM_GETITEMCOUNT, 0, 0)) == list.Items().size()) {
    if (list.Checkboxes())
      for (size_t i = 0; i < list.Items().size(); ++i)
        SetRowMark(window, i, list.Items()[i].Checked);
    return;
  }
  child.version = list.RowsVersion();
  SetStyle(window, LVS_NOCOLUMNHEADER, list.ShowColumnHeaders() ? 0 : LVS_NOCOLUMNHEADER);
  SendMessageW(window, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT,
               LVS_EX_FULLROWSELECT | (list.Checkboxes() ? LVS_EX_CHECKBOXES : 0));
  SendMessageW(window, LVM_DELETEALLITEMS, 0, 0);
  while (SendMessageW(window, LVM_DELETECOLUMN, 0, 0)) {
  }
  for (size_t i = 0; i < list.Columns().size(); ++i) {
    std::wstring caption = Wide(list.Columns()[i].Caption);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.cx = Scaled(w, list.Columns()[i].Width);
    column.pszText = caption.data();
    SendMessageW(window, LVM_INSERTCOLUMNW, WPARAM(i), LPARAM(&column));
  }
  for (size_t i = 0; i < list.Items().size(); ++i) {
    const TListItem& item = list.Items()[i];
    std::wstring caption = Wide(item.Caption);
    LVITEMW row{};
    row.mask = LVIF_TEXT;
    row.iItem = int(i);
    row.pszText = caption.data();
    SendMessageW(window, LVM_INSERTITEMW, 0, LPARAM(&row));
    for (size_t s = 0; s < item.SubItems.size() && s + 1 < list.Columns().size(); ++s) {
      std::wstring text = Wide(item.SubItems[s]);
      LVITEMW sub{};
      sub.iSubItem = int(s + 1);
      sub.pszText = text.data();
      SendMessageW(window, LVM_SETITEMTEXTW, WPARAM(i), LPARAM(&sub));
    }
    if (list.Checkboxes()) SetRowMark(window, i, item.Checked);
  }
}

LRESULT ListViewNotify(FormWindows&, FormWindows::Child& child, const NMHDR& header) {
  if (header.code != LVN_ITEMCHANGED) return 0;
  const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
  const UINT image = (change.uNewState & LVIS_STATEIMAGEMASK) >> 12;
  if (change.iItem >= 0 && (change.uChanged & LVIF_STATE) && image &&
      ((change.uNewState ^ change.uOldState) & LVIS_STATEIMAGEMASK))
    static_cast<TListView&>(*child.control).CheckedFromWindow(size_t(change.iItem), image == 2);
  return 0;
}

// TreeView: each item carries its node's number. Nodes are only ever added (or all cleared), so
// a sync inserts the new ones and leaves the items the user opened as they are.

void SyncTreeView(FormWindows& w, FormWindows::Child& child, int&, int&) {
  auto& tree = static_cast<TTreeView&>(*child.control);
  std::vector<FormWindows::TreeItem>& items = w.trees[child.control];
  const std::vector<TTreeNode>& nodes = tree.Nodes();
  if (nodes.size() < items.size() || (!items.empty() && nodes.empty())) {
    SendMessageW(child.window, TVM_DELETEITEM, 0, LPARAM(TVI_ROOT));
    items.clear();
  }
  for (size_t i = items.size(); i < nodes.size(); ++i) {
    const TTreeNode& node = nodes[i];
    std::wstring text = Wide(node.Text);
    TVINSERTSTRUCTW insert{};
    insert.hParent =
        node.Parent < 0 ? TVI_ROOT : static_cast<HTREEITEM>(items[size_t(node.Parent)].item);
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN;
    insert.item.pszText = text.data();
    insert.item.lParam = LPARAM(i);
    insert.item.cChildren = node.HasChildren ? 1 : 0;
    items.push_back(
        {reinterpret_cast<void*>(SendMessageW(child.window, TVM_INSERTITEMW, 0, LPARAM(&insert))),
         node.HasChildren, false});
  }
  for (size_t i = 0; i < nodes.size(); ++i) {
    FormWindows::TreeItem& item = items[i];
    if (item.hasChildren != nodes[i].HasChildren) {
      TVITEMW change{};
      change.mask = TVIF_HANDLE | TVIF_CHILDREN;
      change.hItem = static_cast<HTREEITEM>(item.item);
      change.cChildren = nodes[i].HasChildren ? 1 : 0;
      SendMessageW(child.window, TVM_SETITEMW, 0, LPARAM(&change));
      item.hasChildren = nodes[i].HasChildren;
    }
    if (item.expanded != nodes[i].Expanded) {
      SendMessageW(child.window, TVM_EXPAND, nodes[i].Expanded ? TVE_EXPAND : TVE_COLLAPSE,
                   LPARAM(item.item));
      item.expanded = nodes[i].Expanded;
    }
  }
  const int selected = tree.Selected();
  HTREEITEM wanted = selected >= 0 ? static_cast<HTREEITEM>(items[size_t(selected)].item) : nullptr;
  if (reinterpret_cast<HTREEITEM>(SendMessageW(child.window, TVM_GETNEXTITEM, TVGN_CARET, 0)) !=
      wanted)
    SendMessageW(child.window, TVM_SELECTITEM, TVGN_CARET, LPARAM(wanted));
}

LRESULT TreeViewNotify(FormWindows& w, FormWindows::Child& child, const NMHDR& header) {
  auto& tree = static_cast<TTreeView&>(*child.control);
  const auto& change = reinterpret_cast<const NMTREEVIEWW&>(header);
  switch (header.code) {
    case TVN_SELCHANGEDW:
      tree.SelectedFromWindow(change.itemNew.hItem ? int(change.itemNew.lParam) : -1);
      break;
    case TVN_ITEMEXPANDINGW:
      if (change.action & TVE_EXPAND) tree.ExpandingFromWindow(int(change.itemNew.lParam));
      break;
    case TVN_ITEMEXPANDEDW: {
      const int node = int(change.itemNew.lParam);
      const bool expanded = SendMessageW(child.window, TVM_GETITEMSTATE,
                                         WPARAM(change.itemNew.hItem), TVIS_EXPANDED) != 0;
      tree.ExpandedFromWindow(node, expanded);
      std::vector<FormWindows::TreeItem>& items = w.trees[child.control];
      if (node >= 0 && size_t(node) < items.size()) items[size_t(node)].expanded = expanded;
      break;
    }
    case NM_RCLICK: {  // a right click selects the item under the mouse
      TVHITTESTINFO hit{};
      const DWORD position = GetMessagePos();
      hit.pt = {GET_X_LPARAM(position), GET_Y_LPARAM(position)};
      ScreenToClient(child.window, &hit.pt);
      if (auto item =
              reinterpret_cast<HTREEITEM>(SendMessageW(child.window, TVM_HITTEST, 0, LPARAM(&hit))))
        SendMessageW(child.window, TVM_SELECTITEM, TVGN_CARET, LPARAM(item));
      break;
    }
  }
  return 0;
}

// ComboBox: a drop-down list; the window is taller than its bounds by the list it drops down.

void SyncComboBox(FormWindows&, FormWindows::Child& child, int&, int& height) {
  auto& combo = static_cast<TComboBox&>(*child.control);
  height = (height > 0 ? height : 21) + 160;
  SendMessageW(child.window, CB_RESETCONTENT, 0, 0);
  for (const std::string& item : combo.Items())
    SendMessageW(child.window, CB_ADDSTRING, 0, LPARAM(Wide(item).c_str()));
  SendMessageW(child.window, CB_SETCURSEL, WPARAM(combo.ItemIndex()), 0);
}

void ComboBoxCommand(FormWindows&, FormWindows::Child& child, WORD notification) {
  if (notification == CBN_SELCHANGE)
    static_cast<TComboBox&>(*child.control)
        .ItemIndexFromWindow(int(SendMessageW(child.window, CB_GETCURSEL, 0, 0)));
}

// PaintBox: no window; its handler paints beneath the windowed controls, through a canvas.

const FormWindows::Decoded* PictureBitmap(FormWindows& w, const TPicture& picture) {
  if (picture.Empty()) return nullptr;
  auto it = w.pictures.find(picture.Identity());
  if (it == w.pictures.end()) {
    FormWindows::Decoded decoded{picture};
    decoded.bitmap = DecodePicture(picture.File(), &decoded.alpha);
    it = w.pictures.emplace(picture.Identity(), std::move(decoded)).first;
  }
  return it->second.bitmap ? &it->second : nullptr;
}

// Coordinates in form units, from the paint box's top left at origin (pixels).
class Win32Canvas : public TCanvas {
 public:
  Win32Canvas(FormWindows& w, HDC dc, POINT origin) : w_(w), dc_(dc), origin_(origin) {}
  void Draw(int x, int y, const TPicture& picture) override {
    if (const FormWindows::Decoded* decoded = PictureBitmap(w_, picture))
      DrawBitmap(w_, dc_, decoded->bitmap, decoded->alpha, origin_.x + Scaled(w_, x),
                 origin_.y + Scaled(w_, y), 0, 0, false);
  }
  void StretchDraw(const TBounds& area, const TPicture& picture) override {
    if (const FormWindows::Decoded* decoded = PictureBitmap(w_, picture)) {
      const RECT r = Pixels(area);
      DrawBitmap(w_, dc_, decoded->bitmap, decoded->alpha, r.left, r.top, r.right - r.left,
                 r.bottom - r.top, true);
    }
  }
  void FillRect(const TBounds& area, uint32_t color) override {
    HBRUSH brush = CreateSolidBrush(color);
    const RECT r = Pixels(area);
    ::FillRect(dc_, &r, brush);
    DeleteObject(brush);
  }

 private:
  RECT Pixels(const TBounds& area) const {
    return {origin_.x + Scaled(w_, area.Left), origin_.y + Scaled(w_, area.Top),
            origin_.x + Scaled(w_, area.Left + area.Width),
            origin_.y + Scaled(w_, area.Top + area.Height)};
  }

  FormWindows& w_;
  HDC dc_;
  POINT origin_;
};

void SyncPaintBox(FormWindows& w, FormWindows::Child&, int&, int&) { RepaintForm(w); }

void PaintPaintBox(FormWindows& w, const FormWindows::Child& child, HDC dc, POINT origin) {
  auto& box = static_cast<TPaintBox&>(*child.control);
  if (!box.Showing() || !box.OnPaint) return;
  const TBounds b = box.FormBounds();
  const POINT at{Scaled(w, b.Left) - origin.x, Scaled(w, b.Top) - origin.y};
  const int saved = SaveDC(dc);
  IntersectClipRect(dc, at.x, at.y, at.x + Scaled(w, b.Width), at.y + Scaled(w, b.Height));
  Win32Canvas canvas(w, dc, at);
  Guarded(w, [&] { box.Paint(canvas); });
  RestoreDC(dc, saved);
}

// Panel: a window of our own class that paints the form's background under it, then its bevel.

void SyncPanel(FormWindows&, FormWindows::Child& child, int&, int&) {
  InvalidateRect(child.window, nullptr, TRUE);
}

void DecoratePanel(const FormWindows::Child& child, HDC dc, const RECT& client) {
  const TBevelStyle bevel = static_cast<const TPanel&>(*child.control).Bevel();
  if (bevel == TBevelStyle::None) return;
  RECT edge = client;
  DrawEdge(dc, &edge, bevel == TBevelStyle::Raised ? BDR_RAISEDINNER : BDR_SUNKENOUTER, BF_RECT);
}

// Timer: a timer of the form's window, with the child's id.

void SyncTimer(FormWindows& w, FormWindows::Child& child, int&, int&) {
  auto& timer = static_cast<TTimer&>(*child.control);
  if (timer.Enabled() && timer.Interval() > 0)
    SetTimer(w.window, UINT_PTR(child.id), UINT(timer.Interval()), nullptr);
  else
    KillTimer(w.window, UINT_PTR(child.id));
}

void TimerFired(TControl& control) { static_cast<TTimer&>(control).Tick(); }

// RichEdit: the system's rich-edit control, read-only; each version of the document is streamed
// in once.

bool LoadRichEdit() {
  // From the system folder only: a module of that name beside the setup is not ours.
  static const HMODULE library =
      LoadLibraryExW(L"msftedit.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return library != nullptr;
}

constexpr const wchar_t* kDocumentVersion = L"setupkit.DocumentVersion";

// The boxes that only show text (a memo's summary, a document) keep the keys that move through
// it (arrows, PgUp, PgDn) and leave those the dialog handles (Tab, Enter, Esc) to the form, even
// when they lie on a panel, where the edit control's own Enter and Esc would find no button.
LRESULT CALLBACK ReadingKeysProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                 UINT_PTR id, DWORD_PTR) {
  if (message == WM_GETDLGCODE) {
    const LRESULT code = DefSubclassProc(window, message, wParam, lParam);
    // Tabbing in must not select the whole text either.
    return code & ~LRESULT(DLGC_WANTALLKEYS | DLGC_WANTTAB | DLGC_WANTMESSAGE | DLGC_HASSETSEL);
  }
  if (message == WM_NCDESTROY) {
    RemovePropW(window, kDocumentVersion);
    RemoveWindowSubclass(window, ReadingKeysProc, id);
  }
  return DefSubclassProc(window, message, wParam, lParam);
}

void MemoCreated(FormWindows&, FormWindows::Child& child) {
  SetWindowSubclass(child.window, ReadingKeysProc, 1, 0);
}

void RichEditCreated(FormWindows&, FormWindows::Child& child) {
  SetWindowSubclass(child.window, ReadingKeysProc, 1, 0);
  // The default limit (32K characters) would cut a long licence short.
  SendMessageW(child.window, EM_EXLIMITTEXT, 0, LPARAM(0x7FFFFFFE));
}

struct StreamSource {
  const char* data;
  size_t size;
  size_t at = 0;
};

DWORD CALLBACK ReadStreamSource(DWORD_PTR cookie, LPBYTE buffer, LONG want, LONG* got) {
  auto& source = *reinterpret_cast<StreamSource*>(cookie);
  const size_t n = std::min(size_t(want > 0 ? want : 0), source.size - source.at);
  std::memcpy(buffer, source.data + source.at, n);
  source.at += n;
  *got = LONG(n);
  return 0;
}

void SyncRichEdit(FormWindows&, FormWindows::Child& child, int&, int&) {
  auto& box = static_cast<TRichEdit&>(*child.control);
  // Plus one, so that the first version differs from a window that has none yet.
  const HANDLE version = reinterpret_cast<HANDLE>(uintptr_t(box.Version()) + 1);
  if (GetPropW(child.window, kDocumentVersion) == version) return;
  SetPropW(child.window, kDocumentVersion, version);
  const bool rtf = box.Format() == TRichEdit::TFormat::Rtf;
  StreamSource source{rtf ? box.Rtf().data() : reinterpret_cast<const char*>(box.Text().data()),
                      rtf ? box.Rtf().size() : box.Text().size() * sizeof(char16_t)};
  EDITSTREAM stream{DWORD_PTR(&source), 0, ReadStreamSource};
  SendMessageW(child.window, EM_STREAMIN, rtf ? SF_RTF : SF_TEXT | SF_UNICODE, LPARAM(&stream));
  SendMessageW(child.window, EM_SETSEL, 0, 0);
  SendMessageW(child.window, WM_VSCROLL, SB_TOP, 0);
}

// One row per kind, in TControlKind order. A new kind is its portable control in Forms.h, its
// functions above and one row here; the renderer's loops and window procedure need no change.
constexpr ControlAdapter kAdapters[] = {
    {.kind = TControlKind::Label,
     .windowClass = L"STATIC",
     .style = SS_LEFT,
     .font = LabelFont,
     .created = LabelCreated,
     .sync = SyncLabel,
     .command = LabelCommand,
     .colorStatic = LabelColor},
    {.kind = TControlKind::Button,
     .windowClass = L"BUTTON",
     .style = WS_TABSTOP | BS_PUSHBUTTON,
     .sync = SyncButton,
     .command = ButtonCommand},
    {.kind = TControlKind::ProgressBar, .windowClass = PROGRESS_CLASSW, .sync = SyncProgressBar},
    {.kind = TControlKind::Image, .sync = SyncImage, .paint = PaintImage},
    {.kind = TControlKind::Bevel,
     .windowClass = L"STATIC",
     .style = SS_ETCHEDHORZ,
     .sync = SyncBevel},
    {.kind = TControlKind::Edit,
     .windowClass = L"EDIT",
     .style = WS_TABSTOP | ES_AUTOHSCROLL,
     .exStyle = WS_EX_CLIENTEDGE,
     .sync = SyncEdit,
     .command = EditCommand},
    {.kind = TControlKind::Memo,
     .windowClass = L"EDIT",
     // Without ES_WANTRETURN: Enter in a memo presses the default button, as in any dialog (the
     // wizard's memos are summaries to read).
     .style = WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL,
     .exStyle = WS_EX_CLIENTEDGE,
     .created = MemoCreated,
     .sync = SyncEdit,
     .command = EditCommand},
    {.kind = TControlKind::CheckBox,
     .windowClass = L"BUTTON",
     .style = WS_TABSTOP | BS_AUTOCHECKBOX,
     .sync = SyncCheckBox,
     .command = CheckBoxCommand,
     .colorStatic = CheckBoxColor},
    {.kind = TControlKind::ListView,
     .windowClass = WC_LISTVIEWW,
     .style = WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
     .exStyle = WS_EX_CLIENTEDGE,
     .sync = SyncListView,
     .notify = ListViewNotify},
    {.kind = TControlKind::TreeView,
     .windowClass = WC_TREEVIEWW,
     .style = WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS,
     .exStyle = WS_EX_CLIENTEDGE,
     .sync = SyncTreeView,
     .notify = TreeViewNotify},
    {.kind = TControlKind::ComboBox,
     .windowClass = WC_COMBOBOXW,
     .style = WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST,
     .sync = SyncComboBox,
     .command = ComboBoxCommand},
    {.kind = TControlKind::PaintBox, .sync = SyncPaintBox, .paint = PaintPaintBox},
    {.kind = TControlKind::Panel,
     .windowClass = kPanelClass,
     .style = WS_CLIPCHILDREN,
     .exStyle = WS_EX_CONTROLPARENT,
     .sync = SyncPanel,
     .decorate = DecoratePanel},
    {.kind = TControlKind::Timer, .sync = SyncTimer, .timer = TimerFired},
    {.kind = TControlKind::RichEdit,
     .windowClass = MSFTEDIT_CLASS,
     .style = WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL,
     .exStyle = WS_EX_CLIENTEDGE,
     .prepare = LoadRichEdit,
     .created = RichEditCreated,
     .sync = SyncRichEdit},
};

constexpr bool RowsInKindOrder() {
  for (size_t i = 0; i < std::size(kAdapters); ++i)
    if (size_t(kAdapters[i].kind) != i) return false;
  return true;
}
static_assert(RowsInKindOrder(), "kAdapters has one row per TControlKind, in its order");
static_assert(std::size(kAdapters) == size_t(TControlKind::RichEdit) + 1, "a kind without a row");

// A kind without a row: no window, nothing painted.
constexpr ControlAdapter kNoAdapter{};

}  // namespace

const ControlAdapter& AdapterFor(TControlKind kind) {
  const size_t index = size_t(kind);
  return index < std::size(kAdapters) ? kAdapters[index] : kNoAdapter;
}

FormWindows::Child* ChildOf(FormWindows& w, HWND window) {
  for (auto& child : w.children)
    if (child.window && child.window == window) return &child;
  return nullptr;
}

void PaintBackground(FormWindows& w, HDC dc, const RECT& area) {
  RECT fill{0, 0, area.right - area.left, area.bottom - area.top};
  FillRect(dc, &fill, GetSysColorBrush(COLOR_BTNFACE));
  for (const FormWindows::Child& child : w.children)
    if (auto paint = AdapterFor(child.control->Kind()).paint)
      paint(w, child, dc, POINT{area.left, area.top});
}

HBITMAP DecodePicture(const std::vector<uint8_t>& file, bool* alpha) {
  if (file.empty() || file.size() > MAXDWORD) return nullptr;
  ComPtr<IWICImagingFactory> factory;
  ComPtr<IWICStream> stream;
  ComPtr<IWICBitmapDecoder> decoder;
  ComPtr<IWICBitmapFrameDecode> frame;
  ComPtr<IWICBitmapSource> converted;
  UINT width = 0, height = 0;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                              IID_PPV_ARGS(&factory))) ||
      FAILED(factory->CreateStream(&stream)) ||
      FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(file.data()), DWORD(file.size()))) ||
      FAILED(factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                              &decoder)) ||
      FAILED(decoder->GetFrame(0, &frame)) ||
      FAILED(WICConvertBitmapSource(GUID_WICPixelFormat32bppPBGRA, frame.Get(), &converted)) ||
      FAILED(converted->GetSize(&width, &height)))
    return nullptr;
  if (!width || !height || uint64_t(width) * height > kMaxPicturePixels) return nullptr;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = LONG(width);
  info.bmiHeader.biHeight = -LONG(height);  // top-down, as WIC gives the rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap) return nullptr;
  if (FAILED(converted->CopyPixels(nullptr, width * 4, width * 4 * height,
                                   static_cast<BYTE*>(bits)))) {
    DeleteObject(bitmap);
    return nullptr;
  }
  if (alpha) {
    const auto* pixels = static_cast<const uint32_t*>(bits);
    *alpha = !std::all_of(pixels, pixels + size_t(width) * height,
                          [](uint32_t p) { return (p >> 24) == 0xFF; });
  }
  return bitmap;
}

}  // namespace setupkit::forms
