#include "ui/win32/control_adapters.h"

#include <commctrl.h>

#include <cstring>
#include <iterator>

namespace setupkit::forms {
namespace {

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

// Label: a static text in its own font and colour; a see-through one shows the form's background.

const TFont* LabelFont(const TControl& control) {
  return &static_cast<const TLabel&>(control).Font();
}

void SyncLabel(FormWindows& w, FormWindows::Child& child, int& width, int& height) {
  auto& label = static_cast<TLabel&>(*child.control);
  const TBounds& b = label.Bounds();
  if (width <= 0) width = w.form->ClientWidth() - b.Left;  // an auto-sized label
  if (height <= 0) height = label.Font().Height + 4;
  SetWindowTextW(child.window, Wide(label.Caption()).c_str());
  LONG_PTR style = GetWindowLongPtrW(child.window, GWL_STYLE) & ~LONG_PTR(0x1F);
  SetWindowLongPtrW(child.window, GWL_STYLE,
                    style | (label.WordWrap() ? SS_LEFT : SS_LEFTNOWORDWRAP));
}

LRESULT LabelColor(FormWindows& w, TControl& control, HWND window, HDC dc) {
  auto& label = static_cast<TLabel&>(control);
  SetTextColor(dc, label.Font().Color);
  if (label.Transparent()) {
    const TBounds& b = label.Bounds();
    RECT client;
    GetClientRect(window, &client);
    RECT area{b.Left, b.Top, b.Left + client.right, b.Top + client.bottom};
    PaintBackground(w, dc, area);
    SetBkMode(dc, TRANSPARENT);
    return LRESULT(GetStockObject(NULL_BRUSH));
  }
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  return LRESULT(GetSysColorBrush(COLOR_BTNFACE));
}

// Button: a push button whose clicks reach OnClick.

void SyncButton(FormWindows&, FormWindows::Child& child, int&, int&) {
  auto& button = static_cast<TButton&>(*child.control);
  SetWindowTextW(child.window, Wide(button.Caption()).c_str());
  EnableWindow(child.window, button.Enabled());
}

void ButtonCommand(TControl& control, WORD notification) {
  if (notification == BN_CLICKED) static_cast<TButton&>(control).Click();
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
  HBITMAP bitmap =
      image.ResourceId()
          ? static_cast<HBITMAP>(LoadImageW(w.instance, MAKEINTRESOURCEW(image.ResourceId()),
                                            IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION))
          : BitmapFromFile(image.Bitmap());
  if (child.held) DeleteObject(child.held);
  child.held = bitmap;
  InvalidateRect(w.window, nullptr, TRUE);
}

void PaintImage(const FormWindows::Child& child, HDC dc, POINT origin) {
  if (!child.control->Visible() || !child.held) return;
  BITMAP info;
  GetObjectW(child.held, sizeof info, &info);
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(memory, child.held);
  BitBlt(dc, child.control->Bounds().Left - origin.x, child.control->Bounds().Top - origin.y,
         info.bmWidth, info.bmHeight, memory, 0, 0, SRCCOPY);
  SelectObject(memory, old);
  DeleteDC(memory);
}

// Bevel: an etched line along the top of its bounds.

void SyncBevel(FormWindows&, FormWindows::Child&, int&, int& height) { height = 2; }

// One row per kind, in TControlKind order. A new kind is its portable control in Forms.h, its
// functions above and one row here; the renderer's loops and window procedure need no change.
constexpr ControlAdapter kAdapters[] = {
    {.kind = TControlKind::Label,
     .windowClass = L"STATIC",
     .style = SS_LEFT,
     .font = LabelFont,
     .sync = SyncLabel,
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
};

constexpr bool RowsInKindOrder() {
  for (size_t i = 0; i < std::size(kAdapters); ++i)
    if (size_t(kAdapters[i].kind) != i) return false;
  return true;
}
static_assert(RowsInKindOrder(), "kAdapters has one row per TControlKind, in its order");

// A kind without a row: no window, nothing painted.
constexpr ControlAdapter kNoAdapter{};

}  // namespace

const ControlAdapter& AdapterFor(TControlKind kind) {
  const size_t index = size_t(kind);
  return index < std::size(kAdapters) ? kAdapters[index] : kNoAdapter;
}

void PaintBackground(FormWindows& w, HDC dc, const RECT& area) {
  RECT fill{0, 0, area.right - area.left, area.bottom - area.top};
  FillRect(dc, &fill, GetSysColorBrush(COLOR_BTNFACE));
  for (const FormWindows::Child& child : w.children)
    if (auto paint = AdapterFor(child.control->Kind()).paint)
      paint(child, dc, POINT{area.left, area.top});
}

}  // namespace setupkit::forms
